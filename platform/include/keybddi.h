// The keyboard driver interface: the entries a keyboard driver exports (by these names) and
// that the graphics and windowing system (GWES) calls, the key state flags and the records of
// the driver's information.
#pragma once

#include "wintypes.h"

typedef int32_t INT32;
typedef uint32_t UINT32;
typedef uint8_t UINT8;

// ---- Key events -----------------------------------------------------------------------------
// The flags of a key event, and of a key in a KEY_STATE.
typedef UINT32 KEY_STATE_FLAGS;

#define KeyStateToggledFlag 0x0001      // a toggle key (caps lock) is on
#define KeyStateGetAsyncDownFlag 0x0002 // the key went down since the state was last asked for
#define KeyStatePrevDownFlag 0x0040     // the key was down before this event
#define KeyStateDownFlag 0x0080         // the key is down
#define KeyShiftAnyCtrlFlag 0x00010000  // a control key is down
#define KeyShiftAnyShiftFlag 0x00020000 // a shift key is down
#define KeyShiftAnyAltFlag 0x00040000   // an alt key is down
#define KeyShiftCapitalFlag 0x00080000  // caps lock is on

// The state of every virtual key (KeyStateDownFlag, KeyStateToggledFlag ...), one byte each.
#define COUNT_VKEYS 256
typedef UINT8 KEY_STATE[COUNT_VKEYS];

// GWES's key event callback: the key code (the virtual key in the low 16 bits) and the state
// flags of the event; the result tells the driver whether the event was taken.
typedef BOOL(APIENTRY* PFN_KEYBD_EVENT_CALLBACK)(UINT32 keyCode, KEY_STATE_FLAGS flags);
// The extended callback: the key code, the keyboard's scan code, the state flags, and the
// device tick (GetTickCount) at which the keyboard reported the event.
typedef BOOL(APIENTRY* PFN_KEYBD_EVENT_CALLBACK_EX)(UINT32 keyCode, UINT32 scanCode,
                                                    KEY_STATE_FLAGS flags, UINT32 eventTick);

// ---- Information and modes (KeybdDriverGetInfo, KeybdDriverSetMode) -------------------------
#define KBDI_VKEY_TO_UNICODE_INFO_ID 0
#define KBDI_AUTOREPEAT_INFO_ID 1
#define KBDI_AUTOREPEAT_SELECTIONS_INFO_ID 2

struct KBDI_VKEY_TO_UNICODE_INFO {
    UINT32 cbToUnicodeState;        // bytes of the state KeybdDriverVKeyToUnicode keeps
    UINT32 cMaxToUnicodeCharacters; // the most characters one key event gives
};
static_assert(sizeof(KBDI_VKEY_TO_UNICODE_INFO) == 8);

// The counts of selectable delays and rates are -1 when any value of the ranges that
// KBDI_AUTOREPEAT_SELECTIONS_INFO gives can be set.
struct KBDI_AUTOREPEAT_INFO {
    INT32 CurrentInitialDelay; // milliseconds before a held key repeats
    INT32 CurrentRepeatRate;   // repeats per second (0: no repeat)
    INT32 cInitialDelaysSelectable;
    INT32 cRepeatRatesSelectable;
};
static_assert(sizeof(KBDI_AUTOREPEAT_INFO) == 16);

// The delays and rates a driver accepts: inclusive ranges.
struct KBDI_AUTOREPEAT_SELECTIONS_INFO {
    INT32 MinInitialDelay;
    INT32 MaxInitialDelay;
    INT32 MinRepeatRate;
    INT32 MaxRepeatRate;
};
static_assert(sizeof(KBDI_AUTOREPEAT_SELECTIONS_INFO) == 16);

// ---- The entries, as a keyboard driver exports them -----------------------------------------
// Starts the keyboard: every key event goes to `callback`, from a thread of the driver in the
// caller's process. FALSE for a null callback.
typedef BOOL(APIENTRY* PFN_KeybdDriverInitialize)(PFN_KEYBD_EVENT_CALLBACK callback);
// The same with the extended callback, for drivers that offer only this entry.
typedef BOOL(APIENTRY* PFN_KeybdDriverInitializeEx)(PFN_KEYBD_EVENT_CALLBACK_EX callback);
// Fills the record of information `index`; FALSE for an unknown index or a null record.
typedef BOOL(APIENTRY* PFN_KeybdDriverGetInfo)(UINT32 index, LPVOID output);
// Applies the record of mode `index`; FALSE for an unknown index or a value out of range.
typedef BOOL(APIENTRY* PFN_KeybdDriverSetMode)(UINT32 index, LPVOID input);
// Sets every key of `keyState` up and untoggled and resets the conversion state (of
// cbToUnicodeState bytes; may be null when that is 0).
typedef BOOL(APIENTRY* PFN_KeybdDriverInitStates)(KEY_STATE keyState, LPVOID toUnicodeState);
// The characters a key event gives: at most `bufferSize` characters into `characters`, with
// the shift state of each into `shiftStates` (may be null), their number into
// `characterCount`. `keyState` is the state of every key after the event. FALSE when a
// pointer the call needs is null or the buffer is too small.
typedef BOOL(APIENTRY* PFN_KeybdDriverVKeyToUnicode)(UINT32 keyCode, KEY_STATE_FLAGS flags,
                                                     KEY_STATE keyState, LPVOID toUnicodeState,
                                                     UINT32 bufferSize, UINT32* characterCount,
                                                     KEY_STATE_FLAGS* shiftStates,
                                                     UINT32* characters);
// Powers the keyboard off (no events) or on.
typedef VOID(APIENTRY* PFN_KeybdDriverPowerHandler)(BOOL off);
