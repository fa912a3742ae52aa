// A keyboard driver that offers only the extended initialisation entry, over the same scan
// thread as the device's keyboard driver: the graphics system must start it through
// KeybdDriverInitializeEx and its four-argument callback.
#include <atomic>

#include "keyboard.h"

namespace {

std::atomic<PFN_KEYBD_EVENT_CALLBACK_EX> gCallback{nullptr};

void ToCallback(UINT32 keyCode, UINT32 scanCode, KEY_STATE_FLAGS flags, UINT32 tick) {
    if (const auto callback = gCallback.load())
        callback(keyCode, scanCode, flags, tick);
}

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH)
        keyboard::StopScanning();
    return TRUE;
}

MODULE_EXPORT BOOL APIENTRY KeybdDriverInitializeEx(PFN_KEYBD_EVENT_CALLBACK_EX callback) {
    if (!callback)
        return FALSE;
    gCallback = callback;
    return keyboard::StartScanning(ToCallback) ? TRUE : FALSE;
}
