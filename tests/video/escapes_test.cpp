// The display filter's escapes on the module state of an offline view: the buffer checks, what
// each private code reports and changes, the support query, the codes passed to a device
// driver that records its calls, and a seeded run of random requests after each of which the
// geometry still describes the virtual frame buffer and a refresh stays inside it.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Blitters.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "Engine.h"
#include "OfflineView.h"
#include "Plugin.h"
#include "Surfaces.h"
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

// ---- The device driver -----------------------------------------------------------------------

const DHPDEV kDevicePdev = reinterpret_cast<DHPDEV>(uintptr_t{0xD0D0});

struct EscapeCall {
    DHPDEV pdev;
    SURFOBJ* surface;
    DHPDEV surfacePdev; // the surface's PDEV while the device driver had it
    ULONG code;
    ULONG inputSize;
    PVOID input;
    ULONG outputSize;
    PVOID output;
};

struct FakeDevice {
    ULONG escapeAnswer = 77;
    std::vector<EscapeCall> escapes;
    std::vector<std::pair<DHPDEV, BOOL>> powerCalls;
};
FakeDevice* gDevice = nullptr;

ULONG APIENTRY FakeEscape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inputSize, PVOID input,
                          ULONG outputSize, PVOID output) {
    gDevice->escapes.push_back({pdev, surface, surface ? surface->dhpdev : nullptr, code, inputSize,
                                input, outputSize, output});
    return gDevice->escapeAnswer;
}

VOID APIENTRY FakePowerHandler(DHPDEV pdev, BOOL off) {
    gDevice->powerCalls.push_back({pdev, off});
}

BOOL APIENTRY FakeDeviceCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                             POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return TRUE;
}

// ---- The output plug-in ----------------------------------------------------------------------

struct PluginCopy {
    SURFOBJ* target;
    SURFOBJ* source;
    RECTL rect;
    POINTL sourcePoint;
    ROP4 rop4;
};
std::vector<PluginCopy> gPluginCopies;

BOOL APIENTRY RecordPluginCopy(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                               XLATEOBJ* xlate, RECTL* rect, POINTL* sourcePoint, POINTL*,
                               BRUSHOBJ*, POINTL*, ROP4 rop4) {
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(clip, &Device().Engine.TrivialClip);
    EXPECT_EQ(xlate, &Device().Engine.TrivialXlate);
    gPluginCopies.push_back({target, source, *rect, *sourcePoint, rop4});
    return TRUE;
}

// ---- Fixture ---------------------------------------------------------------------------------

using view_testing::Config;

// An offline view of a 240 x 320 panel with the engine started over it, a device driver that
// records its escapes and power calls, and the test's own thread standing in for the refresh
// thread, so that what the escapes post waits in the test's queue. The escape's menu openings
// are counted, and answer what gMenuOpens says.
int gMenuOpenings = 0;
BOOL gMenuOpens = TRUE;

class EscapeTest : public testing_support::OfflineEngineTest {
  protected:
    void SetUp() override {
        OfflineEngineTest::SetUp();
        gDevice = &device_;
        gPluginCopies.clear();
    }

    void TearDown() override {
        OfflineEngineTest::TearDown();
        gDevice = nullptr;
    }

    void Start(LONG width, LONG height, LONG rotation, DWORD flags, ULONG bpp = 16) {
        StartView(Config(width, height, rotation, flags), Refresh::TestThread, bpp, FakeDeviceCopy);
        Device().Binding.DeviceEntries.DrvEscape = FakeEscape;
        Device().Binding.DeviceEntries.DrvPowerHandler = FakePowerHandler;
        Device().Pdev.DevicePdev = kDevicePdev;
        // No menu thread starts here: the opening is recorded.
        gMenuOpenings = 0;
        Device().OpenMenu = [] {
            ++gMenuOpenings;
            return gMenuOpens;
        };
        screen_ = {};
        screen_.dhpdev = FilterPdev();
    }

    // The escape as the graphics system hands it on: the filter's PDEV and the primary.
    ULONG Escape(ULONG code, ULONG inputSize, const void* input, ULONG outputSize, void* output) {
        return DrvEscape(FilterPdev(), &screen_, code, inputSize, const_cast<void*>(input),
                         outputSize, output);
    }
    template <typename T>
    ULONG EscapeIn(ULONG code, const T& input) {
        return Escape(code, sizeof input, &input, 0, nullptr);
    }
    ULONG EscapeLongs(ULONG code, std::vector<LONG> values) {
        return Escape(code, static_cast<ULONG>(values.size() * sizeof(LONG)), values.data(), 0,
                      nullptr);
    }

    static size_t CountOf(const std::vector<MSG>& messages, UINT code) {
        return static_cast<size_t>(std::count_if(
            messages.begin(), messages.end(), [code](const MSG& m) { return m.message == code; }));
    }

    static RECTL Screen() { return {0, 0, Device().LiveConfig.Width, Device().LiveConfig.Height}; }

    FakeDevice device_;
    SURFOBJ screen_{};
};

// Everything an escape may change, to show that a refused one changed nothing.
struct Snapshot {
    VideoState state;
    DisplayConfig config;
    bool pickZoom;
    size_t escapes, powerCalls;

    static Snapshot Take() {
        return {Device().State, Device().LiveConfig, Device().PickZoom.load(),
                gDevice->escapes.size(), gDevice->powerCalls.size()};
    }
    bool operator==(const Snapshot& other) const {
        return std::memcmp(&state, &other.state, sizeof state) == 0 &&
               std::memcmp(&config, &other.config, sizeof config) == 0 &&
               pickZoom == other.pickZoom && escapes == other.escapes &&
               powerCalls == other.powerCalls;
    }
};

// ---- Buffers ---------------------------------------------------------------------------------

