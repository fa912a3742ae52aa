// An output plug-in for the tests of the plug-in loader. Built twice: one fills the table, the
// other (EXT_PLUGIN_REFUSES) refuses. Each counts its attaches so that a test can see a reload.
#include "ResourceLibraries.h"

namespace {

int gAttaches = 0;

#ifndef EXT_PLUGIN_REFUSES
HDC OpenOutput(LPVOID, LONG, LONG, LONG, LONG, LONG, LONG) {
    return nullptr;
}

void CloseOutput(HDC) {}

int ListModes(OutputMode** modes) {
    *modes = nullptr;
    return 0;
}
#endif

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        ++gAttaches;
    return TRUE;
}

MODULE_EXPORT int AttachCount() {
    return gAttaches;
}

MODULE_EXPORT BOOL ExtGetInterface(ExtInterface* table) {
#ifdef EXT_PLUGIN_REFUSES
    (void)table;
    return FALSE;
#else
    table->OpenOutput = &OpenOutput;
    table->CloseOutput = &CloseOutput;
    table->ListModes = &ListModes;
    return TRUE;
#endif
}
