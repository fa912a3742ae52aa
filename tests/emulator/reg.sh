#!/bin/sh
# ppcemu reg end to end: a file imported as the desktop registry editor imports it (lines it
# skips skipped with a warning), --strict refusing the same file whole, a file past the
# registry's bounds refused with the image unchanged, export, import, export byte for byte, and
# an option's value that reads like the emulator's --image taken as that value.
set -eu
emu=$1
deep=$2 # one key 512 levels deep with 255-character names
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "reg test: $*" >&2; exit 1; }

image=$work/image
"$emu" --image "$image" config list > /dev/null || fail "cannot make the image"

# expect_refusal FILE ARGS...: the import fails, says why and leaves Registry.reg as it was.
expect_refusal() {
    cp "$image/Registry.reg" "$work/before.reg"
    status=0
    "$emu" --image "$image" reg import "$@" > "$work/log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "reg import $* ended with $status, not 1"
    grep -q "nothing imported" "$work/log" || fail "reg import $* did not say why: $(cat "$work/log")"
    cmp -s "$image/Registry.reg" "$work/before.reg" || fail "the refused reg import $* changed the image"
}

# CR LF line ends, a # comment, a ; comment after data, a hex list the editor skips (no comma
# before its "\") and 8-bit text in hex(2).
printf 'REGEDIT4\r\n\r\n# written by hand\r\n[HKEY_CURRENT_USER\\Test]\r\n"Good"="1" ; kept\r\n"Bad"=hex:01\\\r\n"Path"=hex(2):25,50,41,54,48,25,00\r\n' \
    > "$work/mixed.reg"
expect_refusal --strict "$work/mixed.reg"
grep -q "line 6" "$work/log" || fail "--strict does not name the line: $(cat "$work/log")"

"$emu" --image "$image" reg import "$work/mixed.reg" 2> "$work/log" || fail "the import failed: $(cat "$work/log")"
grep -q "warning: line 6: hex bytes must be separated by commas" "$work/log" ||
    fail "no warning for the skipped line: $(cat "$work/log")"
grep -q '^"Good"="1"$' "$image/Registry.reg" || fail "the value before the skipped line is missing"
grep -q '^"Path"=hex(2):25,50,41,54,48,25,00$' "$image/Registry.reg" ||
    fail "hex(2) did not come back as 8-bit text"
! grep -q '"Bad"' "$image/Registry.reg" || fail "the skipped value was imported"

# Past the bounds: refused whole in either mode.
expect_refusal "$deep"
grep -q "bounds" "$work/log" || fail "the refusal does not name the bounds: $(cat "$work/log")"
expect_refusal --strict "$deep"

# Export, import into a fresh image, export: the same bytes.
"$emu" --image "$image" reg export "$work/a.reg" || fail "export failed"
"$emu" --image "$work/copy" reg import --strict "$work/a.reg" || fail "reimport failed"
"$emu" --image "$work/copy" reg export "$work/b.reg" || fail "second export failed"
cmp -s "$work/a.reg" "$work/b.reg" || fail "export, import, export changed the file"

# --image is the emulator's option only before the command: a configuration text that reads
# "--image" is the text.
"$emu" --image "$image" config add "--image" > "$work/log" 2>&1 ||
    fail "config add --image failed: $(cat "$work/log")"
"$emu" --image "$image" config list | grep -q "^0	--image|" ||
    fail "the configuration text --image was not kept"
