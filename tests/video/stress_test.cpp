// Many threads at once on a booted device with the display filter in the driver chain: two
// threads draw on the screen through the graphics system, one moves the view by escapes (pans,
// zoom, rotation, full refreshes), one feeds pen samples and arrow keys through the video
// interface and the touch panel, one opens and closes the popup menu. Once they are done and the
// filter's refresh thread has nothing left to do, the panel must show exactly the preview of the
// virtual frame buffer that the plain blitters make for the configuration and viewport the filter
// reports: no refresh was lost, torn or drawn with a geometry half rebuilt, whatever order the
// threads ran in. The same holds after a full refresh. And a display disabled while the refresh
// thread still has work queued must come down.
//
// The work is counted in operations, not in time, so that the test does the same work under the
// thread sanitizer, only more slowly.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <latch>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BlitReference.h"
#include "ConfigStore.h"
#include "DriverChain.h"
#include "OfflineView.h"
#include "Surfaces.h"
#include "VideoInterface.h"
#include "device_fixture.h"
#include "menu.h"
#include "pphost.h"
#include "windows.h"

namespace {

struct StressCase {
    LONG width, height, rotation;
    bool scaled;
    LONG emphasis;
};

// Operations per thread.
constexpr int kDrawings = 400;
constexpr int kViewSteps = 200;
constexpr int kPenStrokes = 150;
constexpr int kMenuOpenings = 20;

// The default device's panel: 240 x 320 at 16 bits.
constexpr LONG kPanelWidth = 240;
constexpr LONG kPanelHeight = 320;

// Touch sample flags.
constexpr DWORD kValid = 0x01;
constexpr DWORD kDown = 0x02;
constexpr DWORD kCalibrated = 0x04;
constexpr DWORD kPreviousDown = 0x08;

// The key state flag of a key going down.
constexpr DWORD kKeyDown = 0x80;

// The touch client this test registers in place of a touch filter: it counts what reaches it
// and remembers the thread that asked for the last recalibration.
std::atomic<int> gPenSamples{0};
std::atomic<int> gRecalibrations{0};
std::atomic<DWORD> gRecalibratingThread{0};

int APIENTRY CountPenSample(DWORD, LONG, LONG) {
    ++gPenSamples;
    return TRUE;
}

BOOL APIENTRY CountRecalibration(INT32, INT32*, INT32*, INT32*, INT32*) {
    ++gRecalibrations;
    gRecalibratingThread = GetCurrentThreadId();
    return TRUE;
}

// Whether the one-to-one view at `rotation` fits the virtual screen: the panel turned by the
// rotation is neither wider nor higher than the virtual screen.
bool RotationFits(const StressCase& c, LONG rotation) {
    const bool turned = rotation == 90 || rotation == 270;
    const LONG across = turned ? kPanelHeight : kPanelWidth;
    const LONG down = turned ? kPanelWidth : kPanelHeight;
    return c.width >= across && c.height >= down;
}

template <class T>
bool Ask(HDC screen, ULONG code, T* out) {
    return ExtEscape(screen, static_cast<int>(code), 0, nullptr, sizeof(T),
                     reinterpret_cast<LPSTR>(out)) == 1;
}

template <class T>
int Tell(HDC screen, ULONG code, const T& in) {
    return ExtEscape(screen, static_cast<int>(code), sizeof(T), reinterpret_cast<LPCSTR>(&in), 0,
                     nullptr);
}

int Tell(HDC screen, ULONG code) {
    return ExtEscape(screen, static_cast<int>(code), 0, nullptr, 0, nullptr);
}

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
    std::vector<BYTE> Copy() const { return {view_, view_ + bytes_}; }

  private:
    size_t bytes_;
    HANDLE mapping_ = nullptr;
    const BYTE* view_ = nullptr;
};

