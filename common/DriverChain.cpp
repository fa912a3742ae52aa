// Switching the driver chain, the filters' start-up rule, the safety path and the soft reset.
#include "DriverChain.h"

#include <cstdint>

#include "ConfigStore.h"
#include "RegistryHelpers.h"
#include "wingdi.h"

namespace {

constexpr size_t kDriverNameUnits = ZEP_DRIVER_NAME_BYTES / sizeof(WCHAR);

// "CurrentConfig" as the safety path stores it: -2 (index -3), out of range for every reader,
// so that the default configuration is in force.
constexpr LONG kSafetyPathSelection = -2;

// The manual-reset message, exactly as users have always seen it (caption included).
constexpr WCHAR kManualResetText[] = u"This device requires a manual reset.  Please press the "
                                     u"soft-reset button on the back of your device now.";
constexpr WCHAR kManualResetCaption[] = u"Manual Rest Required";

// What the start-up check keeps for the life of the loaded filter.
struct StartupState {
    bool done = false;
    HMODULE module = nullptr;
    WCHAR deviceDriver[kDriverNameUnits] = {};
};
StartupState gStartup;

// Reads a driver name (at most 63 characters) into a zeroed buffer. A value that does not fit
// counts as missing.
bool ReadDriverName(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR defaultName,
                    WCHAR (&name)[kDriverNameUnits]) {
    for (WCHAR& unit : name)
        unit = 0;
    return ReadRegValue(HKEY_LOCAL_MACHINE, keyPath, valueName, defaultName, sizeof name, name);
}

bool IsDisplayEntry(const DriverEntry& entry) {
    return entry.KeyPath && _wcsicmp(entry.KeyPath, ZEP_KEY_DISPLAY_DRIVERS) == 0;
}

// Switches an entry off for the safety path. Beyond the plain swap, an entry that still names
// the filter (its saved driver was lost) gets the device default: a filter left in the chain
// without a device driver would run the safety path again at every start.
void RestoreDeviceDriver(const DriverEntry& entry) {
    SwapDriver(entry, FALSE);
    WCHAR name[kDriverNameUnits];
    if (ReadDriverName(entry.KeyPath, entry.ValueName, nullptr, name) &&
        _wcsicmp(name, entry.FilterName) == 0)
        WriteRegValue(HKEY_LOCAL_MACHINE, entry.KeyPath, entry.ValueName, REG_SZ,
                      entry.DeviceDefault);
}

// True when the display filter answers its presence escape on a device context of the whole
// screen.
bool DisplayFilterAnswers() {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    const int result = ExtEscape(screen, ZEP_ESC_FILTER_PRESENT, 0, nullptr, 0, nullptr);
    ReleaseDC(nullptr, screen);
    return result == ZEP_FILTER_PRESENT_RESULT;
}

} // namespace

BOOL SwapDriver(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR savedValueName, LPCWSTR deviceDefault,
                LPCWSTR filterName, BOOL switchOn) {
    if (switchOn) {
        WCHAR current[kDriverNameUnits];
        if (!filterName || !ReadDriverName(keyPath, valueName, deviceDefault, current))
            return TRUE;
        if (_wcsicmp(current, filterName) == 0)
            return TRUE;
        WriteRegValue(HKEY_LOCAL_MACHINE, keyPath, savedValueName, REG_SZ, current);
        WriteRegValue(HKEY_LOCAL_MACHINE, keyPath, valueName, REG_SZ, filterName);
        return TRUE;
    }
    WCHAR saved[kDriverNameUnits];
    if (ReadDriverName(keyPath, savedValueName, nullptr, saved)) {
        WriteRegValue(HKEY_LOCAL_MACHINE, keyPath, valueName, REG_SZ, saved);
        DeleteRegValue(HKEY_LOCAL_MACHINE, keyPath, savedValueName);
    }
    return TRUE;
}

BOOL EnableDriverChain() {
    SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE);
    SwapDriver(TOUCH_DRIVER_ENTRY, TRUE);
    SwapDriver(KEYBOARD_DRIVER_ENTRY, TRUE);
    return TRUE;
}

void DisableDriverChain() {
    RestoreDeviceDriver(DISPLAY_DRIVER_ENTRY);
    RestoreDeviceDriver(TOUCH_DRIVER_ENTRY);
    RestoreDeviceDriver(KEYBOARD_DRIVER_ENTRY);
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, REG_DWORD,
                  &kSafetyPathSelection);
    SoftReset(FALSE);
}

void SoftReset(BOOL showMessage) {
    // On the device a reset never returns; a request that comes back failed means that the
    // device refused it and the user has to press the button.
    const BOOL reset = KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    if (!reset && showMessage)
        MessageBoxW(nullptr, kManualResetText, kManualResetCaption, MB_OK);
}

void FilterStartupCheck(HMODULE module, const DriverEntry& entry) {
    if (gStartup.done)
        return;
    gStartup.module = module;
    // A filter never guesses its device driver: without the saved name the chain is broken.
    if (!ReadDriverName(entry.KeyPath, entry.SavedValueName, nullptr, gStartup.deviceDriver))
        DisableDriverChain();
    if (IsDisplayEntry(entry)) {
        const DWORD animate = 0;
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_GWE, ZEP_VALUE_ANIMATE, REG_DWORD, &animate);
    }
    // A configuration that is not kept lasts until the next start: the device's own driver is
    // named again now, while this filter keeps running with the driver read above.
    if (!CurrentConfigKeepsCanvas())
        SwapDriver(entry, FALSE);
    gStartup.done = true;
}

HMODULE FilterModuleHandle() {
    return gStartup.module;
}

LPCWSTR FilterDeviceDriverName() {
    return gStartup.deviceDriver;
}

BOOL IsCanvasActive() {
    if (DisplayFilterAnswers())
        return TRUE;
    WCHAR display[kDriverNameUnits];
    return ReadDriverName(ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY, nullptr, display) &&
           _wcsicmp(display, ZEP_FILE_VIDEO_FILTER) == 0;
}

BOOL ConfigNeedsReset(const DisplayConfig& config) {
    if (!IsCanvasActive())
        return config.Rotation != 0 || config.Height != 0 || config.Width != 0;
    DisplayConfig current;
    GetCurrentConfig(&current);
    if (config.Width != current.Width || config.Height != current.Height)
        return TRUE;
    if (config.Width != 0 && config.Height != 0)
        return FALSE;
    // A panel-sized extent follows the panel: it changes when portrait and landscape swap.
    // Rotations come from the registry, so the difference is taken without overflow.
    const int64_t turn = static_cast<int64_t>(config.Rotation) - current.Rotation;
    return turn % 180 != 0;
}

HMODULE LoadFilterDeviceDriver() {
    const LPCWSTR name = FilterDeviceDriverName();
    if (!name || !*name)
        return nullptr;
    const HMODULE module = LoadLibraryW(name);
    if (module && module == FilterModuleHandle()) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}
