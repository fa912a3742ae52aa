// The device image: a host folder with the registry as REGEDIT4 text (`Registry.reg`), the
// device's file system (`root/`) and the device model (`Device.txt`).
//
// Only one image is open at a time. The registry lives in memory while the image is open and
// is written back atomically (temporary file, then rename), so a crash never leaves a torn
// registry file behind.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "device_files.h"
#include "device_model.h"
#include "kernel.h"
#include "pphost.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryFile = "Registry.reg";
constexpr const char* kRootFolder = "root";
constexpr const char* kDeviceModelFile = "Device.txt";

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

// Registry entries the device itself needs to boot (its display, touch and keyboard drivers)
// and those of its own programs (the browser's user agent: "Mozilla/4.0 (compatible; MSIE 4.01;
// Windows CE; PPC)", the values of "Post Platform" being its last tokens). The touch calibration
// of the model is added when the image is made (WriteModelCalibration).
constexpr const char* kFreshRegistry = R"(REGEDIT4

[HKEY_LOCAL_MACHINE\System\GDI\Drivers]
"Display"="DDI.DLL"

[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\TOUCH]
"DriverName"="TOUCH.DLL"

[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\KEYBD]
"DriverName"="keybddr.dll"

[HKEY_LOCAL_MACHINE\SYSTEM\GWE]
"Animate"=dword:00000001

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Internet Settings\User Agent]
@="Mozilla/4.0"
"Compatible"="compatible"
"Version"="MSIE 4.01"
"Platform"="Windows CE"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Internet Settings\User Agent\Post Platform]
"PPC"=""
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

bool LoadExistingImage(const fs::path& folder, std::string& why) {
    std::error_code error;
    fs::create_directories(folder / kRootFolder, error);
    if (error) {
        why = "cannot make " + (folder / kRootFolder).string();
        return false;
    }
    host::ClearRegistry();
    const fs::path registry = folder / kRegistryFile;
    if (!fs::exists(registry, error))
        return true; // an image with files only starts with an empty registry
    std::string text;
    if (!ReadWholeFile(registry, text)) {
        why = "cannot read " + registry.string();
        return false;
    }
    std::string problem;
    if (!host::ImportRegistryText(text, &problem)) {
        why = registry.string() + ": " + problem;
        host::ClearRegistry();
        return false;
    }
    return true;
}

// Writes `text` to `target` through a temporary file beside it and a rename, so that a reader
// never sees a torn file.
bool WriteFileAtomically(const fs::path& target, const std::string& text) {
    const fs::path temporary = target.string() + ".tmp";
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

// ---- Device.txt -----------------------------------------------------------------------------
// One "key=value" line per field of the model. Texts are UTF-8 with "\\", "\n" and "\r"
// escaped; numbers are decimal or "0x" hexadecimal; flags are 0 or 1.

std::string EscapeText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string UnescapeText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

template <class Number>
bool ParseNumber(std::string_view text, Number& number) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    number = value;
    return true;
}

bool ParseFlag(std::string_view text, bool& flag) {
    if (text == "1" || text == "true") {
        flag = true;
        return true;
    }
    if (text == "0" || text == "false") {
        flag = false;
        return true;
    }
    return false;
}

// The names of a "|"-separated list, empty ones dropped.
std::vector<std::u16string> SplitNames(std::string_view text) {
    std::vector<std::u16string> names;
    while (!text.empty()) {
        const size_t bar = text.find('|');
        const std::string_view name = text.substr(0, bar);
        if (!name.empty())
            names.push_back(host::FromUtf8(name));
        text.remove_prefix(bar == std::string_view::npos ? text.size() : bar + 1);
    }
    return names;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The model stored in the image, or the default model when the image has none or its file
// describes a model the hardware cannot take.
host::DeviceModel StoredDeviceModel(const fs::path& folder) {
    std::string text;
    std::error_code error;
    if (!fs::exists(folder / kDeviceModelFile, error) ||
        !ReadWholeFile(folder / kDeviceModelFile, text))
        return host::DeviceModel{};
    host::DeviceModel model = kernel::ParseDeviceModelText(text);
    return kernel::ValidDeviceModel(model) ? model : host::DeviceModel{};
}

} // namespace