// Compares what the panel shows with the preview of `virtualScreen` that the plain 16-bit
// blitter draws for the configuration and viewport. Empty when they agree, else the first
// difference and how many pixels differ.
std::string CompareWithPreview(std::vector<BYTE> virtualScreen, const DisplayConfig& config,
                               const RECTL& viewport) {
    const video::OfflinePanel panel{kPanelWidth, kPanelHeight, 16};
    video::OfflineGeometry geometry;
    std::string error;
    if (!video::ResolveOfflineGeometry(panel, config, &geometry, &error))
        return "no preview: " + error;
    if (virtualScreen.size() != geometry.VirtualBytes)
        return "the virtual frame buffer has another size than the configuration's";
    std::vector<BYTE> preview(geometry.PanelBytes, 0);
    video::OfflineView view;
    if (!view.Setup(panel, config, virtualScreen.data(), preview.data(), &error))
        return "no preview: " + error;
    const bool scaled = (config.Flags & CFG_ZOOM) != 0;
    const video::BlitterFunction plain = video::reference::Member(16, scaled, config.Rotation);
    if (!plain)
        return "no plain blitter";
    video::FilterDevice& filter = view.Filter();
    filter.State.Viewport = viewport;
    filter.Blitter = plain;
    const RECTL shown = scaled ? RECTL{0, 0, config.Width, config.Height} : viewport;
    view.Refresh(shown);

    const host::PanelPicture picture = host::CapturePanel();
    if (picture.width != kPanelWidth || picture.height != kPanelHeight || !picture.on)
        return "the panel is not the device's 240 x 320 panel switched on";
    std::ostringstream out;
    size_t differences = 0;
    for (LONG y = 0; y < kPanelHeight; ++y) {
        // The preview's rows are bottom-up, the picture's top-down.
        const BYTE* row =
            preview.data() + static_cast<size_t>(geometry.PanelStride) * (kPanelHeight - 1 - y);
        for (LONG x = 0; x < kPanelWidth; ++x) {
            const uint32_t rgb = picture.rgb[static_cast<size_t>(y) * kPanelWidth + x];
            const auto shownValue = static_cast<uint16_t>(
                ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
            const auto expected = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
            if (shownValue != expected && differences++ == 0)
                out << "panel pixel (" << x << ", " << y << ") is 0x" << std::hex << shownValue
                    << ", the preview has 0x" << expected << std::dec;
        }
    }
    if (differences != 0)
        out << "; " << differences << " pixels differ";
    return out.str();
}

// ---- The threads -----------------------------------------------------------------------------

// What the threads count: calls that failed where they cannot fail.
struct Failures {
    std::atomic<int> drawing{0};
    std::atomic<int> escapes{0};
    std::atomic<int> viewports{0}; // a viewport reported outside the virtual screen
    std::atomic<int> menus{0};     // a popup menu that did not open or close
};

class Random {
  public:
    explicit Random(unsigned seed) : engine_(seed) {}
    LONG Below(LONG n) { return std::uniform_int_distribution<LONG>(0, n - 1)(engine_); }
    COLORREF Colour() {
        static const COLORREF colours[] = {
            RGB(0, 0, 0),   RGB(255, 255, 255), RGB(255, 0, 0),    RGB(0, 160, 0),
            RGB(0, 0, 255), RGB(128, 128, 128), RGB(250, 200, 20), RGB(90, 30, 140)};
        return colours[Below(8)];
    }

  private:
    std::mt19937 engine_;
};

// One thread's drawing on the screen through the graphics system: fills, pattern blits, thin
// lines, text, copies from a memory bitmap and from the screen to the screen, every fifth under
// a clip region with a hole (a complex clip). Every operation lies on the virtual screen, so
// each must succeed.
void DrawOnTheScreen(unsigned seed, LONG w, LONG h, Failures& failures) {
    Random random(seed);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 32);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    for (int band = 0; band < 4; ++band) {
        HBRUSH brush = CreateSolidBrush(random.Colour());
        const RECT rect = {band * 12, 0, band * 12 + 12, 32};
        FillRect(memory, &rect, brush);
        DeleteObject(brush);
    }
    const auto fail = [&](BOOL ok) {
        if (!ok)
            ++failures.drawing;
    };
    for (int i = 0; i < kDrawings; ++i) {
        const LONG x = random.Below(w - 64), y = random.Below(h - 48);
        const LONG cx = 1 + random.Below(64), cy = 1 + random.Below(48);
        HRGN clip = nullptr;
        if (i % 5 == 4) {
            clip = CreateRectRgn(x, y, x + cx + 40, y + cy + 30);
            HRGN hole = CreateRectRgn(x + cx / 3, y + cy / 3, x + cx / 2 + 10, y + cy / 2 + 10);
            CombineRgn(clip, clip, hole, RGN_DIFF);
            DeleteObject(hole);
            SelectClipRgn(screen, clip);
        }
        switch (random.Below(6)) {
        case 0: {
            HBRUSH brush = CreateSolidBrush(random.Colour());
            const RECT rect = {x, y, x + cx, y + cy};
            fail(FillRect(screen, &rect, brush));
            DeleteObject(brush);
            break;
        }
        case 1: {
            HBRUSH brush = CreateSolidBrush(random.Colour());
            HGDIOBJ old = SelectObject(screen, brush);
            fail(PatBlt(screen, x, y, cx, cy, random.Below(2) ? PATCOPY : PATINVERT));
            SelectObject(screen, old);
            DeleteObject(brush);
            break;
        }
        case 2: {
            // One pixel wide: the damage of a path is its bounds and a pixel more.
            HPEN pen = CreatePen(PS_SOLID, 1, random.Colour());
            HGDIOBJ old = SelectObject(screen, pen);
            const POINT points[] = {{x, y}, {x + cx, y + cy}, {x + cx, y}, {x, y + cy / 2}};
            fail(Polyline(screen, points, 4));
            SelectObject(screen, old);
            DeleteObject(pen);
            break;
        }
        case 3: {
            SetTextColor(screen, random.Colour());
            SetBkColor(screen, random.Colour());
            SetBkMode(screen, random.Below(2) ? OPAQUE : TRANSPARENT);
            static const WCHAR text[] = u"Wide canvas 0123";
            fail(ExtTextOutW(screen, x, y, 0, nullptr, text, 16, nullptr));
            break;
        }
        case 4:
            fail(BitBlt(screen, x, y, std::min<LONG>(cx, 48), std::min<LONG>(cy, 32), memory, 0, 0,
                        random.Below(2) ? SRCCOPY : SRCINVERT));
            break;
        default: {
            const LONG dx = random.Below(41) - 20, dy = random.Below(41) - 20;
            const LONG tx = std::clamp<LONG>(x + dx, 0, w - cx);
            const LONG ty = std::clamp<LONG>(y + dy, 0, h - cy);
            fail(BitBlt(screen, tx, ty, cx, cy, screen, x, y, SRCCOPY));
            break;
        }
        }
        if (clip) {
            SelectClipRgn(screen, nullptr);
            DeleteObject(clip);
        }
    }
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// One thread moving the view by escapes as the control program and the manager do: pans to
// random corners, the one-to-one view on and off, the zoom toggle, rotations, full refreshes;
// and reading the viewport, which must always lie on the virtual screen.
void MoveTheView(unsigned seed, const StressCase& c, Failures& failures) {
    Random random(seed);
    HDC screen = GetDC(nullptr);
    static const LONG rotations[] = {0, 90, 180, 270};
    const auto expect = [&](int result, int expected) {
        if (result != expected)
            ++failures.escapes;
    };
    for (int i = 0; i < kViewSteps; ++i) {
        switch (random.Below(8)) {
        case 0:
        case 1:
        case 2: {
            const LONG corner[2] = {random.Below(c.width), random.Below(c.height)};
            expect(Tell(screen, video::kEscapePanTo, corner), 1);
            break;
        }
        case 3:
            expect(Tell(screen, video::kEscapeSetOneToOne, LONG{random.Below(2)}), 1);
            break;
        case 4: {
            const LONG rotation = rotations[random.Below(4)];
            expect(Tell(screen, video::kEscapeSetRotation, rotation),
                   RotationFits(c, rotation) ? 1 : 0);
            break;
        }
        case 5:
            expect(Tell(screen, video::kEscapeRefreshAll), 1);
            break;
        case 6:
            expect(Tell(screen, video::kEscapeToggleZoom), 1);
            break;
        default: {
            RECTL viewport{};
            expect(Ask(screen, video::kEscapeGetViewport, &viewport) ? 1 : 0, 1);
            if (viewport.left < 0 || viewport.top < 0 || viewport.right > c.width ||
                viewport.bottom > c.height || viewport.left >= viewport.right ||
                viewport.top >= viewport.bottom)
                ++failures.viewports;
            break;
        }
        }
    }
    ReleaseDC(nullptr, screen);
}

// One thread feeding the pen and the arrow keys as the touch and keyboard filters do: strokes
// through the video interface, half of them starting in the band along the viewport's edge
// (edge panning), arrow keys (key panning), and now and then a tap on the touch panel itself.
void FeedPenAndKeys(unsigned seed, const StressCase& c, const video::VideoInterface& table) {
    Random random(seed);
    for (int i = 0; i < kPenStrokes; ++i) {
        video::VideoState state{};
        DisplayConfig config{};
        table.GetState(&state, &config);
        const RECTL& v = state.Viewport;
        LONG x = v.left + random.Below(std::max<LONG>(v.right - v.left, 1));
        LONG y = v.top + random.Below(std::max<LONG>(v.bottom - v.top, 1));
        if (i % 2 == 0)
            x = random.Below(2) ? v.left + random.Below(4) : v.right - 1 - random.Below(4);
        x = std::clamp<LONG>(x, 0, c.width - 1);
        y = std::clamp<LONG>(y, 0, c.height - 1);
        table.TranslatePen(kValid | kDown | kCalibrated, 4 * x, 4 * y);
        for (int step = 1; step <= 3; ++step)
            table.TranslatePen(kValid | kDown | kCalibrated | kPreviousDown, 4 * (x + step),
                               4 * (y + step));
        table.TranslatePen(kValid | kCalibrated | kPreviousDown, 4 * (x + 3), 4 * (y + 3));

        DWORD key = VK_LEFT + static_cast<DWORD>(random.Below(4));
        DWORD keyFlags = kKeyDown;
        table.TranslateKey(&key, &keyFlags);
        if (i % 10 == 9) {
            const POINT raw =
                host::RawPointOfPanelPixel(random.Below(kPanelWidth), random.Below(kPanelHeight));
            host::InjectTouch(raw.x, raw.y, true);
            host::InjectTouch(raw.x, raw.y, false);
        }
    }
}

// Waits (real time, at most `ms`) until the popup menu is open or closed.
bool WaitForMenu(bool open, int ms) {
    for (int wait = 0; wait < ms; ++wait) {
        if (gwes::OpenMenus().empty() != open)
            return true;
        Sleep(1);
    }
    return false;
}

// Opens the menu by its escape. A request that comes while the last menu's thread is still
// ending is ignored, as one that comes while a menu is open: it is asked again.
bool OpenTheMenu(HDC screen) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Tell(screen, video::kEscapeShowPopupMenu) != 1)
            return false;
        if (WaitForMenu(true, 100))
            return true;
    }
    return false;
}

