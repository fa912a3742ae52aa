// GWES's boot and shutdown. GWES.EXE is a process of the platform: its main thread reads the
// driver chain from the registry, brings up the display driver through its entry table, starts
// the touch and keyboard drivers with GWES's input callbacks, runs the shortcuts of the
// start-up folder, and then waits for the device to stop.
//
// The drivers come down in one of two ways: in order, when the host shuts the device down (the
// main thread is told to stop and disables them itself), or while the main thread unwinds
// because its process was ended (a soft reset, the image being closed); a guard on the main
// thread's stack then disables what is still up, so that no driver entry is left in
// gwes::Display() once its module is unloaded.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "boot.h"
#include "controls.h"
#include "gdi.h"
#include "gwes.h"
#include "pphw.h"
#include "process.h"
#include "window.h"

namespace gwes {
namespace {

constexpr char16_t kGwesFileName[] = u"gwes.exe";

constexpr char16_t kDisplayKey[] = u"System\\GDI\\Drivers";
constexpr char16_t kDisplayValue[] = u"Display";
constexpr char16_t kDisplayDefault[] = u"DDI.DLL";
constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kTouchDefault[] = u"TOUCH.DLL";
constexpr char16_t kKeyboardKey[] = u"HARDWARE\\DEVICEMAP\\KEYBD";
constexpr char16_t kKeyboardDefault[] = u"keybddr.dll";
constexpr char16_t kDriverNameValue[] = u"DriverName";
// The touch calibration GWES applies at boot: the raw readings of the driver's calibration
// points, in their order, as "x,y" pairs separated by blanks.
constexpr char16_t kCalibrationValue[] = u"CalibrationData";

constexpr char16_t kStartUpPattern[] = u"\\Windows\\StartUp\\*.lnk";
constexpr char16_t kStartUpFolder[] = u"\\Windows\\StartUp\\";
constexpr char16_t kWindowsFolder[] = u"\\Windows\\";
constexpr char16_t kRomShortcutPattern[] = u"\\Windows\\*.lnk";
constexpr char16_t kProgramsFolder[] = u"\\Windows\\Start Menu\\Programs\\";

// More mode bytes than any driver reports: a larger answer is taken as broken.
constexpr ULONG kMostModeBytes = 1 << 20;
// Shortcut files hold one command line; more than this is not a shortcut.
constexpr DWORD kMostShortcutBytes = 4096;

// The device, guarded by the kernel lock.
struct DeviceState {
    std::shared_ptr<kernel::Process> gwes; // the GWES.EXE of the last boot (null before)
    unsigned bootSerial = 0;               // boots started
    unsigned finishedSerial = 0;           // the last boot whose sequence finished
    bool lastDisplayUp = false;            // ... and whether it brought the display up
    unsigned stopSerial = 0;               // boots up to this one are asked to stop in order
    bool up = false;                       // GWES.EXE of the last boot runs its main thread
    int bootCount = 0;                     // since the image was opened
};

DeviceState& Device() {
    static auto* state = new DeviceState;
    return *state;
}

// Serialises the host's Boot and Shutdown.
std::mutex& HostControl() {
    static auto* lock = new std::mutex;
    return *lock;
}

// What the boot brought up, for the teardown. Each flag is cleared just before its step runs,
// so that a teardown cut short by the end of the process goes on with the next step.
struct Drivers {
    bool displayEntries = false; // DrvEnableDriver filled gwes::Display().entries
    bool pdev = false;
    bool surface = false;
    bool announced = false; // OnDisplayEnabled ran
    PFN_TouchPanelDisable touchDisable = nullptr;
    bool touchEnabled = false;
};

void Teardown(Drivers& drivers) {
    {
        std::lock_guard lock(DisplayLock());
        DisplayDriver& display = Display();
        if (drivers.announced) {
            drivers.announced = false;
            OnDisplayDisabled();
        }
        display.enabled = false;
        if (drivers.surface) {
            drivers.surface = false;
            if (display.entries.DrvDisableSurface)
                display.entries.DrvDisableSurface(display.pdev);
        }
        if (drivers.pdev) {
            drivers.pdev = false;
            if (display.entries.DrvDisablePDEV)
                display.entries.DrvDisablePDEV(display.pdev);
        }
        if (drivers.displayEntries) {
            drivers.displayEntries = false;
            display = DisplayDriver{};
        }
    }
    if (drivers.touchEnabled) {
        drivers.touchEnabled = false;
        SetTouchDriverInUse(nullptr);
        if (drivers.touchDisable)
            drivers.touchDisable();
    }
}

// Tears down what is still up when the main thread unwinds (its process was ended). Platform
// calls made while a thread unwinds do not unwind it again, so the teardown runs to its end.
class TeardownOnUnwind {
  public:
    explicit TeardownOnUnwind(Drivers& drivers) : drivers_(drivers) {}
    ~TeardownOnUnwind() {
        if (std::uncaught_exceptions() > 0)
            Teardown(drivers_);
    }
    TeardownOnUnwind(const TeardownOnUnwind&) = delete;
    TeardownOnUnwind& operator=(const TeardownOnUnwind&) = delete;

