// What ZEPTouch's files share: the display filter's entry table and the device touch driver's
// entries, bound once by TouchPanelEnable (TouchEntry.cpp), and the calibration that GWE sets,
// stored and re-applied in virtual-screen terms (Calibration.cpp).
#pragma once

#include "VideoProtocol.h"
#include "tchddi.h"
#include "windows.h"

namespace touch_filter {

// The device's own touch driver as ZEPTouch loaded it: its module and its eleven entries, each
// of which may be absent.
struct DeviceDriver {
    HMODULE Module = nullptr;
    PFN_TouchPanelCalibrateAPoint CalibrateAPoint = nullptr;
    PFN_TouchPanelDisable Disable = nullptr;
    PFN_TouchPanelEnable Enable = nullptr;
    PFN_TouchPanelGetDeviceCaps GetDeviceCaps = nullptr;
    PFN_TouchPanelInitializeCursor InitializeCursor = nullptr;
    PFN_TouchPanelPowerHandler PowerHandler = nullptr;
    PFN_TouchPanelReadCalibrationAbort ReadCalibrationAbort = nullptr;
    PFN_TouchPanelReadCalibrationPoint ReadCalibrationPoint = nullptr;
    PFN_TouchPanelSetCalibration SetCalibration = nullptr;
    PFN_TouchPanelSetMode SetMode = nullptr;
    PFN_ErrorAnalysis ErrorAnalysis = nullptr;
};

// Both are written by the first TouchPanelEnable that binds, before the display filter or the
// device driver can call back into ZEPTouch, and never change afterwards. Before that the
// device entries are all absent and the table is empty (`Module` null: no display filter).
extern DeviceDriver Device;
extern VideoInterface Video;

// Empties the stored calibration (TouchPanelDisable).
void ForgetCalibration();

// The screen-alignment gate: true when the display filter shows the panel itself (no rotation,
// the virtual screen the panel's size), or when it is absent or cannot tell. Otherwise shows
// the alignment warning from a thread of its own and returns false at once.
bool CalibrationAllowed();

} // namespace touch_filter

// ZEPTouch's own TouchPanelSetCalibration, which the display filter calls back with a count
// of 0 (the touch client's recalibration entry).
MODULE_EXPORT BOOL APIENTRY TouchPanelSetCalibration(INT32 count, INT32* screenX, INT32* screenY,
                                                     INT32* rawX, INT32* rawY);