TEST_F(EscapeTest, ShortOrMissingBuffersAreRefusedAndChangeNothing) {
    const struct {
        ULONG code;
        ULONG input;  // bytes the input must hold (0: none needed)
        ULONG output; // bytes the output must hold
        std::vector<LONG> goodInput;
    } cases[] = {
        {kEscapeGetConfig, 0, 164, {}},      {kEscapeGetPanelSize, 0, 8, {}},
        {kEscapeGetViewport, 0, 16, {}},     {kEscapePanTo, 8, 0, {40, 60}},
        {kEscapeGetRotation, 0, 4, {}},      {kEscapeSetRotation, 4, 0, {90}},
        {kEscapeGetPadRect, 0, 16, {}},      {kEscapeMovePadTo, 8, 0, {10, 10}},
        {kEscapeIsOneToOne, 0, 4, {}},       {kEscapeSetOneToOne, 4, 0, {0}},
        {kEscapeFrameBufferName, 0, 42, {}}, {kEscapeGXProperties, 0, 24, {}},
        {kEscapeRawPen, 4, 0, {1}},          {kEscapeReadThrough, 4, 0, {1}},
        {kEscapeWriteThrough, 4, 0, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Start(480, 640, 0, 0);
        std::vector<LONG> input = c.goodInput;
        input.resize(64, 0);
        std::vector<BYTE> output(256, 0xA5);
        const std::vector<BYTE> untouched = output;
        const Snapshot before = Snapshot::Take();

        auto refused = [&](ULONG inputSize, const void* in, ULONG outputSize, void* out) {
            EXPECT_EQ(Escape(c.code, inputSize, in, outputSize, out), 0u);
            EXPECT_TRUE(Snapshot::Take() == before);
            EXPECT_EQ(output, untouched);
            EXPECT_TRUE(Posted().empty());
        };
        if (c.input) {
            refused(c.input - 1, input.data(), 0, nullptr);
            refused(c.input, nullptr, 256, output.data());
            refused(0, nullptr, 256, output.data());
            EXPECT_EQ(Escape(c.code, c.input, input.data(), 0, nullptr), 1u);
        } else {
            refused(0, nullptr, c.output - 1, output.data());
            refused(256, input.data(), c.output, nullptr);
            EXPECT_EQ(Escape(c.code, 0, nullptr, c.output, output.data()), 1u);
            // Only the record itself is written.
            EXPECT_TRUE(std::all_of(output.begin() + c.output, output.end(),
                                    [](BYTE b) { return b == 0xA5; }));
        }
        EXPECT_TRUE(device_.escapes.empty()); // answered here, never passed on
    }
}

TEST_F(EscapeTest, IdentityQueriesAnswerThreeWhateverTheBuffers) {
    Start(480, 640, 0, CFG_ZOOM);
    BYTE buffer[8] = {};
    for (ULONG code : {kEscapeIdentity, kEscapeFilterPresent}) {
        EXPECT_EQ(Escape(code, 0, nullptr, 0, nullptr), 3u);
        EXPECT_EQ(Escape(code, 8, buffer, 8, buffer), 3u);
        EXPECT_EQ(Escape(code, 1000, nullptr, 3, buffer), 3u);
    }
    EXPECT_TRUE(device_.escapes.empty());
}

// ---- What the read escapes report ------------------------------------------------------------

TEST_F(EscapeTest, ReadEscapesReportTheStateInForce) {
    Start(480, 640, 0, 0);
    EscapeLongs(kEscapePanTo, {100, 50});
    auto read = [this](ULONG code, ULONG size) {
        std::vector<BYTE> out(size, 0xA5);
        EXPECT_EQ(Escape(code, 0, nullptr, size, out.data()), 1u) << code;
        return out;
    };
    auto longs = [](const std::vector<BYTE>& bytes, size_t count) {
        std::vector<LONG> values(count);
        std::memcpy(values.data(), bytes.data(), count * sizeof(LONG));
        return values;
    };

    EXPECT_EQ(longs(read(kEscapeGetPanelSize, 8), 2), (std::vector<LONG>{240, 320}));
    EXPECT_EQ(longs(read(kEscapeGetViewport, 16), 4), (std::vector<LONG>{100, 50, 340, 370}));
    EXPECT_EQ(longs(read(kEscapeGetRotation, 4), 1), (std::vector<LONG>{0}));
    EXPECT_EQ(longs(read(kEscapeIsOneToOne, 4), 1), (std::vector<LONG>{1}));
    RECTL pad;
    std::memcpy(&pad, read(kEscapeGetPadRect, 16).data(), sizeof pad);
    EXPECT_EQ(pad, Device().State.PadRect);
    EXPECT_NE(pad, kUnplacedPad);

    const std::vector<BYTE> config = read(kEscapeGetConfig, 200);
    EXPECT_EQ(std::memcmp(config.data(), &Device().LiveConfig, 164), 0);
    EXPECT_EQ(longs(std::vector<BYTE>(config.begin() + 68, config.end()), 2),
              (std::vector<LONG>{480, 640}));

    // The name of the shared memory with its NUL, in a larger buffer.
    const std::vector<BYTE> name = read(kEscapeFrameBufferName, 259);
    EXPECT_EQ(std::memcmp(name.data(), u"WCVirtualFrameBuffer", 42), 0);
    EXPECT_EQ(name[42], 0xA5);

    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {0}), 1u);
    EXPECT_EQ(longs(read(kEscapeIsOneToOne, 4), 1), (std::vector<LONG>{0}));
    EXPECT_EQ(longs(read(kEscapeGetViewport, 16), 4), (std::vector<LONG>{0, 0, 480, 640}));
}