  private:
    Drivers& drivers_;
};

// Marks the device down when the main thread of its GWES.EXE ends, whichever way it ends.
class MarkDownAtEnd {
  public:
    explicit MarkDownAtEnd(unsigned serial) : serial_(serial) {}
    ~MarkDownAtEnd() {
        std::lock_guard guard(kernel::Lock());
        DeviceState& device = Device();
        if (device.bootSerial == serial_)
            device.up = false;
        kernel::WakeWaiters();
    }
    MarkDownAtEnd(const MarkDownAtEnd&) = delete;
    MarkDownAtEnd& operator=(const MarkDownAtEnd&) = delete;

  private:
    unsigned serial_;
};

// A string value of HKEY_LOCAL_MACHINE, or nothing when it is missing, empty or not a string.
std::optional<std::u16string> ReadString(LPCWSTR keyPath, LPCWSTR valueName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD bytes = sizeof buffer - sizeof(WCHAR); // the last unit stays the terminator
    const LONG result =
        RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || buffer[0] == 0)
        return std::nullopt;
    return std::u16string(buffer);
}

std::u16string DriverName(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR deviceDefault) {
    return ReadString(keyPath, valueName).value_or(deviceDefault);
}

template <class Entry>
Entry Export(HMODULE module, LPCWSTR name) {
    return reinterpret_cast<Entry>(GetProcAddressW(module, name));
}

void Complain(const char* what, std::u16string_view name) {
    std::fprintf(stderr, "gwes: %s %s\n", what, host::ToUtf8(name).c_str());
}

// Enables the display driver through its entry table (the display lock held): driver, modes,
// PDEV, primary surface. On failure every step taken is undone and the display record is
// empty again.
bool EnableDisplayEntries(PFN_DrvEnableDriver enableDriver, HMODULE module, Drivers& drivers) {
    DisplayDriver& display = Display();
    display = DisplayDriver{};
    DRVENABLEDATA entries{};
    if (!enableDriver(DDI_DRIVER_VERSION, sizeof entries, &entries, EngineCallbacks()))
        return false;
    display.module = module;
    display.entries = entries;
    drivers.displayEntries = true;
    auto fail = [&] {
        Teardown(drivers);
        return false;
    };

    // The modes: their size first, then the modes themselves; the first is the one used.
    if (!entries.DrvGetModes || !entries.DrvEnablePDEV || !entries.DrvEnableSurface)
        return fail();
    const ULONG bytes = entries.DrvGetModes(nullptr, 0, nullptr);
    if (bytes < sizeof(DEVMODEW) || bytes > kMostModeBytes)
        return fail();
    std::vector<DEVMODEW> modes((bytes + sizeof(DEVMODEW) - 1) / sizeof(DEVMODEW));
    const ULONG written = entries.DrvGetModes(nullptr, bytes, modes.data());
    if (written < sizeof(DEVMODEW) || written > bytes)
        return fail();
    display.mode = modes.front();

    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    const DHPDEV pdev = entries.DrvEnablePDEV(
        &display.mode, nullptr, 0, nullptr, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo),
        sizeof devInfo, &devInfo, reinterpret_cast<HDEV>(&display), nullptr, nullptr);
    if (!pdev)
        return fail();
    display.pdev = pdev;
    display.gdiInfo = gdiInfo;
    display.devInfo = devInfo;
    drivers.pdev = true;

    const HSURF primary = entries.DrvEnableSurface(pdev);
    if (!primary)
        return fail();
    display.primary = primary;
    drivers.surface = true;
    // The engine draws on the primary surface through its SURFOBJ: a handle that is not one of
    // the engine's surfaces cannot be the screen.
    if (!SurfaceFromHandle(primary))
        return fail();

    display.enabled = true;
    drivers.announced = true;
    OnDisplayEnabled();
    return true;
}

