// The navigation pad on the module state of an offline view of a 240 x 320 panel: the pen
// reaches it through the video interface, the test's own thread stands in for the refresh
// thread and handles the pad's pen messages, the device clock is the manual one. The hit map
// and the icons are ZEPVideo's own resources, read from the built module.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "NavigationPad.h"
#include "OfflineView.h"
#include "VideoInterface.h"
#include "device_fixture.h"
#include "pphost.h"
#include "view_config.h"

static bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& out, const RECTL& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

using namespace video;

constexpr DWORD kValid = 0x01;
constexpr DWORD kDown = 0x02;
constexpr DWORD kPreviousDown = 0x08;

// What reached the system and the touch filter, and the refreshes and menu openings.
struct Seen {
    int samples = 0;
    int recalibrations = 0;
    int menus = 0;
    std::vector<RECTL> refreshed; // virtual rectangles the blitter was asked for
};
Seen* gSeen = nullptr;

int APIENTRY CountSample(DWORD, LONG, LONG) {
    ++gSeen->samples;
    return 1;
}
BOOL APIENTRY CountRecalibration(INT32, INT32*, INT32*, INT32*, INT32*) {
    ++gSeen->recalibrations;
    return TRUE;
}
BOOL CountMenu() {
    ++gSeen->menus;
    return FALSE;
}
void RecordRefresh(const BlitFrame&, SURFOBJ*, const RECTL* rect) {
    gSeen->refreshed.push_back(*rect);
}
BOOL APIENTRY NoCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                     BRUSHOBJ*, POINTL*, ROP4) {
    return TRUE;
}

class NavigationPadTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        host::UseManualClock(true);
        host::AdvanceClock(10000);
        gSeen = &seen_;
        // ZEPVideo's resources: the module loaded as the graphics system loads it, with the
        // chain on and a kept configuration so that its start-up check changes nothing.
        EnableDriverChain();
        SaveConfigList(view_testing::Config(480, 640, 0, CFG_KEEP_AFTER_RESET), nullptr, 0, -1);
        module_ = LoadLibraryW(u"ZEPVideo.dll");
        ASSERT_NE(module_, nullptr);
    }

    void TearDown() override {
        Handle();
        useView_.reset();
        view_.reset();
        while (HMODULE module = GetModuleHandleW(u"ZEPVideo.dll"))
            if (!FreeLibrary(module))
                break;
        gSeen = nullptr;
        host::UseManualClock(false);
        ImageTest::TearDown();
    }

    void Start(LONG width, LONG height, DWORD flags, LONG rotation = 0) {
        useView_.reset();
        view_.reset();
        const DisplayConfig config = view_testing::Config(width, height, rotation, flags);
        const OfflinePanel panel{240, 320, 16};
        OfflineGeometry geometry;
        std::string error;
        ASSERT_TRUE(ResolveOfflineGeometry(panel, config, &geometry, &error)) << error;
        virtual_.assign(geometry.VirtualBytes, 0);
        panel_.assign(geometry.PanelBytes, 0);
        view_ = std::make_unique<OfflineView>();
        ASSERT_TRUE(view_->Setup(panel, config, virtual_.data(), panel_.data(), &error)) << error;
        useView_.emplace(view_->Filter());
        FilterDevice& d = Device();
        d.Engine.RefreshThreadId = GetCurrentThreadId(); // this thread is the refresh thread
        d.Engine.LateInitDone = true;
        d.Engine.TrivialClip.iDComplexity = DC_TRIVIAL;
        d.Engine.TrivialXlate.flXlate = XO_TRIVIAL;
        d.Binding.FilterModule = module_;
        d.Binding.DeviceEntries.DrvBitBlt = NoCopy;
        d.Surfaces.DevicePrimary = &devicePrimary_;
        d.State.GenericPen = 1;
        d.State.DirectPanel = 1;
        d.Blitter = RecordRefresh;
        d.OpenMenu = CountMenu;
        const TouchClient client = {sizeof(TouchClient), module_, CountSample, CountRecalibration};
        ASSERT_TRUE(SetTouchClient(&client));
        Handle();
        seen_ = {};
    }

    // The viewport's corner to (x, y); the pad keeps its place on the panel.
    static void PanTo(LONG x, LONG y) {
        Pan(x - Device().State.Viewport.left, y - Device().State.Viewport.top, TRUE, FALSE);
    }

    // The refresh thread's work: every posted message handled, the pad's redraws counted
    // instead of drawn (there is no graphics system here). Returns the redraws asked for.
    int Handle() {
        int redraws = 0;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == RM_PADREDRAW)
                ++redraws;
            else
                HandleRefreshMessage(Device(), msg);
        }
        return redraws;
    }

    // One pen sample at a virtual point, handled as the refresh thread would.
    int Pen(DWORD flags, LONG x, LONG y) {
        const int result = TranslatePen(kValid | flags, x * 4, y * 4);
        Handle();
        return result;
    }
    // A sample at a point of the pad (from the top left of PadRect).
    void Touch(DWORD flags, LONG dx, LONG dy) {
        const RECTL pad = Device().State.PadRect;
        Pen(flags, pad.left + dx, pad.top + dy);
    }

    static RECTL Viewport() { return Device().State.Viewport; }
    static RECTL PadRect() { return Device().State.PadRect; }
    static RECTL PadPanelRect() { return Device().State.PadPanelRect; }
    static ULONG State() { return Device().State.PadState; }

    Seen seen_;
    HMODULE module_ = nullptr;
    std::unique_ptr<OfflineView> view_;
    std::optional<ScopedDevice> useView_;
    std::vector<BYTE> virtual_, panel_;
    SURFOBJ devicePrimary_{};
};

