// The touch and keyboard filters on a booted device, behind the display filter: keys turned and
// taken for panning, calibrations re-based after a pan, the screen-alignment gate, pen samples
// that land where the panel shows them, the chain entries written back at start, and the safety
// path for a filter that cannot work.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "boot.h"
#include "device_fixture.h"
#include "filter_test_support.h"
#include "input_fakes.h"
#include "keybddi.h"
#include "pphost.h"
#include "tchddi.h"
#include "windows.h"

namespace {

using namespace input_fakes;
using namespace input_testing;

constexpr UINT32 kVkLeft = 0x25;
constexpr UINT32 kVkUp = 0x26;
constexpr UINT32 kVkRight = 0x27;
constexpr UINT32 kVkDown = 0x28;

DisplayConfig Config(LONG width, LONG height, LONG rotation, DWORD flags) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = width;
    config.Height = height;
    config.Rotation = rotation;
    config.Flags = flags;
    return config;
}

template <class Entry>
Entry TouchFilter(LPCWSTR name) {
    const auto entry = ExportOf<Entry>(ZEP_FILE_TOUCH_FILTER, name);
    EXPECT_NE(entry, nullptr) << host::ToUtf8(name);
    return entry;
}

class InputChainTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        bootsAtStart_ = host::BootCount();
        boxesAtStart_ = host::MessageBoxes().size();
    }
    void TearDown() override {
        host::WaitDeviceIdle(10000);
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Puts `config` in force, switches the chain on and puts the named device drivers (test
    // modules) behind the touch and keyboard filters.
    static void SetUpChain(const DisplayConfig& config, LPCWSTR touchDriver = nullptr,
                           LPCWSTR keyboardDriver = nullptr) {
        SaveConfigList(config, nullptr, 0, -1);
        EnableDriverChain();
        if (touchDriver) {
            // The recording driver starts uncalibrated: GWE applies no stored calibration.
            DeleteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, u"CalibrationData");
            InstallInputModule(host::ToUtf8(touchDriver));
            WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME,
                          REG_SZ, touchDriver);
        }
        if (keyboardDriver) {
            InstallInputModule(host::ToUtf8(keyboardDriver));
            WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME,
                          REG_SZ, keyboardDriver);
        }
    }

    static void BootChain(const DisplayConfig& config, LPCWSTR touchDriver = nullptr,
                          LPCWSTR keyboardDriver = nullptr) {
        SetUpChain(config, touchDriver, keyboardDriver);
        ASSERT_TRUE(host::Boot());
        ASSERT_TRUE(Loaded(ZEP_FILE_VIDEO_FILTER));
        ASSERT_TRUE(Loaded(ZEP_FILE_TOUCH_FILTER));
        ASSERT_TRUE(Loaded(ZEP_FILE_KEYBOARD_FILTER));
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
    }

    // A display driver escape on the screen's device context, with 32-bit inputs.
    static int Escape(int code, std::vector<LONG> input = {}, int outputSize = 0,
                      void* output = nullptr) {
        HDC screen = GetDC(nullptr);
        const int result = ExtEscape(screen, code, static_cast<int>(input.size() * sizeof(LONG)),
                                     reinterpret_cast<LPCSTR>(input.data()), outputSize,
                                     static_cast<LPSTR>(output));
        ReleaseDC(nullptr, screen);
        return result;
    }

    // The viewport as left, top, right, bottom.
    static std::vector<LONG> Viewport() {
        RECTL viewport{};
        EXPECT_EQ(Escape(425032, {}, sizeof viewport, &viewport), 1);
        return {viewport.left, viewport.top, viewport.right, viewport.bottom};
    }

    // Taps the panel pixel (x, y) and returns the pen-down sample GWE received for it.
    static std::optional<gwes::PenRecord> Tap(LONG x, LONG y) {
        const size_t before = gwes::PenLog().size();
        const POINT raw = host::RawPointOfPanelPixel(x, y);
        host::InjectTouch(raw.x, raw.y, true);
        host::InjectTouch(raw.x, raw.y, false);
        if (!Eventually([&] { return gwes::PenLog().size() >= before + 2; }))
            return std::nullopt;
        return gwes::PenLog()[before];
    }

    int Boots() const { return host::BootCount() - bootsAtStart_; }
    size_t BoxesShown() const { return host::MessageBoxes().size() - boxesAtStart_; }

    int bootsAtStart_ = 0;
    size_t boxesAtStart_ = 0;
};

