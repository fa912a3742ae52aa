// The device booting with the display filter in the driver chain and without it: the same
// drawing gives the same panel, a configuration that is not kept lasts until the next reset,
// and a filter that cannot work ends in a reset with the device's own drivers back.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "pphost.h"
#include "registry_readers.h"
#include "windows.h"

namespace {

using testing_support::ReadNumber;
using testing_support::ReadText;

bool Loaded(LPCWSTR module) {
    return GetModuleHandleW(module) != nullptr;
}

void SetConfigInForce(DWORD flags) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Flags = flags;
    SaveConfigList(config, nullptr, 0, -1);
}

// Draws a scene on the screen through GDI (fills, a shape, lines, a copy from the screen to
// the screen) and returns what the panel shows.
host::PanelPicture DrawScene() {
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr);
    if (!screen)
        return {};
    PatBlt(screen, 0, 0, 240, 320, WHITENESS);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT bar = {10, 10, 230, 40};
    FillRect(screen, &bar, red);
    HPEN blue = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(screen, blue);
    HGDIOBJ oldBrush = SelectObject(screen, red);
    Ellipse(screen, 30, 60, 150, 160);
    MoveToEx(screen, 5, 300, nullptr);
    LineTo(screen, 235, 180);
    BitBlt(screen, 120, 200, 100, 80, screen, 20, 50, SRCCOPY);
    SelectObject(screen, oldBrush);
    SelectObject(screen, oldPen);
    DeleteObject(blue);
    DeleteObject(red);
    ReleaseDC(nullptr, screen);
    // Read at rest: the refresh thread draws the navigation pad after the scene's refreshes.
    EXPECT_TRUE(host::WaitDeviceIdle(10000));
    return host::CapturePanel();
}

class ChainBootTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        bootsAtStart_ = host::BootCount();
        boxesAtStart_ = host::MessageBoxes().size();
    }
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    int Boots() const { return host::BootCount() - bootsAtStart_; }
    size_t BoxesShown() const { return host::MessageBoxes().size() - boxesAtStart_; }

    int bootsAtStart_ = 0;
    size_t boxesAtStart_ = 0;
};

TEST_F(ChainBootTest, FilterInTheChainShowsWhatTheDevicesDriverShows) {
    ASSERT_TRUE(host::Boot());
    EXPECT_TRUE(Loaded(u"DDI.DLL"));
    EXPECT_FALSE(Loaded(u"ZEPVideo.dll"));
    const host::PanelPicture plain = DrawScene();
    host::Shutdown();

    SetConfigInForce(CFG_KEEP_AFTER_RESET);
    EnableDriverChain();
    ASSERT_TRUE(host::Boot());
    EXPECT_EQ(Boots(), 2);
    EXPECT_TRUE(Loaded(u"ZEPVideo.dll"));
    EXPECT_TRUE(Loaded(u"DDI.DLL")); // loaded by the filter, behind it
    // The configuration is kept, so the chain stays switched on for the next start.
    EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY), u"ZEPVideo.dll");
    EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME), u"DDI.DLL");
    EXPECT_EQ(ReadNumber(ZEP_KEY_GWE, ZEP_VALUE_ANIMATE), 0u);

    const host::PanelPicture filtered = DrawScene();
    ASSERT_EQ(filtered.width, plain.width);
    ASSERT_EQ(filtered.height, plain.height);
    EXPECT_TRUE(filtered.on);
    // The same picture, but for the navigation pad on top of it (the virtual screen is the
    // panel's own size here, so the pad's virtual place is its panel place).
    HDC screen = GetDC(nullptr);
    RECTL pad{};
    ASSERT_EQ(ExtEscape(screen, 425036, 0, nullptr, sizeof pad, reinterpret_cast<LPSTR>(&pad)), 1);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(pad.right - pad.left, 16);
    size_t padDiffers = 0;
    for (LONG y = 0; y < filtered.height; ++y) {
        for (LONG x = 0; x < filtered.width; ++x) {
            const size_t i = static_cast<size_t>(y) * filtered.width + x;
            if (x >= pad.left && x < pad.right && y >= pad.top && y < pad.bottom)
                padDiffers += filtered.rgb[i] != plain.rgb[i];
            else
                ASSERT_EQ(filtered.rgb[i], plain.rgb[i]) << "at (" << x << ", " << y << ")";
        }
    }
    EXPECT_GT(padDiffers, 0u);
    // The scene really reached the panel: white, red and blue all show.
    size_t white = 0, red = 0, blue = 0;
    for (uint32_t pixel : plain.rgb) {
        white += pixel == 0xFFFFFF;
        red += pixel == 0xFF0000;
        blue += pixel == 0x0000FF;
    }
    EXPECT_GT(white, 0u);
    EXPECT_GT(red, 0u);
    EXPECT_GT(blue, 0u);
}

