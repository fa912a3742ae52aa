// The video interface on the module state of an offline view: the table and its size rule (and
// ZEPVideo's export of it), the touch client's registration, the state copy, arrow keys turned
// with the picture, pen samples taken for zooming, edge panning, the moving view or handed on
// to a recording pen sink, and the re-basing of calibration points.
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Blitters.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "Engine.h"
#include "OfflineView.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "VideoInterface.h"
#include "ViewGeometry.h"
#include "device_fixture.h"
#include "offline_engine_fixture.h"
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

constexpr DWORD kDown = 0x02;         // the pen touches the panel
constexpr DWORD kPreviousDown = 0x08; // the sample before was down
constexpr DWORD kValid = 0x01;

// ---- The touch filter ------------------------------------------------------------------------

struct PenSample {
    DWORD flags;
    LONG x, y;
    bool operator==(const PenSample&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PenSample& s) {
    return out << "{" << s.flags << ", " << s.x << ", " << s.y << "}";
}

struct FakeTouchFilter {
    std::vector<PenSample> samples;
    int sinkAnswer = 5;
    int recalibrations = 0;
    bool lockFreeInSink = true; // another thread could take the engine lock in every sink call
};
FakeTouchFilter* gTouch = nullptr;

int APIENTRY RecordPen(DWORD flags, LONG x, LONG y) {
    gTouch->samples.push_back({flags, x, y});
    bool free = false;
    std::thread probe([&free] {
        if (Device().Lock.try_lock()) {
            free = true;
            Device().Lock.unlock();
        }
    });
    probe.join();
    gTouch->lockFreeInSink = gTouch->lockFreeInSink && free;
    return gTouch->sinkAnswer;
}

BOOL APIENTRY CountRecalibration(INT32 count, INT32* screenX, INT32* screenY, INT32* rawX,
                                 INT32* rawY) {
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(!screenX && !screenY && !rawX && !rawY);
    ++gTouch->recalibrations;
    return TRUE;
}

const HMODULE kTouchModule = reinterpret_cast<HMODULE>(uintptr_t{0x70C});

TouchClient Client(DWORD size = sizeof(TouchClient)) {
    return {size, kTouchModule, RecordPen, CountRecalibration};
}

BOOL APIENTRY FakeDeviceCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                             POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return TRUE;
}

// ---- Fixture ---------------------------------------------------------------------------------

using view_testing::Config;

// An offline view of a 240 x 320 16-bit panel with the engine started over it, a registered
// touch filter that records the samples handed on, and the test's own thread standing in for
// the refresh thread.
class VideoInterfaceTest : public testing_support::OfflineEngineTest {
  protected:
    void SetUp() override {
        OfflineEngineTest::SetUp();
        host::UseManualClock(true);
        gTouch = &touch_;
    }

    void TearDown() override {
        OfflineEngineTest::TearDown();
        gTouch = nullptr;
        host::UseManualClock(false);
    }

    void Start(LONG width, LONG height, LONG rotation, DWORD flags, bool registerClient = true) {
        StartView(Config(width, height, rotation, flags), Refresh::TestThread, 16, FakeDeviceCopy);
        Device().State.GenericPen = 1;
        if (registerClient) {
            const TouchClient client = Client();
            ASSERT_TRUE(SetTouchClient(&client));
        }
        touch_ = {};
        Posted();
    }

    // The viewport's top-left corner to (x, y), as the refresh engine pans.
    static void PanTo(LONG x, LONG y) {
        Pan(x - Device().State.Viewport.left, y - Device().State.Viewport.top, TRUE, FALSE);
    }

    // A pen sample at a virtual pixel, in quarter pixels.
    static int Pen(DWORD flags, LONG x, LONG y) { return TranslatePen(flags, 4 * x, 4 * y); }

    FakeTouchFilter touch_;
};

// ---- The table -------------------------------------------------------------------------------

