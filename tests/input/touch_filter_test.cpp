// ZEPTouch between a stand-in display filter and a recording touch driver, without a boot: the
// registration it makes, where pen samples and cursor moves go, the calibration it stores and
// has re-based, the screen-alignment gate, and the calls it passes straight through.
#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "filter_test_support.h"
#include "input_fakes.h"
#include "pphost.h"
#include "tchddi.h"
#include "windows.h"

namespace {

using namespace input_fakes;
using namespace input_testing;

// What reached GWE's callbacks.
struct GweSide {
    // One entry per call, as flags, x, y.
    std::vector<std::vector<LONG>> samples;
    std::vector<std::vector<LONG>> cursorMoves;
};
// Shared by the callbacks, which are plain functions without a context argument; SetUp resets it,
// so nothing carries over between tests.
GweSide gGwe;
// This result, the cursor result below and the 55 a test gives the display filter's pen entry all
// differ, so a returned value shows which path the call took.
constexpr BOOL kGweSampleResult = 66;
constexpr BOOL kGweCursorResult = 77;

BOOL APIENTRY GweSample(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    gGwe.samples.push_back({static_cast<LONG>(flags), x, y});
    return kGweSampleResult;
}

BOOL APIENTRY GweCursor(INT32 x, INT32 y) {
    gGwe.cursorMoves.push_back({x, y});
    return kGweCursorResult;
}

// Looks the export up afresh at each call, so it also works after a test has freed and reloaded
// the filter. A missing export fails the test by name, yet the null is still returned.
template <class Entry>
Entry Filter(LPCWSTR name) {
    const auto entry = ExportOf<Entry>(ZEP_FILE_TOUCH_FILTER, name);
    EXPECT_NE(entry, nullptr) << host::ToUtf8(name);
    return entry;
}

// Five calibration points and their raw readings.
struct PointSet {
    // Read by index across the four arrays: the first point is 240,320, and the other four lie
    // around it, from 60,80 to 420,560.
    std::vector<INT32> screenX{240, 60, 60, 420, 420};
    std::vector<INT32> screenY{320, 80, 560, 560, 80};
    // The ten raw values all differ, so swapped axes or reordered points cannot go unnoticed.
    std::vector<INT32> rawX{2048, 512, 530, 3590, 3570};
    std::vector<INT32> rawY{2040, 500, 3600, 3610, 520};
};

class TouchFilterTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        gGwe = {};
        InstallInputModule("RecTouch.dll");
        InstallInputModule("RecTouchNoEnable.dll");
        InstallInputModule("fake-display/ZEPVideo.dll", "Fakes");
        DisplayConfig kept;
        InitDisplayConfig(kept);
        kept.Flags = CFG_KEEP_AFTER_RESET;
        SaveConfigList(kept, nullptr, 0, -1);
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                      ZEP_FILE_TOUCH_FILTER);
        // The default for the tests; one that needs the other driver writes the value again and
        // reloads the filter.
        UseDeviceDriver(u"RecTouch.dll");
        video_ = LoadLibraryW(u"\\Fakes\\ZEPVideo.dll");
        ASSERT_NE(video_, nullptr);
        // The export is a function, and calling it yields the record through which a test chooses
        // what the display filter offers and reads what it was asked.
        video = ExportOf<FakeVideoControlEntry>(u"ZEPVideo.dll", kFakeVideoControlExport)();
        filter_ = LoadLibraryW(ZEP_FILE_TOUCH_FILTER);
        ASSERT_NE(filter_, nullptr);
    }
    // The pointers may still be null when SetUp stopped early. The filter is released before the
    // drivers and the display module it works with.
    void TearDown() override {
        if (filter_)
            FreeLibrary(filter_);
        // The device driver ZEPTouch loaded on this thread, which it never gives back itself.
        for (LPCWSTR name : {u"RecTouch.dll", u"RecTouchNoEnable.dll"}) {
            // GetModuleHandleW adds no reference, so the FreeLibrary gives back the one the filter
            // took. Which of the two drivers is loaded, if either, depends on the test.
            if (const HMODULE module = GetModuleHandleW(name))
                FreeLibrary(module);
        }
        if (video_)
            FreeLibrary(video_);
        ImageTest::TearDown();
    }

    static void UseDeviceDriver(LPCWSTR name) {
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME, REG_SZ,
                      name);
    }

    // Enables ZEPTouch with GWE's sample callback (the stand-in display filter offers what the
    // test has chosen by then) and finds the recording driver behind it.
    BOOL Enable() {
        const BOOL enabled = Filter<PFN_TouchPanelEnable>(u"TouchPanelEnable")(GweSample);
        const auto control =
            ExportOf<TouchDriverControlEntry>(u"RecTouch.dll", kTouchDriverControlExport);
        // Stays null when RecTouch.dll was not loaded, as in the test that uses
        // RecTouchNoEnable.dll, so tests assert on it or know that the driver is there.
        device = control ? control() : nullptr;
        return enabled;
    }

    // The count is passed on separately from the arrays and must not exceed their five elements;
    // the entry has no other way to learn their length.
    BOOL SetCalibration(INT32 count, PointSet& points) {
        return Filter<PFN_TouchPanelSetCalibration>(u"TouchPanelSetCalibration")(
            count, points.screenX.data(), points.screenY.data(), points.rawX.data(),
            points.rawY.data());
    }

    // The display filter's call after a change of geometry, through the registered record.
    BOOL Recalibrate() {
        // A count of zero with no arrays asks for the stored set to be applied again. It needs a
        // registration made by a successful Enable, since a withdrawn record holds a null
        // Recalibrate.
        return video->lastClient.Recalibrate(0, nullptr, nullptr, nullptr, nullptr);
    }

    // Copies the recorded points out, so the result does not change with the next call. The driver
    // keeps at most kRecordedPoints values per array, while count holds the full number it was
    // given.
    static std::vector<INT32> Recorded(const CalibrationCall& call, CalibrationArray array) {
        const INT32 recorded = std::min(call.count, kRecordedPoints);
        return std::vector<INT32>(call.values[array], call.values[array] + recorded);
    }
    static std::vector<INT32> Moved(const std::vector<INT32>& values, LONG by) {
        std::vector<INT32> moved;
        for (INT32 value : values)
            moved.push_back(value + by);
        return moved;
    }

    HMODULE video_ = nullptr;
    HMODULE filter_ = nullptr;
    FakeVideoControl* video = nullptr;
    // Belongs to RecTouch.dll and is valid only while that module stays loaded; set by Enable.
    TouchDriverControl* device = nullptr;
};

