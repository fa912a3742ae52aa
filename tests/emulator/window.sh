#!/bin/sh
# ppcemu window for real: an X server of its own (Xvfb), the person's mouse and keys from
# xdotool, the window's picture read back from the X server (window_capture). Skipped (exit 77)
# where Xvfb or xdotool is missing.
#
# - without a display the command says so in one line and exits 2;
# - clicks and strokes in a zoomed window reach the application (Scribble) at the virtual pixels
#   under the pen, keys reach it as keys;
# - the session's recording replays with `ppcemu run` to the same panel;
# - at zoom 1 the window shows exactly the panel (panel.png of Ctrl+S), and --virtual shows the
#   virtual screen beside it with the viewport outlined;
# - the pen held on the navigation pad's edge pans the view, live and replayed.
set -eu
emu=$1
capture=$2
work=$(mktemp -d)
xvfb=
session=
cleanup() {
    [ -z "$session" ] || kill "$session" 2> /dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2> /dev/null || true
    [ -z "$xvfb" ] || wait "$xvfb" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() { echo "window test: $*" >&2; exit 1; }

# Without a display: one line, exit code 2.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$emu" --image "$work/image" window \
    > "$work/none.out" 2> "$work/none.err" || status=$?
[ "$status" -eq 2 ] || fail "without a display the window ended with $status, not 2"
[ "$(wc -l < "$work/none.err")" -eq 1 ] && grep -q "no display" "$work/none.err" ||
    fail "without a display it said: $(cat "$work/none.err")"

if ! command -v Xvfb > /dev/null || ! command -v xdotool > /dev/null; then
    echo "window test: skipped, Xvfb or xdotool is not installed"
    exit 77
fi

# An X server of this test's own, on the first free display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY
# Under the leak checker: what SDL's use of libdbus leaves behind is not this program's.
LSAN_OPTIONS="suppressions=$(dirname "$0")/window-lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# open_window LOG ARGS...: starts a window session and waits until the device is the person's; sets
# $session (the process) and $window (its X window).
open_window() {
    log=$1
    shift
    shot=0
    "$emu" --image "$image" window "$@" > "$log" 2>&1 &
    session=$!
    tries=0
    until grep -q "the pen is the mouse" "$log"; do
        tries=$((tries + 1))
        [ "$tries" -lt 300 ] && kill -0 "$session" 2> /dev/null ||
            fail "the window did not come up: $(cat "$log")"
        sleep 0.1
    done
    window=$(xdotool search --pid "$session" --name "^ppcemu" | head -n 1)
    [ -n "$window" ] || fail "no X window of the session"
}

# quit: Ctrl+Q, and the session ends by itself with exit code 0. The keys go through the X
# server's input (to the window under the pointer): a key sent to the window itself would find
# it gone when the key is released.
quit() {
    xdotool mousemove --window "$window" 1 1 key ctrl+q
    status=0
    wait "$session" || status=$?
    session=
    [ "$status" -eq 0 ] || fail "the session ended with $status: $(cat "$log")"
}

# screenshot: Ctrl+S, waiting until its files are written; they are window-$shot-*, counted
# from 1 in each session.
screenshot() {
    shot=$((shot + 1))
    xdotool key --window "$window" ctrl+s
    tries=0
    until grep -q "^virtual: .*window-$shot-virtual.raw" "$log"; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || fail "Ctrl+S wrote no window-$shot files: $(tail -n 8 "$log")"
        sleep 0.1
    done
}

# ink X Y FILE: the virtual pixel (X, Y) of a 480 x 640 16-bit raw screen (rows bottom-up) is
# Scribble's ink, or one of its neighbours is.
ink() {
    perl -e 'my ($x, $y, $file) = @ARGV;
             open my $f, "<", $file or die; binmode $f; local $/; my $bytes = <$f>;
             for my $dy (-1 .. 1) { for my $dx (-1 .. 1) {
                 my $at = (639 - ($y + $dy)) * 960 + ($x + $dx) * 2;
                 exit 0 if unpack("v", substr($bytes, $at, 2)) == 0x0014;
             } }
             exit 1' "$@"
}

# Scaled 480 x 640 on the 240 x 320 panel: panel pixel (x, y) shows virtual pixel (2x, 2y).
image=$work/image
"$emu" --image "$image" config add "Window|480|640|0|65|0|50" > /dev/null
"$emu" --image "$image" config select 0 > /dev/null
printf 'launch Scribble.exe\n' > "$work/scribble.txt"

# ---- Pen and keys at zoom 2, recorded ----
open_window "$work/a.log" --script "$work/scribble.txt" --record "$work/session.txt" --out "$work/a"
case $(xdotool getwindowname "$window") in
*"default 240x320 16-bit, Window|480|640|0|65|"*) ;;
*) fail "the title does not name the model and the configuration: $(xdotool getwindowname "$window")" ;;
esac
# Window (200, 300) is panel (100, 150): virtual (200, 300).
xdotool mousemove --window "$window" 200 300 click 1
sleep 0.3
# A stroke with a corner: panel (40, 100) -> (140, 100) -> (140, 200).
xdotool mousemove --window "$window" 80 200 mousedown 1 \
    mousemove --window "$window" 280 200 mousemove --window "$window" 280 400 mouseup 1
sleep 0.3
# A long press: panel (50, 250), held half a second.
xdotool mousemove --window "$window" 100 500 mousedown 1 sleep 0.5 mouseup 1
sleep 0.3
xdotool key --window "$window" h i
sleep 0.3
screenshot
quit
ink 200 300 "$work/a/window-1-virtual.raw" || fail "the click did not reach Scribble at (200, 300)"
ink 180 200 "$work/a/window-1-virtual.raw" && ink 280 300 "$work/a/window-1-virtual.raw" ||
    fail "the stroke did not go through (80, 200), (280, 200) and (280, 400)"
