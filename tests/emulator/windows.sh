#!/bin/sh
# ppcemu run: the window tree that the windows step prints, text typed by the type step and by
# the input panel's keyboard, on the controls sample driven by the pen.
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
tap 32 224          # the input panel's key "2"
tap 13 281          # its shift key, then "x": a capital
tap 66 281
windows
tap 90 102          # the radio button "90"
tap 60 160          # the list's third row
windows
SCRIPT
"$emu" --image "$work/image" run "$work/script.txt" --out "$work/out" > "$work/log" 2>&1 ||
    fail "the script failed: $(cat "$work/log")"

# The second dump: the field typed into by the keys and the input panel, which shows while the
# field has the focus.
typed=$(awk '/^windows$/ { n++ } n == 2' "$work/log")
echo "$typed" | grep -E '^    EDIT "Landscape VGA2X" id 102 .* focus$' > /dev/null || fail "typed: $typed"
echo "$typed" | grep -E '^  SipKeyboard "Input Panel" id 0 \[0 214 240 294\] visible' > /dev/null ||
    fail "no input panel: $typed"

# The third dump: what the pen did next; the input panel went with the field's focus.
after=$(awk '/^windows$/ { n++ } n == 3' "$work/log")
line() { echo "$after" | grep -E "$1" > /dev/null || fail "no line like '$1' in: $after"; }
line '^  SipKeyboard "Input Panel" id 0 \[0 214 240 294\] hidden'
line '^  Dialog "Controls" id 0 \[0 26 240 320\] visible enabled$'
line '^    EDIT "Landscape VGA2X" id 102 \[[0-9 ]+\] visible enabled$'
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