// Arrow keys follow the rotation of the virtual screen; with arrow panning in the one-to-one
// view a press is taken for panning and only the release reaches GWE. Everything but the low
// 16 bits of an arrow's key code, and every other key, reaches GWE as the keyboard gave it.
TEST_F(InputChainTest, KeysFromTheDeviceDriverAreTurnedOrTakenByTheDisplayFilter) {
    const DisplayConfig boot = Config(480, 640, 90, CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD);
    BootChain(boot, nullptr, u"RecKeybd.dll");
    const auto report =
        ExportOf<KeyboardDriverReportEntry>(u"RecKeybd.dll", kKeyboardDriverReportExport);
    ASSERT_NE(report, nullptr);

    const struct {
        const char* name;
        DWORD flags; // configuration flags besides those of the boot
        UINT32 key;
        KEY_STATE_FLAGS keyFlags;
        std::optional<UINT32> delivered; // what GWE receives, nothing when the key is taken
    } cases[] = {
        {"left becomes up", 0, 0x00AB0000 | kVkLeft, KeyStateDownFlag, 0x00AB0000 | kVkUp},
        {"right becomes down, released", 0, kVkRight, KeyStatePrevDownFlag, kVkDown},
        {"arrow panning takes the press", CFG_ARROW_PAN, kVkLeft, KeyStateDownFlag, std::nullopt},
        {"arrow panning passes the release turned", CFG_ARROW_PAN, 0x00120000 | kVkLeft,
         KeyStatePrevDownFlag, 0x00120000 | kVkUp},
        {"zoomed arrows are only turned", CFG_ZOOM | CFG_ARROW_PAN, kVkDown, KeyStateDownFlag,
         kVkLeft},
        {"other keys pass unchanged", CFG_ARROW_PAN, 0x00250041, KeyStateDownFlag, 0x00250041},
        {"return passes unchanged", CFG_ARROW_PAN, 0x0D, KeyStateDownFlag, 0x0D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayConfig config = boot;
        config.Flags |= c.flags;
        SaveConfigList(config, nullptr, 0, -1);
        ASSERT_EQ(Escape(425001), 1); // reload the configuration in force
        const size_t before = gwes::KeyLog().size();
        EXPECT_EQ(report(c.key, c.keyFlags), TRUE);
        const auto keys = gwes::KeyLog();
        if (!c.delivered) {
            EXPECT_EQ(keys.size(), before);
            continue;
        }
        ASSERT_EQ(keys.size(), before + 1);
        EXPECT_EQ(keys.back().keyCode, *c.delivered);
        EXPECT_EQ(keys.back().flags, c.keyFlags);
    }
}

// A device driver with only the extended entry reports through the four-argument callback: its
// first argument is the key code, its third the flags.
TEST_F(InputChainTest, KeysFromADeviceDriverWithOnlyTheExtendedEntryReachGweTurned) {
    BootChain(Config(480, 640, 90, CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD), nullptr,
              u"RecKeybdEx.dll");
    EXPECT_FALSE(Loaded(u"keybddr.dll"));
    const auto report =
        ExportOf<KeyboardDriverReportEntry>(u"RecKeybdEx.dll", kKeyboardDriverReportExport);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(
        ExportOf<KeyboardDriverControlEntry>(u"RecKeybdEx.dll", kKeyboardDriverControlExport)()
            ->callbackEx,
        nullptr);
    const size_t before = gwes::KeyLog().size();
    EXPECT_EQ(report(0x00340000 | kVkLeft, KeyStateDownFlag), TRUE);
    EXPECT_EQ(report('Q', KeyStatePrevDownFlag), TRUE);
    const auto keys = gwes::KeyLog();
    ASSERT_EQ(keys.size(), before + 2);
    EXPECT_EQ(keys[before].keyCode, 0x00340000 | kVkUp);
    EXPECT_EQ(keys[before].flags, KeyStateDownFlag);
    EXPECT_EQ(keys[before + 1].keyCode, static_cast<UINT32>('Q'));
    EXPECT_EQ(keys[before + 1].flags, KeyStatePrevDownFlag);
}

// GWE's calibration reaches the device driver with the caller's raw readings and the screen
// points where the current view shows them; after a pan the display filter has the stored set
// applied again, re-based onto the moved view.
TEST_F(InputChainTest, CalibrationReachesTheDeviceDriverReBasedAndAgainAfterAPan) {
    // One to one: panel pixel (x, y) shows virtual (left + x, top + y).
    BootChain(Config(480, 640, 0, CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD), u"RecTouch.dll");
    TouchDriverControl* device =
        ExportOf<TouchDriverControlEntry>(u"RecTouch.dll", kTouchDriverControlExport)();
    const auto setCalibration =
        TouchFilter<PFN_TouchPanelSetCalibration>(u"TouchPanelSetCalibration");
    // The start-up's re-applications found nothing to apply.
    EXPECT_EQ(device->setCalibrationCalls, 0);
    EXPECT_EQ(setCalibration(0, nullptr, nullptr, nullptr, nullptr), FALSE);
    EXPECT_EQ(device->setCalibrationCalls, 0);

    // The alignment points of a 480 x 640 screen, and raw readings.
    std::vector<INT32> screenX{240, 60, 60, 420, 420};
    std::vector<INT32> screenY{320, 80, 560, 560, 80};
    std::vector<INT32> rawX{2048, 512, 530, 3590, 3570};
    std::vector<INT32> rawY{2040, 500, 3600, 3610, 520};
    auto expectRecorded = [&](LONG left, LONG top) {
        const CalibrationCall& call = device->lastCalibration;
        ASSERT_EQ(call.count, 5);
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            // MapPoints: the screen point scaled to the panel, then the virtual point there.
            EXPECT_EQ(call.values[kScreenX][i], screenX[i] * 240 / 480 + left);
            EXPECT_EQ(call.values[kScreenY][i], screenY[i] * 320 / 640 + top);
            EXPECT_EQ(call.values[kRawX][i], rawX[i]);
            EXPECT_EQ(call.values[kRawY][i], rawY[i]);
        }
    };

    const std::vector<LONG> start = Viewport();
    device->setCalibrationResult = 7;
    EXPECT_EQ(setCalibration(5, screenX.data(), screenY.data(), rawX.data(), rawY.data()), 7);
    EXPECT_GE(device->setCalibrationCalls, 1);
    EXPECT_EQ(device->lastCalibration.arrays[kRawX], rawX.data());
    EXPECT_EQ(device->lastCalibration.arrays[kRawY], rawY.data());
    expectRecorded(start[0], start[1]);

    const int calls = device->setCalibrationCalls;
    ASSERT_EQ(Escape(425033, {100, 200}), 1);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    ASSERT_EQ(Viewport(), (std::vector<LONG>{100, 200, 340, 520}));
    EXPECT_GT(device->setCalibrationCalls, calls);
    expectRecorded(100, 200);
}

