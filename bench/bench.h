// What the benchmark files share: their registration and the sizes every case uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

// The virtual screen of the scaled cases and the panel: 480 x 640 onto 240 x 320.
inline constexpr int kVirtualWidth = 480;
inline constexpr int kVirtualHeight = 640;
inline constexpr int kPanelWidth = 240;
inline constexpr int kPanelHeight = 320;

// Bytes of seeded random content.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed);

// Opens a fresh device image in a new temporary folder (its name begins with `prefix`) with a
// 16-bit panel of the size given; false when the image cannot be opened. The caller closes the
// image and removes the folder.
bool OpenScratchImage(const char* prefix, int panelWidth, int panelHeight,
                      std::filesystem::path* folder);

// The display filter's blitters on random and on text-like content (names "ours/...").
void RegisterBlitBenchmarks();
// libyuv, pixman (names "peer/...") and memory copies (names "limit/...").
void RegisterPeerBenchmarks();
// Drawing through the graphics system on booted devices, with the display filter and with the
// device driver alone (names "pipeline/...", timed in process CPU time: "/process_time").
void RegisterPipelineBenchmarks();

} // namespace bench