TEST_F(EscapeTest, GXPropertiesDescribeTheVirtualFrameBuffer) {
    Start(480, 640, 0, CFG_ZOOM);
    GXDisplayProperties gx{};
    ASSERT_EQ(Escape(kEscapeGXProperties, 0, nullptr, sizeof gx, &gx), 1u);
    EXPECT_EQ(gx.cxWidth, 480u);
    EXPECT_EQ(gx.cyHeight, 640u);
    EXPECT_EQ(gx.cbxPitch, 2);
    EXPECT_EQ(gx.cbyPitch, -960);
    EXPECT_EQ(gx.cBPP, 16);
    EXPECT_EQ(gx.ffFormat, 0xA0u);
    // The top row, where a game finds it from the pitch.
    EXPECT_EQ(virtual_.data() + 960 * 639, Device().Surfaces.VirtualSurface.pvScan0);

    const struct {
        ULONG bpp;
        LONG pixelPitch;
        DWORD format;
    } depths[] = {{1, 0, 0x10},  {2, 0, 0x10},  {4, 0, 0x10},   {8, 1, 0x10},  {12, 1, 0x220},
                  {15, 1, 0x60}, {16, 2, 0xA0}, {24, 3, 0x120}, {32, 4, 0x120}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.bpp);
        Device().State.BitsPerPixel = d.bpp;
        ASSERT_EQ(Escape(kEscapeGXProperties, 0, nullptr, sizeof gx, &gx), 1u);
        EXPECT_EQ(gx.cbxPitch, d.pixelPitch);
        EXPECT_EQ(gx.cBPP, static_cast<LONG>(d.bpp));
        EXPECT_EQ(gx.ffFormat, d.format);
    }

    // No virtual frame buffer (the display disabled): nothing to describe.
    Device().Surfaces.VirtualSurface = {};
    std::memset(&gx, 0xA5, sizeof gx);
    EXPECT_EQ(Escape(kEscapeGXProperties, 0, nullptr, sizeof gx, &gx), 0u);
    EXPECT_EQ(gx.cxWidth, 0xA5A5A5A5u);
}

// ---- Support query and the device driver's codes ---------------------------------------------

TEST_F(EscapeTest, SupportQueryAnswersThePrivateCodesAndAsksTheDeviceForTheRest) {
    Start(480, 640, 0, CFG_ZOOM);
    const ULONG answered[] = {207,    425000, 425001, 425002, 425030, 425031, 425032, 425033,
                              425034, 425035, 425036, 425037, 425040, 425050, 425051, 425052,
                              425070, 425200, 425201, 425220, 425221, 425222};
    for (ULONG code : answered)
        EXPECT_EQ(EscapeIn(QUERYESCSUPPORT, code), 1u) << code;
    EXPECT_TRUE(device_.escapes.empty());

    // 425003 is answered but not reported; the others are the device driver's.
    for (ULONG code : {425003u, 0x20000u, 6147u, 6148u, 425004u, 425071u, 0u}) {
        SCOPED_TRACE(code);
        device_.escapes.clear();
        device_.escapeAnswer = code == 6147 ? 0 : 9;
        BYTE out[4] = {};
        ULONG asked = code;
        EXPECT_EQ(Escape(QUERYESCSUPPORT, 4, &asked, sizeof out, out), device_.escapeAnswer);
        ASSERT_EQ(device_.escapes.size(), 1u);
        const EscapeCall& call = device_.escapes[0];
        EXPECT_EQ(call.code, static_cast<ULONG>(QUERYESCSUPPORT));
        EXPECT_EQ(call.pdev, kDevicePdev);
        EXPECT_EQ(call.surfacePdev, kDevicePdev);
        EXPECT_EQ(call.inputSize, 4u);
        EXPECT_EQ(call.input, &asked);
        EXPECT_EQ(call.outputSize, sizeof out);
        EXPECT_EQ(call.output, out);
        EXPECT_EQ(screen_.dhpdev, FilterPdev());
    }

    // The query's input is exactly one code.
    device_.escapes.clear();
    const ULONG codes[2] = {425052, 425052};
    EXPECT_EQ(Escape(QUERYESCSUPPORT, 8, codes, 0, nullptr), 0u);
    EXPECT_EQ(Escape(QUERYESCSUPPORT, 3, codes, 0, nullptr), 0u);
    EXPECT_EQ(Escape(QUERYESCSUPPORT, 4, nullptr, 0, nullptr), 0u);
    EXPECT_TRUE(device_.escapes.empty());
}

TEST_F(EscapeTest, OtherCodesGoToTheDeviceDriverWithItsOwnPdev) {
    Start(480, 640, 0, CFG_ZOOM);
    for (ULONG code : {0x20000u, static_cast<ULONG>(SETPOWERMANAGEMENT),
                       static_cast<ULONG>(GETPOWERMANAGEMENT), 425004u, 425223u, 1u}) {
        SCOPED_TRACE(code);
        device_.escapes.clear();
        device_.escapeAnswer = code + 1;
        VIDEO_POWER_MANAGEMENT in{12, 1, 4}, out{};
        EXPECT_EQ(Escape(code, sizeof in, &in, sizeof out, &out), code + 1);
        ASSERT_EQ(device_.escapes.size(), 1u);
        const EscapeCall& call = device_.escapes[0];
        EXPECT_EQ(call.pdev, kDevicePdev);
        EXPECT_EQ(call.surface, &screen_);
        EXPECT_EQ(call.surfacePdev, kDevicePdev); // exchanged for the call ...
        EXPECT_EQ(screen_.dhpdev, FilterPdev());  // ... and back afterwards
        EXPECT_EQ(call.code, code);
        EXPECT_EQ(call.inputSize, sizeof in);
        EXPECT_EQ(call.input, &in);
        EXPECT_EQ(call.outputSize, sizeof out);
        EXPECT_EQ(call.output, &out);
    }
    // Without a surface, and a device driver without an escape entry.
    device_.escapeAnswer = 0x20001;
    EXPECT_EQ(DrvEscape(FilterPdev(), nullptr, 0x20000, 0, nullptr, 0, nullptr), 0x20001u);
    Device().Binding.DeviceEntries.DrvEscape = nullptr;
    EXPECT_EQ(Escape(0x20000, 0, nullptr, 0, nullptr), 0u);
}

// ---- Refreshes -------------------------------------------------------------------------------

// The blits of the refreshes the escape makes.
std::vector<RECTL> gBlits;
void RecordBlit(const BlitFrame&, SURFOBJ* panel, const RECTL* rect) {
    EXPECT_EQ(panel, &Device().Surfaces.PanelImage);
    gBlits.push_back(*rect);
}

