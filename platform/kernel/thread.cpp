// Simulated threads: each is a real host thread running a trampoline that waits to be resumed,
// runs the thread's code, catches the unwind of a terminated thread, and records the end.
//
// A finished thread cannot join its own host thread, so it hands it to the registry's finished
// list; whoever starts a thread or waits for processes joins those, and so does the exit of the
// host program. No host thread is left joinable.
#include <chrono>
#include <cstdio>
#include <system_error>

#include "process.h"

namespace kernel {
namespace {

void FinishThread(const std::shared_ptr<Thread>& self, DWORD code) {
    const auto process = self->process;
    bool last = false;
    {
        std::lock_guard guard(Lock());
        auto& registry = Processes();
        if (self->unwind)
            code = self->unwindCode;
        self->exitCode = code;
        self->ended = true;
        self->queue.reset();
        registry.threads.erase(self->id);
        std::erase(process->threads, self);
        if (self->id == process->mainThreadId)
            process->mainExitCode = code;
        if (process->threads.empty() && !process->permanent && !process->ending) {
            process->ending = true;
            last = true;
        }
        WakeWaiters();
    }
    if (last)
        EndProcess(process);
    std::lock_guard guard(Lock());
    if (Processes().hostEnding)
        self->worker.detach(); // nobody joins any more
    else
        Processes().finished.push_back(std::move(self->worker));
}

void RunThread(std::shared_ptr<Thread> self, std::function<DWORD()> body) {
    SetCurrentThread(self);
    DWORD code = 0;
    try {
        {
            std::unique_lock lock(Lock());
            // The count is tested under the lock, and ResumeThread changes it under the same lock,
            // so a resume cannot slip by unnoticed.
            WaitUntil(lock, INFINITE, [&] { return self->suspendCount == 0; });
        }
        code = body();
    } catch (const ThreadUnwind&) {
        // Terminated or exited: the exit code was recorded with the request.
    }
    body = nullptr; // the thread's captures go while it still counts as running
    self->exiting = true;
    FinishThread(self, code);
}

// At the end of the host program, unwinds the simulated threads that are still running, so that
// none is left blocked on the kernel's condition variable or joinable.
struct ExitGuard {
    ExitGuard() = default;
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;
    ~ExitGuard() {
        auto simulatedLeft = [] {
            for (const auto& [id, thread] : Processes().threads) {
                if (!thread->host)
                    return true;
            }
            return false;
        };
        {
            std::lock_guard guard(Lock());
            for (const auto& [id, thread] : Processes().threads)
                RequestUnwindLocked(*thread, 0);
            WakeWaiters();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            {
                std::lock_guard guard(Lock());
                if (!simulatedLeft())
                    break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        JoinFinishedThreads();
        // What is still running is left to end with the program; a thread that ended after the
        // join (it had left the thread table, and was still ending its process) is let go too.
        std::lock_guard guard(Lock());
        Processes().hostEnding = true;
        for (const auto& [id, thread] : Processes().threads) {
            if (thread->worker.joinable())
                thread->worker.detach();
        }
        for (auto& worker : Processes().finished) {
            if (worker.joinable())
                worker.detach();
        }
        Processes().finished.clear();
    }
};

} // namespace

// The caller must hold Lock(). The new host thread takes that lock before doing anything else of
// note, so it cannot run its body or finish until it is fully registered here and the caller lets
// go. On failure the last error is set, null is returned and neither thread list has changed.
std::shared_ptr<Thread> LaunchThreadLocked(const std::shared_ptr<Process>& process,
                                           std::function<DWORD()> body, bool suspended) {
    // Constructed on the first launch, so the cleanup at exit is armed only once a simulated
    // thread has been attempted.
    static ExitGuard exitGuard;
    auto& registry = Processes();
    auto thread = std::make_shared<Thread>();
    thread->id = NewIdLocked();
    thread->process = process;
    thread->suspendCount = suspended ? 1 : 0;
    try {
        thread->worker = std::thread(RunThread, thread, std::move(body));
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    process->threads.push_back(thread);
    registry.threads.emplace(thread->id, thread);
    return thread;
}

void JoinFinishedThreads() {
    std::vector<std::thread> finished;
    {
        std::lock_guard guard(Lock());
        // The list is taken under the lock but joined outside it: a finishing thread still holds
        // the lock while it adds its worker, so joining with the lock held could deadlock.
        finished.swap(Processes().finished);
    }
    for (auto& worker : finished) {
        // A thread cannot join itself, so its own worker is detached.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else if (worker.joinable())
            worker.join();
    }
}

std::shared_ptr<Thread> ResolveThread(HANDLE handle) {
    if (handle == kCurrentThreadHandle)
        return CurrentThread();
    return Lookup<Thread>(handle);
}

namespace {
// Set per host thread while it works on behalf of another process; empty otherwise.
thread_local std::shared_ptr<Process> tServerProcess;
} // namespace

// Saves the process in force so that nested calls restore it in reverse order. The object must be
// destroyed on the thread that created it, since the slot is thread-local. A null process leaves
// the context as it was.
ServerCall::ServerCall(std::shared_ptr<Process> process) {
    if (!process)
        return;
    previous_ = std::move(tServerProcess);
    tServerProcess = std::move(process);
    entered_ = true;
}

ServerCall::~ServerCall() {
    if (entered_)
        tServerProcess = std::move(previous_);
}

// A server call's process takes precedence over the thread's own, so a thread created during such
// a call belongs to the process being served.
std::shared_ptr<Process> ContextProcess() {
    if (tServerProcess)
        return tServerProcess;
    return CurrentThread()->process;
}

} // namespace kernel

using namespace kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    CheckAlive();
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto process = ContextProcess();
    // Called before the lock is taken, because it takes the lock itself and may block in joins.
    JoinFinishedThreads();
    std::shared_ptr<Thread> thread;
    {
        std::lock_guard guard(Lock());
        if (process->ending) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        thread = LaunchThreadLocked(
            process, [start, parameter] { return start(parameter); },
            creationFlags & CREATE_SUSPENDED);
        if (!thread)
            return nullptr;
        // Done in the same lock hold as the launch, so the request is in place before the new
        // thread can get past its first wait.
        if (process->terminated)
            RequestUnwindLocked(*thread, process->terminateCode);
    }
    if (threadId)
        *threadId = thread->id;
    return AddHandle(thread);
}

DWORD ResumeThread(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread)
        return 0xFFFFFFFFu;
    std::lock_guard guard(Lock());
    // Returns the count before the call: from 2 it returns 2 and the thread stays suspended, from
    // 1 it returns 1 and the thread is woken, and from 0 nothing changes.
    const DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0)
        WakeWaiters();
    return previous;
}

