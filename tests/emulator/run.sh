#!/bin/sh
# ppcemu run end to end: the sample script of README.md on a 480 x 640 canvas scaled onto the
# 240 x 320 panel (navigation pad hidden), what its screenshots hold against the display
# filter's own preview of the virtual screen, every kind of step, and the refusals.
set -eu
. "$(dirname "$0")/readme_block.sh"
emu=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "run test: $*" >&2; exit 1; }

# The sample exactly as README.md shows it: the fenced block that starts "# views.txt".
readme_block "$readme" views.txt > "$work/views.txt"
grep -q "^screenshot" "$work/views.txt" || fail "README.md has no sample script"

image=$work/image
out=$work/out
"$emu" --image "$image" config add "Views|480|640|0|81|0|50" > /dev/null
"$emu" --image "$image" config select 0 > /dev/null

"$emu" --image "$image" run "$work/views.txt" --out "$out" > "$work/log" 2>&1 ||
    fail "the sample script failed: $(cat "$work/log")"

png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
bytes() { stat -c %s "$1"; }

for shot in scaled panned turned back; do
    [ "$(png_size "$out/$shot-panel.png")" = 240x320 ] || fail "$shot-panel.png is not 240x320"
    [ "$(png_size "$out/$shot-virtual.png")" = 480x640 ] || fail "$shot-virtual.png is not 480x640"
    [ "$(bytes "$out/$shot-panel.raw")" -eq $((240 * 2 * 320)) ] || fail "$shot-panel.raw size"
    [ "$(bytes "$out/$shot-virtual.raw")" -eq $((480 * 2 * 640)) ] || fail "$shot-virtual.raw size"
    [ ! -e "$out/$shot-external.png" ] || fail "$shot-external.png without an output"
done
colours=$(od -An -v -tx2 -w2 "$out/scaled-virtual.raw" | sort -u | wc -l)
[ "$colours" -ge 16 ] || fail "the demo scene left only $colours pixel values on the virtual screen"
# Nothing draws between the screenshots: the virtual screen stays as the scene left it.
for shot in panned turned back; do
    cmp -s "$out/scaled-virtual.raw" "$out/$shot-virtual.raw" || fail "$shot changed the virtual screen"
done

# flip STRIDE: the rows of standard input in the opposite order.
flip() {
    perl -e 'local $/; my $data = <STDIN>; my $s = shift;
             print reverse map { substr($data, $_ * $s, $s) } 0 .. length($data) / $s - 1' "$1"
}
# same_as_preview SHOT CONFIG: the panel equals the preview of the virtual screen under CONFIG.
same_as_preview() {
    "$emu" preview --panel 240x320x16 --config "$2" --in-raw "$out/$1-virtual.raw" \
        --out-raw "$work/$1-preview.raw" > /dev/null || fail "preview of $1 failed"
    flip 480 < "$work/$1-preview.raw" > "$work/$1-expected.raw"
    cmp -s "$out/$1-panel.raw" "$work/$1-expected.raw" || fail "the $1 panel is not the preview ($2)"
}

same_as_preview scaled "|480|640|0|81|0|50"

# What follows needs the display filter's escapes (425032, 425033, 425034, 425035, 425051, 425052).
grep -q "^escape 425032 output 120 160 360 480$" "$work/log" ||
    fail "the viewport was not moved to (120, 160): $(cat "$work/log")"
grep -q "^escape 425034 output 90$" "$work/log" || fail "the rotation did not become 90"
grep -q "^escape 425051 output 0$" "$work/log" || fail "the view did not go back to scaled"

# One to one, panned: panel row y is virtual row 160 + y from column 120 (the virtual frame
# buffer's rows are bottom-up, 960 bytes each).
perl -e 'local $/;
         open my $p, "<", shift or die; binmode $p; my $panel = <$p>;
         open my $v, "<", shift or die; binmode $v; my $virtual = <$v>;
         for my $y (0 .. 319) {
             my $want = substr($virtual, (639 - (160 + $y)) * 960 + 120 * 2, 480);
             exit 1 if substr($panel, $y * 480, 480) ne $want;
         }' "$out/panned-panel.raw" "$out/panned-virtual.raw" ||
    fail "the panned panel does not show the viewport at (120, 160)"
same_as_preview turned "|480|640|90|80|0|50"
cmp -s "$out/back-panel.raw" "$out/scaled-panel.raw" || fail "back to scaled shows another panel"

# Every kind of step runs; the escape prints its answer.
cat > "$work/steps.txt" <<'SCRIPT'
# each step once
launch Scribble.exe
tap 10 20
drag 10 20 200 300   # a stroke
drag 10 20 50 20 50 80 20 90   # a stroke through four points
hold 30 40 120       # the pen held still
expect-pen 60 80
key left down
key LEFT up
key action down
key app1 up
key 0x41 down
key a up
answer yes
wait 5
escape 425031
escape 425200
SCRIPT
"$emu" --image "$image" run "$work/steps.txt" --out "$out" > "$work/log" 2>&1 ||
    fail "the steps script failed: $(cat "$work/log")"
grep -q "expect-pen 60 80: ok" "$work/log" || fail "the held pen did not reach Scribble at (60, 80)"
grep -q "^escape 425031 result" "$work/log" || fail "escape printed no result"
grep -q "^escape 425031 output 240 320$" "$work/log" || fail "the panel size was not printed"
grep -q "^escape 425200 name WCVirtualFrameBuffer$" "$work/log" || fail "no frame buffer name"

# expect_refusal CODE LINE SCRIPT-TEXT: the run ends with CODE and names the line.
expect_refusal() {
    printf '%s\n' "$3" > "$work/bad.txt"
    status=0
    "$emu" --image "$image" run "$work/bad.txt" --out "$work/bad-out" > "$work/log" 2>&1 ||
        status=$?
    [ "$status" -eq "$1" ] || fail "\"$3\" ended with $status, not $1"
    grep -q "line $2:" "$work/log" || fail "\"$3\" does not name line $2: $(cat "$work/log")"
}
expect_refusal 2 2 "$(printf 'screenshot early\nbogus 1')"
[ ! -e "$work/bad-out" ] || fail "a script with a bad step ran its first steps"
expect_refusal 2 1 "tap 10"
expect_refusal 2 3 "$(printf '# comment\n\nwait soon')"
expect_refusal 2 1 "tap 240 0"
expect_refusal 2 1 "drag 1 2 3 4 5"
expect_refusal 2 1 "drag 1 2"
expect_refusal 2 1 "hold 10 10"
expect_refusal 2 1 "hold 10 10 -1"
expect_refusal 2 1 "key sideways down"
expect_refusal 2 1 "key left sideways"
expect_refusal 2 1 "escape 425033 1 0x1FFFFFFFF"
expect_refusal 2 1 "answer maybe"
expect_refusal 2 1 "screenshot ../outside"
expect_refusal 1 1 "$(printf 'launch NoSuchProgram.exe\nscreenshot after')"
[ ! -e "$work/bad-out/after-panel.png" ] || fail "the script went on after a failed step"

status=0
"$emu" --image "$image" run "$work/missing.txt" > /dev/null 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "a missing script ended with $status, not 1"
status=0
"$emu" --image "$image" run > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "run without a script ended with $status, not 2"