// A game's frame is refreshed by the escape itself, before it returns: what the viewport shows
// of the rectangle, nothing for the refresh thread.
TEST_F(EscapeTest, FrameChangedRefreshesWhatTheViewportShowsOfTheRectangle) {
    const struct {
        const char* label;
        bool scaled;
        std::optional<RECTL> rect; // none: no input
        ULONG inputSize;
        std::optional<RECTL> refreshed;
    } cases[] = {
        {"whole screen, scaled", true, std::nullopt, 0, RECTL{0, 0, 480, 640}},
        {"short input: whole screen", true, RECTL{1, 2, 3, 4}, 15, RECTL{0, 0, 480, 640}},
        {"rectangle, scaled", true, RECTL{10, 20, 300, 400}, 16, RECTL{10, 20, 300, 400}},
        {"whole screen, panned", false, std::nullopt, 0, RECTL{100, 50, 340, 370}},
        {"rectangle cut to the view", false, RECTL{0, 300, 200, 600}, 16,
         RECTL{100, 300, 200, 370}},
        {"rectangle beside the view", false, RECTL{0, 0, 100, 640}, 16, std::nullopt},
        {"far outside values", true, RECTL{INT_MIN, -5, INT_MAX, 70000}, 16, RECTL{0, 0, 480, 640}},
        {"upside down", true, RECTL{300, 400, 10, 20}, 16, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(480, 640, 0, (c.scaled ? CFG_ZOOM : 0) | CFG_HIDE_NAV_PAD);
        EscapeLongs(kEscapePanTo, {100, 50});
        Posted();
        Device().Blitter = RecordBlit;
        gBlits.clear();
        const RECTL rect = c.rect.value_or(RECTL{});
        EXPECT_EQ(Escape(kEscapeFrameChanged, c.inputSize, c.rect ? &rect : nullptr, 0, nullptr),
                  1u);
        ASSERT_EQ(gBlits.size(), c.refreshed ? 1u : 0u);
        if (c.refreshed) {
            EXPECT_EQ(gBlits[0], *c.refreshed);
        }
        EXPECT_TRUE(Posted().empty());
        EXPECT_TRUE(gPluginCopies.empty()); // no output configured
    }
}

// Over the pad the refresh has painted over it: the pad is drawn again by the refresh thread.
TEST_F(EscapeTest, FrameChangedOverThePadAsksForItsRedraw) {
    Start(480, 640, 0, CFG_ZOOM);
    const RECTL pad = Device().State.PadRect;
    ASSERT_TRUE(pad.left < pad.right && pad.top < pad.bottom);
    EXPECT_EQ(EscapeIn(kEscapeFrameChanged, pad), 1u);
    const std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, RM_PADREDRAW);
}

TEST_F(EscapeTest, FrameChangedIsMirroredOnARunningOutput) {
    Start(480, 640, 0, CFG_ZOOM);
    SURFOBJ pluginSurface{};
    Device().LiveConfig.Output = 1;
    Device().Plugin.Output = reinterpret_cast<HDC>(&pluginSurface); // started earlier
    Device().PluginBinding.Surface = &pluginSurface;
    Device().PluginBinding.Entries.DrvBitBlt = RecordPluginCopy;

    const RECTL rect = {-20, 30, 200, 700};
    EXPECT_EQ(EscapeIn(kEscapeFrameChanged, rect), 1u);
    ASSERT_EQ(gPluginCopies.size(), 1u);
    const PluginCopy& copy = gPluginCopies[0];
    EXPECT_EQ(copy.target, &pluginSurface);
    EXPECT_EQ(copy.source, &Device().Surfaces.VirtualSurface);
    EXPECT_EQ(copy.rect, (RECTL{0, 30, 200, 640})); // only what the buffer holds
    EXPECT_EQ(copy.sourcePoint.x, 0);
    EXPECT_EQ(copy.sourcePoint.y, 30);
    EXPECT_EQ(copy.rop4, 0xCCCCu);

    // Beside the virtual screen: neither mirrored nor refreshed.
    gPluginCopies.clear();
    Posted();
    EXPECT_EQ(EscapeIn(kEscapeFrameChanged, RECTL{480, 0, 600, 100}), 1u);
    EXPECT_TRUE(gPluginCopies.empty());
    EXPECT_TRUE(Posted().empty());

    // No output in the configuration: not mirrored.
    Device().LiveConfig.Output = 0;
    EXPECT_EQ(EscapeIn(kEscapeFrameChanged, rect), 1u);
    EXPECT_TRUE(gPluginCopies.empty());
}

TEST_F(EscapeTest, RefreshAllIsPosted) {
    Start(480, 640, 0, CFG_ZOOM);
    EXPECT_EQ(Escape(kEscapeRefreshAll, 0, nullptr, 0, nullptr), 1u);
    const std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, RM_REFRESHALL);
    EXPECT_EQ(posted[0].wParam, 0u);
    EXPECT_EQ(posted[0].lParam, 0);

    // Without a refresh thread (a request before the engine's first refresh) the request
    // starts one rather than being lost.
    Device().Engine.RefreshThreadId = 0;
    EXPECT_EQ(Escape(kEscapeRefreshAll, 0, nullptr, 0, nullptr), 1u);
    const DWORD started = Device().Engine.RefreshThreadId;
    EXPECT_NE(started, 0u);
    EXPECT_NE(started, GetCurrentThreadId());
    StopRefreshThread(Device());
    EXPECT_EQ(Posted().size(), 0u) << "nothing went to the test's queue";
}

// ---- Geometry --------------------------------------------------------------------------------