namespace kernel {

fs::path ImageRoot() {
    auto folder = CurrentImage();
    return folder.empty() ? fs::path() : folder / kRootFolder;
}

bool StoreDeviceModel(const host::DeviceModel& model) {
    const fs::path folder = CurrentImage();
    if (folder.empty())
        return false;
    return WriteFileAtomically(folder / kDeviceModelFile, DeviceModelText(model));
}

std::string DeviceModelText(const host::DeviceModel& model) {
    std::ostringstream out;
    char language[8];
    std::snprintf(language, sizeof language, "0x%04X", static_cast<unsigned>(model.languageId));
    out << "# The device model of this image.\n"
        << "name=" << EscapeText(model.name) << "\n"
        << "panelWidth=" << model.panelWidth << "\n"
        << "panelHeight=" << model.panelHeight << "\n"
        << "bitsPerPixel=" << model.bitsPerPixel << "\n"
        << "palette=" << (model.palette ? 1 : 0) << "\n"
        << "directFrameBuffer=" << (model.directFrameBuffer ? 1 : 0) << "\n"
        << "powerEscapes=" << (model.powerEscapes ? 1 : 0) << "\n"
        << "refusesReset=" << (model.refusesReset ? 1 : 0) << "\n"
        << "oemInfo=" << EscapeText(host::ToUtf8(model.oemInfo)) << "\n"
        << "majorVersion=" << model.majorVersion << "\n"
        << "minorVersion=" << model.minorVersion << "\n"
        << "languageId=" << language << "\n"
        << "touchRawMax=" << model.touchRawMax << "\n"
        << "storageBytes=" << model.storageBytes << "\n";
    // Names of files hold no "|", so one line lists them all.
    if (!model.romLeavesOut.empty()) {
        out << "romLeavesOut=";
        for (size_t i = 0; i < model.romLeavesOut.size(); ++i)
            out << (i ? "|" : "") << EscapeText(host::ToUtf8(model.romLeavesOut[i]));
        out << "\n";
    }
    return out.str();
}

host::DeviceModel ParseDeviceModelText(std::string_view text) {
    host::DeviceModel model;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "name")
            model.name = UnescapeText(value);
        else if (key == "oemInfo")
            model.oemInfo = host::FromUtf8(UnescapeText(value));
        else if (key == "panelWidth")
            ParseNumber(value, model.panelWidth);
        else if (key == "panelHeight")
            ParseNumber(value, model.panelHeight);
        else if (key == "bitsPerPixel")
            ParseNumber(value, model.bitsPerPixel);
        else if (key == "palette")
            ParseFlag(value, model.palette);
        else if (key == "directFrameBuffer")
            ParseFlag(value, model.directFrameBuffer);
        else if (key == "powerEscapes")
            ParseFlag(value, model.powerEscapes);
        else if (key == "refusesReset")
            ParseFlag(value, model.refusesReset);
        else if (key == "majorVersion")
            ParseNumber(value, model.majorVersion);
        else if (key == "minorVersion")
            ParseNumber(value, model.minorVersion);
        else if (key == "languageId")
            ParseNumber(value, model.languageId);
        else if (key == "touchRawMax")
            ParseNumber(value, model.touchRawMax);
        else if (key == "storageBytes")
            ParseNumber(value, model.storageBytes);
        else if (key == "romLeavesOut")
            model.romLeavesOut = SplitNames(UnescapeText(value));
    }
    return model;
}

} // namespace kernel

namespace host {

bool OpenImage(const fs::path& folder, std::string* problem) {
    CloseImage();
    // What the host reads back (starts, boots, message boxes, input) belongs to this image only.
    kernel::ForgetLaunches();
    kernel::ForgetDeviceHistory();
    std::error_code error;
    std::string why;
    auto fail = [&](std::string what) {
        if (problem)
            *problem = std::move(what);
        return false;
    };
    const bool exists = fs::exists(folder, error);
    if (exists && !fs::is_directory(folder, error))
        return fail(folder.string() + " is not a folder");
    const bool fresh = !exists || (!fs::exists(folder / kRegistryFile, error) &&
                                   !fs::exists(folder / kRootFolder, error));
    if (!(fresh ? MakeFreshImage(folder) : LoadExistingImage(folder, why))) {
        ClearRegistry();
        return fail(fresh ? "cannot make a fresh image in " + folder.string() : why);
    }
    {
        std::lock_guard guard(gImageMutex);
        gImageFolder = folder;
    }
    kernel::LoadFileAttributes(folder);
    kernel::SetRegistryFlushHandler([] { return SaveImage(); });
    // A fresh image gets the default model and keeps it in its folder; an existing one comes
    // back with the model it stored (the default when it stored none).
    const host::DeviceModel model = fresh ? host::DeviceModel{} : StoredDeviceModel(folder);
    kernel::ApplyDeviceModel(model);
    // The model's touch calibration; an image made before the platform kept one gets it too,
    // while a calibration the image holds (perhaps the user's own) stays.
    const bool calibrated = kernel::WriteModelCalibration(false);
    if (fresh && (!SaveImage() || !kernel::StoreDeviceModel(model))) {
        CloseImage();
        return fail("cannot write the fresh image in " + folder.string());
    }
    if (!fresh && calibrated)
        SaveImage();
    return true;
}

bool SaveImage() {
    const fs::path folder = CurrentImage();
    if (folder.empty())
        return false;
    const std::string text = RegistryText();
    std::lock_guard guard(gSaveMutex);
    return WriteFileAtomically(folder / kRegistryFile, text);
}

void CloseImage() {
    if (CurrentImage().empty())
        return;
    // The device goes first: its processes may still flush the registry or write files while
    // ending, and its drivers are disabled before the registry they read goes away.
    Shutdown();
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
