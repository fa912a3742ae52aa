// The platform's viewers in ROM: the help viewer (PEGHELP.exe) and the browser (IExplore.exe).
//
// Neither shows a page here. Each records what it was asked to show, appending
// "<its file name><TAB><command line>\r\n" in UTF-8 to \Temp\Launched.txt, and then stays
// running as a viewer does, in its message loop, until WM_QUIT or until it is ended. Both are
// built from this one source; a viewer takes its file name from its own module, so a copy
// under another name records that name.
#include <string>

#include "windows.h"

namespace {

constexpr WCHAR kLogFile[] = u"\\Temp\\Launched.txt";
// Viewers started together append one whole line each.
constexpr WCHAR kLogMutex[] = u"PlatformViewerLaunchLog";

std::u16string OwnFileName(HINSTANCE instance) {
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return u"viewer";
    std::u16string name(path, length);
    return name.substr(name.rfind(u'\\') + 1);
}

std::string ToUtf8(const std::u16string& text) {
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

void RecordLaunch(const std::u16string& line) {
    const std::string bytes = ToUtf8(line);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kLogMutex);
    if (mutex)
        WaitForSingleObject(mutex, INFINITE);
    HANDLE file = CreateFileW(kLogFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        SetFilePointer(file, 0, nullptr, FILE_END);
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (mutex) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    RecordLaunch(OwnFileName(instance) + u'\t' + (commandLine ? commandLine : u"") + u"\r\n");
    // The viewer has no window of its own here; it waits for the messages a viewer would get.
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    }
    return 0;
}
