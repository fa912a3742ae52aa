// A program the process tests start. Its command line says what to do:
//   exit N            return N from WinMain
//   wait              run a message loop; return the WM_QUIT code
//   spin              call Sleep(1) forever
//   worker            start a thread that spins, then run a message loop
//   load NAME         load the module NAME (exit code 100 when that fails), then run a message
//                     loop
//   exitprocess N     start a thread that spins, then ExitProcess(N)
//   exitthread N      ExitThread(N)
//   terminateself N   TerminateProcess(GetCurrentProcess(), N)
//   guarded           run a message loop with a guard on the stack whose destructor waits for
//                     an event that nobody sets
// It first signals the named event "TestProgramStarted". Exit code 99 means code ran that
// should never run; 98 that the platform gave the program inconsistent facts about itself.
#include <string>

#include "windows.h"

namespace {

constexpr int kUnreachable = 99;
constexpr int kInconsistent = 98;

DWORD WINAPI Spin(LPVOID) {
    for (;;)
        Sleep(1);
}

int MessageLoop() {
    MSG msg;
    BOOL result;
    while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    }
    return result == 0 ? static_cast<int>(msg.wParam) : kUnreachable;
}

int Number(std::u16string_view text) {
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

struct Guard {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Guard() = default;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
        // Runs while the thread unwinds after its process was terminated: the wait must not
        // hold the thread.
        WaitForSingleObject(never, INFINITE);
        CloseHandle(never);
    }
};

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, u"TestProgramStarted");
    SetEvent(started);
    CloseHandle(started);

    const std::u16string line = commandLine;
    if (line != GetCommandLineW() || GetModuleHandleW(nullptr) != instance)
        return kInconsistent;
    const size_t blank = line.find(u' ');
    const std::u16string command = line.substr(0, blank);
    const std::u16string argument = blank == std::u16string::npos ? u"" : line.substr(blank + 1);

    if (command == u"exit")
        return Number(argument);
    if (command == u"wait")
        return MessageLoop();
    if (command == u"spin")
        Spin(nullptr);
    if (command == u"worker") {
        CloseHandle(CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr));
        return MessageLoop();
    }
    if (command == u"load") {
        if (!LoadLibraryW(argument.c_str()))
            return 100;
        return MessageLoop();
    }
    if (command == u"exitprocess") {
        CloseHandle(CreateThread(nullptr, 0, Spin, nullptr, 0, nullptr));
        ExitProcess(static_cast<UINT>(Number(argument)));
    }
    if (command == u"exitthread")
        ExitThread(static_cast<DWORD>(Number(argument)));
    if (command == u"terminateself") {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(Number(argument)));
        return kUnreachable;
    }
    if (command == u"guarded") {
        Guard guard;
        return MessageLoop();
    }
    return kUnreachable;
}
