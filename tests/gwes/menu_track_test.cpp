// Popup menus tracked on a booted device: a thread of the test tracks a menu for its owner window
// while the test drives the pen and the keys through the device's drivers and reads the open
// menus, the owner's messages and the panel.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aygshell.h"
#include "commctrl.h"
#include "menu.h"
#include "window_input_support.h"

namespace {

using namespace input_test;

constexpr WCHAR kOwnerClass[] = u"MenuTestOwner";
constexpr UINT kOwnerDrawnHeight = 30;
constexpr COLORREF kOwnerDrawnColour = RGB(0, 128, 0);

// What the owner window received.
struct OwnerLog {
    std::mutex lock;
    std::vector<HMENU> initialised; // WM_INITMENUPOPUP, in order
    std::vector<WORD> commands;     // WM_COMMAND ids
    std::vector<UINT> drawnStates;  // WM_DRAWITEM item states
};
OwnerLog* gLog = nullptr;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITMENUPOPUP: {
        std::lock_guard guard(gLog->lock);
        gLog->initialised.push_back(reinterpret_cast<HMENU>(wParam));
        return 0;
    }
    case WM_COMMAND: {
        std::lock_guard guard(gLog->lock);
        gLog->commands.push_back(LOWORD(wParam));
        return 0;
    }
    case WM_MEASUREITEM: {
        auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        measure->itemWidth = 60;
        measure->itemHeight = kOwnerDrawnHeight;
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        HBRUSH brush = CreateSolidBrush(kOwnerDrawnColour);
        FillRect(draw->hDC, &draw->rcItem, brush);
        DeleteObject(brush);
        std::lock_guard guard(gLog->lock);
        gLog->drawnStates.push_back(draw->itemState);
        return TRUE;
    }
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A thread with an owner window that tracks one menu and then runs its message loop.
struct Tracking {
    HMENU menu = nullptr;
    UINT flags = TPM_RETURNCMD;
    POINT at{20, 60};
    bool exclude = false;
    RECT excluded{};

    HANDLE thread = nullptr;
    DWORD id = 0;
    HWND owner = nullptr;
    std::atomic<int> result{-1};
    DWORD error = 0;
    HANDLE done = nullptr;

    static DWORD WINAPI Main(LPVOID self) {
        auto* me = static_cast<Tracking*>(self);
        me->owner = CreateWindowExW(WS_EX_NOACTIVATE, kOwnerClass, u"", WS_POPUP | WS_VISIBLE, 0,
                                    200, 20, 20, nullptr, nullptr, nullptr, nullptr);
        TPMPARAMS params{sizeof params, me->excluded};
        const BOOL result = TrackPopupMenuEx(me->menu, me->flags, me->at.x, me->at.y, me->owner,
                                             me->exclude ? &params : nullptr);
        me->error = GetLastError();
        me->result = result;
        SetEvent(me->done);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(me->owner);
        return 0;
    }

    // Starts the thread and waits until its menu is open.
    void Start() {
        done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, Main, this, 0, &id);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    }

    // The tracking's result, once the menu has closed.
    int Result() {
        EXPECT_EQ(WaitForSingleObject(done, kSettleMs), WAIT_OBJECT_0);
        EXPECT_TRUE(host::WaitDeviceIdle(kSettleMs));
        return result;
    }

    bool Open() const { return result == -1; }

    void Stop() {
        if (!thread)
            return;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, kSettleMs);
        CloseHandle(thread);
        CloseHandle(done);
        thread = nullptr;
    }
    ~Tracking() { Stop(); }
};

// The panel below the navigation bar, whose clock may turn a minute while a test runs.
std::vector<uint32_t> BelowBar(const host::PanelPicture& panel) {
    constexpr size_t kBarRows = 26;
    return {panel.rgb.begin() + static_cast<ptrdiff_t>(kBarRows * static_cast<size_t>(panel.width)),
            panel.rgb.end()};
}