// One thread opening the display filter's popup menu by its escape, as the control program
// does, and closing it with the Escape key through the keyboard, while the others draw and pan:
// the menu's thread draws it through the graphics system and carries out the dismissal.
void OpenAndCloseTheMenu(Failures& failures) {
    HDC screen = GetDC(nullptr);
    for (int i = 0; i < kMenuOpenings; ++i) {
        if (!OpenTheMenu(screen)) {
            ++failures.menus;
            break;
        }
        host::InjectKey(VK_ESCAPE, true);
        host::InjectKey(VK_ESCAPE, false);
        if (!WaitForMenu(false, 10000)) {
            ++failures.menus;
            break;
        }
    }
    ReleaseDC(nullptr, screen);
}

// The refresh thread's id. A key pan is the refresh thread's work, and the pan it makes asks the
// touch client to recalibrate on that thread: with nothing else running, the next recalibration
// names it. Leaves the one-to-one view with its corner at a quarter of the virtual screen;
// 0 when no recalibration came.
DWORD FindRefreshThread(HDC screen, const StressCase& c, const video::VideoInterface& table) {
    if (Tell(screen, video::kEscapeSetOneToOne, LONG{1}) != 1)
        return 0;
    // Room to pan in every direction.
    const LONG corner[2] = {c.width / 4, c.height / 4};
    if (Tell(screen, video::kEscapePanTo, corner) != 1)
        return 0;
    gRecalibratingThread = 0; // the escapes recalibrated on this thread
    DWORD key = VK_RIGHT;
    DWORD keyFlags = kKeyDown;
    if (!table.TranslateKey(&key, &keyFlags))
        return 0; // not taken for panning
    for (int wait = 0; wait < 2000 && gRecalibratingThread == 0; ++wait)
        Sleep(5);
    return gRecalibratingThread;
}