TEST_F(TouchFilterTest, EnableRegistersWithTheDisplayFilterAndSendsSamplesThroughItsPenEntry) {
    ASSERT_EQ(Enable(), TRUE);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->enableCalls, 1);

    ASSERT_EQ(video->setTouchClientCalls, 1);
    const TouchClient& client = video->lastClient;
    EXPECT_EQ(client.ClientSize, sizeof(TouchClient));
    EXPECT_EQ(client.ClientModule, filter_);
    EXPECT_EQ(client.PenSink, GweSample);
    // One entry serves both callers: GWE passes it new points, and the display filter calls it
    // through the record to have the stored ones applied again.
    EXPECT_EQ(client.Recalibrate,
              Filter<PFN_TouchPanelSetCalibration>(u"TouchPanelSetCalibration"));

    // The device driver reports to ZEPTouch, which hands the sample to the pen entry as it came.
    ASSERT_NE(device->sampleCallback, nullptr);
    // The driver must be given the filter's own callback; with GWE's, samples would bypass the
    // display filter's mapping.
    EXPECT_NE(device->sampleCallback, GweSample);
    video->translatePenResult = 55;
    const auto report = ExportOf<TouchDriverReportEntry>(u"RecTouch.dll", kTouchDriverReportExport);
    EXPECT_EQ(report(0x07, 123, -45), 55);
    EXPECT_EQ(video->translatePenCalls, 1);
    EXPECT_EQ(video->penFlags, 0x07u);
    EXPECT_EQ(video->penX, 123);
    EXPECT_EQ(video->penY, -45);
    // The filter must not also send the sample to GWE itself, or it would arrive there a second
    // time without mapping.
    EXPECT_TRUE(gGwe.samples.empty());
}

