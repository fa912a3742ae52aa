// The device clock and the one wait that every blocking call is built on.
//
// All waitable state is guarded by one kernel lock. Each waiting thread sleeps on a condition
// variable of its own, registered with its condition; a change that could end a wait wakes the
// waiters whose condition now holds, and only those, so that a change (an event set, a message
// posted) costs one thread's wake-up rather than every waiting thread's. A wait with a timeout
// wakes at its deadline by itself. The clock is real milliseconds since the device started, or
// a manual clock that moves only when the host advances it; timeouts follow whichever is in
// force, and a move of the manual clock wakes every waiter to look at its deadline.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel.h"
#include "pphost.h"
#include "process.h"

namespace kernel {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex gLock;
std::vector<Waiter*> gWaiters; // kernel lock
std::atomic<bool> gManual{false};
std::atomic<DWORD> gManualNow{0};
const SteadyClock::time_point gStart = SteadyClock::now();

DWORD RealNow() {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - gStart);
    return static_cast<DWORD>(elapsed.count());
}

// Signed distance from now to a deadline, so that the clock may wrap.
int32_t Remaining(DWORD deadline) {
    return static_cast<int32_t>(deadline - Now());
}

} // namespace

std::mutex& Lock() {
    return gLock;
}

std::condition_variable& IdleChanged() {
    static std::condition_variable idleChanged;
    return idleChanged;
}

namespace {

// Kernel lock: marks the idle watchers whose condition holds now; true when there is any.
bool MarkIdleWatchers() {
    bool any = false;
    for (Waiter* watcher : gWaiters) {
        if (watcher->watchesIdle && !watcher->notified && watcher->check(watcher->ready)) {
            watcher->notified = true;
            any = true;
        }
    }
    return any;
}

} // namespace

void WakeWaiters() {
    for (Waiter* waiter : gWaiters) {
        if (waiter->watchesIdle)
            continue;
        if (waiter->check(waiter->ready) || (waiter->thread && Interrupted(*waiter->thread)))
            waiter->wake.notify_one();
    }
    if (MarkIdleWatchers())
        IdleChanged().notify_all();
}

// Kernel lock: the manual clock moved or the clock changed; every deadline may have passed.
void WakeEveryWaiter() {
    for (Waiter* waiter : gWaiters)
        waiter->wake.notify_one();
    IdleChanged().notify_all();
}

void AddWaiter(Waiter& waiter) {
    waiter.thread = RegisteredThread().get();
    gWaiters.push_back(&waiter);
}

void RemoveWaiter(Waiter& waiter) {
    const auto it = std::find(gWaiters.begin(), gWaiters.end(), &waiter);
    if (it != gWaiters.end()) {
        *it = gWaiters.back();
        gWaiters.pop_back();
    }
}

DWORD Now() {
    return gManual ? gManualNow.load() : RealNow();
}

bool DeadlinePassedLocked(const Thread& thread) {
    for (const Waiter* waiter : gWaiters) {
        if (waiter->thread == &thread && !waiter->watchesIdle && waiter->hasDeadline &&
            Remaining(waiter->deadline) <= 0)
            return true;
    }
    return false;
}

bool WaitStep(std::unique_lock<std::mutex>& lock, Waiter& waiter, DWORD deadline,
              bool hasDeadline) {
    if (hasDeadline && Remaining(deadline) <= 0)
        return false;
    waiter.deadline = deadline;
    waiter.hasDeadline = hasDeadline;
    // A thread about to sleep may be the last one a host's idle wait waits for. The host is
    // told with the lock released, so that it does not wake only to find the lock taken; the
    // caller then looks at its own condition again before it sleeps.
    if (MarkIdleWatchers()) {
        lock.unlock();
        IdleChanged().notify_all();
        lock.lock();
        return true;
    }
    // An unwind asked for while the lock was released above woke nobody: it is taken here.
    if (waiter.thread && Interrupted(*waiter.thread))
        CheckAlive();
    if (!hasDeadline || gManual)
        waiter.wake.wait(lock);
    else
        waiter.wake.wait_for(lock, std::chrono::milliseconds(Remaining(deadline)));
    CheckAlive();
    return true;
}

} // namespace kernel

DWORD GetTickCount() {
    return kernel::Now();
}

void Sleep(DWORD milliseconds) {
    kernel::CheckAlive();
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::unique_lock lock(kernel::Lock());
    kernel::WaitUntil(lock, milliseconds, [] { return false; });
}

namespace host {

void UseManualClock(bool manual) {
    std::lock_guard guard(kernel::Lock());
    if (manual && !kernel::gManual)
        kernel::gManualNow = kernel::RealNow();
    kernel::gManual = manual;
    kernel::WakeEveryWaiter();
}

void AdvanceClock(DWORD milliseconds) {
    std::lock_guard guard(kernel::Lock());
    kernel::gManualNow += milliseconds;
    kernel::WakeEveryWaiter();
}

} // namespace host
