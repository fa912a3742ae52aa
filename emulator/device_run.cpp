// Running the device: the driver chain, boot, programs and escapes.
#include "device_run.h"

#include <cstdio>
#include <string>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "VideoProtocol.h"
#include "pphost.h"
#include "windows.h"

namespace emu {

namespace {

// What the boot after ApplySelectedConfig is expected to bring up, and what could make the
// filters take the safety path, so that the boot can be reported as it really went.
struct BootPlan {
    bool planned = false; // ApplySelectedConfig ran
    bool canvas = false;  // the filters are in the chain
    std::string risk;     // why the filters would not start, when that is known beforehand
};
BootPlan gPlan;

std::string FormatConfig(const DisplayConfig& config) {
    WCHAR text[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(text, config);
    return host::ToUtf8(text);
}

// The selection as stored: "CurrentConfig" - 1, -1 when missing.
int StoredSelection() {
    int selected = -1;
    LoadConfigList(nullptr, nullptr, nullptr, &selected);
    DWORD stored = 0;
    if (ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, nullptr,
                     sizeof stored, &stored))
        selected = static_cast<int>(stored - 1u);
    return selected;
}

// What the filters' start would refuse, as far as the host can tell before the boot: a chain
// entry without the device driver it saved, a device driver that is not on the device, a
// configuration whose virtual screen the display cannot serve.
std::string FilterRisk(const DisplayConfig& config) {
    for (const DriverEntry* entry :
         {&DISPLAY_DRIVER_ENTRY, &TOUCH_DRIVER_ENTRY, &KEYBOARD_DRIVER_ENTRY}) {
        WCHAR saved[64] = {};
        if (!ReadRegValue(HKEY_LOCAL_MACHINE, entry->KeyPath, entry->SavedValueName, nullptr,
                          sizeof saved - sizeof(WCHAR), saved))
            return host::ToUtf8(entry->FilterName) + " has no saved device driver (" +
                   host::ToUtf8(entry->SavedValueName) + " under " + host::ToUtf8(entry->KeyPath) +
                   ")";
        if (host::HostPathOf(u"\\Windows\\" + std::u16string(saved)).empty())
            return "the device driver " + host::ToUtf8(saved) + " that " +
                   host::ToUtf8(entry->FilterName) + " loads is not on the device";
    }
    const host::DeviceModel model = host::CurrentDeviceModel();
    const LONG pw = model.panelWidth;
    const LONG ph = model.panelHeight;
    const bool rotation = config.Rotation == 0 || config.Rotation == 90 || config.Rotation == 180 ||
                          config.Rotation == 270;
    const bool turned = config.Rotation == 90 || config.Rotation == 270;
    const LONG aw = turned ? ph : pw;
    const LONG ah = turned ? pw : ph;
    const LONG vw = config.Width != 0 ? config.Width : aw;
    const LONG vh = config.Height != 0 ? config.Height : ah;
    if (!rotation)
        return "the configuration's rotation " + std::to_string(config.Rotation) +
               " is not 0, 90, 180 or 270";
    if (vw < 1 || vh < 1 || vw > 65535 || vh > 65535)
        return "the configuration's virtual screen " + std::to_string(vw) + "x" +
               std::to_string(vh) + " is not 1 to 65535 pixels each way";
    if (vw < aw || vh < ah)
        return "the configuration's virtual screen " + std::to_string(vw) + "x" +
               std::to_string(vh) + " does not cover the " + std::to_string(pw) + "x" +
               std::to_string(ph) + " panel turned by " + std::to_string(config.Rotation) +
               " degrees (at least " + std::to_string(aw) + "x" + std::to_string(ah) + ")";
    return {};
}

// A device whose ROM holds the product has it installed in \Windows, as a ROM build's registry
// says: the installation directory is where the display filter's popup menu and the control
// program find the manager. An installed product has its own.
void RecordRomInstallation() {
    const std::u16string manager = u"\\Windows\\" + std::u16string(ZEP_FILE_MANAGER);
    const DWORD attributes = GetFileAttributesW(manager.c_str());
    WCHAR directory[ZEP_INSTALL_DIR_BYTES / sizeof(WCHAR)];
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_INROM) ||
        GetInstallDir(directory))
        return;
    WCHAR appKey[MAX_PATH];
    _snwprintf(appKey, MAX_PATH, ZEP_FORMAT_PATH, ZEP_KEY_APPS, ZEP_APP_NAME);
    WriteRegValue(HKEY_LOCAL_MACHINE, appKey, ZEP_VALUE_INSTALL_DIR, REG_SZ, u"\\Windows");
}

} // namespace

