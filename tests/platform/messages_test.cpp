// Thread message queues: posting, order, filters, removal, WM_QUIT, and waiting until a thread
// has emptied its queue.
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

class Messages : public testing_support::ImageTest {
  protected:
    // Tests in one program normally run on the same thread, so a message left queued would turn up
    // in the next test. The queue is emptied and the clock set back before the base class takes
    // its own part down.
    void TearDown() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        host::UseManualClock(false);
        ImageTest::TearDown();
    }
};

std::vector<UINT> Drain(HWND window, UINT filterMin, UINT filterMax) {
    std::vector<UINT> taken;
    MSG msg;
    // PeekMessageW returns true for WM_QUIT as well, unlike GetMessageW, so a quit ends up in the
    // list instead of ending the loop.
    while (PeekMessageW(&msg, window, filterMin, filterMax, PM_REMOVE))
        taken.push_back(msg.message);
    return taken;
}

TEST_F(Messages, PostedMessagesKeepTheirFieldsAndOrder) {
    // With the clock moving only through AdvanceClock, the two posting times differ by exactly 10
    // and can be compared for equality.
    host::UseManualClock(true);
    const DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 1, 2, -3));
    host::AdvanceClock(10);
    ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 2, 4, 5));
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    const DWORD postedAt = msg.time;
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE); // the same one: it was not removed
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.lParam, -3);
    EXPECT_EQ(msg.time, postedAt);
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 2u);
    EXPECT_EQ(msg.time, postedAt + 10);
    // Time has not moved since the second post, so its stamp still equals the current tick count.
    EXPECT_EQ(msg.time, GetTickCount());
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, FiltersTakeTheFirstMatchingMessage) {
    const DWORD self = GetCurrentThreadId();
    for (UINT message : {WM_USER + 1, WM_USER + 5, WM_APP, WM_USER + 6})
        ASSERT_TRUE(PostThreadMessageW(self, message, 0, 0));
    PostQuitMessage(4);
    MSG msg{};
    // Nothing posted passes this filter; WM_QUIT passes every filter.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 10, WM_USER + 20, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    // WM_USER + 1 is older but outside the range, so it is skipped and stays queued. Both + 5 and
    // + 6 match, and the older one is taken.
    ASSERT_EQ(GetMessageW(&msg, nullptr, WM_USER + 2, WM_USER + 9), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 5u);
    // Window filters: a window takes none of the thread's messages; -1 takes only those.
    auto* window = reinterpret_cast<HWND>(uintptr_t{0x1234});
    auto* threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    // The range covers all three messages still queued, but they were posted to the thread and
    // have no window, so only WM_QUIT gets through. It is removed here, which is why the test
    // posts it again below.
    EXPECT_TRUE(PeekMessageW(&msg, window, WM_USER, WM_APP, PM_REMOVE) && msg.message == WM_QUIT);
    EXPECT_EQ(Drain(threadOnly, WM_APP, WM_APP), std::vector<UINT>{WM_APP});
    PostQuitMessage(4);
    // WM_QUIT waits until nothing else is queued, and passes every filter.
    EXPECT_EQ(Drain(nullptr, 0, 0), (std::vector<UINT>{WM_USER + 1, WM_USER + 6, WM_QUIT}));
    PostQuitMessage(4);
    // GetMessageW reports WM_QUIT by returning FALSE, with the exit code in wParam.
    ASSERT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 4u);
    // A null message pointer gives -1, which counts as true, so a loop has to test for a result
    // above 0, as CountMessages does.
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

DWORD WINAPI CountMessages(LPVOID counter) {
    MSG msg;
    BOOL result;
    while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0)
        ++*static_cast<int*>(counter);
    // After WM_QUIT, wParam holds the quit code, which becomes the thread's exit code.
    return static_cast<DWORD>(msg.wParam);
}

TEST_F(Messages, WaitThreadIdleReturnsOnceTheQueueIsDone) {
    int counted = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountMessages, &counted, 0, &id);
    // This first wait lets the new thread reach its message loop before anything is posted to it.
    ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 50; ++i)
            ASSERT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0));
        ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
        // The counter is a plain int written by the other thread, so it is read only once that
        // thread is idle or has ended. Totals add up over the rounds: 50, 100, 150.
        EXPECT_EQ(counted, 50 * round);
    }
    // Posted directly, WM_QUIT still ends the loop, carries 8 out as the exit code and is not
    // counted.
    ASSERT_TRUE(PostThreadMessageW(id, WM_QUIT, 8, 0));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 8u);
    EXPECT_EQ(counted, 150);
    // The thread has ended: nothing waits for messages there any more.
    EXPECT_FALSE(host::WaitThreadIdle(id, 0));
    // The thread's handle is still open here, but an ended thread no longer accepts messages.
    EXPECT_FALSE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PostThreadMessageW(0x7FFFFFFF, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(thread);
}

TEST_F(Messages, ABusyThreadIsNotIdle) {
    host::UseManualClock(true);
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Sleep(1000); // the manual clock holds it here
            int counted = 0;
            return CountMessages(&counted);
        },
        nullptr, 0, &id);
    // Nothing advances the clock, so the thread is still inside Sleep and never asks for a message
    // within the limit.
    EXPECT_FALSE(host::WaitThreadIdle(id, 50));
    // The thread cannot finish by itself while the clock stands still, so it is ended by force,
    // and the wait makes sure it is gone before TearDown restores the clock.
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

} // namespace
