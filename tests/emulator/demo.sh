#!/bin/sh
# ppcemu demo end to end: boots fresh images of two models, runs the scene and checks what it
# wrote (a PNG, and raw video memory of the panel's size that the scene drew into).
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "demo test: $*" >&2; exit 1; }

check_run() { # image-folder out-folder raw-bytes
    "$emu" --image "$1" demo --out "$2" --raw > "$work/log" || fail "demo failed: $(cat "$work/log")"
    [ "$(stat -c %s "$2/panel.raw")" -eq "$3" ] || fail "$2/panel.raw is not $3 bytes"
    [ "$(head -c 8 "$2/panel.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "$2/panel.png is not a PNG"
    colours=$(od -An -v -tx2 -w2 "$2/panel.raw" | sort -u | wc -l)
    [ "$colours" -ge 16 ] || fail "the scene left only $colours pixel values in $2"
}

check_run "$work/default" "$work/out" $((240 * 2 * 320))
"$emu" --image "$work/vga" device set vga > /dev/null
check_run "$work/vga" "$work/vga-out" $((480 * 2 * 640))

if "$emu" --image "$work/default" demo --bogus > /dev/null 2>&1; then
    fail "an unknown option was accepted"
fi
if "$emu" --image "$work/default" device set no-such-model > /dev/null 2>&1; then
    fail "an unknown model was accepted"
fi
