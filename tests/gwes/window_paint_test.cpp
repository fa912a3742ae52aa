// Windows that paint on a booted device (its own display driver, 240 x 320 at 16 bits): what the
// panel shows is checked against an independent model of the screen, the windows' rectangles
// in their z-order, each window showing its colour where no window above it covers it. Windows
// fill their whole client area in WM_PAINT, so a device context that is not clipped to the
// visible part of its window, or an uncovered area nobody repaints, shows on the panel.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aygshell.h"
#include "boot.h"
#include "commctrl.h"
#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

constexpr WCHAR kFillClass[] = u"PaintTestFill";
constexpr WCHAR kEraseClass[] = u"PaintTestErase";
constexpr LONG kBarHeight = 26; // the navigation bar across the top, the shell's
constexpr int kErasedColour = COLOR_HIGHLIGHT;

// A colour as the 5-6-5 panel keeps it.
uint32_t Code(uint32_t rgb) {
    return (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
}
uint32_t CodeOfColorref(COLORREF c) {
    return Code((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
}

// Fills the client area with the colour kept in the window's user data.
LRESULT CALLBACK FillProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongW(window, GWL_USERDATA)));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// The model: borderless windows by screen rectangle, top-level windows in their z-order (a new
// one goes on top), each window's children topmost first (a new child goes below its older
// siblings).
struct Box {
    HWND handle = nullptr;
    RECT rect{}; // on the screen
    uint32_t code = 0;
    bool shown = true;
    std::vector<Box*> children;
};

void Shift(RECT* r, LONG dx, LONG dy) {
    *r = RECT{r->left + dx, r->top + dy, r->right + dx, r->bottom + dy};
}

bool Inside(const RECT& r, LONG x, LONG y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

class WindowPaint : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        WNDCLASSW fill{};
        fill.lpfnWndProc = FillProc;
        fill.lpszClassName = kFillClass;
        ASSERT_NE(RegisterClassW(&fill), 0);
        WNDCLASSW erase{};
        erase.lpfnWndProc = DefWindowProcW;
        erase.lpszClassName = kEraseClass;
        erase.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(kErasedColour + 1));
        ASSERT_NE(RegisterClassW(&erase), 0);
        ASSERT_TRUE(host::Boot());
        desktop_ = CodeOfColorref(GetSysColor(COLOR_BACKGROUND));
    }

    void TearDown() override {
        for (auto it = boxes_.rbegin(); it != boxes_.rend(); ++it)
            if (IsWindow((*it)->handle))
                DestroyWindow((*it)->handle);
        Pump();
        UnregisterClassW(kFillClass, nullptr);
        UnregisterClassW(kEraseClass, nullptr);
        host::Shutdown();
        ImageTest::TearDown();
    }

    // A window filled with `colour` (or erased with the class brush when `colour` is none), at
    // a place in its parent's client area (on the screen without a parent).
    Box* Make(RECT place, COLORREF colour, Box* parent = nullptr, bool erased = false) {
        auto box = std::make_unique<Box>();
        const DWORD style = WS_VISIBLE | (parent ? WS_CHILD : WS_POPUP);
        box->handle = CreateWindowExW(0, erased ? kEraseClass : kFillClass, u"", style, place.left,
                                      place.top, place.right - place.left, place.bottom - place.top,
                                      parent ? parent->handle : nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(box->handle, nullptr);
        SetWindowLongW(box->handle, GWL_USERDATA, static_cast<LONG>(colour));
        box->code = CodeOfColorref(erased ? GetSysColor(kErasedColour) : colour);
        box->rect = place;
        if (parent) {
            Shift(&box->rect, parent->rect.left, parent->rect.top);
            parent->children.push_back(box.get());
        } else {
            topLevel_.push_back(box.get());
        }
        boxes_.push_back(std::move(box));
        return boxes_.back().get();
    }

    void Raise(Box* box) {
        std::erase(topLevel_, box);
        topLevel_.push_back(box);
    }

    // The colour the model shows at a screen pixel.
    uint32_t Expected(LONG x, LONG y) const {
        const std::function<const Box*(const std::vector<Box*>&, const RECT&)> at =
            [&](const std::vector<Box*>& list, const RECT& within) -> const Box* {
            for (const Box* box : list) {
                if (!box->shown || !Inside(box->rect, x, y) || !Inside(within, x, y))
                    continue;
                const Box* child = at(box->children, box->rect);
                return child ? child : box;
            }
            return nullptr;
        };
        const RECT screen{0, 0, 1 << 20, 1 << 20};
        const std::vector<Box*> topmostFirst(topLevel_.rbegin(), topLevel_.rend());
        const Box* box = at(topmostFirst, screen);
        return box ? box->code : desktop_;
    }

    // Paints what waits (unless `pump` is false) and compares the panel below the navigation bar
    // with `expected`.
    void ExpectPanel(const std::function<uint32_t(LONG, LONG)>& expected, const char* step,
                     bool pump = true) {
        if (pump)
            Pump();
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        const host::PanelPicture panel = host::CapturePanel();
        ASSERT_EQ(panel.width, 240);
        int wrong = 0;
        for (LONG y = kBarHeight; y < panel.height; ++y)
            for (LONG x = 0; x < panel.width; ++x) {
                const uint32_t shown = Code(panel.rgb[static_cast<size_t>(y * panel.width + x)]);
                if (shown != expected(x, y) && wrong++ < 5)
                    ADD_FAILURE() << step << ": pixel " << x << "," << y << " shows " << std::hex
                                  << shown << ", the model " << expected(x, y);
            }
        EXPECT_EQ(wrong, 0) << step;
    }

    void ExpectModel(const char* step) {
        ExpectPanel([this](LONG x, LONG y) { return Expected(x, y); }, step);
    }

    std::vector<Box*> topLevel_; // bottom first
    uint32_t desktop_ = 0;

  private:
    std::vector<std::unique_ptr<Box>> boxes_;
};

