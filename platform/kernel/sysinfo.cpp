// System information: version, processor, system parameters, wall-clock time and the
// hardware layer's I/O controls.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "kernel.h"
#include "pphost.h"

namespace {

// Answers device queries about version, processor, parameters and time, and passes a reboot
// request to the host. The host side stores the system description, work area and reboot handler
// through setters, and the device calls read them back; one mutex covers that shared state.
// Readers take a copy under the lock and work on it afterwards, so a query sees one consistent
// description. Time comes straight from the host clock and needs no lock. Most failures set a last
// error and return FALSE.
constexpr WORD kProcessorArchitectureArm = 5;
constexpr DWORD kProcessorStrongArm = 2577;

std::mutex gInfoMutex; // guards everything below
host::SystemInfo gInfo;
RECT gWorkArea{0, 26, 240, 320}; // below the navigation bar of a 240 x 320 panel
std::function<bool()> gRebootHandler;

// Copies text with its NUL into a caller's buffer of `bytes` bytes; nothing when it does not
// fit.
BOOL CopyText(const std::u16string& text, UINT bytes, PVOID buffer) {
    // The size is in bytes and counts the NUL: a three-character text needs (3 + 1) * 2 = 8, so a
    // 7-byte buffer fails with nothing written.
    const size_t needed = (text.size() + 1) * sizeof(char16_t);
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (bytes < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    return TRUE;
}

void ToSystemTime(const std::tm& parts, long nanoseconds, SYSTEMTIME* time) {
    // The C library counts years from 1900 and months from 0, so tm_year 103 and tm_mon 0 become
    // 2003 and 1.
    time->wYear = static_cast<WORD>(parts.tm_year + 1900);
    time->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    time->wDay = static_cast<WORD>(parts.tm_mday);
    time->wHour = static_cast<WORD>(parts.tm_hour);
    time->wMinute = static_cast<WORD>(parts.tm_min);
    // A leap second is shown as the last second of its minute.
    time->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    // Division truncates, so 999999999 ns gives 999 and never rolls over to 1000.
    time->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// The wall clock's time now. PPC_WALL_CLOCK (seconds since 1970, UTC) stops the clock at that
// instant, so that tests and scripts see the same time on every run: the navigation bar's clock
// then never turns while a test compares what the panel shows.
timespec WallClockNow() {
    static const char* const held = std::getenv("PPC_WALL_CLOCK");
    static const long long heldSeconds = [] {
        if (!held || !*held)
            return -1LL;
        char* end = nullptr;
        const long long seconds = std::strtoll(held, &end, 10);
        return *end == '\0' && seconds >= 0 ? seconds : -1LL;
    }();
    timespec now{};
    if (heldSeconds >= 0)
        now.tv_sec = static_cast<time_t>(heldSeconds);
    else
        ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

namespace kernel {

void SetWorkArea(const RECT& area) {
    std::lock_guard guard(gInfoMutex);
    gWorkArea = area;
}

} // namespace kernel

namespace host {

void SetSystemInfo(const SystemInfo& info) {
    std::lock_guard guard(gInfoMutex);
    gInfo = info;
}

SystemInfo CurrentSystemInfo() {
    std::lock_guard guard(gInfoMutex);
    return gInfo;
}

void SetRebootHandler(std::function<bool()> handler) {
    std::lock_guard guard(gInfoMutex);
    gRebootHandler = std::move(handler);
}

} // namespace host

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // The caller must fill in the size field first; a larger structure is accepted, but only the
    // fields of OSVERSIONINFOW are written.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto current = host::CurrentSystemInfo();
    info->dwMajorVersion = current.majorVersion;
    info->dwMinorVersion = current.minorVersion;
    info->dwBuildNumber = current.buildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT /*winIni*/) {
    switch (action) {
    case SPI_GETOEMINFO:
        // CurrentSystemInfo locks and unlocks by itself, and its temporary copy lives until
        // CopyText returns. The mutex is not recursive, so the lock must not be taken around the
        // whole switch.
        return CopyText(host::CurrentSystemInfo().oemInfo, uiParam, param);
    case SPI_GETPLATFORMTYPE:
        return CopyText(host::CurrentSystemInfo().platformType, uiParam, param);
    case SPI_GETWORKAREA: {
        if (!param) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::lock_guard guard(gInfoMutex);
        // uiParam is not consulted here, so param must have room for a whole RECT.
        std::memcpy(param, &gWorkArea, sizeof gWorkArea);
        return TRUE;
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info)
        return;
    *info = SYSTEM_INFO{};
    info->wProcessorArchitecture = kProcessorArchitectureArm;
    info->dwPageSize = 4096;
    // The application address range of a device process (32-bit, first 64 KB reserved).
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(uintptr_t{0x7FFFFFFF});
    info->dwActiveProcessorMask = 1;
    info->dwNumberOfProcessors = 1;
    info->dwProcessorType = kProcessorStrongArm;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 4;
    info->wProcessorRevision = 0;
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (!time)
        return;
    const timespec now = WallClockNow();
    std::tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    ToSystemTime(parts, now.tv_nsec, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (!time)
        return;
    const timespec now = WallClockNow();
    std::tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    ToSystemTime(parts, now.tv_nsec, time);
}

BOOL KernelIoControl(DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned) {
    if (returned)
        *returned = 0;
    if (code != IOCTL_HAL_REBOOT) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // The reboot request carries no data, so a buffer or a nonzero size in either direction is
    // refused before the handler is looked up.
    if (in || inSize || out || outSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::function<bool()> handler;
    {
        std::lock_guard guard(gInfoMutex);
        handler = gRebootHandler;
    }
    // The handler runs without the lock: a reset calls back into the platform.
    if (!handler || !handler()) {
        // A handler that returns false is reported exactly like having no handler.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}