TEST_F(TouchFilterTest, WithoutAPenEntrySamplesGoToGweUnchanged) {
    // Has to be set before Enable, which is when the filter finds out what the display filter
    // offers.
    video->offerTranslatePen = false;
    ASSERT_EQ(Enable(), TRUE);
    const auto report = ExportOf<TouchDriverReportEntry>(u"RecTouch.dll", kTouchDriverReportExport);
    // A negative x and a large y show that the coordinates are neither clamped nor cut, and the
    // driver gets GWE's result back.
    EXPECT_EQ(report(0x0F, -3, 4099), kGweSampleResult);
    ASSERT_EQ(gGwe.samples.size(), 1u);
    EXPECT_EQ(gGwe.samples[0], (std::vector<LONG>{0x0F, -3, 4099}));
}

TEST_F(TouchFilterTest, CursorMovesGoToGwesCallbackOrGiveXWithoutOne) {
    ASSERT_EQ(Enable(), TRUE);
    const auto initializeCursor =
        Filter<PFN_TouchPanelInitializeCursor>(u"TouchPanelInitializeCursor");
    const auto move =
        ExportOf<TouchDriverMoveCursorEntry>(u"RecTouch.dll", kTouchDriverMoveCursorExport);

    EXPECT_EQ(initializeCursor(GweCursor), kInitializeCursorResult);
    ASSERT_NE(device->cursorCallback, nullptr);
    // As with samples, the driver calls a function of the filter, which then decides where the
    // move goes.
    EXPECT_NE(device->cursorCallback, GweCursor);
    EXPECT_EQ(move(5, 6), kGweCursorResult);
    ASSERT_EQ(gGwe.cursorMoves.size(), 1u);
    EXPECT_EQ(gGwe.cursorMoves[0], (std::vector<LONG>{5, 6}));

    // A second call with null replaces the earlier callback. The driver's move then returns its x,
    // 7, and the count below stays at one because GweCursor is no longer called.
    EXPECT_EQ(initializeCursor(nullptr), kInitializeCursorResult);
    EXPECT_EQ(move(7, 8), 7);
    EXPECT_EQ(gGwe.cursorMoves.size(), 1u);
}

// A device driver that cannot be enabled leaves no registration behind: GWE unloads a touch
// driver whose enable failed, and the display filter must not call into it afterwards.
TEST_F(TouchFilterTest, DeviceDriverWithoutEnableIsRefusedBeforeRegistering) {
    UseDeviceDriver(u"RecTouchNoEnable.dll");
    // SetUp loaded the filter while RecTouch.dll was still the named driver, so it is loaded anew
    // after the change; filter_ takes the new handle for TearDown to release.
    FreeLibrary(filter_);
    filter_ = LoadLibraryW(ZEP_FILE_TOUCH_FILTER);
    ASSERT_NE(filter_, nullptr);
    EXPECT_EQ(Enable(), FALSE);
    // The driver was found and loaded, so the refusal comes from its lack of an enable entry and
    // not from a failed load.
    EXPECT_TRUE(Loaded(u"RecTouchNoEnable.dll"));
    // Zero calls, not a registration followed by a withdrawal: the entry is checked before the
    // display filter hears of the client.
    EXPECT_EQ(video->setTouchClientCalls, 0);
}

