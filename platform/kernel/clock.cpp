// The device clock and the one wait that every blocking call is built on.
//
// All waitable state is guarded by one kernel lock, and every change that could end a wait
// wakes all waiters, which then re-check their own condition. The clock is real milliseconds
// since the device started, or a manual clock that moves only when the host advances it;
// timeouts follow whichever is in force.
#include <atomic>
#include <chrono>
#include <thread>

#include "kernel.h"
#include "pphost.h"

namespace kernel {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::mutex gLock;
std::condition_variable gWake;
std::atomic<bool> gManual{false};
std::atomic<DWORD> gManualNow{0};
const SteadyClock::time_point gStart = SteadyClock::now();

DWORD RealNow() {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() -
                                                                         gStart);
    return static_cast<DWORD>(elapsed.count());
}

// Signed distance from now to a deadline, so that the clock may wrap.
int32_t Remaining(DWORD deadline) { return static_cast<int32_t>(deadline - Now()); }

} // namespace

std::mutex& Lock() { return gLock; }

void WakeWaiters() { gWake.notify_all(); }

DWORD Now() { return gManual ? gManualNow.load() : RealNow(); }

bool WaitStep(std::unique_lock<std::mutex>& lock, DWORD deadline, bool hasDeadline) {
    if (hasDeadline && Remaining(deadline) <= 0)
        return false;
    if (!hasDeadline || gManual)
        gWake.wait(lock);
    else
        gWake.wait_for(lock, std::chrono::milliseconds(Remaining(deadline)));
    CheckAlive();
    return true;
}

} // namespace kernel

DWORD GetTickCount() { return kernel::Now(); }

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
    kernel::WakeWaiters();
}

void AdvanceClock(DWORD milliseconds) {
    std::lock_guard guard(kernel::Lock());
    kernel::gManualNow += milliseconds;
    kernel::WakeWaiters();
}

} // namespace host
