// The refresh engine on the module state of an offline view: the device driver's copy of a
// refreshed rectangle, pans and their clamps, zooming in at a point, key and edge panning, and
// the refresh thread's handling of its messages.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "FilterDevice.h"
#include "OfflineView.h"
#include "ViewGeometry.h"
#include "device_fixture.h"
#include "offline_engine_fixture.h"
#include "pphost.h"
#include "view_config.h"

namespace {

using namespace video;

// The device driver's copies to its panel, as the engine asked for them.
struct DeviceCopy {
    SURFOBJ* target;
    SURFOBJ* source;
    RECTL rect;
    POINTL sourcePoint;
    ROP4 rop4;
};
std::vector<DeviceCopy> gCopies;

BOOL APIENTRY RecordBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip,
                           XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint, POINTL*, BRUSHOBJ*,
                           POINTL*, ROP4 rop4) {
    EXPECT_EQ(clip->iDComplexity, DC_TRIVIAL);
    EXPECT_EQ(xlate->flXlate, static_cast<FLONG>(XO_TRIVIAL));
    gCopies.push_back({target, source, *rect, *sourcePoint, rop4});
    return TRUE;
}

// An offline view of a 240 x 320 16-bit panel with the engine started over it: a device
// driver that records its copies, and the device's primary surface.
class RefreshEngineTest : public testing_support::OfflineEngineTest {
  protected:
    void SetUp() override {
        OfflineEngineTest::SetUp();
        host::UseManualClock(true);
        gCopies.clear();
    }
    void TearDown() override {
        OfflineEngineTest::TearDown();
        host::UseManualClock(false);
    }

    // The engine's own refresh thread serves what is posted (a zoom, a pan message).
    void Start(LONG width, LONG height, LONG rotation, DWORD flags) {
        StartView(view_testing::Config(width, height, rotation, flags), Refresh::Engine, 16,
                  RecordBitBlt);
    }

    static RECTL Viewport() { return Device().State.Viewport; }
};

bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(RefreshEngineTest, ShadowPanelIsCopiedToTheDeviceWhereTheRectangleIsShown) {
    Start(480, 640, 90, CFG_ZOOM);
    const RECTL rect = {10, 20, 110, 60};
    RefreshRect(Device(), rect);
    ASSERT_EQ(gCopies.size(), 1u);
    RECTL expected;
    {
        EngineGuard guard(Device().Lock);
        RectToPanel(Device(), &rect, &expected);
    }
    EXPECT_TRUE(gCopies[0].rect == expected);
    EXPECT_EQ(gCopies[0].target, &devicePrimary_);
    EXPECT_EQ(gCopies[0].source, &Device().Surfaces.PanelImage);
    EXPECT_EQ(gCopies[0].sourcePoint.x, expected.left);
    EXPECT_EQ(gCopies[0].sourcePoint.y, expected.top);
    EXPECT_EQ(gCopies[0].rop4, 0xCCCCu);

    // A direct panel is written by the blitter itself.
    Device().State.DirectPanel = 1;
    RefreshRect(Device(), rect);
    EXPECT_EQ(gCopies.size(), 1u);
}

