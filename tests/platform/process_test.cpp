// Simulated processes and threads: starting programs, exit codes, termination of threads that
// are blocked or busy, suspended starts, and snapshots of the running processes.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "process_test_support.h"
#include "tlhelp32.h"

namespace {

using process_tests::ModuleImageTest;

// One process of a snapshot, copied out of the entry because the walk reuses a single entry for
// all of them.
struct Listed {
    std::u16string exeFile;
    DWORD processId;
    DWORD threads;
};

// Walks a fresh snapshot to its end and returns the entries in the order given. Its checks use
// EXPECT, since an ASSERT can't be used in a function that returns a value.
std::vector<Listed> Snapshot() {
    std::vector<Listed> listed;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size has to be set before the first call; an entry with a smaller size is refused, as a
    // later test shows.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        listed.push_back({entry.szExeFile, entry.th32ProcessID, entry.cntThreads});
    // Tells a walk that reached the end from one that broke off. It is read before the snapshot is
    // closed, as that call could change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
    return listed;
}

// Takes a new snapshot on each call, so the answer holds only for that moment. A process that has
// ended is not listed even while handles to it are open.
bool Running(DWORD processId) {
    auto listed = Snapshot();
    return std::any_of(listed.begin(), listed.end(),
                       [&](const Listed& l) { return l.processId == processId; });
}

class Processes : public ModuleImageTest {};

TEST_F(Processes, ProgramGetsItsCommandLineAndItsExitCodeIsKept) {
    // With an application given, the whole command line reaches the program. With null, the first
    // word names the program and is removed with the blanks after it: "testprogram.exe exit 3"
    // arrives as "exit 3". Quotes allow a path with spaces.
    const struct {
        const char16_t* application;
        const char16_t* commandLine;
        std::u16string program;  // device path of the program started
        std::u16string received; // the command line the program got
        DWORD exitCode;
    } cases[] = {
        {u"TestProgram.exe", u"exit 7", u"\\Windows\\TestProgram.exe", u"exit 7", 7},
        {u"\\windows\\testprogram.EXE", u"exit 0", u"\\Windows\\TestProgram.exe", u"exit 0", 0},
        {nullptr, u"testprogram.exe exit 3", u"\\Windows\\TestProgram.exe", u"exit 3", 3},
        {nullptr, u"\"\\Program Files\\Test\\TESTER.exe\"  exit 4",
         u"\\Program Files\\Test\\Tester.exe", u"exit 4", 4},
    };
    for (const auto& c : cases) {
        PROCESS_INFORMATION info = Start(c.application, c.commandLine);
        ASSERT_NE(info.hProcess, nullptr);
        EXPECT_NE(info.dwProcessId, info.dwThreadId);
        EXPECT_EQ(Finish(info), c.exitCode);
        // The launch record outlives the process, so it can be read after Finish, and its last
        // element is the program just run.
        const auto launches = host::Launches();
        ASSERT_FALSE(launches.empty());
        EXPECT_EQ(launches.back().program, c.program);
        EXPECT_EQ(launches.back().commandLine, c.received);
    }
}

TEST_F(Processes, StillActiveUntilTheLastThreadEnds) {
    PROCESS_INFORMATION info = Start(u"TestProgram.exe", u"wait");
    // An idle program is waiting for messages, so it can't end by itself during the checks that
    // follow.
    ASSERT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(GetExitCodeThread(info.hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of 0 only asks for the state: the process handle is not signaled while the thread
    // lives.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(Running(info.dwProcessId));

    // The 21 travels as wParam of WM_QUIT and comes out as the exit code of the thread, and then
    // of the process.
    ASSERT_TRUE(PostThreadMessageW(info.dwThreadId, WM_QUIT, 21, 0));
    EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(info.hThread, &code));
    EXPECT_EQ(code, 21u);
    // Finish clears the structure it is given, so the id has to be saved first.
    const DWORD processId = info.dwProcessId;
    EXPECT_EQ(Finish(info), 21u);
    EXPECT_FALSE(Running(processId));
    // Once the process has ended and its handles are closed, its id no longer opens anything.
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Processes, StartFailuresLeaveNoProcess) {
    // The rows cover a program that isn't found, a file that loads but is no program, and a
    // request that names nothing. A command line of blanks counts as naming nothing, like null.
    const struct {
        const char16_t* application;
        const char16_t* commandLine;
        DWORD error;
    } cases[] = {
        {u"NoSuchProgram.exe", u"", ERROR_FILE_NOT_FOUND},
        {u"\\Program Files\\TestProgram.exe", u"", ERROR_FILE_NOT_FOUND},
        {nullptr, u"NoSuchProgram.exe exit 1", ERROR_FILE_NOT_FOUND},
        {u"TestCounter.dll", u"", ERROR_BAD_EXE_FORMAT}, // a library has no WinMain
        {u"coredll.dll", u"", ERROR_BAD_EXE_FORMAT},
        {nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {nullptr, u"   ", ERROR_INVALID_PARAMETER},
    };
    // Taken before the loop because the record may already hold launches; only the difference
    // matters.
    const size_t launches = host::Launches().size();
    for (const auto& c : cases) {
        // CreateProcessW takes a writable command line, so the literal is copied. Null is still
        // passed on as null, since the cases without any command line depend on it.
        std::u16string line = c.commandLine ? c.commandLine : u"";
        PROCESS_INFORMATION info{};
        EXPECT_FALSE(CreateProcessW(c.application, c.commandLine ? line.data() : nullptr, nullptr,
                                    nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(info.hProcess, nullptr);
    }
    EXPECT_EQ(host::Launches().size(), launches);
    // With a limit of 0 this doesn't wait: no half-started process may exist at this point.
    EXPECT_TRUE(host::WaitNoProcesses(0));
    // The failed start did not keep the library loaded.
    EXPECT_EQ(GetModuleHandleW(u"TestCounter.dll"), nullptr);
}

// Each program is terminated while its threads wait for a message, call Sleep(1) in a loop, or
// both; the process ends with the given code once they are all gone.
TEST_F(Processes, TerminateEndsBlockedAndBusyThreads) {
    for (const char16_t* command : {u"wait", u"spin", u"worker", u"guarded"}) {
        SCOPED_TRACE(host::ToUtf8(command));
        PROCESS_INFORMATION info = Start(u"TestProgram.exe", command);
        // The spinning program keeps calling Sleep(1) and isn't expected to become idle, so
        // waiting for that could fail the test. Start has already made sure that its WinMain is
        // running.
        if (std::u16string_view(command) != u"spin") {
            ASSERT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
        }
        // The threads are ended from outside, so this covers a thread blocked in a wait as well as
        // one that is between two sleeps. The code 42 must show up on the main thread and on the
        // process.
        ASSERT_TRUE(TerminateProcess(info.hProcess, 42));
        EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(info.hThread, &code));
        EXPECT_EQ(code, 42u);
        // Saved because Finish resets the structure.
        const DWORD processId = info.dwProcessId;
        EXPECT_EQ(Finish(info), 42u);
        EXPECT_FALSE(Running(processId));
    }
    EXPECT_TRUE(host::WaitNoProcesses(0));
}

TEST_F(Processes, TerminatingAnEndedProcessFails) {
    PROCESS_INFORMATION info = Start(u"TestProgram.exe", u"exit 1");
    // The handle stays open after the wait, so the ended process can still be addressed by the
    // call that must fail.
    ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(TerminateProcess(info.hProcess, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The refused call must not have replaced the exit code 1 with its own 2.
    EXPECT_EQ(Finish(info), 1u);
}

TEST_F(Processes, ProgramsEndThemselves) {
    // The three ways a program can end itself from inside. Each must deliver its own code through
    // the process handle, including the case where only the thread is ended: as it is the last
    // one, its code 12 becomes that of the process.
    const struct {
        const char16_t* commandLine;
        DWORD exitCode;
    } cases[] = {
        {u"exitprocess 9", 9},     // its spinning worker goes too
        {u"exitthread 12", 12},    // the only thread
        {u"terminateself 11", 11}, // unwinds at once: the code after it never runs
    };
    for (const auto& c : cases) {
        PROCESS_INFORMATION info = Start(u"TestProgram.exe", c.commandLine);
        EXPECT_EQ(Finish(info), c.exitCode) << host::ToUtf8(c.commandLine);
    }
    EXPECT_TRUE(host::WaitNoProcesses(0));
}

TEST_F(Processes, OpenProcessGivesAHandleThatSeesTheEnd) {
    PROCESS_INFORMATION info = Start(u"TestProgram.exe", u"wait");
    // A second, independent handle to the same process. Ending the process through it must be
    // visible through both, and closing it must leave the handles in info usable for Finish.
    HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, info.dwProcessId);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(TerminateProcess(opened, 5));
    EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(opened, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_EQ(Finish(info), 5u);
    // Id 0 names no process.
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Processes, TheHostsProcessCannotBeEnded) {
    // The host is a process in this model too, but ending it would end the test run, so the call
    // has to fail and change nothing.
    EXPECT_FALSE(TerminateProcess(GetCurrentProcess(), 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Opening the host by its id works; what is refused is ending it, whichever kind of handle is
    // used.
    HANDLE nk = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    ASSERT_NE(nk, nullptr);
    EXPECT_FALSE(TerminateProcess(nk, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(nk));
    // The same protection holds for the host's current thread.
    EXPECT_FALSE(TerminateThread(GetCurrentThread(), 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Closing the values returned for the current process and thread reports success, unlike
    // closing an ordinary handle twice.
    EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

TEST_F(Processes, SuspendedProgramStartsOnResume) {
    // With CREATE_SUSPENDED, Start doesn't wait for WinMain, which can't begin before the resume;
    // waiting for it would never end.
    PROCESS_INFORMATION info = Start(u"TestProgram.exe", u"exit 5", CREATE_SUSPENDED);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    // ResumeThread returns the suspend count from before the call: 1 means that this call let the
    // thread run.
    EXPECT_EQ(ResumeThread(info.hThread), 1u);
    EXPECT_EQ(Finish(info), 5u);

    // A suspended program that is terminated never runs its code.
    info = Start(u"TestProgram.exe", u"exit 6", CREATE_SUSPENDED);
    EXPECT_TRUE(TerminateProcess(info.hProcess, 8));
    // The result is 8, the code given to TerminateProcess; had the program run, it would have been
    // 6.
    EXPECT_EQ(Finish(info), 8u);
}

TEST_F(Processes, TerminateAllEndsEveryProgramButKeepsTheHost) {
    // The handles are kept so that each process can be checked on its own after all of them have
    // been ended together.
    std::vector<PROCESS_INFORMATION> started;
    for (const char16_t* command : {u"wait", u"spin", u"worker"})
        started.push_back(Start(u"\\Program Files\\Test\\Tester.exe", command));
    host::TerminateAllProcesses();
    // The limit of 0 shows that TerminateAllProcesses itself waits for the programs to be gone
    // before it returns.
    EXPECT_TRUE(host::WaitNoProcesses(0));
    for (auto& info : started)
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    // Closes the handles, which stay open after the processes end.
    for (auto& info : started)
        Finish(info);
    auto listed = Snapshot();
    // ASSERT rather than EXPECT, since the lines below read the first element.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].exeFile, u"NK.EXE");
    EXPECT_EQ(listed[0].processId, GetCurrentProcessId());
}

TEST_F(Processes, SnapshotListsRunningProgramsInStartOrder) {
    PROCESS_INFORMATION first = Start(u"\\Program Files\\Test\\tester.exe", u"worker");
    PROCESS_INFORMATION second = Start(u"TestProgram.exe", u"wait");
    // The worker program has a second thread. Waiting until its main thread is idle makes sure
    // that thread exists before the snapshot counts it; otherwise the expected count of 2 could be
    // missed.
    ASSERT_TRUE(host::WaitThreadIdle(first.dwThreadId, 10000));

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // Ended between taking and walking the snapshot, so a walk that looked at the live processes
    // would find two entries instead of three.
    ASSERT_TRUE(TerminateProcess(second.hProcess, 0));
    Finish(second);

    // The snapshot was taken while both ran; it still lists them.
    PROCESSENTRY32W entry{};
    // One byte short of the structure: the call must refuse it rather than write past the size the
    // caller stated.
    entry.dwSize = sizeof entry - 1;
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    entry.dwSize = sizeof entry;
    std::vector<Listed> listed;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        listed.push_back({entry.szExeFile, entry.th32ProcessID, entry.cntThreads});
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // Asking again after the end keeps failing instead of starting over.
    EXPECT_FALSE(Process32NextW(snapshot, &entry));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].exeFile, u"NK.EXE");
    // The name is spelled as the file in the image, although the program was started as
    // "tester.exe".
    EXPECT_EQ(listed[1].exeFile, u"Tester.exe");
    EXPECT_EQ(listed[1].processId, first.dwProcessId);
    EXPECT_EQ(listed[1].threads, 2u);
    EXPECT_EQ(listed[2].exeFile, u"TestProgram.exe");
    EXPECT_EQ(listed[2].threads, 1u);
    // Walking again starts from the first entry.
    ASSERT_TRUE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(std::u16string(entry.szExeFile), u"NK.EXE");
    // From here on the handle is dead, and the walk reports an invalid handle rather than an empty
    // list.
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ASSERT_TRUE(TerminateProcess(first.hProcess, 0));
    Finish(first);
    // Without a flag there is nothing to list. The failure value is INVALID_HANDLE_VALUE, not
    // null, so a test against null would miss it.
    EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);
}

// ---- Threads --------------------------------------------------------------------------------

DWORD WINAPI ReturnParameter(LPVOID parameter) {
    // Goes through uintptr_t because a pointer can be wider than a DWORD and can't be cast to it
    // directly. Only small values such as 33 are passed, so nothing is lost.
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

DWORD WINAPI ReportProcess(LPVOID parameter) {
    *static_cast<DWORD*>(parameter) = GetCurrentProcessId();
    // The thread reports two things over two paths: the process id through the parameter and its
    // own id as exit code. The creator may read them only after the thread has ended.
    return GetCurrentThreadId();
}

DWORD WINAPI ExitWithSeventeen(LPVOID) {
    // Doesn't return, so the function needs no return statement; 17 becomes the exit code as if it
    // had been returned.
    ExitThread(17);
}

DWORD WINAPI WaitForEvent(LPVOID event) {
    // If the wait returned, its result would become the exit code, which the test could tell from
    // 77.
    return WaitForSingleObject(event, INFINITE);
}

DWORD WINAPI SleepLong(LPVOID) {
    // Long enough that the thread can be expected to be ended from outside; reaching the return
    // would give 1 instead.
    Sleep(1000000);
    return 1;
}

class Threads : public ModuleImageTest {};

TEST_F(Threads, ThreadRunsInTheCreatorsProcessAndKeepsItsExitCode) {
    DWORD process = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReportProcess, &process, 0, &id);
    ASSERT_NE(thread, nullptr);
    // The thread writes to a local variable of this test, so it has to be finished before that is
    // read and before the test returns.
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, id); // the thread saw its own id
    EXPECT_EQ(process, GetCurrentProcessId());
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(thread));
    // A closed handle must be refused, not silently accepted a second time.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    thread = CreateThread(nullptr, 0, ExitWithSeventeen, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 17u);
    CloseHandle(thread);
    // A thread without a function is refused at creation and gives a null handle.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(Threads, SuspendedThreadRunsOnlyOnceResumed) {
    // The number itself is sent in place of an address; ReturnParameter never reads through it.
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(33),
                                 CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 33u);
    // Resuming an ended thread is harmless and reports a previous count of 0.
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST_F(Threads, TerminateThreadUnwindsABlockedThread) {
    // Time then advances only when told to, so the long sleep can't run out during the test.
    // TearDown switches this off again, even when an ASSERT leaves the test early.
    host::UseManualClock(true);
    // Never set in this test, so termination is the one way out of WaitForEvent.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (auto routine : {WaitForEvent, SleepLong}) {
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, routine, event, 0, &id);
        // Makes sure the waiting thread is really blocked before it is ended. The sleeping one
        // isn't checked, so it may be ended before or during its sleep.
        if (routine == WaitForEvent) {
            ASSERT_TRUE(host::WaitThreadIdle(id, 10000));
        }
        EXPECT_TRUE(TerminateThread(thread, 77));
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 77u);
        // Succeeds on an ended thread, whereas TerminateProcess on an ended process fails with
        // access denied.
        EXPECT_TRUE(TerminateThread(thread, 1)); // already ended: nothing to do
        CloseHandle(thread);
    }
    CloseHandle(event);
}

TEST_F(Threads, PriorityIsKept) {
    // Created suspended so that the thread can't end while its priority is being changed.
    HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, nullptr, CREATE_SUSPENDED, nullptr);
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    for (int priority : {THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_IDLE}) {
        EXPECT_TRUE(SetThreadPriority(thread, priority));
        EXPECT_EQ(GetThreadPriority(thread), priority);
    }
    // The values just outside the range of Windows CE, where priorities go from 0, the most
    // urgent, to 7, idle.
    for (int priority : {-1, 8}) {
        EXPECT_FALSE(SetThreadPriority(thread, priority));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The two refused calls left the last accepted priority in place.
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    // The following tests run on this same thread, so the raised priority must not stay.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
    // Lets the suspended thread run to its end; the wait below would otherwise never return.
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// ---- The platform's viewers -----------------------------------------------------------------

std::string ReadHostFile(const std::filesystem::path& file) {
    // Binary mode keeps the line ends as they are, so "\r\n" can be compared exactly. A file that
    // can't be opened gives an empty string rather than an error.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Processes, ViewersRecordTheirCommandLineAndKeepRunning) {
    // A line consists of the program's name as spelled in the image, a tab, the command line in
    // UTF-8 and "\r\n". The character U+00E9 therefore becomes the two bytes C3 A9, and an empty
    // command line still leaves the tab.
    const struct {
        const char16_t* program;
        const char16_t* commandLine;
        std::string line;
    } cases[] = {
        {u"peghelp.exe", u"file:ZEPHelp.htm#Main_Contents",
         "PEGHELP.exe\tfile:ZEPHelp.htm#Main_Contents\r\n"},
        {u"\\Windows\\IExplore.exe", u"http://example.com/\u00e9t\u00e9",
         "IExplore.exe\thttp://example.com/\xc3\xa9t\xc3\xa9\r\n"},
        {u"IEXPLORE.EXE", u"", "IExplore.exe\t\r\n"},
    };
    // Grows by one line for each program, because the viewers append to one shared file; a viewer
    // that overwrote it would fail from the second row on.
    std::string expected;
    for (const auto& c : cases) {
        std::u16string line = c.commandLine;
        PROCESS_INFORMATION info{};
        // Called directly rather than through Start, which would wait without limit for the
        // TestProgramStarted event.
        ASSERT_TRUE(CreateProcessW(c.program, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &info));
        // The viewer has written its line once it waits for messages.
        ASSERT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
        expected += c.line;
        EXPECT_EQ(ReadHostFile(host::HostPathOf(u"\\Temp\\Launched.txt")), expected);
        EXPECT_TRUE(Running(info.dwProcessId));
        // Viewers stay open until told to quit, so each is ended before the next row starts.
        ASSERT_TRUE(PostThreadMessageW(info.dwThreadId, WM_QUIT, 0, 0));
        EXPECT_EQ(Finish(info), 0u);
    }
}

} // namespace
