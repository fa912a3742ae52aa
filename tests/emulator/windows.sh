#!/bin/sh
# ppcemu run: the window tree that the windows step prints, and text typed by the type step,
# on the controls sample driven by the pen.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "windows test: $*" >&2; exit 1; }

cat > "$work/script.txt" <<'SCRIPT'
launch Controls.exe
windows
tap 140 42          # the name field
type Landscape VGA
tap 90 102          # the radio button "90"
tap 60 160          # the list's third row
windows
SCRIPT
"$emu" --image "$work/image" run "$work/script.txt" --out "$work/out" > "$work/log" 2>&1 ||
    fail "the script failed: $(cat "$work/log")"

# The second dump: what the pen and the keys did.
after=$(awk '/^windows$/ { n++ } n == 2' "$work/log")
line() { echo "$after" | grep -E "$1" > /dev/null || fail "no line like '$1' in: $after"; }
line '^  Dialog "Controls" id 0 \[0 26 240 320\] visible enabled$'
line '^    EDIT "Landscape VGA" id 102 \[[0-9 ]+\] visible enabled$'
line '^    BUTTON "90" id 106 \[[0-9 ]+\] visible enabled checked$'
line '^    BUTTON "0" id 105 \[[0-9 ]+\] visible enabled unchecked$'
line '^    LISTBOX "" id 109 \[[0-9 ]+\] visible enabled selected 2 focus$'
line '^      EDIT "Native" id 1001 '
# The first dump: the field had the focus when the dialog opened, nothing typed yet.
before=$(awk '/^windows$/ { n++ } n == 1' "$work/log")
echo "$before" | grep -E '^    EDIT "" id 102 .* focus$' > /dev/null || fail "the first dump: $before"

# A text with other characters is refused before the device boots.
printf 'type a-b\n' > "$work/bad.txt"
if "$emu" --image "$work/image" run "$work/bad.txt" > "$work/bad.log" 2>&1; then
    fail "type a-b was accepted"
fi
grep -q "line 1: type takes letters, digits and blanks" "$work/bad.log" || fail "$(cat "$work/bad.log")"
echo "windows test: ok"
