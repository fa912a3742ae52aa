// The window manager's records: classes, creation and destruction with their messages, the
// tree, geometry in screen and client coordinates, positions and z-order, values and texts,
// the foreground and the focus, and windows going with their thread.
#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "windows.h"

// Compares rectangles as strings, so a failure prints both. A braced RECT argument needs its own
// parentheses, or the preprocessor would split it at its commas.
#define EXPECT_RECT(actual, expected) EXPECT_EQ(Text(actual), Text(expected))

namespace {

// One message exactly as the window procedure received it.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Guards gLog, because a window procedure runs on the thread that made the window, and one test
// makes its window on a second thread.
std::mutex gLogLock;
std::vector<Seen> gLog;
// What a test's windows answer in place of the default procedure (set per test).
LRESULT (*gAnswer)(HWND, UINT, WPARAM, LPARAM, bool& handled) = nullptr;

// Logs each message, then lets the test's hook answer it, and otherwise falls through to the
// default procedure. A hook that leaves handled false merely watches, and its result is dropped.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        // The lock is held for the entry alone. The hook and the default procedure can cause
        // further messages that re-enter this function, and a std::mutex must not be locked twice
        // by one thread.
        std::lock_guard guard(gLogLock);
        gLog.push_back({window, message, wParam, lParam});
    }
    if (gAnswer) {
        bool handled = false;
        const LRESULT result = gAnswer(window, message, wParam, lParam, handled);
        if (handled)
            return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Returns the messages logged so far and leaves the log empty. Tests also call it for the second
// effect alone, to drop the messages of their preparations.
std::vector<Seen> TakeLog() {
    std::lock_guard guard(gLogLock);
    std::vector<Seen> log;
    log.swap(gLog);
    return log;
}

// The messages of the log among `interesting`, in order, as (window, message).
std::vector<std::pair<HWND, UINT>> Only(const std::vector<Seen>& log,
                                        std::initializer_list<UINT> interesting) {
    std::vector<std::pair<HWND, UINT>> kept;
    for (const Seen& seen : log)
        if (std::find(interesting.begin(), interesting.end(), seen.message) != interesting.end())
            kept.emplace_back(seen.window, seen.message);
    return kept;
}

constexpr WCHAR kClass[] = u"WindowCoreTest";

// Registers the recording class before each test and clears away windows, class, queued messages
// and log after it, so that tests sharing the thread do not see each other's leftovers.
class Windows : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        // The extra bytes give room for the dialog values that the test of window values stores;
        // without them those offsets would lie outside the window's memory.
        windowClass.cbWndExtra = DLGWINDOWEXTRA;
        windowClass.lpszClassName = kClass;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        TakeLog();
    }

    void TearDown() override {
        // The hook goes first, so that the destruction messages below meet the default procedure
        // and not a test's answers.
        gAnswer = nullptr;
        // Newest first, so children and owned windows go before the windows they were made under.
        // Those that went with a parent or were destroyed by the test are skipped.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        // Only possible once the windows are gone, since a class with windows cannot be
        // unregistered.
        UnregisterClassW(kClass, nullptr);
        MSG msg;
        // Empties the thread's message queue, so nothing posted here reaches the next test.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        TakeLog();
        if (booted_)
            host::Shutdown();
        ImageTest::TearDown();
    }

    // Chooses the device model before starting the device. A failed ASSERT in here ends this
    // function and not the calling test, and leaves booted_ unset, so TearDown does not shut down
    // a device that never started.
    void Boot(const char* modelName) {
        const host::DeviceModel* model = FindDeviceModel(modelName);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        ASSERT_TRUE(host::Boot());
        booted_ = true;
    }

    // Creates a window of the recording class and remembers it for TearDown. For a WS_CHILD style,
    // parent is the parent and menu carries the child's id; for a popup, parent becomes the owner.
    HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
              DWORD exStyle = 0, LPCWSTR title = u"", HMENU menu = nullptr) {
        HWND window = CreateWindowExW(exStyle, kClass, title, style, x, y, width, height, parent,
                                      menu, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }

    static RECT WindowRect(HWND window) {
        RECT r{};
        EXPECT_TRUE(GetWindowRect(window, &r));
        return r;
    }
    static RECT ClientRect(HWND window) {
        RECT r{};
        EXPECT_TRUE(GetClientRect(window, &r));
        return r;
    }

  private:
    // In creation order, which TearDown walks backwards.
    std::vector<HWND> made_;
    bool booted_ = false;
};

