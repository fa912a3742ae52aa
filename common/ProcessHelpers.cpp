// Starting programs and finding or ending running ones by file name.
#include "ProcessHelpers.h"

#include <cstring>

#include "ProductNames.h"
#include "RegistryHelpers.h"

namespace {

// Starts `program` with `commandLine` in the platform's default working directory; the
// process is not tracked, so its handles are closed at once.
BOOL StartProgram(LPCWSTR program, LPWSTR commandLine) {
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &info))
        return FALSE;
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return TRUE;
}

// True when a bounded print of `written` units fit its buffer of `capacity` units, NUL
// included.
bool Fits(int written, size_t capacity) {
    return written >= 0 && static_cast<size_t>(written) < capacity;
}

// The file name part of a program path ("\Windows\PEGHELP.exe" -> "PEGHELP.exe").
const WCHAR* FileNameOf(const WCHAR* path) {
    const WCHAR* slash = wcsrchr(path, u'\\');
    return slash ? slash + 1 : path;
}

} // namespace

BOOL LaunchManager() {
    WCHAR directory[ZEP_INSTALL_DIR_BYTES / sizeof(WCHAR)];
    if (!GetInstallDir(directory))
        return FALSE;
    WCHAR path[MAX_PATH];
    if (!Fits(_snwprintf(path, MAX_PATH, ZEP_FORMAT_PATH, directory, ZEP_FILE_MANAGER), MAX_PATH))
        return FALSE;
    return StartProgram(path, nullptr);
}

BOOL LaunchBrowser(LPCWSTR argument) {
    // The platform takes a writable command line; the caller's text may be constant and of
    // any length, so it gets a copy of its own.
    if (!argument)
        argument = u"";
    const size_t bytes = (wcslen(argument) + 1) * sizeof(WCHAR);
    auto* commandLine = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!commandLine)
        return FALSE;
    std::memcpy(commandLine, argument, bytes);
    BOOL started = StartProgram(ZEP_PROGRAM_BROWSER, commandLine);
    LocalFree(commandLine);
    return started;
}

BOOL ShowHelp(LPCWSTR anchor) {
    WCHAR commandLine[MAX_PATH];
    int written = anchor
                      ? _snwprintf(commandLine, MAX_PATH, u"file:%s#%s", ZEP_FILE_HELP_PAGE, anchor)
                      : _snwprintf(commandLine, MAX_PATH, u"file:%s", ZEP_FILE_HELP_PAGE);
    if (!Fits(written, MAX_PATH))
        return FALSE; // an anchor that does not fit is refused rather than cut
    return StartProgram(ZEP_PROGRAM_HELP_VIEWER, commandLine);
}

BOOL FindProcessByName(LPCWSTR fileName, PROCESSENTRY32W* entry) {
    if (!fileName)
        return FALSE;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (!snapshot || snapshot == INVALID_HANDLE_VALUE)
        return FALSE;
    PROCESSENTRY32W current{};
    current.dwSize = sizeof current;
    BOOL found = FALSE;
    for (BOOL more = Process32FirstW(snapshot, &current); more && !found;
         more = Process32NextW(snapshot, &current)) {
        current.szExeFile[MAX_PATH - 1] = 0;
        if (_wcsicmp(current.szExeFile, fileName) == 0 ||
            _wcsicmp(FileNameOf(current.szExeFile), fileName) == 0) {
            if (entry)
                *entry = current;
            found = TRUE;
        }
    }
    CloseToolhelp32Snapshot(snapshot);
    return found;
}

BOOL TerminateProcessByName(LPCWSTR fileName) {
    PROCESSENTRY32W entry{};
    if (!FindProcessByName(fileName, &entry))
        return TRUE;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
    if (!process || process == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL ended = TerminateProcess(process, static_cast<UINT>(-1));
    if (ended)
        WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return ended;
}
