// The test display driver's record of the calls that reach it, shared by the driver module and
// the tests that put it behind the display filter.
#pragma once

#include "winddi.h"
#include "windows.h"

namespace test_display {

// One call of an entry of the driver's table.
struct Call {
    int index = -1;             // DRVENABLEDATA index of the entry, -1 before any call
    DHPDEV pdev = nullptr;      // the PDEV argument of entries that take one
    int surfaceCount = 0;       // surface arguments of the entry
    DHPDEV surfacePdev[3] = {}; // their dhpdev during the call (null for a null surface)
    BOOL flag = FALSE;          // DrvPowerHandler's off flag
};

// How the driver's DrvEnableDriver was called.
struct EnableRecord {
    int calls = 0;
    ULONG engineVersion = 0;
    ULONG tableSize = 0;
    ENGCALLBACKS* callbacks = nullptr;
};

// The result each entry returns, so that a caller can tell it was handed on unchanged.
inline constexpr ULONG ResultOf(int index) {
    return 0x100u + static_cast<ULONG>(index);
}

// Exports of the driver ("TestDisplay.dll"), by name.
using LastCallFn = const Call* (*)();
using EnableRecordFn = const EnableRecord* (*)();
using SetEnableResultFn = void (*)(BOOL result);
using OmitEntryFn = void (*)(int index);           // the next enables leave that entry null
using OwnTableFn = void (*)(DRVENABLEDATA* table); // the table the driver hands out
using DevicePdevFn = DHPDEV (*)();                 // the PDEV its DrvEnablePDEV returns

} // namespace test_display
