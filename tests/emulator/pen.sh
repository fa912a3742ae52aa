#!/bin/sh
# ppcemu run end to end with the pen and the keys: the pen sample of README.md (pan at the
# right edge of the one-to-one view, an arrow key pans by an eighth, ZEPZoom then a tap zooms
# in there), and a failed expectation ending the run with exit code 3.
set -eu
. "$(dirname "$0")/readme_block.sh"
emu=$1
readme=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "pen test: $*" >&2; exit 1; }

readme_block "$readme" pen.txt > "$work/pen.txt"
grep -q "^expect-pen" "$work/pen.txt" || fail "README.md has no pen sample script"

image=$work/image
"$emu" --image "$image" config add "Pen|480|640|0|89|0|50" > /dev/null
"$emu" --image "$image" config select 0 > /dev/null
"$emu" --image "$image" run "$work/pen.txt" --out "$work/out" > "$work/log" 2>&1 ||
    fail "the pen sample failed: $(cat "$work/log")"

# The viewports the script printed, in order: after the edge stroke, after the arrow key, after
# the zoom.
viewports=$(grep "^escape 425032 output" "$work/log" | cut -d' ' -f4-)
[ "$(echo "$viewports" | wc -l)" -eq 3 ] || fail "three viewports expected: $viewports"
edge=$(echo "$viewports" | sed -n 1p)
arrow=$(echo "$viewports" | sed -n 2p)
zoom=$(echo "$viewports" | sed -n 3p)
set -- $edge
[ "$1" -gt 0 ] && [ "$2" -eq 0 ] && [ "$3" -eq $(($1 + 240)) ] || fail "the edge stroke did not pan right: $edge"
[ "$arrow" = "$(($1 + 30)) 0 $(($3 + 30)) 320" ] || fail "the arrow key did not pan by 30: $edge -> $arrow"
[ "$zoom" = "120 160 360 480" ] || fail "the zoom did not centre on (240, 320): $zoom"
grep -q "expect-key right (0x27): ok" "$work/log" || fail "the key release did not reach the application"
grep -q "expect-pen 220 260: ok" "$work/log" || fail "the tap did not reach the application at 220 260"
[ -s "$work/out/zoomed-panel.png" ] || fail "no screenshot"

# An expectation that does not hold: the script goes on and the run ends with exit code 3.
printf 'launch Scribble.exe\ntap 100 100\nexpect-pen 1 1\nexpect-pen 200 200\n' > "$work/wrong.txt"
status=0
"$emu" --image "$image" run "$work/wrong.txt" --out "$work/out" > "$work/wrong.log" 2>&1 || status=$?
[ "$status" -eq 3 ] || fail "a failed expectation ended with $status, not 3: $(cat "$work/wrong.log")"
grep -q "expect-pen 1 1: FAILED" "$work/wrong.log" || fail "the failed expectation was not reported"
grep -q "expect-pen 200 200: ok" "$work/wrong.log" || fail "the script stopped at the failed expectation"
echo "pen test: ok"
