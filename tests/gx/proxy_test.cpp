// ZEPGAPI on booted devices: the wide canvas's properties and frame pointer, the refresh
// rectangle, the refresh thread's period, GXBeginRead, suspend and resume, raw input, the
// forwarding of every call to the device's library, and the two forms of installation with the
// device's library present or missing.
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BlitReference.h"
#include "DriverClient.h"
#include "OfflineView.h"
#include "VideoProtocol.h"
#include "gx_test_support.h"

namespace {

using namespace gx_testing;

constexpr WCHAR kProxy[] = u"ZEPGAPI.dll";

// The display filter's state block, read through its entry table.
VideoState FilterState() {
    VideoInterface table{};
    table.InterfaceSize = sizeof table;
    VideoState state{};
    DisplayConfig config{};
    EXPECT_TRUE(GetDriverInterface(&table));
    if (table.GetState)
        table.GetState(&state, &config);
    return state;
}

// A 16-bit pixel of the panel's video memory.
uint16_t PanelValue(LONG x, LONG y) {
    const HwDisplay* display = HwGetDisplay();
    uint16_t value;
    std::memcpy(&value, display->videoMemory + static_cast<ptrdiff_t>(y) * display->stride + 2 * x,
                2);
    return value;
}

// Fills the whole 16-bit canvas the game's pointer addresses.
void FillCanvas(void* top, const GXDisplayProperties& p, uint16_t value) {
    for (DWORD y = 0; y < p.cyHeight; ++y) {
        BYTE* row = static_cast<BYTE*>(top) + static_cast<ptrdiff_t>(y) * p.cbyPitch;
        for (DWORD x = 0; x < p.cxWidth; ++x)
            std::memcpy(row + 2 * x, &value, 2);
    }
}

// The panel pixel once the device is at rest: nothing draws while it is read.
uint16_t Shown(LONG x, LONG y) {
    EXPECT_TRUE(host::WaitDeviceIdle(10000));
    return PanelValue(x, y);
}

// Where a 16-bit panel (top-down rows, as the display controller holds them) differs from the
// preview of a virtual frame buffer (bottom-up rows) under a configuration and viewport, drawn
// by the plain blitter: empty when they agree.
std::string DifferenceFromPreview(const std::vector<BYTE>& panel, const HwDisplay& display,
                                  const std::vector<BYTE>& frame, LONG width, LONG height,
                                  LONG rotation, DWORD flags, LONG textEmphasis,
                                  const RECTL& viewport) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = width;
    config.Height = height;
    config.Rotation = rotation;
    config.Flags = flags | CFG_HIDE_NAV_PAD;
    config.TextEmphasis = textEmphasis;
    const video::OfflinePanel shape{display.width, display.height, display.bitsPerPixel};
    video::OfflineGeometry geometry;
    std::string error;
    if (!video::ResolveOfflineGeometry(shape, config, &geometry, &error))
        return "no preview: " + error;
    if (frame.size() != geometry.VirtualBytes)
        return "the frame has another size than the configuration's";
    std::vector<BYTE> virtualCopy = frame;
    std::vector<BYTE> preview(geometry.PanelBytes, 0);
    video::OfflineView view;
    if (!view.Setup(shape, config, virtualCopy.data(), preview.data(), &error))
        return "no preview: " + error;
    view.Filter().State.Viewport = viewport;
    view.Filter().Blitter = video::reference::Member(16, view.Scaled(), rotation);
    if (!view.Filter().Blitter)
        return "no plain blitter";
    view.Refresh();
    for (LONG y = 0; y < display.height; ++y) {
        const BYTE* shown = panel.data() + static_cast<size_t>(y) * display.stride;
        const BYTE* expected =
            preview.data() + static_cast<size_t>(geometry.PanelStride) * (display.height - 1 - y);
        for (LONG x = 0; x < display.width; ++x) {
            uint16_t a, b;
            std::memcpy(&a, shown + 2 * x, 2);
            std::memcpy(&b, expected + 2 * x, 2);
            if (a != b)
                return "panel pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(a) + ", the preview has " + std::to_string(b);
        }
    }
    return {};
}