bool EnableDisplay(Drivers& drivers) {
    const std::u16string name = DriverName(kDisplayKey, kDisplayValue, kDisplayDefault);
    const HMODULE module = LoadLibraryW(name.c_str());
    if (!module) {
        Complain("cannot load the display driver", name);
        return false;
    }
    const auto enableDriver = Export<PFN_DrvEnableDriver>(module, u"DrvEnableDriver");
    bool enabled = false;
    if (enableDriver) {
        std::lock_guard lock(DisplayLock());
        enabled = EnableDisplayEntries(enableDriver, module, drivers);
    }
    if (!enabled) {
        Complain("the display driver did not enable:", name);
        FreeLibrary(module); // outside the display lock: a module's detach may draw
        return false;
    }
    CurrentWorkArea(); // the work area follows the screen size now in force
    return true;
}

// Parses "x,y x,y ..." into raw points; nothing when the text is malformed.
std::optional<std::vector<POINT>> ParseCalibration(std::u16string_view text) {
    std::vector<POINT> points;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    auto number = [&](LONG& value) {
        const bool negative = i < text.size() && text[i] == u'-';
        if (negative)
            ++i;
        const size_t start = i;
        int64_t magnitude = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && i - start < 9)
            magnitude = magnitude * 10 + (text[i++] - u'0');
        value = static_cast<LONG>(negative ? -magnitude : magnitude);
        return i > start && (i == text.size() || text[i] < u'0' || text[i] > u'9');
    };
    skipBlanks();
    while (i < text.size()) {
        POINT point{};
        if (!number(point.x) || i >= text.size() || text[i++] != u',' || !number(point.y))
            return std::nullopt;
        points.push_back(point);
        skipBlanks();
    }
    return points;
}

// Applies the calibration the registry holds for the touch driver, if any: the screen points
// come from the driver (for the screen in force), the raw readings from the registry.
void ApplyStoredCalibration(HMODULE module) {
    const auto text = ReadString(kTouchKey, kCalibrationValue);
    if (!text)
        return;
    const auto raw = ParseCalibration(*text);
    const auto getCaps = Export<PFN_TouchPanelGetDeviceCaps>(module, u"TouchPanelGetDeviceCaps");
    const auto setCalibration =
        Export<PFN_TouchPanelSetCalibration>(module, u"TouchPanelSetCalibration");
    TPDC_CALIBRATION_POINT_COUNT count{};
    if (!raw || !getCaps || !setCalibration || !getCaps(TPDC_CALIBRATION_POINT_COUNT_ID, &count) ||
        count.cCalibrationPoints <= 0 ||
        count.cCalibrationPoints > kernel::kMostCalibrationPoints ||
        static_cast<size_t>(count.cCalibrationPoints) != raw->size()) {
        Complain("ignoring a touch calibration that does not fit the driver:", *text);
        return;
    }
    GDIINFO screen;
    {
        std::lock_guard lock(DisplayLock());
        screen = Display().gdiInfo;
    }
    std::vector<INT32> screenX, screenY, rawX, rawY;
    for (INT32 i = 0; i < count.cCalibrationPoints; ++i) {
        TPDC_CALIBRATION_POINT point{i, static_cast<INT32>(screen.ulHorzRes),
                                     static_cast<INT32>(screen.ulVertRes), 0, 0};
        if (!getCaps(TPDC_CALIBRATION_POINT_ID, &point))
            return;
        screenX.push_back(point.CalibrationX);
        screenY.push_back(point.CalibrationY);
        rawX.push_back((*raw)[i].x);
        rawY.push_back((*raw)[i].y);
    }
    setCalibration(count.cCalibrationPoints, screenX.data(), screenY.data(), rawX.data(),
                   rawY.data());
}

void EnableTouch(Drivers& drivers) {
    const std::u16string name = DriverName(kTouchKey, kDriverNameValue, kTouchDefault);
    const HMODULE module = LoadLibraryW(name.c_str());
    if (!module) {
        Complain("cannot load the touch driver", name);
        return;
    }
    const auto enable = Export<PFN_TouchPanelEnable>(module, u"TouchPanelEnable");
    if (!enable || !enable(TouchSampleCallback)) {
        Complain("the touch driver did not enable:", name);
        FreeLibrary(module);
        return;
    }
    drivers.touchDisable = Export<PFN_TouchPanelDisable>(module, u"TouchPanelDisable");
    drivers.touchEnabled = true;
    ApplyStoredCalibration(module);
    SetTouchDriverInUse(module);
}

