// What the device image (image.cpp) and the device files (files.cpp) share: where the open
// image's file system lives and the side store of file attributes kept next to it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kernel {

// The host folder of the open image's device file system (`root/` of the image), or empty
// when no image is open.
std::filesystem::path ImageRoot();

// Attributes that a host file system cannot carry (read-only, hidden, system, archive) are
// kept per file in the image's `Attributes.txt`. Loaded when an image opens; forgotten when
// it closes.
void LoadFileAttributes(const std::filesystem::path& imageFolder);
void ForgetFileAttributes();

// The files of the ROM folder that the device model leaves out of its ROM (by name, any case):
// they are neither found nor listed in \Windows.
void SetRomLeavesOut(const std::vector<std::u16string>& names);

} // namespace kernel
