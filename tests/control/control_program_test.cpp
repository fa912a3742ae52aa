// ZEPControl run as a device process: how its command line is split and matched, the screen
// size it publishes for the browser, the zoom and power toggles it asks of the display driver,
// and what it does where the wide canvas or power control is missing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/registry_test_support.h"
#include "DriverClient.h"
#include "ProductNames.h"
#include "control_test_support.h"
#include "escape_recorder.h"
#include "menu.h"

namespace {

using control_tests::BootWithCanvas;
using control_tests::Escape;
using control_tests::OneToOne;
using control_tests::PanelLit;
using control_tests::PowerState;
using control_tests::RunControl;
using control_tests::UseModel;
using video_protocol::kEscapeFilterPresent;

class ControlProgramTest : public control_tests::DeviceTest {};

// With the wide canvas off, the only escape a zoom or menu switch sends is the question whether
// the display filter is there; a token that matches no switch sends nothing at all.
TEST_F(ControlProgramTest, TokensAreSplitAtBlanksAndMatchedWithoutRegardToCase) {
    escape_recorder::InstallAsDisplayDriver();
    ASSERT_TRUE(host::Boot());
    gdi_recorder::State* log = escape_recorder::Log();
    ASSERT_NE(log, nullptr);
    escape_recorder::TakeEscapes(log);
    const auto userAgent = common_tests::Values(ZEP_KEY_USER_AGENT_PLATFORM);

    const struct {
        std::u16string commandLine;
        size_t switches; // tokens that name a zoom or menu switch
    } cases[] = {
        {u"-ToggleZoom", 1},
        {u"-showpopupmenu", 1},
        {u"  -TOGGLEZOOM   -ShowPopupMenu ", 2},
        {u"-tOGGLEzOOM -ToggleZoom -togglezoom", 3},
        {u"-ToggleZoom,-ShowPopupMenu", 0},
        {u"-ToggleZoom\t-ShowPopupMenu", 0},
        {u"-ToggleZoomX -Toggle ToggleZoom", 0},
        {u"", 0},
        {u"    ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.commandLine));
        EXPECT_EQ(RunControl(c.commandLine), 0u);
        EXPECT_EQ(escape_recorder::TakeEscapes(log),
                  std::vector<ULONG>(c.switches, kEscapeFilterPresent));
    }
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(common_tests::Values(ZEP_KEY_USER_AGENT_PLATFORM), userAgent);
}

// From the one-to-one view the first toggle scales the view; the second makes the display
// filter wait for the pen to choose where to zoom in, and that lift brings the one-to-one view
// back. A pen lift decides what the run asked for: it zooms in only when a second toggle came.
TEST_F(ControlProgramTest, EachZoomSwitchTogglesOnce) {
    BootWithCanvas(480, 640, 0);
    VideoInterface filter{};
    filter.InterfaceSize = sizeof filter;
    ASSERT_TRUE(GetDriverInterface(&filter));

    const struct {
        const char16_t* commandLine;
        bool oneToOneAfterRun;
        bool oneToOneAfterLift;
    } cases[] = {
        {u"-ToggleZoom", false, false},
        {u"-TOGGLEZOOM -togglezoom", false, true},
        {u"-ToggleZoom\t-ToggleZoom", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.commandLine));
        const LONG oneToOne = 1;
        ASSERT_EQ(Escape(static_cast<int>(video_protocol::kEscapeSetOneToOne), sizeof oneToOne,
                         &oneToOne),
                  1);
        EXPECT_EQ(RunControl(c.commandLine), 0u);
        EXPECT_EQ(OneToOne(), c.oneToOneAfterRun);

        // The pen lifted in the middle of the view (quarter pixels; the sample is virtual).
        RECTL view{};
        ASSERT_EQ(Escape(static_cast<int>(video_protocol::kEscapeGetViewport), 0, nullptr,
                         sizeof view, &view),
                  1);
        filter.TranslatePen(0, (view.left + view.right) * 2, (view.top + view.bottom) * 2);
        EXPECT_EQ(OneToOne(), c.oneToOneAfterLift);
    }
}

// The key holds exactly one value afterwards, named after the screen: the panel's without the
// wide canvas, the virtual screen's with it.
TEST_F(ControlProgramTest, StartupPublishesTheScreenSizeAsTheOnlyValue) {
    const LPCWSTR key = ZEP_KEY_USER_AGENT_PLATFORM;
    const struct {
        bool canvas;
        const char16_t* expected;
    } cases[] = {{false, u"240x320"}, {true, u"480x640"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.expected));
        ASSERT_TRUE(common_tests::SetText(key, u"800x600", u""));
        ASSERT_TRUE(common_tests::SetNumber(key, u"Version", 4));
        if (c.canvas)
            BootWithCanvas(480, 640, CFG_ZOOM);
        else
            ASSERT_TRUE(host::Boot());

        EXPECT_EQ(RunControl(u"-startup"), 0u);
        // One text value whose data is the terminator alone.
        const std::vector<common_tests::RawValue> only = {{c.expected, REG_SZ, {0, 0}}};
        EXPECT_EQ(common_tests::Values(key), only);
        host::Shutdown();
    }
}