// A rectangle as text, for comparisons that print what differs.
std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// ---- Classes --------------------------------------------------------------------------------

TEST_F(Windows, AClassIsRegisteredOncePerProcessAndStaysWhileItHasWindows) {
    // A different procedure and spelling do not make it another class: the name alone decides, and
    // the second registration is refused.
    WNDCLASSW again{};
    again.lpfnWndProc = DefWindowProcW;
    again.lpszClassName = u"windowcoretest"; // names compare without regard to case
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(nullptr, kClass, &info));
    // The refused registration must not have touched the first one, so the procedure is still the
    // recording one.
    EXPECT_EQ(info.lpfnWndProc, RecordingProc);
    EXPECT_EQ(info.cbWndExtra, DLGWINDOWEXTRA);
    EXPECT_EQ(std::u16string(info.lpszClassName), kClass);

    HWND window = Make(0, 0, 0, 10, 10);
    WCHAR name[64];
    // The count returned leaves out the terminating null.
    EXPECT_EQ(GetClassNameW(window, name, 64), static_cast<int>(std::u16string(kClass).size()));
    EXPECT_EQ(std::u16string(name), kClass);
    EXPECT_FALSE(UnregisterClassW(kClass, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    // The window has to go first: the same call to UnregisterClassW failed above while it existed.
    ASSERT_TRUE(DestroyWindow(window));
    ASSERT_TRUE(UnregisterClassW(kClass, nullptr));
    EXPECT_FALSE(GetClassInfoW(nullptr, kClass, &info));
    EXPECT_EQ(CreateWindowExW(0, kClass, u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// ---- Creation and destruction ---------------------------------------------------------------

TEST_F(Windows, CreationSendsItsMessagesInOrderWithTheCreationRecord) {
    // Static because the hook is a plain function pointer: a lambda converts to one only without
    // captures, but it may still use statics.
    static CREATESTRUCTW seen{};
    static int param = 7;
    // Copies the creation record while WM_CREATE is being handled, since the pointer in lParam is
    // good only during the message. handled stays false, so creation runs its normal course.
    gAnswer = [](HWND, UINT message, WPARAM, LPARAM lParam, bool&) -> LRESULT {
        if (message == WM_CREATE)
            seen = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
        return 0;
    };
    HWND window = CreateWindowExW(WS_EX_CLIENTEDGE, kClass, u"Title", WS_VISIBLE | WS_BORDER, 5, 40,
                                  100, 60, nullptr, nullptr, nullptr, &param);
    ASSERT_NE(window, nullptr);
    const auto log = TakeLog();
    std::vector<UINT> messages;
    for (const Seen& s : log)
        messages.push_back(s.message);
    // The whole log is compared, so an additional message fails the test just as a missing or
    // misplaced one does. The indices 2 and 3 used below rely on this order.
    const std::vector<UINT> expected{WM_NCCREATE,   WM_CREATE,   WM_SIZE,    WM_MOVE,
                                     WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(seen.lpCreateParams, &param);
    EXPECT_EQ(std::u16string(seen.lpszName), u"Title");
    EXPECT_EQ(seen.x, 5);
    EXPECT_EQ(seen.cy, 60);
    EXPECT_EQ(seen.dwExStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
    // WM_SIZE carries the client size: 100 x 60 less a border of 1 and an edge of 2 each side.
    const Seen& size = log[2];
    // 100 - 2 * (1 + 2) = 94 wide, and the line below 60 - 6 = 54 high.
    EXPECT_EQ(LOWORD(size.lParam), 94);
    EXPECT_EQ(HIWORD(size.lParam), 54);
    const Seen& move = log[3];
    // WM_MOVE carries the origin of the client area and not that of the window: 5 + 3 = 8 across
    // and 40 + 3 = 43 down.
    EXPECT_EQ(LOWORD(move.lParam), 8);
    EXPECT_EQ(HIWORD(move.lParam), 43);
    WCHAR text[16];
    EXPECT_EQ(GetWindowTextW(window, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"Title");
    // This window was not made through Make, so TearDown does not know it; left alive, it would
    // keep the class registered.
    DestroyWindow(window);
}

TEST_F(Windows, ACreationRefusedByTheWindowLeavesNoWindow) {
    struct Case {
        const char* label;
        UINT refusing;
        std::vector<UINT> expected;
    };
    // A refusal at WM_NCCREATE comes before the window counts as created, so it gets WM_NCDESTROY
    // alone. A refusal at WM_CREATE runs the full pair of destruction messages.
    const Case cases[] = {
        {"WM_NCCREATE returns FALSE", WM_NCCREATE, {WM_NCCREATE, WM_NCDESTROY}},
        {"WM_CREATE returns -1", WM_CREATE, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    static UINT refusing;
    // Answers only the message under test; the other ones go to the default procedure, so creation
    // gets as far as the refusal.
    gAnswer = [](HWND, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        handled = message == refusing;
        return message == WM_CREATE ? -1 : FALSE;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        refusing = c.refusing;
        EXPECT_EQ(CreateWindowExW(0, kClass, u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr),
                  nullptr);
        const auto log = TakeLog();
        std::vector<UINT> messages;
        for (const Seen& s : log)
            messages.push_back(s.message);
        EXPECT_EQ(messages, c.expected);
        // CreateWindowExW returned null, so the log is the one place where the handle of the
        // refused window can be had.
        EXPECT_FALSE(IsWindow(log.front().window));
    }
    // The class has no window left.
    gAnswer = nullptr;
    // Unregistering fails while a class has windows, so success shows that the refused ones are no
    // longer counted.
    EXPECT_TRUE(UnregisterClassW(kClass, nullptr));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = kClass;
    // Registered again so that TearDown finds the class it expects to remove.
    ASSERT_NE(RegisterClassW(&windowClass), 0);
}

TEST_F(Windows, DestructionGoesToOwnedWindowsThenDownTheTreeAndBackUp) {
    // The tree is parent with the children first and second, and grandchild under first. The popup
    // owned belongs to parent as its owner and is no part of that tree.
    HWND parent = Make(WS_VISIBLE, 0, 30, 200, 200);
    HWND first = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent);
    HWND grandchild = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, first);
    HWND second = Make(WS_CHILD | WS_VISIBLE, 60, 0, 50, 50, parent);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 10, 40, 30, 30, parent);
    // GetParent answers with the owner for a popup, while IsChild below follows the tree only and
    // so rejects it.
    EXPECT_EQ(GetParent(owned), parent);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
    EXPECT_EQ(GetParent(grandchild), first);
    EXPECT_TRUE(IsChild(parent, grandchild));
    EXPECT_FALSE(IsChild(parent, owned));
    TakeLog();

    static HWND watched;
    static bool childAliveDuringParentDestroy;
    watched = parent;
    // Looks at the tree from inside the parent's WM_DESTROY: the parent must already be hidden
    // while its children still exist, which lets a procedure still reach its controls there.
    gAnswer = [](HWND window, UINT message, WPARAM, LPARAM, bool&) -> LRESULT {
        if (window == watched && message == WM_DESTROY)
            childAliveDuringParentDestroy =
                IsWindow(GetWindow(window, GW_CHILD)) && !IsWindowVisible(window);
        return 0;
    };
    ASSERT_TRUE(DestroyWindow(parent));
    // The owned popup goes completely before the parent hears anything. Then WM_DESTROY travels
    // from a window to its children, and WM_NCDESTROY follows once the window's own subtree is
    // finished: first, grandchild, back to first, then second, and the parent last.
    const std::vector<std::pair<HWND, UINT>> expected{
        {owned, WM_DESTROY},    {owned, WM_NCDESTROY},    {parent, WM_DESTROY},
        {first, WM_DESTROY},    {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
        {first, WM_NCDESTROY},  {second, WM_DESTROY},     {second, WM_NCDESTROY},
        {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(Only(TakeLog(), {WM_DESTROY, WM_NCDESTROY}), expected);
    EXPECT_TRUE(childAliveDuringParentDestroy);
    for (HWND window : {parent, first, grandchild, second, owned})
        EXPECT_FALSE(IsWindow(window));
    // The handle is stale by now, and destroying it again has to fail without effect.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Windows, WmCloseDestroysByDefaultAndAChildNeedsAParent) {
    HWND window = Make(0, 0, 0, 10, 10);
    // The hook is unset here, so WM_CLOSE reaches DefWindowProcW, which destroys the window.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(
        CreateWindowExW(0, kClass, u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// ---- Geometry -------------------------------------------------------------------------------

TEST_F(Windows, DefaultPlacesFollowTheWorkAreaOfTheDevice) {
    struct Case {
        const char* model;
        RECT workArea;
    };
    const Case cases[] = {
        {"default", {0, 26, 240, 320}}, // below the navigation bar
        {"landscape", {0, 26, 320, 240}},
        {"jornada720", {0, 0, 640, 214}}, // above the task bar
    };
    // The device is started and shut down for each row, because the work area depends on the
    // model. The window is destroyed before the shutdown, and its child goes with it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Boot(c.model);
        HWND window = Make(0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
        EXPECT_RECT(WindowRect(window), c.workArea);
        RECT reported{};
        ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &reported, 0));
        EXPECT_RECT(reported, c.workArea);
        // Default values mean something else for a child: it gets no size and sits at the parent's
        // client origin, so all that is left of its rectangle is that corner, twice.
        HWND child =
            Make(WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window);
        EXPECT_RECT(WindowRect(child),
                    (RECT{c.workArea.left, c.workArea.top, c.workArea.left, c.workArea.top}));
        DestroyWindow(window);
        host::Shutdown();
    }
}

TEST_F(Windows, ClientAreasLieInsideTheFramesTheStylesGive) {
    struct Case {
        const char* label;
        DWORD style;
        DWORD exStyle;
        RECT insets; // left, top, right, bottom
    };
    // The insets are what a frame takes from each side. A caption has the border of 1 all round
    // plus 26 rows at the top, hence 27; scroll bars take 13 on the right and at the bottom only.
    const Case cases[] = {
        {"plain", 0, 0, {0, 0, 0, 0}},
        {"border", WS_BORDER, 0, {1, 1, 1, 1}},
        {"dialog frame", WS_DLGFRAME, 0, {3, 3, 3, 3}},
        {"caption", WS_CAPTION, 0, {1, 27, 1, 1}},
        {"client edge", 0, WS_EX_CLIENTEDGE, {2, 2, 2, 2}},
        {"scroll bars", WS_VSCROLL | WS_HSCROLL, 0, {0, 0, 13, 13}},
    };
    HWND parent = Make(WS_BORDER, 20, 30, 200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // On the screen the child starts at 20 + 1 + 10 = 31 and 30 + 1 + 12 = 43. Its frame lies
        // within its 100 x 80, so the window rectangle is the same for every style.
        HWND window = Make(WS_CHILD | c.style, 10, 12, 100, 80, parent, c.exStyle);
        // The parent's client area starts inside its border of 1.
        EXPECT_RECT(WindowRect(window), (RECT{31, 43, 131, 123}));
        // For the caption row this is 100 - 1 - 1 = 98 by 80 - 27 - 1 = 52.
        EXPECT_RECT(ClientRect(window), (RECT{0, 0, 100 - c.insets.left - c.insets.right,
                                              80 - c.insets.top - c.insets.bottom}));
        POINT origin{0, 0};
        ASSERT_TRUE(ClientToScreen(window, &origin));
        EXPECT_EQ(origin.x, 31 + c.insets.left);
        EXPECT_EQ(origin.y, 43 + c.insets.top);
        ASSERT_TRUE(ScreenToClient(window, &origin));
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
        // Mapping goes from one client area to the other, so the parent's position and border drop
        // out. With a caption the point becomes 5 + 10 + 1 = 16 and 6 + 12 + 27 = 45.
        POINT mapped{5, 6};
        MapWindowPoints(window, parent, &mapped, 1);
        EXPECT_EQ(mapped.x, 5 + 10 + c.insets.left);
        EXPECT_EQ(mapped.y, 6 + 12 + c.insets.top);
        DestroyWindow(window);
    }
}

TEST_F(Windows, SetWindowPosChangesWhatItsFlagsAllowAndTellsTheWindow) {
    struct Case {
        const char* label;
        UINT flags;
        RECT expected;
        std::vector<UINT> messages;
    };
    // Each row asks for position (30, 40) and size 50 x 70 on a window at (10, 20) of 40 x 40.
    // With SWP_NOSIZE the old size is kept, giving right = 30 + 40 = 70; with SWP_NOMOVE the old
    // corner is kept, giving right = 10 + 50 = 60.
    const Case cases[] = {
        {"move and size", SWP_NOZORDER, {30, 40, 80, 110}, {WM_MOVE, WM_SIZE}},
        {"no size", SWP_NOZORDER | SWP_NOSIZE, {30, 40, 70, 80}, {WM_MOVE}},
        {"no move", SWP_NOZORDER | SWP_NOMOVE, {10, 20, 60, 90}, {WM_SIZE}},
        {"neither", SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE, {10, 20, 50, 60}, {}},
    };
    // A frameless parent at the screen's origin makes child coordinates equal to screen
    // coordinates.
    HWND parent = Make(0, 0, 0, 200, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HWND window = Make(WS_CHILD, 10, 20, 40, 40, parent);
        // Creation sends WM_SIZE and WM_MOVE of its own, which must not be mistaken for those of
        // SetWindowPos.
        TakeLog();
        ASSERT_TRUE(SetWindowPos(window, nullptr, 30, 40, 50, 70, c.flags));
        EXPECT_RECT(WindowRect(window), c.expected);
        std::vector<UINT> messages;
        for (const auto& [w, m] : Only(TakeLog(), {WM_MOVE, WM_SIZE}))
            messages.push_back(m);
        EXPECT_EQ(messages, c.messages);
        DestroyWindow(window);
    }
    // MoveWindow is SetWindowPos without z-order or activation.
    HWND window = Make(WS_CHILD, 0, 0, 5, 5, parent);
    ASSERT_TRUE(MoveWindow(window, 1, 2, 3, 4, TRUE));
    // The arguments are position and size, so right is 1 + 3 = 4 and bottom is 2 + 4 = 6.
    EXPECT_RECT(WindowRect(window), (RECT{1, 2, 4, 6}));
}

TEST_F(Windows, ChildrenStackInCreationOrderAndZOrderFlagsRestackThem) {
    HWND parent = Make(0, 0, 0, 100, 100);
    HWND a = Make(WS_CHILD, 0, 0, 5, 5, parent);
    HWND b = Make(WS_CHILD, 0, 0, 5, 5, parent);
    HWND c = Make(WS_CHILD, 0, 0, 5, 5, parent);
    // Walks the siblings from the topmost down. New children join at the lower end, so at first
    // the walk gives creation order.
    auto order = [&] {
        std::vector<HWND> children;
        for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            children.push_back(w);
        return children;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
    // A window given as the second argument is the one to be placed behind, so a goes directly
    // after c.
    SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    // With SWP_NOZORDER the second argument is ignored and the order stays as it was.
    SetWindowPos(b, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_EQ(order(), (std::vector<HWND>{b, c, a}));
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDFIRST), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDLAST), a);
}

// Random overlapping windows, some hidden, some with children: the window under every point is
// the one a painter's model finds, drawing top-level windows in the order they were raised.
TEST_F(Windows, WindowFromPointFindsTheTopmostVisibleWindowOfAPaintersModel) {
    // What the test knows about one top-level window and its single child, kept apart from the
    // window manager so that the two can be compared.
    struct Model {
        HWND window;
        RECT rect;
        bool visible;
        HWND child;
        RECT childRect; // on the screen
    };
    // The fixed seed gives the same windows on every run. The raw output is used with %, because
    // the standard fixes the sequence of mt19937 but not that of its distributions.
    std::mt19937 random(20240611);
    // Each new top-level window is placed above the earlier ones, so appending keeps the list in
    // painting order.
    std::vector<Model> painted; // bottom first
    for (int i = 0; i < 8; ++i) {
        const LONG x = static_cast<LONG>(random() % 150);
        const LONG y = static_cast<LONG>(random() % 250);
        const LONG w = 20 + static_cast<LONG>(random() % 90);
        const LONG h = 20 + static_cast<LONG>(random() % 90);
        const bool visible = random() % 4 != 0;
        HWND window =
            Make((visible ? WS_VISIBLE : 0) | WS_BORDER, x, y, w, h, nullptr, WS_EX_NOACTIVATE);
        HWND child = Make(WS_CHILD | WS_VISIBLE, 2, 3, w / 2, h / 2, window);
        // The child is placed at (2, 3) in a client area that starts 1 inside the border. For a
        // window at x = 10 and 40 wide, the child covers 13 up to, but not including, 33.
        painted.push_back({window, RECT{x, y, x + w, y + h}, visible, child,
                           RECT{x + 1 + 2, y + 1 + 3, x + 1 + 2 + w / 2, y + 1 + 3 + h / 2}});
    }
    // Raise a few in a random order; the model moves them to the end.
    for (int i = 0; i < 5; ++i) {
        const size_t pick = random() % painted.size();
        // The window and the model have to move together. Raising also applies to hidden windows,
        // which keep a place in the order.
        SetWindowPos(painted[pick].window, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        const Model moved = painted[pick];
        painted.erase(painted.begin() + static_cast<ptrdiff_t>(pick));
        painted.push_back(moved);
    }
    auto inside = [](const RECT& r, LONG x, LONG y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    // The largest right edge is 149 + 109 = 258 and the largest bottom 249 + 109 = 358, so the
    // grid covers every window and also points where there is none. The steps of 7 and 5 keep the
    // number of points small.
    for (LONG y = 0; y < 360; y += 7) {
        for (LONG x = 0; x < 260; x += 5) {
            HWND expected = nullptr;
            // Later windows are painted over earlier ones, so each hit overwrites the previous
            // answer and the last one stands. A hidden window is skipped together with its child.
            for (const Model& m : painted) {
                if (!m.visible || !inside(m.rect, x, y))
                    continue;
                // A child counts inside its parent's client area (within the border).
                const RECT client{m.rect.left + 1, m.rect.top + 1, m.rect.right - 1,
                                  m.rect.bottom - 1};
                expected = inside(m.childRect, x, y) && inside(client, x, y) ? m.child : m.window;
            }
            ASSERT_EQ(WindowFromPoint(POINT{x, y}), expected) << "at " << x << ", " << y;
        }
    }
}

// ---- Values and texts -------------------------------------------------------------------------

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Forwards to the procedure stored in the window's user data. For WM_USER + 1 it adds 1000 to
    // the answer, so the result shows that both procedures ran.
    if (message == WM_USER + 1)
        return 1000 +
               CallWindowProcW(reinterpret_cast<WNDPROC>(GetWindowLongW(window, GWL_USERDATA)),
                               window, message, wParam, lParam);
    return CallWindowProcW(reinterpret_cast<WNDPROC>(GetWindowLongW(window, GWL_USERDATA)), window,
                           message, wParam, lParam);
}

TEST_F(Windows, WindowValuesAreKeptAndAProcedureCanBeReplaced) {
    HWND parent = Make(0, 0, 0, 50, 50);
    // For a child window the menu argument is not a menu but the id, read back through GWL_ID.
    HWND window = Make(WS_CHILD | WS_TABSTOP, 0, 0, 10, 10, parent, WS_EX_CLIENTEDGE, u"",
                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(1234)));
    EXPECT_EQ(GetWindowLongW(window, GWL_ID), 1234);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
              static_cast<DWORD>(WS_CHILD | WS_TABSTOP));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)),
              static_cast<DWORD>(WS_EX_CLIENTEDGE));
    EXPECT_EQ(GetWindowLongW(window, GWL_HWNDPARENT), reinterpret_cast<LONG_PTR>(parent));

    // A dialog's values live in the window's extra bytes.
    const LONG_PTR big = static_cast<LONG_PTR>(0x123456789ABCDEF0ll);
    // Setting a value returns the previous one; 0 shows that the extra bytes start out cleared.
    EXPECT_EQ(SetWindowLongW(window, DWL_USER, big), 0);
    EXPECT_EQ(SetWindowLongW(window, DWL_MSGRESULT, 5), 0);
    // Read after the second write, so overlapping slots would show up as a damaged value here.
    EXPECT_EQ(GetWindowLongW(window, DWL_USER), big);
    EXPECT_EQ(GetWindowLongW(window, DWL_MSGRESULT), 5);
    // Offsets run from 0, so DLGWINDOWEXTRA is the first one past the end.
    EXPECT_EQ(GetWindowLongW(window, DLGWINDOWEXTRA), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // This offset is inside the extra bytes, but a value starting there would run past their end,
    // so the start alone is not enough to accept it.
    EXPECT_EQ(SetWindowLongW(window, DLGWINDOWEXTRA - 1, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    static bool called;
    // Answers WM_USER + 1 with 7 in place of the default procedure; for other messages the 7 is
    // dropped.
    gAnswer = [](HWND, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        handled = message == WM_USER + 1;
        called = called || handled;
        return 7;
    };
    const LONG_PTR original =
        SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    EXPECT_EQ(original, reinterpret_cast<LONG_PTR>(RecordingProc));
    // SubclassProc finds its predecessor here, so this must be stored before the next message
    // reaches the window.
    SetWindowLongW(window, GWL_USERDATA, original);
    // The message passes through SubclassProc to RecordingProc, whose hook answers 7: 1000 + 7 =
    // 1007.
    EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 1007);
    EXPECT_TRUE(called);
}

TEST_F(Windows, TextsAreSetAndReadThroughTheirMessagesAndCutToTheBuffer) {
    HWND window = Make(0, 0, 0, 10, 10, nullptr, 0, u"Start");
    ASSERT_TRUE(SetWindowTextW(window, u"Wide Canvas"));
    EXPECT_EQ(GetWindowTextLengthW(window), 11);
    // Room for five characters and the terminating null, so "Wide Canvas" is cut after the space.
    WCHAR text[6];
    EXPECT_EQ(GetWindowTextW(window, text, 6), 5);
    EXPECT_EQ(std::u16string(text), u"Wide ");
    // One message for each of the three calls. The log still holds the creation messages, so this
    // also shows that the initial title was set without WM_SETTEXT.
    EXPECT_EQ(Only(TakeLog(), {WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH}).size(), 3u);
}

TEST_F(Windows, FindWindowLooksAtTopLevelWindowsByClassAndTitleInAnyCase) {
    // Made without WS_VISIBLE: being hidden does not keep a window from being found.
    HWND hidden = Make(0, 0, 0, 10, 10, nullptr, 0, u"WCMANAGER window");
    HWND parent = Make(0, 0, 0, 10, 10, nullptr, 0, u"Parent");
    Make(WS_CHILD, 0, 0, 5, 5, parent, 0, u"Child");
    EXPECT_EQ(FindWindowW(kClass, u"wcmanager WINDOW"), hidden);
    EXPECT_EQ(FindWindowW(u"WINDOWCORETEST", u"Parent"), parent);
    // A null class name matches every class, so the title alone decides.
    EXPECT_EQ(FindWindowW(nullptr, u"Parent"), parent);
    // The child has this class and title, but the search does not go below top-level windows.
    EXPECT_EQ(FindWindowW(kClass, u"Child"), nullptr);
    EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(parent, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
}

// ---- Foreground and focus ---------------------------------------------------------------------

TEST_F(Windows, TheForegroundFollowsActivationAndPassesOnWhenAWindowGoes) {
    HWND first = Make(WS_VISIBLE, 0, 30, 100, 100);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    HWND second = Make(WS_VISIBLE, 10, 40, 100, 100);
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(GetActiveWindow(), second);
    // The style keeps the window from being activated when shown, but not from being placed above
    // the others, as the two checks below tell apart.
    HWND quiet = Make(WS_VISIBLE, 20, 50, 100, 100, nullptr, WS_EX_NOACTIVATE);
    EXPECT_EQ(GetForegroundWindow(), second) << "a no-activate window stays in the background";
    EXPECT_EQ(WindowFromPoint(POINT{25, 55}), quiet) << "but it is shown on top";
    auto log = Only(TakeLog(), {WM_ACTIVATE});
    ASSERT_FALSE(log.empty());

    TakeLog();
    DestroyWindow(second);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    std::vector<std::pair<HWND, UINT>> activations;
    // Pairs the window with the activation state from the low word of wParam. Only messages to
    // first are kept, and exactly one, WA_ACTIVE, is expected.
    for (const Seen& s : TakeLog())
        if (s.message == WM_ACTIVATE && s.window == first)
            activations.emplace_back(s.window, static_cast<UINT>(LOWORD(s.wParam)));
    EXPECT_EQ(activations, (std::vector<std::pair<HWND, UINT>>{{first, WA_ACTIVE}}));

    // An owned window gives the foreground back to its owner when it hides, even when another
    // window lies above the owner.
    HWND third = Make(WS_VISIBLE, 30, 60, 100, 100);
    // At this point third lies above first, so choosing simply the topmost window would give the
    // wrong answer when the popup hides.
    HWND owned = Make(WS_POPUP | WS_VISIBLE, 5, 5, 20, 20, first);
    EXPECT_EQ(GetForegroundWindow(), owned);
    ShowWindow(owned, SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), first);
    // A no-activate owner does not come back on its own: the topmost other window does.
    HWND ownedByQuiet = Make(WS_POPUP | WS_VISIBLE, 5, 5, 20, 20, quiet);
    EXPECT_EQ(GetForegroundWindow(), ownedByQuiet);
    // quiet owns the popup but may not be activated by the system. first wins over third because
    // it was raised when it got the foreground back above.
    ShowWindow(ownedByQuiet, SW_HIDE);
    EXPECT_EQ(GetForegroundWindow(), first) << "first lies above " << third;
    // Asked for, it comes.
    ASSERT_TRUE(SetForegroundWindow(quiet));
    EXPECT_EQ(GetForegroundWindow(), quiet);
}

TEST_F(Windows, FocusMovesWithItsMessagesAndActivatesTheTopLevelWindow) {
    HWND a = Make(WS_VISIBLE, 0, 30, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 20, 20, a);
    // Made last and visible, so b takes the foreground and the focus from a.
    HWND b = Make(WS_VISIBLE, 0, 30, 100, 100);
    EXPECT_EQ(GetFocus(), b);
    TakeLog();
    // SetFocus returns the previous holder. The child cannot have the focus while another
    // top-level window is active, so a comes to the foreground as well.
    EXPECT_EQ(SetFocus(child), b);
    EXPECT_EQ(GetFocus(), child);
    EXPECT_EQ(GetForegroundWindow(), a);
    const auto focusLog = Only(TakeLog(), {WM_KILLFOCUS, WM_SETFOCUS});
    const std::vector<std::pair<HWND, UINT>> expected{{b, WM_KILLFOCUS}, {child, WM_SETFOCUS}};
    EXPECT_EQ(focusLog, expected);
    // Hiding the window that holds the focus takes the focus away.
    ShowWindow(child, SW_HIDE);
    // The focus is not handed to the parent; nobody has it until someone asks.
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(0x10)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// ---- Windows and their thread -------------------------------------------------------------------

DWORD WINAPI MakeWindowAndEnd(LPVOID out) {
    *static_cast<HWND*>(out) = CreateWindowExW(0, kClass, u"Short lived", WS_VISIBLE, 0, 0, 10, 10,
                                               nullptr, nullptr, nullptr, nullptr);
    // The thread ends without destroying its window, which leaves the cleanup to the window
    // manager.
    return 0;
}

TEST_F(Windows, TheWindowsOfAThreadGoWhenItEnds) {
    HWND made = nullptr;
    HANDLE thread = CreateThread(nullptr, 0, MakeWindowAndEnd, &made, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wait has to succeed before made is read, since the other thread writes it; the limit of
    // ten seconds turns a hang into a failure.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(IsWindow(made));
    EXPECT_EQ(FindWindowW(kClass, u"Short lived"), nullptr);
    // Sending to the dead handle must return at once with an error and not wait for a thread that
    // no longer exists.
    EXPECT_EQ(SendMessageW(made, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(UnregisterClassW(kClass, nullptr)) << "the class has no window left";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = kClass;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
}

} // namespace