TEST_F(RefreshEngineTest, PanIsClampedToTheVirtualScreen) {
    const struct {
        const char* label;
        LONG startX, startY; // viewport's top-left before the pan
        LONG dx, dy;
        LONG endX, endY;
    } cases[] = {
        {"left past the edge", 4, 0, -10, 0, 0, 0},
        {"at the edge", 0, 0, -10, 0, 0, 0},
        {"right past the edge", 220, 0, 50, 0, 240, 0},
        {"down and left", 100, 100, -30, 500, 70, 320},
        {"far outside values", 100, 100, INT32_MIN, INT32_MAX, 0, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(480, 640, 0, 0);
        Pan(c.startX, c.startY, TRUE, FALSE);
        gCopies.clear();
        EXPECT_TRUE(Pan(c.dx, c.dy, TRUE, TRUE));
        EXPECT_TRUE(Viewport() == (RECTL{c.endX, c.endY, c.endX + 240, c.endY + 320}));
        // A pan that moved refreshes the whole new viewport last (the pad's old place may come
        // first); one that did not, nothing.
        const bool moved = c.endX != c.startX || c.endY != c.startY;
        ASSERT_EQ(gCopies.empty(), !moved);
        if (moved) {
            EXPECT_TRUE(gCopies.back().rect == (RECTL{0, 0, 240, 320}));
        }
    }
}

TEST_F(RefreshEngineTest, ViewAsLargeAsTheVirtualScreenDoesNotMove) {
    Start(200, 640, 0, 0); // narrower than the panel: one to one, nothing to pan sideways
    const RECTL before = Viewport();
    Pan(-10, 0, TRUE, TRUE);
    Pan(10, 0, TRUE, TRUE);
    EXPECT_TRUE(Viewport() == before);
    Pan(0, 50, TRUE, TRUE);
    EXPECT_EQ(Viewport().top, 50);
    EXPECT_EQ(Viewport().left, before.left);
}

TEST_F(RefreshEngineTest, ZoomInAtCentresTheOneToOneViewOnThePoint) {
    Start(480, 640, 0, CFG_ZOOM);
    ASSERT_TRUE(view_->Scaled());
    EXPECT_TRUE(ZoomInAt(Device(), POINTL{400, 500}));
    EXPECT_EQ(Device().LiveConfig.Flags & CFG_ZOOM, 0u);
    EXPECT_TRUE(Viewport() == (RECTL{240, 320, 480, 640}));

    Start(480, 640, 0, CFG_ZOOM);
    ZoomInAt(Device(), POINTL{200, 300});
    EXPECT_TRUE(Viewport() == (RECTL{80, 140, 320, 460}));
}

TEST_F(RefreshEngineTest, ArrowKeysPanAnEighthOfTheView) {
    const struct {
        UINT key;
        LONG startX, startY;
        LONG endX, endY;
    } cases[] = {
        {VK_LEFT, 100, 0, 70, 0},   // one eighth of 240
        {VK_RIGHT, 100, 0, 130, 0}, // min(30, 480 - 340)
        {VK_LEFT, 20, 0, 0, 0},     // no further than the edge
        {VK_DOWN, 0, 300, 0, 320},  // min(40, 640 - 620)
        {VK_UP, 0, 300, 0, 260},    {VK_RETURN, 100, 100, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Start(480, 640, 0, 0);
        Pan(c.startX, c.startY, TRUE, FALSE);
        MSG msg{};
        msg.message = RM_KEYPAN;
        msg.wParam = 0x00010000u | c.key; // the high half is not the key
        HandleRefreshMessage(Device(), msg);
        EXPECT_EQ(Viewport().left, c.endX);
        EXPECT_EQ(Viewport().top, c.endY);
        EXPECT_FALSE(Device().Engine.PanBusy);
    }
}

TEST_F(RefreshEngineTest, PenAtTheEdgePansThreePixelsAtMostEveryFiftyMilliseconds) {
    Start(480, 640, 0, 0);
    Pan(100, 100, TRUE, FALSE);
    host::AdvanceClock(1000);
    auto edgePan = [](LONG x, LONG y) {
        MSG msg{};
        msg.message = RM_EDGEPAN;
        msg.wParam = 0x01;
        msg.lParam =
            static_cast<LPARAM>((static_cast<DWORD>(y) << 16) | (static_cast<DWORD>(x) & 0xFFFF));
        HandleRefreshMessage(Device(), msg);
    };
    edgePan(103, 200); // inside the left band
    EXPECT_EQ(Viewport().left, 97);
    host::AdvanceClock(40);
    edgePan(100, 200);
    EXPECT_EQ(Viewport().left, 97); // too soon
    host::AdvanceClock(20);
    edgePan(100, 200);
    EXPECT_EQ(Viewport().left, 94);
    host::AdvanceClock(60);
    edgePan(200, 415); // bottom band: down
    EXPECT_EQ(Viewport().left, 94);
    EXPECT_EQ(Viewport().top, 103);
    host::AdvanceClock(60);
    edgePan(200, 300); // not near an edge
    EXPECT_TRUE(Viewport() == (RECTL{94, 103, 334, 423}));
}

TEST_F(RefreshEngineTest, PostedRectangleIsRefreshedWhereItIsStillInTheView) {
    Start(480, 640, 0, 0);
    Pan(100, 100, TRUE, FALSE);
    gCopies.clear();
    MSG msg{};
    msg.message = RM_REFRESHRECT;
    msg.wParam = 50 | (90u << 16);   // left 50, top 90
    msg.lParam = 150 | (200u << 16); // right 150, bottom 200
    HandleRefreshMessage(Device(), msg);
    ASSERT_EQ(gCopies.size(), 1u);
    EXPECT_TRUE(gCopies[0].rect == (RECTL{0, 0, 50, 100})); // (100, 100)-(150, 200) on the panel

    gCopies.clear();
    msg.wParam = 0;
    msg.lParam = 50 | (50u << 16); // wholly outside the view
    HandleRefreshMessage(Device(), msg);
    EXPECT_TRUE(gCopies.empty());
}

TEST_F(RefreshEngineTest, NothingIsRefreshedWithoutSurfaces) {
    Start(480, 640, 0, CFG_ZOOM);
    Device().Surfaces.DevicePrimary = nullptr; // the surface has been disabled
    RefreshRect(Device(), RECTL{0, 0, 10, 10});
    MSG msg{};
    msg.message = RM_REFRESHALL;
    HandleRefreshMessage(Device(), msg);
    EXPECT_TRUE(gCopies.empty());
}

// The touch client's recalibration runs when the view moves and it asked for it.
int gRecalibrations = 0;
BOOL APIENTRY CountRecalibration(INT32, INT32*, INT32*, INT32*, INT32*) {
    ++gRecalibrations;
    return 7;
}

TEST_F(RefreshEngineTest, TouchClientRecalibratesWhenTheViewMoves) {
    Start(480, 640, 0, 0);
    EXPECT_EQ(NotifyRecalibrate(Device()), 0); // no client yet
    Device().Touch.ClientModule = reinterpret_cast<HMODULE>(&gRecalibrations);
    Device().Touch.Recalibrate = CountRecalibration;
    gRecalibrations = 0;
    EXPECT_EQ(NotifyRecalibrate(Device()), 7);
    Pan(10, 0, FALSE, TRUE);
    Pan(10, 0, FALSE, FALSE);
    Pan(-1000, 0, FALSE, TRUE); // moves back to 0
    Pan(-10, 0, FALSE, TRUE);   // does not move
    EXPECT_EQ(gRecalibrations, 3);
}

} // namespace

namespace {

// Waits (real time, at most 10 s) until `done` holds.
template <typename Condition>
bool WaitFor(Condition done) {
    for (int i = 0; i < 10000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the device clock is manual
    }
    return done();
}

// The surface being disabled: once the refresh thread has been stopped, nothing starts another
// one (a pen or key post, a refresh, the lazy start) until the next enable of the surface.
TEST_F(RefreshEngineTest, NoRefreshThreadStartsWhileTheSurfaceIsDisabled) {
    Start(480, 640, 0, 0);
    ASSERT_NE(StartRefreshThread(Device()), nullptr);
    StopRefreshThread(Device());
    EXPECT_FALSE(PostRefreshMessage(Device(), RM_KEYPAN, VK_LEFT, 0x80));
    Device().Engine.LateInitDone = false;
    EXPECT_FALSE(PostRefreshMessage(Device(), RM_EDGEPAN, 0x02, 0));
    EXPECT_EQ(StartRefreshThread(Device()), nullptr);
    EngineGuard guard(Device().Lock);
    EXPECT_EQ(Device().Engine.RefreshThread, nullptr);
    EXPECT_EQ(Device().Engine.RefreshThreadId.load(), 0u);
}

// The graphics system disables the surface holding its lock. A refresh thread drawing the pad
// at that moment waits for that lock (here a lock of the test's, taken by the pad's drawing):
// stopping it must not wait for it, and it ends on its own once the lock is free.
std::mutex gGraphicsLock;
std::atomic<int> gPaintsEntered{0};

void PaintUnderTheGraphicsLock(FilterDevice&, HMODULE, UINT, POINTL) {
    ++gPaintsEntered;
    std::lock_guard graphics(gGraphicsLock);
}

TEST_F(RefreshEngineTest, StoppingDoesNotWaitForAThreadWaitingOnTheGraphicsSystem) {
    Start(480, 640, 0, 0);
    int surfaceObject = 0;
    Device().Surfaces.SurfaceObject = &surfaceObject; // the pad is drawn on a primary
    Device().PaintPad = PaintUnderTheGraphicsLock;
    gPaintsEntered = 0;
    ASSERT_NE(StartRefreshThread(Device()), nullptr);
    std::unique_lock graphics(gGraphicsLock);
    ASSERT_TRUE(PostRefreshMessage(Device(), RM_PADREDRAW, 0, 0));
    ASSERT_TRUE(WaitFor([] { return gPaintsEntered.load() == 1; }));
    StopRefreshThread(Device()); // returns although the thread cannot go on
    {
        EngineGuard guard(Device().Lock);
        EXPECT_EQ(Device().Engine.RefreshThread, nullptr);
        EXPECT_EQ(Device().Engine.RetiredCount, 1u);
    }
    EXPECT_FALSE(PostRefreshMessage(Device(), RM_REFRESHALL, 0, 0));
    graphics.unlock();
    WaitForRetiredRefreshThreads(Device());
    EngineGuard guard(Device().Lock);
    EXPECT_EQ(Device().Engine.RetiredCount, 0u);
    EXPECT_EQ(Device().Engine.GraphicsThread, 0u);
    EXPECT_EQ(gPaintsEntered.load(), 1);
}

} // namespace