TEST_F(ChainBootTest, ConfigurationNotKeptLastsUntilTheNextReset) {
    // The display entry switched on; the touch and keyboard filters apply the same rule to
    // their own entries.
    SetConfigInForce(0);
    SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE);
    ASSERT_TRUE(host::Boot());
    EXPECT_TRUE(Loaded(u"ZEPVideo.dll"));
    // Running, while the registry already names the device's driver for the next start.
    EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY), u"DDI.DLL");
    EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME), std::nullopt);

    SoftReset(TRUE); // from the host the request returns once the device has booted again
    EXPECT_EQ(Boots(), 2);
    EXPECT_EQ(BoxesShown(), 0u);
    EXPECT_FALSE(Loaded(u"ZEPVideo.dll"));
    EXPECT_TRUE(Loaded(u"DDI.DLL"));
}

TEST_F(ChainBootTest, FilterThatCannotWorkEndsInAResetWithTheDevicesDriversBack) {
    const struct {
        const char* name;
        std::optional<std::u16string> saved; // the display's saved driver
        bool displayAfterReset;
        std::u16string display; // what the display entry names afterwards
    } cases[] = {
        {"no saved driver", std::nullopt, true, u"DDI.DLL"},
        // The saved name comes back as it was; the device has no display driver by that name.
        {"device driver missing", u"Missing.dll", false, u"Missing.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int boots = Boots();
        SetConfigInForce(CFG_KEEP_AFTER_RESET);
        EnableDriverChain();
        if (c.saved) {
            WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME,
                          REG_SZ, c.saved->c_str());
        } else {
            DeleteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_OLD_DRIVER_NAME);
        }

        EXPECT_EQ(host::Boot(), c.displayAfterReset);
        ASSERT_TRUE(host::WaitBooted(60000));
        EXPECT_EQ(Boots(), boots + 2); // the boot, and the one after the reset
        EXPECT_EQ(ReadText(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY), c.display);
        EXPECT_EQ(ReadText(ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME), u"TOUCH.DLL");
        EXPECT_EQ(ReadText(ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME), u"keybddr.dll");
        for (LPCWSTR key : {ZEP_KEY_DISPLAY_DRIVERS, ZEP_KEY_TOUCH_DRIVER, ZEP_KEY_KEYBOARD_DRIVER})
            EXPECT_EQ(ReadText(key, ZEP_VALUE_OLD_DRIVER_NAME), std::nullopt);
        EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), static_cast<DWORD>(-2));
        EXPECT_FALSE(Loaded(u"ZEPVideo.dll"));
        EXPECT_EQ(Loaded(u"DDI.DLL"), c.displayAfterReset);
        EXPECT_TRUE(Loaded(u"TOUCH.DLL"));
        EXPECT_TRUE(Loaded(u"keybddr.dll"));
        EXPECT_EQ(BoxesShown(), 0u);
        host::Shutdown();
    }
}

// One fit rule for the start of the display: a virtual screen must cover the panel turned by
// its rotation; one that does not is not started but ends in the safety path.
TEST_F(ChainBootTest, VirtualScreenThatDoesNotCoverTheTurnedPanelEndsInTheSafetyPath) {
    const struct {
        const char* name;
        LONG width, height, rotation;
        bool started;
    } cases[] = {
        {"covers the turned panel", 320, 240, 90, true},
        {"narrower than the turned panel", 240, 320, 90, false},
        {"lower than the panel", 480, 200, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int boots = Boots();
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = c.width;
        config.Height = c.height;
        config.Rotation = c.rotation;
        config.Flags = CFG_KEEP_AFTER_RESET;
        ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
        EnableDriverChain();
        host::Boot();
        ASSERT_TRUE(host::WaitBooted(60000));
        EXPECT_EQ(Boots(), boots + (c.started ? 1 : 2));
        EXPECT_EQ(Loaded(u"ZEPVideo.dll"), c.started);
        EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG),
                  c.started ? 0u : static_cast<DWORD>(-2));
        host::Shutdown();
    }
}

} // namespace
