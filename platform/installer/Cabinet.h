// Microsoft Cabinet files held in memory, read and written with libgcab: the container of an
// installation package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace installer {

// One file of a cabinet: its name as the cabinet stores it ("\" separates folders) and its
// bytes.
struct CabinetFile {
    std::string name;
    std::vector<uint8_t> data;
};

// Reads a whole cabinet from its bytes and decompresses every file, checking the data blocks'
// checksums. False, with the reason in `error`, for anything that is not a complete, intact
// cabinet (truncated, corrupt, not a cabinet at all).
bool ReadCabinet(const std::vector<uint8_t>& bytes, std::vector<CabinetFile>& files,
                 std::string& error);

// Writes the files into one MSZIP-compressed cabinet at `path`. False, with the reason, when it
// cannot be written.
bool WriteCabinet(const std::filesystem::path& path, const std::vector<CabinetFile>& files,
                  std::string& error);

} // namespace installer
