// What GWES's boot (boot.cpp), soft reset (reset.cpp), input callbacks (input.cpp) and message
// boxes (msgbox.cpp) share, and what the host may read of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keybddi.h"
#include "tchddi.h"
#include "winddi.h"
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
// A shortcut file's command line ("<byte count>#<target>"); nothing for a file that is not a
// shortcut.
std::optional<std::u16string> ShortcutCommandLine(std::string_view bytes);
// The bytes of a small file of the device (a shortcut); nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::u16string& path);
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

// ---- Input (input.cpp, input_routing.cpp, calibrate.cpp) ------------------------------------

// The callbacks GWES hands the touch and keyboard drivers: each logs what arrived, keeps the
// pen's and the keys' state and turns the event into messages for the windows (below).
BOOL APIENTRY TouchSampleCallback(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y);
BOOL APIENTRY KeyEventCallback(UINT32 keyCode, KEY_STATE_FLAGS flags);
BOOL APIENTRY KeyEventCallbackEx(UINT32 keyCode, UINT32 scanCode, KEY_STATE_FLAGS flags,
                                 UINT32 eventTick);
// Forgets the pen and key state (every boot starts with the pen up and no key down).
void ResetInputState();
// Empties the logs below, those of the drivers' input and those of what applications took.
void ForgetInputLogs();

// Turns a calibrated pen sample (quarter pixels of the screen in force) into pen messages:
// WM_LBUTTONDOWN when the pen goes down, WM_MOUSEMOVE when it moves to another pixel while
// down, WM_LBUTTONUP when it lifts, posted in that order to the window that holds the pen or
// the window under it (the pen-down takes the pen for its window until the lift, and brings
// that window's top-level window to the foreground). A quarter pixel q lies on pixel
// floor((q + 2) / 4): the calibration puts a pixel's centre on its quarter pixel 4 * p. Samples
// that are flagged ignore or not calibrated move nothing; one without a position only lifts a
// pen that is down, where it last was. Calls are serialised.
void RoutePenSample(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y);
// Posts WM_KEYDOWN or WM_KEYUP for a key event to the window of the menu being tracked, else to
// the focus window, else to the foreground window; dropped when there is none, or the key code's
// low byte (the virtual key) is 0.
void RouteKeyEvent(UINT32 keyCode, KEY_STATE_FLAGS flags);
// The pen is up again and nothing holds it (a new boot).
void ResetPenRouting();

// Called by the kernel when a thread took a message from its queue (GetMessageW, or
// PeekMessageW with PM_REMOVE): pen and key messages are added to the application logs.
void NoteTakenMessage(const MSG& msg);

// The touch driver GWES enabled at boot, for the screen-alignment procedure: set once the
// driver is enabled, cleared before it is disabled.
void SetTouchDriverInUse(HMODULE module);
HMODULE TouchDriverInUse();
// The registry text of a calibration's raw readings: "x,y x,y ..." in point order.
std::u16string CalibrationText(const std::vector<POINT>& raw);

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

// One pen message (WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP) as an application took it from
// its queue.
struct AppPenRecord {
    UINT message;
    HWND window;
    WPARAM wParam;
    POINT screen;   // MSG::pt: the point on the screen
    POINT client;   // lParam: the point in the window's client coordinates
    DWORD threadId; // the thread that took it
};
// One key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR) as an application took it from its queue.
struct AppKeyRecord {
    UINT message;
    HWND window;
    WPARAM wParam;
    UINT virtualKey; // the low byte of wParam for WM_KEYDOWN and WM_KEYUP; 0 for WM_CHAR
    LPARAM lParam;
    DWORD threadId;
};
// The latest pen and key messages that applications took (the most recent few thousand),
// oldest first: what the programs on the device saw of the input.
PLATFORM_API std::vector<AppPenRecord> AppPenLog();
PLATFORM_API std::vector<AppKeyRecord> AppKeyLog();

// The entry table of the display driver in force; all null while none is enabled.
PLATFORM_API DRVENABLEDATA DisplayDriverEntries();

// Forgets what the device did under the image that was open: the boot count, the message boxes
// and their queued answers, the input logs, the devices made by CreateDCW and the open external
// output. For the opening of an image.
PLATFORM_API void ForgetDeviceHistory();

// ---- Message boxes (msgbox.cpp) ----------------------------------------------------------------
void ForgetMessageBoxes();

} // namespace gwes
