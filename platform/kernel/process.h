// What the kernel's execution model shares between its files: simulated processes and threads
// (process.cpp, thread.cpp), the loader (module.cpp), waits (sync.cpp), message queues
// (messages.cpp) and snapshots (snapshot.cpp).
//
// Every field marked "kernel lock" is read and written only with `kernel::Lock()` held. The
// loader lock (recursive) serialises loading, unloading and module entries; it is always taken
// before the kernel lock, never while holding it.
#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kernel.h"
#include "pphost.h"
#include "winuser.h"

namespace kernel {

struct Module;
struct Process;

// Pseudo handles of the calling thread and process. Table handles are multiples of four, so
// these never name a table entry.
inline const HANDLE kCurrentThreadHandle = reinterpret_cast<HANDLE>(uintptr_t{0x41});
inline const HANDLE kCurrentProcessHandle = reinterpret_cast<HANDLE>(uintptr_t{0x42});

// A timer of SetTimer: its WM_TIMER is made by the queue when asked for a message once `due`
// has passed on the device clock; taking it sets the next due time.
struct QueueTimer {
    HWND window = nullptr; // null: a timer of the thread
    UINT_PTR id = 0;
    UINT elapse = 0; // milliseconds
    DWORD due = 0;   // device clock
    TIMERPROC proc = nullptr;
};

// A thread's posted messages. WM_QUIT from PostQuitMessage is a flag, delivered once the queue
// holds nothing else that matches; a due timer's WM_TIMER comes after both.
struct MessageQueue {
    std::deque<MSG> posted;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<QueueTimer> timers;
    unsigned timerChanges = 0; // counts changes to `timers`, so that a waiting loop sees them
};

// A simulated thread (started by CreateThread or CreateProcessW, running in a trampoline that
// can unwind it) or a host thread of NK.EXE (registered when it first calls the platform; it
// cannot be unwound). Its handle is signalled once it has ended.
struct Thread final : Object {
    DWORD id = 0;
    bool host = false;
    std::shared_ptr<Process> process; // set before the thread is published; never changes

    // Kernel lock.
    DWORD suspendCount = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    DWORD unwindCode = 0; // the exit code once termination has been requested
    std::unique_ptr<MessageQueue> queue;
    // While the thread is blocked in a platform wait: what would end the wait. Read by
    // `host::WaitThreadIdle` to tell a waiting thread from one that is about to run.
    const std::function<bool()>* blockedUntil = nullptr;
    // The simulated thread's host thread; handed to the reaper when it is done.
    std::thread worker;

    // Set (under the kernel lock) when the thread must run no more of its code; read without
    // the lock by the thread itself.
    std::atomic<bool> unwind{false};
    // Only the thread itself: its code is done (returned or unwound) and it is finishing, so
    // module detach code that it runs is not unwound again.
    bool exiting = false;

    bool Waitable() const override { return true; }
    bool Signaled() const override { return ended; }
};

// A simulated process. Its handle is signalled once its last thread has ended and its modules
// have been freed.
struct Process final : Object {
    DWORD id = 0;
    DWORD parentId = 0;
    bool permanent = false;    // NK.EXE: the host's own threads; never ends
    Module* program = nullptr; // holds one reference until the process has ended
    std::u16string devicePath; // "\Windows\PEGHELP.exe"
    std::u16string fileName;   // "PEGHELP.exe"
    std::u16string commandLine;
    DWORD mainThreadId = 0;

    // Kernel lock.
    std::vector<std::shared_ptr<Thread>> threads; // live threads
    bool terminated = false;
    DWORD terminateCode = 0;
    DWORD mainExitCode = 0;
    bool ending = false; // its last thread has ended; modules are being freed
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;

    // Loader lock: one entry per reference taken by LoadLibraryW in this process.
    std::vector<Module*> modules;

    bool Waitable() const override { return true; }
    bool Signaled() const override { return ended; }
};

// ---- Timers (messages.cpp) ------------------------------------------------------------------
// Sets or replaces a timer of the thread's queue (window and id name it; for a null window `id`
// is set to a new one). False when the thread does not run.
bool SetQueueTimer(DWORD threadId, HWND window, UINT_PTR& id, UINT elapse, TIMERPROC proc);
// False when the thread has no such timer.
bool KillQueueTimer(DWORD threadId, HWND window, UINT_PTR id);
// Kernel lock: drops every timer of a window (the window goes).
void KillWindowTimersLocked(DWORD threadId, HWND window);

// ---- Threads and processes (process.cpp, thread.cpp) ----------------------------------------

// The live threads and running processes. Every field: kernel lock.
struct Registry {
    std::vector<std::shared_ptr<Process>> running;              // NK.EXE first, then in start order
    std::unordered_map<DWORD, std::shared_ptr<Thread>> threads; // live threads by id
    std::vector<std::thread> finished; // host threads of finished simulated threads, to join
    bool hostEnding = false; // the host program is ending: threads that finish detach themselves
    std::vector<host::Launch> launches;
    std::shared_ptr<Process> nk;
    DWORD nextId = 0x1000;
};
Registry& Processes();

// The calling thread's record; a host thread is registered in NK.EXE on its first call. Never
// call with the kernel lock held.
const std::shared_ptr<Thread>& CurrentThread();
// The calling thread's record when it has one (null otherwise); safe with the kernel lock held.
const std::shared_ptr<Thread>& RegisteredThread();

// A call into a system process's code on the caller's thread: while one is open, the threads
// and module references the calling thread creates belong to that process, as they do on the
// device, where a program's call into GWES runs in GWES's process. So a thread a display
// driver starts while drawing for a program, or a library it loads, outlives the program.
// Calls nest; a null process leaves the context as it is.
class ServerCall {
  public:
    explicit ServerCall(std::shared_ptr<Process> process);
    ~ServerCall();
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

