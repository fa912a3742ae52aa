#!/bin/sh
# The manager end to end, by the pen and the keys alone: each tap goes where the windows step
# finds the control, on a run of the steps so far. The manager opens from the start menu, makes
# "Landscape VGA" (640 x 480 turned by 90 degrees, scaled, text emphasis 50, kept after a reset)
# and applies it: the device resets and starts with it in force. On stored configurations it
# renames, deletes and moves entries, which Apply stores in the order shown; the default and the
# off entries neither move nor take the list commands. It opens from the popup menu too. The
# README's walk through does what the first part does, with the taps written out.
set -eu
. "$(dirname "$0")/readme_block.sh"
emu=$1
readme=$2
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

fail() { echo "manager test: $*" >&2; exit 1; }

# ---- Steps found on the device ---------------------------------------------------------------
# The steps so far are run on a fresh copy of the base image with a windows step at the end; the
# last window tree they print is where the next tap is looked up.
base=
steps=$work/steps.txt

start() {
    base=$1
    : > "$steps"
}
step() {
    printf '%s\n' "$@" >> "$steps"
}
press() { # KEY [COUNT]
    n=${2:-1}
    while [ "$n" -gt 0 ]; do
        step "key $1 down" "key $1 up"
        n=$((n - 1))
    done
}
look() {
    rm -rf "$work/look"
    cp -r "$base" "$work/look"
    { cat "$steps"; echo windows; } > "$work/look.txt"
    "$emu" --image "$work/look" run "$work/look.txt" --out "$work/look-out" > "$work/look.log" 2>&1 ||
        fail "the steps failed: $(cat "$work/look.log")"
    from=$(grep -n '^windows$' "$work/look.log" | tail -1 | cut -d: -f1)
    tail -n "+$from" "$work/look.log" > "$work/tree"
}
# The rectangle "LEFT TOP RIGHT BOTTOM" of the first window of the tree whose line matches the
# pattern, or of the window OFFSET lines below it.
rect() { # PATTERN [OFFSET]
    line=$(grep -E -A "${2:-0}" "$1" "$work/tree" | sed -n "$((${2:-0} + 1))p")
    [ -n "$line" ] || fail "no window like '$1' in: $(cat "$work/tree")"
    echo "$line" | sed -E 's/.*\[(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)\].*/\1 \2 \3 \4/'
}
# Taps the middle of a window that the tree of the steps so far shows.
tap_on() { # PATTERN [OFFSET]
    look
    set -- $(rect "$@")
    step "tap $(((${1} + ${3}) / 2)) $(((${2} + ${4}) / 2))"
}
# Chooses an item of the manager's menu bar: its title, then the item by its command id.
menu() { # TITLE COMMAND-ID
    tap_on "^    title \"$1\" "
    tap_on "^    item \"[^\"]*\" id $2 "
}
# Chooses item INDEX of a combo box's list, dropped by a tap on its button (right of its edit
# field), by the arrow keys: the first press selects the list's first item.
choose_in_list() { # COMBO-PATTERN INDEX
    look
    set -- $(rect "$1") "$2"
    edit=$(rect "$1" 1)
    step "tap $(((${3} + $(echo "$edit" | cut -d' ' -f3)) / 2)) $(((${2} + ${4}) / 2))"
    press down $((${5} + 1))
    press enter
}
# Runs the steps on the image itself.
run_steps() {
    "$emu" --image "$base" run "$steps" --out "$work/out" > "$work/run.log" 2>&1 ||
        fail "the run failed: $(cat "$work/run.log")"
}
last_tree() {
    from=$(grep -n '^windows$' "$work/run.log" | tail -1 | cut -d: -f1)
    tail -n "+$from" "$work/run.log"
}

