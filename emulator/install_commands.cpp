// Installing and removing packages on the device: the device's installer program run on a
// package copied into the device, and a device model without the product.
#include <cstdio>
#include <set>

#include "Cabinet.h"
#include "HostFile.h"
#include "PackageManifest.h"
#include "device_run.h"
#include "emulator.h"
#include "pphost.h"
#include "windows.h"

namespace emu {
namespace {

constexpr WCHAR kInstallerProgram[] = u"\\Windows\\wceload.exe";
constexpr WCHAR kPackageCopyFolder[] = u"\\Temp";
// The installer asks its questions and copies a few megabytes; a person takes longer.
constexpr DWORD kInstallerTimeoutMs = 120000;

bool WriteDeviceFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(file);
    return ok;
}

// Parses "--answer BUTTON" options into the queue of message box answers; the rest of the
// arguments stay. False, with a message, for an unknown button.
bool TakeAnswers(Args& args, std::vector<int>& answers) {
    for (size_t i = 0; i < args.size();) {
        if (args[i] != "--answer") {
            ++i;
            continue;
        }
        const std::optional<int> button =
            i + 1 < args.size() ? ButtonId(args[i + 1]) : std::nullopt;
        if (!button) {
            std::fprintf(stderr, "ppcemu: --answer takes ok, cancel, abort, retry, ignore, yes "
                                 "or no\n");
            return false;
        }
        answers.push_back(*button);
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    }
    return true;
}

// Boots the device as the image has it, runs the installer program with `arguments` and says
// what happened. The driver chain is left as the image has it: setting up the product is the
// installer's and the setup library's work.
int RunInstaller(const std::u16string& arguments, const std::vector<int>& answers,
                 const char* what) {
    if (!StartDevice())
        return 1;
    for (int answer : answers)
        host::QueueMessageBoxAnswer(answer);
    const size_t boxesBefore = host::MessageBoxes().size();
    const int bootsBefore = host::BootCount();
    const int result = RunProgram(kInstallerProgram, arguments, kInstallerTimeoutMs);
    const auto boxes = host::MessageBoxes();
    for (size_t i = boxesBefore; i < boxes.size(); ++i)
        std::printf("message box \"%s\": \"%s\" answered %d\n",
                    host::ToUtf8(boxes[i].caption).c_str(), host::ToUtf8(boxes[i].text).c_str(),
                    boxes[i].answer);
    // A reset the setup asked for ends the installer; the boot it starts counts.
    host::WaitBooted(30000);
    const bool reset = host::BootCount() != bootsBefore;
    host::Shutdown();
    if (reset) {
        std::printf("%s: the device was reset; run it again\n", what);
        return 1;
    }
    switch (result) {
    case 0:
        std::printf("%s: done\n", what);
        return 0;
    case 1:
        std::printf("%s: cancelled\n", what);
        return 1;
    default:
        std::printf("%s: failed\n", what);
        return 1;
    }
}

} // namespace

int InstallCommand(const Args& arguments) {
    Args args = arguments;
    std::vector<int> answers;
    if (!TakeAnswers(args, answers))
        return 2;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: ppcemu install FILE.cab [--answer BUTTON]...\n");
        return 2;
    }
    const std::filesystem::path package = args[0];
    std::vector<uint8_t> bytes;
    if (!installer::ReadHostFile(package, bytes)) {
        std::fprintf(stderr, "ppcemu: cannot read %s\n", package.c_str());
        return 1;
    }
    // The installer reads the package from the device, as a person would put it there first.
    const std::u16string copy =
        std::u16string(kPackageCopyFolder) + u"\\" + host::FromUtf8(package.filename().string());
    CreateDirectoryW(kPackageCopyFolder, nullptr);
    if (!WriteDeviceFile(copy, bytes)) {
        std::fprintf(stderr, "ppcemu: cannot copy %s into the device\n", package.c_str());
        return 1;
    }
    const int result = RunInstaller(u"\"" + copy + u"\"", answers, "install");
    DeleteFileW(copy.c_str());
    return result;
}

int UninstallCommand(const Args& arguments) {
    Args args = arguments;
    std::vector<int> answers;
    if (!TakeAnswers(args, answers))
        return 2;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: ppcemu uninstall NAME [--answer BUTTON]...\n");
        return 2;
    }
    return RunInstaller(u"/remove \"" + host::FromUtf8(args[0]) + u"\"", answers, "uninstall");
}

bool ProductFiles(const std::filesystem::path& package, std::vector<std::u16string>& names) {
    std::vector<uint8_t> bytes;
    std::vector<installer::CabinetFile> files;
    std::string error;
    if (!installer::ReadHostFile(package, bytes) || !installer::ReadCabinet(bytes, files, error))
        return false;
    for (const auto& file : files) {
        if (file.name != installer::kManifestName)
            continue;
        installer::Manifest manifest;
        if (!installer::ParseManifest(std::string(file.data.begin(), file.data.end()), manifest,
                                      error))
            return false;
        names.clear();
        for (const auto& entry : manifest.files)
            names.push_back(host::FromUtf8(entry.cabName));
        if (!manifest.setup.empty())
            names.push_back(host::FromUtf8(manifest.setup));
        return true;
    }
    return false;
}

} // namespace emu
