// Messages to windows: sending within and across threads (the sender waits and meanwhile
// answers what is sent to it), posting, dispatching and translating; painting: WM_PAINT once a
// thread's queue holds nothing else, update regions, uncovered areas and BeginPaint.
#include <algorithm>
#include <array>
#include <mutex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "window_thread.h"
#include "windows.h"

namespace {

// One call of RecordingProc. threadId is the thread the procedure ran on, which lets a test tell
// whether the worker or the waiting sender handled a message.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    DWORD threadId;
};

// Guards gLog, because the test's thread and the worker both run RecordingProc. gAnswer is read
// without this lock, so tests with a worker set it before worker_.Start(), and TearDown clears it
// after worker_.Stop().
std::mutex gLogLock;
std::vector<Seen> gLog;
// Per-test answers; `handled` false passes the message to the default procedure.
LRESULT (*gAnswer)(HWND, UINT, WPARAM, LPARAM, bool& handled) = nullptr;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        // The lock ends with this block, before the answer runs. An answer may send messages that
        // re-enter RecordingProc, here or on another thread, or may end its thread; with the
        // non-recursive mutex still held, the next call would block for good.
        std::lock_guard guard(gLogLock);
        gLog.push_back({window, message, wParam, GetCurrentThreadId()});
    }
    if (gAnswer) {
        // An answer that leaves this false has its return value dropped, and the message goes on
        // to DefWindowProcW.
        bool handled = false;
        const LRESULT result = gAnswer(window, message, wParam, lParam, handled);
        if (handled)
            return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Swaps the log out, so each entry is returned once. Tests also call it for the side effect alone,
// to drop creation messages before the step they measure.
std::vector<Seen> TakeLog() {
    std::lock_guard guard(gLogLock);
    std::vector<Seen> log;
    log.swap(gLog);
    return log;
}

std::vector<UINT> MessagesTo(const std::vector<Seen>& log, HWND window) {
    std::vector<UINT> messages;
    for (const Seen& seen : log)
        if (seen.window == window)
            messages.push_back(seen.message);
    return messages;
}

size_t Count(const std::vector<Seen>& log, HWND window, UINT message) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const Seen& s) {
        return s.window == window && s.message == message;
    }));
}

// Runs the calling thread's message loop until its queue is empty.
void Pump() {
    MSG msg;
    // The null window admits messages for all windows of this thread. Removing WM_PAINT does not
    // clear the update region; the loop ends because painting does, or because a window that
    // ignores WM_PAINT is offered it once, as a test below expects.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

constexpr WCHAR kClass[] = u"WindowMessagesTest";

class WindowMessages : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = kClass;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        TakeLog();
    }

    void TearDown() override {
        // The order matters: the worker's window uses kClass and its thread reads gAnswer, so it
        // stops before either goes away. The class is unregistered after the windows are
        // destroyed, since that fails while a window of it exists.
        worker_.Stop();
        gAnswer = nullptr;
        // A test may have destroyed a window itself, and a child goes with its parent, so handles
        // in made_ can already be dead here.
        for (HWND window : made_)
            if (IsWindow(window))
                DestroyWindow(window);
        UnregisterClassW(kClass, nullptr);
        MSG msg;
        // Leftover messages are removed without being dispatched, so they cannot reach the next
        // test through the same thread's queue.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        TakeLog();
        ImageTest::TearDown();
    }

    HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr) {
        HWND window = CreateWindowExW(0, kClass, u"", style, x, y, width, height, parent, nullptr,
                                      nullptr, nullptr);
        // A failure is recorded without ending the test, as ASSERT cannot be used in a function
        // that returns a value. A null handle still enters made_, where TearDown's IsWindow check
        // skips it.
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }

    // Uses kClass, so messages to the worker's window land in the same log and get the same
    // gAnswer as the windows from Make. GetWindowTextW is later checked against this title.
    gwes_testing::WindowThread worker_{kClass, u"Worker", WS_VISIBLE, {0, 30, 100, 130}};

  private:
    std::vector<HWND> made_;
};