class Stress : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    void Run(const StressCase& c);
};

// A reference to the loaded display filter, given back at the end of the scope.
class FilterReference {
  public:
    FilterReference() : module_(LoadLibraryW(u"ZEPVideo.dll")) {}
    ~FilterReference() {
        if (module_)
            FreeLibrary(module_);
    }
    FilterReference(const FilterReference&) = delete;
    FilterReference& operator=(const FilterReference&) = delete;
    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

void Stress::Run(const StressCase& c) {
    gPenSamples = 0;
    gRecalibrations = 0;
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = c.width;
    config.Height = c.height;
    config.Rotation = c.rotation;
    config.TextEmphasis = c.emphasis;
    // The navigation pad lives only on the panel; it is not part of the picture compared.
    config.Flags =
        CFG_KEEP_AFTER_RESET | CFG_HIDE_NAV_PAD | CFG_ARROW_PAN | (c.scaled ? CFG_ZOOM : 0);
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());

    FilterReference filter;
    ASSERT_NE(filter.get(), nullptr);
    using GetVideoInterfaceFn = BOOL(APIENTRY*)(video::VideoInterface*);
    const auto getInterface = reinterpret_cast<GetVideoInterfaceFn>(
        reinterpret_cast<void (*)()>(GetProcAddressW(filter.get(), u"GetVideoInterface")));
    ASSERT_NE(getInterface, nullptr);
    video::VideoInterface table{};
    table.InterfaceSize = sizeof table;
    ASSERT_TRUE(getInterface(&table));
    const video::TouchClient client = {sizeof(video::TouchClient), filter.get(), CountPenSample,
                                       CountRecalibration};
    ASSERT_TRUE(table.SetTouchClient(&client));

    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    const DWORD refreshThread = FindRefreshThread(screen, c, table);
    ASSERT_NE(refreshThread, 0u);
    ASSERT_NE(refreshThread, GetCurrentThreadId());
    ASSERT_TRUE(host::WaitThreadIdle(refreshThread, 20000));
    ASSERT_EQ(Tell(screen, video::kEscapeSetOneToOne, LONG{c.scaled ? 0 : 1}), 1);

