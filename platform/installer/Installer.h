// The platform's application installer: installs a package (a cabinet with its manifest, see
// PackageManifest.h) on the device and removes an installed application again. The device's
// installer program and the emulator's install and uninstall commands run this code on the
// device.
//
// Installing is all or nothing: the package is read and checked whole before anything is
// written (a damaged cabinet, a manifest path that leads outside its destination, files that do
// not fit the device's storage are refused), a cancel from the setup library's Install_Init
// comes before any change, and a failure while copying or writing (or an Install_Exit that
// asks for it) puts back every file, folder, key and value as it was.
//
// What an installation made is recorded under HKEY_LOCAL_MACHINE "Software\Apps\<name>":
// "Instl" (1), "InstallDir", and for the removal "Files", "Folders", "RegKeys", "RegValues"
// (REG_MULTI_SZ; a value as "key<TAB>name") and "SetupDll", the setup library's copy kept in
// "\Windows\AppMgr" for the removal's calls.
#pragma once

#include <string>

#include "windows.h"

namespace installer {

enum class Outcome { Done, Cancelled, Failed };

struct Result {
    Outcome outcome;
    std::u16string message; // what went wrong, for the user; empty when done or cancelled
};

// Installs the package at a device path. `owner` is passed to the setup library.
Result InstallPackage(LPCWSTR packagePath, HWND owner);

// Removes an installed application by its name: Uninstall_Init (which may cancel), the
// recorded files, values, keys and folders, Uninstall_Exit, then the application's key.
// Items that cannot be removed stay recorded, and the removal reports them as a failure.
Result RemoveApplication(LPCWSTR appName, HWND owner);

inline constexpr WCHAR kAppsKey[] = u"Software\\Apps";
inline constexpr WCHAR kSetupFolder[] = u"\\Windows\\AppMgr";

} // namespace installer