// The screen-alignment procedure is refused, with the warning, unless the virtual screen is the
// panel itself; the default configuration lets it through to the device driver.
TEST_F(InputChainTest, AlignmentIsRefusedUnlessTheVirtualScreenIsThePanel) {
    const struct {
        const char* name;
        DisplayConfig config;
        bool allowed;
    } cases[] = {
        {"turned a quarter", Config(0, 0, 90, CFG_KEEP_AFTER_RESET), false},
        {"larger virtual screen", Config(480, 640, 0, CFG_KEEP_AFTER_RESET | CFG_ZOOM), false},
        {"default configuration", Config(0, 0, 0, CFG_KEEP_AFTER_RESET), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BootChain(c.config, u"RecTouch.dll");
        TouchDriverControl* device =
            ExportOf<TouchDriverControlEntry>(u"RecTouch.dll", kTouchDriverControlExport)();
        const size_t boxes = host::MessageBoxes().size();
        INT32 rawX = -1, rawY = -1;
        const BOOL result = TouchFilter<PFN_TouchPanelReadCalibrationPoint>(
            u"TouchPanelReadCalibrationPoint")(&rawX, &rawY);
        if (c.allowed) {
            EXPECT_EQ(result, kReadCalibrationPointResult);
            EXPECT_EQ(device->readCalibrationPointCalls, 1);
            EXPECT_EQ(rawX, kReadRawX);
            EXPECT_EQ(rawY, kReadRawY);
        } else {
            EXPECT_EQ(result, FALSE);
            EXPECT_EQ(device->readCalibrationPointCalls, 0);
            EXPECT_TRUE(Eventually([&] { return AlignmentWarningsSince(boxes) == 1; }));
        }
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        EXPECT_EQ(host::MessageBoxes().size(), boxes + (c.allowed ? 0 : 1));
        host::Shutdown();
    }
}

// End to end with the device's own touch driver: the calibration GWE stores for the alignment
// points as the scaled view showed them makes a tap land on the virtual point under the pen;
// after switching to one to one and panning, the display filter has it re-based, and a tap
// lands on what the moved view shows there. With raw pen input the samples go on in panel
// terms, which shows that they pass through the display filter's pen entry.
TEST_F(InputChainTest, TapsLandWhereThePanelShowsThemAfterEveryChangeOfView) {
    // The alignment points of the 480 x 640 screen, which the scaled view shows halved.
    const POINT points[] = {{240, 320}, {60, 80}, {60, 560}, {420, 560}, {420, 80}};
    std::u16string data;
    for (const POINT& p : points) {
        const POINT raw = host::RawPointOfPanelPixel(p.x / 2, p.y / 2);
        data += host::FromUtf8(std::to_string(raw.x) + "," + std::to_string(raw.y) + " ");
    }
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, u"CalibrationData", REG_SZ,
                  data.c_str());
    BootChain(Config(480, 640, 0, CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | CFG_ZOOM));
    // The points GWE calibrated with are the ones the device driver gives for this screen.
    for (INT32 i = 0; i < 5; ++i) {
        TPDC_CALIBRATION_POINT point{i, 0, 0, 0, 0};
        ASSERT_TRUE(TouchFilter<PFN_TouchPanelGetDeviceCaps>(u"TouchPanelGetDeviceCaps")(
            TPDC_CALIBRATION_POINT_ID, &point));
        ASSERT_EQ(point.CalibrationX, points[i].x);
        ASSERT_EQ(point.CalibrationY, points[i].y);
    }

    const POINT taps[] = {{60, 80}, {120, 160}, {200, 250}, {17, 301}};
    auto expectTaps = [&](LONG scale, LONG left, LONG top, LONG tolerance) {
        for (const POINT& tap : taps) {
            SCOPED_TRACE(testing::Message() << "tap " << tap.x << "," << tap.y);
            const auto down = Tap(tap.x, tap.y);
            ASSERT_TRUE(down.has_value());
            EXPECT_EQ(down->flags,
                      TouchSampleValidFlag | TouchSampleDownFlag | TouchSampleIsCalibratedFlag);
            EXPECT_NEAR(down->x, 4 * (scale * tap.x + left), tolerance);
            EXPECT_NEAR(down->y, 4 * (scale * tap.y + top), tolerance);
        }
    };
    {
        SCOPED_TRACE("scaled");
        expectTaps(2, 0, 0, 4);
    }
    {
        SCOPED_TRACE("one to one, panned");
        ASSERT_EQ(Escape(425052, {1}), 1);
        ASSERT_EQ(Escape(425033, {100, 200}), 1);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        ASSERT_EQ(Viewport(), (std::vector<LONG>{100, 200, 340, 520}));
        expectTaps(1, 100, 200, 2);
    }
    {
        SCOPED_TRACE("raw pen input");
        ASSERT_EQ(Escape(425220, {1}), 1);
        expectTaps(1, 0, 0, 4);
    }
}

