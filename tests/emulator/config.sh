#!/bin/sh
# ppcemu config end to end: a text the device's reader would turn into something else is
# refused with the reason and nothing added; a save the image cannot take (its file cannot be
# replaced) is reported with a non-zero exit and changes nothing; configurations the list
# cannot read survive a save and keep the samples away.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "config test: $*" >&2; exit 1; }

image=$work/image
"$emu" --image "$image" config add "Good|480|640|0|65|0|50" > /dev/null || fail "cannot add"
cp "$image/Registry.reg" "$work/before.reg"

# expect_refused TEXT REASON: exit 2, the reason named, the image unchanged.
expect_refused() {
    status=0
    "$emu" --image "$image" config add "$1" > "$work/log" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "config add \"$1\" ended with $status, not 2"
    grep -q -- "$2" "$work/log" || fail "config add \"$1\" did not say \"$2\": $(cat "$work/log")"
    grep -q "nothing added" "$work/log" || fail "config add \"$1\" did not say nothing was added"
    cmp -s "$image/Registry.reg" "$work/before.reg" || fail "the refused \"$1\" changed the image"
}
expect_refused "Letters|48O|640" "field 2 (width) \"48O\" is not a 32-bit decimal number"
expect_refused "Wraps|4294967776|640" "field 2 (width) \"4294967776\" is not a 32-bit"
expect_refused "Turned|480|640|45" "the rotation is 0, 90, 180 or 270"
expect_refused "Negative|480|-640" "field 3 (height) \"-640\" is negative"
expect_refused "Emphasis|480|640|0|65|0|101" "the text emphasis is 0 to 100"
expect_refused "$(printf 'Two\nlines|480|640')" "holds a control character"
expect_refused "A name longer than thirty-one chars|480" "longer than 31 characters"
expect_refused "Many|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18" "it has 19 fields"
"$emu" --image "$image" config add "Empty fields||640|90" > "$work/log" ||
    fail "empty fields were refused: $(cat "$work/log")"
cp "$image/Registry.reg" "$work/before.reg"

# The image's file cannot be replaced: its temporary name is taken by a folder.
mkdir "$image/Registry.reg.tmp"
for command in "add Blocked|480|640" "select 0"; do
    status=0
    # shellcheck disable=SC2086
    "$emu" --image "$image" config $command > "$work/log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "config $command with an unwritable image ended with $status"
    grep -q "cannot save the device image" "$work/log" || fail "config $command did not say why"
    ! grep -q "^selected 0\|^2	" "$work/log" || fail "config $command printed success"
done
rmdir "$image/Registry.reg.tmp"
cmp -s "$image/Registry.reg" "$work/before.reg" || fail "the failed saves changed the image"
"$emu" --image "$image" config list | grep -q "^selected -1$" || fail "the selection changed"

# A configuration the list cannot read (a number where a text belongs) is skipped, kept over
# a save, and keeps the demo from seeding the samples.
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quilmar\\Wide Canvas\\Configs]\n"Config1"=dword:00000001\n"Config2"="Kept|480|640|0|65|0|50"\n"CurrentConfig"=dword:00000001\n' \
    > "$work/odd.reg"
"$emu" --image "$work/odd" config list > /dev/null
"$emu" --image "$work/odd" reg import "$work/odd.reg" || fail "the import failed"
"$emu" --image "$work/odd" config list > "$work/log"
grep -q "^0	Kept|480|640|" "$work/log" || fail "the readable entry is not listed: $(cat "$work/log")"
"$emu" --image "$work/odd" config add "Added|480|640" > /dev/null || fail "cannot add"
grep -q '^"Config3"=dword:00000001$' "$work/odd/Registry.reg" ||
    fail "the unreadable value was not kept: $(cat "$work/odd/Registry.reg")"
"$emu" --image "$work/odd" demo --out "$work/out" > "$work/log" || fail "demo failed: $(cat "$work/log")"
! grep -q "VGA scaled" "$work/log" || fail "the demo seeded the samples over the configurations"
grep -q "^0	Kept|" "$work/log" || fail "the demo lost the configurations: $(cat "$work/log")"
