// Pen and keys reach the windows: the pen goes to the window under it and stays with the window
// it went down on until it lifts, in that window's client coordinates; keys go to the focus
// window, else to the foreground window; and what applications take from their queues is
// logged for the host. Driven through the device's own touch and keyboard drivers.
#include <gtest/gtest.h>

#include "window_input_support.h"
#include "window_thread.h"

namespace {

using namespace input_test;

class PenRouting : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(host::Boot());
        // Windows that a tap does not activate, so that the z-order stays as made.
        constexpr DWORD kQuiet = WS_EX_NOACTIVATE;
        a_ = Make(WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 40, 120, 160, nullptr, kQuiet);
        child_ = Make(WS_CHILD | WS_VISIBLE, 20, 20, 40, 40, a_);
        Make(WS_CHILD | WS_VISIBLE | WS_DISABLED, 20, 80, 40, 40, a_);
        Make(WS_CHILD, 70, 20, 30, 30, a_);                                    // hidden
        b_ = Make(WS_POPUP | WS_VISIBLE, 100, 150, 100, 110, nullptr, kQuiet); // above a_
        Make(WS_POPUP | WS_VISIBLE | WS_DISABLED, 150, 20, 80, 80, nullptr, kQuiet);
        Settle();
    }

    // a_ has a one-pixel border: its client area starts at (11, 41); child_ at (31, 61).
    HWND a_ = nullptr;
    HWND child_ = nullptr;
    HWND b_ = nullptr;
};

void ExpectPen(const gwes::AppPenRecord& record, UINT message, HWND window, POINT screen,
               POINT client) {
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.window, window);
    EXPECT_EQ(record.wParam, message == WM_LBUTTONUP ? 0u : WPARAM{MK_LBUTTON});
    EXPECT_EQ(record.screen.x, screen.x);
    EXPECT_EQ(record.screen.y, screen.y);
    EXPECT_EQ(record.client.x, client.x);
    EXPECT_EQ(record.client.y, client.y);
    EXPECT_EQ(record.threadId, GetCurrentThreadId());
}

TEST_F(PenRouting, TapReachesTheDeepestVisibleEnabledWindowUnderThePen) {
    const struct {
        const char* what;
        POINT at;
        HWND window; // null: no window takes the pen
        POINT client;
    } cases[] = {
        {"child", {40, 70}, child_, {9, 9}},
        {"parent's client area", {15, 45}, a_, {4, 4}},
        {"parent's border", {10, 40}, a_, {-1, -1}},
        {"disabled child: its parent", {40, 130}, a_, {29, 89}},
        {"hidden child: its parent", {90, 70}, a_, {79, 29}},
        {"window above", {110, 160}, b_, {10, 10}},
        {"disabled top-level window", {160, 50}, nullptr, {}},
        {"no window", {5, 300}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = gwes::AppPenLog().size();
        Tap(c.at.x, c.at.y);
        Settle();
        const auto pens = PensSince(before);
        if (!c.window) {
            EXPECT_TRUE(pens.empty());
            continue;
        }
        ASSERT_EQ(pens.size(), 2u);
        ExpectPen(pens[0], WM_LBUTTONDOWN, c.window, c.at, c.client);
        ExpectPen(pens[1], WM_LBUTTONUP, c.window, c.at, c.client);
    }
}

TEST_F(PenRouting, WindowThePenWentDownOnHoldsItUntilTheLift) {
    const size_t before = gwes::AppPenLog().size();
    Pen(40, 70, true);    // on the child
    Pen(41, 70, true);    // one pixel on
    Pen(41, 70, true);    // the same pixel: no message
    Pen(120, 170, true);  // over the window above
    Pen(200, 300, false); // lifted outside every window
    Settle();
    const auto pens = PensSince(before);
    ASSERT_EQ(pens.size(), 4u);
    ExpectPen(pens[0], WM_LBUTTONDOWN, child_, {40, 70}, {9, 9});
    ExpectPen(pens[1], WM_MOUSEMOVE, child_, {41, 70}, {10, 9});
    ExpectPen(pens[2], WM_MOUSEMOVE, child_, {120, 170}, {89, 109});
    ExpectPen(pens[3], WM_LBUTTONUP, child_, {200, 300}, {169, 239});

    // The lift let go: the next tap goes where it lands.
    Tap(110, 160);
    Settle();
    const auto next = PensSince(before + 4);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].window, b_);
}