class ProxyTest : public GameTest {
  protected:
    // Boots a 480 x 640 canvas scaled onto the 240 x 320 panel and opens the proxy's display on
    // it; the proxy's properties come back in `canvas_`, its pointer in `top_`.
    // The device clock is manual: the proxy's refresh thread refreshes only when a test moves
    // the clock by its period.
    void OpenCanvas() {
        BootCanvas(480, 640, 0, CFG_ZOOM);
        host::UseManualClock(true);
        Load(kProxy);
        ASSERT_EQ(library_.UseWideCanvas(1), 1);
        ASSERT_EQ(library_.OpenDisplay(nullptr, GX_FULLSCREEN), 1);
        canvas_ = library_.GetDisplayProperties();
        ASSERT_EQ(canvas_.cBPP, 16);
    }

    void TearDown() override {
        host::UseManualClock(false);
        GameTest::TearDown();
    }

    GXDisplayProperties canvas_{};
};

// The canvas as a game sees it, at three depths: the virtual frame buffer's size, its pitches
// (rows bottom-up, so the vertical pitch is negative) and the format flags; GXBeginDraw and
// GXBeginRead give the top scan line, the last row of the shared memory, whose bytes a view of
// the filter's shared memory sees.
TEST_F(ProxyTest, CanvasPropertiesAndThePointerToTheTopScanLine) {
    const struct {
        const char* model;
        LONG width, height;
        GXDisplayProperties expected;
    } cases[] = {
        {"default", 480, 640, {480, 640, 2, -960, 16, 0xA0}},
        {"rgb24", 480, 640, {480, 640, 3, -1440, 24, 0x120}},
        {"grey2", 241, 320, {241, 320, 0, -61, 2, 0x10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        UseModel(c.model);
        BootCanvas(c.width, c.height, 0, CFG_ZOOM);
        Load(kProxy);
        EXPECT_EQ(library_.IsWideCanvasPresent(), 1);
        ASSERT_EQ(library_.UseWideCanvas(1), 1);
        ASSERT_EQ(library_.OpenDisplay(nullptr, 0), 1);
        EXPECT_EQ(library_.UseWideCanvas(0), 1); // the choice stays while the display is open
        EXPECT_EQ(library_.OpenDisplay(nullptr, 0), 0);
        const GXDisplayProperties p = library_.GetDisplayProperties();
        EXPECT_TRUE(SameProperties(p, c.expected)) << Describe(p);

        BYTE* top = static_cast<BYTE*>(library_.BeginDraw());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(library_.BeginRead(), top);
        top[0] = 0x5A;                                                 // the top scan line
        top[static_cast<ptrdiff_t>(c.height - 1) * p.cbyPitch] = 0xA5; // the bottom one
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0,
                                            u"WCVirtualFrameBuffer");
        ASSERT_NE(mapping, nullptr);
        const BYTE* view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        const LONG stride = -c.expected.cbyPitch;
        EXPECT_EQ(view[static_cast<ptrdiff_t>(stride) * (c.height - 1)], 0x5A);
        EXPECT_EQ(view[0], 0xA5);
        UnmapViewOfFile(view);
        CloseHandle(mapping);

        EXPECT_EQ(library_.EndDraw(), 1);
        EXPECT_EQ(library_.IsDisplayDRAMBuffer(), 1);
        EXPECT_EQ(library_.CloseDisplay(), 1);
        EXPECT_EQ(library_.BeginRead(), nullptr);
        EXPECT_EQ(library_.CloseDisplay(), 0);
        Unload();
        host::WaitDeviceIdle(10000);
        host::Shutdown();
    }
}

// The refresh rectangle: rows (top, height) clamped to the 640 rows of the canvas; a height that
// clamps to 0 refreshes the whole screen. The draw phase's last refresh brings those rows, and
// only those, onto the panel (two virtual rows a panel row).
TEST_F(ProxyTest, TheViewportLimitsWhatTheRefreshBrings) {
    OpenCanvas();
    const struct {
        DWORD top, height;
        LONG firstPanelRow; // panel rows from here to the bottom show the new frame
    } cases[] = {
        {600, 100, 300}, {0, 0, 0}, {100, 1000, 50}, {700, 10, 0}, {640, 5, 0}, {320, 320, 160},
    };
    uint16_t colour = 0x0841;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + ", " + std::to_string(c.height));
        // Start each case from a panel that shows one colour everywhere.
        ASSERT_EQ(library_.SetViewport(0, 0, 0, 0), 1);
        void* top = library_.BeginDraw();
        ASSERT_NE(top, nullptr);
        FillCanvas(top, canvas_, colour);
        ASSERT_EQ(library_.EndDraw(), 1);
        ASSERT_EQ(Shown(120, 30), colour);
        const uint16_t before = colour;
        colour = static_cast<uint16_t>(colour * 3 + 0x1111);

        EXPECT_EQ(library_.SetViewport(c.top, c.height, 7, 9), 1);
        top = library_.BeginDraw();
        FillCanvas(top, canvas_, colour);
        ASSERT_EQ(library_.EndDraw(), 1);
        EXPECT_EQ(Shown(120, 319), colour);
        if (c.firstPanelRow > 30) {
            EXPECT_EQ(PanelValue(120, 30), before);
        }
        EXPECT_EQ(PanelValue(120, c.firstPanelRow + 1), colour);
        EXPECT_EQ(PanelValue(5, 318), colour);
    }
}

