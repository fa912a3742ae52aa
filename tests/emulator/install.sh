#!/bin/sh
# ppcemu install and uninstall end to end: a device without the product runs its own drivers;
# the build's package installs the product (the demo then runs on the wide canvas) and the
# removal takes it away again; a damaged package is refused with its reason and changes
# nothing.
set -eu
emu=$1
package=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
image=$work/image
app="Quilmar Wide Canvas 2.01"

fail() { echo "install test: $*" >&2; exit 1; }

"$emu" --image "$image" device set default --bare > "$work/log" || fail "device set --bare failed"
grep -q "without the product" "$work/log" || fail "the device says nothing of the product"
[ ! -e "$image/root/Windows/ZEPVideo.dll" ] || fail "a fresh image holds ZEPVideo.dll"
"$emu" --image "$image" demo --out "$work/bare" > "$work/log" || fail "bare demo: $(cat "$work/log")"
grep -q "not installed" "$work/log" || fail "the bare device claims the wide canvas"
[ ! -e "$work/bare/virtual.png" ] || fail "the bare device wrote a virtual screen"

# A damaged package: the reason is shown, nothing of the device changes.
head -c 4000 "$package" > "$work/broken.cab"
cp "$image/Registry.reg" "$work/registry-before"
if "$emu" --image "$image" install "$work/broken.cab" > "$work/log"; then
    fail "a truncated package installed"
fi
grep -q "message box \"Installation\": \"The package .*broken.cab is damaged" "$work/log" ||
    fail "no reason for the damaged package: $(cat "$work/log")"
grep -q "install: failed" "$work/log" || fail "the failure is not reported"
cmp -s "$image/Registry.reg" "$work/registry-before" || fail "the damaged package changed the registry"
[ -z "$(ls "$image/root/Program Files")" ] || fail "the damaged package left files"

"$emu" --image "$image" install "$package" > "$work/log" || fail "install: $(cat "$work/log")"
grep -q "install: done" "$work/log" || fail "install does not say it is done"
[ -e "$image/root/Windows/ZEPVideo.dll" ] || fail "ZEPVideo.dll was not installed"
[ -e "$image/root/Program Files/Wide Canvas/ZEPControl.exe" ] || fail "ZEPControl.exe was not installed"
"$emu" --image "$image" demo --out "$work/canvas" > "$work/log" || fail "demo: $(cat "$work/log")"
grep -q "in force VGA scaled|480|640|0|65|" "$work/log" || fail "the sample is not in force"
[ -s "$work/canvas/virtual.png" ] || fail "the installed canvas wrote no virtual screen"

# The demo left the canvas kept over resets in force: the removal warns and resets first; with
# the canvas switched off it asks the save question (answered no: the configurations go).
"$emu" --image "$image" config select -2 > /dev/null
"$emu" --image "$image" uninstall "$app" --answer ok > "$work/log" && fail "the removal went on while the canvas ran"
grep -q "the device was reset; run it again" "$work/log" || fail "no reset: $(cat "$work/log")"
"$emu" --image "$image" uninstall "$app" --answer no > "$work/log" || fail "uninstall: $(cat "$work/log")"
grep -q "in case you reinstall ZEP?\" answered 7" "$work/log" || fail "no save question: $(cat "$work/log")"
[ ! -e "$image/root/Windows/ZEPVideo.dll" ] || fail "ZEPVideo.dll was left"
[ ! -e "$image/root/Program Files/Wide Canvas" ] || fail "the installation directory was left"
! grep -qi "quilmar" "$image/Registry.reg" || fail "the registry keeps the product"
"$emu" --image "$image" uninstall "$app" > "$work/log" && fail "a second removal succeeded"
grep -q "is not installed" "$work/log" || fail "no reason for the second removal"
echo "install test: ok"