TEST_F(PenRouting, WindowThatTookThePenKeepsItUntilItReleasesIt) {
    EXPECT_EQ(SetCapture(b_), nullptr);
    EXPECT_EQ(GetCapture(), b_);
    size_t before = gwes::AppPenLog().size();
    Tap(15, 45); // over a_
    Tap(16, 46);
    Settle();
    auto pens = PensSince(before);
    ASSERT_EQ(pens.size(), 4u);
    ExpectPen(pens[0], WM_LBUTTONDOWN, b_, {15, 45}, {-85, -105});
    ExpectPen(pens[3], WM_LBUTTONUP, b_, {16, 46}, {-84, -104});
    EXPECT_EQ(GetCapture(), b_) << "a lift does not end a capture the window asked for";

    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    before = gwes::AppPenLog().size();
    Tap(15, 45);
    Settle();
    pens = PensSince(before);
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0].window, a_);

    // A window that goes lets go of the pen.
    SetCapture(b_);
    DestroyWindow(b_);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PenRouting, TapBringsItsWindowToTheForegroundUnlessItMayNotBeActivated) {
    const HWND back = Make(WS_POPUP | WS_VISIBLE, 0, 200, 100, 100);
    const HWND front = Make(WS_POPUP | WS_VISIBLE, 50, 250, 100, 60);
    Settle();
    ASSERT_EQ(GetForegroundWindow(), front);
    Tap(10, 210); // the part of `back` that `front` leaves uncovered
    Settle();
    EXPECT_EQ(GetForegroundWindow(), back);
    EXPECT_EQ(GetFocus(), back);
    EXPECT_EQ(WindowFromPoint(POINT{60, 260}), back) << "raised above the other";

    Tap(40, 70); // the child of a window with WS_EX_NOACTIVATE
    Settle();
    EXPECT_EQ(GetForegroundWindow(), back);
}

class ChildWindowFromPointCase : public DeviceTest {};

TEST_F(ChildWindowFromPointCase, FindsTheTopmostChildHiddenAndDisabledOnesIncluded) {
    const HWND parent = Make(WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 100, 100);
    const HWND lower = Make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent);
    const HWND hidden = Make(WS_CHILD | WS_DISABLED, 10, 10, 20, 20, parent);
    SetWindowPos(hidden, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{15, 15}), hidden);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{40, 40}), lower);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{60, 60}), parent);
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{98, 10}), nullptr) << "outside the client area";
    EXPECT_EQ(ChildWindowFromPoint(parent, POINT{-1, 10}), nullptr);
    EXPECT_EQ(ChildWindowFromPoint(nullptr, POINT{1, 1}), nullptr);
}

// ---- Keys ---------------------------------------------------------------------------------------

class KeyRouting : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(host::Boot());
    }

    // A key going down and up, each handled before the next: the character that the key down
    // translates to comes before the key up.
    static void Press(UINT key) {
        host::InjectKey(key, true);
        Settle();
        host::InjectKey(key, false);
        Settle();
    }
};

constexpr LPARAM kDownParam = 0x00000001;
constexpr LPARAM kRepeatParam = 0x40000001;
constexpr LPARAM kUpParam = 0xC0000001;

void ExpectKey(const gwes::AppKeyRecord& record, UINT message, HWND window, WPARAM wParam,
               LPARAM lParam) {
    EXPECT_EQ(record.message, message);
    EXPECT_EQ(record.window, window);
    EXPECT_EQ(record.wParam, wParam);
    EXPECT_EQ(record.virtualKey, message == WM_CHAR ? 0u : static_cast<UINT>(wParam));
    EXPECT_EQ(record.lParam, lParam);
}

