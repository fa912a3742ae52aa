// The wide canvas's central promise, on booted devices: whatever is drawn through the graphics
// system, the panel shows exactly what the plain blitters make of the virtual frame buffer.
//
// Each case boots a device model with the display filter in the chain and a configuration (depth,
// rotation, scaled or one to one and panned), then runs a seeded random sequence of drawing
// operations on the screen: fills, blits from memory, scrolls, lines, shapes, text, stretched and
// transparent copies, under no clip, a rectangle or a complex region. After every operation, and
// again after a full refresh, the panel's video memory must equal the offline preview of the
// virtual frame buffer (read from its shared memory) drawn by the plain blitter for the geometry
// the filter reports. A failure names the case, its seed, the operation and the first differing
// pixel; CANVAS_CASE=<label> runs one case alone.
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "BlitReference.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "OfflineView.h"
#include "Surfaces.h"
#include "VideoInterface.h"
#include "blit_support.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace {

using blit_testing::PixelIn;

struct CanvasCase {
    const char* label;
    const char* model;
    LONG width, height, rotation;
    bool scaled;
    POINT pan; // where the one-to-one viewport's corner is moved
    LONG emphasis;
};

const CanvasCase kCases[] = {
    {"16 bits, scaled", "default", 480, 640, 0, true, {0, 0}, 0},
    {"16 bits, turned 90, panned", "default", 640, 480, 90, false, {150, 101}, 0},
    {"16 bits landscape panel, 1:1 at 180, panned", "landscape", 500, 400, 180, false, {90, 77}, 0},
    {"1-bit grey, 1:1 at 180, panned", "mono1", 480, 640, 180, false, {101, 203}, 0},
    {"2-bit grey, scaled at 270", "grey2", 640, 480, 270, true, {0, 0}, 50},
    {"4-bit grey, 1:1, panned", "grey4", 400, 500, 0, false, {77, 61}, 0},
    {"8-bit palette in a shadow, scaled at 90", "palette8", 640, 480, 90, true, {0, 0}, 30},
    {"8-bit palette in a shadow, 1:1 at 270, panned",
     "palette8",
     640,
     480,
     270,
     false,
     {201, 99},
     0},
    {"4-bit palette, scaled", "palette4", 480, 640, 0, true, {0, 0}, 0},
    {"24 bits, 1:1 at 90, panned", "rgb24", 500, 400, 90, false, {63, 45}, 0},
    {"32 bits, scaled at 180", "rgb32", 480, 640, 180, true, {0, 0}, 100},
};

constexpr int kOperations = 24;

class CanvasInvariantTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

// ---- The device's side -----------------------------------------------------------------------

// A view of the virtual frame buffer, opened by name as another program would.
class FrameBuffer {
  public:
    explicit FrameBuffer(size_t bytes) : bytes_(bytes) {
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1,
                                      video::kVirtualFrameBufferName);
        if (mapping_ && GetLastError() == ERROR_ALREADY_EXISTS)
            view_ = static_cast<const BYTE*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, bytes));
    }
    ~FrameBuffer() {
        if (view_)
            UnmapViewOfFile(view_);
        if (mapping_)
            CloseHandle(mapping_);
    }
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    bool Open() const { return view_ != nullptr; }
    void CopyTo(std::vector<BYTE>& out) const { out.assign(view_, view_ + bytes_); }

  private:
    size_t bytes_;
    HANDLE mapping_ = nullptr;
    const BYTE* view_ = nullptr;
};

template <class T>
bool Ask(HDC screen, ULONG code, T* out) {
    return ExtEscape(screen, static_cast<int>(code), 0, nullptr, sizeof(T),
                     reinterpret_cast<LPSTR>(out)) == 1;
}

// ---- The preview -----------------------------------------------------------------------------