# ---- Landscape VGA, made and applied ----------------------------------------------------------
# A fresh image: the default configuration (the panel's own size) in force, one to one, so that
# the tree's rectangles are panel pixels.
"$emu" --image "$work/a" config list > /dev/null
start "$work/a"
step "hold-boxes on"
tap_on '^  HHTaskBar '                               # (its middle is the title, not the flag)
steps_without_last=$(sed '$d' "$steps"); printf '%s\n' "$steps_without_last" > "$steps"
set -- $(rect '^  HHTaskBar ')
step "tap $((${1} + 12)) $(((${2} + ${4}) / 2))"   # the Start flag: the start menu
tap_on '^    item "ZEP Manager" '
menu File 4201                                      # New: the name prompt
step "type Landscape VGA"
press enter
tap_on 'BUTTON "90" id 2138 '
choose_in_list 'COMBOBOX "[^"]*" id 6202 ' 2       # Native, 480, 640
choose_in_list 'COMBOBOX "[^"]*" id 6204 ' 2       # Native, 360, 480
tap_on 'BUTTON "[^"]*" id 6214 '
# The end of the text emphasis field's text, tapped.
tap_emphasis_end() {
    look
    set -- $(rect 'COMBOBOX "[^"]*" id 2114 ' 1)
    step "tap $((${3} - 2)) $(((${2} + ${4}) / 2))"
}
tap_emphasis_end
press back                                          # its "0" erased
step "type x"                                       # a letter: refused, the field emptied
step "answer ok"
tap_emphasis_end                                    # the box took the focus along
step "type 50"
look
set -- $(rect 'SysTabControl32 ')
step "tap $((${1} + 12)) $((${2} + 10))"            # the first tab, then the next one by key
press right
tap_on 'BUTTON "[^"]*" id 2131 '                     # kept after a reset: its warning at once
step "answer ok"
step "windows"
menu File 4205                                      # Apply: the keep and the reset questions
step "answer ok" "answer ok"
step "escape 425032" "escape 425034"
run_steps
log=$work/run.log

# The pages as the pen and the keys left them, and the prompt's name in both lists.
tree=$(awk '/^windows$/ { n++ } n == 1' "$log")
has() { echo "$tree" | grep -E "$1" > /dev/null || fail "no line like '$1' in: $tree"; }
has '^    COMBOBOX "Landscape VGA" id 2102 .* selected 2$'
has '^    LISTBOX "" id 2093 .* selected 2$'
has '^    SysTabControl32 "" id 6004 .* selected 1$'
has '^        BUTTON "90" id 2138 .* checked$'
has '^        COMBOBOX "640" id 6202 '
has '^        COMBOBOX "480" id 6204 '
has '^        BUTTON "[^"]*" id 6214 .* enabled checked$'
has '^        COMBOBOX "50" id 2114 .* enabled'
has '^        BUTTON "[^"]*" id 2131 .* visible enabled checked$'
# The letter's message, the warning of 2131, then Apply's two questions, each answered OK.
boxes=$(grep -c '^message box ' "$log")
[ "$boxes" -eq 4 ] || fail "$boxes message boxes: $(grep -A2 '^message box' "$log")"
grep -q '^message box "Wide Canvas": "Please enter digits only." answered 1$' "$log" ||
    fail "no digits-only message: $(cat "$log")"
grep -q '^Reset now?" answered 1$' "$log" || fail "no reset question: $(cat "$log")"
# The device restarted with the new configuration in force.
grep -q '^the device was reset and booted again$' "$log" || fail "no reset: $(cat "$log")"
grep -q '^escape 425032 output 0 0 640 480$' "$log" || fail "viewport: $(cat "$log")"
grep -q '^escape 425034 output 90$' "$log" || fail "rotation: $(cat "$log")"
"$emu" --image "$work/a" config list > "$work/list"
grep -q '^0	Landscape VGA|640|480|90|65|0|50|' "$work/list" || fail "stored: $(cat "$work/list")"
grep -q '^selected 0$' "$work/list" || fail "not selected: $(cat "$work/list")"

# ---- Rename, delete, move; the special entries ------------------------------------------------
# Three stored configurations, the default one in force; the manager opens from the display
# filter's popup menu.
for c in "Alpha|480|640|0|65|0|50" "Beta|640|480|90|65|0|0" "Gamma|480|640|180|65|0|25"; do
    "$emu" --image "$work/b" config add "$c" > /dev/null
done
"$emu" --image "$work/b" config select -1 > /dev/null
start "$work/b"
step "hold-boxes on" "launch ZEPMenu.exe"
tap_on '^    item "[^"]*" id 9012 '                  # the popup menu's manager item
menu View 40044                                     # the order view
look
has_now() { grep -E "$1" "$work/tree" > /dev/null || fail "no line like '$1' in: $(cat "$work/tree")"; }
# The default entry is chosen: no move button, and none of Copy, Rename and Delete takes it.
has_now '^    LISTBOX "" id 2093 .* selected 1'
for button in 6002 6003 6006 6007; do
    has_now "^    BUTTON \"\" id $button .* disabled$"
done
tap_on '^    title "File" '
look
for command in 4204 4202 4203; do
    has_now "^    item \"[^\"]*\" id $command .* disabled$"