// Once GXEndDraw has returned, the frame the game drew is on the panel: the device rests, with
// nothing left to bring it there later, and the panel is the preview of the virtual frame buffer
// by the plain blitter for the filter's configuration and viewport. Seeded random frames, scaled
// with text emphasis (the benchmarks' case) and one to one, turned and panned.
TEST_F(ProxyTest, AfterADrawPhaseThePanelIsThePreviewOfTheFrame) {
    const struct {
        const char* label;
        LONG width, height, rotation;
        DWORD flags;
        LONG textEmphasis;
        POINTL panTo; // the viewport's corner, one to one
    } cases[] = {
        {"480x640 scaled, emphasis 50", 480, 640, 0, CFG_ZOOM, 50, {0, 0}},
        {"640x480 one to one at 90, panned", 640, 480, 90, 0, 0, {200, 140}},
        {"480x640 scaled at 180", 480, 640, 180, CFG_ZOOM, 0, {0, 0}},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BootCanvas(c.width, c.height, c.rotation, c.flags, c.textEmphasis);
        host::UseManualClock(true); // no periodic refresh: only the draw phase's last one
        Load(kProxy);
        ASSERT_EQ(library_.UseWideCanvas(1), 1);
        ASSERT_EQ(library_.OpenDisplay(nullptr, GX_FULLSCREEN), 1);
        const GXDisplayProperties p = library_.GetDisplayProperties();
        ASSERT_EQ(p.cBPP, 16);
        const LONG corner[2] = {c.panTo.x, c.panTo.y};
        ASSERT_EQ(DriverEscape(static_cast<int>(video_protocol::kEscapePanTo), sizeof corner,
                               reinterpret_cast<LPCSTR>(corner), 0, nullptr),
                  1);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));

        BYTE* top = static_cast<BYTE*>(library_.BeginDraw());
        ASSERT_NE(top, nullptr);
        // Rows are stored bottom-up: the lowest address is the bottom scan line's.
        const size_t stride = static_cast<size_t>(-p.cbyPitch);
        BYTE* bottom = top - stride * (p.cyHeight - 1);
        std::mt19937 random(seed++);
        for (size_t i = 0; i < stride * p.cyHeight; ++i)
            bottom[i] = static_cast<BYTE>(random());
        ASSERT_EQ(library_.EndDraw(), 1);

        const HwDisplay* display = HwGetDisplay();
        const size_t panelBytes = static_cast<size_t>(display->stride) * display->height;
        std::vector<BYTE> panel(panelBytes);
        EXPECT_TRUE(host::WhileDeviceRests([&] {
            std::memcpy(panel.data(), display->videoMemory, panelBytes);
        })) << "the device still works after GXEndDraw";
        const std::vector<BYTE> frame(bottom, bottom + stride * p.cyHeight);
        const VideoState state = FilterState();
        EXPECT_EQ(state.Viewport.left, c.panTo.x);
        EXPECT_EQ(state.Viewport.top, c.panTo.y);
        EXPECT_EQ(DifferenceFromPreview(panel, *display, frame, c.width, c.height, c.rotation,
                                        c.flags, c.textEmphasis, state.Viewport),
                  "");

        Unload();
        host::WaitDeviceIdle(10000);
        host::UseManualClock(false);
        host::Shutdown();
    }
}