// A configuration that is not kept lasts until the next start: once loaded, both input filters
// have named the device's drivers again, and they keep working until the reset.
TEST_F(InputChainTest, ConfigurationNotKeptSwitchesTheEntriesBackWhileTheFiltersWork) {
    BootChain(Config(480, 640, 90, CFG_ZOOM | CFG_HIDE_NAV_PAD));
    EXPECT_EQ(ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME), u"TOUCH.DLL");
    EXPECT_EQ(ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME), u"keybddr.dll");
    EXPECT_EQ(ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME), std::nullopt);
    EXPECT_EQ(ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME), std::nullopt);
    EXPECT_TRUE(Loaded(u"TOUCH.DLL"));
    EXPECT_TRUE(Loaded(u"keybddr.dll"));

    // The keyboard's left arrow reaches GWE turned.
    const size_t keysBefore = gwes::KeyLog().size();
    host::InjectKey(kVkLeft, true);
    host::InjectKey(kVkLeft, false);
    ASSERT_TRUE(Eventually([&] { return gwes::KeyLog().size() >= keysBefore + 2; }));
    const auto keys = gwes::KeyLog();
    EXPECT_EQ(keys[keysBefore].keyCode, kVkUp);
    EXPECT_EQ(keys[keysBefore].flags, static_cast<KEY_STATE_FLAGS>(KeyStateDownFlag));
    EXPECT_EQ(keys[keysBefore + 1].keyCode, kVkUp);

    // Pen samples still reach GWE.
    const auto down = Tap(120, 160);
    ASSERT_TRUE(down.has_value());
    EXPECT_TRUE(down->flags & TouchSampleDownFlag);
}

