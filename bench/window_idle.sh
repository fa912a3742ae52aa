#!/bin/sh
# window_idle_cpu_percent: the share of one core that `ppcemu window` uses over 10 s while the
# device shows the demo scene and nothing happens, under an X server of its own (Xvfb). The
# process's whole CPU time (the window and the simulated device) is read from /proc before and
# after.
set -eu
emu=$1
seconds=10
if ! command -v Xvfb > /dev/null || ! command -v xdotool > /dev/null; then
    echo "window_idle_cpu_percent skipped: Xvfb or xdotool is not installed"
    exit 0
fi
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
fail() { echo "window_idle_cpu_percent failed: $*" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$work/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "Xvfb did not start"
    sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"

image=$work/image
"$emu" --image "$image" config add "VGA scaled|480|640|0|65|0|50" > /dev/null
"$emu" --image "$image" config select 0 > /dev/null
printf 'launch DemoScene.exe\n' > "$work/scene.txt"
"$emu" --image "$image" window --script "$work/scene.txt" --out "$work/out" > "$work/log" 2>&1 &
session=$!
tries=0
until grep -q "the pen is the mouse" "$work/log"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] && kill -0 "$session" 2> /dev/null || fail "no window: $(cat "$work/log")"
    sleep 0.1
done
sleep 1 # the last pictures of the scene

# utime and stime: fields 14 and 15 of /proc/PID/stat, counted in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$session/stat"; }
before=$(cpu_ticks)
sleep "$seconds"
after=$(cpu_ticks)
ticks=$(getconf CLK_TCK)
awk -v used=$((after - before)) -v ticks="$ticks" -v seconds="$seconds" \
    'BEGIN { printf "window_idle_cpu_percent %.2f\n", 100 * used / (ticks * seconds) }'

window=$(xdotool search --pid "$session" --name "^ppcemu" | head -n 1)
xdotool mousemove --window "$window" 1 1 key ctrl+q
wait "$session" || fail "the window did not end cleanly: $(cat "$work/log")"
session=
