#!/bin/sh
# Bricks.exe end to end: the game asks for the wide canvas on a 480 x 640 canvas scaled onto the
# 240 x 320 panel and on a one-to-one canvas turned by 90 degrees; the arrow keys move its bat by
# a sixteenth of the screen; after each frame the panel is the display filter's own preview of
# the virtual frame buffer the game drew. Without -canvas the game draws on the panel through
# the device's library and the virtual screen never sees it.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "game test: $*" >&2; exit 1; }

# bat_left FILE WIDTH HEIGHT ORDER: the first x of the white bat on its top scan line (a tenth
# of the height above the bottom), or -1. FILE holds 16-bit pixels, rows top-down or bottom-up.
bat_left() {
    perl -e 'my ($file, $w, $h, $order) = @ARGV;
             open my $f, "<", $file or die; binmode $f; local $/; my $bytes = <$f>;
             my $y = $h - int($h / 10);
             my $row = $order eq "bottom-up" ? $h - 1 - $y : $y;
             for my $x (0 .. $w - 1) {
                 if (unpack("v", substr($bytes, ($row * $w + $x) * 2, 2)) == 0xFFFF) {
                     print $x; exit;
                 }
             }
             print -1;' "$@"
}

# pixels_of FILE VALUE: how many 16-bit pixels of FILE have that value.
pixels_of() {
    od -An -v -tu2 -w2 "$1" | awk -v value="$2" '$1 == value { n++ } END { print n + 0 }'
}

# same_as_preview SHOT CONFIG: SHOT's panel equals the preview of its virtual screen.
same_as_preview() {
    "$emu" preview --panel 240x320x16 --config "$2" --in-raw "$out/$1-virtual.raw" \
        --out-raw "$work/preview.raw" > /dev/null || fail "the preview of $1 failed"
    perl -e 'local $/;
             open my $p, "<", shift or die; binmode $p; my $panel = <$p>;
             open my $e, "<", shift or die; binmode $e; my $preview = <$e>;
             for my $y (0 .. 319) {
                 # The panel is stored top-down, the preview bottom-up; 480 bytes a row.
                 exit 1 if substr($panel, $y * 480, 480) ne substr($preview, (319 - $y) * 480, 480);
             }' "$out/$1-panel.raw" "$work/preview.raw" ||
        fail "$1: the panel is not the preview of the virtual screen ($2)"
}

# play IMAGE CONFIG GAME-ARGUMENTS KEY: boots IMAGE with CONFIG in force, starts the game, takes
# a screenshot, presses KEY and takes another.
play() {
    image=$work/$1
    out=$image/out
    "$emu" --image "$image" config add "Game|$2" > /dev/null
    "$emu" --image "$image" config select 0 > /dev/null
    printf 'launch Bricks.exe %s\nscreenshot start\nkey %s down\nkey %s up\nscreenshot moved\n' \
        "$3" "$4" "$4" | "$emu" --image "$image" run - --out "$out" > "$work/log" 2>&1 ||
        fail "$1: the script failed: $(cat "$work/log")"
    grep -q "launch Bricks.exe: process [0-9]* waits for input" "$work/log" ||
        fail "$1: the game did not start: $(cat "$work/log")"
}

# A 480 x 640 canvas scaled down (navigation pad hidden): the bat starts centred (192) and the
# right key moves it by 30 pixels.
play scaled "480|640|0|81|0|0" -canvas right
[ "$(bat_left "$out/start-virtual.raw" 480 640 bottom-up)" = 192 ] || fail "scaled: the bat is not centred"
[ "$(bat_left "$out/moved-virtual.raw" 480 640 bottom-up)" = 222 ] || fail "scaled: the right key did not move the bat"
same_as_preview start "|480|640|0|81|0|0"
same_as_preview moved "|480|640|0|81|0|0"

# The panel's extents turned by 90 degrees, one to one: a 320 x 240 canvas whose bat starts at
# 128; the left key reaches the game unturned and moves it by 20 pixels.
play turned "0|0|90|80|0|0" -canvas left
[ "$(bat_left "$out/start-virtual.raw" 320 240 bottom-up)" = 128 ] || fail "turned: the bat is not centred"
[ "$(bat_left "$out/moved-virtual.raw" 320 240 bottom-up)" = 108 ] || fail "turned: the left key did not move the bat"
same_as_preview start "|0|0|90|80|0|0"
same_as_preview moved "|0|0|90|80|0|0"

# Without -canvas on the scaled canvas: the device's library gives the game the 240 x 320 panel
# itself. The bat is on the panel; the virtual screen has none of the game's dark blue
# background (RGB 5-6-5 value 6), which fills most of the panel.
play panel "480|640|0|81|0|0" "" right
[ "$(bat_left "$out/start-panel.raw" 240 320 top-down)" = 96 ] || fail "panel: the bat is not on the panel"
[ "$(bat_left "$out/moved-panel.raw" 240 320 top-down)" = 111 ] || fail "panel: the right key did not move the bat"
[ "$(pixels_of "$out/moved-virtual.raw" 6)" -eq 0 ] || fail "panel: the game drew on the virtual screen"
[ "$(pixels_of "$out/moved-panel.raw" 6)" -gt $((240 * 320 / 2)) ] || fail "panel: the game's background is not on the panel"
echo "game test: ok"
