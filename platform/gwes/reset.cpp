// The soft reset: what KernelIoControl(IOCTL_HAL_REBOOT) does on a device that resets. Every
// simulated process ends (the caller's too), the registry and the files stay, and the device
// boots again.
//
// The reset runs on a host thread of its own: the caller may be a thread of GWES.EXE itself
// (a filter's start-up check during the boot), so it cannot be the one that ends the processes
// and boots. A simulated caller waits until its process is ended, which unwinds it, so nothing
// after the request runs; a host thread (a test) or a thread of NK.EXE, which no reset ends,
// gets TRUE once the new boot has finished (at once while it is inside a GDI call, which holds
// the display the reset needs). Requests that arrive while a reset waits to start
// are served by that reset; a request during the new boot (a filter's safety path) makes the
// reset run once more.
#include <chrono>
#include <thread>

#include "boot.h"
#include "gwes.h"
#include "process.h"

namespace gwes {
namespace {

// Guarded by the kernel lock.
struct ResetState {
    bool accepting = false;     // the device is up (or booting) and its model resets
    bool requested = false;     // a reset waits to start
    bool running = false;       // the reset thread is at work
    unsigned startedRound = 0;  // resets started
    unsigned finishedRound = 0; // resets whose boot has ended
};

ResetState& State() {
    static auto* state = new ResetState;
    return *state;
}

// The reset thread; joined before the next one starts or when resets are disabled. Never
// destroyed, so that a reset still at work when the host program exits is not joined then.
std::mutex& WorkerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::thread& Worker() {
    static auto* worker = new std::thread;
    return *worker;
}

void RunResets() {
    ResetState& state = State();
    for (;;) {
        {
            std::lock_guard guard(kernel::Lock());
            if (!state.requested) {
                state.running = false;
                kernel::WakeWaiters();
                return;
            }
            state.requested = false;
            ++state.startedRound;
        }
        // Ends every simulated process; GWES.EXE's main thread disables the drivers as it
        // unwinds. The registry and the files are left as they are.
        host::TerminateAllProcesses();
        BootDevice();
        {
            std::lock_guard guard(kernel::Lock());
            state.finishedRound = state.startedRound;
            kernel::WakeWaiters();
        }
    }
}

void StartWorker() {
    std::lock_guard guard(WorkerLock());
    std::thread& worker = Worker();
    if (worker.joinable())
        worker.join(); // the previous reset thread has finished its work
    worker = std::thread(RunResets);
}

// The reboot handler. False when the device does not reset (the request then fails).
bool HandleRebootRequest() {
    if (host::CurrentDeviceModel().refusesReset || host::ImageFolder().empty())
        return false;
    const std::shared_ptr<kernel::Thread> self = kernel::CurrentThread();
    ResetState& state = State();
    unsigned target;
    bool start = false;
    {
        std::lock_guard guard(kernel::Lock());
        // A device that is not running (shut down, or its processes ended with the image) has
        // nothing to reset; a reset in progress serves the request.
        if (!state.accepting || (!DeviceUpLocked() && !state.running))
            return false;
        state.requested = true;
        // The next reset to start serves this request.
        target = state.startedRound + 1;
        if (!state.running) {
            state.running = true;
            start = true;
        }
        kernel::WakeWaiters(); // a boot in progress gives way to the reset
    }
    if (start)
        StartWorker();
    // A caller inside a GDI call (a driver's safety path during an escape) holds the display,
    // which the ending of GWES.EXE needs: the reset goes ahead once that call has returned.
    if (DisplayLockDepth() > 0)
        return true;
    std::unique_lock lock(kernel::Lock());
    // A caller whose process the reset ends is unwound here, before the wait is over.
    kernel::WaitUntil(lock, INFINITE,
                      [&] { return state.finishedRound >= target || kernel::Interrupted(*self); });
    return true;
}

} // namespace

void EnableResets() {
    const bool refuses = host::CurrentDeviceModel().refusesReset;
    {
        std::lock_guard guard(kernel::Lock());
        State().accepting = !refuses;
    }
    if (refuses)
        host::SetRebootHandler(nullptr);
    else
        host::SetRebootHandler(HandleRebootRequest);
}

void DisableResets() {
    {
        std::lock_guard guard(kernel::Lock());
        State().accepting = false;
    }
    host::SetRebootHandler(nullptr);
    WaitResetIdle(INFINITE);
    std::lock_guard guard(WorkerLock());
    if (Worker().joinable())
        Worker().join();
}

unsigned ResetRequestsLocked() {
    return State().startedRound + (State().requested ? 1 : 0);
}

bool WaitResetIdle(DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard guard(kernel::Lock());
            if (!State().running)
                return true;
        }
        if (timeoutMs != INFINITE && Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace gwes

namespace host {

bool WaitBooted(DWORD timeoutMs) {
    return gwes::WaitResetIdle(timeoutMs);
}

} // namespace host
