// Running the device: the driver chain, boot, programs and escapes.
#include "device_run.h"

#include <cstdio>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "pphost.h"
#include "windows.h"

namespace emu {

std::string ApplySelectedConfig() {
    DisplayConfig defaults;
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = -1;
    LoadConfigList(&defaults, &list, &count, &selected);
    LocalFree(list);
    if (selected < -1) {
        for (const DriverEntry* entry :
             {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY, &KEYBOARD_DRIVER_ENTRY})
            SwapDriver(*entry, FALSE);
        std::printf("Wide canvas: off (selected %d)\n", selected);
        return "wide canvas off";
    }
    // A device without the product (not installed yet) keeps its own drivers.
    if (host::HostPathOf(u"\\Windows\\" + std::u16string(ZEP_FILE_VIDEO_FILTER)).empty()) {
        for (const DriverEntry* entry :
             {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY, &KEYBOARD_DRIVER_ENTRY})
            SwapDriver(*entry, FALSE);
        std::printf("Wide canvas: not installed, the device's own drivers stay\n");
        return "wide canvas not installed";
    }
    EnableDriverChain();
    // Without its filter module an input entry would name a driver that cannot be loaded.
    for (const DriverEntry* entry : {&TOUCH_DRIVER_ENTRY, &KEYBOARD_DRIVER_ENTRY}) {
        if (!host::HostPathOf(u"\\Windows\\" + std::u16string(entry->FilterName)).empty())
            continue;
        SwapDriver(*entry, FALSE);
        std::printf("Wide canvas: no %s in \\Windows, the device's own driver stays\n",
                    host::ToUtf8(entry->FilterName).c_str());
    }
    DisplayConfig config;
    GetCurrentConfig(&config);
    WCHAR text[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(text, config);
    std::printf("Wide canvas: selected %d, in force %s\n", selected, host::ToUtf8(text).c_str());
    return host::ToUtf8(text);
}

bool StartDevice() {
    if (host::Boot())
        return true;
    std::fprintf(stderr, "ppcemu: the device did not boot: its display driver failed\n");
    return false;
}

namespace {

bool Start(const std::u16string& program, const std::u16string& arguments,
           PROCESS_INFORMATION* info) {
    std::u16string commandLine = arguments;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, info))
        return true;
    std::fprintf(stderr, "ppcemu: cannot start %s\n", host::ToUtf8(program).c_str());
    return false;
}

} // namespace

int RunProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs) {
    PROCESS_INFORMATION info{};
    if (!Start(program, arguments, &info))
        return -1;
    CloseHandle(info.hThread);
    DWORD exitCode = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}

int ShowProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs) {
    PROCESS_INFORMATION info{};
    if (!Start(program, arguments, &info))
        return -1;
    CloseHandle(info.hProcess);
    const bool idle = host::WaitThreadIdle(info.dwThreadId, timeoutMs);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(info.hThread, &exitCode);
    CloseHandle(info.hThread);
    if (exitCode == STILL_ACTIVE && !idle)
        return -1;
    return static_cast<int>(exitCode);
}

bool LaunchProgram(const std::u16string& program, const std::u16string& arguments,
                   DWORD timeoutMs) {
    PROCESS_INFORMATION info{};
    if (!Start(program, arguments, &info))
        return false;
    CloseHandle(info.hProcess);
    // False both when the thread ended and on time-out; the thread's exit code tells which.
    const bool idle = host::WaitThreadIdle(info.dwThreadId, timeoutMs);
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(info.hThread, &exitCode);
    CloseHandle(info.hThread);
    if (exitCode != STILL_ACTIVE)
        std::printf("launch %s: process %lu: WinMain returned %ld\n", host::ToUtf8(program).c_str(),
                    static_cast<unsigned long>(info.dwProcessId), static_cast<long>(exitCode));
    else
        std::printf("launch %s: process %lu %s\n", host::ToUtf8(program).c_str(),
                    static_cast<unsigned long>(info.dwProcessId),
                    idle ? "waits for input" : "still busy");
    return true;
}

int ScreenEscape(ULONG code, const void* input, int inputSize, void* output, int outputSize) {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int result = ExtEscape(screen, static_cast<int>(code), inputSize,
                                 static_cast<LPCSTR>(input), outputSize,
                                 static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

} // namespace emu