constexpr RECTL kPadOnPanel = {202, 256, 234, 288}; // the large pad's default place

// Each zone of the hit map and what a tap there does to a view in the middle of a 480 x 640
// screen: edges step by an eighth of the view, corners jump to the screen's corners, the centre
// moves nothing. The pad keeps its place on the panel; the system sees none of the stroke.
TEST_F(NavigationPadTest, EveryZoneOfTheHitMapHasItsGesture) {
    const struct {
        const char* zone;
        LONG dx, dy;
        ULONG state;
        LONG x0, y0; // the viewport's corner after the tap, from (120, 160)
    } zones[] = {
        {"top left", 5, 5, 7, 0, 0},
        {"top", 15, 5, 5, 120, 120},
        {"top right", 26, 5, 8, 240, 0},
        {"left", 5, 15, 4, 90, 160},
        {"centre", 15, 15, 2, 120, 160},
        {"right", 26, 15, 3, 150, 160},
        {"bottom left", 5, 26, 9, 0, 320},
        {"bottom", 15, 26, 6, 120, 200},
        {"bottom right", 26, 26, 10, 240, 320},
        {"band corner (9, 21)", 9, 21, 4, 90, 160},
        {"band corner (22, 10)", 22, 10, 3, 150, 160},
    };
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        Start(480, 640, 0);
        PanTo(120, 160);
        ASSERT_EQ(PadPanelRect(), kPadOnPanel);
        host::AdvanceClock(1000);
        Touch(kDown, z.dx, z.dy);
        EXPECT_EQ(State(), z.state);
        EXPECT_EQ(Viewport(), (RECTL{z.x0, z.y0, z.x0 + 240, z.y0 + 320}));
        EXPECT_EQ(PadPanelRect(), kPadOnPanel);
        // The stroke stays the pad's wherever the pen goes, and ends it idle.
        Pen(kDown | kPreviousDown, 10, 10);
        Pen(kPreviousDown, 10, 10);
        EXPECT_EQ(State(), 1u);
        EXPECT_FALSE(Device().Pad.Captured);
        EXPECT_EQ(seen_.samples, 0);
        EXPECT_EQ(seen_.menus, 0);
        // The next stroke elsewhere is the system's.
        const RECTL v = Viewport();
        Pen(kDown, v.left + 100, v.top + 100);
        EXPECT_EQ(seen_.samples, 1);
        Pen(kPreviousDown, v.left + 100, v.top + 100);
    }
}