TEST_F(VideoInterfaceTest, TableIsFilledOnlyWhenItHasThisHostsSize) {
    Device().Binding.FilterModule = reinterpret_cast<HMODULE>(uintptr_t{0x2E9});
    // The device's 28 and 32 bytes are one pointer short of the table, and the table, here.
    for (DWORD size : {DWORD{0}, DWORD{28}, DWORD{32}, DWORD{sizeof(VideoInterface) - 8},
                       DWORD{sizeof(VideoInterface) - 1}}) {
        SCOPED_TRACE(size);
        VideoInterface table;
        std::memset(&table, 0xA5, sizeof table);
        table.InterfaceSize = size;
        const VideoInterface before = table;
        EXPECT_FALSE(FillVideoInterface(&table));
        EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
    }
    for (DWORD size : {DWORD{sizeof(VideoInterface)}, DWORD{sizeof(VideoInterface) + 8}}) {
        SCOPED_TRACE(size);
        VideoInterface table;
        std::memset(&table, 0xA5, sizeof table);
        table.InterfaceSize = size;
        EXPECT_TRUE(FillVideoInterface(&table));
        EXPECT_EQ(table.InterfaceSize, size);
        EXPECT_EQ(table.Module, Device().Binding.FilterModule);
        EXPECT_EQ(table.GetState, &GetState);
        EXPECT_EQ(table.Pan, &Pan);
        EXPECT_EQ(table.TranslateKey, &TranslateKey);
        EXPECT_EQ(table.TranslatePen, &TranslatePen);
        EXPECT_EQ(table.MapPoints, &MapPoints);
        EXPECT_EQ(table.SetTouchClient, &SetTouchClient);
    }
    EXPECT_FALSE(FillVideoInterface(nullptr));
    Device().Binding.FilterModule = nullptr;
}

TEST_F(VideoInterfaceTest, ZEPVideoExportsTheTableWithItsOwnModule) {
    // The chain on with a kept configuration, so that loading the filter takes no safety path.
    EnableDriverChain();
    DisplayConfig config = Config(480, 640, 0, CFG_KEEP_AFTER_RESET);
    SaveConfigList(config, nullptr, 0, -1);
    HMODULE filter = LoadLibraryW(u"ZEPVideo.dll");
    ASSERT_NE(filter, nullptr);
    using GetVideoInterfaceFn = BOOL(APIENTRY*)(VideoInterface*);
    const auto get = reinterpret_cast<GetVideoInterfaceFn>(
        reinterpret_cast<void (*)()>(GetProcAddressW(filter, u"GetVideoInterface")));
    ASSERT_NE(get, nullptr);

    VideoInterface table{};
    table.InterfaceSize = sizeof(VideoInterface) - 8;
    EXPECT_FALSE(get(&table));
    EXPECT_EQ(table.Module, nullptr);
    table.InterfaceSize = sizeof(VideoInterface);
    ASSERT_TRUE(get(&table));
    EXPECT_EQ(table.Module, filter);
    // The module's own entries, not this program's copies.
    EXPECT_NE(table.GetState, &GetState);
    EXPECT_NE(table.TranslatePen, nullptr);
    EXPECT_NE(table.SetTouchClient, nullptr);
    while (HMODULE module = GetModuleHandleW(u"ZEPVideo.dll"))
        if (!FreeLibrary(module))
            break;
}

// ---- Touch client and state ------------------------------------------------------------------

TEST_F(VideoInterfaceTest, TouchClientIsCopiedAndRecalibrated) {
    Start(480, 640, 0, CFG_ZOOM, false);
    EXPECT_FALSE(SetTouchClient(nullptr));
    TouchClient client = Client();
    EXPECT_TRUE(SetTouchClient(&client));
    EXPECT_EQ(touch_.recalibrations, 1);
    client.ClientModule = nullptr; // the record was copied: changing it changes nothing
    EXPECT_EQ(Device().Touch.ClientModule, kTouchModule);
    EXPECT_EQ(Device().Touch.PenSink, &RecordPen);
    EXPECT_EQ(Device().Touch.Recalibrate, &CountRecalibration);

    // A short record is refused and the earlier client stays.
    TouchClient shorter = {sizeof(TouchClient) - 1, reinterpret_cast<HMODULE>(uintptr_t{1}),
                           nullptr, nullptr};
    EXPECT_FALSE(SetTouchClient(&shorter));
    EXPECT_EQ(Device().Touch.ClientModule, kTouchModule);
    EXPECT_EQ(Device().Touch.PenSink, &RecordPen);
    EXPECT_EQ(touch_.recalibrations, 1);
    // The device's 16 bytes are short of the record here.
    shorter.ClientSize = 16;
    EXPECT_FALSE(SetTouchClient(&shorter));
    EXPECT_EQ(Device().Touch.ClientModule, kTouchModule);
}