TEST_F(EscapeTest, PanToMovesTheViewportCornerWithinTheVirtualScreen) {
    const struct {
        LONG x, y;
        LONG left, top;
    } cases[] = {
        {100, 50, 100, 50},         {0, 0, 0, 0},
        {300, 400, 240, 320},       {-50, 10, 0, 10},
        {INT_MIN, INT_MAX, 0, 320}, {INT_MAX, INT_MIN, 240, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Start(480, 640, 0, 0);
        EscapeLongs(kEscapePanTo, {37, 41});
        EXPECT_EQ(EscapeLongs(kEscapePanTo, {c.x, c.y}), 1u);
        EXPECT_EQ(Device().State.Viewport, (RECTL{c.left, c.top, c.left + 240, c.top + 320}));
    }
    // Scaled, the whole virtual screen is shown and the view does not move.
    Start(480, 640, 0, CFG_ZOOM);
    EXPECT_EQ(EscapeLongs(kEscapePanTo, {100, 100}), 1u);
    EXPECT_EQ(Device().State.Viewport, Screen());
}

TEST_F(EscapeTest, RotationIsTakenOnlyWhereTheVirtualScreenCoversTheTurnedPanel) {
    const struct {
        const char* label;
        LONG width, height, from;
        DWORD flags;
        LONG to;
        bool taken;
    } cases[] = {
        {"480x640 scaled to 90", 480, 640, 0, CFG_ZOOM, 90, true},
        {"480x640 1:1 to 270", 480, 640, 0, 0, 270, true},
        {"480x640 to 180", 480, 640, 0, CFG_ZOOM, 180, true},
        {"640x480 at 90 back to 0", 640, 480, 90, 0, 0, true},
        {"320x320 to 90", 320, 320, 0, 0, 90, true},
        {"panel size to 90", 240, 320, 0, 0, 90, false},
        {"panel size to 180", 240, 320, 0, 0, 180, true},
        {"600x300 scaled to 0", 600, 300, 90, CFG_ZOOM, 0, false},
        {"45 degrees", 480, 640, 0, CFG_ZOOM, 45, false},
        {"-90 degrees", 480, 640, 0, CFG_ZOOM, -90, false},
        {"360 degrees", 480, 640, 0, CFG_ZOOM, 360, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.width, c.height, c.from, c.flags);
        EscapeLongs(kEscapePanTo, {10, 10});
        Posted();
        const Snapshot before = Snapshot::Take();
        EXPECT_EQ(EscapeLongs(kEscapeSetRotation, {c.to}), c.taken ? 1u : 0u);
        const std::vector<MSG> posted = Posted();
        if (!c.taken) {
            EXPECT_TRUE(Snapshot::Take() == before);
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(Device().LiveConfig.Rotation, c.to);
        EXPECT_EQ(CountOf(posted, RM_REFRESHALL), 1u);
        // The geometry is rebuilt for the new rotation: the view back at the corner, and
        // inside the virtual screen.
        const bool turned = c.to == 90 || c.to == 270;
        const RECTL expected =
            view_->Scaled() ? Screen() : RECTL{0, 0, turned ? 320 : 240, turned ? 240 : 320};
        EXPECT_EQ(Device().State.Viewport, expected);
        EXPECT_NE(Device().Blitter, nullptr);
        // Not written to the registry.
        DisplayConfig stored;
        GetCurrentConfig(&stored);
        EXPECT_EQ(stored.Rotation, 0);
    }
}

TEST_F(EscapeTest, ReloadTakesTheConfigurationInForceOnlyAtTheBuffersSize) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        bool taken;
    } cases[] = {
        {"same size, other flags", 480, 640, 0, CFG_ARROW_PAN | CFG_HIDE_NAV_PAD, true},
        {"same size, turned", 480, 640, 90, CFG_ZOOM, true},
        {"other size", 640, 480, 90, CFG_ZOOM, false},
        {"panel size by default", 0, 0, 0, 0, false},
        {"negative width", -480, 640, 0, CFG_ZOOM, false},
        {"rotation 45", 480, 640, 45, CFG_ZOOM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(480, 640, 0, CFG_ZOOM);
        DisplayConfig saved = Config(c.width, c.height, c.rotation, c.flags);
        saved.TextEmphasis = 50;
        SaveConfigList(saved, nullptr, 0, -1);
        const Snapshot before = Snapshot::Take();
        EXPECT_EQ(Escape(kEscapeReloadConfig, 0, nullptr, 0, nullptr), c.taken ? 1u : 0u);
        const std::vector<MSG> posted = Posted();
        if (!c.taken) {
            EXPECT_TRUE(Snapshot::Take() == before);
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(Device().LiveConfig.Rotation, c.rotation);
        EXPECT_EQ(Device().LiveConfig.Flags, c.flags);
        EXPECT_EQ(Device().LiveConfig.TextEmphasis, 50);
        EXPECT_EQ(Device().LiveConfig.Width, 480);
        EXPECT_EQ(Device().LiveConfig.Height, 640);
        EXPECT_EQ(CountOf(posted, RM_REFRESHALL), 1u);
        const RECTL expected = (c.flags & CFG_ZOOM) ? Screen() : RECTL{0, 0, 240, 320};
        EXPECT_EQ(Device().State.Viewport, expected);
    }

    // The fit rule: a configuration of the buffer's size whose rotation would leave the virtual
    // screen narrower than the turned panel is refused, changing nothing.
    for (const LONG rotation : {90, 270}) {
        SCOPED_TRACE(rotation);
        Start(240, 320, 0, 0);
        SaveConfigList(Config(240, 320, rotation, 0), nullptr, 0, -1);
        const Snapshot before = Snapshot::Take();
        EXPECT_EQ(Escape(kEscapeReloadConfig, 0, nullptr, 0, nullptr), 0u);
        EXPECT_TRUE(Snapshot::Take() == before);
        EXPECT_TRUE(Posted().empty());
    }

    // A panel-sized virtual screen is reloaded with its defaults where they give that size.
    for (LONG rotation : {0, 180, 90}) {
        SCOPED_TRACE(rotation);
        Start(0, 0, 0, 0);
        SaveConfigList(Config(0, 0, rotation, 0), nullptr, 0, -1);
        EXPECT_EQ(Escape(kEscapeReloadConfig, 0, nullptr, 0, nullptr), rotation == 90 ? 0u : 1u);
        EXPECT_EQ(Device().LiveConfig.Width, 240);
        EXPECT_EQ(Device().LiveConfig.Height, 320);
    }
}

TEST_F(EscapeTest, ZoomEscapes) {
    // One to one: zoom out to the scaled view.
    Start(480, 640, 0, 0);
    EscapeLongs(kEscapePanTo, {100, 100});
    Posted();
    EXPECT_EQ(Escape(kEscapeToggleZoom, 0, nullptr, 0, nullptr), 1u);
    EXPECT_TRUE(view_->Scaled());
    EXPECT_EQ(Device().State.Viewport, Screen());
    EXPECT_EQ(CountOf(Posted(), RM_REFRESHALL), 1u);
    EXPECT_FALSE(Device().PickZoom);

    // Scaled: the next pen lift chooses where to zoom in; nothing is refreshed yet.
    EXPECT_EQ(Escape(kEscapeToggleZoom, 0, nullptr, 0, nullptr), 1u);
    EXPECT_TRUE(view_->Scaled());
    EXPECT_TRUE(Device().PickZoom);
    EXPECT_EQ(Device().State.PadState, 11u); // the pad shows the magnifier
    const std::vector<MSG> picking = Posted();
    EXPECT_EQ(CountOf(picking, RM_PADREDRAW), picking.size());

    // Set explicitly: 1 for one to one, 0 for scaled.
    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {1}), 1u);
    EXPECT_FALSE(view_->Scaled());
    EXPECT_EQ(Device().State.Viewport, (RECTL{0, 0, 240, 320}));
    EXPECT_EQ(CountOf(Posted(), RM_REFRESHALL), 1u);
    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {-7}), 1u);
    EXPECT_FALSE(view_->Scaled());
    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {0}), 1u);
    EXPECT_TRUE(view_->Scaled());

    // A virtual screen that fits the panel stays one to one.
    Start(240, 320, 0, 0);
    EXPECT_EQ(Escape(kEscapeToggleZoom, 0, nullptr, 0, nullptr), 1u);
    EXPECT_FALSE(view_->Scaled());
    EXPECT_FALSE(Device().PickZoom);
    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {0}), 1u);
    EXPECT_FALSE(view_->Scaled());
}