ink 180 300 "$work/a/window-1-virtual.raw" && fail "the stroke cut the corner"
grep -q "^tap 100 150$" "$work/session.txt" || fail "the click was not recorded: $(cat "$work/session.txt")"
grep -q "^drag 40 100 .*140 200$" "$work/session.txt" || fail "the stroke was not recorded"
held=$(sed -n 's/^hold 50 250 \([0-9]*\)$/\1/p' "$work/session.txt")
[ -n "$held" ] && [ "$held" -ge 450 ] || fail "the long press was not recorded as a hold of 500 ms"
grep -q "^key h down$" "$work/session.txt" && grep -q "^key i up$" "$work/session.txt" ||
    fail "the keys were not recorded"
grep -q "^launch Scribble.exe$" "$work/session.txt" || fail "the recording lacks the script"

# The recording replays to the same panel. The task bar's clock (the top 26 virtual rows, 14 of
# the panel) may have turned a minute since, so those rows are left out.
"$emu" --image "$image" run "$work/session.txt" --out "$work/b" > "$work/b.log" 2>&1 ||
    fail "the recording did not replay: $(cat "$work/b.log")"
cmp -s -i $((14 * 480)) "$work/a/window-1-panel.raw" "$work/b/window-1-panel.raw" ||
    fail "the replay shows another panel"

# ---- Zoom 1: the window shows the panel; --virtual the virtual screen with the viewport ----
printf 'launch Scribble.exe\nescape 425052 1\nescape 425033 120 160\n' > "$work/one.txt"
open_window "$work/c.log" --zoom 1 --virtual --script "$work/one.txt" --out "$work/c"
# The clock may turn its minute between the screenshot and the capture: then once more.
for try in 1 2; do
    screenshot
    shown=$("$capture" compare "$window" "$work/c/window-$shot-panel.png" 1 0 0 || true)
    [ "$shown" = same ] && break
done
[ "$shown" = same ] || fail "the window does not show panel.png: $shown"
grep -q "^window: viewport 120 160 360 480$" "$work/c.log" || fail "the viewport was not printed"
# The virtual screen from x 248 (the panel's 240 and a gap of 8), one to one; the viewport's
# outline (240 x 320 at (120, 160)) is all that differs from virtual.png.
shown=$("$capture" compare "$window" "$work/c/window-$shot-virtual.png" 1 248 0 ff2020 || true)
[ "$shown" = "$(printf 'same\n1116 skipped')" ] ||
    fail "the virtual screen or the viewport's outline is wrong: $shown"
[ "$("$capture" pixel "$window" $((248 + 120)) 160)" = ff2020 ] &&
    [ "$("$capture" pixel "$window" $((248 + 359)) 479)" = ff2020 ] ||
    fail "the outline is not at the viewport's corners"
# Ctrl+R: the device boots again, Scribble gone and the view scaled (the task bar back at the
# top of the panel), and the window shows the new panel.
xdotool key --window "$window" ctrl+r
tries=0
until grep -q "the device has booted again" "$work/c.log"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || fail "the soft reset did not finish: $(tail -n 5 "$work/c.log")"
    sleep 0.1
done
before=$shot
for try in 1 2; do
    screenshot
    shown=$("$capture" compare "$window" "$work/c/window-$shot-panel.png" 1 0 0 || true)
    [ "$shown" = same ] && break
done
[ "$shown" = same ] || fail "after the reset the window does not show panel.png: $shown"
cmp -s "$work/c/window-$before-panel.raw" "$work/c/window-$shot-panel.raw" &&
    fail "the reset left the panel as it was"
quit

# ---- The navigation pad: the pen held on its right edge pans the view, step after step ----
printf 'launch Scribble.exe\nescape 425052 1\nescape 425036\n' > "$work/pad.txt"
open_window "$work/d.log" --zoom 1 --virtual --script "$work/pad.txt" --record "$work/pad-session.txt" \
    --out "$work/d"
set -- $(sed -n 's/^escape 425036 output //p' "$work/d.log")
[ $# -eq 4 ] || fail "the pad's place was not printed: $(cat "$work/d.log")"
# The one-to-one view starts at (0, 0): the pad's virtual place is its panel place. Its right
# edge zone lies 26 pixels right of its left side and 15 below its top.
edge_x=$(($1 + 26))
edge_y=$(($2 + 15))
xdotool mousemove --window "$window" "$edge_x" "$edge_y" mousedown 1 sleep 0.6 mouseup 1
# Each step pans an eighth of the view (30 pixels) every 100 ms while the pen stays.
panned() { sed -n 's/^'"$1"' \([0-9]*\) 0 [0-9]* 320$/\1/p' "$2" | tail -n 1; }
tries=0
until [ "$(panned "window: viewport" "$work/d.log")" -ge 60 ] 2> /dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || fail "the held pad edge did not pan step after step: $(tail -n 3 "$work/d.log")"
    sleep 0.1
done
quit
grep -q "^hold $edge_x $edge_y [0-9]*$" "$work/pad-session.txt" ||
    fail "the held pad edge was not recorded as a hold: $(cat "$work/pad-session.txt")"
# Replayed, the hold pans the view as well.
printf 'escape 425032\n' >> "$work/pad-session.txt"
"$emu" --image "$image" run "$work/pad-session.txt" --out "$work/e" > "$work/e.log" 2>&1 ||
    fail "the pad session did not replay: $(cat "$work/e.log")"
[ "$(panned "escape 425032 output" "$work/e.log")" -ge 60 ] 2> /dev/null ||
    fail "the replayed hold did not pan: $(grep "^escape 425032" "$work/e.log")"
echo "window test: ok"
