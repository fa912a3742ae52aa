#!/bin/sh
# Message boxes in a script: a held box stays on the panel until the answer step presses its
# button; the box's program then goes on, and the panel shows again what the box covered.
set -eu
emu=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "boxes test: $*" >&2; exit 1; }

image=$work/image
out=$work/out
# A device without the display's power escapes: the power toggle says so in a box.
"$emu" --image "$image" device set basic > /dev/null
cat > "$work/boxes.txt" <<'SCRIPT'
screenshot before
hold-boxes on
launch ZEPPower.exe
screenshot box
answer ok
screenshot after
hold-boxes off
launch ZEPPower.exe
SCRIPT
"$emu" --image "$image" run "$work/boxes.txt" --out "$out" > "$work/log" 2>&1 ||
    fail "the script failed: $(cat "$work/log")"

answered=$(grep -c '^message box "ZEP Toggle Power": ".*" answered 1$' "$work/log" || true)
[ "$answered" -eq 2 ] || fail "expected two boxes answered OK: $(cat "$work/log")"
# The held box shows on the panel until it is answered, and leaves nothing behind (below the
# navigation bar, whose clock may have turned a minute meanwhile).
bar=$((26 * 240 * 2))
! cmp -s -i $bar "$out/before-panel.raw" "$out/box-panel.raw" || fail "the held box is not on the panel"
cmp -s -i $bar "$out/before-panel.raw" "$out/after-panel.raw" || fail "the box left pixels behind"

# A wrong word for hold-boxes stops the script before the device boots.
printf 'hold-boxes maybe\n' > "$work/bad.txt"
set +e
"$emu" --image "$image" run "$work/bad.txt" --out "$out" > "$work/bad.log" 2>&1
code=$?
set -e
[ "$code" -eq 2 ] || fail "a bad hold-boxes step ended with $code"
grep -q "line 1: hold-boxes takes on or off" "$work/bad.log" || fail "$(cat "$work/bad.log")"
echo "boxes test: ok"
