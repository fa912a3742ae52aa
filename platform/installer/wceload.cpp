// The device's installer program, wceload.exe.
//
//   wceload.exe PACKAGE           installs a package file of the device
//   wceload.exe /remove NAME      removes an installed application
//
// Quotation marks around the argument are dropped. A failure is shown in a message box with
// the reason. Exit code: 0 done, 1 cancelled (by the setup library), 2 failed or bad usage.
#include <string>

#include "Installer.h"
#include "windows.h"

namespace {

constexpr WCHAR kRemoveSwitch[] = u"/remove";

std::u16string Unquoted(std::u16string text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.erase(text.begin());
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        text = text.substr(1, text.size() - 2);
    return text;
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    const std::u16string line = commandLine ? commandLine : u"";
    const std::u16string prefix = std::u16string(kRemoveSwitch) + u" ";
    const bool remove = line.compare(0, prefix.size(), prefix) == 0;
    const std::u16string argument = Unquoted(remove ? line.substr(prefix.size()) : line);
    if (argument.empty()) {
        MessageBoxW(nullptr, u"Usage: wceload PACKAGE.cab, or wceload /remove NAME.",
                    u"Installation", MB_OK | MB_ICONERROR);
        return 2;
    }
    const installer::Result result = remove
                                         ? installer::RemoveApplication(argument.c_str(), nullptr)
                                         : installer::InstallPackage(argument.c_str(), nullptr);
    switch (result.outcome) {
    case installer::Outcome::Done:
        return 0;
    case installer::Outcome::Cancelled:
        return 1;
    case installer::Outcome::Failed:
        break;
    }
    MessageBoxW(nullptr, result.message.c_str(), remove ? u"Removal" : u"Installation",
                MB_OK | MB_ICONERROR);
    return 2;
}
