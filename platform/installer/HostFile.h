// Reading a whole file of the host (a package, a manifest, a file to pack), for the host-side
// tools that handle packages: the emulator's install command and mkpackage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace installer {

// The bytes of the host file at `path`. False when it cannot be opened or read whole.
bool ReadHostFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes);

} // namespace installer
