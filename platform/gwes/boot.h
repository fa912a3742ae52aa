// What GWES's boot (boot.cpp), soft reset (reset.cpp), input callbacks (input.cpp) and message
// boxes (msgbox.cpp) share, and what the host may read of them.
#pragma once

#include <string>
#include <vector>

#include "keybddi.h"
#include "winddi.h"
#include "tchddi.h"
#include "windows.h"

namespace gwes {

// ---- Boot (boot.cpp) --------------------------------------------------------------------------

// How a boot of GWES.EXE ended.
enum class BootOutcome {
    DisplayUp,    // booted, with the display driver enabled
    NoDisplay,    // booted without a display (driver missing or refusing)
    Superseded,   // a soft reset was requested during the boot
    ProcessEnded, // GWES.EXE was ended from outside before its boot finished
};

// Starts GWES.EXE (counting the boot) and waits until its boot has ended one way or another.
// No GWES.EXE may be running. Installs the reboot handler first.
BootOutcome BootDevice();
// Ends GWES.EXE in order (its main thread disables the drivers), then every other process.
void StopDevice();
// The display result of the last boot that finished.
bool LastBootHadDisplay();
// Kernel lock: GWES.EXE of the last boot is booting or running (its main thread has not
// ended: the device was not shut down, reset or closed since).
bool DeviceUpLocked();

// ---- Soft reset (reset.cpp) -------------------------------------------------------------------

// Installs the host's reboot handler for the device model in force (none when the model
// refuses resets) and lets requests in.
void EnableResets();
// Refuses every reset request from now on and waits until a reset in progress has finished.
void DisableResets();
// Kernel lock: a number that grows with every reset request that has not been served before
// the last reset started; a boot that sees it change gives way to the reset.
unsigned ResetRequestsLocked();
// Waits (real time) until no reset is in progress; false on timeout.
bool WaitResetIdle(DWORD timeoutMs);

// ---- Input (input.cpp) ------------------------------------------------------------------------

// The callbacks GWES hands the touch and keyboard drivers.
BOOL APIENTRY TouchSampleCallback(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y);
BOOL APIENTRY KeyEventCallback(UINT32 keyCode, KEY_STATE_FLAGS flags);
BOOL APIENTRY KeyEventCallbackEx(UINT32 keyCode, UINT32 scanCode, KEY_STATE_FLAGS flags,
                                 UINT32 eventTick);
// Forgets the pen and key state (every boot starts with the pen up and no key down).
void ResetInputState();
// Empties the logs below.
void ForgetInputLogs();

// ---- What the host reads --------------------------------------------------------------------

// One pen sample as GWES received it.
struct PenRecord {
    TOUCH_PANEL_SAMPLE_FLAGS flags;
    INT32 x;
    INT32 y;
};
// One key event as GWES received it.
struct KeyRecord {
    UINT32 keyCode;
    KEY_STATE_FLAGS flags;
};
// The latest pen samples and key events GWES received (the most recent few thousand), oldest
// first.
PLATFORM_API std::vector<PenRecord> PenLog();
PLATFORM_API std::vector<KeyRecord> KeyLog();
// Whether the pen touches the panel, and where it last was (in the units of the last sample).
PLATFORM_API bool PenIsDown();
PLATFORM_API POINT PenPosition();
// Whether GWES holds the virtual key down.
PLATFORM_API bool KeyIsDown(UINT virtualKey);

// The entry table of the display driver in force; all null while none is enabled.
PLATFORM_API DRVENABLEDATA DisplayDriverEntries();

// Forgets what the device did under the image that was open: the boot count, the message boxes
// and their queued answers, the input logs, the devices made by CreateDCW and the open external
// output. For the opening of an image.
PLATFORM_API void ForgetDeviceHistory();

// ---- Message boxes (msgbox.cpp) ----------------------------------------------------------------
void ForgetMessageBoxes();

} // namespace gwes
