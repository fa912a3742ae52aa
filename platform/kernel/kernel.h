// What the kernel's files share: kernel objects and their handles, the one kernel lock that
// all waits use, the current thread's process, and device paths.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pphost.h"
#include "windows.h"

namespace kernel {

// Anything a handle can name. Waitable objects override `Signaled` and `Acquire`; both run
// with the kernel lock held.
class Object {
  public:
    virtual ~Object() = default;
    virtual bool Waitable() const { return false; }
    virtual bool Signaled() const { return false; }
    // Called when a wait is satisfied by this object (an auto-reset event resets here).
    virtual void Acquire() {}
};

// Returns a new handle that keeps `object` alive until it is closed.
HANDLE AddHandle(std::shared_ptr<Object> object);
// The object behind a handle, or null (with ERROR_INVALID_HANDLE set) when the handle is not
// open or names another kind of object.
std::shared_ptr<Object> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> Lookup(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}
// Closes a handle; false when it was not open.
bool RemoveHandle(HANDLE handle);
// Drops every handle (used when the image is closed).
void ClearHandles();

// The kernel lock guards every waitable object's state. Whoever changes what a wait could be
// waiting for calls `WakeWaiters` with the lock held. It wakes only the waits whose condition
// holds now: each wait registers its condition, and the waker evaluates it, so a change wakes
// the threads it concerns rather than every waiting thread. Conditions are therefore evaluated
// on other threads too (always with the kernel lock held) and depend only on state that the
// kernel lock guards or that is atomic, never on the thread that evaluates them.
std::mutex& Lock();
void WakeWaiters();
// Waits on the kernel lock until `ready()` holds or the device clock passes `timeoutMs`
// (INFINITE: no limit). Returns false on timeout. Throws the unwind of a terminated thread.
template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, Ready ready);
// Called when the calling thread is about to block in a wait. A device thread that stops may
// have written into video memory directly (the display filter's blitters do), which no driver
// reports: the display controller's listener hears of it.
void NoteThreadBlocks();

// One thread in WaitUntil: its own condition variable and its condition (kernel lock). A thread
// asked to unwind is woken whatever its condition, so that it unwinds at once.
struct Thread;
struct Waiter {
    std::condition_variable wake;
    bool (*check)(void* ready) = nullptr;
    void* ready = nullptr;
    const Thread* thread = nullptr; // set when the wait is registered
    // A host's wait for threads to become idle: it sleeps on IdleChanged, and its condition is
    // looked at again whenever a thread is about to sleep, besides every WakeWaiters.
    bool watchesIdle = false;
    bool notified = false; // an idle watcher told to look again (kernel lock)
    DWORD deadline = 0;    // device clock, when hasDeadline
    bool hasDeadline = false;
};
// What idle watchers sleep on, with the kernel lock.
std::condition_variable& IdleChanged();
// Kernel lock: the thread waits with a timeout that has passed (it is about to wake).
bool DeadlinePassedLocked(const Thread& thread);
void AddWaiter(Waiter& waiter);
void RemoveWaiter(Waiter& waiter);
bool WaitStep(std::unique_lock<std::mutex>& lock, Waiter& waiter, DWORD deadlineTick,
              bool hasDeadline);
// Registers a wait for as long as it lasts (kernel lock held throughout).
class WaiterScope {
  public:
    explicit WaiterScope(Waiter& waiter) : waiter_(waiter) { AddWaiter(waiter_); }
    ~WaiterScope() { RemoveWaiter(waiter_); }
    WaiterScope(const WaiterScope&) = delete;
    WaiterScope& operator=(const WaiterScope&) = delete;

  private:
    Waiter& waiter_;
};

// Unwinds a thread of a terminated process. Thrown by platform calls only; caught only by the
// trampoline of a simulated thread, never by device code.
struct ThreadUnwind {};
// Throws `ThreadUnwind` when the calling thread or its process has been terminated (or the
// thread exits). Every platform call that may block or that starts work calls it. It does not
// throw while the thread is already unwinding (a destructor calling the platform) or once the
// thread's own code is done, and never on the host's own threads.
void CheckAlive();
// Holds off the unwind of the calling thread for as long as it lives: platform calls made
// meanwhile do not throw (a wait still ends early), so that cleanup in a destructor run on the
// normal path finishes when the thread is terminated during it, instead of throwing out of the
// destructor. The next platform call after it throws.
class UnwindHold {
  public:
    UnwindHold();
    ~UnwindHold();
    UnwindHold(const UnwindHold&) = delete;
    UnwindHold& operator=(const UnwindHold&) = delete;
};