TEST_F(VideoInterfaceTest, GetStateCopiesTheStateBlockAndTheLiveConfiguration) {
    Start(480, 640, 90, 0);
    Device().State.RawPen = 1;
    // Exactly as large as the records, so that a longer copy is caught.
    auto state = std::make_unique<BYTE[]>(376);
    auto config = std::make_unique<BYTE[]>(164);
    EXPECT_TRUE(GetState(reinterpret_cast<VideoState*>(state.get()),
                         reinterpret_cast<DisplayConfig*>(config.get())));
    EXPECT_EQ(std::memcmp(state.get(), &Device().State, 376), 0);
    EXPECT_EQ(std::memcmp(config.get(), &Device().LiveConfig, 164), 0);
    EXPECT_TRUE(std::all_of(state.get(), state.get() + 264, [](BYTE b) { return b == 0; }));
    LONG panel[2];
    std::memcpy(panel, state.get() + 272, sizeof panel);
    EXPECT_EQ(panel[0], 240);
    EXPECT_EQ(panel[1], 320);
    LONG rawPen;
    std::memcpy(&rawPen, state.get() + 284, sizeof rawPen);
    EXPECT_EQ(rawPen, 1);
    LONG rotation;
    std::memcpy(&rotation, config.get() + 76, sizeof rotation);
    EXPECT_EQ(rotation, 90);

    VideoState s;
    DisplayConfig c;
    EXPECT_FALSE(GetState(nullptr, &c));
    EXPECT_FALSE(GetState(&s, nullptr));
}

// ---- Keys ------------------------------------------------------------------------------------