// While a game draws, the panel follows the canvas every 100 ms of the device clock, not sooner.
TEST_F(ProxyTest, TheRefreshThreadRefreshesEveryHundredMilliseconds) {
    OpenCanvas();
    const uint16_t shown = Shown(120, 200);
    const uint16_t colour = static_cast<uint16_t>(shown ^ 0x5555);
    void* top = library_.BeginDraw();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(host::WaitDeviceIdle(10000)); // the refresh thread waits for its first period
    FillCanvas(top, canvas_, colour);
    host::AdvanceClock(99);
    EXPECT_EQ(Shown(120, 200), shown);
    host::AdvanceClock(1);
    EXPECT_EQ(Shown(120, 200), colour);
    const uint16_t next = static_cast<uint16_t>(colour ^ 0x0F0F);
    FillCanvas(top, canvas_, next);
    host::AdvanceClock(100); // and again a period later
    EXPECT_EQ(Shown(120, 200), next);
    EXPECT_EQ(library_.EndDraw(), 1);
}

// GXBeginRead: the top scan line only while the display is open on the canvas; it starts no
// refresh. Through the device's library (no canvas) it gives nothing.
TEST_F(ProxyTest, BeginReadGivesTheCanvasWithoutARefresh) {
    BootCanvas(480, 640, 0, CFG_ZOOM);
    host::UseManualClock(true);
    Load(kProxy);
    EXPECT_EQ(library_.BeginRead(), nullptr);       // closed
    ASSERT_EQ(library_.OpenDisplay(nullptr, 0), 1); // the device's library
    EXPECT_EQ(library_.BeginRead(), nullptr);
    ASSERT_EQ(library_.CloseDisplay(), 1);

    ASSERT_EQ(library_.UseWideCanvas(1), 1);
    ASSERT_EQ(library_.OpenDisplay(nullptr, 0), 1);
    canvas_ = library_.GetDisplayProperties();
    void* read = library_.BeginRead();
    ASSERT_NE(read, nullptr);
    const uint16_t shown = Shown(120, 200);
    const uint16_t colour = static_cast<uint16_t>(shown ^ 0x0F0F);
    FillCanvas(read, canvas_, colour);
    host::AdvanceClock(500);
    EXPECT_EQ(Shown(120, 200), shown);
    EXPECT_EQ(library_.BeginDraw(), read);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    host::AdvanceClock(100);
    EXPECT_EQ(Shown(120, 200), colour);
    EXPECT_EQ(library_.EndDraw(), 1);
    ASSERT_EQ(library_.CloseDisplay(), 1);
    EXPECT_EQ(library_.BeginRead(), nullptr);
}

// Suspend and resume in canvas mode, step by step: what each returns, whether the canvas still
// reaches the panel afterwards (a refresh thread runs), whether the step's last refresh brought
// what was drawn before it, and whether the display filter hands the pen on raw.
TEST_F(ProxyTest, SuspendStopsTheRefreshAndResumeRestartsWhatWasOpen) {
    OpenCanvas();
    enum Step { BeginDraw, EndDraw, OpenInput, Suspend, Resume, Close };
    const struct {
        const char* what;
        Step step;
        int result;
        bool refreshing;  // a refresh thread runs after the step
        bool lastRefresh; // the step ended a draw phase with a refresh
        ULONG rawPen;
    } steps[] = {
        {"begin draw", BeginDraw, 1, true, false, 0},
        {"open input", OpenInput, 1, true, false, 1},
        {"suspend while drawing", Suspend, 1, false, true, 0},
        {"suspend again", Suspend, 1, false, false, 0},
        {"resume", Resume, 1, true, false, 1},
        {"end draw", EndDraw, 1, false, true, 1},
        {"resume while not suspended", Resume, 1, false, false, 1},
        {"suspend while not drawing", Suspend, 1, false, false, 0},
        {"resume: no draw phase to restart", Resume, 1, false, false, 1},
        {"close", Close, 1, false, false, 0},
        {"suspend while closed", Suspend, 0, false, false, 0},
        {"resume while closed", Resume, 0, false, false, 0},
    };
    void* top = library_.BeginRead();
    ASSERT_NE(top, nullptr);
    uint16_t colour = 0x1234;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        if (top)
            FillCanvas(top, canvas_, colour);
        int result = 0;
        switch (s.step) {
        case BeginDraw:
            result = library_.BeginDraw() ? 1 : 0;
            break;
        case EndDraw:
            result = library_.EndDraw();
            break;
        case OpenInput:
            library_.OpenInput();
            result = 1;
            break;
        case Suspend:
            result = library_.Suspend();
            break;
        case Resume:
            result = library_.Resume();
            break;
        case Close:
            result = library_.CloseDisplay();
            top = nullptr;
            break;
        }
        EXPECT_EQ(result, s.result);
        if (s.lastRefresh) {
            EXPECT_EQ(Shown(120, 200), colour);
        }
        EXPECT_TRUE(host::WaitDeviceIdle(10000));
        EXPECT_EQ(FilterState().RawPen, s.rawPen);
        if (!top)
            continue;
        colour = static_cast<uint16_t>(colour * 5 + 0x0707);
        const uint16_t shown = Shown(120, 200);
        FillCanvas(top, canvas_, colour);
        host::AdvanceClock(100);
        EXPECT_EQ(Shown(120, 200), s.refreshing ? colour : shown);
    }
}

