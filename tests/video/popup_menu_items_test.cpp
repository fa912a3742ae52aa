// The display filter's popup menu on the module state of an offline view: the rotation items'
// sizes and pictures on each kind of panel, drawn by the owner window's procedure with the
// pictures of the dialog resource library; a command whose geometry cannot be rebuilt; and two
// popup threads started at the same moment on a booted device, of which one tracks the menu.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine.h"
#include "FilterDevice.h"
#include "OfflineView.h"
#include "PopupMenu.h"
#include "menu.h"
#include "offline_engine_fixture.h"
#include "pphost.h"
#include "view_config.h"

namespace {

using namespace video;
using view_testing::Config;

constexpr DWORD kSettleMs = 10000;

// A 32-bit picture of `width` x `height` selected into a memory device context.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;
    LONG width = 0, height = 0;

    Canvas(LONG w, LONG h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* pixels = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        bits = static_cast<uint32_t*>(pixels);
        if (dc && bitmap)
            old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        if (old)
            SelectObject(dc, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
    }
    uint32_t At(LONG x, LONG y) const { return bits[y * width + x] & 0xFFFFFF; }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> all;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                all.push_back(At(x, y));
        return all;
    }
};

// Each rotation item on each kind of panel: the size it asks for (its picture's, 6 pixels
// taller) and the picture of the dialog library it shows 16 pixels in and 3 down, filled around
// with the menu's colour, or the highlight's while it is selected.
class PopupMenuItems : public testing_support::ImageTest {};

