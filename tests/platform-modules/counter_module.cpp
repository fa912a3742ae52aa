// A library with module-wide state: it counts its attaches and the calls to `Bump`, and tells a
// sink the host installs what that state was when it is detached.
#include "windows.h"

namespace {

int gCounter = 0;
int gAttaches = 0;
void (*gDetachSink)(int counter, int attaches) = nullptr;

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        ++gAttaches;
    if (reason == DLL_PROCESS_DETACH && gDetachSink)
        gDetachSink(gCounter, gAttaches);
    return TRUE;
}

MODULE_EXPORT int Bump() {
    return ++gCounter;
}

MODULE_EXPORT int AttachCount() {
    return gAttaches;
}

MODULE_EXPORT void SetDetachSink(void (*sink)(int counter, int attaches)) {
    gDetachSink = sink;
}

namespace {
int Twice(int value) {
    return 2 * value;
}
} // namespace

// Exported under a decorated name, as the game library exports its calls.
MODULE_EXPORT const MODULE_NAMED_EXPORT ModuleNamedExports[] = {
    {"?Twice@@YAHH@Z", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&Twice))},
    {nullptr, nullptr},
};