POINT Centre(const RECT& r) {
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void TapAt(POINT p) {
    Tap(p.x, p.y);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
}

void Key(UINT key) {
    host::InjectKey(key, true);
    host::InjectKey(key, false);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Menu: "&Open" 101, "Save" 102 (checked), a separator, "Gone" 103 (greyed), "More" -> submenu
// ("Alpha" 201, "Beta" 202).
class MenuTracking : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        gLog = &log_;
        WNDCLASSW owner{};
        owner.lpfnWndProc = OwnerProc;
        owner.lpszClassName = kOwnerClass;
        ASSERT_NE(RegisterClassW(&owner), 0);
        ASSERT_TRUE(host::Boot());
        Settle();
        sub_ = CreatePopupMenu();
        AppendMenuW(sub_, MF_STRING, 201, u"Alpha");
        AppendMenuW(sub_, MF_STRING, 202, u"Beta");
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, 101, u"&Open");
        AppendMenuW(menu_, MF_STRING | MF_CHECKED, 102, u"Save");
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING | MF_GRAYED, 103, u"Gone");
        AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub_), u"More");
    }

    void TearDown() override {
        tracking_.Stop();
        DestroyMenu(menu_);
        Pump();
        UnregisterClassW(kOwnerClass, nullptr);
        gLog = nullptr;
        DeviceTest::TearDown();
    }

    // The item of an open menu level.
    static RECT ItemRect(size_t level, size_t item) {
        const auto open = gwes::OpenMenus();
        EXPECT_GT(open.size(), level);
        if (open.size() <= level || open[level].items.size() <= item)
            return RECT{};
        return open[level].items[item];
    }
    static POINT ItemPoint(size_t level, size_t item) { return Centre(ItemRect(level, item)); }

    std::vector<WORD> Commands() {
        std::lock_guard guard(log_.lock);
        return log_.commands;
    }

    OwnerLog log_;
    HMENU menu_ = nullptr;
    HMENU sub_ = nullptr;
    Tracking tracking_;
};

TEST_F(MenuTracking, PenChoosesTapsAndDragsOntoItemsCancelsOutsideAndOpensSubmenus) {
    struct Step {
        const char* what;
        std::function<void()> act;
        int result; // -1: the menu is still open after the steps
    };
    const std::vector<std::vector<Step>> cases = {
        {{"tap the first item", [] { TapAt(ItemPoint(0, 0)); }, 101}},
        {{"drag from the first item and lift on the second",
          [] {
              const POINT from = ItemPoint(0, 0);
              const POINT to = ItemPoint(0, 1);
              Pen(from.x, from.y, true);
              Pen(from.x, (from.y + to.y) / 2, true);
              Pen(to.x, to.y, true);
              Pen(to.x, to.y, false);
              ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
          },
          102}},
        {{"tap outside",
          [] {
              TapAt(POINT{230, 300});
          },
          0}},
        {{"tap the separator: nothing", [] { TapAt(ItemPoint(0, 2)); }, -1},
         {"then the greyed item: nothing", [] { TapAt(ItemPoint(0, 3)); }, -1},
         {"then outside",
          [] {
              TapAt(POINT{230, 300});
          },
          0}},
        {{"tap the submenu's item: it opens",
          [] {
              TapAt(ItemPoint(0, 4));
              EXPECT_EQ(gwes::OpenMenus().size(), 2u);
          },
          -1},
         {"tap its second item", [] { TapAt(ItemPoint(1, 1)); }, 202}},
    };
    for (const auto& steps : cases) {
        SCOPED_TRACE(steps.front().what);
        Tracking tracking;
        tracking.menu = menu_;
        tracking.Start();
        ASSERT_EQ(gwes::OpenMenus().size(), 1u);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.act();
            if (step.result == -1)
                EXPECT_TRUE(tracking.Open());
            else
                EXPECT_EQ(tracking.Result(), step.result);
        }
        EXPECT_TRUE(gwes::OpenMenus().empty());
        tracking.Stop();
    }
}

