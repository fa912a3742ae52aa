#!/bin/sh
# ppcemu demo end to end: boots fresh images of two models with the sample configuration in
# force (480 x 640, scaled), runs the scene and checks what it wrote: the panel (a PNG, and raw
# video memory of the panel's size that the scene drew into, the virtual screen scaled down)
# and the virtual screen the scene drew (a PNG and the frame buffer's bytes, 480 x 640); with a
# configuration that opens an output, the output's picture; with the wide canvas switched off,
# the panel alone.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "demo test: $*" >&2; exit 1; }

png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }

# many_values FILE WHAT: the 16-bit pixels of FILE take at least 16 values.
many_values() {
    colours=$(od -An -v -tx2 -w2 "$1" | sort -u | wc -l)
    [ "$colours" -ge 16 ] || fail "the scene left only $colours pixel values in $2"
}

check_run() { # image-folder out-folder panel-size
    "$emu" --image "$1" demo --out "$2" --raw > "$work/log" || fail "demo failed: $(cat "$work/log")"
    panel_w=${3%x*}
    panel_h=${3#*x}
    [ "$(stat -c %s "$2/panel.raw")" -eq $((panel_w * 2 * panel_h)) ] ||
        fail "$2/panel.raw is not the size of a $3 panel"
    [ "$(head -c 8 "$2/panel.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "$2/panel.png is not a PNG"
    [ "$(png_size "$2/panel.png")" = "$3" ] || fail "$2/panel.png is not $3"
    many_values "$2/panel.raw" "the panel of $1"
    grep -q "$2/panel.png" "$work/log" || fail "the demo does not say where panel.png is"
}

check_run "$work/default" "$work/out" 240x320
grep -q "in force VGA scaled|480|640|0|65|" "$work/log" || fail "VGA scaled is not in force"
[ "$(png_size "$work/out/virtual.png")" = 480x640 ] || fail "virtual.png is not 480x640"
[ "$(stat -c %s "$work/out/virtual.raw")" -eq $((480 * 2 * 640)) ] || fail "virtual.raw size"
grep -q "$work/out/virtual.png" "$work/log" || fail "the demo does not say where virtual.png is"
many_values "$work/out/virtual.raw" "the virtual screen"
[ ! -e "$work/out/external.png" ] || fail "external.png without an output"
# The panel is the virtual screen scaled down, as the preview computes it, except where the
# navigation pad is drawn (16 x 16 at panel (218, 272) on a scaled view).
"$emu" preview --panel 240x320x16 --config "|480|640|0|65|0|50" --in-raw "$work/out/virtual.raw" \
    --out-raw "$work/preview.raw" > /dev/null || fail "the preview of virtual.raw failed"
perl -e 'local $/;
         open my $p, "<", shift or die; binmode $p; my $panel = <$p>;
         open my $e, "<", shift or die; binmode $e; my $preview = <$e>;
         for my $y (0 .. 319) {
             for my $x (0 .. 239) {
                 next if $x >= 218 && $x < 234 && $y >= 272 && $y < 288;
                 # The panel is stored top-down, the preview bottom-up; 480 bytes a row.
                 exit 1 if substr($panel, $y * 480 + 2 * $x, 2)
                        ne substr($preview, (319 - $y) * 480 + 2 * $x, 2);
             }
         }' "$work/out/panel.raw" "$work/preview.raw" ||
    fail "the panel is not the virtual screen scaled down"

"$emu" --image "$work/vga" device set vga > /dev/null
check_run "$work/vga" "$work/vga-out" 480x640

# A configuration with an output (the monitor, 640 x 480 at 16 bits): external.png shows what
# the output shows, the virtual screen's top 480 rows one to one (read back through the
# preview, which turns a PNG into frame-buffer bytes), black to their right.
"$emu" --image "$work/monitor" config add "Monitor|480|640|0|65|0|50|0|1|640|480|0|0|16|60||0|0" \
    > /dev/null
"$emu" --image "$work/monitor" config select 0 > /dev/null
check_run "$work/monitor" "$work/monitor-out" 240x320
[ "$(png_size "$work/monitor-out/external.png")" = 640x480 ] || fail "external.png is not 640x480"
grep -q "$work/monitor-out/external.png" "$work/log" || fail "the demo does not say where external.png is"
"$emu" preview --panel 640x480x16 --config "|0|0|0|0" --in "$work/monitor-out/external.png" \
    --out-raw "$work/external.raw" > /dev/null || fail "external.png cannot be read back"
perl -e 'local $/;
         open my $x, "<", shift or die; binmode $x; my $external = <$x>;
         open my $v, "<", shift or die; binmode $v; my $virtual = <$v>;
         for my $y (0 .. 479) {
             # Both are stored bottom-up: 1280 bytes an external row, 960 a virtual one.
             my $row = substr($external, (479 - $y) * 1280, 1280);
             exit 1 if substr($row, 0, 960) ne substr($virtual, (639 - $y) * 960, 960)
                    || substr($row, 960) =~ /[^\0]/;
         }' "$work/external.raw" "$work/monitor-out/virtual.raw" ||
    fail "the output does not show the virtual screen's top rows"

# With the wide canvas switched off the device's own display driver draws the scene directly.
"$emu" --image "$work/off" demo --out "$work/first" > /dev/null || fail "the first demo failed"
"$emu" --image "$work/off" config select -2 > /dev/null
check_run "$work/off" "$work/off-out" 240x320
grep -q "Wide canvas: off" "$work/log" || fail "the canvas is not reported off"
[ ! -e "$work/off-out/virtual.png" ] || fail "virtual.png written while the canvas is off"

if "$emu" --image "$work/default" demo --bogus > /dev/null 2>&1; then
    fail "an unknown option was accepted"
fi
if "$emu" --image "$work/default" device set no-such-model > /dev/null 2>&1; then
    fail "an unknown model was accepted"
fi

# The boot says what is really in force afterwards; when the filters take the safety path (a
# virtual screen narrower than the turned panel) it says so and why, and the canvas is off.
"$emu" --image "$work/narrow" config add "Narrow|240|320|90|64" > /dev/null || fail "cannot add"
"$emu" --image "$work/narrow" config select 0 > /dev/null || fail "cannot select"
"$emu" --image "$work/narrow" demo --out "$work/narrow-out" > "$work/log" 2>&1 || true
grep -q "safety path was taken at the boot: the configuration's virtual screen 240x320 does not cover the 240x320 panel turned by 90 degrees" "$work/log" ||
    fail "the safety path was not reported: $(cat "$work/log")"
grep -q "^Wide canvas: off" "$work/log" || fail "the canvas was not reported off"
! grep -q "in force Narrow" "$work/log" || fail "the refused configuration was reported in force"