TEST_F(TouchFilterTest, DeviceEnableFailingWithdrawsTheRegistration) {
    // The recording driver is loaded by the enable itself; its refusal is set through a
    // reference taken here first, and given back once ZEPTouch holds its own.
    const HMODULE early = LoadLibraryW(u"RecTouch.dll");
    ASSERT_NE(early, nullptr);
    // The setting lives in the module's own data, so the module must stay loaded from here until
    // the enable reads it.
    ExportOf<TouchDriverControlEntry>(u"RecTouch.dll", kTouchDriverControlExport)()->enableResult =
        FALSE;
    const BOOL enabled = Enable();
    FreeLibrary(early);
    EXPECT_EQ(enabled, FALSE);
    ASSERT_NE(device, nullptr);
    // The driver was really asked, so the FALSE above is its own refusal handed on.
    EXPECT_EQ(device->enableCalls, 1);
    ASSERT_EQ(video->setTouchClientCalls, 2); // registered, then withdrawn
    EXPECT_EQ(video->lastClient.ClientSize, sizeof(TouchClient));
    // A withdrawal is a record of the usual size with null members, which leaves the display
    // filter no pointer into a module that GWE is about to unload.
    EXPECT_EQ(video->lastClient.ClientModule, nullptr);
    EXPECT_EQ(video->lastClient.PenSink, nullptr);
    EXPECT_EQ(video->lastClient.Recalibrate, nullptr);
}

