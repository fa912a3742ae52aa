// What the running device's screens show, as files for people: the panel (what the user sees),
// the virtual screen (what applications drew) and the external output when one is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wintypes.h"

namespace emu {

// The virtual frame buffer as the display filter stores it: rows bottom-up, `stride` =
// ceil(width * bits / 8) bytes a row, pixels in the device's layout.
struct VirtualScreen {
    LONG width = 0;
    LONG height = 0;
    ULONG bits = 0;
    LONG stride = 0;
    std::vector<uint8_t> bytes;
};

// The virtual frame buffer of the running display filter, mapped for reading: its geometry and
// its bytes where the filter keeps them (rows bottom-up). Unmapped when it goes.
class VirtualScreenMapping {
  public:
    VirtualScreenMapping() = default;
    VirtualScreenMapping(const VirtualScreenMapping&) = delete;
    VirtualScreenMapping& operator=(const VirtualScreenMapping&) = delete;
    ~VirtualScreenMapping();
    // Opens it as ReadVirtualScreen describes; false, with the reason in `why`, when there is
    // none.
    bool Open(std::string* why);
    // The geometry, `bytes` empty.
    const VirtualScreen& Geometry() const { return geometry_; }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(view_); }
    size_t Size() const { return size_; }

  private:
    VirtualScreen geometry_;
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
    size_t size_ = 0;
};

// Reads the virtual frame buffer of the running display filter, opened by name. Its geometry
// comes from the filter's display properties escape or, where the filter does not answer it,
// from the configuration in force and the panel's depth. Nothing, with the reason in `why`,
// when no virtual frame buffer exists (the wide canvas is not in force).
std::optional<VirtualScreen> ReadVirtualScreen(std::string* why);

// The virtual screen's pixels as colours (0x00RRGGBB, rows top-down), through the palette
// registers on a palette device and the device's pixel formats otherwise.
std::vector<uint32_t> ColoursOf(const VirtualScreen& screen);

// Waits (real time) until the panel's video memory has stayed the same for a short while, so
// that refreshes already asked for have reached it; gives up after a few seconds of change.
void SettlePanel();

// Writes `<prefix>panel.png`, `<prefix>virtual.png` (when the wide canvas is in force) and
// `<prefix>external.png` (when an output is open) into `folder`, created when missing; with
// `raw` also `<prefix>panel.raw` (video memory, rows top-down) and `<prefix>virtual.raw` (the
// virtual frame buffer's bytes, rows bottom-up). Prints one line per file. False, with a
// message, when a file could not be written.
bool WriteScreens(const std::filesystem::path& folder, const std::string& prefix, bool raw);

} // namespace emu
