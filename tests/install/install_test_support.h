// What the installer's and the setup library's tests share: packages made on the host and put
// into the device, and a picture of the device's files and registry to compare.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "Cabinet.h"
#include "HostFile.h"
#include "PackageManifest.h"
#include "pphost.h"

namespace install_tests {

inline std::vector<uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

inline std::vector<uint8_t> ReadHostFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(installer::ReadHostFile(path, bytes)) << path;
    return bytes;
}

// The bytes of a cabinet holding `files`, made through a temporary host file.
inline std::vector<uint8_t> CabinetBytes(const std::vector<installer::CabinetFile>& files) {
    static int counter = 0; // tests of one process run one at a time
    const auto path =
        std::filesystem::temp_directory_path() /
        ("wc-cab-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".cab");
    std::string error;
    EXPECT_TRUE(installer::WriteCabinet(path, files, error)) << error;
    auto bytes = ReadHostFile(path);
    std::filesystem::remove(path);
    return bytes;
}

// Writes bytes as a file of the open image's device (`devicePath` below the root, "\"
// separated), making its folders.
inline void PutDeviceFile(const std::string& devicePath, const std::vector<uint8_t>& bytes) {
    std::string relative = devicePath.substr(1);
    for (char& c : relative)
        if (c == '\\')
            c = '/';
    const auto path = host::ImageFolder() / "root" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Every file of the image with its bytes, and the registry text without the sections whose key
// starts with `ignoredKey` (what a test's own recorder writes).
inline std::string
DeviceState(const std::string& ignoredKey = "[HKEY_LOCAL_MACHINE\\Software\\Tests\\Setup") {
    std::map<std::string, std::string> files;
    const auto root = host::ImageFolder() / "root";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            files[relative + "/"] = "";
        } else {
            const auto bytes = ReadHostFile(entry.path());
            files[relative] = std::string(bytes.begin(), bytes.end());
        }
    }
    std::string state;
    for (const auto& [name, content] : files)
        state += name + "=" + std::to_string(content.size()) + ":" + content + "\n";
    const std::string registry = host::RegistryText();
    bool skipping = false;
    size_t start = 0;
    while (start < registry.size()) {
        size_t end = registry.find('\n', start);
        if (end == std::string::npos)
            end = registry.size();
        const std::string line = registry.substr(start, end - start);
        if (!line.empty() && line[0] == '[')
            skipping = line.rfind(ignoredKey, 0) == 0;
        if (!skipping)
            state += line + "\n";
        start = end + 1;
    }
    return state;
}

// Reads a registry string of HKEY_LOCAL_MACHINE; empty when it is missing.
std::u16string ReadString(const char16_t* key, const char16_t* name);
// Reads a registry number of HKEY_LOCAL_MACHINE; -999 when it is missing.
long ReadNumber(const char16_t* key, const char16_t* name);
bool KeyExists(const char16_t* key);
bool DeviceFileExists(const char16_t* path);
// The device file's bytes as text; empty when it cannot be read.
std::string DeviceFileText(const char16_t* path);

} // namespace install_tests