// A held edge steps every 100 ms until the screen's edge; a held corner jumps once. The touch
// calibration is renewed once, when the pen lifts.
TEST_F(NavigationPadTest, EdgesRepeatWhileHeldAndTheCalibrationIsRenewedAtTheLift) {
    Start(480, 640, 0);
    PanTo(120, 160);
    host::AdvanceClock(1000);
    const RECTL start = PadRect();
    auto hold = [&](DWORD previous) { Pen(kDown | previous, start.left + 15, start.top + 5); };
    hold(0);
    EXPECT_EQ(Viewport().top, 120);
    const LONG expected[] = {120, 80, 80, 40, 0, 0};
    const DWORD after[] = {50, 60, 100, 101, 101, 101};
    for (size_t i = 0; i < std::size(after); ++i) {
        host::AdvanceClock(after[i]);
        hold(kPreviousDown);
        EXPECT_EQ(Viewport().top, expected[i]) << "sample " << i;
    }
    EXPECT_EQ(PadPanelRect(), kPadOnPanel);
    EXPECT_EQ(seen_.recalibrations, 0);
    Pen(kPreviousDown, start.left + 15, start.top + 5);
    EXPECT_EQ(seen_.recalibrations, 1);

    // A corner jumps at once; held, it finds nothing more to pan.
    host::AdvanceClock(1000);
    Touch(kDown, 26, 26);
    EXPECT_EQ(Viewport(), (RECTL{240, 320, 480, 640}));
    host::AdvanceClock(200);
    Touch(kDown | kPreviousDown, 26, 26);
    EXPECT_EQ(Viewport(), (RECTL{240, 320, 480, 640}));
    Touch(kPreviousDown, 26, 26);
    EXPECT_EQ(seen_.recalibrations, 2);
    EXPECT_EQ(seen_.samples, 0);
}

// Dragging the centre: the pad's centre follows the pen, its old place is repainted, no menu
// opens when the pen then rests; pushed beyond the view it takes the view along, and it never
// leaves the virtual screen or the panel.
TEST_F(NavigationPadTest, CentreDragMovesThePadInsideThePanel) {
    Start(480, 640, 0);
    PanTo(120, 160);
    const RECTL before = PadRect(); // (322, 416, 354, 448)
    Touch(kDown, 15, 15);
    ASSERT_EQ(State(), 2u);
    seen_.refreshed.clear();
    const LONG penX = before.left + 5, penY = before.top + 15; // 10 pixels to the left
    Pen(kDown | kPreviousDown, penX, penY);
    EXPECT_EQ(PadRect(), (RECTL{penX - 16, penY - 16, penX + 16, penY + 16}));
    EXPECT_EQ(PadPanelRect(), (RECTL{191, 255, 223, 287}));
    const RECTL around = {before.left - 2, before.top - 2, before.right + 2, before.bottom + 2};
    EXPECT_NE(std::find(seen_.refreshed.begin(), seen_.refreshed.end(), around),
              seen_.refreshed.end());
    EXPECT_EQ(Viewport().left, 120);
    // A small shake moves nothing; resting long opens no menu after a drag.
    host::AdvanceClock(800);
    Pen(kDown | kPreviousDown, penX + 2, penY + 2);
    Pen(kDown | kPreviousDown, penX + 2, penY + 2);
    EXPECT_EQ(PadRect().left, penX - 16);
    EXPECT_EQ(seen_.menus, 0);

    // Beyond the view's right edge: the view follows the pad, up to the screen's edge.
    Pen(kDown | kPreviousDown, 380, penY);
    EXPECT_EQ(PadRect(), (RECTL{364, penY - 16, 396, penY + 16}));
    EXPECT_EQ(Viewport().right, 396);
    Pen(kDown | kPreviousDown, 2000, 5000);
    EXPECT_EQ(PadRect(), (RECTL{448, 608, 480, 640}));
    EXPECT_EQ(Viewport(), (RECTL{240, 320, 480, 640}));
    EXPECT_EQ(PadPanelRect(), (RECTL{208, 288, 240, 320}));
    Pen(kDown | kPreviousDown, -50, -50);
    EXPECT_EQ(PadRect(), (RECTL{0, 0, 32, 32}));
    EXPECT_EQ(Viewport(), (RECTL{0, 0, 240, 320}));
    EXPECT_EQ(PadPanelRect(), (RECTL{0, 0, 32, 32}));
    Pen(kPreviousDown, -50, -50);
    EXPECT_EQ(State(), 1u);
    EXPECT_EQ(seen_.menus, 0);
    EXPECT_EQ(seen_.samples, 0);
}