done
tap_on '^    item "[^"]*" id 4202 '                   # a greyed item: the menu stays open
press escape
# Gamma to the top of the user entries, then one down: Alpha, Gamma, Beta.
tap_on '^      row "Gamma" '
tap_on '^    BUTTON "" id 6007 '
tap_on '^    BUTTON "" id 6003 '
look
has_now '^    LISTBOX "" id 2093 .* selected 3'
has_now '^      row "Alpha" id 2 '
has_now '^      row "Gamma" id 3 '
has_now '^      row "Beta" id 4 '
# Beta renamed: "beta" is the same name, then Delta.
tap_on '^      row "Beta" '
menu File 4202
step "type beta"                                    # the prompt's text is all selected: replaced
press enter
step windows
menu File 4202
step "type Delta"
press enter
# Alpha deleted after its question.
tap_on '^      row "Alpha" '
menu File 4203
step "answer yes"
step windows
# Applied: the default entry is chosen after the deletion; it asks nothing and needs no reset.
menu File 4205
# The off entry: it does not move and takes no list command; applying it resets the device to
# its own drivers.
tap_on '^      row "Wide Canvas off" '
step windows
tap_on '^    title "File" '
step windows
press escape
menu File 4205
step "answer ok"
step "escape 425032"
run_steps
log=$work/run.log
trees() { awk -v k="$1" '/^windows$/ { n++ } n == k' "$log" | sed 1d; }
in_tree() { # TREE PATTERN
    trees "$1" | grep -E "$2" > /dev/null || fail "tree $1 has no line like '$2': $(trees "$1")"
}
in_tree 1 '^      row "Beta" id 4 '                  # "beta" changed nothing
in_tree 2 '^      row "Gamma" id 2 '
in_tree 2 '^      row "Delta" id 3 '
[ "$(trees 2 | grep -c '^      row ')" -eq 4 ] || fail "Alpha is still listed: $(trees 2)"
in_tree 2 '^    LISTBOX "" id 2093 .* selected 1'
in_tree 2 '^    COMBOBOX "Default configuration" id 2102 .* selected 1'
in_tree 3 '^    LISTBOX "" id 2093 .* selected 0'
for button in 6002 6003 6006 6007; do
    in_tree 3 "^    BUTTON \"\" id $button .* disabled$"
done
# The off entry's record is not edited: orientation and size are greyed, scaling too.
for control in 'BUTTON "0" id 2137' 'COMBOBOX "[^"]*" id 6202' 'BUTTON "[^"]*" id 6214'; do
    in_tree 3 "^        $control .* disabled"
done
for command in 4204 4202 4203; do
    in_tree 4 "^    item \"[^\"]*\" id $command .* disabled$"
done
grep -q '^message box "Wide Canvas": "Delete the configuration "Alpha"?" answered 6$' "$log" ||
    fail "no delete question for Alpha: $(grep '^message box' "$log")"
# Only the deletion asked before the off entry was applied; that asked for the reset.
[ "$(grep -c '^message box ' "$log")" -eq 2 ] || fail "other questions: $(grep -A2 '^message box' "$log")"
grep -q '^the device was reset and booted again$' "$log" || fail "no reset: $(cat "$log")"
grep -q '^escape 425032 result 1$' "$log" && fail "the display filter still runs: $(cat "$log")"
"$emu" --image "$work/b" config list > "$work/list"
got=$(grep -E '^[0-9-]+	' "$work/list" | cut -d'|' -f1-7)
expected=$(printf -- '-1\tDefault configuration|0|0|0|0|0|0\n0\tGamma|480|640|180|65|0|25\n1\tDelta|640|480|90|65|0|0')
[ "$got" = "$expected" ] || fail "stored: $(cat "$work/list")"
grep -q '^selected -2$' "$work/list" || fail "the off entry is not selected: $(cat "$work/list")"

# ---- The README's walk through ---------------------------------------------------------------
readme_block "$readme" landscape.txt > "$work/landscape.txt"
grep -q '^screenshot after' "$work/landscape.txt" || fail "README.md has no manager walk through"
"$emu" --image "$work/c" run "$work/landscape.txt" --out "$work/c-out" > "$work/c.log" 2>&1 ||
    fail "the walk through failed: $(cat "$work/c.log")"
grep -q '^escape 425032 output 0 0 640 480$' "$work/c.log" || fail "walk through: $(cat "$work/c.log")"
grep -q '^escape 425034 output 90$' "$work/c.log" || fail "walk through: $(cat "$work/c.log")"
[ -s "$work/c-out/before-panel.png" ] && [ -s "$work/c-out/after-panel.png" ] || fail "no screenshots"
"$emu" --image "$work/c" config list > "$work/list"
grep -q '^0	Landscape VGA|640|480|90|65|0|50|' "$work/list" || fail "walk through stored: $(cat "$work/list")"
grep -q '^selected 0$' "$work/list" || fail "walk through selected: $(cat "$work/list")"
echo "manager test: ok"
