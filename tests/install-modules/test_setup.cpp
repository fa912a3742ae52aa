// A setup library for the installer's tests. Each call appends "Name(arguments);" to the string
// "Calls" under HKLM "Software\Tests\Setup", with what it saw of the installation: whether the
// package's file "\Windows\Installed.txt" was there yet. The numbers "CancelInstall",
// "UndoInstall" and "CancelRemoval" there make Install_Init cancel, Install_Exit ask the
// installer to undo, and Uninstall_Init cancel.
#include <string>

#include "appsetup.h"
#include "windows.h"

namespace {

constexpr WCHAR kKey[] = u"Software\\Tests\\Setup";

DWORD ReadNumber(LPCWSTR name) {
    HKEY key = nullptr;
    DWORD value = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key) != ERROR_SUCCESS)
        return 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return value;
}

void Record(const std::u16string& call) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    WCHAR text[1024] = {};
    DWORD size = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, u"Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        text[0] = 0;
    const std::u16string calls = std::u16string(text) + call + u";";
    RegSetValueExW(key, u"Calls", 0, REG_SZ, reinterpret_cast<const BYTE*>(calls.c_str()),
                   static_cast<DWORD>((calls.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

std::u16string FilesThere() {
    return GetFileAttributesW(u"\\Windows\\Installed.txt") != INVALID_FILE_ATTRIBUTES ? u"files"
                                                                                      : u"none";
}

} // namespace

MODULE_EXPORT codINSTALL_INIT Install_Init(HWND, BOOL firstCall, BOOL, LPCWSTR installDir) {
    Record(u"Install_Init(" + std::u16string(firstCall ? u"first" : u"again") + u"," + installDir +
           u"," + FilesThere() + u")");
    return ReadNumber(u"CancelInstall") ? codINSTALL_INIT_CANCEL : codINSTALL_INIT_CONTINUE;
}

MODULE_EXPORT codINSTALL_EXIT Install_Exit(HWND, LPCWSTR installDir, WORD, WORD, WORD, WORD, WORD) {
    Record(u"Install_Exit(" + std::u16string(installDir) + u"," + FilesThere() + u")");
    return ReadNumber(u"UndoInstall") ? codINSTALL_EXIT_UNINSTALL : codINSTALL_EXIT_DONE;
}

MODULE_EXPORT codUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR installDir) {
    Record(u"Uninstall_Init(" + std::u16string(installDir) + u"," + FilesThere() + u")");
    return ReadNumber(u"CancelRemoval") ? codUNINSTALL_INIT_CANCEL : codUNINSTALL_INIT_CONTINUE;
}

MODULE_EXPORT codUNINSTALL_EXIT Uninstall_Exit(HWND) {
    Record(u"Uninstall_Exit(" + FilesThere() + u")");
    return codUNINSTALL_EXIT_DONE;
}