// Without the canvas every call reaches the device's library, which gives the game the panel;
// GXOpenInput and GXCloseInput switch the display filter's raw input on the way.
TEST_F(ProxyTest, WithoutTheCanvasEveryCallGoesToTheDevicesLibrary) {
    BootCanvas(480, 640, 0, CFG_ZOOM);
    GameLibrary device;
    ASSERT_TRUE(LoadGameLibrary(u"gx.dll", &device));
    Load(kProxy);
    EXPECT_EQ(library_.BeginDraw(), nullptr); // closed
    EXPECT_EQ(library_.OpenInput(), 0);
    ASSERT_EQ(library_.OpenDisplay(nullptr, 0), 1);
    // The device library's state is the proxy's: it is open there now.
    EXPECT_EQ(device.OpenDisplay(nullptr, 0), 0);
    const GXDisplayProperties panel{240, 320, 2, 480, 16, 0xA0};
    EXPECT_TRUE(SameProperties(library_.GetDisplayProperties(), panel))
        << Describe(library_.GetDisplayProperties());
    EXPECT_EQ(library_.BeginDraw(), HwGetDisplay()->videoMemory);
    EXPECT_EQ(library_.EndDraw(), 1);
    EXPECT_EQ(library_.EndDraw(), 0); // the device's answer: no draw phase
    EXPECT_EQ(library_.OpenInput(), 1);
    EXPECT_EQ(FilterState().RawPen, 1u);
    EXPECT_EQ(library_.CloseInput(), 1);
    EXPECT_EQ(FilterState().RawPen, 0u);
    const GXKeyList keys = library_.GetDefaultKeys(GX_LANDSCAPEKEYS);
    const GXKeyList expected = device.GetDefaultKeys(GX_LANDSCAPEKEYS);
    EXPECT_EQ(std::memcmp(&keys, &expected, sizeof keys), 0);
    EXPECT_EQ(keys.vkLeft, VK_UP);
    EXPECT_EQ(library_.SetViewport(0, 10, 0, 0), device.SetViewport(0, 10, 0, 0));
    EXPECT_EQ(library_.IsDisplayDRAMBuffer(), 0);
    EXPECT_EQ(library_.Suspend(), 1);
    EXPECT_EQ(library_.BeginDraw(), nullptr); // the device's library: suspended
    EXPECT_EQ(library_.Resume(), 1);
    EXPECT_EQ(library_.CloseDisplay(), 1);
    EXPECT_EQ(library_.CloseDisplay(), 0);
    FreeLibrary(device.module);
}

// Asked for the canvas while the display filter is not in force, the proxy stays with the
// device's library.
TEST_F(ProxyTest, WithoutTheDisplayFilterTheCanvasIsNotHad) {
    BootDevice();
    Load(kProxy);
    EXPECT_EQ(library_.IsWideCanvasPresent(), 0);
    EXPECT_EQ(library_.UseWideCanvas(1), 0);
    ASSERT_EQ(library_.OpenDisplay(nullptr, 0), 1);
    EXPECT_EQ(library_.GetDisplayProperties().cbyPitch, 480);
    EXPECT_EQ(library_.BeginRead(), nullptr);
    EXPECT_EQ(library_.CloseDisplay(), 1);
}

