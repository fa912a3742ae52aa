// keybddr.dll, the handheld's own keyboard driver: the keyboard driver interface over the
// keyboard's port, with auto-repeat and the US layout's characters.
#include <atomic>
#include <cstring>

#include "keyboard.h"

namespace {

// GWES's key event callback, called from the scan thread.
std::atomic<PFN_KEYBD_EVENT_CALLBACK> gCallback{nullptr};

// Adapts the scan thread's sink to the system's callback, which takes neither scan code nor tick.
// The pointer is loaded once, so the null test and the call use the same value even if another
// thread clears it in between.
void ToCallback(UINT32 keyCode, UINT32 /*scanCode*/, KEY_STATE_FLAGS flags, UINT32 /*tick*/) {
    if (const auto callback = gCallback.load())
        callback(keyCode, flags);
}

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    // A driver unloaded while it scans stops first, so that its thread never runs in an
    // unloaded module.
    if (reason == DLL_PROCESS_DETACH)
        keyboard::StopScanning();
    return TRUE;
}

// Calling this again while the scan thread runs replaces the callback and keeps the thread, since
// StartScanning then only swaps its sink.
MODULE_EXPORT BOOL APIENTRY KeybdDriverInitialize(PFN_KEYBD_EVENT_CALLBACK callback) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stored before the thread starts, because its first event may arrive at once and ToCallback
    // drops events while the callback is null. A failed start clears it again.
    gCallback = callback;
    if (!keyboard::StartScanning(ToCallback)) {
        gCallback = nullptr;
        return FALSE;
    }
    return TRUE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverGetInfo(UINT32 index, LPVOID output) {
    if (!output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (index) {
    case KBDI_VKEY_TO_UNICODE_INFO_ID: {
        auto* info = static_cast<KBDI_VKEY_TO_UNICODE_INFO*>(output);
        info->cbToUnicodeState = 0; // the characters depend on the key state alone
        info->cMaxToUnicodeCharacters = 1;
        return TRUE;
    }
    case KBDI_AUTOREPEAT_INFO_ID: {
        auto* info = static_cast<KBDI_AUTOREPEAT_INFO*>(output);
        // Fills in the delay and rate in force, both read under one lock, so they belong to the
        // same setting.
        keyboard::AutoRepeat(info->CurrentInitialDelay, info->CurrentRepeatRate);
        info->cInitialDelaysSelectable = -1;
        info->cRepeatRatesSelectable = -1;
        return TRUE;
    }
    case KBDI_AUTOREPEAT_SELECTIONS_INFO_ID: {
        auto* info = static_cast<KBDI_AUTOREPEAT_SELECTIONS_INFO*>(output);
        // These are the same limits SetAutoRepeat checks, so a value taken from this answer is
        // accepted by KeybdDriverSetMode.
        info->MinInitialDelay = keyboard::kMinInitialDelay;
        info->MaxInitialDelay = keyboard::kMaxInitialDelay;
        info->MinRepeatRate = keyboard::kMinRepeatRate;
        info->MaxRepeatRate = keyboard::kMaxRepeatRate;
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

// Auto-repeat is the only mode that can be set; any other index fails like a null input.
MODULE_EXPORT BOOL APIENTRY KeybdDriverSetMode(UINT32 index, LPVOID input) {
    if (index != KBDI_AUTOREPEAT_INFO_ID || !input) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* info = static_cast<const KBDI_AUTOREPEAT_INFO*>(input);
    // Both values are taken or neither: a delay of 200 is below the minimum of 250, so a valid
    // rate beside it is dropped too. A rate of 0 is valid and turns repeating off.
    if (!keyboard::SetAutoRepeat(info->CurrentInitialDelay, info->CurrentRepeatRate)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverInitStates(KEY_STATE keyState, LPVOID /*toUnicodeState*/) {
    if (!keyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The size comes from the type, because an array parameter is only a pointer inside the
    // function.
    std::memset(keyState, 0, sizeof(KEY_STATE));
    return TRUE;
}

// Turns one key event into at most one character. The count is zeroed before anything else can
// fail, so a caller that passed a valid count pointer never reads a stale one.
MODULE_EXPORT BOOL APIENTRY KeybdDriverVKeyToUnicode(UINT32 keyCode, KEY_STATE_FLAGS flags,
                                                     KEY_STATE keyState, LPVOID, UINT32 bufferSize,
                                                     UINT32* characterCount,
                                                     KEY_STATE_FLAGS* shiftStates,
                                                     UINT32* characters) {
    if (!characterCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *characterCount = 0;
    // Only a key going (or held) down types.
    const WCHAR character =
        (flags & KeyStateDownFlag) ? keyboard::CharacterOf(keyCode, keyState) : WCHAR{0};
    // A key release or a key without a character is a success with a count of 0, and the buffer is
    // not even looked at.
    if (character == 0)
        return TRUE;
    if (bufferSize < 1 || !characters) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    characters[0] = character;
    // The event's own flags are kept and the modifiers found in the key state are added to them.
    // The array is optional.
    if (shiftStates)
        shiftStates[0] = flags | keyboard::ShiftStateOf(keyState);
    *characterCount = 1;
    return TRUE;
}

// The system says whether power goes off, while SetKeyboardPower takes whether it is on, hence the
// negation.
MODULE_EXPORT VOID APIENTRY KeybdDriverPowerHandler(BOOL off) {
    keyboard::SetKeyboardPower(!off);
}
