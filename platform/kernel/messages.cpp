// Message queues: one per thread, made on first use, guarded by the kernel lock. Posted
// messages are taken in the order they came, the first one that passes the filters; WM_QUIT
// from PostQuitMessage comes once nothing else passes, and passes every filter.
#include <algorithm>
#include <chrono>
#include <thread>

#include "process.h"

namespace kernel {
namespace {

// The filter that takes only messages posted to the thread itself (no window).
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

MessageQueue& QueueOf(Thread& thread) {
    if (!thread.queue)
        thread.queue = std::make_unique<MessageQueue>();
    return *thread.queue;
}

bool Passes(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
    if (msg.message == WM_QUIT)
        return true;
    if (window == kThreadMessagesOnly) {
        if (msg.hwnd)
            return false;
    } else if (window && msg.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

bool Due(const QueueTimer& timer) {
    return static_cast<int32_t>(Now() - timer.due) >= 0;
}

// The WM_TIMER a timer gives.
MSG TimerMessage(const QueueTimer& timer) {
    MSG msg{};
    msg.hwnd = timer.window;
    msg.message = WM_TIMER;
    msg.wParam = timer.id;
    msg.lParam = reinterpret_cast<LPARAM>(timer.proc);
    msg.time = Now();
    return msg;
}

// The first timer that is due and whose WM_TIMER passes the filters, or null.
QueueTimer* DueTimer(MessageQueue& queue, HWND window, UINT filterMin, UINT filterMax) {
    for (QueueTimer& timer : queue.timers)
        if (Due(timer) && Passes(TimerMessage(timer), window, filterMin, filterMax))
            return &timer;
    return nullptr;
}

// Milliseconds until the next timer of the queue that is not due yet becomes due, INFINITE
// without any. (A due timer either makes a message or is filtered out of this wait.)
DWORD NextTimerWait(const MessageQueue& queue) {
    DWORD wait = INFINITE;
    for (const QueueTimer& timer : queue.timers) {
        const int32_t left = static_cast<int32_t>(timer.due - Now());
        if (left > 0)
            wait = std::min<DWORD>(wait, static_cast<DWORD>(left));
    }
    return wait;
}

bool HasMessage(MessageQueue& queue, HWND window, UINT filterMin, UINT filterMax) {
    return queue.quitPosted ||
           std::any_of(queue.posted.begin(), queue.posted.end(),
                       [&](const MSG& msg) { return Passes(msg, window, filterMin, filterMax); }) ||
           DueTimer(queue, window, filterMin, filterMax) != nullptr;
}

// Timers fire no more often than this, as on the device.
constexpr UINT kShortestTimer = 10;

// Kernel lock: copies the first message that passes into `msg`, removing it when asked.
bool TakeMessage(MessageQueue& queue, HWND window, UINT filterMin, UINT filterMax, bool remove,
                 MSG& msg) {
    auto it = std::find_if(queue.posted.begin(), queue.posted.end(), [&](const MSG& posted) {
        return Passes(posted, window, filterMin, filterMax);
    });
    if (it != queue.posted.end()) {
        msg = *it;
        if (remove)
            queue.posted.erase(it);
        return true;
    }
    if (queue.quitPosted) {
        msg = MSG{};
        msg.message = WM_QUIT;
        msg.wParam = static_cast<WPARAM>(queue.quitCode);
        msg.time = Now();
        if (remove)
            queue.quitPosted = false;
        return true;
    }
    if (QueueTimer* timer = DueTimer(queue, window, filterMin, filterMax)) {
        msg = TimerMessage(*timer);
        // The next one comes an interval after this one was taken, so a late loop never finds
        // a backlog of them.
        if (remove)
            timer->due = Now() + timer->elapse;
        return true;
    }
    return false;
}

} // namespace

bool SetQueueTimer(DWORD threadId, HWND window, UINT_PTR& id, UINT elapse, TIMERPROC proc) {
    std::lock_guard guard(Lock());
    auto thread = FindThreadLocked(threadId);
    if (!thread || thread->ended)
        return false;
    MessageQueue& queue = QueueOf(*thread);
    auto& timers = queue.timers;
    if (!window) {
        // A new id that no other timer of the thread without a window has.
        id = 1;
        while (std::any_of(timers.begin(), timers.end(),
                           [&](const QueueTimer& t) { return !t.window && t.id == id; }))
            ++id;
    }
    const QueueTimer timer{window, id, std::max(elapse, kShortestTimer),
                           Now() + std::max(elapse, kShortestTimer), proc};
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const QueueTimer& t) { return t.window == window && t.id == id; });
    if (it != timers.end())
        *it = timer;
    else
        timers.push_back(timer);
    ++queue.timerChanges;
    WakeWaiters();
    return true;
}

bool KillQueueTimer(DWORD threadId, HWND window, UINT_PTR id) {
    std::lock_guard guard(Lock());
    auto thread = FindThreadLocked(threadId);
    if (!thread || !thread->queue)
        return false;
    MessageQueue& queue = *thread->queue;
    const size_t removed = std::erase_if(
        queue.timers, [&](const QueueTimer& t) { return t.window == window && t.id == id; });
    if (removed == 0)
        return false;
    ++queue.timerChanges;
    WakeWaiters();
    return true;
}

void KillWindowTimersLocked(DWORD threadId, HWND window) {
    auto thread = FindThreadLocked(threadId);
    if (!thread || !thread->queue)
        return;
    MessageQueue& queue = *thread->queue;
    if (std::erase_if(queue.timers, [&](const QueueTimer& t) { return t.window == window; }) > 0)
        ++queue.timerChanges;
}

bool PostToThreadQueue(DWORD threadId, const MSG& msg) {
    std::lock_guard guard(Lock());
    auto thread = FindThreadLocked(threadId);
    if (!thread || thread->ended)
        return false;
    QueueOf(*thread).posted.push_back(msg);
    WakeWaiters();
    return true;
}

bool PostToThreadQueueBeforeInput(DWORD threadId, const MSG& msg) {
    std::lock_guard guard(Lock());
    auto thread = FindThreadLocked(threadId);
    if (!thread || thread->ended)
        return false;
    auto& posted = QueueOf(*thread).posted;
    const auto input = std::find_if(posted.begin(), posted.end(), [](const MSG& waiting) {
        switch (waiting.message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return true;
        default:
            return false;
        }
    });
    posted.insert(input, msg);
    WakeWaiters();
    return true;
}

} // namespace kernel

