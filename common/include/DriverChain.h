// The driver chain: the three registry entries from which the graphics system takes its
// display, touch and keyboard drivers at start, switching each between the device's own driver
// and the product's filter, the safety path that switches the chain off when a filter cannot
// work, and the soft reset that makes a change take effect.
//
// An entry is switched on when its value names the filter and the saved-driver value of the
// same key names the device's own driver (the filter loads that driver itself); it is switched
// off when the saved-driver value is absent and the value names the device driver.
#pragma once

#include "DisplayConfig.h"
#include "ProductNames.h"
#include "windows.h"

// One entry of the chain; every key lives under HKEY_LOCAL_MACHINE.
struct DriverEntry {
    LPCWSTR KeyPath;        // the entry's key
    LPCWSTR ValueName;      // the value the graphics system reads at start
    LPCWSTR SavedValueName; // the device's own driver while the filter is named
    LPCWSTR DeviceDefault;  // the device driver assumed when the value is missing
    LPCWSTR FilterName;     // the product's filter library
};

inline constexpr DriverEntry DISPLAY_DRIVER_ENTRY = {
    ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY, ZEP_VALUE_OLD_DRIVER_NAME,
    ZEP_DEVICE_DISPLAY_DRIVER, ZEP_FILE_VIDEO_FILTER};
inline constexpr DriverEntry TOUCH_DRIVER_ENTRY = {ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME,
                                                   ZEP_VALUE_OLD_DRIVER_NAME,
                                                   ZEP_DEVICE_TOUCH_DRIVER, ZEP_FILE_TOUCH_FILTER};
inline constexpr DriverEntry KEYBOARD_DRIVER_ENTRY = {
    ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME, ZEP_VALUE_OLD_DRIVER_NAME,
    ZEP_DEVICE_KEYBOARD_DRIVER, ZEP_FILE_KEYBOARD_FILTER};

// Switches one entry. On: unless the value (the device default when it is missing) already
// names the filter, without regard to case, the value is saved under `savedValueName` and the
// filter becomes the value; a value that already names the filter changes nothing. Off: a saved
// driver becomes the value again and the saved value is deleted; without a saved driver
// nothing changes. Switching on without a filter name, or with neither a value nor a default to
// save, changes nothing. Registry failures are ignored. Returns true.
BOOL SwapDriver(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR savedValueName, LPCWSTR deviceDefault,
                LPCWSTR filterName, BOOL switchOn);
inline BOOL SwapDriver(const DriverEntry& entry, BOOL switchOn) {
    return SwapDriver(entry.KeyPath, entry.ValueName, entry.SavedValueName, entry.DeviceDefault,
                      entry.FilterName, switchOn);
}

// Switches the display, touch and keyboard entries on. Takes effect at the next reset.
// Returns true.
BOOL EnableDriverChain();

// The safety path for a filter that cannot work: the three entries get their device drivers
// back (an entry still naming its filter, its saved driver lost, gets the device default),
// "CurrentConfig" becomes -2 (no configuration selected) and the device is reset without a
// message. Returns only where the reset did not happen.
void DisableDriverChain();

// Requests a soft reset of the device. Where the device does not reset and `showMessage` is
// set, tells the user to press the reset button.
void SoftReset(BOOL showMessage);

// The start-up rule of a filter, run from its library entry: remembers the module, reads the
// device driver the filter is to load from the entry's saved-driver value (the safety path
// runs when it is missing), makes the display filter switch off the graphics system's
// animations, and switches the entry off for the next start unless the configuration in force
// keeps the wide canvas over a reset. Runs once per load of the library; later calls return at
// once.
void FilterStartupCheck(HMODULE module, const DriverEntry& entry);

// What the start-up check remembered: the filter's module, and the device driver it read (empty
// before the check or when the saved-driver value was missing).
HMODULE FilterModuleHandle();
LPCWSTR FilterDeviceDriverName();

// Loads the device driver the start-up check read. Null when there is none, when it cannot be
// loaded, or when the name leads back to the calling filter itself (the filter would pass every
// call to itself without end).
HMODULE LoadFilterDeviceDriver();

// An export of a module by its name, as the entry type the caller knows it by; null when the
// module has none. Through the generic function type: an export's real type is known only by
// its name.
template <class Entry>
Entry ExportOf(HMODULE module, LPCWSTR name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

// True when the display filter runs (it answers its presence escape), or when the registry
// names it as the display driver for the next start.
BOOL IsCanvasActive();

// True when applying `config` needs a reset: the wide canvas is off and the new configuration
// is not panel-sized and unrotated, or the virtual size changes, or a panel-sized extent is
// involved and the rotation swaps portrait and landscape.
BOOL ConfigNeedsReset(const DisplayConfig& config);