TEST_F(VideoInterfaceTest, ArrowKeysAreTurnedWithThePicture) {
    const DWORD arrows[] = {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN};
    const struct {
        LONG rotation;
        DWORD turned[4]; // LEFT, UP, RIGHT, DOWN become
    } cases[] = {
        {0, {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}},
        {90, {VK_UP, VK_RIGHT, VK_DOWN, VK_LEFT}},
        {180, {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP}},
        {270, {VK_DOWN, VK_LEFT, VK_UP, VK_RIGHT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        Start(640, 640, c.rotation, 0);
        for (int i = 0; i < 4; ++i) {
            DWORD key = 0xABCD0000u | arrows[i];
            DWORD flags = 0x80;
            EXPECT_FALSE(TranslateKey(&key, &flags)); // not taken without arrow panning
            EXPECT_EQ(key, 0xABCD0000u | c.turned[i]);
            EXPECT_EQ(flags, 0x80u);
        }
        for (DWORD other : {DWORD{VK_RETURN}, DWORD{VK_HOME}, DWORD{0x29}, DWORD{0x2500}}) {
            DWORD key = other;
            DWORD flags = 0x80;
            EXPECT_FALSE(TranslateKey(&key, &flags));
            EXPECT_EQ(key, other);
        }
    }
    EXPECT_TRUE(Posted().empty());
}

TEST_F(VideoInterfaceTest, ArrowsPanTheOneToOneViewWhenTheConfigurationAsks) {
    const struct {
        const char* label;
        DWORD configFlags;
        DWORD keyFlags;
        bool rawPen;
        bool taken;
    } cases[] = {
        {"arrow panning, key down", CFG_ARROW_PAN, 0x80, false, true},
        {"arrow panning, key down with other flags", CFG_ARROW_PAN, 0x000300C1, false, true},
        {"arrow panning, key up", CFG_ARROW_PAN, 0x40, false, false},
        {"arrow panning while scaled", CFG_ARROW_PAN | CFG_ZOOM, 0x80, false, false},
        {"no arrow panning", 0, 0x80, false, false},
        {"raw pen", CFG_ARROW_PAN, 0x80, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(640, 480, 90, c.configFlags);
        Device().State.RawPen = c.rawPen ? 1 : 0;
        PanTo(200, 100);
        Posted();
        DWORD key = 0x00120000u | VK_LEFT; // the user's left is the virtual screen's up
        DWORD flags = c.keyFlags;
        EXPECT_EQ(TranslateKey(&key, &flags), c.taken ? TRUE : FALSE);
        EXPECT_EQ(key, c.rawPen ? (0x00120000u | VK_LEFT) : (0x00120000u | VK_UP));
        const std::vector<MSG> posted = Posted();
        ASSERT_EQ(posted.size(), c.taken ? 1u : 0u);
        if (!c.taken)
            continue;
        EXPECT_EQ(posted[0].message, RM_KEYPAN);
        EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(key));
        EXPECT_EQ(posted[0].lParam, static_cast<LPARAM>(c.keyFlags));
        // The refresh thread moves the view up by an eighth of its height.
        HandleRefreshMessage(Device(), posted[0]);
        EXPECT_EQ(Device().State.Viewport, (RECTL{200, 70, 520, 310}));
    }
    DWORD key = VK_LEFT;
    EXPECT_FALSE(TranslateKey(&key, nullptr));
    EXPECT_FALSE(TranslateKey(nullptr, &key));
}

// ---- Pen -------------------------------------------------------------------------------------

TEST_F(VideoInterfaceTest, SamplesGoToThePenSinkAsTheyCame) {
    Start(480, 640, 0, CFG_ZOOM);
    EXPECT_EQ(TranslatePen(kValid | kDown, 801, 1203), 5);
    touch_.sinkAnswer = 0;
    EXPECT_EQ(TranslatePen(kValid | kPreviousDown, -7, 2), 0);
    EXPECT_EQ(touch_.samples, (std::vector<PenSample>{{kValid | kDown, 801, 1203},
                                                      {kValid | kPreviousDown, -7, 2}}));
    EXPECT_TRUE(touch_.lockFreeInSink);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(VideoInterfaceTest, QuarterPixelsTruncateTowardZero) {
    // One to one over the whole virtual screen: raw pen samples come back as panel pixels.
    Start(240, 320, 0, 0);
    Device().State.RawPen = 1;
    const struct {
        LONG x;
        LONG panelX;
    } cases[] = {{-3, 0}, {-1, 0}, {3, 0}, {4, 1}, {-4, -1}, {-5, -1}, {-8, -2}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        touch_.samples.clear();
        TranslatePen(kDown, c.x, 400);
        ASSERT_EQ(touch_.samples.size(), 1u);
        EXPECT_EQ(touch_.samples[0].x, 4 * c.panelX);
        EXPECT_EQ(touch_.samples[0].y, 400);
    }
}

TEST_F(VideoInterfaceTest, PenNearTheEdgeOfAPannedViewPans) {
    const struct {
        const char* label;
        LONG width, height;
        DWORD flags;
        LONG x, y; // virtual pixel
        bool edge;
    } cases[] = {
        // 1:1 480 x 640 with the view at (100, 100, 340, 420).
        {"inside the band", 480, 640, 0, 105, 105, false},
        {"inside, far corner", 480, 640, 0, 334, 414, false},
        {"left band", 480, 640, 0, 104, 200, true},
        {"top band", 480, 640, 0, 200, 102, true},
        {"right band", 480, 640, 0, 335, 200, true},
        {"bottom band", 480, 640, 0, 200, 415, true},
        {"outside the view", 480, 640, 0, 50, 50, true},
        // The whole virtual screen in view: nothing to pan.
        {"scaled", 480, 640, CFG_ZOOM, 1, 1, false},
        {"1:1 of the panel's size", 240, 320, 0, 0, 0, false},
        // As wide as the view, taller: the bands count all round.
        {"panel width, taller", 240, 640, 0, 2, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.width, c.height, 0, c.flags);
        PanTo(100, 100);
        Posted();
        const DWORD flags = 0x300 | kValid | kDown;
        EXPECT_EQ(Pen(flags, c.x, c.y), c.edge ? TRUE : 5);
        const std::vector<MSG> posted = Posted();
        EXPECT_EQ(touch_.samples.size(), c.edge ? 0u : 1u);
        ASSERT_EQ(posted.size(), c.edge ? 1u : 0u);
        if (c.edge) {
            EXPECT_EQ(posted[0].message, RM_EDGEPAN);
            EXPECT_EQ(posted[0].wParam, kValid | kDown);
            EXPECT_EQ(posted[0].lParam, static_cast<LPARAM>((c.y << 16) | c.x));
        }
    }

    // What is posted moves the view: three pixels left.
    Start(480, 640, 0, 0);
    PanTo(100, 100);
    Posted();
    host::AdvanceClock(1000);
    Pen(kDown, 101, 200);
    const std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    HandleRefreshMessage(Device(), posted[0]);
    EXPECT_EQ(Device().State.Viewport.left, 97);
    Posted(); // the pan's own requests (the pad redrawn)

    // Beyond the virtual screen the sample is posted at its edge, never wrapped round.
    Pen(kDown, -50, 700);
    const std::vector<MSG> beyond = Posted();
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond[0].lParam, static_cast<LPARAM>(639 << 16));
}

TEST_F(VideoInterfaceTest, ZoomPickIsTheNextPenLift) {
    Start(480, 640, 0, CFG_ZOOM);
    ASSERT_EQ(DrvEscape(FilterPdev(), nullptr, kEscapeToggleZoom, 0, nullptr, 0, nullptr), 1u);
    EXPECT_TRUE(Device().PickZoom);
    // No refresh yet: the pad shows the magnifier, drawn again alone.
    EXPECT_EQ(Device().State.PadState, 11u);
    for (const MSG& msg : Posted())
        EXPECT_EQ(msg.message, RM_PADREDRAW);

    EXPECT_EQ(Pen(kValid | kDown, 400, 500), TRUE);
    EXPECT_TRUE(view_->Scaled());
    EXPECT_EQ(Pen(kValid | kDown | kPreviousDown, 410, 510), TRUE);
    EXPECT_TRUE(Device().PickZoom);
    EXPECT_EQ(Pen(kValid | kPreviousDown, 400, 500), TRUE);
    EXPECT_FALSE(Device().PickZoom);
    EXPECT_FALSE(view_->Scaled());
    EXPECT_EQ(Device().State.Viewport, (RECTL{240, 320, 480, 640})); // centred there, clamped
    EXPECT_TRUE(touch_.samples.empty());                             // the stroke was ZEPVideo's

    // The next stroke is the system's again.
    Pen(kValid | kDown, 300, 400);
    EXPECT_EQ(touch_.samples.size(), 1u);
}

TEST_F(VideoInterfaceTest, SamplesWaitForAMovingViewButAStrokeTheSystemHoldsEnds) {
    Start(480, 640, 0, CFG_ZOOM);
    Device().Engine.PanBusy = true;
    EXPECT_EQ(Pen(kDown, 100, 100), TRUE); // dropped: a new stroke while the view moves
    EXPECT_EQ(Pen(0, 100, 100), TRUE);     // nor its lift: the system never saw it
    EXPECT_TRUE(touch_.samples.empty());

    Device().Engine.PanBusy = false;
    Pen(kDown, 100, 100);
    Device().Engine.PanBusy = true;
    EXPECT_EQ(Pen(kDown | kPreviousDown, 110, 100), TRUE); // dropped
    EXPECT_EQ(Pen(kPreviousDown, 120, 100), 5);            // the lift ends the system's stroke
    EXPECT_EQ(Pen(0, 120, 100), TRUE);                     // nothing more to end
    EXPECT_EQ(touch_.samples,
              (std::vector<PenSample>{{kDown, 400, 400}, {kPreviousDown, 480, 400}}));
}

TEST_F(VideoInterfaceTest, AStrokeDraggedToTheEdgeEndsInTheSystem) {
    Start(480, 640, 0, 0);
    PanTo(100, 100);
    Posted();
    EXPECT_EQ(Pen(kDown, 200, 200), 5);
    EXPECT_EQ(Pen(kDown | kPreviousDown, 102, 200), TRUE); // edge panning
    EXPECT_EQ(Pen(kPreviousDown, 102, 200), 5);            // the lift still reaches the system
    EXPECT_EQ(touch_.samples,
              (std::vector<PenSample>{{kDown, 800, 800}, {kPreviousDown, 408, 800}}));
    EXPECT_EQ(Posted().size(), 1u);

    // A tap wholly at the edge belongs to panning.
    touch_.samples.clear();
    EXPECT_EQ(Pen(kDown, 102, 200), TRUE);
    EXPECT_EQ(Pen(0, 102, 200), TRUE);
    EXPECT_TRUE(touch_.samples.empty());
    EXPECT_EQ(Posted().size(), 2u);
}

TEST_F(VideoInterfaceTest, RawPenHandsOnPanelPixels) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        LONG panX, panY;
        LONG x, y;           // virtual pixel
        LONG panelX, panelY; // where it is shown
    } cases[] = {
        {"1:1 at 90", 640, 480, 90, 0, 100, 50, 200, 150, 100, 219},
        {"1:1 at 180", 480, 640, 180, 0, 100, 100, 120, 130, 219, 289},
        {"scaled at 0", 480, 640, 0, CFG_ZOOM, 0, 0, 401, 301, 200, 150},
        {"scaled at 270", 640, 480, 270, CFG_ZOOM, 0, 0, 200, 100, 189, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.width, c.height, c.rotation, c.flags);
        PanTo(c.panX, c.panY);
        Device().State.RawPen = 1;
        const POINTL shown = [&] {
            EngineGuard guard(Device().Lock);
            return PointToPanel(Device(), c.x, c.y);
        }();
        EXPECT_EQ(shown.x, c.panelX);
        EXPECT_EQ(shown.y, c.panelY);
        touch_.samples.clear();
        Pen(kDown, c.x, c.y);
        EXPECT_EQ(touch_.samples, (std::vector<PenSample>{{kDown, 4 * c.panelX, 4 * c.panelY}}));
    }
}

