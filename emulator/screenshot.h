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

// Reads a PNG of any colour type and depth that is `width` x `height` pixels as 0x00RRGGBB
// pixels, rows top-down; transparent parts are shown over black. A picture of another size, or
// one whose header claims more pixels than its file can hold compressed, is refused from its
// header, before memory is reserved for its pixels. False with a message on error.
bool ReadPng(const std::filesystem::path& file, int width, int height, std::vector<uint32_t>* rgb,
             std::string* error);

// Writes bytes exactly as given (raw frame-buffer dumps).
bool WriteRaw(const std::filesystem::path& file, const void* bytes, size_t size,
              std::string* error);

} // namespace emu