// A double tap on the centre, or the centre held still for more than 500 ms, opens the popup
// menu; two taps further apart do not.
TEST_F(NavigationPadTest, DoubleTapOrLongPressOnTheCentreOpensTheMenu) {
    Start(480, 640, 0);
    Touch(kDown, 15, 15);
    host::AdvanceClock(100);
    Touch(kPreviousDown, 15, 15);
    host::AdvanceClock(300);
    Touch(kDown, 16, 14);
    EXPECT_EQ(seen_.menus, 1);
    Touch(kPreviousDown, 16, 14);

    host::AdvanceClock(600);
    Touch(kDown, 15, 15);
    Touch(kPreviousDown, 15, 15);
    EXPECT_EQ(seen_.menus, 1); // the first tap of a new pair

    host::AdvanceClock(600);
    Touch(kDown, 15, 15);
    host::AdvanceClock(400);
    Touch(kDown | kPreviousDown, 15, 15);
    EXPECT_EQ(seen_.menus, 1);
    host::AdvanceClock(200);
    Touch(kDown | kPreviousDown, 16, 15);
    EXPECT_EQ(seen_.menus, 2);
    Touch(kPreviousDown, 16, 15);
    // A second tap on an edge is no double tap of the centre.
    host::AdvanceClock(600);
    Touch(kDown, 26, 15);
    Touch(kPreviousDown, 26, 15);
    Touch(kDown, 26, 15);
    EXPECT_EQ(seen_.menus, 2);
    Touch(kPreviousDown, 26, 15);
}

// With the whole virtual screen in view the pad is 16 pixels and all of it is its centre.
TEST_F(NavigationPadTest, SmallPadIsAllCentre) {
    Start(480, 640, CFG_ZOOM);
    ASSERT_EQ(Device().State.PadSmall, 1u);
    ASSERT_EQ(PadPanelRect(), (RECTL{218, 272, 234, 288}));
    const RECTL pad = PadRect();
    for (const POINTL p : {POINTL{0, 0}, POINTL{pad.right - pad.left - 1, 0}, POINTL{3, 20},
                           POINTL{pad.right - pad.left - 1, pad.bottom - pad.top - 1}}) {
        host::AdvanceClock(1000);
        Touch(kDown, p.x, p.y);
        EXPECT_EQ(State(), 2u);
        Touch(kPreviousDown, p.x, p.y);
        EXPECT_EQ(State(), 1u);
    }
    EXPECT_EQ(Viewport(), (RECTL{0, 0, 480, 640}));
    EXPECT_EQ(seen_.samples, 0);
}

// A hidden pad takes no pen and asks for no drawing.
TEST_F(NavigationPadTest, HiddenPadTakesNoPenAndIsNotDrawn) {
    Start(480, 640, CFG_HIDE_NAV_PAD);
    Touch(kDown, 15, 15);
    EXPECT_EQ(seen_.samples, 1);
    EXPECT_EQ(State(), 1u);
    Touch(kPreviousDown, 15, 15);
    EXPECT_EQ(seen_.samples, 2);
    RefreshRect(Device(), PadRect());
    EXPECT_EQ(Handle(), 0);

    // A stroke the pad holds ends at the pad when the pad is hidden meanwhile, or a zoom point
    // is asked for: its gesture sees the lift, and the system none of the stroke.
    for (const bool pick : {false, true}) {
        SCOPED_TRACE(pick ? "zoom point asked for" : "hidden");
        Start(480, 640, 0);
        PanTo(120, 160);
        host::AdvanceClock(1000);
        Touch(kDown, 26, 15);
        ASSERT_EQ(State(), 3u);
        if (pick)
            Device().PickZoom = true;
        else
            Device().LiveConfig.Flags |= CFG_HIDE_NAV_PAD;
        Pen(kDown | kPreviousDown, 200, 200);
        Pen(kPreviousDown, 200, 200);
        EXPECT_EQ(State(), 1u);
        EXPECT_FALSE(Device().Pad.Captured);
        EXPECT_EQ(seen_.samples, 0);
        EXPECT_EQ(seen_.recalibrations, 1); // the stroke's pan, renewed at its lift
        EXPECT_EQ(Device().PickZoom.load(), pick);
    }
}

// A refresh that meets the pad asks for one redraw, one elsewhere none; however many redraws
// wait, the refresh thread takes them all at once and leaves the other messages queued.
TEST_F(NavigationPadTest, RefreshesMeetingThePadAskForOneRedrawAndRedrawsCollapse) {
    Start(480, 640, 0);
    RefreshRect(Device(), RECTL{0, 0, 100, 100});
    EXPECT_EQ(Handle(), 0);
    RefreshRect(Device(), RECTL{210, 280, 220, 300});
    EXPECT_EQ(Handle(), 1);

    for (int i = 0; i < 10; ++i) {
        PostThreadMessageW(GetCurrentThreadId(), RM_PADREDRAW, 0, 0);
        if (i == 4)
            PostThreadMessageW(GetCurrentThreadId(), RM_REFRESHALL, 0, 0);
    }
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, RM_PADREDRAW);
    HandleRefreshMessage(Device(), msg);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, RM_REFRESHALL);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The state's icon: a redraw is asked for only when the icon changes.
