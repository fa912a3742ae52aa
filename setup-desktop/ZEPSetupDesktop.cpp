// ZEPSetupDesktop, built twice from this source: as the 32-bit x86 Windows library the desktop
// installation program loads, and as a host library over the desktop stand-in for the tests.
// No state, and no user interface beyond the one error message.
#include "ZEPSetupDesktop.h"

namespace {

// The application manager's App Paths entry. The key path carries a leading backslash as the
// desktop programs of its time wrote it; a registry that refuses that form is asked again
// without it, so that an installed manager is found either way.
const char kAppPathsKey[] =
    "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe";
const DWORD kPathBytes = 260;
const char kNotFoundText[] = "Microsoft ActiveSync must be installed on the desktop computer to "
                             "continue this installation.";
const char kNotFoundCaption[] = "ActiveSync Not Found";

// Reads the unnamed value of the App Paths entry, at most kPathBytes, into `path` (kPathBytes
// and one more for a terminator the stored text may lack).
bool ReadManagerPath(char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(DESKTOP_HKEY_LOCAL_MACHINE, kAppPathsKey, 0, DESKTOP_KEY_QUERY_VALUE, &key) !=
            DESKTOP_ERROR_SUCCESS &&
        RegOpenKeyExA(DESKTOP_HKEY_LOCAL_MACHINE, kAppPathsKey + 1, 0, DESKTOP_KEY_QUERY_VALUE,
                      &key) != DESKTOP_ERROR_SUCCESS)
        return false;
    DWORD size = kPathBytes;
    DWORD type = 0;
    const LONG status =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (status != DESKTOP_ERROR_SUCCESS)
        return false;
    path[size < kPathBytes ? size : kPathBytes] = '\0';
    return path[0] != '\0';
}

} // namespace

SETUP_DESKTOP_EXPORT BYTE DESKTOP_CALL LocateCEManager(HWND owner, DWORD, DWORD, DWORD, DWORD) {
    char path[kPathBytes + 1] = {};
    if (ReadManagerPath(path)) {
        DesktopFindData found;
        const HANDLE find = FindFirstFileA(path, &found);
        if (find != DESKTOP_INVALID_HANDLE_VALUE) {
            FindClose(find);
            return 1;
        }
    }
    MessageBoxA(owner, kNotFoundText, kNotFoundCaption, DESKTOP_MB_ICONERROR);
    return 0;
}

SETUP_DESKTOP_EXPORT HINSTANCE DESKTOP_CALL ShellOpenFile(HWND owner, DWORD, LPCSTR file) {
    return ShellExecuteA(owner, "open", file, nullptr, nullptr, DESKTOP_SW_SHOWNORMAL);
}

SETUP_DESKTOP_EXPORT DWORD DESKTOP_CALL ExecuteProgram(DWORD, DWORD, LPCSTR commandLine) {
    WinExec(commandLine, DESKTOP_SW_SHOWNORMAL); // a failed start is not reported
    return 1;
}

#if defined(_WIN32)
// The library's entry: loading and unloading need no work.
extern "C" BOOL DESKTOP_CALL DllMain(HINSTANCE, DWORD, void*) {
    return 1;
}
#endif