std::string ApplySelectedConfig() {
    RecordRomInstallation();
    gPlan = {};
    gPlan.planned = true;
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
    gPlan.canvas = true;
    gPlan.risk = FilterRisk(config);
    // What is really in force is known once the device is up (StartDevice says it).
    const std::string text = FormatConfig(config);
    std::printf("Wide canvas: selected %d, starting %s\n", selected, text.c_str());
    return text;
}

namespace {

// After the boot: what the display filter really has in force (its live configuration, the
// panel's defaults applied and the zoom decided), or that the filters took the safety path
// and why, or that the wide canvas is off.
void ReportBoot() {
    if (!gPlan.planned)
        return;
    gPlan.planned = false;
    host::WaitDeviceIdle(2000);
    DisplayConfig live{};
    if (ScreenEscape(video_protocol::kEscapeGetConfig, nullptr, 0, &live, sizeof live) > 0) {
        std::printf("Wide canvas: in force %s\n", FormatConfig(live).c_str());
        return;
    }
    if (gPlan.canvas && StoredSelection() == -3) {
        std::printf("Wide canvas: the safety path was taken at the boot: %s; the device was reset "
                    "with its own drivers (selected -3)\n",
                    gPlan.risk.empty() ? "a filter could not start (a driver or its memory failed)"
                                       : gPlan.risk.c_str());
    }
    std::printf("Wide canvas: off, the device's own drivers are in force\n");
}

} // namespace

bool StartDevice() {
    if (host::Boot()) {
        // A boot that took the safety path has reset the device: that boot is the one to see.
        host::WaitBooted(60000);
        ReportBoot();
        return true;
    }
    std::fprintf(stderr, "ppcemu: the device did not boot: its display driver failed\n");
    if (gPlan.planned && !gPlan.risk.empty())
        std::fprintf(stderr, "ppcemu: %s\n", gPlan.risk.c_str());
    gPlan.planned = false;
    return false;
}

namespace {

// On success the caller owns the process and thread handles in info and must close both. On
// failure the message has already been printed.
bool Start(const std::u16string& program, const std::u16string& arguments,
           PROCESS_INFORMATION* info) {
    // CreateProcessW takes a writable command line, so the const arguments are copied into a local
    // string.
    std::u16string commandLine = arguments;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, nullptr, info))
        return true;
    std::fprintf(stderr, "ppcemu: cannot start %s\n", host::ToUtf8(program).c_str());
    return false;
}

} // namespace

// Returns the exit code, or -1 if the program didn't start. On time-out the process is left
// running and the result is STILL_ACTIVE (259).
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

// Returns STILL_ACTIVE (259) when the program is up and waiting for input, which is the value
// DemoCommand tests for. A program that ended gives its own exit code; one that didn't start, or
// is still busy at the time-out, gives -1.
int ShowProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs) {
    PROCESS_INFORMATION info{};
    if (!Start(program, arguments, &info))
        return -1;
    CloseHandle(info.hProcess);
    const bool idle = host::WaitThreadIdle(info.dwThreadId, timeoutMs);
    // The code is read after the wait, so a thread that ended during it is reported with its real
    // exit code. Reading it needs the thread handle, which is why only the process handle is
    // closed earlier.
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeThread(info.hThread, &exitCode);
    CloseHandle(info.hThread);
    if (exitCode == STILL_ACTIVE && !idle)
        return -1;
    return static_cast<int>(exitCode);
}

// Returns true once the program has started, even if it then ends or stays busy; that outcome is
// only printed.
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
    const int result =
        ExtEscape(screen, static_cast<int>(code), inputSize, static_cast<LPCSTR>(input), outputSize,
                  static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

} // namespace emu