void EnableKeyboard() {
    const std::u16string name = DriverName(kKeyboardKey, kDriverNameValue, kKeyboardDefault);
    const HMODULE module = LoadLibraryW(name.c_str());
    if (!module) {
        Complain("cannot load the keyboard driver", name);
        return;
    }
    BOOL started = FALSE;
    if (const auto initialize = Export<PFN_KeybdDriverInitialize>(module, u"KeybdDriverInitialize"))
        started = initialize(KeyEventCallback);
    else if (const auto initializeEx =
                 Export<PFN_KeybdDriverInitializeEx>(module, u"KeybdDriverInitializeEx"))
        started = initializeEx(KeyEventCallbackEx);
    if (!started) {
        Complain("the keyboard driver did not start:", name);
        FreeLibrary(module);
    }
}

} // namespace

// A shortcut file's command line: "<byte count>#<target>" in the device's 8-bit code page. The
// count bounds the target; a file shorter than its count gives what it holds (without a
// trailing line end). Nothing for a file that is not a shortcut.
std::optional<std::u16string> ShortcutCommandLine(std::string_view bytes) {
    size_t i = 0;
    size_t count = 0;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i < 9)
        count = count * 10 + static_cast<size_t>(bytes[i++] - '0');
    if (i == 0 || i >= bytes.size() || bytes[i] != '#')
        return std::nullopt;
    std::string_view target = bytes.substr(i + 1);
    if (count < target.size())
        target = target.substr(0, count);
    else
        while (!target.empty() &&
               (target.back() == '\r' || target.back() == '\n' || target.back() == '\0'))
            target.remove_suffix(1);
    if (target.empty())
        return std::nullopt;
    std::u16string line(target.size(), u'\0');
    const int units = MultiByteToWideChar(CP_ACP, 0, target.data(), static_cast<int>(target.size()),
                                          line.data(), static_cast<int>(line.size()));
    if (units <= 0)
        return std::nullopt;
    line.resize(static_cast<size_t>(units));
    return line;
}

std::optional<std::string> ReadSmallFile(const std::u16string& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes(kMostShortcutBytes + 1, '\0');
    DWORD read = 0;
    const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    if (!ok || read > kMostShortcutBytes)
        return std::nullopt;
    bytes.resize(read);
    return bytes;
}