TEST_F(ControlProgramTest, TogglePowerInTwoRunsReturnsThePanelToItsFirstState) {
    for (const bool canvas : {false, true}) {
        SCOPED_TRACE(canvas ? "display filter in force" : "device driver alone");
        if (canvas)
            BootWithCanvas(480, 640, CFG_ZOOM);
        else
            ASSERT_TRUE(host::Boot());
        ASSERT_TRUE(PanelLit());

        EXPECT_EQ(RunControl(u"-TogglePower"), 0u);
        EXPECT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOff));
        EXPECT_FALSE(PanelLit());
        EXPECT_EQ(RunControl(u"-togglepower"), 0u);
        EXPECT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOn));
        EXPECT_TRUE(PanelLit());
        host::Shutdown();
    }
}

// Each power switch shows the message once the driver says it has no power control, and the
// run goes on with the next token after the box is closed.
TEST_F(ControlProgramTest, TogglePowerWithoutPowerEscapesShowsTheMessageAndSendsNothing) {
    UseModel("basic");
    escape_recorder::InstallAsDisplayDriver();
    ASSERT_TRUE(host::Boot());
    gdi_recorder::State* log = escape_recorder::Log();
    ASSERT_NE(log, nullptr);
    escape_recorder::TakeEscapes(log);

    EXPECT_EQ(RunControl(u"-TogglePower -TOGGLEPOWER -ToggleZoom"), 0u);
    EXPECT_EQ(escape_recorder::TakeEscapes(log),
              (std::vector<ULONG>{QUERYESCSUPPORT, QUERYESCSUPPORT, kEscapeFilterPresent}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, u"Sorry. The toggle power function is not supported on this device.");
        EXPECT_EQ(box.caption, u"ZEP Toggle Power");
        EXPECT_EQ(box.flags, 16u);
    }
    EXPECT_TRUE(PanelLit());
}

// With the wide canvas in force the menu switch opens the display filter's popup menu; a
// second run while it shows opens no other, and the menu closes with Escape.
TEST_F(ControlProgramTest, MenuSwitchOpensTheDisplayFiltersPopupMenuOnce) {
    BootWithCanvas(480, 640, CFG_ZOOM);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    ASSERT_TRUE(gwes::OpenMenus().empty());
    for (const char16_t* commandLine : {u"-ShowPopupMenu", u"-showpopupmenu"}) {
        SCOPED_TRACE(host::ToUtf8(commandLine));
        EXPECT_EQ(RunControl(commandLine), 0u);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        const auto open = gwes::OpenMenus();
        ASSERT_EQ(open.size(), 1u);
        // The filter's menu ends with its manager and help items (9012, 9013).
        ASSERT_GE(open.front().ids.size(), 2u);
        EXPECT_EQ(open.front().ids.back(), 9013u);
        EXPECT_EQ(open.front().ids[open.front().ids.size() - 2], 9012u);
    }
    host::InjectKey(VK_ESCAPE, true);
    host::InjectKey(VK_ESCAPE, false);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    EXPECT_TRUE(gwes::OpenMenus().empty());
}

} // namespace