HANDLE GetCurrentThread() {
    return kCurrentThreadHandle;
}

DWORD GetCurrentThreadId() {
    return CurrentThread()->id;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    auto thread = ResolveThread(handle);
    if (!thread)
        return FALSE;
    // Smaller numbers are more urgent, so TIME_CRITICAL is the lower bound and IDLE the upper.
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Lock());
    thread->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    auto thread = ResolveThread(handle);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard guard(Lock());
    return thread->priority;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = ResolveThread(handle);
    if (!thread)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Lock());
    *exitCode = thread->exitCode;
    return TRUE;
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    auto thread = ResolveThread(handle);
    if (!thread)
        return FALSE;
    {
        std::lock_guard guard(Lock());
        // A thread that has already ended keeps its exit code, and the call still succeeds.
        if (!thread->ended) {
            if (!RequestUnwindLocked(*thread, exitCode)) {
                SetLastError(ERROR_ACCESS_DENIED); // a host thread cannot be unwound
                return FALSE;
            }
            WakeWaiters();
        }
    }
    // For a thread terminating itself, the check comes after the lock is released, because
    // unwinding leads to FinishThread, which takes the lock again.
    if (thread == CurrentThread())
        CheckAlive();
    return TRUE;
}

void ExitThread(DWORD exitCode) {
    const auto& self = CurrentThread();
    if (self->host) {
        std::fprintf(stderr, "ExitThread called on a host thread of NK.EXE, which cannot be "
                             "unwound\n");
        std::abort();
    }
    {
        std::lock_guard guard(Lock());
        RequestUnwindLocked(*self, exitCode);
    }
    // Thrown outside the locked block for the same reason; RunThread catches it after the
    // destructors of the frames between have run.
    throw ThreadUnwind{};
}