namespace {

// The program a command line starts: its first word, or the text in quotation marks that opens
// it.
std::u16string ProgramOf(const std::u16string& commandLine) {
    if (!commandLine.empty() && commandLine[0] == u'"') {
        const size_t close = commandLine.find(u'"', 1);
        return commandLine.substr(1,
                                  close == std::u16string::npos ? std::u16string::npos : close - 1);
    }
    return commandLine.substr(0, commandLine.find(u' '));
}

// The shortcuts that the ROM holds in \Windows are put into the programs menu, as a cold boot
// puts a ROM's shortcuts there: each one that the menu does not hold yet and whose program the
// device has (a device without the product in its ROM gets none of the product's).
void PlaceRomShortcuts() {
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(kRomShortcutPattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::u16string> names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_INROM) &&
            !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const auto& name : names) {
        const std::u16string source = kWindowsFolder + name;
        const std::u16string target = kProgramsFolder + name;
        if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        const auto bytes = ReadSmallFile(source);
        const auto commandLine = bytes ? ShortcutCommandLine(*bytes) : std::nullopt;
        if (!commandLine ||
            GetFileAttributesW(ProgramOf(*commandLine).c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!CopyFileW(source.c_str(), target.c_str(), TRUE))
            Complain("cannot place the shortcut", target);
    }
}

// Starts the program of every shortcut in the start-up folder, in the order of their names.
void RunStartUpFolder() {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW(kStartUpPattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    for (const auto& name : names) {
        const std::u16string path = kStartUpFolder + name;
        const auto bytes = ReadSmallFile(path);
        const auto commandLine = bytes ? ShortcutCommandLine(*bytes) : std::nullopt;
        if (!commandLine) {
            Complain("not a shortcut:", path);
            continue;
        }
        std::u16string line = *commandLine; // CreateProcessW may write into its command line
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &started)) {
            Complain("cannot start", *commandLine);
            continue;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

// GWES.EXE's main thread: the boot, then the wait for the device to stop.
DWORD GwesMain(unsigned serial) {
    MarkDownAtEnd markDown(serial);
    Drivers drivers;
    TeardownOnUnwind guard(drivers);
    ResetInputState();
    const bool displayUp = EnableDisplay(drivers);
    EnableTouch(drivers);
    EnableKeyboard();
    controls::RegisterControlClasses();
    if (displayUp && !StartShell())
        std::fprintf(stderr, "gwes: the shell's windows could not be made\n");
    PlaceRomShortcuts();
    RunStartUpFolder();

    DeviceState& device = Device();
    {
        std::unique_lock lock(kernel::Lock());
        device.finishedSerial = serial;
        device.lastDisplayUp = displayUp;
        kernel::WakeWaiters();
        // Blocked like any waiting thread, so that the device can be seen idle.
        const std::function<bool()> stopAsked = [&] { return device.stopSerial >= serial; };
        kernel::BlockedScope blocked(*kernel::CurrentThread(), stopAsked);
        kernel::WaitUntil(lock, INFINITE, stopAsked);
    }
    Teardown(drivers);
    return 0;
}

bool DeviceRunning() {
    std::lock_guard guard(kernel::Lock());
    const auto& gwes = Device().gwes;
    return gwes && !gwes->ended;
}

} // namespace

BootOutcome BootDevice() {
    EnableResets();
    DeviceState& device = Device();
    unsigned serial;
    unsigned requests;
    {
        std::lock_guard guard(kernel::Lock());
        serial = ++device.bootSerial;
        ++device.bootCount;
        device.up = true;
        requests = ResetRequestsLocked();
    }
    auto process =
        kernel::CreateSystemProcess(kGwesFileName, [serial] { return GwesMain(serial); });
    if (!process) {
        std::lock_guard guard(kernel::Lock());
        device.up = false;
        return BootOutcome::ProcessEnded;
    }
    std::unique_lock lock(kernel::Lock());
    device.gwes = process;
    kernel::WaitUntil(lock, INFINITE, [&] {
        return device.finishedSerial >= serial || process->ended ||
               ResetRequestsLocked() != requests;
    });
    if (device.finishedSerial >= serial)
        return device.lastDisplayUp ? BootOutcome::DisplayUp : BootOutcome::NoDisplay;
    return ResetRequestsLocked() != requests ? BootOutcome::Superseded : BootOutcome::ProcessEnded;
}

void StopDevice() {
    DeviceState& device = Device();
    std::shared_ptr<kernel::Process> gwes;
    {
        std::lock_guard guard(kernel::Lock());
        gwes = device.gwes;
        device.stopSerial = device.bootSerial;
        kernel::WakeWaiters();
    }
    if (gwes) {
        // The main thread disables the drivers and ends; the process ends with its last thread.
        std::unique_lock lock(kernel::Lock());
        kernel::WaitUntil(lock, INFINITE, [&] {
            return gwes->ended || !kernel::FindThreadLocked(gwes->mainThreadId);
        });
    }
    host::TerminateAllProcesses();
    std::lock_guard guard(kernel::Lock());
    device.gwes = nullptr;
}

std::shared_ptr<kernel::Process> GwesProcess() {
    std::lock_guard guard(kernel::Lock());
    return Device().up ? Device().gwes : nullptr;
}

bool DeviceUpLocked() {
    return Device().up;
}

bool LastBootHadDisplay() {
    std::lock_guard guard(kernel::Lock());
    return Device().lastDisplayUp;
}

DRVENABLEDATA DisplayDriverEntries() {
    std::lock_guard guard(DisplayLock());
    return Display().enabled ? Display().entries : DRVENABLEDATA{};
}

void ForgetDeviceHistory() {
    {
        std::lock_guard guard(kernel::Lock());
        Device().bootCount = 0;
    }
    ForgetMessageBoxes();
    ForgetInputLogs();
    // The devices beside the screen and the external output belong to the image that was open.
    DisableDriverDevices();
    HwCloseExternal();
}

} // namespace gwes

namespace host {

bool Boot() {
    if (ImageFolder().empty())
        return false;
    std::lock_guard control(gwes::HostControl());
    // A device that runs is switched off first: this is a cold boot.
    gwes::DisableResets();
    if (gwes::DeviceRunning())
        gwes::StopDevice();
    switch (gwes::BootDevice()) {
    case gwes::BootOutcome::DisplayUp:
        return true;
    case gwes::BootOutcome::Superseded:
        // A soft reset asked for during the boot (a filter's safety path) boots again.
        gwes::WaitResetIdle(INFINITE);
        return gwes::LastBootHadDisplay();
    default:
        return false;
    }
}

void Shutdown() {
    std::lock_guard control(gwes::HostControl());
    gwes::DisableResets();
    gwes::StopDevice();
}

int BootCount() {
    std::lock_guard guard(kernel::Lock());
    return gwes::Device().bootCount;
}

} // namespace host
