// The emulator's commands and what they share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

using Args = std::vector<std::string>;

// Where the build keeps the ROM and the default image: beside the emulator's own folder.
struct Layout {
    std::filesystem::path rom;
    std::filesystem::path defaultImage;
    std::filesystem::path defaultOut;
};
Layout BuildLayout();

// Every command returns the process exit code: 0 success, 1 failure, 2 bad usage.
int RegCommand(const Args& args);
int ConfigCommand(const Args& args);
// Boots the device with the configuration in force, runs the demo scene and writes panel.png,
// virtual.png and external.png (--out DIR, --raw).
int DemoCommand(const Args& args, const Layout& layout);
// Boots the device and runs a script of steps (SCRIPT, --out DIR for its screenshots).
int RunCommand(const Args& args, const Layout& layout);
// Opens a window with the device live: the mouse is the pen, the keyboard the device's keys
// (--zoom N, --script FILE run first, --record FILE, --virtual, --out DIR for screenshots).
// Exit code 2 without a display.
int WindowCommand(const Args& args, const Layout& layout);
// Lists the device models or switches the image to one (--bare: without the product).
int DeviceCommand(const Args& args);
// Installs a package file of the host on the device (--answer BUTTON answers its questions).
int InstallCommand(const Args& args);
// Removes an installed application by its name (--answer BUTTON answers its questions).
int UninstallCommand(const Args& args);
// The device file names of the product's package at `package` (the files it installs and its
// setup library). False when the package cannot be read.
bool ProductFiles(const std::filesystem::path& package, std::vector<std::u16string>& names);
// Shows a configuration on a virtual image without booting (--panel, --config, input, output).
int PreviewCommand(const Args& args);

// The id of a message box button by its name in scripts and options (ok, cancel, abort, retry,
// ignore, yes, no); none for another name.
std::optional<int> ButtonId(std::string_view name);

// Prints one line per configuration: the default one, each user configuration, the selection.
void PrintConfigList();
// Stores a few sample configurations when the image has no configurations key yet.
void SeedSampleConfigs();

} // namespace emu