TEST_F(KeyRouting, KeysGoToTheFocusWindowElseToTheForegroundWindow) {
    const HWND frame = Make(WS_POPUP | WS_VISIBLE, 0, 26, 240, 294);
    const HWND edit = Make(WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, frame);
    Settle();
    SetFocus(edit);
    size_t before = gwes::AppKeyLog().size();
    Press('A');
    auto keys = KeysSince(before);
    ASSERT_EQ(keys.size(), 3u);
    ExpectKey(keys[0], WM_KEYDOWN, edit, 'A', kDownParam);
    ExpectKey(keys[1], WM_CHAR, edit, 'a', kDownParam);
    ExpectKey(keys[2], WM_KEYUP, edit, 'A', kUpParam);

    // The keyboard reports a held key down again: a repeat.
    before = gwes::AppKeyLog().size();
    host::InjectKey(VK_LEFT, true);
    host::InjectKey(VK_LEFT, true);
    host::InjectKey(VK_LEFT, false);
    Settle();
    keys = KeysSince(before);
    ASSERT_EQ(keys.size(), 3u);
    ExpectKey(keys[0], WM_KEYDOWN, edit, VK_LEFT, kDownParam);
    ExpectKey(keys[1], WM_KEYDOWN, edit, VK_LEFT, kRepeatParam);
    ExpectKey(keys[2], WM_KEYUP, edit, VK_LEFT, kUpParam);

    // Down and up both waiting before the program looks: the character still comes between.
    before = gwes::AppKeyLog().size();
    host::InjectKey('Q', true);
    host::InjectKey('Q', false);
    Settle();
    keys = KeysSince(before);
    ASSERT_EQ(keys.size(), 3u);
    ExpectKey(keys[0], WM_KEYDOWN, edit, 'Q', kDownParam);
    ExpectKey(keys[1], WM_CHAR, edit, 'q', kDownParam);
    ExpectKey(keys[2], WM_KEYUP, edit, 'Q', kUpParam);

    SetFocus(nullptr);
    before = gwes::AppKeyLog().size();
    Press(VK_RETURN);
    keys = KeysSince(before);
    ASSERT_EQ(keys.size(), 3u);
    ExpectKey(keys[0], WM_KEYDOWN, frame, VK_RETURN, kDownParam);
    ExpectKey(keys[2], WM_KEYUP, frame, VK_RETURN, kUpParam);

    // Without a focus or foreground window the keys go nowhere (GWES still saw them).
    DestroyWindow(frame);
    Settle();
    ASSERT_EQ(GetForegroundWindow(), nullptr);
    before = gwes::AppKeyLog().size();
    const size_t seen = gwes::KeyLog().size();
    Press('B');
    EXPECT_EQ(KeysSince(before).size(), 0u);
    EXPECT_EQ(gwes::KeyLog().size(), seen + 2);
}

TEST_F(KeyRouting, KeysAndPenReachAWindowOfAnotherThreadThroughItsQueue) {
    gwes_testing::WindowThread worker{kClass, u"", WS_POPUP | WS_VISIBLE, {0, 26, 240, 320}};
    worker.Start();
    Settle();
    ASSERT_EQ(GetForegroundWindow(), worker.window);
    const size_t keysBefore = gwes::AppKeyLog().size();
    const size_t pensBefore = gwes::AppPenLog().size();
    Press('7');
    Tap(30, 60);
    Settle();
    const auto keys = KeysSince(keysBefore);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(keys[1].wParam, WPARAM{'7'});
    for (const auto& key : keys) {
        EXPECT_EQ(key.window, worker.window);
        EXPECT_EQ(key.threadId, worker.id);
    }
    const auto pens = PensSince(pensBefore);
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0].threadId, worker.id);
    EXPECT_EQ(pens[0].client.y, 34);
}

// ---- The application log ------------------------------------------------------------------------

TEST_F(KeyRouting, OnlyMessagesTakenFromTheQueueAreLogged) {
    const HWND window = Make(WS_POPUP, 0, 0, 10, 10);
    const size_t before = gwes::AppPenLog().size();
    ASSERT_TRUE(PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELONG(-5, 7)));
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(gwes::AppPenLog().size(), before) << "looked at, not taken";
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(gwes::AppPenLog().size(), before) << "another message was taken";
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    const auto pens = PensSince(before);
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(pens[0].window, window);
    EXPECT_EQ(pens[0].client.x, -5);
    EXPECT_EQ(pens[0].client.y, 7);
}

} // namespace