TEST_F(VideoInterfaceTest, JornadaSamplesArriveInPanelPixels) {
    Start(480, 640, 0, CFG_ZOOM);
    Device().State.GenericPen = 0;
    TranslatePen(kDown, 4 * 120 + 3, 4 * 160); // panel (120, 160)
    EXPECT_EQ(touch_.samples, (std::vector<PenSample>{{kDown, 4 * 240, 4 * 320}}));

    // 1:1 at 90 with the view at (100, 50): panel (0, 0) shows virtual (419, 50).
    Start(640, 480, 90, 0);
    Device().State.GenericPen = 0;
    PanTo(100, 50);
    Posted();
    touch_.samples.clear();
    TranslatePen(kDown, 4 * 20, 4 * 20); // panel (20, 20): virtual (399, 70), inside the view
    EXPECT_EQ(touch_.samples, (std::vector<PenSample>{{kDown, 4 * 399, 4 * 70}}));
}

TEST_F(VideoInterfaceTest, WithoutATouchFilterSamplesAreDropped) {
    Start(480, 640, 0, CFG_ZOOM, false);
    EXPECT_EQ(TranslatePen(kDown, 100, 100), 0);
    Device().Touch.ClientModule = kTouchModule; // a client without a pen sink
    EXPECT_EQ(TranslatePen(kDown, 100, 100), 0);
    Device().Touch.ClientModule = nullptr; // a sink without a client
    Device().Touch.PenSink = RecordPen;
    EXPECT_EQ(TranslatePen(kDown, 100, 100), 0);
    EXPECT_TRUE(touch_.samples.empty());
}

