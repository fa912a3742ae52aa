// The device image: a host folder with the registry as REGEDIT4 text (`Registry.reg`) and the
// device's file system (`root/`).
//
// Only one image is open at a time. The registry lives in memory while the image is open and
// is written back atomically (temporary file, then rename), so a crash never leaves a torn
// registry file behind.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "device_files.h"
#include "kernel.h"
#include "pphost.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryFile = "Registry.reg";
constexpr const char* kRootFolder = "root";

// Folders of a fresh device's file system.
constexpr const char* kFreshFolders[] = {
    "Windows",
    "Windows/StartUp",
    "Windows/Start Menu",
    "Windows/Start Menu/Programs",
    "My Documents",
    "Program Files",
    "Temp",
};

// Registry entries the device itself needs to boot: its display, touch and keyboard drivers.
constexpr const char* kFreshRegistry = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\GDI\Drivers]
"Display"="DDI.DLL"

[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\TOUCH]
"DriverName"="TOUCH.DLL"

[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\KEYBD]
"DriverName"="keybddr.dll"

[HKEY_LOCAL_MACHINE\SYSTEM\GWE]
"Animate"=dword:00000001
)";

std::mutex gImageMutex; // guards gImageFolder
fs::path gImageFolder;  // empty when no image is open
std::mutex gSaveMutex;  // one writer of Registry.reg at a time

fs::path CurrentImage() {
    std::lock_guard guard(gImageMutex);
    return gImageFolder;
}

bool ReadWholeFile(const fs::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

bool MakeFreshImage(const fs::path& folder) {
    std::error_code error;
    for (const char* name : kFreshFolders) {
        fs::create_directories(folder / kRootFolder / name, error);
        if (error)
            return false;
    }
    host::ClearRegistry();
    return host::ImportRegistryText(kFreshRegistry);
}

bool LoadExistingImage(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder / kRootFolder, error);
    if (error)
        return false;
    host::ClearRegistry();
    const fs::path registry = folder / kRegistryFile;
    if (!fs::exists(registry, error))
        return true; // an image with files only starts with an empty registry
    std::string text;
    if (!ReadWholeFile(registry, text) || !host::ImportRegistryText(text)) {
        host::ClearRegistry();
        return false;
    }
    return true;
}

} // namespace

namespace kernel {

fs::path ImageRoot() {
    auto folder = CurrentImage();
    return folder.empty() ? fs::path() : folder / kRootFolder;
}

} // namespace kernel

namespace host {

bool OpenImage(const fs::path& folder) {
    CloseImage();
    kernel::ForgetLaunches(); // host::Launches() lists the starts of this image only
    std::error_code error;
    const bool exists = fs::exists(folder, error);
    if (exists && !fs::is_directory(folder, error))
        return false;
    const bool fresh = !exists || (!fs::exists(folder / kRegistryFile, error) &&
                                   !fs::exists(folder / kRootFolder, error));
    if (!(fresh ? MakeFreshImage(folder) : LoadExistingImage(folder))) {
        ClearRegistry();
        return false;
    }
    {
        std::lock_guard guard(gImageMutex);
        gImageFolder = folder;
    }
    kernel::LoadFileAttributes(folder);
    kernel::SetRegistryFlushHandler([] { SaveImage(); });
    if (fresh && !SaveImage()) {
        CloseImage();
        return false;
    }
    return true;
}

bool SaveImage() {
    const fs::path folder = CurrentImage();
    if (folder.empty())
        return false;
    const std::string text = RegistryText();
    std::lock_guard guard(gSaveMutex);
    const fs::path target = folder / kRegistryFile;
    const fs::path temporary = folder / (std::string(kRegistryFile) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void CloseImage() {
    if (CurrentImage().empty())
        return;
    // Processes go first: they may still flush the registry or write files while ending.
    TerminateAllProcesses();
    SaveImage();
    kernel::SetRegistryFlushHandler(nullptr);
    ClearRegistry();
    kernel::ClearHandles();
    kernel::ForgetFileAttributes();
    std::lock_guard guard(gImageMutex);
    gImageFolder.clear();
}

fs::path ImageFolder() {
    return CurrentImage();
}

} // namespace host
