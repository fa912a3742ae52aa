// Simulated processes: one host process runs them all. A process is its program module, a
// command line and the threads that run its code; it ends when its last thread has ended, and
// then its modules are freed and its handle is signalled.
//
// Termination never kills a host thread. It marks the target threads, wakes every waiter, and
// each marked thread unwinds (`ThreadUnwind`, caught only by the thread trampoline) at its next
// platform call, at once when it is blocked in a wait. The host's own threads belong to the
// permanent process NK.EXE, which cannot be terminated.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "pphw.h"
#include "process.h"

namespace kernel {
namespace {

// The WinMain show command of a program started by CreateProcessW (shown normally).
constexpr int kShowNormal = 5;

void EndHostThread(Thread& thread);

// The calling thread's record. A host thread's record ends with the host thread.
struct ThreadSlot {
    std::shared_ptr<Thread> thread;
    ~ThreadSlot() {
        if (thread && thread->host)
            EndHostThread(*thread);
    }
};
thread_local ThreadSlot tSlot;

void EndHostThread(Thread& thread) {
    std::lock_guard guard(Lock());
    auto& registry = Processes();
    thread.ended = true;
    thread.exitCode = 0;
    thread.queue.reset();
    registry.threads.erase(thread.id);
    std::erase_if(thread.process->threads, [&](const auto& t) { return t.get() == &thread; });
    WakeWaiters();
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Splits "program arguments" (the program may be quoted) when no application name is given.
void SplitCommandLine(std::u16string_view line, std::u16string& program,
                      std::u16string& arguments) {
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    size_t end;
    if (i < line.size() && line[i] == u'"') {
        end = line.find(u'"', i + 1);
        if (end == std::u16string_view::npos)
            end = line.size();
        program = line.substr(i + 1, end - i - 1);
        if (end < line.size())
            ++end;
    } else {
        end = i;
        while (end < line.size() && !IsBlank(line[end]))
            ++end;
        program = line.substr(i, end - i);
    }
    while (end < line.size() && IsBlank(line[end]))
        ++end;
    arguments = line.substr(end);
}

// Kernel lock: marks a process terminated and asks each of its threads to unwind.
void TerminateLocked(Process& process, DWORD exitCode) {
    if (process.terminated)
        return;
    process.terminated = true;
    process.terminateCode = exitCode;
    for (auto& thread : process.threads)
        RequestUnwindLocked(*thread, exitCode);
    WakeWaiters();
}

[[noreturn]] void HostThreadCannotExit(const char* call) {
    std::fprintf(stderr, "%s called on a host thread of NK.EXE, which cannot be unwound\n", call);
    std::abort();
}

// Waits in real time until every process in `processes` has ended; complains (once) when a
// thread keeps running device code without ever calling the platform.
void WaitEnded(const std::vector<std::shared_ptr<Process>>& processes) {
    using Clock = std::chrono::steady_clock;
    const auto warnAt = Clock::now() + std::chrono::seconds(5);
    bool warned = false;
    for (;;) {
        {
            std::lock_guard guard(Lock());
            if (std::all_of(processes.begin(), processes.end(),
                            [](const auto& p) { return p->ended; }))
                return;
        }
        if (!warned && Clock::now() > warnAt) {
            warned = true;
            std::fprintf(stderr, "still waiting for terminated processes to unwind; a thread "
                                 "runs without calling the platform\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

Registry& Processes() {
    static Registry* registry = [] {
        auto* created = new Registry;
        auto nk = std::make_shared<Process>();
        nk->id = created->nextId++;
        nk->permanent = true;
        nk->program = NkProgramModule();
        nk->devicePath = u"\\Windows\\NK.EXE";
        nk->fileName = u"NK.EXE";
        created->nk = nk;
        created->running.push_back(nk);
        return created;
    }();
    return *registry;
}

const std::shared_ptr<Thread>& CurrentThread() {
    auto& slot = tSlot;
    if (slot.thread)
        return slot.thread;
    auto thread = std::make_shared<Thread>();
    thread->host = true;
    std::lock_guard guard(Lock());
    auto& registry = Processes();
    thread->id = NewIdLocked();
    thread->process = registry.nk;
    registry.nk->threads.push_back(thread);
    registry.threads.emplace(thread->id, thread);
    slot.thread = std::move(thread);
    return slot.thread;
}

const std::shared_ptr<Thread>& RegisteredThread() {
    return tSlot.thread;
}

void SetCurrentThread(std::shared_ptr<Thread> thread) {
    tSlot.thread = std::move(thread);
}

namespace {
thread_local int tUnwindHolds = 0; // the UnwindHolds alive on this thread
} // namespace

UnwindHold::UnwindHold() {
    ++tUnwindHolds;
}
UnwindHold::~UnwindHold() {
    --tUnwindHolds;
}

void CheckAlive() {
    const Thread* self = tSlot.thread.get();
    if (self && self->unwind.load(std::memory_order_acquire) && !self->exiting &&
        std::uncaught_exceptions() == 0 && tUnwindHolds == 0)
        throw ThreadUnwind{};
}

void NoteThreadBlocks() {
    const Thread* self = tSlot.thread.get();
    if (self && !self->host)
        HwPanelChanged();
}

bool Interrupted(const Thread& thread) {
    return thread.unwind.load(std::memory_order_acquire) && !thread.exiting;
}

std::shared_ptr<Thread> FindThreadLocked(DWORD id) {
    auto& threads = Processes().threads;
    auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second;
}

DWORD NewIdLocked() {
    auto& registry = Processes();
    DWORD id = registry.nextId++;
    if (registry.nextId == 0)
        registry.nextId = 0x1000;
    return id;
}

bool RequestUnwindLocked(Thread& thread, DWORD exitCode) {
    if (thread.host)
        return false;
    if (!thread.unwind) {
        thread.unwindCode = exitCode;
        thread.unwind.store(true, std::memory_order_release);
    }
    return true;
}

void EndProcess(const std::shared_ptr<Process>& process) {
    ReleaseProcessModules(*process);
    std::lock_guard guard(Lock());
    process->exitCode = process->terminated ? process->terminateCode : process->mainExitCode;
    process->ended = true;
    std::erase(Processes().running, process);
    WakeWaiters();
}

std::shared_ptr<Process> CreateSystemProcess(std::u16string_view fileName,
                                             std::function<DWORD()> entry) {
    CheckAlive();
    const auto parent = CurrentThread()->process;
    JoinFinishedThreads();
    auto process = std::make_shared<Process>();
    process->parentId = parent->id;
    process->program = NkProgramModule();
    process->fileName = fileName;
    process->devicePath = u"\\Windows\\" + process->fileName;
    std::lock_guard guard(Lock());
    process->id = NewIdLocked();
    auto thread = LaunchThreadLocked(process, std::move(entry), false);
    if (!thread)
        return nullptr;
    process->mainThreadId = thread->id;
    Processes().running.push_back(process);
    return process;
}

std::shared_ptr<Process> ResolveProcess(HANDLE handle) {
    if (handle == kCurrentProcessHandle)
        return CurrentThread()->process;
    return Lookup<Process>(handle);
}

} // namespace kernel

using namespace kernel;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID, LPCWSTR,
                    LPSTARTUPINFOW, LPPROCESS_INFORMATION processInformation) {
    CheckAlive();
    std::u16string program;
    std::u16string arguments;
    if (applicationName && *applicationName) {
        program = applicationName;
        arguments = commandLine ? commandLine : u"";
    } else if (commandLine) {
        SplitCommandLine(commandLine, program, arguments);
    }
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto parent = CurrentThread()->process;

    ModuleFile file;
    if (!FindModuleFile(program, FolderOf(parent->devicePath), file)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (file.coreDll) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    Module* module = nullptr;
    WINMAIN entry = nullptr;
    {
        std::lock_guard loader(LoaderLock());
        module = AcquireModule(file);
        if (!module)
            return FALSE;
        entry = reinterpret_cast<WINMAIN>(ModuleExport(module, "WinMain"));
        if (!entry) {
            ReleaseModule(module);
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return FALSE;
        }
    }

    auto process = std::make_shared<Process>();
    process->parentId = parent->id;
    process->program = module;
    process->devicePath = file.devicePath;
    process->fileName = file.devicePath.substr(file.devicePath.rfind(u'\\') + 1);
    process->commandLine = arguments;
    // WinMain gets a buffer of its own: programs may tokenise it in place.
    auto buffer = std::make_shared<std::u16string>(arguments);
    HINSTANCE instance = ModuleHandle(module);
    auto body = [entry, instance, buffer]() -> DWORD {
        return static_cast<DWORD>(entry(instance, nullptr, buffer->data(), kShowNormal));
    };

    std::shared_ptr<Thread> thread;
    {
        std::lock_guard guard(Lock());
        auto& registry = Processes();
        process->id = NewIdLocked();
        thread = LaunchThreadLocked(process, std::move(body), creationFlags & CREATE_SUSPENDED);
        if (thread) {
            process->mainThreadId = thread->id;
            registry.running.push_back(process);
            registry.launches.push_back({process->devicePath, arguments, process->id});
        }
    }
    if (!thread) {
        std::lock_guard loader(LoaderLock());
        ReleaseModule(module);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (processInformation) {
        processInformation->hProcess = AddHandle(process);
        processInformation->hThread = AddHandle(thread);
        processInformation->dwProcessId = process->id;
        processInformation->dwThreadId = thread->id;
    }
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    std::shared_ptr<Process> found;
    {
        std::lock_guard guard(Lock());
        for (const auto& process : Processes().running) {
            if (process->id == processId)
                found = process;
        }
    }
    if (!found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return AddHandle(found);
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
    auto process = ResolveProcess(handle);
    if (!process)
        return FALSE;
    if (process->permanent) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto& self = CurrentThread();
    {
        std::lock_guard guard(Lock());
        if (process->ended) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Once its threads are gone the process is ending with the code it has.
        if (!process->ending)
            TerminateLocked(*process, exitCode);
    }
    // A thread that terminates its own process runs no more of its code either.
    if (self->process == process)
        CheckAlive();
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
    auto process = ResolveProcess(handle);
    if (!process)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Lock());
    *exitCode = process->ended ? process->exitCode : STILL_ACTIVE;
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return kCurrentProcessHandle;
}

DWORD GetCurrentProcessId() {
    return CurrentThread()->process->id;
}

void ExitProcess(UINT exitCode) {
    const auto& self = CurrentThread();
    if (self->host)
        HostThreadCannotExit("ExitProcess");
    {
        std::lock_guard guard(Lock());
        // NK.EXE never ends: a simulated thread of it just ends itself.
        if (self->process->permanent)
            RequestUnwindLocked(*self, exitCode);
        else
            TerminateLocked(*self->process, exitCode);
    }
    throw ThreadUnwind{};
}

LPWSTR GetCommandLineW() {
    return CurrentThread()->process->commandLine.data();
}

void kernel::ForgetLaunches() {
    std::lock_guard guard(Lock());
    Processes().launches.clear();
}

namespace host {

std::vector<Launch> Launches() {
    std::lock_guard guard(kernel::Lock());
    return Processes().launches;
}

bool WaitNoProcesses(DWORD timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        bool none;
        {
            std::lock_guard guard(kernel::Lock());
            none = Processes().running.size() == 1;
        }
        if (none) {
            JoinFinishedThreads();
            return true;
        }
        if (timeoutMs != INFINITE && Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TerminateAllProcesses() {
    // Called from a simulated thread (a reset requested by a program), the caller's own process
    // is left alone: its thread is the one doing the work.
    const Thread* self = tSlot.thread.get();
    std::vector<std::shared_ptr<Process>> targets;
    {
        std::lock_guard guard(kernel::Lock());
        for (const auto& process : Processes().running) {
            if (process->permanent || (self && self->process == process))
                continue;
            targets.push_back(process);
            TerminateLocked(*process, 0);
        }
    }
    WaitEnded(targets);
    JoinFinishedThreads();
}

} // namespace host
