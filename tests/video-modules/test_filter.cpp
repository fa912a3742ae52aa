// A filter library in miniature for the driver chain's tests: it links the common library like
// every filter and runs the filters' start-up check for the entry a test names, so that each
// load of the library starts with the check not yet done.
#include "DriverChain.h"

namespace {

HMODULE gModule = nullptr;

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        gModule = reinterpret_cast<HMODULE>(module);
    return TRUE;
}

// 0 display, 1 touch, 2 keyboard.
MODULE_EXPORT void RunStartupCheck(int entry) {
    const DriverEntry* entries[] = {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY,
                                    &KEYBOARD_DRIVER_ENTRY};
    FilterStartupCheck(gModule, *entries[entry]);
}

MODULE_EXPORT HMODULE RememberedModule() {
    return FilterModuleHandle();
}

MODULE_EXPORT LPCWSTR RememberedDeviceDriver() {
    return FilterDeviceDriverName();
}
