// KelvaroDisabler.exe: takes another screen-rotation product, Kelvaro, out of the device's
// start so that it can be removed. That product replaces the device's drivers through the
// registry and starts a program of its own at every boot, which keeps its files in use; the
// disabler writes the device's own display, keyboard and touch drivers back, ends and deletes
// that start-up program, and resets the device. It has no window: it asks and reports through
// message boxes.
#include "DriverChain.h"
#include "ProcessHelpers.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "windows.h"

namespace {

constexpr WCHAR kCaption[] = u"Kelvaro Disabler";
constexpr WCHAR kQuestion[] = u"This program will disabled Kelvaro on your device so that you "
                              u"may uninstall it.\r\n\r\nIt will require your system to reset.";
constexpr WCHAR kCannotEndFormat[] =
    u"Could not terminate %s. Error Code %d.\r\nYou will need to manually delete the file %s.";
constexpr UINT kFlags = MB_TOPMOST | MB_ICONEXCLAMATION | MB_OKCANCEL; // 0x40031

// The device's own drivers, as they are named on the devices Kelvaro was made for.
constexpr WCHAR kDeviceDisplay[] = u"DDI.DLL";
constexpr WCHAR kDeviceKeyboard[] = u"keybddr.dll";
constexpr WCHAR kDeviceTouch[] = u"touch.dll";
// What names the other product's touch driver, found in the name in any case.
constexpr WCHAR kKelvaroTouch[] = u"kelvarotouch";
constexpr WCHAR kKelvaroProgram[] = u"kelvarorun.exe";
constexpr WCHAR kKelvaroProgramFile[] = u"\\windows\\startup\\kelvarorun.exe";

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (MessageBoxW(nullptr, kQuestion, kCaption, kFlags) == IDCANCEL)
        return 0;

    // Registry failures are ignored: the reset then shows what is left, and the tool can run
    // again.
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_DISPLAY_DRIVERS, ZEP_VALUE_DISPLAY, REG_SZ,
                  kDeviceDisplay);
    WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                  kDeviceKeyboard);
    WCHAR touch[ZEP_DRIVER_NAME_BYTES / sizeof(WCHAR)] = {};
    ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME, kDeviceTouch,
                 ZEP_DRIVER_NAME_BYTES, touch);
    _wcslwr(touch);
    if (wcsstr(touch, kKelvaroTouch))
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_TOUCH_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                      kDeviceTouch);

    if (!TerminateProcessByName(kKelvaroProgram)) {
        WCHAR text[512];
        swprintf(text, kCannotEndFormat, kKelvaroProgram, static_cast<int>(GetLastError()),
                 kKelvaroProgramFile);
        MessageBoxW(nullptr, text, kCaption, kFlags);
    }
    // Deleted whatever the step before gave: a program still running keeps its file, which the
    // message above asks the user to delete.
    DeleteFileW(kKelvaroProgramFile);
    SoftReset(TRUE);
    return 0;
}