// ---- Sending across threads ---------------------------------------------------------------------

HWND gMainWindow;

TEST_F(WindowMessages, ASenderWaitsForTheResultAndAnswersWhatIsSentBackMeanwhile) {
    gMainWindow = Make(0, 0, 0, 10, 10);
    // gAnswer is a plain function pointer, so the lambda cannot capture; it reaches the main
    // window through a global.
    gAnswer = [](HWND window, UINT message, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (message == WM_USER + 1) { // on the worker: ask the main window, add one
            handled = true;
            return SendMessageW(gMainWindow, WM_USER + 2, wParam, 0) + 1;
        }
        if (message == WM_USER + 2 && window == gMainWindow) {
            handled = true;
            return static_cast<LRESULT>(wParam) * 2;
        }
        return 0;
    };
    worker_.Start();
    TakeLog();
    // The worker sends 20 back to the main window, which returns 40, and the worker adds one: 41.
    // If the sender did not answer while it waits, the two threads would wait for each other
    // forever.
    EXPECT_EQ(SendMessageW(worker_.window, WM_USER + 1, 20, 0), 41);
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 2u);
    // RecordingProc logs before it answers, so the outer message comes before the one sent from
    // inside it.
    EXPECT_EQ(log[0].message, WM_USER + 1u);
    EXPECT_EQ(log[0].threadId, worker_.id) << "the worker's window runs on the worker";
    EXPECT_EQ(log[1].message, WM_USER + 2u);
    EXPECT_EQ(log[1].threadId, GetCurrentThreadId()) << "the waiting sender answered";
}

TEST_F(WindowMessages, ASendToAThreadThatEndsMeanwhileGivesZero) {
    // ExitThread does not return, so the handler never yields a result and the sender must be
    // released by the thread's end.
    gAnswer = [](HWND, UINT message, WPARAM, LPARAM, bool&) -> LRESULT {
        if (message == WM_USER + 3)
            ExitThread(5);
        return 0;
    };
    worker_.Start();
    EXPECT_EQ(SendMessageW(worker_.window, WM_USER + 3, 0, 0), 0);
    // Waits for the thread to finish before the window is checked, so the check does not race with
    // its cleanup.
    EXPECT_EQ(WaitForSingleObject(worker_.thread, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(worker_.window)) << "its window went with it";
}

HANDLE gRelease;

TEST_F(WindowMessages, WindowsOfABusyThreadAreReadAndNotifiedWithoutWaiting) {
    // Manual reset and initially unset: the handler blocks until SetEvent. It is created before
    // the worker starts, as the handler uses it.
    gRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gAnswer = [](HWND, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (message == WM_USER + 4) {
            handled = true;
            WaitForSingleObject(gRelease, INFINITE);
        }
        return 0;
    };
    worker_.Start();
    // Posted, because a send would make this thread wait for the blocked handler too.
    ASSERT_TRUE(PostMessageW(worker_.window, WM_USER + 4, 0, 0));
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000)); // blocked in its handler
    TakeLog();
    WCHAR text[16] = {};
    // The text must be read without sending to the worker: a send would wait for a handler that is
    // released only further down. The result, 6, is the length of the title without its
    // terminator.
    EXPECT_EQ(GetWindowTextW(worker_.window, text, 16), 6);
    EXPECT_EQ(std::u16string(text), u"Worker");
    // Returns without waiting for the handler. The message stays pending until the worker leaves
    // its blocked handler, and is then counted once below.
    EXPECT_TRUE(SendNotifyMessageW(worker_.window, WM_USER + 5, 9, 0));
    EXPECT_FALSE(DestroyWindow(worker_.window)) << "only its own thread destroys a window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(TakeLog().empty()) << "nothing ran on the busy thread";
    SetEvent(gRelease);
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000));
    const auto log = TakeLog();
    ASSERT_EQ(Count(log, worker_.window, WM_USER + 5), 1u);
    CloseHandle(gRelease);
}