TEST_F(MenuTracking, KeysMoveOverSeparatorsOpenAndCloseSubmenusChooseAndCancel) {
    const struct {
        const char* what;
        std::vector<UINT> keys;
        int result; // -1: still open
        size_t levels;
    } cases[] = {
        {"down twice: the second item", {VK_DOWN, VK_DOWN, VK_RETURN}, 102, 0},
        {"up from nothing: the last item, a submenu that opens",
         {VK_UP, VK_RETURN, VK_DOWN, VK_RETURN},
         202,
         0},
        {"down past the separator to the greyed item: not chosen",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
         -1,
         1},
        {"right opens the submenu, left closes it", {VK_UP, VK_RIGHT, VK_LEFT}, -1, 1},
        {"escape closes the submenu, then the menu", {VK_UP, VK_RIGHT, VK_ESCAPE, VK_ESCAPE}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tracking tracking;
        tracking.menu = menu_;
        tracking.Start();
        for (UINT key : c.keys)
            Key(key);
        if (c.result == -1) {
            EXPECT_TRUE(tracking.Open());
            EXPECT_EQ(gwes::OpenMenus().size(), c.levels);
        } else {
            EXPECT_EQ(tracking.Result(), c.result);
        }
        tracking.Stop();
    }
}

// Each level is prepared by the owner before it shows, the submenu too; the choice is the
// submenu's item.
TEST_F(MenuTracking, OwnerIsToldUnlessNoNotifyAndGetsTheCommandUnlessReturnCmd) {
    const struct {
        UINT flags;
        int result;
        bool initialised;
        bool command;
    } cases[] = {
        {TPM_RETURNCMD, 201, true, false},
        {0, TRUE, true, true},
        {TPM_NONOTIFY, TRUE, false, false},
        {TPM_NONOTIFY | TPM_RETURNCMD, 201, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        {
            std::lock_guard guard(log_.lock);
            log_.initialised.clear();
            log_.commands.clear();
        }
        Tracking tracking;
        tracking.menu = menu_;
        tracking.flags = c.flags;
        tracking.Start();
        {
            std::lock_guard guard(log_.lock);
            EXPECT_EQ(log_.initialised,
                      c.initialised ? std::vector<HMENU>{menu_} : std::vector<HMENU>{});
        }
        TapAt(ItemPoint(0, 4));
        TapAt(ItemPoint(1, 0));
        EXPECT_EQ(tracking.Result(), c.result);
        std::lock_guard guard(log_.lock);
        EXPECT_EQ(log_.initialised,
                  c.initialised ? (std::vector<HMENU>{menu_, sub_}) : std::vector<HMENU>{});
        EXPECT_EQ(log_.commands, c.command ? std::vector<WORD>{201} : std::vector<WORD>{});
    }
}

TEST_F(MenuTracking, MenuGoesWhereItsFlagsPutItStaysOnTheScreenAndOffTheExcludedRectangle) {
    const RECT screen{0, 0, 240, 320};
    const struct {
        const char* what;
        UINT flags;
        POINT at;
        bool exclude;
        RECT excluded;
        std::function<void(const RECT&)> check;
    } cases[] = {
        {"left and top aligned",
         0,
         {30, 70},
         false,
         {},
         [](const RECT& r) {
             EXPECT_EQ(r.left, 30);
             EXPECT_EQ(r.top, 70);
         }},
        {"right and bottom aligned",
         TPM_RIGHTALIGN | TPM_BOTTOMALIGN,
         {200, 300},
         false,
         {},
         [](const RECT& r) {
             EXPECT_EQ(r.right, 200);
             EXPECT_EQ(r.bottom, 300);
         }},
        {"centred",
         TPM_CENTERALIGN | TPM_VCENTERALIGN,
         {120, 160},
         false,
         {},
         [](const RECT& r) {
             EXPECT_LE(std::abs((r.left + r.right) / 2 - 120), 1);
             EXPECT_LE(std::abs((r.top + r.bottom) / 2 - 160), 1);
         }},
        {"past the corner: kept on the screen",
         0,
         {230, 310},
         false,
         {},
         [&](const RECT& r) { EXPECT_TRUE(Contains(screen, r)); }},
        {"onto the excluded rectangle: moved beside it",
         0,
         {10, 60},
         true,
         {0, 50, 100, 120},
         [](const RECT& r) { EXPECT_EQ(r.left, 100); }},
        {"vertical first: moved below it",
         TPM_VERTICAL,
         {10, 60},
         true,
         {0, 50, 100, 120},
         [](const RECT& r) { EXPECT_EQ(r.top, 120); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tracking tracking;
        tracking.menu = menu_;
        tracking.flags = TPM_RETURNCMD | c.flags;
        tracking.at = c.at;
        tracking.exclude = c.exclude;
        tracking.excluded = c.excluded;
        tracking.Start();
        const auto open = gwes::OpenMenus();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_TRUE(Contains(screen, open[0].rect));
        if (c.exclude) {
            EXPECT_FALSE(Overlap(open[0].rect, c.excluded));
        }
        c.check(open[0].rect);
        Key(VK_ESCAPE);
        EXPECT_EQ(tracking.Result(), 0);
    }
}

// A submenu opens right of its parent, or left of it where the right has no room, and on the
// screen either way.
TEST_F(MenuTracking, SubmenuOpensBesideItsParentOnTheSideWithRoom) {
    const RECT screen{0, 0, 240, 320};
    for (const LONG x : {10, 200}) {
        SCOPED_TRACE(x);
        Tracking tracking;
        tracking.menu = menu_;
        tracking.at = POINT{x, 60};
        tracking.Start();
        Key(VK_UP); // "More", the last item
        Key(VK_RIGHT);
        const auto open = gwes::OpenMenus();
        ASSERT_EQ(open.size(), 2u);
        const RECT parent = open[0].rect;
        const RECT sub = open[1].rect;
        EXPECT_TRUE(Contains(screen, sub));
        if (x == 10)
            EXPECT_GE(sub.left, parent.right - 1);
        else
            EXPECT_LE(sub.right, parent.left + 1);
        // Level with the item that opened it.
        EXPECT_LE(std::abs(sub.top - open[0].items[4].top), 1);
        Key(VK_ESCAPE);
        Key(VK_ESCAPE);
        EXPECT_EQ(tracking.Result(), 0);
    }
}

TEST_F(MenuTracking, MenuShowsItsItemsAndLeavesNothingBehindWhenItCloses) {
    Settle();
    const host::PanelPicture before = host::CapturePanel();
    tracking_.menu = menu_;
    tracking_.Start();
    const auto open = gwes::OpenMenus();
    ASSERT_EQ(open.size(), 1u);
    const host::PanelPicture shown = host::CapturePanel();
    auto count = [&](const RECT& r, COLORREF colour) {
        const uint32_t rgb =
            (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        int n = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                n += (shown.rgb[static_cast<size_t>(y * shown.width + x)] & 0xF8FCF8) ==
                     (rgb & 0xF8FCF8);
        return n;
    };
    // Text on every string item, a check mark beside "Save", the greyed item in grey.
    EXPECT_GT(count(open[0].items[0], GetSysColor(COLOR_MENUTEXT)), 10);
    const RECT save = open[0].items[1];
    EXPECT_GT(
        count(RECT{save.left, save.top, save.left + 16, save.bottom}, GetSysColor(COLOR_MENUTEXT)),
        4);
    EXPECT_EQ(count(RECT{open[0].items[0].left, open[0].items[0].top, open[0].items[0].left + 16,
                         open[0].items[0].bottom},
                    GetSysColor(COLOR_MENUTEXT)),
              0);
    EXPECT_GT(count(open[0].items[3], GetSysColor(COLOR_GRAYTEXT)), 10);
    EXPECT_EQ(count(open[0].items[3], GetSysColor(COLOR_MENUTEXT)), 0);
    // The frame.
    EXPECT_EQ(
        count(RECT{open[0].rect.left, open[0].rect.top, open[0].rect.right, open[0].rect.top + 1},
              GetSysColor(COLOR_WINDOWFRAME)),
        open[0].rect.right - open[0].rect.left);

    Key(VK_DOWN);
    const host::PanelPicture selected = host::CapturePanel();
    const RECT first = open[0].items[0];
    EXPECT_EQ(selected.rgb[static_cast<size_t>(first.top + 1) * 240 + first.left + 1] & 0xF8FCF8,
              [] {
                  const COLORREF c = GetSysColor(COLOR_HIGHLIGHT);
                  return ((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)) & 0xF8FCF8;
              }());

    Key(VK_ESCAPE);
    EXPECT_EQ(tracking_.Result(), 0);
    Settle();
    const host::PanelPicture after = host::CapturePanel();
    EXPECT_TRUE(BelowBar(after) == BelowBar(before)) << "the menu left pixels behind";
}

TEST_F(MenuTracking, OwnerMeasuresAndDrawsItsItemsSelectedOrNot) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_OWNERDRAW, 301, reinterpret_cast<LPCWSTR>(0x1234));
    AppendMenuW(menu, MF_STRING, 302, u"Text");
    tracking_.menu = menu;
    tracking_.Start();
    const auto open = gwes::OpenMenus();
    ASSERT_EQ(open.size(), 1u);
    const RECT item = open[0].items[0];
    EXPECT_EQ(item.bottom - item.top, static_cast<LONG>(kOwnerDrawnHeight));
    EXPECT_GE(item.right - item.left, 60 + 16);
    const host::PanelPicture shown = host::CapturePanel();
    EXPECT_EQ(shown.rgb[static_cast<size_t>(Centre(item).y) * 240 + Centre(item).x] & 0xF8FCF8,
              0x008000u);
    Key(VK_DOWN);
    {
        std::lock_guard guard(log_.lock);
        ASSERT_GE(log_.drawnStates.size(), 2u);
        EXPECT_EQ(log_.drawnStates.front() & ODS_SELECTED, 0u);
        EXPECT_EQ(log_.drawnStates.back() & ODS_SELECTED, UINT{ODS_SELECTED});
    }
    Key(VK_RETURN);
    EXPECT_EQ(tracking_.Result(), 301);
    tracking_.Stop();
    DestroyMenu(menu);
}

TEST_F(MenuTracking, OneMenuIsTrackedAtATimeAndBadArgumentsFail) {
    tracking_.menu = menu_;
    tracking_.Start();
    Tracking second;
    second.menu = sub_;
    second.Start();
    EXPECT_EQ(second.Result(), FALSE);
    EXPECT_EQ(second.error, static_cast<DWORD>(ERROR_POPUP_ALREADY_ACTIVE));
    EXPECT_TRUE(tracking_.Open());
    Key(VK_ESCAPE);
    EXPECT_EQ(tracking_.Result(), 0);

    HWND owner = Make(WS_POPUP, 0, 0, 10, 10);
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(0x1), 0, 0, 0, owner, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
    EXPECT_FALSE(TrackPopupMenuEx(menu_, 0, 0, 0, reinterpret_cast<HWND>(0x5), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    TPMPARAMS params{12, {}};
    EXPECT_FALSE(TrackPopupMenuEx(menu_, 0, 0, 0, owner, &params));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A window of its own thread with a menu bar of the shell across the bottom of the screen and a
// command bar across the top of its client area, each with the menu "File" (Open 401, Close
// 402).
struct BarWindow {
    HANDLE thread = nullptr;
    DWORD id = 0;
    HWND window = nullptr;
    HWND menuBar = nullptr;
    HWND commandBar = nullptr;
    HANDLE ready = nullptr;

    static HMENU FileMenu() {
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 401, u"Open");
        AppendMenuW(file, MF_STRING, 402, u"Close");
        HMENU bar = CreateMenu();
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        return bar;
    }

    static DWORD WINAPI Main(LPVOID self) {
        auto* me = static_cast<BarWindow*>(self);
        me->window = CreateWindowExW(0, kOwnerClass, u"Bars", WS_POPUP | WS_VISIBLE, 0, 26, 240,
                                     268, nullptr, nullptr, nullptr, nullptr);
        HMODULE shell = LoadLibraryW(u"aygshell.dll");
        using CreateMenuBar = BOOL(WINAPI*)(PSHMENUBARINFO);
        const auto create =
            reinterpret_cast<CreateMenuBar>(GetProcAddressW(shell, u"SHCreateMenuBar"));
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = me->window;
        info.dwFlags = SHCMBF_HMENU;
        info.nToolBarId = static_cast<UINT>(reinterpret_cast<UINT_PTR>(FileMenu()));
        if (create && create(&info))
            me->menuBar = info.hwndMB;
        me->commandBar = CommandBar_Create(nullptr, me->window, 1);
        CommandBar_InsertMenubarEx(me->commandBar, nullptr, reinterpret_cast<LPWSTR>(FileMenu()),
                                   0);
        SetEvent(me->ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(me->window);
        FreeLibrary(shell);
        return 0;
    }

    void Start() {
        ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, Main, this, 0, &id);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(ready, kSettleMs), WAIT_OBJECT_0);
        ASSERT_NE(menuBar, nullptr);
        ASSERT_NE(commandBar, nullptr);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    }

    ~BarWindow() {
        if (!thread)
            return;
        PostThreadMessageW(id, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, kSettleMs);
        CloseHandle(thread);
        CloseHandle(ready);
    }
};

TEST_F(MenuTracking, MenuBarTitlesDropTheirMenusAndItemsSendTheirCommandsToTheBarsOwner) {
    BarWindow bars;
    bars.Start();
    const struct {
        const char* what;
        POINT title; // a point on the title "File"
        bool upwards;
    } kinds[] = {
        {"menu bar", {12, 320 - SH_MENUBAR_HEIGHT / 2}, true},
        {"command bar", {12, 26 + CMDBAR_HEIGHT / 2}, false},
    };
    const struct {
        const char* what;
        std::function<void(POINT title)> act;
        std::vector<WORD> commands;
    } cases[] = {
        {"tap the title, then the second item",
         [](POINT title) {
             TapAt(title);
             ASSERT_EQ(gwes::OpenMenus().size(), 1u);
             TapAt(ItemPoint(0, 1));
         },
         {402}},
        {"drag from the title onto the first item",
         [](POINT title) {
             Pen(title.x, title.y, true);
             ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
             const POINT item = ItemPoint(0, 0);
             Pen(item.x, item.y, true);
             Pen(item.x, item.y, false);
             ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
         },
         {401}},
        {"escape cancels",
         [](POINT title) {
             TapAt(title);
             ASSERT_EQ(gwes::OpenMenus().size(), 1u);
             Key(VK_ESCAPE);
         },
         {}},
        {"a tap outside cancels",
         [](POINT title) {
             TapAt(title);
             ASSERT_EQ(gwes::OpenMenus().size(), 1u);
             TapAt(POINT{200, 150});
         },
         {}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        TapAt(kind.title);
        const auto open = gwes::OpenMenus();
        ASSERT_EQ(open.size(), 1u);
        // The menu opens beside its bar: above the bottom bar, below the top one.
        if (kind.upwards)
            EXPECT_EQ(open[0].rect.bottom, 320 - SH_MENUBAR_HEIGHT);
        else
            EXPECT_EQ(open[0].rect.top, 26 + CMDBAR_HEIGHT);
        Key(VK_ESCAPE);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            {
                std::lock_guard guard(log_.lock);
                log_.commands.clear();
            }
            c.act(kind.title);
            EXPECT_TRUE(gwes::OpenMenus().empty());
            Settle();
            EXPECT_EQ(Commands(), c.commands);
        }
    }
}

} // namespace