// ---- Calibration points ----------------------------------------------------------------------

TEST_F(VideoInterfaceTest, MapPointsRebasesCalibrationPointsOntoTheView) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        ULONG genericPen;
        LONG panX, panY;
        std::vector<LONG> xs, ys, outXs, outYs;
    } cases[] = {
        // (240, 320) is panel (120, 160), which shows the middle of virtual 240 and 241.
        {"scaled",
         480,
         640,
         0,
         CFG_ZOOM,
         1,
         0,
         0,
         {240, 0, 479, 24},
         {320, 0, 639, 600},
         {240, 0, 478, 24},
         {320, 0, 638, 600}},
        {"1:1 panned", 480, 640, 0, 0, 1, 100, 50, {240, 30}, {320, 7}, {220, 115}, {210, 53}},
        {"jornada: panel pixels",
         480,
         640,
         0,
         CFG_ZOOM,
         0,
         0,
         0,
         {240, 479},
         {320, 639},
         {120, 239},
         {160, 319}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.width, c.height, c.rotation, c.flags);
        Device().State.GenericPen = c.genericPen;
        PanTo(c.panX, c.panY);
        const int count = static_cast<int>(c.xs.size());
        std::vector<LONG> outXs(count, -1), outYs(count, -1);
        EXPECT_TRUE(MapPoints(count, c.xs.data(), c.ys.data(), outXs.data(), outYs.data()));
        EXPECT_EQ(outXs, c.outXs);
        EXPECT_EQ(outYs, c.outYs);
        // In place.
        std::vector<LONG> xs = c.xs, ys = c.ys;
        EXPECT_TRUE(MapPoints(count, xs.data(), ys.data(), xs.data(), ys.data()));
        EXPECT_EQ(xs, c.outXs);
        EXPECT_EQ(ys, c.outYs);
    }

    LONG x = 5, y = 5;
    EXPECT_TRUE(MapPoints(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(MapPoints(-3, &x, &y, &x, &y));
    EXPECT_EQ(x, 5);
    EXPECT_FALSE(MapPoints(1, &x, &y, nullptr, &y));
    EXPECT_FALSE(MapPoints(1, nullptr, &y, &x, &y));
}

// ---- Random input ----------------------------------------------------------------------------

// Pen samples, keys and calibration points of any value, on every rotation, scaled and one to
// one, with and without raw pen or the jornada's panel samples: whatever is posted stays on the
// virtual screen, and the refresh thread's handling of it keeps the view there.
TEST_F(VideoInterfaceTest, RandomInputStaysOnTheVirtualScreen) {
    const LONG extremes[] = {0, -1, 1, -3, INT_MIN, INT_MAX, INT_MIN + 3, INT_MAX - 3, 1000, -1000};
    std::mt19937 random(7);
    auto value = [&] {
        return random() % 2 ? extremes[random() % std::size(extremes)]
                            : static_cast<LONG>(random() % 4000) - 1000;
    };
    for (LONG rotation : {0, 90, 180, 270}) {
        for (DWORD flags : {DWORD{0}, CFG_ZOOM | CFG_ARROW_PAN, CFG_ARROW_PAN}) {
            SCOPED_TRACE(testing::Message() << rotation << " " << flags);
            Start(640, 640, rotation, flags);
            PanTo(100, 100);
            for (int i = 0; i < 300; ++i) {
                Device().State.RawPen = random() % 4 == 0;
                Device().State.GenericPen = random() % 4 != 0;
                Device().Engine.PanBusy = random() % 8 == 0;
                Device().PickZoom = random() % 16 == 0;
                host::AdvanceClock(60);
                TranslatePen(random() % 0x20, value(), value());
                DWORD key = static_cast<DWORD>(value());
                DWORD keyFlags = random() % 2 ? 0x80 : static_cast<DWORD>(random());
                TranslateKey(&key, &keyFlags);
                LONG xs[3], ys[3], outXs[3], outYs[3];
                for (int k = 0; k < 3; ++k) {
                    xs[k] = value();
                    ys[k] = value();
                }
                EXPECT_TRUE(MapPoints(3, xs, ys, outXs, outYs));
                Device().Engine.PanBusy = false;
                for (const MSG& msg : Posted()) {
                    if (msg.message == RM_EDGEPAN) {
                        ASSERT_LT(static_cast<LONG>(msg.lParam & 0xFFFF),
                                  Device().LiveConfig.Width);
                        ASSERT_LT(static_cast<LONG>((msg.lParam >> 16) & 0xFFFF),
                                  Device().LiveConfig.Height);
                    }
                    HandleRefreshMessage(Device(), msg);
                }
                const RECTL& v = Device().State.Viewport;
                ASSERT_TRUE(v.left >= 0 && v.top >= 0 && v.right <= Device().LiveConfig.Width &&
                            v.bottom <= Device().LiveConfig.Height)
                    << v;
            }
        }
    }
}

} // namespace