TEST_F(WindowMessages, PostedMessagesReachTheirWindowThroughTheLoopInOrder) {
    worker_.Start();
    TakeLog();
    for (UINT i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageW(worker_.window, WM_APP + i, i, 0));
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000));
    std::vector<UINT> expected;
    for (UINT i = 0; i < 5; ++i)
        expected.push_back(WM_APP + i);
    EXPECT_EQ(MessagesTo(TakeLog(), worker_.window), expected);
    // A handle that names no window makes the post fail at once, with the error set on the caller.
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x10), WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowMessages, KeysThatTypeCharactersAreTranslated) {
    HWND window = Make(0, 0, 0, 10, 10);
    struct Case {
        WPARAM key;
        WCHAR character; // 0: none
    };
    // The key code for a letter is its capital, but with no Shift held it types the lower-case
    // one. The last case types nothing, so both the translation and the queue must come back
    // empty.
    const Case cases[] = {{'A', u'a'}, {'7', u'7'}, {0x20, u' '}, {0x0D, u'\r'}, {0x25, 0}};
    for (const Case& c : cases) {
        // This message is built by hand and never queued; TranslateMessage alone has to post the
        // WM_CHAR.
        MSG key{window, WM_KEYDOWN, c.key, 1, 0, {0, 0}};
        EXPECT_EQ(TranslateMessage(&key), c.character ? TRUE : FALSE);
        MSG typed{};
        // Removes the character, so that one case's result cannot be taken for the next one's.
        const BOOL posted = PeekMessageW(&typed, window, WM_CHAR, WM_CHAR, PM_REMOVE);
        EXPECT_EQ(posted, c.character ? TRUE : FALSE);
        if (posted) {
            EXPECT_EQ(typed.wParam, static_cast<WPARAM>(c.character));
        }
    }
}

// ---- Painting
// -------------------------------------------------------------------------------------

TEST_F(WindowMessages, PaintingWaitsUntilNothingElseIsQueued) {
    HWND window = Make(WS_VISIBLE, 0, 30, 100, 100);
    // Invalidated before the two posts, yet WM_PAINT is expected after them: its place depends on
    // the queue being otherwise empty, not on when the window was invalidated.
    InvalidateRect(window, nullptr, TRUE);
    PostMessageW(window, WM_APP, 0, 0);
    PostMessageW(window, WM_APP + 1, 0, 0);
    TakeLog();
    Pump();
    const auto messages = MessagesTo(TakeLog(), window);
    const std::vector<UINT> expected{WM_APP, WM_APP + 1, WM_PAINT};
    // The whole list is compared, so any further message to the window during painting would fail
    // the test as well.
    EXPECT_EQ(messages, expected);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    Pump();
    EXPECT_TRUE(TakeLog().empty()) << "a painted window is not painted again";
}

TEST_F(WindowMessages, PaintingGoesBeforeADueTimer) {
    host::UseManualClock(true);
    struct RealClockAgain {
        ~RealClockAgain() { host::UseManualClock(false); }
    } realClockAgain;
    HWND window = Make(WS_VISIBLE, 0, 30, 100, 100);
    Pump();
    // A timer that is due while the window waits for its paint, as when a caret's blink
    // invalidates a control that a slow loop has not painted yet.
    ASSERT_EQ(SetTimer(window, 3, 100, nullptr), 3u);
    host::AdvanceClock(100);
    InvalidateRect(window, nullptr, FALSE);
    TakeLog();
    MSG msg;
    for (int taken = 0; taken < 20 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++taken) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    std::vector<UINT> seen;
    for (UINT message : MessagesTo(TakeLog(), window))
        if (message == WM_PAINT || message == WM_TIMER)
            seen.push_back(message);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_PAINT, WM_TIMER}));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "a wake-up that wakes itself";
}

