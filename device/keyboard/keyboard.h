// What keyboard drivers share: the scan thread over the keyboard's port (port.cpp), with the
// state of every key and the auto-repeat of a held key, and the characters of the keys
// (characters.cpp). keybddr.dll's entries (entries.cpp) sit on both; a driver that offers
// only the extended entry builds on the scan thread alone.
#pragma once

#include "keybddi.h"
#include "windows.h"

namespace keyboard {

// Where the scan thread reports key events: the key code (the virtual key), the keyboard's
// scan code (its port reports virtual keys, so the scan code is the virtual key), the state
// flags and the device tick of the event.
using KeySink = void (*)(UINT32 keyCode, UINT32 scanCode, KEY_STATE_FLAGS flags, UINT32 tick);

// Starts the scan thread in the caller's process, or only swaps the sink when it runs.
bool StartScanning(KeySink sink);
// Stops the scan thread; keys still held are forgotten.
void StopScanning();
// While the keyboard is off, key events from the port are dropped and nothing repeats.
void SetKeyboardPower(bool on);

// Auto-repeat: a key held for the initial delay repeats `rate` times a second (0: never).
constexpr INT32 kMinInitialDelay = 250;
constexpr INT32 kMaxInitialDelay = 1000;
constexpr INT32 kMinRepeatRate = 0;
constexpr INT32 kMaxRepeatRate = 30;
constexpr INT32 kDefaultInitialDelay = 500;
constexpr INT32 kDefaultRepeatRate = 20;
// False, with nothing changed, for values outside the ranges above.
bool SetAutoRepeat(INT32 initialDelay, INT32 rate);
void AutoRepeat(INT32& initialDelay, INT32& rate);

// The character a key-down event gives under the modifier keys of `keyState` (may be null: no
// modifier), the US layout; 0 for a key without one.
WCHAR CharacterOf(UINT32 virtualKey, const UINT8* keyState);
// The shift-state flags (KeyShift...) of `keyState`.
KEY_STATE_FLAGS ShiftStateOf(const UINT8* keyState);

} // namespace keyboard
