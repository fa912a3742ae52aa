// Running the simulated device from the emulator: boot, start programs, take screenshots.
#pragma once

#include <filesystem>
#include <string>

#include "wintypes.h"

namespace emu {

// Boots the device of the open image; false, with a message, when it did not come up.
bool StartDevice();

// Starts a device program and waits (real time) for it to end. Returns its exit code, -1 when
// it could not be started, or STILL_ACTIVE when it was still running after `timeoutMs`.
int RunProgram(const std::u16string& program, const std::u16string& arguments, DWORD timeoutMs);

// Writes what the panel shows as `<name>.png` in `folder` (created when missing) and, with
// `raw`, the video memory's bytes as `<name>.raw`. Prints one line per file written.
bool WritePanel(const std::filesystem::path& folder, const std::string& name, bool raw);

} // namespace emu
