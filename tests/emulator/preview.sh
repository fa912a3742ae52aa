#!/bin/sh
# ppcemu preview end to end: raw frame buffers in and out (rows bottom-up), PNG both ways, the
# scaled and the one-to-one view, a turned panel, and the refusals.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "preview test: $*" >&2; exit 1; }

# blocks W H S: a W x H 16-bit raw frame buffer, rows bottom-up, whose pixel (x, y) is
# (x / S) * 7 + (y / S) * 131: blocks of S x S pixels of one value each.
blocks() {
    perl -e 'my ($w, $h, $s) = @ARGV;
             for my $r (0 .. $h - 1) {
                 my $y = $h - 1 - $r;
                 print pack("v*", map { (int($_ / $s) * 7 + int($y / $s) * 131) & 0xFFFF } 0 .. $w - 1);
             }' "$@"
}

preview() { "$emu" preview "$@" > "$work/log" 2>&1 || fail "preview $* failed: $(cat "$work/log")"; }

# expect_refusal CODE ARGS...: the preview fails with that exit code and says why.
expect_refusal() {
    code=$1
    shift
    status=0
    "$emu" preview "$@" > "$work/log" 2>&1 || status=$?
    [ "$status" -eq "$code" ] || fail "preview $* ended with $status, not $code"
    [ -s "$work/log" ] || fail "preview $* said nothing"
}

blocks 480 640 2 > "$work/virtual.raw"

# Scaled 480 x 640 onto 240 x 320: each 2 x 2 block becomes one panel pixel of its value.
preview --panel 240x320x16 --config "Tall|480|640|0|1" --in-raw "$work/virtual.raw" \
    --out-raw "$work/panel.raw"
grep -q "panel.raw" "$work/log" || fail "no line says what was written: $(cat "$work/log")"
blocks 240 320 1 > "$work/expected.raw"
cmp -s "$work/panel.raw" "$work/expected.raw" || fail "the scaled panel differs from its blocks"

# One to one: the panel shows the top-left 240 x 320 of the virtual screen.
preview --panel 240x320x16 --config "|480|640|0|0" --in-raw "$work/virtual.raw" \
    --out-raw "$work/viewport.raw"
blocks 240 320 2 > "$work/expected-viewport.raw"
cmp -s "$work/viewport.raw" "$work/expected-viewport.raw" ||
    fail "the 1:1 panel is not the top-left viewport"

# PNG both ways at 16 bits: raw -> PNG -> raw gives the same bytes, and a PNG input previews
# as its raw frame buffer does.
preview --panel 480x640x16 --config "|0|0|0|0" --in-raw "$work/virtual.raw" \
    --out "$work/virtual.png"