TEST_F(WindowMessages, OnlyVisibleWindowsArePaintedAndAWindowThatIgnoresPaintingOnce) {
    HWND hidden = Make(0, 0, 30, 50, 50);
    InvalidateRect(hidden, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Count(TakeLog(), hidden, WM_PAINT), 0u);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(hidden, &update, FALSE)) << "the region waits for the window";

    gAnswer = [](HWND, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        handled = message == WM_PAINT; // neither begins painting nor passes it on
        return 0;
    };
    // Showing the window releases the region kept while it was hidden. The handler never validates
    // it, so the second Pump proves that WM_PAINT is not offered again.
    ShowWindow(hidden, SW_SHOWNA);
    Pump();
    Pump();
    EXPECT_EQ(Count(TakeLog(), hidden, WM_PAINT), 1u);
}

TEST_F(WindowMessages, UpdateWindowPaintsAtOnceAndBeginPaintTakesTheRegion) {
    HWND window = Make(WS_VISIBLE | WS_BORDER, 0, 30, 100, 100);
    // Paints what creation left invalid, so that rcPaint below reflects only the two rectangles.
    Pump();
    static PAINTSTRUCT seen;
    static RECT afterBegin;
    static BOOL regionAfterBegin;
    gAnswer = [](HWND w, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (message != WM_PAINT)
            return 0;
        handled = true;
        BeginPaint(w, &seen);
        // Asked between BeginPaint and EndPaint, to show that BeginPaint is what empties the
        // update region.
        regionAfterBegin = GetUpdateRect(w, &afterBegin, FALSE);
        EndPaint(w, &seen);
        return 0;
    };
    const RECT first{10, 10, 20, 20};
    // The bounds of both rectangles are left 10, top 5, right 200 cut to 98, and bottom 30. The
    // border takes one pixel on each side, hence 98 from 100.
    const RECT second{50, 5, 200, 30}; // cut to the client area (98 x 98)
    InvalidateRect(window, &first, FALSE);
    InvalidateRect(window, &second, TRUE);
    TakeLog();
    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_EQ(Count(TakeLog(), window, WM_PAINT), 1u);
    EXPECT_EQ(seen.rcPaint.left, 10);
    EXPECT_EQ(seen.rcPaint.top, 5);
    EXPECT_EQ(seen.rcPaint.right, 98);
    EXPECT_EQ(seen.rcPaint.bottom, 30);
    // Only the second invalidation asked for erasing; one such request is enough for the combined
    // region.
    EXPECT_TRUE(seen.fErase);
    EXPECT_FALSE(regionAfterBegin);
    Pump();
    EXPECT_EQ(Count(TakeLog(), window, WM_PAINT), 0u);
}

TEST_F(WindowMessages, AWindowOfAnotherThreadIsPaintedByItsOwnLoop) {
    worker_.Start();
    TakeLog();
    ASSERT_TRUE(InvalidateRect(worker_.window, nullptr, TRUE));
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000));
    const auto log = TakeLog();
    ASSERT_EQ(Count(log, worker_.window, WM_PAINT), 1u);
    EXPECT_EQ(log.front().threadId, worker_.id);
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(worker_.window, &update, FALSE));
}

TEST_F(WindowMessages, WhatAHiddenOrMovedWindowUncoversIsRepainted) {
    HWND below = Make(WS_VISIBLE, 0, 30, 100, 100);
    // On the screen the two windows overlap in x 50 to 100 and y 80 to 130. Less the lower
    // window's origin (0, 30), that is (50, 50) to (100, 100) in its client area.
    HWND above = Make(WS_VISIBLE, 50, 80, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, below);
    Pump();
    RECT update{};
    ASSERT_FALSE(GetUpdateRect(below, &update, FALSE));
    ShowWindow(above, SW_HIDE);
    ASSERT_TRUE(GetUpdateRect(below, &update, FALSE));
    EXPECT_EQ(update.left, 50);
    EXPECT_EQ(update.top, 50);
    EXPECT_EQ(update.right, 100);
    EXPECT_EQ(update.bottom, 100);
    // Clears the uncovered corner first; otherwise the next update rectangle would still reach to
    // 100.
    Pump();
    // The child leaves x 5 to 25 and lands on 40 to 60. The places do not overlap, so the parent's
    // update covers the whole old place and nothing of the new one.
    MoveWindow(child, 40, 5, 20, 20, TRUE);
    ASSERT_TRUE(GetUpdateRect(below, &update, FALSE));
    EXPECT_EQ(update.left, 5);
    EXPECT_EQ(update.right, 25);
    ASSERT_TRUE(GetUpdateRect(child, &update, FALSE)) << "the moved window repaints itself";
    TakeLog();
    Pump();
    const auto log = TakeLog();
    EXPECT_EQ(Count(log, below, WM_PAINT), 1u);
    EXPECT_EQ(Count(log, child, WM_PAINT), 1u);
}