TEST_F(TouchFilterTest, CalibrationIsStoredAndReappliedReBasedOntoTheCurrentView) {
    PointSet points;
    ASSERT_EQ(Enable(), TRUE);
    EXPECT_EQ(Recalibrate(), FALSE); // nothing stored yet
    EXPECT_EQ(device->setCalibrationCalls, 0);

    // Offsets of different size and sign, so that mixing up the two axes would show.
    video->mapOffsetX = 3;
    video->mapOffsetY = -2;
    // An unusual result, to show that the driver's answer is what both the first calibration and
    // the later re-application return.
    device->setCalibrationResult = 9;
    EXPECT_EQ(SetCalibration(5, points), 9);
    ASSERT_EQ(device->setCalibrationCalls, 1);
    // A reference into the driver's record, so after the next call the same name shows the new
    // values; the checks after Recalibrate rely on this.
    const CalibrationCall& call = device->lastCalibration;
    EXPECT_EQ(call.count, 5);
    // The caller's raw arrays themselves, and the screen points as the display filter mapped them.
    EXPECT_EQ(call.arrays[kRawX], points.rawX.data());
    // Raw readings do not depend on the view, so they need no mapping and no copy on this path.
    EXPECT_EQ(call.arrays[kRawY], points.rawY.data());
    EXPECT_EQ(Recorded(call, kScreenX), Moved(points.screenX, 3));
    EXPECT_EQ(Recorded(call, kScreenY), Moved(points.screenY, -2));

    // The view changes: the stored set goes to the device driver again, mapped anew, even once
    // the caller's arrays are gone.
    const PointSet original = points;
    points = PointSet{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    video->mapOffsetX = 100;
    video->mapOffsetY = 200;
    EXPECT_EQ(Recalibrate(), 9);
    ASSERT_EQ(device->setCalibrationCalls, 2);
    EXPECT_EQ(call.count, 5);
    EXPECT_EQ(Recorded(call, kRawX), original.rawX);
    EXPECT_EQ(Recorded(call, kRawY), original.rawY);
    // Mapped from the points as first given, not from the earlier mapped ones: 240 must become
    // 340, whereas shifting 243 again would give 343, and errors would pile up with each change of
    // view.
    EXPECT_EQ(Recorded(call, kScreenX), Moved(original.screenX, 100));
    EXPECT_EQ(Recorded(call, kScreenY), Moved(original.screenY, 200));

    // Disabling forgets it; the device driver is stopped and later re-applications find nothing.
    Filter<PFN_TouchPanelDisable>(u"TouchPanelDisable")();
    // The driver is told to stop exactly once; the count below staying at two shows that the next
    // request never reached it.
    EXPECT_EQ(device->disableCalls, 1);
    EXPECT_EQ(Recalibrate(), FALSE);
    EXPECT_EQ(device->setCalibrationCalls, 2);
}

TEST_F(TouchFilterTest, CalibrationThatCannotBeMappedIsKeptButNotPassedOn) {
    PointSet points;
    ASSERT_EQ(Enable(), TRUE);
    video->mapPointsResult = FALSE;
    // The set is accepted although it cannot be applied yet; passing unmapped screen points to the
    // driver would calibrate it for the wrong view.
    EXPECT_EQ(SetCalibration(5, points), TRUE);
    EXPECT_EQ(device->setCalibrationCalls, 0);
    // TRUE here means that a set is stored, since an empty store gives FALSE; the driver is still
    // left alone.
    EXPECT_EQ(Recalibrate(), TRUE);
    EXPECT_EQ(device->setCalibrationCalls, 0);

    // Once mapping works again, the set kept from the failed attempt reaches the driver without
    // GWE having to calibrate anew.
    video->mapPointsResult = TRUE;
    EXPECT_EQ(Recalibrate(), TRUE);
    ASSERT_EQ(device->setCalibrationCalls, 1);
    EXPECT_EQ(Recorded(device->lastCalibration, kRawX), points.rawX);
}

TEST_F(TouchFilterTest, WithoutMappingEntryCalibrationIsStoredButNeverPassedOn) {
    // Switched off before Enable, so for the filter's whole life here there is no entry to map
    // with.
    video->offerMapPoints = false;
    PointSet points;
    ASSERT_EQ(Enable(), TRUE);
    EXPECT_EQ(SetCalibration(5, points), TRUE);
    EXPECT_EQ(Recalibrate(), TRUE); // stored
    EXPECT_EQ(device->setCalibrationCalls, 0);
}

// Counts that are negative or beyond any alignment procedure, and missing arrays, are refused
// without allocating or reading anything, and leave the stored calibration as it was.
TEST_F(TouchFilterTest, UnsoundCalibrationRequestsAreRefusedAndKeepTheStoredSet) {
    ASSERT_EQ(Enable(), TRUE);
    // The largest set accepted.
    std::vector<INT32> many(64, 7);
    const auto setCalibration = Filter<PFN_TouchPanelSetCalibration>(u"TouchPanelSetCalibration");
    // One array may stand for all four, as only the count and the hand-over matter here. The 64
    // seen by the driver marks the limit from the accepted side.
    EXPECT_EQ(setCalibration(64, many.data(), many.data(), many.data(), many.data()), TRUE);
    EXPECT_EQ(device->lastCalibration.count, 64);

    // Replaces the set of 64, so that the check at the end can tell the five points from anything
    // the refused calls might have left.
    PointSet points;
    ASSERT_EQ(SetCalibration(5, points), TRUE);
    const int calls = device->setCalibrationCalls;
    INT32* none = nullptr;
    // Each row has one thing wrong where possible. The row of 65 uses arrays of 64, so reading
    // them would already run past the end. Three points without arrays must be refused, although a
    // count of zero without arrays is the valid request to re-apply.
    const struct {
        const char* name;
        INT32 count;
        INT32* screenX;
        INT32* screenY;
        INT32* rawX;
        INT32* rawY;
    } cases[] = {
        {"negative count", -1, points.screenX.data(), points.screenY.data(), points.rawX.data(),
         points.rawY.data()},
        {"most negative count", INT_MIN, none, none, none, none},
        {"one point too many", 65, many.data(), many.data(), many.data(), many.data()},
        {"absurd count", INT_MAX, points.screenX.data(), points.screenY.data(), points.rawX.data(),
         points.rawY.data()},
        {"no screen y", 5, points.screenX.data(), none, points.rawX.data(), points.rawY.data()},
        {"no raw x", 5, points.screenX.data(), points.screenY.data(), none, points.rawY.data()},
        {"no arrays", 3, none, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setCalibration(c.count, c.screenX, c.screenY, c.rawX, c.rawY), FALSE);
        // Refused before the driver is involved, not passed down for it to reject.
        EXPECT_EQ(device->setCalibrationCalls, calls);
    }
    // The last accepted set is applied again with its five points and its raw values, so no
    // refusal cleared or partly overwrote it.
    EXPECT_EQ(Recalibrate(), TRUE);
    EXPECT_EQ(device->lastCalibration.count, 5);
    EXPECT_EQ(Recorded(device->lastCalibration, kRawY), points.rawY);
}

// Screen alignment only while the virtual screen is the panel itself, unrotated. Refused: false
// at once, the device driver not asked, the warning shown from a thread of its own.
TEST_F(TouchFilterTest, AlignmentGateLetsOnlyThePanelsOwnViewThrough) {
    ASSERT_EQ(Enable(), TRUE);
    const auto readPoint =
        Filter<PFN_TouchPanelReadCalibrationPoint>(u"TouchPanelReadCalibrationPoint");
    video->state.PanelWidth = 240;
    video->state.PanelHeight = 320;
    // Size and rotation are tested apart: at half a turn the size still matches the panel, so only
    // the rotation can refuse it, while 320 by 240 unturned fails on size alone.
    const struct {
        const char* name;
        LONG width, height, rotation;
        bool allowed;
    } cases[] = {
        {"the panel", 240, 320, 0, true},          {"turned half way", 240, 320, 180, false},
        {"turned a quarter", 320, 240, 90, false}, {"landscape unturned", 320, 240, 0, false},
        {"one row more", 240, 321, 0, false},      {"larger", 480, 640, 0, false},
        {"negative width", -240, 320, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed after the enable, so the gate has to ask for the state at each request instead
        // of remembering it.
        video->config.Width = c.width;
        video->config.Height = c.height;
        video->config.Rotation = c.rotation;
        // Both counters run on over the rows, so each row is measured against its own starting
        // values.
        const int reads = device->readCalibrationPointCalls;
        const size_t boxes = host::MessageBoxes().size();
        // A value that the driver does not report, so an untouched output can be told from a
        // filled one.
        INT32 rawX = -1, rawY = -1;
        const BOOL result = readPoint(&rawX, &rawY);
        if (c.allowed) {
            EXPECT_EQ(result, kReadCalibrationPointResult);
            EXPECT_EQ(device->readCalibrationPointCalls, reads + 1);
            EXPECT_EQ(rawX, kReadRawX);
            EXPECT_EQ(rawY, kReadRawY);
        } else {
            EXPECT_EQ(result, FALSE);
            EXPECT_EQ(device->readCalibrationPointCalls, reads);
            EXPECT_EQ(rawX, -1);
            // The box comes from another thread and may not exist yet when the entry returns, so
            // this waits for it instead of checking once.
            EXPECT_TRUE(Eventually([&] { return AlignmentWarningsSince(boxes) == 1; }));
        }
        // Lets late work finish before counting, so that a second box, or a box for the allowed
        // row, would still be caught.
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        EXPECT_EQ(host::MessageBoxes().size(), boxes + (c.allowed ? 0 : 1));
    }
}

TEST_F(TouchFilterTest, AlignmentGateLetsEverythingThroughWithoutAStateEntry) {
    // Without this entry the filter cannot learn the view, and alignment is then allowed instead
    // of blocked for good.
    video->offerGetState = false;
    video->config.Rotation = 90; // never asked for
    ASSERT_EQ(Enable(), TRUE);
    INT32 rawX = 0, rawY = 0;
    EXPECT_EQ(
        Filter<PFN_TouchPanelReadCalibrationPoint>(u"TouchPanelReadCalibrationPoint")(&rawX, &rawY),
        kReadCalibrationPointResult);
    EXPECT_EQ(rawX, kReadRawX);
    // The rotation set above would have been refused, so zero calls confirms that the gate let the
    // request through without looking.
    EXPECT_EQ(video->getStateCalls, 0);
}

TEST_F(TouchFilterTest, OtherEntriesPassStraightThroughWithTheirResults) {
    ASSERT_EQ(Enable(), TRUE);
    TPDC_SAMPLE_RATE rate{};
    INT32 x = 0, y = 0;
    DWORD maxError = 0, averageError = 0;
    PointSet points;
    // Each call must reach the driver's entry of the same name with the caller's values; pointers
    // are compared as addresses and negative numbers keep their sign.
    const struct {
        const char* entry;
        std::function<BOOL()> call;
        BOOL result;
        std::vector<intptr_t> args;
    } cases[] = {
        {"TouchPanelGetDeviceCaps",
         [&] { return Filter<PFN_TouchPanelGetDeviceCaps>(u"TouchPanelGetDeviceCaps")(2, &rate); },
         kGetDeviceCapsResult,
         {2, Arg(&rate)}},
        {"TouchPanelSetMode",
         [&] { return Filter<PFN_TouchPanelSetMode>(u"TouchPanelSetMode")(3, &rate); },
         kSetModeResult,
         {3, Arg(&rate)}},
        {"TouchPanelCalibrateAPoint",
         [&] {
             return Filter<PFN_TouchPanelCalibrateAPoint>(u"TouchPanelCalibrateAPoint")(-7, 8, &x,
                                                                                        &y);
         },
         kCalibrateAPointResult,
         {-7, 8, Arg(&x), Arg(&y)}},
        {"ErrorAnalysis",
         [&] {
             return Filter<PFN_ErrorAnalysis>(u"ErrorAnalysis")(
                 5, points.screenX.data(), points.screenY.data(), points.rawX.data(),
                 points.rawY.data(), &maxError, &averageError);
         },
         kErrorAnalysisResult,
         {5, Arg(points.screenX.data()), Arg(points.screenY.data()), Arg(points.rawX.data()),
          Arg(points.rawY.data()), Arg(&maxError), Arg(&averageError)}},
        {"TouchPanelPowerHandler",
         [&] {
             // Nothing is returned here, nor by the abort in the next row, so -1 stands on both
             // sides and only the recorded call counts.
             Filter<PFN_TouchPanelPowerHandler>(u"TouchPanelPowerHandler")(TRUE);
             return -1;
         },
         -1,
         {TRUE}},
        {"TouchPanelReadCalibrationAbort",
         [&] {
             Filter<PFN_TouchPanelReadCalibrationAbort>(u"TouchPanelReadCalibrationAbort")();
             return -1;
         },
         -1,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // A leftover record from the row before could otherwise hide a call that the filter
        // swallowed.
        device->lastCall = {};
        EXPECT_EQ(c.call(), c.result);
        ASSERT_NE(device->lastCall.entry, nullptr);
        EXPECT_STREQ(device->lastCall.entry, c.entry);
        // Takes just the slots the row lists. For TouchPanelReadCalibrationAbort that is none, so
        // the entry's name alone is checked.
        std::vector<intptr_t> args(std::begin(device->lastCall.args),
                                   std::begin(device->lastCall.args) + c.args.size());
        EXPECT_EQ(args, c.args);
    }
}

// Enable is left out on purpose, so device stays null and the filter has no driver entries to
// call; each entry must cope with that by itself.
TEST_F(TouchFilterTest, EntriesBeforeTheEnableFindNoDeviceDriver) {
    PointSet points;
    INT32 x = 0, y = 0;
    // Unlike a set that merely cannot be mapped, which is kept with TRUE, one given before the
    // enable is refused.
    EXPECT_EQ(SetCalibration(5, points), FALSE);
    EXPECT_EQ(Filter<PFN_TouchPanelGetDeviceCaps>(u"TouchPanelGetDeviceCaps")(0, &x), FALSE);
    EXPECT_EQ(Filter<PFN_TouchPanelCalibrateAPoint>(u"TouchPanelCalibrateAPoint")(1, 2, &x, &y),
              FALSE);
    EXPECT_EQ(Filter<PFN_ErrorAnalysis>(u"ErrorAnalysis")(0, nullptr, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr),
              0);
    // These two give no result to compare; the check is that they return at all with no driver
    // behind them.
    Filter<PFN_TouchPanelPowerHandler>(u"TouchPanelPowerHandler")(TRUE);
    Filter<PFN_TouchPanelDisable>(u"TouchPanelDisable")();
    // None of the entries loads the driver on demand; that is left to the enable.
    EXPECT_FALSE(Loaded(u"RecTouch.dll"));
}

} // namespace
