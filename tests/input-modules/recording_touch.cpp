// RecTouch.dll: a touch driver that records what reaches it and reports pen samples and cursor
// moves when the test asks. Built without TouchPanelEnable as RecTouchNoEnable.dll.
#include "input_fakes.h"

using namespace input_fakes;

namespace {

// Holds both callbacks the filter hands over and the results the test chooses. Calls that go
// through Record share the single lastCall, while enabling, disabling and calibrating have
// counters of their own.
TouchDriverControl Control;

void Record(const char* entry, std::initializer_list<intptr_t> args) {
    Control.lastCall.Set(entry, args);
}

} // namespace

MODULE_EXPORT TouchDriverControl* GetTouchDriverControl() {
    return &Control;
}

// Passes the callback's own result back. It gives -1 until TouchPanelEnable has stored a callback,
// and so too in the build that lacks that entry.
MODULE_EXPORT BOOL TouchDriverReport(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    return Control.sampleCallback ? Control.sampleCallback(flags, x, y) : -1;
}

MODULE_EXPORT BOOL TouchDriverMoveCursor(INT32 x, INT32 y) {
    return Control.cursorCallback ? Control.cursorCallback(x, y) : -1;
}

#ifndef RECORDING_TOUCH_WITHOUT_ENABLE
MODULE_EXPORT BOOL APIENTRY TouchPanelEnable(PFN_TOUCH_PANEL_CALLBACK callback) {
    ++Control.enableCalls;
    // Stored whatever enableResult says, so samples can be reported even after a refused enable.
    Control.sampleCallback = callback;
    return Control.enableResult;
}
#endif

// The sample callback stays stored, so TouchDriverReport still reaches it after this call.
MODULE_EXPORT VOID APIENTRY TouchPanelDisable() {
    ++Control.disableCalls;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelGetDeviceCaps(INT32 index, LPVOID output) {
    Record("TouchPanelGetDeviceCaps", {index, Arg(output)});
    return kGetDeviceCapsResult;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelSetMode(INT32 index, LPVOID input) {
    Record("TouchPanelSetMode", {index, Arg(input)});
    return kSetModeResult;
}

// Leaves lastCall alone; the stored callback is what shows that the call arrived.
MODULE_EXPORT BOOL APIENTRY TouchPanelInitializeCursor(PFN_DISP_DRIVER_MOVE_CURSOR moveCursor) {
    Control.cursorCallback = moveCursor;
    return kInitializeCursorResult;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelReadCalibrationPoint(INT32* rawX, INT32* rawY) {
    ++Control.readCalibrationPointCalls;
    Record("TouchPanelReadCalibrationPoint", {Arg(rawX), Arg(rawY)});
    // The raw point is written only when both pointers are given; the call is counted and recorded
    // either way, with the same result.
    if (rawX && rawY) {
        *rawX = kReadRawX;
        *rawY = kReadRawY;
    }
    return kReadCalibrationPointResult;
}

MODULE_EXPORT VOID APIENTRY TouchPanelReadCalibrationAbort() {
    Record("TouchPanelReadCalibrationAbort", {});
}

MODULE_EXPORT BOOL APIENTRY TouchPanelSetCalibration(INT32 count, INT32* screenX, INT32* screenY,
                                                     INT32* rawX, INT32* rawY) {
    ++Control.setCalibrationCalls;
    CalibrationCall& call = Control.lastCalibration;
    // Cleared first so that entries beyond count, or those of a null array, read 0 instead of
    // values from an earlier call.
    call = {};
    call.count = count;
    // The order must match CalibrationArray, because tests pick the arrays by kScreenX to kRawY.
    const INT32* arrays[kArrays] = {screenX, screenY, rawX, rawY};
    for (int a = 0; a < kArrays; ++a) {
        // The address lets a test tell whether the caller's own array was passed on or a copy of
        // it.
        call.arrays[a] = arrays[a];
        // A count of 5 copies five values; a count of 20 copies the first 16, while call.count
        // still says 20. A null array is skipped.
        for (INT32 i = 0; arrays[a] && i < std::min(count, kRecordedPoints); ++i)
            call.values[a][i] = arrays[a][i];
    }
    return Control.setCalibrationResult;
}

MODULE_EXPORT BOOL APIENTRY TouchPanelCalibrateAPoint(INT32 rawX, INT32 rawY, INT32* x, INT32* y) {
    Record("TouchPanelCalibrateAPoint", {rawX, rawY, Arg(x), Arg(y)});
    return kCalibrateAPointResult;
}

MODULE_EXPORT VOID APIENTRY TouchPanelPowerHandler(BOOL off) {
    Record("TouchPanelPowerHandler", {off});
}

MODULE_EXPORT BOOL APIENTRY ErrorAnalysis(INT32 count, INT32* screenX, INT32* screenY, INT32* rawX,
                                          INT32* rawY, DWORD* maxError, DWORD* averageError) {
    // Seven of the eight argument places are used and the last stays 0. Neither error output is
    // written.
    Record("ErrorAnalysis", {count, Arg(screenX), Arg(screenY), Arg(rawX), Arg(rawY), Arg(maxError),
                             Arg(averageError)});
    return kErrorAnalysisResult;
}