// Random invalidations and validations against a model of the client area's pixels: the update
// rectangle is always the bounds of the pixels the model holds.
TEST_F(WindowMessages, TheUpdateRegionIsTheUnionOfInvalidatedLessValidatedAreas) {
    constexpr LONG kWidth = 40;
    constexpr LONG kHeight = 30;
    HWND window = Make(0, 0, 30, kWidth, kHeight); // hidden: nothing paints it meanwhile
    std::array<std::array<bool, kWidth>, kHeight> model{};
    // The fixed seed repeats the same 300 steps on each run, so a reported step number can be
    // reproduced.
    std::mt19937 random(77);
    for (int step = 0; step < 300; ++step) {
        // Left runs from -5 to 44 and top from -5 to 34, so rectangles cross or miss the 40 by 30
        // area. The cast comes before the subtraction to keep negative values signed. Sides run
        // from 0 to 19, so some rectangles are empty and change nothing.
        const LONG left = static_cast<LONG>(random() % 50) - 5;
        const LONG top = static_cast<LONG>(random() % 40) - 5;
        const RECT rect{left, top, left + static_cast<LONG>(random() % 20),
                        top + static_cast<LONG>(random() % 20)};
        const bool add = random() % 3 != 0;
        if (add)
            InvalidateRect(window, &rect, FALSE);
        else
            ValidateRect(window, &rect);
        // Clips to the client area, with right and bottom exclusive as in RECT.
        for (LONG y = std::max<LONG>(rect.top, 0); y < std::min(rect.bottom, kHeight); ++y)
            for (LONG x = std::max<LONG>(rect.left, 0); x < std::min(rect.right, kWidth); ++x)
                model[y][x] = add;
        // Starts inside out, so the first pixel found sets all four edges: pixel (3, 4) gives 3,
        // 4, 4, 5.
        RECT expected{kWidth, kHeight, 0, 0};
        bool any = false;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                if (model[y][x]) {
                    any = true;
                    expected =
                        RECT{std::min(expected.left, x), std::min(expected.top, y),
                             std::max(expected.right, x + 1), std::max(expected.bottom, y + 1)};
                }
        RECT update{};
        ASSERT_EQ(GetUpdateRect(window, &update, FALSE), any ? TRUE : FALSE) << "step " << step;
        if (any) {
            ASSERT_EQ(update.left, expected.left) << "step " << step;
            ASSERT_EQ(update.top, expected.top) << "step " << step;
            ASSERT_EQ(update.right, expected.right) << "step " << step;
            ASSERT_EQ(update.bottom, expected.bottom) << "step " << step;
        }
    }
}

