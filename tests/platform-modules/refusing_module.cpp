// A library whose entry refuses to attach, so that its load fails.
#include "windows.h"

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
}

MODULE_EXPORT int Refused() {
    return 1;
}