using namespace kernel;

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = Now();
    if (!PostToThreadQueue(threadId, msg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    CheckAlive();
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const auto& self = CurrentThread();
    {
        std::unique_lock lock(Lock());
        MessageQueue& queue = QueueOf(*self);
        const std::function<bool()> ready = [&] {
            return HasMessage(queue, window, filterMin, filterMax);
        };
        BlockedScope blocked(*self, ready);
        // Waits until a message comes or the next timer is due; a change to the timers starts
        // the wait again with the new next due time.
        while (!ready() && !Interrupted(*self)) {
            const unsigned changes = queue.timerChanges;
            WaitUntil(lock, NextTimerWait(queue), [&] {
                return ready() || Interrupted(*self) || queue.timerChanges != changes;
            });
        }
        if (!TakeMessage(queue, window, filterMin, filterMax, true, *msg)) {
            SetLastError(ERROR_INVALID_HANDLE); // a terminated thread, already unwinding
            return -1;
        }
    }
    kernel::NoteTakenMessage(*msg);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    CheckAlive();
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& self = CurrentThread();
    const bool removing = (remove & PM_REMOVE) != 0;
    {
        std::lock_guard guard(Lock());
        if (!TakeMessage(QueueOf(*self), window, filterMin, filterMax, removing, *msg))
            return FALSE;
    }
    if (removing)
        kernel::NoteTakenMessage(*msg);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    const auto& self = CurrentThread();
    std::lock_guard guard(Lock());
    auto& queue = QueueOf(*self);
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    WakeWaiters();
}

namespace host {

namespace {

// Waits in real time (at most `timeoutMs`, INFINITE: no limit) until `done` holds, looked at
// under the kernel lock whenever a thread is about to sleep and at every change that wakes
// waiters, so that the host learns it at once rather than at its next look.
template <class Done>
bool WaitForHost(DWORD timeoutMs, Done done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(kernel::Lock());
    if (done())
        return true;
    kernel::Waiter waiter;
    waiter.check = [](void* condition) { return (*static_cast<Done*>(condition))(); };
    waiter.ready = &done;
    waiter.watchesIdle = true;
    const kernel::WaiterScope registration(waiter);
    while (!done()) {
        if (timeoutMs == INFINITE) {
            kernel::IdleChanged().wait(lock);
        } else if (kernel::IdleChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            return done();
        }
        waiter.notified = false;
    }
    return true;
}

// Kernel lock: the thread waits in a platform wait that nothing has satisfied yet and whose
// timeout has not passed, with no message queued.
bool IdleLocked(const Thread& thread) {
    const bool queueEmpty =
        !thread.queue || (thread.queue->posted.empty() && !thread.queue->quitPosted);
    return queueEmpty && thread.blockedUntil && !(*thread.blockedUntil)() &&
           !kernel::DeadlinePassedLocked(thread);
}

} // namespace

bool WaitThreadIdle(DWORD threadId, DWORD timeoutMs) {
    bool gone = false;
    const bool idle = WaitForHost(timeoutMs, [&] {
        auto thread = FindThreadLocked(threadId);
        gone = !thread || thread->ended;
        return gone || IdleLocked(*thread);
    });
    return idle && !gone;
}

namespace {

// Kernel lock: every simulated thread is idle (as IdleLocked says) or has ended.
bool DeviceIdleLocked() {
    return std::all_of(Processes().threads.begin(), Processes().threads.end(),
                       [](const auto& entry) {
                           const Thread& thread = *entry.second;
                           return thread.host || thread.ended || IdleLocked(thread);
                       });
}

} // namespace

bool WhileDeviceRests(const std::function<void()>& work) {
    std::lock_guard guard(kernel::Lock());
    if (!DeviceIdleLocked())
        return false;
    // A waiting thread goes on only once it has the kernel lock again: none can until `work`
    // is done.
    work();
    return true;
}

bool WaitDeviceIdle(DWORD timeoutMs) {
    return WaitForHost(timeoutMs, [] { return DeviceIdleLocked(); });
}

} // namespace host
