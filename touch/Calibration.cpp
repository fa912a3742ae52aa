// The calibration that GWE sets, kept so that the display filter can have it applied again,
// re-based onto the current view, after every change of geometry; and the gate that keeps the
// screen-alignment procedure to views that show the panel itself.
#include <cstring>
#include <mutex>

#include "TouchFilter.h"

namespace touch_filter {

namespace {

// More points than any screen-alignment procedure uses. A larger count is refused before
// anything is allocated, and every per-call array fits on the stack.
constexpr INT32 kMostCalibrationPoints = 64;

// The calibration GWE set last: `Count` points in one zero-filled block of the local heap that
// holds four arrays in turn (screen x, screen y, raw x, raw y). Empty: count 0, no block.
//
// The two arrays of mapped screen points are made per call instead of being stored: the display
// filter re-applies from whichever thread changes the geometry, possibly while GWE sets a new
// calibration, and no call may write or free arrays that another call still reads.
struct CalibrationSet {
    INT32 Count = 0;
    INT32* Points = nullptr;
};

enum Column { kScreenX, kScreenY, kRawX, kRawY, kColumns };

// Guards `Stored` only. It is never held across a call into the display filter or the device
// driver: the display filter calls the re-application with its own lock held, and MapPoints
// takes that lock.
std::mutex StoredLock;
CalibrationSet Stored;

// Replaces the stored set with a copy of the caller's arrays. False, with the stored set kept,
// when the memory cannot be had.
bool Store(INT32 count, const INT32* const (&columns)[kColumns]) {
    const size_t entries = static_cast<size_t>(count);
    auto* block = static_cast<INT32*>(LocalAlloc(LPTR, kColumns * entries * sizeof(INT32)));
    if (!block)
        return false;
    for (int column = 0; column < kColumns; ++column)
        std::memcpy(block + column * entries, columns[column], entries * sizeof(INT32));
    INT32* old;
    {
        std::lock_guard guard(StoredLock);
        old = Stored.Points;
        Stored = {count, block};
    }
    if (old)
        LocalFree(old);
    return true;
}

// Copies the stored set into the caller's arrays; its count, 0 when nothing is stored.
INT32 CopyStored(INT32 (&columns)[kColumns][kMostCalibrationPoints]) {
    std::lock_guard guard(StoredLock);
    if (Stored.Count == 0)
        return 0;
    const auto entries = static_cast<size_t>(Stored.Count);
    for (int column = 0; column < kColumns; ++column)
        std::memcpy(columns[column], Stored.Points + column * entries, entries * sizeof(INT32));
    return Stored.Count;
}

// The warning shown when GWE's alignment procedure is refused.
constexpr WCHAR kAlignmentWarningText[] =
    u"Screen alignment can only be performed in the (Disable Wide Canvas) or the (Default "
    u"Configuration) modes.\r\n\r\nPlease use the Wide Canvas Manager to switch to this "
    u"configuration and try again.";
constexpr WCHAR kAlignmentWarningCaption[] = u"Warning";
constexpr UINT kAlignmentWarningStyle = MB_OK | MB_ICONEXCLAMATION | MB_TOPMOST; // 0x40030
static_assert(kAlignmentWarningStyle == 0x40030);

DWORD WINAPI AlignmentWarningThread(LPVOID) {
    MessageBoxW(nullptr, kAlignmentWarningText, kAlignmentWarningCaption, kAlignmentWarningStyle);
    return 0;
}

} // namespace

void ForgetCalibration() {
    INT32* old;
    {
        std::lock_guard guard(StoredLock);
        old = Stored.Points;
        Stored = {};
    }
    if (old)
        LocalFree(old);
}

bool CalibrationAllowed() {
    if (!Video.Module || !Video.GetState)
        return true;
    VideoState state{};
    DisplayConfig config{};
    if (!Video.GetState(&state, &config))
        return true; // the display filter cannot say what it shows: nothing to refuse on
    if (config.Rotation == 0 && config.Width >= 0 && config.Height >= 0 &&
        static_cast<ULONG>(config.Width) == state.PanelWidth &&
        static_cast<ULONG>(config.Height) == state.PanelHeight)
        return true;
    // GWE's alignment screen waits for this call; the box must not hold it up.
    DWORD threadId = 0;
    if (HANDLE thread = CreateThread(nullptr, 0, AlignmentWarningThread, nullptr, 0, &threadId))
        CloseHandle(thread);
    return false;
}

} // namespace touch_filter

using namespace touch_filter;

// Sets the calibration from `count` screen points (computed by GWE for the virtual screen) and
// the raw readings there: the set is stored, its screen points are re-based onto the current
// view by the display filter, and the device driver gets the raw readings with the re-based
// points, so that it turns raw readings straight into virtual-screen coordinates. A count of 0
// applies the stored set again (the display filter's call after a change of geometry).
// Returns the device driver's result; true when the display filter cannot re-base (the set
// stays stored for later); false without a device entry, without a stored set for count 0, and
// for a count that is negative or beyond any alignment procedure or arrays that are missing
// (the stored set is then kept).
MODULE_EXPORT BOOL APIENTRY TouchPanelSetCalibration(INT32 count, INT32* screenX, INT32* screenY,
                                                     INT32* rawX, INT32* rawY) {
    const PFN_TouchPanelSetCalibration deviceSet = Device.SetCalibration;
    if (!deviceSet)
        return FALSE;
    if (count < 0 || count > kMostCalibrationPoints)
        return FALSE;

    INT32 copy[kColumns][kMostCalibrationPoints];
    if (count > 0) {
        if (!screenX || !screenY || !rawX || !rawY)
            return FALSE;
        if (!Store(count, {screenX, screenY, rawX, rawY}))
            return FALSE;
        // The device driver gets the caller's own arrays.
    } else {
        count = CopyStored(copy);
        if (count == 0)
            return FALSE;
        screenX = copy[kScreenX];
        screenY = copy[kScreenY];
        rawX = copy[kRawX];
        rawY = copy[kRawY];
    }

    if (!Video.Module || !Video.MapPoints)
        return TRUE;
    INT32 mappedX[kMostCalibrationPoints];
    INT32 mappedY[kMostCalibrationPoints];
    if (!Video.MapPoints(count, screenX, screenY, mappedX, mappedY))
        return TRUE;
    return deviceSet(count, mappedX, mappedY, rawX, rawY);
}