TEST_F(NavigationPadTest, StateChangesRedrawWhenTheIconChanges) {
    Start(480, 640, 0);
    SetPadState(Device(), 3);
    EXPECT_EQ(Handle(), 1);
    SetPadState(Device(), 3);
    EXPECT_EQ(Handle(), 0);
    SetPadState(Device(), 11); // the large pad shows its idle icon while a zoom point is chosen
    EXPECT_EQ(Handle(), 1);
    SetPadState(Device(), 1);
    EXPECT_EQ(Handle(), 0);

    Start(480, 640, CFG_ZOOM); // the small pad: one icon for every state but two
    SetPadState(Device(), 1);
    Handle();
    for (ULONG state : {3u, 7u, 10u, 1u})
        SetPadState(Device(), state);
    EXPECT_EQ(Handle(), 0);
    SetPadState(Device(), 2);
    EXPECT_EQ(Handle(), 1);
    SetPadState(Device(), 11);
    EXPECT_EQ(Handle(), 1);
}

// ZEPVideo holds every icon a state shows, at the pad's size, and the hit map as a 16-colour
// bitmap of 32 x 32.
TEST_F(NavigationPadTest, ZEPVideoHoldsThePadsIconsAndHitMap) {
    for (bool small : {false, true}) {
        for (ULONG state = 1; state <= 11; ++state) {
            const UINT id = PadIconOf(state, small);
            SCOPED_TRACE(id);
            HRSRC group = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
            ASSERT_NE(group, nullptr);
            const auto* bytes =
                static_cast<const BYTE*>(LockResource(LoadResource(module_, group)));
            ASSERT_NE(bytes, nullptr);
            ASSERT_GE(SizeofResource(module_, group), 6u + 14u);
            EXPECT_EQ(bytes[4], 1); // one image
            EXPECT_EQ(bytes[6], small ? 16 : 32);
            EXPECT_EQ(bytes[7], small ? 16 : 32);
        }
    }
    HRSRC map = FindResourceW(module_, MAKEINTRESOURCEW(kPadHitMapBitmap), RT_BITMAP);
    ASSERT_NE(map, nullptr);
    BITMAPINFOHEADER header;
    std::memcpy(&header, LockResource(LoadResource(module_, map)), sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 32);
    EXPECT_EQ(header.biBitCount, 4);
    // Without the module's hit map every touch of the large pad is its centre.
    Start(480, 640, 0);
    Device().Binding.FilterModule = nullptr;
    EXPECT_EQ(PadHitTest(Device(), 1, 1), 2u);
    EXPECT_EQ(PadHitTest(Device(), 32, 1), 1u);
    EXPECT_EQ(PadHitTest(Device(), -1, 1), 1u);
}

// Escape 425037 puts the pad's corner at a virtual point, kept on the virtual screen; the view
// follows a pad put beyond it.
TEST_F(NavigationPadTest, MoveEscapePutsThePadsCorner) {
    Start(480, 640, 0);
    PanTo(120, 160);
    auto moveTo = [](LONG x, LONG y) {
        const LONG in[2] = {x, y};
        return DrvEscape(FilterPdev(), nullptr, kEscapeMovePadTo, sizeof in, const_cast<LONG*>(in),
                         0, nullptr);
    };
    EXPECT_EQ(moveTo(300, 400), 1u);
    EXPECT_EQ(PadRect(), (RECTL{300, 400, 332, 432}));
    EXPECT_EQ(PadPanelRect(), (RECTL{180, 240, 212, 272}));
    EXPECT_GE(Handle(), 1);
    EXPECT_EQ(moveTo(10, 20), 1u);
    EXPECT_EQ(PadRect(), (RECTL{10, 20, 42, 52}));
    EXPECT_EQ(Viewport(), (RECTL{10, 20, 250, 340}));
    EXPECT_EQ(PadPanelRect(), (RECTL{0, 0, 32, 32}));
    EXPECT_EQ(moveTo(INT32_MAX, INT32_MIN), 1u);
    EXPECT_EQ(PadRect(), (RECTL{448, 0, 480, 32}));
    EXPECT_EQ(Viewport(), (RECTL{240, 0, 480, 320}));
}

} // namespace
