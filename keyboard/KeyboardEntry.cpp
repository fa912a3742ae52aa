// ZEPKeyboard.DLL, the keyboard filter: GWE loads it as its keyboard driver while the wide
// canvas is in force. It loads the device's own keyboard driver and passes every call on to it;
// every key event the device driver reports goes first to the display filter's key entry,
// which turns the arrow keys with the virtual screen and may take an arrow press for panning.
// ZEPKeyboard itself knows no key codes.
#include <atomic>

#include "DriverChain.h"
#include "DriverClient.h"
#include "keybddi.h"
#include "windows.h"

namespace keyboard_filter {

namespace {

// The device's own keyboard driver as ZEPKeyboard loaded it; every entry may be absent.
struct DeviceDriver {
    HMODULE Module = nullptr;
    PFN_KeybdDriverGetInfo GetInfo = nullptr;
    PFN_KeybdDriverSetMode SetMode = nullptr;
    PFN_KeybdDriverInitStates InitStates = nullptr;
    PFN_KeybdDriverVKeyToUnicode VKeyToUnicode = nullptr;
    PFN_KeybdDriverPowerHandler PowerHandler = nullptr;
    PFN_KeybdDriverInitialize Initialize = nullptr;
    PFN_KeybdDriverInitializeEx InitializeEx = nullptr;
};

// Written by the first KeybdDriverInitialize that binds, before the device driver can report a
// key, and never changed afterwards.
DeviceDriver Device;
VideoInterface Video;

// GWE's key event callback, read on the device driver's thread.
std::atomic<PFN_KEYBD_EVENT_CALLBACK> GweKeyEvent{nullptr};

// The entries of the device driver, resolved by name.
DeviceDriver ResolveEntries(HMODULE module) {
    DeviceDriver driver;
    driver.Module = module;
    driver.GetInfo = ExportOf<PFN_KeybdDriverGetInfo>(module, u"KeybdDriverGetInfo");
    driver.SetMode = ExportOf<PFN_KeybdDriverSetMode>(module, u"KeybdDriverSetMode");
    driver.InitStates = ExportOf<PFN_KeybdDriverInitStates>(module, u"KeybdDriverInitStates");
    driver.VKeyToUnicode =
        ExportOf<PFN_KeybdDriverVKeyToUnicode>(module, u"KeybdDriverVKeyToUnicode");
    driver.PowerHandler = ExportOf<PFN_KeybdDriverPowerHandler>(module, u"KeybdDriverPowerHandler");
    driver.Initialize = ExportOf<PFN_KeybdDriverInitialize>(module, u"KeybdDriverInitialize");
    driver.InitializeEx = ExportOf<PFN_KeybdDriverInitializeEx>(module, u"KeybdDriverInitializeEx");
    return driver;
}

// Binds the display filter and the device driver, once. False after the safety path when
// either cannot be had.
bool Bind() {
    if (Device.Module)
        return true;
    VideoInterface table{};
    HMODULE module = nullptr;
    if (!BindInputFilter(&table, &module))
        return false;
    Video = table;
    Device = ResolveEntries(module);
    return true;
}

// A key event of the device driver: the display filter's key entry may turn it or take it;
// what it does not take goes to GWE as the entry left it. True when the event was taken.
BOOL APIENTRY OnDeviceKeyEvent(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    DWORD key = keyCode;
    DWORD keyFlags = flags;
    if (const auto translateKey = Video.TranslateKey) {
        if (translateKey(&key, &keyFlags))
            return TRUE;
    }
    const PFN_KEYBD_EVENT_CALLBACK gwe = GweKeyEvent.load();
    return gwe ? gwe(key, keyFlags) : FALSE;
}

// The same for a device driver that reports through the extended callback: the key code and
// the flags go on; the scan code and the event's tick are not passed.
BOOL APIENTRY OnDeviceKeyEventEx(UINT32 keyCode, UINT32 /*scanCode*/, KEY_STATE_FLAGS flags,
                                 UINT32 /*eventTick*/) {
    return OnDeviceKeyEvent(keyCode, flags);
}

} // namespace

} // namespace keyboard_filter

using namespace keyboard_filter;

// Library entry: the start-up rule of the keyboard entry, once per load. Always accepts.
MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD, LPVOID) {
    FilterStartupCheck(reinterpret_cast<HMODULE>(module), KEYBOARD_DRIVER_ENTRY);
    return TRUE;
}

// Starts the keyboard: binds the display filter and the device driver and initialises the
// device driver with ZEPKeyboard's key event callback, through its extended entry when it has
// only that one. Returns the device driver's result; false after the safety path when the
// display filter or the device driver cannot be had, and false for a device driver with neither
// entry.
MODULE_EXPORT BOOL APIENTRY KeybdDriverInitialize(PFN_KEYBD_EVENT_CALLBACK callback) {
    if (!Bind())
        return FALSE;
    GweKeyEvent = callback;
    if (const auto initialize = Device.Initialize)
        return initialize(OnDeviceKeyEvent);
    if (const auto initializeEx = Device.InitializeEx)
        return initializeEx(OnDeviceKeyEventEx);
    return FALSE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverGetInfo(UINT32 index, LPVOID output) {
    const auto getInfo = Device.GetInfo;
    return getInfo ? getInfo(index, output) : FALSE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverSetMode(UINT32 index, LPVOID input) {
    const auto setMode = Device.SetMode;
    return setMode ? setMode(index, input) : FALSE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverInitStates(KEY_STATE keyState, LPVOID toUnicodeState) {
    const auto initStates = Device.InitStates;
    return initStates ? initStates(keyState, toUnicodeState) : FALSE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverVKeyToUnicode(UINT32 keyCode, KEY_STATE_FLAGS flags,
                                                     KEY_STATE keyState, LPVOID toUnicodeState,
                                                     UINT32 bufferSize, UINT32* characterCount,
                                                     KEY_STATE_FLAGS* shiftStates,
                                                     UINT32* characters) {
    const auto toUnicode = Device.VKeyToUnicode;
    return toUnicode ? toUnicode(keyCode, flags, keyState, toUnicodeState, bufferSize,
                                 characterCount, shiftStates, characters)
                     : FALSE;
}

MODULE_EXPORT VOID APIENTRY KeybdDriverPowerHandler(BOOL off) {
    if (const auto power = Device.PowerHandler)
        power(off);
}