TEST_F(PopupMenuItems, RotationItemsAreMeasuredAndDrawnWithThePanelsPictures) {
    struct Item {
        UINT id;
        SIZE size;
        int bitmap;
    };
    const struct {
        const char* panel;
        OfflinePanel geometry;
        LONG vw, vh;
        std::array<Item, 4> items;
    } cases[] = {
        {"240 x 320",
         {240, 320, 16},
         480,
         640,
         {{{kMenuRotate0, {16, 26}, 166},
           {kMenuRotate90, {26, 16}, 171},
           {kMenuRotate180, {16, 26}, 167},
           {kMenuRotate270, {26, 16}, 169}}}},
        {"640 x 240",
         {640, 240, 16},
         640,
         480,
         {{{kMenuRotate0, {26, 19}, 165},
           {kMenuRotate90, {19, 26}, 172},
           {kMenuRotate180, {26, 19}, 168},
           {kMenuRotate270, {19, 26}, 170}}}},
        {"320 x 240",
         {320, 240, 16},
         640,
         480,
         {{{kMenuRotate0, {26, 19}, 173},
           {kMenuRotate90, {19, 26}, 174},
           {kMenuRotate180, {26, 19}, 175},
           {kMenuRotate270, {19, 26}, 176}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        OfflineGeometry geometry;
        std::string error;
        const DisplayConfig config = Config(c.vw, c.vh, 0, CFG_ZOOM);
        ASSERT_TRUE(ResolveOfflineGeometry(c.geometry, config, &geometry, &error)) << error;
        std::vector<BYTE> screen(geometry.VirtualBytes), panel(geometry.PanelBytes);
        OfflineView view;
        ASSERT_TRUE(view.Setup(c.geometry, config, screen.data(), panel.data(), &error)) << error;
        ScopedDevice use(view.Filter());
        const HMODULE pictures = LoadLibraryW(u"ZEPUserInterface.DLL");
        ASSERT_NE(pictures, nullptr);
        Device().Engine.DialogLibrary = pictures;

        for (const Item& item : c.items) {
            SCOPED_TRACE(item.id);
            MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, 0};
            ASSERT_TRUE(
                PopupWindowProc(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
            EXPECT_EQ(measure.itemWidth, static_cast<UINT>(item.size.cx));
            EXPECT_EQ(measure.itemHeight, static_cast<UINT>(item.size.cy + 6));

            // What the item should show, made from the library's picture directly.
            const LONG w = 16 + item.size.cx + 4;
            const LONG h = item.size.cy + 6;
            for (const bool selected : {false, true}) {
                Canvas expected(w, h);
                const RECT whole{0, 0, w, h};
                FillRect(expected.dc, &whole,
                         GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
                HBITMAP picture = LoadBitmapW(pictures, MAKEINTRESOURCEW(item.bitmap));
                ASSERT_NE(picture, nullptr);
                HDC source = CreateCompatibleDC(expected.dc);
                HGDIOBJ previous = SelectObject(source, picture);
                BitBlt(expected.dc, 16, 3, item.size.cx, item.size.cy, source, 0, 0, SRCCOPY);
                SelectObject(source, previous);
                DeleteDC(source);
                DeleteObject(picture);

                Canvas drawn(w, h);
                const RECT blank{0, 0, w, h};
                FillRect(drawn.dc, &blank, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                DRAWITEMSTRUCT draw{ODT_MENU,
                                    0,
                                    item.id,
                                    ODA_DRAWENTIRE,
                                    selected ? UINT{ODS_SELECTED} : 0u,
                                    nullptr,
                                    drawn.dc,
                                    whole,
                                    0};
                ASSERT_TRUE(
                    PopupWindowProc(nullptr, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)));
                EXPECT_TRUE(drawn.Pixels() == expected.Pixels())
                    << (selected ? "selected" : "not selected");
            }
        }
        // Items that are not the rotation items are not the owner's to measure or draw.
        MEASUREITEMSTRUCT other{ODT_MENU, 0, kMenuHelp, 0, 0, 0};
        EXPECT_FALSE(PopupWindowProc(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&other)));
        Device().Engine.DialogLibrary = nullptr;
        FreeLibrary(pictures);
    }
}

class PopupMenuOffline : public testing_support::OfflineEngineTest {};

// What each command does to the live configuration (480 x 640 on the 240 x 320 panel) and what it
// asks of the refresh thread. Every other field of the configuration stays as it was.
TEST_F(PopupMenuOffline, EachCommandsEffectOnTheLiveConfiguration) {
    using Change = void (*)(DisplayConfig&);
    const struct {
        const char* what;
        DWORD flags;
        LONG rotation;
        UINT command;
        Change change;
        UINT posted; // a message the refresh thread is sent
        bool pickZoom;
    } cases[] = {
        {"9000 fit to the screen", 0, 0, kMenuFitToScreen,
         [](DisplayConfig& c) { c.Flags |= CFG_ZOOM; }, RM_REFRESHALL, false},
        {"9001 zoom in", CFG_ZOOM, 0, kMenuZoomIn, [](DisplayConfig& c) { c.Flags &= ~CFG_ZOOM; },
         RM_REFRESHALL, false},
        {"9002 zoom in at a point", CFG_ZOOM, 0, kMenuZoomInAtPoint, [](DisplayConfig&) {},
         RM_PADREDRAW, true},
        {"9003 upright", CFG_ZOOM, 90, kMenuRotate0, [](DisplayConfig& c) { c.Rotation = 0; },
         RM_REFRESHALL, false},
        {"9004 quarter turn", CFG_ZOOM, 0, kMenuRotate90, [](DisplayConfig& c) { c.Rotation = 90; },
         RM_REFRESHALL, false},
        {"9005 half turn", 0, 90, kMenuRotate180, [](DisplayConfig& c) { c.Rotation = 180; },
         RM_REFRESHALL, false},
        {"9006 three quarters", CFG_ZOOM, 180, kMenuRotate270,
         [](DisplayConfig& c) { c.Rotation = 270; }, RM_REFRESHALL, false},
        {"9009 hide the pad", 0, 0, kMenuHidePad,
         [](DisplayConfig& c) { c.Flags |= CFG_HIDE_NAV_PAD; }, RM_REFRESHRECT, false},
        {"9010 show the pad", CFG_HIDE_NAV_PAD, 0, kMenuShowPad,
         [](DisplayConfig& c) { c.Flags &= ~CFG_HIDE_NAV_PAD; }, RM_PADREDRAW, false},
        {"9011 arrow panning on", 0, 0, kMenuArrowPan,
         [](DisplayConfig& c) { c.Flags |= CFG_ARROW_PAN; }, 0, false},
        {"9011 arrow panning off", CFG_ARROW_PAN, 0, kMenuArrowPan,
         [](DisplayConfig& c) { c.Flags &= ~CFG_ARROW_PAN; }, 0, false},
        {"9100 emphasis 0%", CFG_ZOOM, 0, kMenuEmphasis0,
         [](DisplayConfig& c) { c.TextEmphasis = 0; }, RM_REFRESHALL, false},
        {"9101 emphasis 25%", CFG_ZOOM, 0, kMenuEmphasis0 + 1,
         [](DisplayConfig& c) { c.TextEmphasis = 25; }, RM_REFRESHALL, false},
        {"9104 emphasis 100%", CFG_ZOOM, 0, kMenuEmphasis0 + 4,
         [](DisplayConfig& c) { c.TextEmphasis = 100; }, RM_REFRESHALL, false},
        {"dismissed", CFG_ZOOM, 0, 0, [](DisplayConfig&) {}, RM_PADREDRAW, false},
        {"an unknown command", CFG_ZOOM, 0, 9999, [](DisplayConfig&) {}, RM_PADREDRAW, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayConfig config = Config(480, 640, c.rotation, c.flags);
        config.TextEmphasis = 50;
        StartView(config, Refresh::TestThread);
        FilterDevice& device = Device();
        DisplayConfig expected = device.LiveConfig;
        c.change(expected);
        CarryOutMenuCommand(device, c.command);
        EXPECT_EQ(std::memcmp(&device.LiveConfig, &expected, sizeof expected), 0)
            << "flags " << device.LiveConfig.Flags << ", rotation " << device.LiveConfig.Rotation
            << ", emphasis " << device.LiveConfig.TextEmphasis;
        EXPECT_EQ(device.PickZoom.load(), c.pickZoom);
        const std::vector<MSG> posted = Posted();
        if (c.posted == 0) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        const auto found = std::find_if(posted.begin(), posted.end(),
                                        [&](const MSG& m) { return m.message == c.posted; });
        ASSERT_NE(found, posted.end()) << "not sent: " << c.posted;
        if (c.posted == RM_REFRESHRECT) {
            // The pad's place, repainted from the virtual screen.
            const RECTL place = UnpackRect(found->wParam, found->lParam);
            const RECTL& pad = device.State.PadRect;
            EXPECT_TRUE(place.left == pad.left && place.top == pad.top &&
                        place.right == pad.right && place.bottom == pad.bottom);
        }
    }
}

// A turn or a zoom whose scale tables cannot be allocated leaves the live configuration, the
// blitter and the view as they were, and asks for no refresh of a geometry that is not there.
TEST_F(PopupMenuOffline, CommandWhoseGeometryCannotBeRebuiltChangesNothing) {
    const struct {
        UINT command;
        DWORD flags; // in force before it
    } cases[] = {
        {kMenuRotate90, CFG_ZOOM},
        {kMenuRotate180, CFG_ZOOM},
        {kMenuFitToScreen, 0}, // one to one to scaled
    };
    for (const auto& [command, flags] : cases) {
        SCOPED_TRACE(command);
        StartView(Config(480, 640, 0, flags), Refresh::TestThread);
        FilterDevice& device = Device();
        const DisplayConfig before = device.LiveConfig;
        const RECTL viewport = device.State.Viewport;
        const BlitterFunction blitter = device.Blitter;
        host::StartCountingCalls();
        host::FailNthCall(host::FailureSite::Heap, 1);
        CarryOutMenuCommand(device, command);
        EXPECT_EQ(host::FailuresAt(host::FailureSite::Heap), 1u);
        host::StopCountingCalls();
        EXPECT_EQ(std::memcmp(&device.LiveConfig, &before, sizeof before), 0);
        EXPECT_EQ(device.Blitter, blitter);
        EXPECT_EQ(std::memcmp(&device.State.Viewport, &viewport, sizeof viewport), 0);
        for (const MSG& msg : Posted())
            EXPECT_NE(msg.message, UINT{RM_REFRESHALL});

        // With the tables to spare, the same command takes effect.
        CarryOutMenuCommand(device, command);
        EXPECT_NE(std::memcmp(&device.LiveConfig, &before, sizeof before), 0);
    }
}

// Without an enabled display there is nothing to show a menu on: the opening fails, which the
// escape reports, and no popup thread starts.
TEST_F(PopupMenuOffline, MenuCannotOpenWithoutAnEnabledDisplay) {
    FilterDevice fresh;
    ScopedDevice use(fresh);
    EXPECT_FALSE(OpenPopupMenu());
    EXPECT_EQ(fresh.PopupThreadId.load(), 0u);
    EXPECT_EQ(fresh.PopupMenu.load(), nullptr);
}

// Two requests at the same moment may start two popup threads that both find no menu open. One
// tracks its menu and the menu is marked open while it shows, so that later requests are
// ignored; the other ends at once without a menu of its own.
class PopupMenuThreads : public testing_support::OfflineEngineTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        OfflineEngineTest::TearDown();
    }

    struct Start {
        HANDLE go = nullptr;
        static DWORD WINAPI Main(LPVOID self) {
            WaitForSingleObject(static_cast<Start*>(self)->go, INFINITE);
            return PopupThread(nullptr);
        }
    };
};

TEST_F(PopupMenuThreads, TwoThreadsStartedTogetherTrackOneMenuThatStaysMarkedOpen) {
    ASSERT_TRUE(host::Boot());
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        StartView(Config(480, 640, 0, CFG_ZOOM), Refresh::TestThread);
        Start start{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        HANDLE threads[2];
        for (HANDLE& thread : threads) {
            thread = CreateThread(nullptr, 0, Start::Main, &start, 0, nullptr);
            ASSERT_NE(thread, nullptr);
        }
        SetEvent(start.go);
        // The one that lost ends at once with 0; the other tracks its menu.
        const DWORD first = WaitForMultipleObjects(2, threads, FALSE, kSettleMs);
        ASSERT_TRUE(first == WAIT_OBJECT_0 || first == WAIT_OBJECT_0 + 1);
        DWORD code = 1;
        GetExitCodeThread(threads[first - WAIT_OBJECT_0], &code);
        EXPECT_EQ(code, 0u);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        const auto open = gwes::OpenMenus();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(Device().PopupMenu.load(), open.front().menu) << "the open menu is not marked";

        host::InjectKey(VK_ESCAPE, true);
        host::InjectKey(VK_ESCAPE, false);
        const HANDLE other = threads[1 - (first - WAIT_OBJECT_0)];
        ASSERT_EQ(WaitForSingleObject(other, kSettleMs), WAIT_OBJECT_0);
        GetExitCodeThread(other, &code);
        EXPECT_EQ(code, 1u);
        EXPECT_EQ(Device().PopupMenu.load(), nullptr);
        EXPECT_TRUE(gwes::OpenMenus().empty());
        for (HANDLE thread : threads)
            CloseHandle(thread);
        CloseHandle(start.go);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        Posted();
    }
}

} // namespace