// The palette registers in the form the graphics system hands colours to drivers (0x00BBGGRR).
std::vector<ULONG> PaletteOf(const HwDisplay& display) {
    std::vector<ULONG> colours;
    for (ULONG i = 0; i < (1u << display.bitsPerPixel); ++i) {
        const ULONG c = display.palette[i];
        colours.push_back((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16);
    }
    return colours;
}

// The device driver's conversion of a colour to the nearest palette entry, remembered per colour
// for one preview (the plain blitters ask for every panel pixel).
std::unordered_map<ULONG, ULONG> NearestCache;

ULONG APIENTRY NearestEntryRemembered(USHORT type, ULONG entries, ULONG* palette, ULONG colour) {
    const auto found = NearestCache.find(colour);
    if (found != NearestCache.end())
        return found->second;
    const ULONG entry = blit_testing::NearestEntry(type, entries, palette, colour);
    NearestCache.emplace(colour, entry);
    return entry;
}

// Compares the panel with the preview of the virtual frame buffer drawn by the plain blitter
// for the filter's configuration and viewport. Empty when they agree, else the first difference.
std::string CompareWithPreview(const std::vector<BYTE>& virtualScreen, const DisplayConfig& config,
                               const RECTL& viewport) {
    // The panel is read while nothing on the device runs (the refresh thread included).
    if (!host::WaitDeviceIdle(10000))
        return "the device does not come to rest";
    const HwDisplay& display = *HwGetDisplay();
    const std::vector<ULONG> palette =
        display.hasPalette ? PaletteOf(display) : std::vector<ULONG>{};
    video::OfflinePanel panel{display.width, display.height, display.bitsPerPixel,
                              display.hasPalette ? palette.data() : nullptr,
                              display.hasPalette ? &NearestEntryRemembered : nullptr};
    NearestCache.clear();
    video::OfflineView view;
    std::vector<BYTE> virtualCopy = virtualScreen;
    video::OfflineGeometry geometry;
    std::string error;
    if (!video::ResolveOfflineGeometry(panel, config, &geometry, &error))
        return "no preview: " + error;
    if (virtualCopy.size() != geometry.VirtualBytes)
        return "the virtual frame buffer has another size than the configuration's";
    std::vector<BYTE> preview(geometry.PanelBytes, 0);
    if (!view.Setup(panel, config, virtualCopy.data(), preview.data(), &error))
        return "no preview: " + error;
    video::FilterDevice& filter = view.Filter();
    filter.State.Viewport = viewport;
    filter.Blitter = video::reference::Member(display.bitsPerPixel, view.Scaled(), config.Rotation);
    if (!filter.Blitter)
        return "no plain blitter";
    view.Refresh();

    const int bpp = static_cast<int>(display.bitsPerPixel);
    for (LONG y = 0; y < display.height; ++y) {
        const BYTE* shown = display.videoMemory + static_cast<size_t>(y) * display.stride;
        const BYTE* expected =
            preview.data() + static_cast<size_t>(geometry.PanelStride) * (display.height - 1 - y);
        for (LONG x = 0; x < display.width; ++x) {
            const ULONG a = PixelIn(shown, bpp, x);
            const ULONG b = PixelIn(expected, bpp, x);
            if (a != b) {
                std::ostringstream out;
                out << "panel pixel (" << x << ", " << y << ") is 0x" << std::hex << a
                    << ", the preview has 0x" << b;
                return out.str();
            }
        }
    }
    return {};
}

// ---- The drawing -----------------------------------------------------------------------------

// A seeded source of operations on a virtual screen of w x h pixels.
class Painter {
  public:
    Painter(HDC screen, LONG w, LONG h, unsigned seed)
        : screen_(screen), w_(w), h_(h), random_(seed) {
        memory_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, 64, 48);
        old_ = SelectObject(memory_, bitmap_);
        // A picture with edges and colours in it.
        for (int i = 0; i < 6; ++i) {
            HBRUSH brush = CreateSolidBrush(Colour());
            const RECT band = {i * 11, 0, i * 11 + 11, 48};
            FillRect(memory_, &band, brush);
            DeleteObject(brush);
        }
        HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
        HGDIOBJ oldBrush = SelectObject(memory_, brush);
        Ellipse(memory_, 8, 6, 50, 40);
        SelectObject(memory_, oldBrush);
        DeleteObject(brush);
    }
    ~Painter() {
        SelectObject(memory_, old_);
        DeleteObject(bitmap_);
        DeleteDC(memory_);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // Draws one operation, perhaps under a clip region; returns what it drew.
    std::string Draw() {
        std::string clip = Clip();
        std::string what;
        switch (Pick(11)) {
        case 0:
            what = Fill();
            break;
        case 1:
            what = PatternBlit();
            break;
        case 2:
            what = BlitFromMemory();
            break;
        case 3:
            what = Scroll();
            break;
        case 4:
            what = Lines();
            break;
        case 5:
            what = PolygonShape();
            break;
        case 6:
            what = EllipseShape();
            break;
        case 7:
            what = Text();
            break;
        case 8:
            what = Stretch();
            break;
        case 9:
            what = Transparent();
            break;
        default:
            what = RectangleShape();
            break;
        }
        SelectClipRgn(screen_, nullptr);
        return what + clip;
    }

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    LONG X() { return std::uniform_int_distribution<LONG>(-20, w_ + 20)(random_); }
    LONG Y() { return std::uniform_int_distribution<LONG>(-20, h_ + 20)(random_); }
    LONG Size(LONG most) { return std::uniform_int_distribution<LONG>(1, most)(random_); }
    COLORREF Colour() {
        static const COLORREF colours[] = {
            RGB(0, 0, 0),   RGB(255, 255, 255), RGB(255, 0, 0),    RGB(0, 160, 0),
            RGB(0, 0, 255), RGB(128, 128, 128), RGB(250, 200, 20), RGB(90, 30, 140)};
        return colours[Pick(8)];
    }
    static std::string At(LONG x, LONG y) {
        return " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }

    std::string Clip() {
        switch (Pick(4)) {
        case 0: {
            const LONG x = X(), y = Y();
            HRGN region = CreateRectRgn(x, y, x + Size(w_ / 2), y + Size(h_ / 2));
            SelectClipRgn(screen_, region);
            DeleteObject(region);
            return ", clipped to a rectangle" + At(x, y);
        }
        case 1: {
            // Two overlapping rectangles joined, a third cut out: a region of many bands.
            const LONG x = X() / 2, y = Y() / 2;
            HRGN region = CreateRectRgn(x, y, x + w_ / 2, y + h_ / 3);
            HRGN other = CreateRectRgn(x + w_ / 4, y + h_ / 6, x + 3 * w_ / 4, y + h_ / 2);
            HRGN hole = CreateRectRgn(x + w_ / 3, y + h_ / 8, x + w_ / 3 + 30, y + h_ / 8 + 40);
            CombineRgn(region, region, other, RGN_OR);
            CombineRgn(region, region, hole, RGN_DIFF);
            SelectClipRgn(screen_, region);
            for (HRGN r : {region, other, hole})
                DeleteObject(r);
            return ", clipped to a complex region" + At(x, y);
        }
        case 2: {
            // A comb of 70 teeth: more rectangles than one enumeration call hands over.
            const LONG x = X() / 2, y = Y() / 2;
            HRGN region = CreateRectRgn(x, y, x + 2, y + h_ / 2);
            for (LONG tooth = 1; tooth < 70; ++tooth) {
                HRGN next = CreateRectRgn(x + 4 * tooth, y, x + 4 * tooth + 2, y + h_ / 2);
                CombineRgn(region, region, next, RGN_OR);
                DeleteObject(next);
            }
            SelectClipRgn(screen_, region);
            DeleteObject(region);
            return ", clipped to a comb" + At(x, y);
        }
        default:
            return {};
        }
    }

    std::string Fill() {
        const LONG x = X(), y = Y();
        HBRUSH brush = CreateSolidBrush(Colour());
        const RECT rect = {x, y, x + Size(w_ / 2), y + Size(h_ / 2)};
        FillRect(screen_, &rect, brush);
        DeleteObject(brush);
        return "FillRect" + At(x, y);
    }

    std::string PatternBlit() {
        static const DWORD rops[] = {PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS};
        const DWORD rop = rops[Pick(5)];
        HBRUSH brush = CreateSolidBrush(Colour());
        HGDIOBJ old = SelectObject(screen_, brush);
        const LONG x = X(), y = Y();
        PatBlt(screen_, x, y, Size(w_ / 2), Size(h_ / 2), rop);
        SelectObject(screen_, old);
        DeleteObject(brush);
        return "PatBlt rop " + std::to_string(rop >> 16) + At(x, y);
    }

    std::string BlitFromMemory() {
        static const DWORD rops[] = {SRCCOPY, SRCINVERT, SRCAND, SRCPAINT, NOTSRCCOPY};
        const DWORD rop = rops[Pick(5)];
        const LONG x = X(), y = Y();
        BitBlt(screen_, x, y, Size(64), Size(48), memory_, Pick(20), Pick(20), rop);
        return "BitBlt from memory, rop " + std::to_string(rop >> 16) + At(x, y);
    }

    std::string Scroll() {
        const LONG x = X(), y = Y();
        const LONG dx = Pick(41) - 20, dy = Pick(41) - 20;
        BitBlt(screen_, x + dx, y + dy, Size(w_ / 2), Size(h_ / 2), screen_, x, y, SRCCOPY);
        return "scroll by (" + std::to_string(dx) + ", " + std::to_string(dy) + ")" + At(x, y);
    }

    std::string Lines() {
        const int width = Pick(2) ? 1 : 3;
        HPEN pen = CreatePen(Pick(4) ? PS_SOLID : PS_DASH, width, Colour());
        HGDIOBJ old = SelectObject(screen_, pen);
        POINT points[5];
        for (POINT& p : points)
            p = {X(), Y()};
        Polyline(screen_, points, 5);
        MoveToEx(screen_, X(), Y(), nullptr);
        LineTo(screen_, X(), Y());
        SelectObject(screen_, old);
        DeleteObject(pen);
        return "lines of width " + std::to_string(width) + At(points[0].x, points[0].y);
    }

    std::string PolygonShape() {
        HBRUSH brush = CreateSolidBrush(Colour());
        HGDIOBJ oldBrush = SelectObject(screen_, brush);
        POINT points[6];
        for (POINT& p : points)
            p = {X(), Y()};
        Polygon(screen_, points, 6);
        SelectObject(screen_, oldBrush);
        DeleteObject(brush);
        return "polygon" + At(points[0].x, points[0].y);
    }

    std::string EllipseShape() {
        HBRUSH brush = CreateSolidBrush(Colour());
        HPEN pen = CreatePen(PS_SOLID, Pick(2) ? 1 : 4, Colour());
        HGDIOBJ oldBrush = SelectObject(screen_, brush);
        HGDIOBJ oldPen = SelectObject(screen_, pen);
        const LONG x = X(), y = Y();
        Ellipse(screen_, x, y, x + Size(w_ / 2), y + Size(h_ / 2));
        SelectObject(screen_, oldPen);
        SelectObject(screen_, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
        return "ellipse" + At(x, y);
    }

    std::string RectangleShape() {
        HBRUSH brush = CreateSolidBrush(Colour());
        HGDIOBJ oldBrush = SelectObject(screen_, brush);
        const LONG x = X(), y = Y();
        if (Pick(2))
            Rectangle(screen_, x, y, x + Size(w_ / 3), y + Size(h_ / 3));
        else
            RoundRect(screen_, x, y, x + Size(w_ / 3), y + Size(h_ / 3), 12, 12);
        SelectObject(screen_, oldBrush);
        DeleteObject(brush);
        return "rectangle" + At(x, y);
    }

    std::string Text() {
        SetTextColor(screen_, Colour());
        SetBkColor(screen_, Colour());
        const bool opaque = Pick(2);
        SetBkMode(screen_, opaque ? OPAQUE : TRANSPARENT);
        const LONG x = X(), y = Y();
        static const WCHAR text[] = u"Wide canvas 0123";
        if (Pick(2)) {
            ExtTextOutW(screen_, x, y, 0, nullptr, text, 16, nullptr);
        } else {
            RECT box = {x, y, x + Size(w_ / 2), y + 40};
            DrawTextW(screen_, text, -1, &box, DT_LEFT | DT_TOP);
        }
        return std::string(opaque ? "opaque" : "transparent") + " text" + At(x, y);
    }

    std::string Stretch() {
        const LONG x = X(), y = Y();
        const LONG width = Size(w_ / 2) * (Pick(4) ? 1 : -1);
        const LONG height = Size(h_ / 2);
        if (Pick(2)) {
            StretchBlt(screen_, x, y, width, height, memory_, 0, 0, 64, 48, SRCCOPY);
            return "StretchBlt from memory, " + std::to_string(width) + " wide" + At(x, y);
        }
        StretchBlt(screen_, x, y, width, height, screen_, X(), Y(), Size(w_ / 4), Size(h_ / 4),
                   SRCCOPY);
        return "StretchBlt on the screen, " + std::to_string(width) + " wide" + At(x, y);
    }

    std::string Transparent() {
        const LONG x = X(), y = Y();
        TransparentImage(screen_, x, y, Size(96), Size(72), memory_, 0, 0, 64, 48,
                         GetPixel(memory_, 30, 24));
        return "TransparentImage" + At(x, y);
    }

    HDC screen_;
    LONG w_, h_;
    std::mt19937 random_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// ---- The test --------------------------------------------------------------------------------

TEST_F(CanvasInvariantTest, PanelAlwaysShowsThePreviewOfTheVirtualScreen) {
    const char* only = std::getenv("CANVAS_CASE");
    for (size_t index = 0; index < std::size(kCases); ++index) {
        const CanvasCase& c = kCases[index];
        if (only && c.label != std::string(only))
            continue;
        const unsigned seed = 7919u * static_cast<unsigned>(index) + 1u;
        SCOPED_TRACE(std::string(c.label) + " (model " + c.model + ", seed " +
                     std::to_string(seed) + ")");

        const host::DeviceModel* model = FindDeviceModel(c.model);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        DisplayConfig config;
        InitDisplayConfig(config);
        config.Width = c.width;
        config.Height = c.height;
        config.Rotation = c.rotation;
        config.TextEmphasis = c.emphasis;
        // The navigation pad lives only on the panel; it is not part of the picture compared.
        config.Flags = CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | (c.scaled ? CFG_ZOOM : 0);
        ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
        ASSERT_TRUE(EnableDriverChain());
        ASSERT_TRUE(host::Boot());

        HDC screen = GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        if (!c.scaled) {
            const LONG corner[2] = {c.pan.x, c.pan.y};
            ASSERT_EQ(ExtEscape(screen, static_cast<int>(video::kEscapePanTo), sizeof corner,
                                reinterpret_cast<LPCSTR>(corner), 0, nullptr),
                      1);
        }
        DisplayConfig live;
        ASSERT_TRUE(Ask(screen, video::kEscapeGetConfig, &live));
        RECTL viewport;
        ASSERT_TRUE(Ask(screen, video::kEscapeGetViewport, &viewport));
        EXPECT_EQ((live.Flags & CFG_ZOOM) != 0, c.scaled);
        if (!c.scaled) {
            EXPECT_EQ(viewport.left, c.pan.x);
            EXPECT_EQ(viewport.top, c.pan.y);
        }

        const ULONG bpp = HwGetDisplay()->bitsPerPixel;
        const size_t bytes = static_cast<size_t>(video::FilterStride(c.width, bpp)) * c.height;
        FrameBuffer frame(bytes);
        ASSERT_TRUE(frame.Open());
        std::vector<BYTE> virtualScreen;
        auto check = [&](const std::string& after) {
            frame.CopyTo(virtualScreen);
            const std::string difference = CompareWithPreview(virtualScreen, live, viewport);
            EXPECT_TRUE(difference.empty()) << "after " << after << ": " << difference;
            return difference.empty();
        };
        check("the boot");

        {
            Painter painter(screen, c.width, c.height, seed);
            for (int op = 0; op < kOperations; ++op) {
                const std::string what = painter.Draw();
                if (!check("operation " + std::to_string(op) + ", " + what))
                    break;
            }
        }

        // A full refresh repaints the panel from the virtual screen: a panel scribbled over
        // comes back as the preview.
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        HwDisplay& display = *HwGetDisplay();
        std::memset(display.videoMemory, 0x5A,
                    static_cast<size_t>(display.stride) * display.height);
        ASSERT_EQ(
            ExtEscape(screen, static_cast<int>(video::kEscapeRefreshAll), 0, nullptr, 0, nullptr),
            1);
        // The refresh thread does the work: wait until it (and everything else) is idle.
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        frame.CopyTo(virtualScreen);
        const std::string difference = CompareWithPreview(virtualScreen, live, viewport);
        EXPECT_TRUE(difference.empty()) << "after a full refresh: " << difference;

        ReleaseDC(nullptr, screen);
        host::Shutdown();
    }
}

// The output plug-in keeps the external display in step: with a 32-bit virtual screen of the
// output's size, after every operation the output shows exactly the virtual frame buffer.
TEST_F(CanvasInvariantTest, ExternalOutputShowsTheVirtualScreen) {
    host::SetDeviceModel(*FindDeviceModel("rgb32"));
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = 640;
    config.Height = 480;
    config.Rotation = 90;
    config.Flags = CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | CFG_ZOOM;
    config.Output = 1;
    config.OutputWidth = 640;
    config.OutputHeight = 480;
    config.OutputBitsPerPixel = 32;
    config.OutputRefresh = 60;
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());

    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    FrameBuffer frame(640 * 4 * 480);
    ASSERT_TRUE(frame.Open());
    std::vector<BYTE> virtualScreen;
    auto check = [&](const std::string& after) {
        // Both pictures are read while nothing on the device draws (the shell's clock repaints
        // the navigation bar at each minute).
        if (!host::WaitDeviceIdle(10000)) {
            ADD_FAILURE() << "after " << after << ": the device does not come to rest";
            return false;
        }
        frame.CopyTo(virtualScreen);
        const host::PanelPicture shown = host::CaptureExternal();
        if (shown.width != 640 || shown.height != 480) {
            ADD_FAILURE() << "after " << after << ": the output is " << shown.width << " x "
                          << shown.height;
            return false;
        }
        for (LONG y = 0; y < 480; ++y) {
            const BYTE* row = virtualScreen.data() + static_cast<size_t>(479 - y) * 640 * 4;
            for (LONG x = 0; x < 640; ++x) {
                const ULONG expected = PixelIn(row, 32, x) & 0xFFFFFF;
                const ULONG seen = shown.rgb[static_cast<size_t>(y) * 640 + x];
                if (seen != expected) {
                    ADD_FAILURE() << "after " << after << ": output pixel (" << x << ", " << y
                                  << ") is 0x" << std::hex << seen << ", the virtual screen has 0x"
                                  << expected;
                    return false;
                }
            }
        }
        return true;
    };

    // The first drawing on the primary starts the plug-in (if the boot's drawing has not): an
    // inverting operation shows whether the output got it once.
    PatBlt(screen, 10, 10, 200, 100, DSTINVERT);
    EXPECT_EQ(HwExternalOutput(), HW_EXTERNAL_MONITOR);
    check("the first operation");
    Painter painter(screen, 640, 480, 4242);
    for (int op = 0; op < 2 * kOperations; ++op) {
        const std::string what = painter.Draw();
        if (!check("operation " + std::to_string(op) + ", " + what))
            break;
    }
    ReleaseDC(nullptr, screen);
}

} // namespace