// Regions in and out: an L of two rectangles comes back as it went in, less what was validated.
TEST_F(WindowMessages, RegionsInvalidateAndValidateTheirExactPixels) {
    HWND window = Make(0, 0, 30, 100, 100); // hidden: nothing paints it meanwhile
    // The bar and the foot meet along y = 20 without overlapping, which makes an L that no single
    // rectangle can describe.
    HRGN shape = CreateRectRgn(10, 10, 60, 20);
    HRGN foot = CreateRectRgn(10, 20, 20, 70);
    ASSERT_EQ(CombineRgn(shape, shape, foot, RGN_OR), COMPLEXREGION);
    ASSERT_TRUE(InvalidateRgn(window, shape, FALSE));
    // GetUpdateRgn and CombineRgn write into a region that already exists, so empty ones are made
    // first.
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    HRGN difference = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(window, update, FALSE), COMPLEXREGION);
    // The exclusive-or is empty only if both regions hold the same pixels; comparing bounding
    // boxes would not tell the L from a full rectangle.
    EXPECT_EQ(CombineRgn(difference, update, shape, RGN_XOR), NULLREGION);
    // Taking the foot away leaves the bar alone, a single rectangle from (10, 10) to (60, 20).
    ASSERT_TRUE(ValidateRgn(window, foot));
    EXPECT_EQ(GetUpdateRgn(window, update, FALSE), SIMPLEREGION);
    RECT box{};
    GetRgnBox(update, &box);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.right, 60);
    EXPECT_EQ(box.bottom, 20);
    EXPECT_FALSE(InvalidateRgn(window, reinterpret_cast<HRGN>(uintptr_t{0x1235}), FALSE))
        << "not a region";
    for (HRGN region : {shape, foot, update, difference})
        DeleteObject(region);
}

// ---- Timers -------------------------------------------------------------------------------------

UINT_PTR gTimerCalls[2]; // the id and the number of calls of a timer procedure

// Dispatched by Pump on the test's own thread, so the counters need no lock.
void CALLBACK CountingTimer(HWND, UINT, UINT_PTR id, DWORD) {
    gTimerCalls[0] = id;
    ++gTimerCalls[1];
}

TEST_F(WindowMessages, TimersFollowTheDeviceClockAndGoWithTheirWindow) {
    host::UseManualClock(true);
    // Restores the real clock even when an ASSERT leaves the test early.
    struct RealClockAgain {
        ~RealClockAgain() { host::UseManualClock(false); }
    } realClockAgain;
    HWND window = Make(0, 0, 30, 50, 50); // hidden: nothing paints it meanwhile
    MSG msg{};
    // Takes the WM_TIMER it finds, so a second call in a row asks whether another one is due.
    auto timerWaits = [&] { return PeekMessageW(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE); };
    ASSERT_EQ(SetTimer(window, 7, 100, nullptr), 7u);
    host::AdvanceClock(99);
    EXPECT_FALSE(timerWaits());
    host::AdvanceClock(1);
    ASSERT_TRUE(timerWaits());
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(timerWaits()) << "the next interval starts when one is taken";
    // Three intervals of 100 fit into 350, but only one message may result.
    host::AdvanceClock(350);
    EXPECT_TRUE(timerWaits());
    EXPECT_FALSE(timerWaits()) << "a late loop finds one WM_TIMER, not a backlog";

    // A timer without a window gets its own id and calls its procedure from the dispatch.
    gTimerCalls[0] = gTimerCalls[1] = 0;
    // With no window the requested id is not used, so the returned one must be kept for KillTimer.
    const UINT_PTR id = SetTimer(nullptr, 0, 50, CountingTimer);
    ASSERT_NE(id, 0u);
    host::AdvanceClock(50);
    Pump();
    EXPECT_EQ(gTimerCalls[0], id);
    EXPECT_EQ(gTimerCalls[1], 1u);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
    host::AdvanceClock(100);
    Pump();
    EXPECT_EQ(gTimerCalls[1], 1u) << "a killed timer fires no more";

    // A loop that waits wakes when the clock reaches its window's timer.
    worker_.Start();
    // Set from this thread, but WM_TIMER goes to the thread that owns the window, so the worker's
    // loop has to wake and handle it.
    ASSERT_EQ(SetTimer(worker_.window, 1, 500, nullptr), 1u);
    TakeLog();
    host::AdvanceClock(499);
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000));
    EXPECT_EQ(Count(TakeLog(), worker_.window, WM_TIMER), 0u);
    host::AdvanceClock(1);
    ASSERT_TRUE(host::WaitThreadIdle(worker_.id, 10000));
    EXPECT_EQ(Count(TakeLog(), worker_.window, WM_TIMER), 1u);

    // The window's timers go with it.
    ASSERT_TRUE(DestroyWindow(window));
    host::AdvanceClock(1000);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_FALSE(KillTimer(window, 7));
}

} // namespace