TEST_F(WindowPaint, OverlappingWindowsShowOnlyTheirVisiblePartsAsTheyMoveHideAndGo) {
    Box* a = Make({20, 40, 140, 160}, RGB(248, 0, 0));
    Box* c = Make({10, 10, 60, 60}, RGB(0, 0, 248), a);
    Make({40, 40, 140, 100}, RGB(248, 252, 0), a); // below c, cut at a's right edge
    Box* b = Make({80, 100, 200, 220}, RGB(0, 252, 0));
    Make({90, -10, 150, 50}, 0, b, true); // erased with the system colour, cut by b's top
    ExpectModel("made");

    // b moves away, partly off the screen: what it uncovers of a and the desktop is repainted.
    ASSERT_TRUE(SetWindowPos(b->handle, nullptr, 130, 200, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    const LONG dx = 130 - b->rect.left;
    const LONG dy = 200 - b->rect.top;
    Shift(&b->rect, dx, dy);
    for (Box* child : b->children)
        Shift(&child->rect, dx, dy);
    ExpectModel("b moved");

    ASSERT_TRUE(MoveWindow(c->handle, 70, 70, 50, 50, TRUE));
    c->rect = RECT{a->rect.left + 70, a->rect.top + 70, a->rect.left + 120, a->rect.top + 120};
    ExpectModel("a child moved");

    ShowWindow(a->handle, SW_HIDE);
    a->shown = false;
    ExpectModel("a hidden");

    ShowWindow(a->handle, SW_SHOW); // shown and activated: above b now
    a->shown = true;
    Raise(a);
    ExpectModel("a shown");

    ASSERT_TRUE(DestroyWindow(b->handle));
    std::erase(topLevel_, b);
    ExpectModel("b destroyed");
}

TEST_F(WindowPaint, PaintingChangesOnlyTheInvalidatedPartOfTheVisibleArea) {
    Box* below = Make({10, 40, 200, 200}, RGB(248, 0, 0));
    Box* above = Make({100, 100, 230, 300}, RGB(0, 252, 0));
    ExpectModel("made");
    // The window's colour changes, but only the invalidated rectangle is painted again, and of
    // that only what the window above leaves visible.
    SetWindowLongW(below->handle, GWL_USERDATA, static_cast<LONG>(RGB(0, 0, 248)));
    const RECT part{50, 30, 150, 120}; // client coordinates of `below`
    ASSERT_TRUE(InvalidateRect(below->handle, &part, FALSE));
    RECT changed = part;
    Shift(&changed, below->rect.left, below->rect.top);
    ExpectPanel(
        [&](LONG x, LONG y) {
            const uint32_t before = Expected(x, y);
            return before == below->code && Inside(changed, x, y) ? CodeOfColorref(RGB(0, 0, 248))
                                                                  : before;
        },
        "part invalidated");

    // RedrawWindow paints the window and its descendants at once, before any loop runs.
    Box* child = Make({5, 5, 50, 50}, RGB(248, 252, 0), above);
    Pump();
    for (Box* box : {above, child}) {
        SetWindowLongW(box->handle, GWL_USERDATA, static_cast<LONG>(RGB(248, 0, 248)));
        box->code = CodeOfColorref(RGB(248, 0, 248));
    }
    below->code = CodeOfColorref(RGB(0, 0, 248)); // and all of it, after the window above
    ASSERT_TRUE(InvalidateRect(below->handle, nullptr, FALSE));
    Pump();
    ASSERT_TRUE(RedrawWindow(above->handle, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW));
    ExpectPanel([this](LONG x, LONG y) { return Expected(x, y); }, "redrawn", false);
}

TEST_F(WindowPaint, DeviceContextsHaveTheirOriginAtTheClientAreaOrTheWindowCorner) {
    // A window with a border and a child: (0, 0) of each context lands on its own corner.
    HWND framed = CreateWindowExW(0, kFillClass, u"", WS_POPUP | WS_VISIBLE | WS_BORDER, 30, 60,
                                  150, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(framed, nullptr);
    HWND child = CreateWindowExW(0, kFillClass, u"", WS_CHILD | WS_VISIBLE, 20, 30, 50, 50, framed,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    Pump();
    struct Case {
        const char* name;
        HWND window;
        bool whole;
        POINT screen; // where (5, 7) of the context lies
    };
    const Case cases[] = {
        {"client", framed, false, {30 + 1 + 5, 60 + 1 + 7}},
        {"window", framed, true, {30 + 5, 60 + 7}},
        {"child", child, false, {30 + 1 + 20 + 5, 60 + 1 + 30 + 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HDC dc = c.whole ? GetWindowDC(c.window) : GetDC(c.window);
        ASSERT_NE(dc, nullptr);
        EXPECT_NE(SetPixel(dc, 5, 7, RGB(0, 0, 248)), CLR_INVALID);
        EXPECT_EQ(CodeOfColorref(GetPixel(dc, 5, 7)), CodeOfColorref(RGB(0, 0, 248)));
        EXPECT_EQ(ReleaseDC(c.window, dc), 1);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        const host::PanelPicture panel = host::CapturePanel();
        EXPECT_EQ(Code(panel.rgb[static_cast<size_t>(c.screen.y * panel.width + c.screen.x)]),
                  CodeOfColorref(RGB(0, 0, 248)));
    }
    // The framed window's context does not reach into its child, nor a context outlive the
    // release for another window.
    HDC dc = GetDC(framed);
    EXPECT_EQ(SetPixel(dc, 25, 35, RGB(248, 0, 0)), CLR_INVALID) << "under the child";
    EXPECT_EQ(ReleaseDC(child, dc), 0) << "released for the wrong window";
    EXPECT_EQ(ReleaseDC(framed, dc), 1);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x12345)), nullptr);
    DestroyWindow(framed);
}

// Distance from a point to the segment a-b.
double DistanceToSegment(POINT p, POINT a, POINT b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = dx * dx + dy * dy;
    double t = length == 0 ? 0 : ((p.x - a.x) * dx + (p.y - a.y) * dy) / length;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

TEST_F(WindowPaint, ScribbleStrokesShowWhereThePenWentAndComeBackAfterBeingCovered) {
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\Scribble.exe", nullptr, nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, nullptr, &process));
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    const HWND pad = FindWindowW(u"Scribble", nullptr);
    ASSERT_NE(pad, nullptr);
    RECT padRect{};
    ASSERT_TRUE(GetWindowRect(pad, &padRect));

    // A stroke from (30, 60) to (198, 257) on the panel, a sample every 4 pixels across; the
    // pen lifts where it last was.
    POINT raw{};
    for (LONG x = 30; x <= 198; x += 4) {
        raw = host::RawPointOfPanelPixel(x, 60 + (x - 30) * 200 / 170);
        host::InjectTouch(raw.x, raw.y, true);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
    }
    host::InjectTouch(raw.x, raw.y, false);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    std::vector<POINT> path; // where the application received the pen, on the screen
    for (const gwes::AppPenRecord& record : gwes::AppPenLog())
        if (record.window == pad && record.message != WM_LBUTTONUP)
            path.push_back(record.screen);
    ASSERT_GE(path.size(), 30u);

    // Every point the pen went through is ink (the last one ends the line and is left out, as
    // lines leave their last pixel); every other pixel of the pad is paper, except along the
    // stroke (a line between two samples).
    const uint32_t ink = CodeOfColorref(RGB(0, 0, 160));
    const uint32_t paper = CodeOfColorref(RGB(255, 255, 255));
    auto expectStroke = [&](const char* step) {
        const host::PanelPicture panel = host::CapturePanel();
        auto at = [&](LONG x, LONG y) {
            return Code(panel.rgb[static_cast<size_t>(y * panel.width + x)]);
        };
        for (size_t i = 0; i + 1 < path.size(); ++i)
            ASSERT_EQ(at(path[i].x, path[i].y), ink)
                << step << ": the pen went through " << path[i].x << "," << path[i].y;
        int stray = 0;
        for (LONG y = std::max(padRect.top, kBarHeight); y < padRect.bottom; ++y)
            for (LONG x = padRect.left; x < padRect.right; ++x) {
                double nearest = 1e9;
                for (size_t i = 1; i < path.size(); ++i)
                    nearest = std::min(nearest, DistanceToSegment({x, y}, path[i - 1], path[i]));
                const uint32_t shown = at(x, y);
                const bool fine = shown == paper || (shown == ink && nearest <= 1.5);
                if (!fine && stray++ < 5)
                    ADD_FAILURE() << step << ": pixel " << x << "," << y << " shows " << std::hex
                                  << shown;
            }
        EXPECT_EQ(stray, 0) << step;
    };
    expectStroke("drawn");

    // A window over the stroke goes again: the pad paints the strokes again from its own record.
    Box* cover = Make({20, 100, 220, 200}, RGB(0, 252, 0));
    Pump();
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    ASSERT_TRUE(DestroyWindow(cover->handle));
    Pump();
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    expectStroke("uncovered");
}

// The navigation bar: the foreground window's title, and its OK button that answers for a
// window that asks for one.
TEST_F(WindowPaint, TheNavigationBarShowsTheForegroundTitleAndItsOkButtonAnswers) {
    // The caption text's pixels of the bar's title part (left of the clock).
    auto titlePixels = [] {
        EXPECT_TRUE(host::WaitDeviceIdle(10000));
        const host::PanelPicture panel = host::CapturePanel();
        const uint32_t text = CodeOfColorref(GetSysColor(COLOR_CAPTIONTEXT));
        int count = 0;
        for (LONG y = 0; y < kBarHeight; ++y)
            for (LONG x = 28; x < 150; ++x)
                count += Code(panel.rgb[static_cast<size_t>(y * panel.width + x)]) == text;
        return count;
    };
    const int untitled = titlePixels();
    EXPECT_EQ(untitled, 0) << "no foreground window, no title";
    HWND window = CreateWindowExW(WS_EX_CAPTIONOKBTN, kFillClass, u"Notes", WS_VISIBLE | WS_POPUP,
                                  0, 26, 240, 294, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Pump();
    const int notes = titlePixels();
    EXPECT_GT(notes, 20) << "the title shows";
    ASSERT_TRUE(SetWindowTextW(window, u"Notes and more"));
    EXPECT_GT(titlePixels(), notes) << "a longer title shows";

    const POINT raw = host::RawPointOfPanelPixel(228, 13); // the button at the bar's right end
    host::InjectTouch(raw.x, raw.y, true);
    host::InjectTouch(raw.x, raw.y, false);
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), IDOK);
    DestroyWindow(window);
}

// Menu bars across the bottom of the screen and command bars across the top of a window show
// their menus' titles: the menu text's pixels in the bar, none for a bar without a menu.
TEST_F(WindowPaint, MenuBarsAndCommandBarsShowTheirMenusTitles) {
    HMODULE shell = LoadLibraryW(u"aygshell.dll");
    ASSERT_NE(shell, nullptr);
    using CreateMenuBar = BOOL(WINAPI*)(PSHMENUBARINFO);
    const auto createMenuBar =
        reinterpret_cast<CreateMenuBar>(GetProcAddressW(shell, u"SHCreateMenuBar"));
    ASSERT_NE(createMenuBar, nullptr);
    Box* window = Make({0, 26, 240, 320}, RGB(255, 255, 255));
    auto textPixels = [](const RECT& bar) {
        EXPECT_TRUE(host::WaitDeviceIdle(10000));
        const host::PanelPicture panel = host::CapturePanel();
        const uint32_t text = CodeOfColorref(GetSysColor(COLOR_MENUTEXT));
        int count = 0;
        for (LONG y = bar.top + 2; y < bar.bottom; ++y)
            for (LONG x = bar.left; x < bar.right; ++x)
                count += Code(panel.rgb[static_cast<size_t>(y * panel.width + x)]) == text;
        return count;
    };
    auto menu = [](bool titled) {
        HMENU made = CreateMenu();
        if (titled)
            AppendMenuW(made, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"&File");
        return made;
    };
    for (const bool titled : {true, false}) {
        SCOPED_TRACE(titled ? "titled" : "empty");
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = window->handle;
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(menu(titled)));
        ASSERT_TRUE(createMenuBar(&info));
        Pump();
        const int menuBar = textPixels(RECT{0, 320 - SH_MENUBAR_HEIGHT, 240, 320});
        HWND command = CommandBar_Create(nullptr, window->handle, 1);
        ASSERT_NE(command, nullptr);
        ASSERT_TRUE(CommandBar_InsertMenubarEx(command, nullptr,
                                               reinterpret_cast<LPWSTR>(menu(titled)), 0));
        Pump();
        const int commandBar = textPixels(RECT{0, 26, 240, 26 + CMDBAR_HEIGHT});
        if (titled) {
            EXPECT_GT(menuBar, 10);
            EXPECT_GT(commandBar, 10);
        } else {
            EXPECT_EQ(menuBar, 0);
            EXPECT_EQ(commandBar, 0);
        }
        DestroyWindow(info.hwndMB);
        CommandBar_Destroy(command);
        Pump();
    }
    FreeLibrary(shell);
}

// Frames are drawn by the window manager: the border, the caption in the colour that says
// whether the window is in the foreground, again where another window uncovers them.
TEST_F(WindowPaint, FramesShowTheirBorderAndCaptionAndAreDrawnAgainWhenUncovered) {
    HWND framed = CreateWindowExW(0, kFillClass, u"", WS_VISIBLE | WS_CAPTION, 20, 60, 150, 120,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(framed, nullptr);
    SetWindowLongW(framed, GWL_USERDATA, static_cast<LONG>(RGB(0, 252, 0)));
    Pump();
    auto shows = [](LONG x, LONG y) {
        EXPECT_TRUE(host::WaitDeviceIdle(10000));
        const host::PanelPicture panel = host::CapturePanel();
        return Code(panel.rgb[static_cast<size_t>(y * panel.width + x)]);
    };
    const POINT border{20, 150};  // the left border
    const POINT caption{160, 63}; // the caption bar, right of any title
    const POINT client{100, 150}; // the client area
    EXPECT_EQ(shows(border.x, border.y), CodeOfColorref(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(shows(caption.x, caption.y), CodeOfColorref(GetSysColor(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(shows(client.x, client.y), CodeOfColorref(RGB(0, 252, 0)));

    // Another window over the frame takes the foreground, then goes: the caption turns inactive
    // while it is there, and the whole frame is drawn again once it is gone.
    Box* over = Make({0, 50, 60, 200}, RGB(248, 0, 0));
    Pump();
    EXPECT_EQ(shows(border.x, border.y), over->code);
    EXPECT_EQ(shows(caption.x, caption.y), CodeOfColorref(GetSysColor(COLOR_INACTIVECAPTION)));
    ASSERT_TRUE(DestroyWindow(over->handle));
    Pump();
    EXPECT_EQ(shows(border.x, border.y), CodeOfColorref(GetSysColor(COLOR_WINDOWFRAME)));
    EXPECT_EQ(shows(caption.x, caption.y), CodeOfColorref(GetSysColor(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(shows(client.x, client.y), CodeOfColorref(RGB(0, 252, 0)));

    // Drawn over through the screen's context, the frame comes back with RedrawWindow's
    // RDW_FRAME, at once.
    HDC screen = GetDC(nullptr);
    const RECT smear{0, 50, 240, 200};
    FillRect(screen, &smear, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(RedrawWindow(framed, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW));
    EXPECT_EQ(shows(caption.x, caption.y), CodeOfColorref(GetSysColor(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(shows(client.x, client.y), CodeOfColorref(RGB(0, 252, 0)));
    DestroyWindow(framed);
}

} // namespace