// Which library the proxy loads, by the name it is installed under: as gx.dll the device's
// library kept as ZEPgx.dll, under its own name gx.dll. A missing library (or a name that finds
// the proxy itself again) answers every forwarded call with zero; the canvas still opens.
TEST_F(ProxyTest, InstallationFormsAndAMissingDeviceLibrary) {
    const struct {
        const char* what;
        const char16_t* proxyName; // the proxy's file in \Windows
        bool keepDeviceLibrary;    // the device's gx.dll is copied to ZEPgx.dll first
        bool romHasDeviceLibrary;
        const char16_t* loaded; // the device library the proxy uses, or null
    } cases[] = {
        {"in place of gx.dll", u"gx.dll", true, true, u"ZEPgx.dll"},
        {"beside gx.dll", u"ZEPGAPI.dll", false, true, u"gx.dll"},
        {"in place, ZEPgx.dll missing", u"gx.dll", false, true, nullptr},
        {"beside, gx.dll missing", u"ZEPGAPI.dll", false, false, nullptr},
        {"as GX.DLL, finding itself", u"GX.DLL", false, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ROM's files cannot be replaced: a device with the proxy in place of gx.dll holds
        // both files in its own storage and none in ROM.
        const bool inPlace = c.proxyName != std::u16string(u"ZEPGAPI.dll");
        host::DeviceModel model;
        if (inPlace || !c.romHasDeviceLibrary)
            model.romLeavesOut = {u"gx.dll"};
        host::SetDeviceModel(model);
        const std::filesystem::path windows = imageFolder() / "root" / "Windows";
        std::filesystem::create_directories(windows);
        const std::filesystem::path rom = ROM_FOLDER;
        if (c.keepDeviceLibrary)
            std::filesystem::copy_file(rom / "gx.dll", windows / "ZEPgx.dll");
        if (inPlace)
            std::filesystem::copy_file(rom / "ZEPGAPI.dll", windows / host::ToUtf8(c.proxyName));
        const std::u16string proxyPath = u"\\Windows\\" + std::u16string(c.proxyName);
        BootCanvas(480, 640, 0, CFG_ZOOM);
        Load(proxyPath.c_str());
        ASSERT_NE(library_.UseWideCanvas, nullptr);

        const GXDisplayProperties p = library_.GetDisplayProperties();
        const GXKeyList keys = library_.GetDefaultKeys(GX_NORMALKEYS);
        if (c.loaded) {
            EXPECT_NE(GetModuleHandleW(c.loaded), nullptr);
            EXPECT_TRUE(SameProperties(p, GXDisplayProperties{240, 320, 2, 480, 16, 0xA0}))
                << Describe(p);
            EXPECT_EQ(keys.vkUp, VK_UP);
            EXPECT_EQ(library_.OpenDisplay(nullptr, 0), 1);
            EXPECT_EQ(library_.CloseDisplay(), 1);
        } else {
            EXPECT_EQ(GetModuleHandleW(u"ZEPgx.dll"), nullptr);
            EXPECT_TRUE(SameProperties(p, GXDisplayProperties{})) << Describe(p);
            const GXKeyList none{};
            EXPECT_EQ(std::memcmp(&keys, &none, sizeof keys), 0);
            EXPECT_EQ(library_.OpenDisplay(nullptr, 0), 0);
            EXPECT_EQ(library_.BeginDraw(), nullptr);
            EXPECT_EQ(library_.IsDisplayDRAMBuffer(), 0);
            EXPECT_EQ(library_.SetViewport(0, 10, 0, 0), 0);
            // The canvas needs only the display filter.
            ASSERT_EQ(library_.UseWideCanvas(1), 1);
            EXPECT_EQ(library_.OpenDisplay(nullptr, 0), 1);
            EXPECT_NE(library_.BeginDraw(), nullptr);
            EXPECT_EQ(library_.OpenInput(), 0); // the forwarded part's answer
            EXPECT_EQ(FilterState().RawPen, 1u);
            EXPECT_EQ(library_.EndDraw(), 1);
            EXPECT_EQ(library_.CloseDisplay(), 1);
            EXPECT_EQ(FilterState().RawPen, 0u);
        }
        Unload();
        host::WaitDeviceIdle(10000);
        host::Shutdown();
        std::filesystem::remove(windows / "ZEPgx.dll");
        if (inPlace)
            std::filesystem::remove(windows / host::ToUtf8(c.proxyName));
    }
}

} // namespace