// A geometry request whose rebuild fails (the scale tables' memory cannot be had, which also
// runs the fatal-error path) changes nothing: not the live configuration, not the view.
TEST_F(EscapeTest, RefusedRebuildsChangeNothing) {
    const struct {
        const char* label;
        DWORD flags; // the view's at the start
        ULONG code;
        std::vector<LONG> input;
    } cases[] = {
        {"rotation of a scaled view", CFG_ZOOM, kEscapeSetRotation, {180}},
        {"one to one to scaled", 0, kEscapeSetOneToOne, {0}},
        {"zoom out", 0, kEscapeToggleZoom, {}},
        {"reload into the scaled view", 0, kEscapeReloadConfig, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(480, 640, 0, c.flags);
        SaveConfigList(Config(480, 640, 0, CFG_ZOOM), nullptr, 0, -1);
        Posted();
        const Snapshot before = Snapshot::Take();
        const BlitterFunction blitter = Device().Blitter;
        host::StartCountingCalls();
        host::FailNthCall(host::FailureSite::Heap, 1);
        EXPECT_EQ(c.input.empty() ? Escape(c.code, 0, nullptr, 0, nullptr)
                                  : EscapeLongs(c.code, c.input),
                  0u);
        EXPECT_EQ(host::FailuresAt(host::FailureSite::Heap), 1u);
        host::StopCountingCalls();
        EXPECT_TRUE(Snapshot::Take() == before);
        EXPECT_EQ(Device().Blitter, blitter);
        EXPECT_TRUE(Posted().empty());
    }

    // Zooming in where the geometry cannot be built (no modes yet) leaves the scaled view.
    Start(480, 640, 0, CFG_ZOOM);
    Device().State.PanelWidth = 0;
    const Snapshot before = Snapshot::Take();
    {
        EngineGuard guard(Device().Lock);
        EXPECT_FALSE(ZoomInAt(Device(), POINTL{240, 320}));
    }
    EXPECT_TRUE(Snapshot::Take() == before);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(EscapeTest, GeometryEscapesWaitForTheDisplaysModes) {
    Start(480, 640, 0, 0);
    SaveConfigList(Config(480, 640, 0, CFG_ZOOM), nullptr, 0, -1);
    Device().State.PanelWidth = 0; // no modes reported yet
    const Snapshot before = Snapshot::Take();
    EXPECT_EQ(Escape(kEscapeReloadConfig, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(EscapeLongs(kEscapeSetRotation, {180}), 0u);
    EXPECT_EQ(Escape(kEscapeToggleZoom, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(EscapeLongs(kEscapeSetOneToOne, {0}), 0u);
    EXPECT_TRUE(Snapshot::Take() == before);
    EXPECT_TRUE(Posted().empty());
}

// ---- Power and switches ----------------------------------------------------------------------

TEST_F(EscapeTest, PanelPowerTogglesAndReachesTheDeviceDriver) {
    Start(480, 640, 0, CFG_ZOOM);
    EXPECT_EQ(Escape(kEscapeTogglePanelPower, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(Device().State.PanelOff, 1u);
    EXPECT_EQ(CountOf(Posted(), RM_REFRESHALL), 1u);
    EXPECT_EQ(Escape(kEscapeTogglePanelPower, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(Device().State.PanelOff, 0u);
    EXPECT_EQ(CountOf(Posted(), RM_REFRESHALL), 1u);
    ASSERT_EQ(device_.powerCalls.size(), 2u);
    EXPECT_EQ(device_.powerCalls[0], std::make_pair(kDevicePdev, BOOL{TRUE}));
    EXPECT_EQ(device_.powerCalls[1], std::make_pair(kDevicePdev, BOOL{FALSE}));

    // The power hook sets the same state; the escape toggles from there.
    DrvPowerHandler(FilterPdev(), TRUE);
    EXPECT_EQ(Device().State.PanelOff, 1u);
    Escape(kEscapeTogglePanelPower, 0, nullptr, 0, nullptr);
    EXPECT_EQ(Device().State.PanelOff, 0u);

    // A device driver without a power handler: the state toggles all the same.
    Device().Binding.DeviceEntries.DrvPowerHandler = nullptr;
    EXPECT_EQ(Escape(kEscapeTogglePanelPower, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(Device().State.PanelOff, 1u);
    EXPECT_EQ(device_.powerCalls.size(), 4u);
}

TEST_F(EscapeTest, SwitchEscapesSetTheirStateFields) {
    Start(480, 640, 0, CFG_ZOOM);
    const struct {
        ULONG code;
        ULONG VideoState::*field;
    } switches[] = {{kEscapeRawPen, &VideoState::RawPen},
                    {kEscapeReadThrough, &VideoState::ReadThrough},
                    {kEscapeWriteThrough, &VideoState::WriteThrough}};
    for (const auto& s : switches) {
        SCOPED_TRACE(s.code);
        for (LONG value : {1, 0, -1, 0}) {
            const VideoState before = Device().State;
            EXPECT_EQ(EscapeLongs(s.code, {value, 99}), 1u);
            EXPECT_EQ(Device().State.*s.field, static_cast<ULONG>(value));
            VideoState expected = before;
            expected.*s.field = static_cast<ULONG>(value);
            EXPECT_EQ(std::memcmp(&Device().State, &expected, sizeof(VideoState)),
                      0); // nothing else
        }
    }
}

TEST_F(EscapeTest, MenuRequestIsAnswered) {
    Start(480, 640, 0, CFG_ZOOM);
    const Snapshot before = Snapshot::Take();
    // The menu's opening answers; a menu that cannot be opened is a failure.
    gMenuOpens = TRUE;
    EXPECT_EQ(Escape(kEscapeShowPopupMenu, 0, nullptr, 0, nullptr), 1u);
    gMenuOpens = FALSE;
    EXPECT_EQ(Escape(kEscapeShowPopupMenu, 0, nullptr, 0, nullptr), 0u);
    gMenuOpens = TRUE;
    EXPECT_EQ(gMenuOpenings, 2);
    EXPECT_TRUE(Snapshot::Take() == before);
}

// ---- Random requests -------------------------------------------------------------------------

// What the panel shows: the view and the geometry it is drawn with.
struct View {
    RECTL viewport;
    LONG rotation;
    DWORD zoom;
    BlitterFunction blitter;
    static View Take() {
        return {Device().State.Viewport, Device().LiveConfig.Rotation,
                Device().LiveConfig.Flags & CFG_ZOOM, Device().Blitter};
    }
    bool operator==(const View& other) const {
        return viewport == other.viewport && rotation == other.rotation && zoom == other.zoom &&
               blitter == other.blitter;
    }
};

// Every code with buffers of random sizes (each exactly as large as said, or missing) and
// random contents drawn mostly from values that steer the geometry. After each request the
// geometry still describes the virtual frame buffer, what was posted stays on the virtual
// screen, and a refresh of the view through the selected blitter (and the refresh thread's
// handling of every posted message) reads nothing beyond the buffers, which are exactly as
// large as the geometry needs.
TEST_F(EscapeTest, RandomRequestsKeepTheGeometryInsideTheVirtualFrameBuffer) {
    const ULONG codes[] = {
        QUERYESCSUPPORT,      kEscapeIdentity,     kEscapeFilterPresent,    kEscapeReloadConfig,
        kEscapeRefreshAll,    kEscapeFrameChanged, kEscapeGetConfig,        kEscapeGetPanelSize,
        kEscapeGetViewport,   kEscapePanTo,        kEscapeGetRotation,      kEscapeSetRotation,
        kEscapeGetPadRect,    kEscapeMovePadTo,    kEscapeTogglePanelPower, kEscapeToggleZoom,
        kEscapeIsOneToOne,    kEscapeSetOneToOne,  kEscapeShowPopupMenu,    kEscapeFrameBufferName,
        kEscapeGXProperties,  kEscapeRawPen,       kEscapeReadThrough,      kEscapeWriteThrough,
        kEscapeGXInformation, SETPOWERMANAGEMENT,  GETPOWERMANAGEMENT};
    const LONG steering[] = {0,   1,   -1,  90,  180,   270, 45, 360,     -90,    100,
                             240, 320, 480, 640, 65535, -5,  7,  INT_MIN, INT_MAX};
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        ULONG bpp;
        unsigned seed;
    } cases[] = {
        {"480x640 scaled, 16 bits", 480, 640, 0, CFG_ZOOM, 16, 1},
        {"640x480 at 90, 8 bits", 640, 480, 90, 0, 8, 2},
        {"320x320 1:1, 32 bits", 320, 320, 0, 0, 32, 3},
        {"panel size, 1 bit", 0, 0, 0, CFG_ZOOM, 1, 4},
        {"600x700 at 270, 4 bits", 600, 700, 270, CFG_ZOOM, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Start(c.width, c.height, c.rotation, c.flags, c.bpp);
        // A configuration in force of another size: reloads are refused.
        SaveConfigList(Config(1000, 1000, 0, CFG_ZOOM), nullptr, 0, -1);
        const LONG vw = Device().LiveConfig.Width, vh = Device().LiveConfig.Height;
        std::mt19937 random(c.seed);
        View shown = View::Take();
        for (int i = 0; i < 1000; ++i) {
            const ULONG code = codes[random() % std::size(codes)];
            auto size = [&] {
                switch (random() % 4) {
                case 0:
                    return static_cast<ULONG>(random() % 4 * 4);
                case 1:
                    return static_cast<ULONG>(random() % 300);
                default:
                    return static_cast<ULONG>(random() % 7 * 4);
                }
            };
            const ULONG inputSize = size();
            const ULONG outputSize = size();
            std::vector<LONG> inputLongs(inputSize / 4 + 1);
            for (LONG& value : inputLongs)
                value = random() % 3 ? steering[random() % std::size(steering)]
                                     : static_cast<LONG>(random());
            // Exactly as many bytes as the sizes say, on the heap, so that ASan sees an
            // overrun; sometimes no buffer at all.
            std::unique_ptr<BYTE[]> input(random() % 8 ? new BYTE[inputSize] : nullptr);
            std::unique_ptr<BYTE[]> output(random() % 8 ? new BYTE[outputSize] : nullptr);
            if (input)
                std::memcpy(input.get(), inputLongs.data(), inputSize);
            SCOPED_TRACE(testing::Message() << "request " << i << ": code " << code << ", in "
                                            << inputSize << ", out " << outputSize);
            Escape(code, inputSize, input.get(), outputSize, output.get());

            ASSERT_TRUE(Device().LiveConfig.Rotation == 0 || Device().LiveConfig.Rotation == 90 ||
                        Device().LiveConfig.Rotation == 180 || Device().LiveConfig.Rotation == 270);
            ASSERT_EQ(Device().LiveConfig.Width, vw);
            ASSERT_EQ(Device().LiveConfig.Height, vh);
            ASSERT_NE(Device().Blitter, nullptr);
            const RECTL& v = Device().State.Viewport;
            ASSERT_TRUE(v.left >= 0 && v.top >= 0 && v.right <= vw && v.bottom <= vh &&
                        v.left < v.right && v.top < v.bottom)
                << v;
            // The refresh thread's work; full refreshes once, as the blits are the slow part.
            bool refreshedAll = false;
            for (const MSG& msg : Posted()) {
                if (msg.message == RM_REFRESHRECT) {
                    ASSERT_LE(static_cast<LONG>((msg.lParam) & 0xFFFF), vw);
                    ASSERT_LE(static_cast<LONG>((msg.lParam >> 16) & 0xFFFF), vh);
                }
                if (msg.message == RM_REFRESHALL) {
                    if (refreshedAll)
                        continue;
                    refreshedAll = true;
                }
                HandleRefreshMessage(Device(), msg);
            }
            // A geometry that changed without a full refresh is refreshed here.
            const View now = View::Take();
            if (!refreshedAll && !(now == shown))
                RefreshRect(Device(), Device().State.Viewport);
            shown = now;
        }
    }
}

// ---- On a running device --------------------------------------------------------------------

class EscapeBootTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

// A program's escapes through the screen's device context reach the display filter of a booted
// device (its own copy of the module state): the panel, the shared memory a game maps, panning
// the one-to-one view onto what was written there, the panel's power and the rotation.
TEST_F(EscapeBootTest, ProgramsReachTheRunningFilterThroughTheScreensDeviceContext) {
    ASSERT_TRUE(
        SaveConfigList(Config(480, 640, 0, CFG_KEEP_AFTER_RESET | CFG_ZOOM), nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    auto escape = [screen](int code, std::vector<LONG> in, int outputSize = 0,
                           void* output = nullptr) {
        return ExtEscape(screen, code, static_cast<int>(in.size() * sizeof(LONG)),
                         reinterpret_cast<LPCSTR>(in.data()), outputSize,
                         static_cast<LPSTR>(output));
    };

    EXPECT_EQ(escape(425000, {}), 3);
    LONG panel[2] = {};
    EXPECT_EQ(escape(425031, {}, sizeof panel, panel), 1);
    EXPECT_EQ(panel[0], 240);
    EXPECT_EQ(panel[1], 320);
    EXPECT_EQ(escape(QUERYESCSUPPORT, {425052}), 1);
    EXPECT_EQ(escape(QUERYESCSUPPORT, {SETPOWERMANAGEMENT}), 1); // the device driver's answer

    // The game's view of the virtual frame buffer, by the name the filter gives.
    GXDisplayProperties gx{};
    ASSERT_EQ(escape(425201, {}, sizeof gx, &gx), 1);
    EXPECT_EQ(gx.cxWidth, 480u);
    EXPECT_EQ(gx.cyHeight, 640u);
    EXPECT_EQ(gx.cbyPitch, -960);
    WCHAR name[32] = {};
    ASSERT_EQ(escape(425200, {}, sizeof name, name), 1);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, name);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    const SIZE_T bytes = static_cast<SIZE_T>(-gx.cbyPitch) * gx.cyHeight;
    auto* frame = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes));
    ASSERT_NE(frame, nullptr);
    // A red pixel at virtual (103, 204), written as a game writes: the top row is the last.
    BYTE* top = frame + static_cast<ptrdiff_t>(-gx.cbyPitch) * (gx.cyHeight - 1);
    const WORD red = 0xF800;
    std::memcpy(top + gx.cbyPitch * 204 + 103 * 2, &red, sizeof red);

    // One to one, its corner moved to (100, 200): the pixel shows at panel (3, 4).
    EXPECT_EQ(escape(425052, {1}), 1);
    EXPECT_EQ(escape(425033, {100, 200}), 1);
    RECTL viewport{};
    EXPECT_EQ(escape(425032, {}, sizeof viewport, &viewport), 1);
    EXPECT_EQ(viewport, (RECTL{100, 200, 340, 520}));
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    host::PanelPicture picture = host::CapturePanel();
    ASSERT_EQ(picture.width, 240);
    EXPECT_EQ(picture.rgb[4 * 240 + 3] & 0xF8FCF8u, 0xF80000u);
    // Its neighbour shows the desktop the shell painted.
    EXPECT_NE(picture.rgb[4 * 240 + 2] & 0xF8FCF8u, 0xF80000u);

    // The panel's power, through the device driver.
    EXPECT_EQ(escape(425040, {}), 1);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    EXPECT_FALSE(host::CapturePanel().on);
    EXPECT_EQ(escape(425040, {}), 1);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    EXPECT_TRUE(host::CapturePanel().on);

    // Rotation: a quarter turn fits a 480 x 640 screen, 45 degrees does not exist.
    EXPECT_EQ(escape(425035, {90}), 1);
    EXPECT_EQ(escape(425035, {45}), 0);
    LONG rotation = -1;
    EXPECT_EQ(escape(425034, {}, sizeof rotation, &rotation), 1);
    EXPECT_EQ(rotation, 90);

    // What the escapes posted is done before the device shuts down.
    EXPECT_TRUE(host::WaitDeviceIdle(5000));
    UnmapViewOfFile(frame);
    CloseHandle(mapping);
    ReleaseDC(nullptr, screen);
}

} // namespace
