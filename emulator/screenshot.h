// Pictures of the device for people: PNG files of the panel and of other surfaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace emu {

// Writes 0x00RRGGBB pixels, rows top-down, as an 8-bit RGB PNG. False with a message on error.
bool WritePng(const std::filesystem::path& file, int width, int height,
              const std::vector<uint32_t>& rgb, std::string* error);

// Writes bytes exactly as given (raw frame-buffer dumps).
bool WriteRaw(const std::filesystem::path& file, const void* bytes, size_t size,
              std::string* error);

} // namespace emu
