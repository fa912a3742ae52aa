// RecKeybd.dll: a keyboard driver that reports the key events the test asks for and records the
// calls that reach it. Built with only the extended initialisation entry as RecKeybdEx.dll,
// which reports with a fixed scan code and tick.
#include "input_fakes.h"

using namespace input_fakes;

namespace {

// Each build compiles in one initialisation entry, which stores one of the two callbacks here; the
// other stays null, and KeyboardDriverReport chooses by that.
KeyboardDriverControl Control;

// Replaces the previous call whole, so a test must look at lastCall before the next recorded entry
// runs. Only the pointer to the name is kept, which is why callers pass string literals.
void Record(const char* entry, std::initializer_list<intptr_t> args) {
    Control.lastCall.Set(entry, args);
}

} // namespace

MODULE_EXPORT KeyboardDriverControl* GetKeyboardDriverControl() {
    return &Control;
}

MODULE_EXPORT BOOL KeyboardDriverReport(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    if (Control.callback)
        return Control.callback(keyCode, flags);
    // The extended callback takes the scan code between key code and flags: reporting key 0x25
    // calls it with 0x25, 0x5C, the flags and 0xABCDE.
    if (Control.callbackEx)
        return Control.callbackEx(keyCode, kReportedScanCode, flags, kReportedTick);
    // Differs from both TRUE and FALSE, so a missing callback cannot pass for a callback's answer.
    return -1;
}

#ifdef RECORDING_KEYBOARD_EXTENDED_ONLY
MODULE_EXPORT BOOL APIENTRY KeybdDriverInitializeEx(PFN_KEYBD_EVENT_CALLBACK_EX callback) {
    Control.callbackEx = callback;
    return TRUE;
}
#else
MODULE_EXPORT BOOL APIENTRY KeybdDriverInitialize(PFN_KEYBD_EVENT_CALLBACK callback) {
    Control.callback = callback;
    return TRUE;
}
#endif

// Only the address of the output is recorded; nothing is written through it.
MODULE_EXPORT BOOL APIENTRY KeybdDriverGetInfo(UINT32 index, LPVOID output) {
    Record("KeybdDriverGetInfo", {index, Arg(output)});
    return kGetInfoResult;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverSetMode(UINT32 index, LPVOID input) {
    Record("KeybdDriverSetMode", {index, Arg(input)});
    return kKeybdSetModeResult;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverInitStates(KEY_STATE keyState, LPVOID toUnicodeState) {
    Record("KeybdDriverInitStates", {Arg(keyState), Arg(toUnicodeState)});
    return kInitStatesResult;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverVKeyToUnicode(UINT32 keyCode, KEY_STATE_FLAGS flags,
                                                     KEY_STATE keyState, LPVOID toUnicodeState,
                                                     UINT32 bufferSize, UINT32* characterCount,
                                                     KEY_STATE_FLAGS* shiftStates,
                                                     UINT32* characters) {
    // These eight values fill EntryCall's args exactly; one more would be copied past its end. The
    // output pointers are recorded but not written through.
    Record("KeybdDriverVKeyToUnicode",
           {keyCode, flags, Arg(keyState), Arg(toUnicodeState), bufferSize, Arg(characterCount),
            Arg(shiftStates), Arg(characters)});
    return kVKeyToUnicodeResult;
}

// With no result to return, the record is the only trace of this call.
MODULE_EXPORT VOID APIENTRY KeybdDriverPowerHandler(BOOL off) {
    Record("KeybdDriverPowerHandler", {off});
}