  private:
    std::shared_ptr<Process> previous_;
    bool entered_ = false;
};
// The process the calling thread creates threads and takes module references for: the process
// of the innermost open ServerCall, else the thread's own.
std::shared_ptr<Process> ContextProcess();
// Makes `thread` the calling host thread's record (the trampoline of a simulated thread).
void SetCurrentThread(std::shared_ptr<Thread> thread);
// True when the thread's process or the thread itself has been terminated and the thread is
// still running its own code. Waits end early for such a thread even while it is already
// unwinding (when CheckAlive no longer throws), so that its destructors never block forever.
bool Interrupted(const Thread& thread);
// Kernel lock: the live thread with that id, or null.
std::shared_ptr<Thread> FindThreadLocked(DWORD id);
// Kernel lock: a new process or thread id.
DWORD NewIdLocked();
// Kernel lock: asks a simulated thread to unwind with `exitCode` (the first request's code
// stays); false for a host thread, which cannot be unwound. The caller wakes the waiters.
bool RequestUnwindLocked(Thread& thread, DWORD exitCode);
// Kernel lock: starts a simulated thread of `process` that runs `body` (once resumed when
// `suspended`). The new thread first waits for the kernel lock, so the caller may finish
// publishing it. Null (error set) when no host thread can be started.
std::shared_ptr<Thread> LaunchThreadLocked(const std::shared_ptr<Process>& process,
                                           std::function<DWORD()> body, bool suspended);
// Called by a process's last thread once it has ended: frees the process's modules, sets its
// exit code and signals it. Kernel lock NOT held.
void EndProcess(const std::shared_ptr<Process>& process);
// Starts a process of the platform itself (GWES.EXE) whose main thread runs `entry`, a
// function of the platform, in place of a program's WinMain. It has no program module (NK.EXE's
// pseudo-module stands in), looks for modules in \Windows, appears in process snapshots and
// ends, is terminated and waited for like any other process; it is not one of the programs
// that `host::Launches` lists. Null (error set) when no thread can be started. Kernel lock NOT
// held.
std::shared_ptr<Process> CreateSystemProcess(std::u16string_view fileName,
                                             std::function<DWORD()> entry);
// Joins the host threads of simulated threads that have finished. Kernel lock NOT held.
void JoinFinishedThreads();
// The process or thread a handle names (pseudo handles included); null with
// ERROR_INVALID_HANDLE otherwise. Kernel lock NOT held.
std::shared_ptr<Process> ResolveProcess(HANDLE handle);
std::shared_ptr<Thread> ResolveThread(HANDLE handle);

// Marks the calling thread as blocked in a wait for as long as it exists (kernel lock held).
class BlockedScope {
  public:
    BlockedScope(Thread& thread, const std::function<bool()>& until) : thread_(thread) {
        thread_.blockedUntil = &until;
    }
    ~BlockedScope() { thread_.blockedUntil = nullptr; }
    BlockedScope(const BlockedScope&) = delete;
    BlockedScope& operator=(const BlockedScope&) = delete;

  private:
    Thread& thread_;
};

// ---- Modules (module.cpp) -------------------------------------------------------------------

std::recursive_mutex& LoaderLock();

// A module file found by the loader's search.
struct ModuleFile {
    std::filesystem::path host;
    std::u16string devicePath; // with the case of the file as found
    bool coreDll = false;      // the platform library itself
};
// Finds a module the way LoadLibraryW does: an absolute device path as given; otherwise
// `folder` (the caller's program folder), then \Windows; names without regard to case.
bool FindModuleFile(std::u16string_view name, std::u16string_view folder, ModuleFile& found);
// The folder of a device path ("\Program Files\App" for "\Program Files\App\App.exe").
std::u16string FolderOf(std::u16string_view devicePath);
// Loader lock: takes a reference on the module in `file`, loading it (and running its
// DllMain) when it is not loaded. Null with the error set when the load fails.
Module* AcquireModule(const ModuleFile& file);
// Loader lock: drops a reference; the last one runs DLL_PROCESS_DETACH and unloads.
void ReleaseModule(Module* module);
// Frees every module reference a process holds (its LoadLibraryW references, newest first,
// then its program). Loader lock taken here; kernel lock NOT held.
void ReleaseProcessModules(Process& process);
// An export of the module by its exact name, or null.
void* ModuleExport(Module* module, const char* name);
HMODULE ModuleHandle(Module* module);
// The module record of NK.EXE's program (a pseudo-module without exports).
Module* NkProgramModule();

} // namespace kernel
