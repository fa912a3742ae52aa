// Events, mutexes, critical sections and waits: reset modes, pulses, names, waits for any or
// all objects, ownership, and timeouts that follow the device clock.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "tlhelp32.h"
#include "windows.h"

namespace {

// The tests make synchronisation calls from the test's own thread and from simulated threads that
// block on the same objects. Many start a Waiter, signal, pulse or release its object, and then
// read the wait's result from the thread's exit code. Order matters: the object may change only
// after the other thread is known to be blocked, or the test would exercise an immediate wait
// instead of a wake-up. TearDown switches the manual clock off, so a test that used it cannot
// stall the timeouts of a later one.
class Sync : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::UseManualClock(false);
        ImageTest::TearDown();
    }
};

// A simulated thread that waits for one object and ends with the wait's result.
struct Waiter {
    // Borrowed from the test: the Waiter closes its thread handle but not this one.
    HANDLE object;
    DWORD timeout = INFINITE;
    HANDLE thread = nullptr;
    DWORD id = 0;

    // Hands the thread a pointer to this Waiter, so the object must stay in place while the thread
    // runs. On success it returns with the thread already blocked, so a signal sent next meets a
    // real waiter. A failed ASSERT here leaves Start but not the calling test.
    void Start() {
        thread = CreateThread(
            nullptr, 0,
            [](LPVOID self) -> DWORD {
                auto* waiter = static_cast<Waiter*>(self);
                return WaitForSingleObject(waiter->object, waiter->timeout);
            },
            this, 0, &id);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(host::WaitThreadIdle(id, 10000)); // blocked in its wait
    }
    // Polls with timeout 0: a thread handle is signalled once the thread has ended, and polling it
    // takes nothing away.
    bool Ended() const { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }
    // Waits without a limit, so call it only once something has happened that ends the thread's
    // wait. The exit code is the value WaitForSingleObject returned inside the thread.
    DWORD Result() const {
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        return code;
    }
    // A test may leave its waiter blocked on purpose. The thread is terminated and then waited
    // for, because it holds a pointer to this object and must be gone before the memory is.
    ~Waiter() {
        if (thread) {
            TerminateThread(thread, 0);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
};

TEST_F(Sync, TimeoutsFollowTheManualClock) {
    host::UseManualClock(true);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Waiter waiter{event, 100};
    waiter.Start();
    // One unit short of the timeout of 100, so the wait must still be pending.
    host::AdvanceClock(99);
    // However long the host waits, the device clock has not passed the timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(host::WaitThreadIdle(waiter.id, 10000));
    EXPECT_FALSE(waiter.Ended());
    // The total is now exactly 100: the timeout fires when the clock reaches it, not one step
    // later.
    host::AdvanceClock(1);
    EXPECT_EQ(waiter.Result(), WAIT_TIMEOUT);
    // The waiter left by timeout, so the event itself is still unsignalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(Sync, AutoResetEventsReleaseOneWaitManualOnesAll) {
    for (BOOL manual : {FALSE, TRUE}) {
        HANDLE event = CreateEventW(nullptr, manual, TRUE, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        // The first wait took the signal of the auto-reset event, while the manual one stays
        // signalled until ResetEvent.
        EXPECT_EQ(WaitForSingleObject(event, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

        Waiter first{event};
        Waiter second{event};
        first.Start();
        second.Start();
        EXPECT_TRUE(SetEvent(event));
        HANDLE threads[] = {first.thread, second.thread};
        // Either thread may end first, so the test waits for any of them. WAIT_OBJECT_0 is 0,
        // which makes the result the index of the thread that ended.
        const DWORD released = WaitForMultipleObjects(2, threads, FALSE, INFINITE);
        ASSERT_LT(released, 2u);
        if (manual) {
            EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
        } else {
            // The other one still waits: the event was taken.
            const Waiter& other = released == 0 ? second : first;
            EXPECT_TRUE(host::WaitThreadIdle(other.id, 10000));
            EXPECT_FALSE(other.Ended());
            // The released waiter used up the signal, so none is left for this poll, and a second
            // SetEvent is needed for the other waiter.
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            EXPECT_TRUE(SetEvent(event));
            EXPECT_EQ(other.Result(), WAIT_OBJECT_0);
        }
        CloseHandle(event);
    }
}

TEST_F(Sync, PulseReleasesOnlyTheWaitsOfThatMoment) {
    for (BOOL manual : {FALSE, TRUE}) {
        HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
        EXPECT_TRUE(PulseEvent(event)); // nobody waits: nothing is kept
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

        Waiter first{event};
        Waiter second{event};
        first.Start();
        second.Start();
        EXPECT_TRUE(PulseEvent(event));
        // A pulse leaves the event unsignalled in both modes, even though waiters were released.
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
        EXPECT_EQ(first.Result(), WAIT_OBJECT_0); // the older wait goes first
        if (manual) {
            EXPECT_EQ(second.Result(), WAIT_OBJECT_0);
        } else {
            // An auto-reset pulse releases a single waiter. The second stays blocked and is ended
            // by its destructor.
            EXPECT_TRUE(host::WaitThreadIdle(second.id, 10000));
            EXPECT_FALSE(second.Ended());
        }
        CloseHandle(event);
    }
}

TEST_F(Sync, NamedObjectsAreSharedWhileOpen) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Shared");
    // Success or ERROR_ALREADY_EXISTS is the sole sign of whether the call made or opened an
    // object, so it is read before another call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"Shared"); // opens the first as it is
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // The initial state TRUE passed for b was ignored: b refers to the unsignalled event that a
    // made.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(a));
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0); // manual, as first made

    // Events and mutexes share one set of names, so a name held by an event cannot be used for a
    // mutex.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Shared"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, u"shared"); // names keep their case
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);

    // The name lives until its last handle is closed. Both must go before the next create makes a
    // new object, which shows by being unsignalled although the old one was signalled.
    CloseHandle(a);
    CloseHandle(b);
    HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"Shared");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
    CloseHandle(fresh);
    CloseHandle(other);
}

// Each case sets some of four events (auto-reset ones at odd positions) and waits with timeout 0
// for any and for all of them; a model gives the result and which events stay signalled.
TEST_F(Sync, WaitForAnyOrAllAgainstAModel) {
    // Bit i of the pattern is the initial state of event i, so 0 to 15 covers every combination.
    for (unsigned pattern = 0; pattern < 16; ++pattern) {
        for (BOOL all : {FALSE, TRUE}) {
            HANDLE events[4];
            bool signaled[4];
            for (int i = 0; i < 4; ++i) {
                signaled[i] = (pattern >> i) & 1;
                events[i] = CreateEventW(nullptr, i % 2 == 0, signaled[i], nullptr);
            }
            DWORD expected = WAIT_TIMEOUT;
            // A wait for all succeeds only with all four bits set, and then takes the auto-reset
            // events 1 and 3 together.
            if (all && pattern == 15) {
                expected = WAIT_OBJECT_0;
                signaled[1] = signaled[3] = false;
            } else if (!all && pattern != 0) {
                // A wait for any reports the lowest signalled index and takes that event alone.
                // With pattern 10, events 1 and 3 are set: the result is WAIT_OBJECT_0 + 1, event
                // 1 is reset and event 3 stays signalled.
                int first = 0;
                while (!signaled[first])
                    ++first;
                expected = WAIT_OBJECT_0 + first;
                if (first % 2 == 1)
                    signaled[first] = false;
            }
            EXPECT_EQ(WaitForMultipleObjects(4, events, all, 0), expected)
                << "pattern " << pattern << " all " << all;
            for (int i = 0; i < 4; ++i) {
                // This poll itself consumes auto-reset events, so each one is checked once and
                // then closed.
                EXPECT_EQ(WaitForSingleObject(events[i], 0) == WAIT_OBJECT_0, signaled[i])
                    << "pattern " << pattern << " all " << all << " event " << i;
                CloseHandle(events[i]);
            }
        }
    }
}

TEST_F(Sync, WaitForAllBlocksUntilEveryObjectIsSignalled) {
    // Both are auto-reset, so a signal taken too early would be visible as missing. The thread
    // reads this array directly, so it must outlive the wait.
    HANDLE events[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                       CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID objects) -> DWORD {
            return WaitForMultipleObjects(2, static_cast<HANDLE*>(objects), TRUE, INFINITE);
        },
        events, 0, &id);
    ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
    SetEvent(events[1]);
    ASSERT_TRUE(host::WaitThreadIdle(id, 10000)); // still waiting, event 1 not taken
    // Taking the signal here proves that the blocked wait had not claimed it. It also clears the
    // event, so it has to be set again below.
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);
    SetEvent(events[1]);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    // The wait for all consumed both signals at the same moment it succeeded.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_TIMEOUT); // both taken
    CloseHandle(thread);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST_F(Sync, WaitsOnBadHandlesFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // Handles are checked before states: with {event, closed} the signalled event does not rescue
    // the call. A repeated handle is refused in a wait for all, but the check after the loop shows
    // that a wait for any accepts it.
    const struct {
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {{closed}, FALSE, ERROR_INVALID_HANDLE},
        {{nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {{snapshot}, FALSE, ERROR_INVALID_HANDLE}, // not a waitable object
        {{event, closed}, FALSE, ERROR_INVALID_HANDLE},
        {{}, FALSE, ERROR_INVALID_PARAMETER},
        {std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, event), FALSE, ERROR_INVALID_PARAMETER},
        {{event, event}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(),
                                         c.all, 0),
                  WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    HANDLE twice[] = {event, event};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    // The current thread's handle can be waited on; as the thread is running, the wait times out
    // instead of failing.
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
    EXPECT_FALSE(SetEvent(snapshot));
    EXPECT_FALSE(CloseHandle(closed));
    CloseToolhelp32Snapshot(snapshot);
    CloseHandle(event);
}

TEST_F(Sync, MutexIsOwnedRecursivelyByOneThread) {
    // Created already owned, count 1. The wait below raises it to 2, so the first release leaves 1
    // and the waiter stays blocked, and the second frees the mutex for it.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // owner again: count 2
    Waiter other{mutex};
    other.Start();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(host::WaitThreadIdle(other.id, 10000));
    EXPECT_FALSE(other.Ended());
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(other.Result(), WAIT_OBJECT_0);
    // The other thread ended owning it: the next owner learns that it was abandoned.
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // An abandoned wait still grants ownership, which is why the next release succeeds and the one
    // after it fails.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST_F(Sync, CriticalSectionExcludesOtherThreads) {
    struct Shared {
        CRITICAL_SECTION section;
        long counter = 0;
    } shared;
    InitializeCriticalSection(&shared.section);
    auto work = [](LPVOID parameter) -> DWORD {
        auto* s = static_cast<Shared*>(parameter);
        for (int i = 0; i < 2000; ++i) {
            // Entered twice to exercise recursion; the section becomes free only after the
            // matching two leaves.
            EnterCriticalSection(&s->section);
            EnterCriticalSection(&s->section);
            // Reading and writing are separate steps, with a yield between them every 100 rounds,
            // so that a broken lock would lose updates. Three threads of 2000 rounds must give
            // 6000.
            const long seen = s->counter;
            if (i % 100 == 0)
                Sleep(0);
            s->counter = seen + 1;
            LeaveCriticalSection(&s->section);
            LeaveCriticalSection(&s->section);
        }
        return 0;
    };
    HANDLE threads[3];
    for (auto& thread : threads)
        thread = CreateThread(nullptr, 0, work, &shared, 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.counter, 6000);
    for (auto thread : threads)
        CloseHandle(thread);

    // Held here, the section cannot be entered by another thread, which stays blocked until
    // it is terminated.
    EnterCriticalSection(&shared.section);
    // Returns the try's result as the exit code: 0 means the section was refused.
    auto tryEnter = [](LPVOID parameter) -> DWORD {
        return TryEnterCriticalSection(&static_cast<Shared*>(parameter)->section);
    };
    HANDLE thread = CreateThread(nullptr, 0, tryEnter, &shared, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
    DWORD id = 0;
    thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            EnterCriticalSection(&static_cast<Shared*>(parameter)->section);
            return 1;
        },
        &shared, 0, &id);
    ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
    // Exit code 3 differs from the 1 the thread would return had it entered, so the check below
    // tells the two apart.
    EXPECT_TRUE(TerminateThread(thread, 3));
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 3u);
    CloseHandle(thread);
    // The terminated waiter did not disturb this thread's ownership. Two leaves follow, one for
    // the earlier enter and one for this try.
    EXPECT_TRUE(TryEnterCriticalSection(&shared.section)); // recursion
    LeaveCriticalSection(&shared.section);
    LeaveCriticalSection(&shared.section);
    DeleteCriticalSection(&shared.section);
    EXPECT_EQ(shared.section.impl, nullptr);
}

// The host reads the device's memory only while every simulated thread waits: a thread at work
// keeps the work from running.
TEST_F(Sync, WorkWhileTheDeviceRestsRunsOnlyWhenEveryThreadWaits) {
    int runs = 0;
    const auto work = [&] { ++runs; };
    EXPECT_TRUE(host::WhileDeviceRests(work));
    EXPECT_EQ(runs, 1);

    static std::atomic<bool> spin;
    spin = true;
    DWORD id = 0;
    HANDLE busy = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            while (spin)
                std::this_thread::yield();
            MSG msg;
            GetMessageW(&msg, nullptr, 0, 0); // waits for the message below
            return 0;
        },
        nullptr, 0, &id);
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(host::WhileDeviceRests(work));
    spin = false;
    ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
    EXPECT_TRUE(host::WhileDeviceRests(work));
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(PostThreadMessageW(id, WM_USER, 0, 0));
    EXPECT_EQ(WaitForSingleObject(busy, 10000), WAIT_OBJECT_0);
    CloseHandle(busy);
}

} // namespace