// A touch or keyboard filter that cannot work ends in the safety path: the device drivers back
// in all three entries, no configuration selected, a reset, and the device up again on its own
// drivers.
TEST_F(InputChainTest, FilterThatCannotWorkEndsInAResetWithTheDevicesDriversBack) {
    const struct {
        const char* name;
        LPCWSTR key;                         // the entry broken
        std::optional<std::u16string> saved; // its saved device driver
        bool displayFilterAway;              // the display entry switched off before the start
        std::u16string touch;                // what the touch entry names afterwards
        std::u16string keyboard;             // ... and the keyboard entry
    } cases[] = {
        {"touch without a saved driver", ZEP_KEY_TOUCH_DRIVER, std::nullopt, false, u"TOUCH.DLL",
         u"keybddr.dll"},
        // The saved name comes back as it was; the device has no touch driver by that name.
        {"touch device driver missing", ZEP_KEY_TOUCH_DRIVER, u"Missing.dll", false, u"Missing.dll",
         u"keybddr.dll"},
        {"touch driver naming the filter", ZEP_KEY_TOUCH_DRIVER, u"zeptouch.DLL", false,
         u"TOUCH.DLL", u"keybddr.dll"},
        {"keyboard device driver missing", ZEP_KEY_KEYBOARD_DRIVER, u"Missing.dll", false,
         u"TOUCH.DLL", u"Missing.dll"},
        {"keyboard driver naming the filter", ZEP_KEY_KEYBOARD_DRIVER, u"ZEPKeyboard.DLL", false,
         u"TOUCH.DLL", u"keybddr.dll"},
        {"display filter not loaded", nullptr, std::nullopt, true, u"TOUCH.DLL", u"keybddr.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int boots = Boots();
        const size_t boxes = BoxesShown();
        // Every entry names the device's driver before the chain is switched on.
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                      u"TOUCH.DLL");
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                      u"keybddr.dll");
        SetUpChain(Config(0, 0, 0, CFG_KEEP_AFTER_RESET));
        if (c.key && c.saved) {
            WriteRegValue(HKEY_LOCAL_MACHINE, c.key, ZEP_VALUE_OLD_DRIVER_NAME, REG_SZ,
                          c.saved->c_str());
        } else if (c.key) {
            DeleteRegValue(HKEY_LOCAL_MACHINE, c.key, ZEP_VALUE_OLD_DRIVER_NAME);
        }
        if (c.displayFilterAway)
            SwapDriver(DISPLAY_DRIVER_ENTRY, FALSE);

        host::Boot();
        ASSERT_TRUE(host::WaitBooted(60000));
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        EXPECT_EQ(Boots(), boots + 2); // the boot, and the one after the reset
        EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY), u"DDI.DLL");
        EXPECT_EQ(ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME), c.touch);
        EXPECT_EQ(ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME), c.keyboard);
        for (LPCWSTR key : {ZEP_KEY_DISPLAY_DRIVERS, ZEP_KEY_TOUCH_DRIVER, ZEP_KEY_KEYBOARD_DRIVER})
            EXPECT_EQ(ReadText(key, ZEP_VALUE_OLD_DRIVER_NAME), std::nullopt);
        EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), static_cast<DWORD>(-2));
        EXPECT_FALSE(Loaded(ZEP_FILE_VIDEO_FILTER));
        EXPECT_FALSE(Loaded(ZEP_FILE_TOUCH_FILTER));
        EXPECT_FALSE(Loaded(ZEP_FILE_KEYBOARD_FILTER));
        EXPECT_TRUE(Loaded(u"DDI.DLL"));
        EXPECT_EQ(Loaded(u"TOUCH.DLL"), c.touch == u"TOUCH.DLL");
        EXPECT_EQ(Loaded(u"keybddr.dll"), c.keyboard == u"keybddr.dll");
        EXPECT_EQ(BoxesShown(), boxes);
        host::Shutdown();
    }
}

} // namespace
