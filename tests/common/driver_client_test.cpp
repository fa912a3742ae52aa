// The display driver client on a running device: escapes reach the display driver only while
// the display filter is in force, the panel's size is the panel's whatever the virtual screen,
// the power toggle works on whichever display driver is in force (and tells the user when there
// is no power control), and the input filters' lookup of the filter's entry table.
#include <vector>

#include <gtest/gtest.h>

#include "../control/control_test_support.h"
#include "DriverClient.h"
#include "escape_recorder.h"

namespace {

using control_tests::BootWithCanvas;
using control_tests::Escape;
using control_tests::OneToOne;
using control_tests::PanelLit;
using control_tests::PowerState;
using control_tests::UseModel;
using video_protocol::kEscapeFilterPresent;

class DriverClientTest : public control_tests::DeviceTest {};

TEST_F(DriverClientTest, WithoutTheFilterNothingIsSentAndThePanelIsTheScreen) {
    UseModel("landscape");
    escape_recorder::InstallAsDisplayDriver();
    ASSERT_TRUE(host::Boot());
    gdi_recorder::State* log = escape_recorder::Log();
    ASSERT_NE(log, nullptr);
    escape_recorder::TakeEscapes(log);

    EXPECT_FALSE(ToggleZoom());
    EXPECT_FALSE(ShowPopupMenu());
    LONG size[2] = {-1, -1};
    EXPECT_EQ(DriverEscape(static_cast<int>(video_protocol::kEscapeGetPanelSize), 0, nullptr,
                           sizeof size, reinterpret_cast<LPSTR>(size)),
              0);
    EXPECT_EQ(size[0], -1); // nothing was written
    // Each call only asked whether the filter is there.
    EXPECT_EQ(escape_recorder::TakeEscapes(log), (std::vector<ULONG>(3, kEscapeFilterPresent)));

    int width = 0;
    int height = 0;
    EXPECT_TRUE(GetPanelSize(&width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);

    // The filter is not loaded: no entry table to fetch, and the table stays as it was.
    VideoInterface table{};
    table.InterfaceSize = sizeof table;
    EXPECT_FALSE(GetDriverInterface(&table));
    EXPECT_EQ(table.GetState, nullptr);
    EXPECT_FALSE(GetDriverInterface(nullptr));
}

TEST_F(DriverClientTest, WithTheFilterThePanelSizeIsThePanelsAndRequestsAreAnswered) {
    BootWithCanvas(480, 640, 0); // one to one
    EXPECT_EQ(DriverEscape(static_cast<int>(kEscapeFilterPresent), 0, nullptr, 0, nullptr), 3);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(GetPanelSize(&width, &height));
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 320);

    EXPECT_TRUE(ToggleZoom());
    EXPECT_EQ(OneToOne(), false); // one to one became scaled
    EXPECT_TRUE(ShowPopupMenu());
}

TEST_F(DriverClientTest, TheEntryTableComesFromTheLoadedFilter) {
    BootWithCanvas(480, 640, CFG_ZOOM);
    VideoInterface table{};
    table.InterfaceSize = sizeof table - 1; // too short: the filter's own refusal comes back
    EXPECT_FALSE(GetDriverInterface(&table));
    EXPECT_EQ(table.GetState, nullptr);

    table.InterfaceSize = sizeof table;
    ASSERT_TRUE(GetDriverInterface(&table));
    EXPECT_EQ(table.Module, GetModuleHandleW(u"ZEPVideo.dll"));
    ASSERT_NE(table.GetState, nullptr);
    VideoState state{};
    DisplayConfig config{};
    ASSERT_TRUE(table.GetState(&state, &config));
    EXPECT_EQ(state.PanelWidth, 240u);
    EXPECT_EQ(state.PanelHeight, 320u);
    EXPECT_EQ(config.Width, 480);
    EXPECT_EQ(config.Height, 640);
}

// The power toggle addresses whichever display driver is in force: the device's own, or the
// display filter, which hands the power escapes on to it.
TEST_F(DriverClientTest, TogglePanelPowerTurnsThePanelOffAndAnyOtherStateOn) {
    for (const bool canvas : {false, true}) {
        SCOPED_TRACE(canvas ? "display filter in force" : "device driver alone");
        if (canvas)
            BootWithCanvas(480, 640, CFG_ZOOM);
        else
            ASSERT_TRUE(host::Boot());
        EXPECT_TRUE(IsPowerToggleSupported());
        ASSERT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOn));

        EXPECT_TRUE(TogglePanelPower());
        EXPECT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOff));
        EXPECT_FALSE(PanelLit());
        EXPECT_TRUE(TogglePanelPower());
        EXPECT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOn));
        EXPECT_TRUE(PanelLit());

        // Stand-by is not on: the toggle turns the panel on.
        VIDEO_POWER_MANAGEMENT standBy{sizeof standBy, 1, VideoPowerStandBy};
        ASSERT_EQ(Escape(SETPOWERMANAGEMENT, sizeof standBy, &standBy), 1);
        EXPECT_TRUE(TogglePanelPower());
        EXPECT_EQ(PowerState(), static_cast<ULONG>(VideoPowerOn));
        EXPECT_TRUE(Boxes().empty());
        host::Shutdown();
    }
}

TEST_F(DriverClientTest, WithoutPowerEscapesTheUserIsToldAndNoPowerEscapeIsSent) {
    UseModel("basic");
    escape_recorder::InstallAsDisplayDriver();
    ASSERT_TRUE(host::Boot());
    gdi_recorder::State* log = escape_recorder::Log();
    ASSERT_NE(log, nullptr);
    escape_recorder::TakeEscapes(log);

    EXPECT_FALSE(IsPowerToggleSupported());
    EXPECT_FALSE(TogglePanelPower());
    // One support query each: after the first "no" the second code is not asked.
    EXPECT_EQ(escape_recorder::TakeEscapes(log),
              (std::vector<ULONG>{QUERYESCSUPPORT, QUERYESCSUPPORT}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Sorry. The toggle power function is not supported on this device.");
    EXPECT_EQ(boxes[0].caption, u"ZEP Toggle Power");
    EXPECT_EQ(boxes[0].flags, 16u); // the stop sign, OK only
    EXPECT_TRUE(PanelLit());
}

} // namespace
