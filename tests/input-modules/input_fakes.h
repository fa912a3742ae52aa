// The stand-ins that the input filters' tests put around ZEPTouch and ZEPKeyboard:
//
// - RecTouch.dll, a touch driver that records what reaches it and reports pen samples and
//   cursor moves when the test asks; RecTouchNoEnable.dll is the same without TouchPanelEnable.
// - RecKeybd.dll, a keyboard driver that reports the key events the test asks for;
//   RecKeybdEx.dll is the same with only the extended initialisation entry.
// - ZEPVideo.dll (in a folder of its own), a display filter of which only the video interface
//   exists, offering the entries the test chooses and recording what reaches them.
//
// Each exports its control record by the name below. The test and the module share one host
// process, so the test reads and sets the record directly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "VideoProtocol.h"
#include "keybddi.h"
#include "tchddi.h"
#include "windows.h"

namespace input_fakes {

// Calibration points recorded per call (the rest only count).
inline constexpr int kRecordedPoints = 16;

enum CalibrationArray { kScreenX, kScreenY, kRawX, kRawY, kArrays };

// One TouchPanelSetCalibration call as the touch driver received it.
struct CalibrationCall {
    INT32 count;
    const INT32* arrays[kArrays];           // the pointers passed
    INT32 values[kArrays][kRecordedPoints]; // their first entries
};

// The latest call of an entry that passes straight through a filter: its name and its
// arguments as integers (pointers included).
struct EntryCall {
    const char* entry;
    intptr_t args[8];

    // Records a call of `name` with `values` (at most eight), the others left 0.
    void Set(const char* name, std::initializer_list<intptr_t> values) {
        *this = {};
        entry = name;
        std::copy(values.begin(), values.end(), args);
    }
};

// A pointer argument as EntryCall keeps it.
inline intptr_t Arg(const void* pointer) {
    return reinterpret_cast<intptr_t>(pointer);
}

// What each recording entry returns, distinct so that a result passed back from the wrong
// entry shows.
inline constexpr BOOL kGetDeviceCapsResult = 101;
inline constexpr BOOL kSetModeResult = 102;
inline constexpr BOOL kInitializeCursorResult = 103;
inline constexpr BOOL kReadCalibrationPointResult = 104;
inline constexpr BOOL kCalibrateAPointResult = 105;
inline constexpr BOOL kErrorAnalysisResult = 106;
inline constexpr BOOL kGetInfoResult = 111;
inline constexpr BOOL kKeybdSetModeResult = 112;
inline constexpr BOOL kInitStatesResult = 113;
inline constexpr BOOL kVKeyToUnicodeResult = 114;
// The raw point TouchPanelReadCalibrationPoint gives.
inline constexpr INT32 kReadRawX = 1234;
inline constexpr INT32 kReadRawY = 2345;

struct TouchDriverControl {
    // Set by the test before the entry runs.
    BOOL enableResult = TRUE;
    BOOL setCalibrationResult = TRUE;
    // Recorded by the driver.
    PFN_TOUCH_PANEL_CALLBACK sampleCallback = nullptr; // from TouchPanelEnable
    PFN_DISP_DRIVER_MOVE_CURSOR cursorCallback = nullptr;
    int enableCalls = 0;
    int disableCalls = 0;
    int readCalibrationPointCalls = 0;
    int setCalibrationCalls = 0;
    CalibrationCall lastCalibration{};
    EntryCall lastCall{};
};
inline constexpr WCHAR kTouchDriverControlExport[] = u"GetTouchDriverControl";
using TouchDriverControlEntry = TouchDriverControl* (*)();
// Reports a pen sample / a cursor move to the callback the driver was given; -1 without one.
inline constexpr WCHAR kTouchDriverReportExport[] = u"TouchDriverReport";
using TouchDriverReportEntry = BOOL (*)(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y);
inline constexpr WCHAR kTouchDriverMoveCursorExport[] = u"TouchDriverMoveCursor";
using TouchDriverMoveCursorEntry = BOOL (*)(INT32 x, INT32 y);

// The scan code and the tick RecKeybdEx.dll reports with every key event.
inline constexpr UINT32 kReportedScanCode = 0x5C;
inline constexpr UINT32 kReportedTick = 0xABCDE;

struct KeyboardDriverControl {
    PFN_KEYBD_EVENT_CALLBACK callback = nullptr;      // from KeybdDriverInitialize
    PFN_KEYBD_EVENT_CALLBACK_EX callbackEx = nullptr; // from KeybdDriverInitializeEx
    EntryCall lastCall{};
};
inline constexpr WCHAR kKeyboardDriverControlExport[] = u"GetKeyboardDriverControl";
using KeyboardDriverControlEntry = KeyboardDriverControl* (*)();
// Reports a key event to the callback the driver was given; -1 without one.
inline constexpr WCHAR kKeyboardDriverReportExport[] = u"KeyboardDriverReport";
using KeyboardDriverReportEntry = BOOL (*)(UINT32 keyCode, KEY_STATE_FLAGS flags);

struct FakeVideoControl {
    // Set by the test before GetVideoInterface runs: the entries offered.
    bool offerGetState = true;
    bool offerTranslateKey = true;
    bool offerTranslatePen = true;
    bool offerMapPoints = true;
    bool offerSetTouchClient = true;
    // Set by the test at any time.
    VideoState state{};          // what GetState gives
    DisplayConfig config{};      // ...
    BOOL mapPointsResult = TRUE; // MapPoints: every point moved by the offset below
    LONG mapOffsetX = 0;
    LONG mapOffsetY = 0;
    int translatePenResult = 0;
    // Recorded.
    int getStateCalls = 0;
    int mapPointsCalls = 0;
    int setTouchClientCalls = 0;
    TouchClient lastClient{};
    int translatePenCalls = 0;
    DWORD penFlags = 0;
    LONG penX = 0;
    LONG penY = 0;
};
inline constexpr WCHAR kFakeVideoControlExport[] = u"GetFakeVideoControl";
using FakeVideoControlEntry = FakeVideoControl* (*)();

} // namespace input_fakes
