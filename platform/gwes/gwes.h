// What the graphics and windowing system's files share: the display driver in force and the
// graphics engine's surfaces and callbacks.
#pragma once

#include <memory>
#include <mutex>

#include "winddi.h"
#include "windows.h"

namespace kernel {
struct Process;
}

namespace gwes {

// The display driver GWES enabled at boot.
struct DisplayDriver {
    HMODULE module = nullptr;
    DRVENABLEDATA entries{};
    DHPDEV pdev = nullptr;
    HSURF primary = nullptr; // what DrvEnableSurface returned; a SURFOBJ* of the engine
    DEVMODEW mode{};         // the mode handed to DrvEnablePDEV (the first the driver reports)
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    bool enabled = false;
};
DisplayDriver& Display();

// GWES.EXE of the device that is up, or null.
std::shared_ptr<kernel::Process> GwesProcess();

// Every call into the display driver is made with this lock held, as the device's GWES
// serialises its display driver. Recursive: a driver may call back into the engine.
std::recursive_mutex& DisplayLock();
// How many GDI calls of the calling thread hold DisplayLock() (GdiLock counts them): a thread
// that holds it cannot wait for anything the display's own threads must do first.
inline int& DisplayLockDepth() {
    thread_local int depth = 0;
    return depth;
}

// The engine's callback table handed to DrvEnableDriver.
ENGCALLBACKS* EngineCallbacks();

// Surface handles are the addresses of engine-owned SURFOBJs; null for an unknown handle.
SURFOBJ* SurfaceFromHandle(HSURF surface);

// Called by boot once the display driver is enabled, and before it is disabled, so that the
// engine can set up and drop its screen state.
void OnDisplayEnabled();
void OnDisplayDisabled();

} // namespace gwes