[ "$(head -c 8 "$work/virtual.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "virtual.png is not a PNG"
preview --panel 480x640x16 --config "|0|0|0|0" --in "$work/virtual.png" \
    --out-raw "$work/back.raw"
cmp -s "$work/back.raw" "$work/virtual.raw" || fail "raw -> PNG -> raw changed the pixels"
preview --panel 240x320x16 --config "Tall|480|640|0|1" --in "$work/virtual.png" \
    --out-raw "$work/panel-from-png.raw"
cmp -s "$work/panel-from-png.raw" "$work/expected.raw" || fail "the PNG input previews otherwise"

# Rotation 90, one to one: virtual (0, 0) lands on panel row PH - 1, column 0, which is the
# first pixel of the raw output (rows bottom-up); nothing else lights up.
perl -e 'print pack("v", 0x1234) . ("\0" x (320 * 240 * 2 - 2))' > "$work/corner.raw"
perl -e 'print pack("v*", (0) x (320 * 239)) . pack("v", 0x1234) . ("\0" x 638)' \
    > "$work/corner-virtual.raw"
preview --panel 240x320x16 --config "Wide|0|0|90|0" --in-raw "$work/corner-virtual.raw" \
    --out-raw "$work/corner-panel.raw"
cmp -s "$work/corner-panel.raw" "$work/corner.raw" ||
    fail "rotation 90 does not put virtual (0, 0) at panel row 319, column 0"

# Refusals: a raw input of the wrong size or a PNG of another size (1), bad usage (2).
head -c 1000 "$work/virtual.raw" > "$work/short.raw"
expect_refusal 1 --panel 240x320x16 --config "|480|640|0|1" --in-raw "$work/short.raw" \
    --out-raw "$work/x.raw"
grep -q "614400" "$work/log" || fail "the size error does not name the expected size"
[ ! -e "$work/x.raw" ] || fail "a refused preview wrote its output"
expect_refusal 1 --panel 240x320x16 --config "|640|480|0|1" --in "$work/virtual.png" \
    --out-raw "$work/x.raw"
expect_refusal 1 --panel 240x320x16 --config "|480|640|0|1" --in-raw "$work/missing.raw" \
    --out-raw "$work/x.raw"
expect_refusal 2 --panel 240x320 --config "|480|640|0|1" --in-raw "$work/virtual.raw" \
    --out-raw "$work/x.raw"
expect_refusal 2 --panel 240x320x16 --config "|480|640|45|1" --in-raw "$work/virtual.raw" \
    --out-raw "$work/x.raw"
expect_refusal 2 --panel 240x320x16 --in-raw "$work/virtual.raw" --out-raw "$work/x.raw"
# What the display refuses at its start: a virtual screen narrower than the turned panel.
blocks 240 320 2 > "$work/narrow.raw"
expect_refusal 2 --panel 240x320x16 --config "|240|320|90|0" --in-raw "$work/narrow.raw" \
    --out-raw "$work/x.raw"
grep -q "must cover the panel turned by the rotation: at least 320x240" "$work/log" ||
    fail "the narrow virtual screen was not refused by the fit rule: $(cat "$work/log")"
expect_refusal 2 --panel 240x320x16 --config "|480|640|0|1" --in-raw "$work/virtual.raw" \
    --in "$work/virtual.png" --out-raw "$work/x.raw"

# A PNG whose header claims 65535 x 65535 pixels (68 bytes) is refused from its header, before
# memory is reserved for its pixels: under a limit of 256 MB of address space (when the build
# allows one; sanitizers reserve more at start) it fails saying why.
huge=$2
limit=""
# The subshell waits for the trial itself, so that a sanitizer's abort is not reported.
if (ulimit -v 262144 && "$emu" --help > /dev/null 2>&1; status=$?; exit $status) 2> /dev/null; then
    limit="ulimit -v 262144;"
fi
# refuse_huge CONFIG MESSAGE: the preview of the huge PNG under CONFIG fails with MESSAGE.
refuse_huge() {
    status=0
    sh -c "$limit \"\$0\" preview --panel 240x320x16 --config \"\$1\" --in \"\$2\" --out-raw \"\$3\"" \
        "$emu" "$1" "$huge" "$work/x.raw" > "$work/log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "the huge PNG under $1 ended with $status, not 1: $(cat "$work/log")"
    grep -q "$2" "$work/log" || fail "the huge PNG under $1 was not refused so: $(cat "$work/log")"
}
refuse_huge "|0|0|0|0" "is 65535x65535; the virtual screen is 240x320"
# Even where the virtual screen is that large, 68 bytes cannot hold so many pixels compressed.
refuse_huge "|65535|65535|0|1" "claims 65535x65535 pixels, more than its 68 bytes can hold"

# Options take their values in their places: a configuration text that reads like the
# emulator's --image option is the configuration's text (a configuration named "--image").
preview --panel 240x320x16 --config "--image" --in-raw "$work/corner.raw" --out-raw "$work/named.raw"
cmp -s "$work/named.raw" "$work/corner.raw" || fail "--config \"--image\" previewed otherwise"