    const size_t bytes = static_cast<size_t>(video::FilterStride(c.width, 16)) * c.height;
    FrameBuffer frame(bytes);
    ASSERT_TRUE(frame.Open());
    const std::vector<BYTE> beforeThreads = frame.Copy();

    Failures failures;
    {
        // All start together; each thread that draws or asks has a device context of its own.
        std::latch start(6);
        const auto spawn = [&start](auto work) {
            return std::thread([&start, work] {
                start.arrive_and_wait();
                work();
            });
        };
        std::thread threads[] = {
            spawn([&] { DrawOnTheScreen(11, c.width, c.height, failures); }),
            spawn([&] { DrawOnTheScreen(23, c.width, c.height, failures); }),
            spawn([&] { MoveTheView(37, c, failures); }),
            spawn([&] { FeedPenAndKeys(41, c, table); }),
            spawn([&] { OpenAndCloseTheMenu(failures); }),
        };
        start.arrive_and_wait();
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(failures.drawing, 0);
    EXPECT_EQ(failures.escapes, 0);
    EXPECT_EQ(failures.viewports, 0);
    EXPECT_EQ(failures.menus, 0);
    EXPECT_GT(gPenSamples, 0);     // samples inside the view went on to the touch client
    EXPECT_GT(gRecalibrations, 0); // pans asked the touch client to recalibrate
    EXPECT_NE(frame.Copy(), beforeThreads);

    const auto check = [&](const char* when) {
        DisplayConfig live{};
        RECTL viewport{};
        ASSERT_TRUE(Ask(screen, video::kEscapeGetConfig, &live));
        ASSERT_TRUE(Ask(screen, video::kEscapeGetViewport, &viewport));
        SCOPED_TRACE(std::string(when) + ": rotation " + std::to_string(live.Rotation) +
                     ((live.Flags & CFG_ZOOM) ? ", scaled" : ", one to one") + ", viewport (" +
                     std::to_string(viewport.left) + ", " + std::to_string(viewport.top) + ", " +
                     std::to_string(viewport.right) + ", " + std::to_string(viewport.bottom) + ")");
        EXPECT_EQ(CompareWithPreview(frame.Copy(), live, viewport), "");
    };
    // Every pan and refresh the threads asked of the refresh thread is done; drawing refreshed
    // its damage as it went; the windows the menu uncovered have painted again.
    ASSERT_TRUE(host::WaitDeviceIdle(20000));
    ASSERT_TRUE(host::WaitThreadIdle(refreshThread, 20000));
    check("after the threads");
    EXPECT_EQ(Tell(screen, video::kEscapeRefreshAll), 1);
    ASSERT_TRUE(host::WaitThreadIdle(refreshThread, 20000));
    check("after a full refresh");
    ReleaseDC(nullptr, screen);
}

TEST_F(Stress, ScaledViewStaysTheVirtualScreensPictureUnderConcurrentWork) {
    Run({480, 640, 0, true, 50});
}

TEST_F(Stress, TurnedOneToOneViewStaysTheVirtualScreensPictureUnderConcurrentWork) {
    Run({640, 480, 90, false, 0});
}

// Runs host::Shutdown with half a minute to finish: a shutdown that never returns ends the test
// program with the failure, rather than leaving it hanging until something kills it.
void ShutdownWithinHalfAMinute() {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread shutdown([&done] {
        host::Shutdown();
        done.set_value();
    });
    if (finished.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
        ADD_FAILURE() << "the shutdown has not returned after half a minute";
        std::fflush(stdout);
        std::_Exit(1);
    }
    shutdown.join();
}

// The display is disabled while the refresh thread still has a queue of work: full refreshes,
// each of which asks for the navigation pad to be drawn again. The refresh thread must still end
// when it is told to, and the shutdown return.
TEST_F(Stress, ShutdownEndsTheRefreshThreadWithWorkStillQueued) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = 480;
    config.Height = 640;
    config.Flags = CFG_KEEP_AFTER_RESET | CFG_ZOOM; // the pad shown
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(host::Boot());
        HDC screen = GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        // The first drawing starts the refresh thread.
        ASSERT_TRUE(PatBlt(screen, 0, 0, 480, 640, WHITENESS));
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(Tell(screen, video::kEscapeRefreshAll), 1);
        ReleaseDC(nullptr, screen);
        ShutdownWithinHalfAMinute();
    }
}

} // namespace
