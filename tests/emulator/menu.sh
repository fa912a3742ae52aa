#!/bin/sh
# The display filter's popup menu from a script: the menu launcher opens it beside the navigation
# pad, Escape closes it leaving the panel as it was, and a tap on its quarter-turn item turns the
# view: the rotation is 90 and the panel is the preview of the virtual screen turned. The menu
# saves nothing: the configuration stored is the one the run started with. With the pad shown, a
# long press or a double tap on its centre opens the menu too. A program's menu bar (DemoScene's,
# on the panel as it is): a tap on a title drops its menu, Escape or a tap outside closes it
# leaving the panel as it was, a tap on an item delivers its command.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "menu test: $*" >&2; exit 1; }

image=$work/image
out=$work/out
# 480 x 640 scaled onto the panel, the pad hidden (it lives only on the panel), kept.
"$emu" --image "$image" config add "Menu|480|640|0|81|0|50" > /dev/null
"$emu" --image "$image" config select 0 > /dev/null
cat > "$work/menu.txt" <<'SCRIPT'
launch DemoScene.exe
screenshot before
launch ZEPMenu.exe
screenshot menu
key escape down
key escape up
screenshot closed
launch ZEPMenu.exe
tap 200 202              # the first picture of the menu: the quarter turn
escape 425034
screenshot turned
SCRIPT
"$emu" --image "$image" run "$work/menu.txt" --out "$out" > "$work/log" 2>&1 ||
    fail "the script failed: $(cat "$work/log")"

# Below the navigation bar (13 panel rows scaled), whose clock may turn a minute meanwhile.
bar=$((13 * 240 * 2))
! cmp -s -i $bar "$out/before-panel.raw" "$out/menu-panel.raw" || fail "no menu on the panel"
cmp -s -i $bar "$out/before-panel.raw" "$out/closed-panel.raw" || fail "the menu left pixels behind"
grep -q "^escape 425034 output 90$" "$work/log" || fail "the view did not turn: $(cat "$work/log")"

flip() {
    perl -e 'local $/; my $data = <STDIN>; my $s = shift;
             print reverse map { substr($data, $_ * $s, $s) } 0 .. length($data) / $s - 1' "$1"
}
"$emu" preview --panel 240x320x16 --config "|480|640|90|81|0|50" --in-raw "$out/turned-virtual.raw" \
    --out-raw "$work/turned-preview.raw" > /dev/null || fail "preview failed"
flip 480 < "$work/turned-preview.raw" > "$work/turned-expected.raw"
cmp -s "$out/turned-panel.raw" "$work/turned-expected.raw" || fail "the turned panel is not the preview"

# With the pad shown, one to one (the large pad at 202 272 234 304 on the panel): a long press on
# its centre opens the menu, and so does a double tap; Escape closes it each time.
pad=$work/pad
"$emu" --image "$pad" config add "Pad|480|640|0|65|0|50" > /dev/null
"$emu" --image "$pad" config select 0 > /dev/null
cat > "$work/pad.txt" <<'SCRIPT'
launch DemoScene.exe
escape 425052 1
screenshot plain
hold 218 288 800
screenshot held
key escape down
key escape up
screenshot closed
tap 218 288
tap 218 288
screenshot tapped
key escape down
key escape up
SCRIPT
# One to one, the navigation bar is 26 panel rows.
bar=$((26 * 240 * 2))
"$emu" --image "$pad" run "$work/pad.txt" --out "$out" > "$work/pad-log" 2>&1 ||
    fail "the pad script failed: $(cat "$work/pad-log")"
! cmp -s -i $bar "$out/plain-panel.raw" "$out/held-panel.raw" || fail "a long press on the pad opened no menu"
cmp -s -i $bar "$out/plain-panel.raw" "$out/closed-panel.raw" || fail "the pad's menu left pixels behind"
cmp -s -i $bar "$out/held-panel.raw" "$out/tapped-panel.raw" || fail "a double tap on the pad opened no menu"

"$emu" --image "$image" config list > "$work/list"
grep -q "^0	Menu|480|640|0|81|0|50|" "$work/list" || fail "the menu saved a configuration: $(cat "$work/list")"

# DemoScene's menu bar on the plain panel: View at (50, 307) drops a menu whose Shapes item is at
# (75, 283); File at (15, 307), its Exit item at (35, 283).
bare=$work/bare
cat > "$work/bar.txt" <<'SCRIPT'
launch DemoScene.exe
screenshot scene
tap 50 307
screenshot dropped
key escape down
key escape up
screenshot escaped
tap 50 307
tap 120 100              # outside the menu: it closes, the tap goes no further
screenshot outside
tap 50 307
tap 75 283               # Shapes: the row of shapes goes
screenshot noshapes
tap 50 307
tap 75 283               # and comes back
screenshot shapes
tap 15 307
tap 35 283               # Exit
windows
SCRIPT
"$emu" --image "$bare" run "$work/bar.txt" --out "$out" > "$work/bar-log" 2>&1 ||
    fail "the menu bar script failed: $(cat "$work/bar-log")"
bar=$((26 * 240 * 2))
! cmp -s -i $bar "$out/scene-panel.raw" "$out/dropped-panel.raw" || fail "a tap on View dropped no menu"
cmp -s -i $bar "$out/scene-panel.raw" "$out/escaped-panel.raw" || fail "Escape left the menu behind"
cmp -s -i $bar "$out/scene-panel.raw" "$out/outside-panel.raw" || fail "a tap outside left the menu behind"
! cmp -s -i $bar "$out/scene-panel.raw" "$out/noshapes-panel.raw" || fail "Shapes hid nothing"
cmp -s -i $bar "$out/scene-panel.raw" "$out/shapes-panel.raw" || fail "Shapes again is not the scene"
! grep -q '^ *DemoScene ' "$work/bar-log" || fail "File > Exit left the window: $(cat "$work/bar-log")"
echo "menu test: ok"
