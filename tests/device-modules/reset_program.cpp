// A program for the boot and reset tests. With the command line "reboot" it writes "Asked"=1
// under HKLM "Software\Tests\ResetProgram", asks for a soft reset and, only if the request
// returns, writes the result as "Returned" and ends with 7. With any other command line it ends
// at once with 0 (shortcuts of the start-up folder start it).
#include "windows.h"

namespace {

void WriteNumber(LPCWSTR name, DWORD value) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tests\\ResetProgram", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    if (wcscmp(commandLine, u"reboot") != 0)
        return 0;
    WriteNumber(u"Asked", 1);
    const BOOL result = KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    WriteNumber(u"Returned", static_cast<DWORD>(result));
    return 7;
}