// ---- Processes ------------------------------------------------------------------------------
// Empties the record of started processes (`host::Launches`); called when an image is opened.
void ForgetLaunches();

// ---- Message queues -------------------------------------------------------------------------
// Queues `msg` as given (the caller fills `time` and `pt`) for the thread with that id; false
// when no such thread is running. The window manager posts window messages through it.
bool PostToThreadQueue(DWORD threadId, const MSG& msg);
// The same, placed ahead of the keyboard and pen messages already waiting: what a program posts
// while handling input comes before the input that followed it (a translated character before
// the key's release).
bool PostToThreadQueueBeforeInput(DWORD threadId, const MSG& msg);

// ---- Device paths ---------------------------------------------------------------------------
// Normalises a device path: "/" becomes "\", duplicate separators go, "." and ".." resolve; a
// relative path is taken from the root. Result starts with "\".
std::u16string NormalizeDevicePath(std::u16string_view path);
// The host path behind an existing device file or folder (image first, then ROM for \Windows),
// matched without regard to case; empty when none exists.
std::filesystem::path FindHostPath(std::u16string_view devicePath);
// The host path where a new file would be created: the folder must exist; the last component
// keeps the case given unless a file of another case already exists. Empty when the folder is
// missing or the path lies in ROM.
std::filesystem::path CreationHostPath(std::u16string_view devicePath);
// True when the device path names a module of the ROM (read-only).
bool IsRomPath(std::u16string_view devicePath);

// ---- Clock ----------------------------------------------------------------------------------
DWORD Now();

// ---- Injected failures -----------------------------------------------------------------------
// True when this call at the site, made from `caller` (the call's return address), is to fail
// (host::FailNthCall).
bool InjectedFailure(host::FailureSite site, const void* caller);
#define KERNEL_INJECTED_FAILURE(site)                                                              \
    kernel::InjectedFailure(site, __builtin_extract_return_addr(__builtin_return_address(0)))

// ---- Registry persistence -------------------------------------------------------------------
// Called by `RegFlushKey` (outside the registry's lock, on the caller's thread) so that the
// open image is written; false when it could not be, which the flush reports as
// ERROR_CANTWRITE. Null removes it; without a handler a flush only checks its handle.
void SetRegistryFlushHandler(std::function<bool()> handler);

// ---- The graphics system's hooks ------------------------------------------------------------
// The kernel lies below the graphics and windowing system (GWES) and calls it only through the
// hooks GWES registers when the platform library loads. A hook not registered is skipped (or,
// for the calibration text, makes the write fail). Set before any thread runs; read from any.
struct GraphicsHooks {
    // A thread took a message from its queue (GetMessageW, or PeekMessageW with PM_REMOVE),
    // outside the kernel lock.
    void (*messageTaken)(const MSG& msg) = nullptr;
    // An image is opening: what the device did under the one before is forgotten.
    void (*forgetDeviceHistory)() = nullptr;
    // The registry text of a touch calibration's raw readings, in point order.
    std::u16string (*calibrationText)(const std::vector<POINT>& raw) = nullptr;
};
void SetGraphicsHooks(const GraphicsHooks& hooks);
// The most calibration points the platform takes from a touch driver (GWES at boot and in the
// screen-alignment procedure, the kernel for an image's default calibration).
constexpr INT kMostCalibrationPoints = 16;
// The calls through the hooks.
void NoteTakenMessage(const MSG& msg);
void ForgetDeviceHistory();
// Empty when no hook gives the text.
std::optional<std::u16string> CalibrationText(const std::vector<POINT>& raw);

// ---- Screen ---------------------------------------------------------------------------------
// The work area that SPI_GETWORKAREA reports; the window manager sets it when it starts.
void SetWorkArea(const RECT& area);

template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, DWORD timeoutMs, Ready ready) {
    CheckAlive();
    const bool hasDeadline = timeoutMs != INFINITE;
    const DWORD deadline = Now() + timeoutMs;
    if (ready())
        return true;
    NoteThreadBlocks();
    Waiter waiter;
    waiter.check = [](void* condition) { return (*static_cast<Ready*>(condition))(); };
    waiter.ready = &ready;
    const WaiterScope registration(waiter);
    // A thread asked to unwind leaves every wait by unwinding, whichever way it woke: a
    // condition that also holds for an interrupted thread must not end the wait normally.
    while (!ready()) {
        if (!WaitStep(lock, waiter, deadline, hasDeadline)) {
            CheckAlive();
            return ready();
        }
    }
    CheckAlive();
    return true;
}

} // namespace kernel
