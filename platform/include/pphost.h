// The host's side of the platform: what the emulator and the tests use to set up a device
// image, drive the device clock and look inside. Device code never includes this header.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace host {

// ---- Text -----------------------------------------------------------------------------------
PLATFORM_API std::string ToUtf8(std::u16string_view text);
PLATFORM_API std::u16string FromUtf8(std::string_view text);

// ---- Device image ---------------------------------------------------------------------------
// An image is a folder: `Registry.reg` holds the registry (REGEDIT4 text) and `root/` the
// device's file system. Opening a folder that does not exist makes a fresh image: the
// device's folders and the registry entries the device itself needs.
PLATFORM_API bool OpenImage(const std::filesystem::path& folder);
// Writes the registry back into the image.
PLATFORM_API bool SaveImage();
// Ends every simulated process, saves the registry and forgets the image.
PLATFORM_API void CloseImage();
PLATFORM_API std::filesystem::path ImageFolder();
// The folder of built modules that the device holds in ROM; they appear in \Windows.
PLATFORM_API void SetRomFolder(const std::filesystem::path& folder);
PLATFORM_API std::filesystem::path RomFolder();
// The host file behind a device path, matched without regard to case (ROM included); empty
// when there is none.
PLATFORM_API std::filesystem::path HostPathOf(std::u16string_view devicePath);

// ---- Registry -------------------------------------------------------------------------------
// The whole registry as REGEDIT4 text, keys in creation order; this is also the image's file.
PLATFORM_API std::string RegistryText();
// Merges a REGEDIT4 text into the registry as a registry editor imports it ("[-KEY]" deletes
// a key, "NAME"=- a value). Returns false with a message on the first malformed line; lines
// before it stay applied.
PLATFORM_API bool ImportRegistryText(std::string_view text, std::string* error = nullptr);
PLATFORM_API bool ImportRegistryFile(const std::filesystem::path& file,
                                     std::string* error = nullptr);
PLATFORM_API bool ExportRegistryFile(const std::filesystem::path& file);
// Empties the registry.
PLATFORM_API void ClearRegistry();

// ---- Clock ----------------------------------------------------------------------------------
// The device clock runs in real milliseconds until a test switches to the manual clock, which
// moves only when advanced.
PLATFORM_API void UseManualClock(bool manual);
PLATFORM_API void AdvanceClock(DWORD milliseconds);

// ---- Processes and threads ------------------------------------------------------------------
struct Launch {
    std::u16string program;     // device path of the program's file
    std::u16string commandLine; // as the program received it
    DWORD processId;
};
// Every process started since the image was opened, in order.
PLATFORM_API std::vector<Launch> Launches();
// Waits (in real time, at most `timeoutMs`) until the thread has no message queued and is
// blocked in a wait for one. False on timeout or when the thread has ended.
PLATFORM_API bool WaitThreadIdle(DWORD threadId, DWORD timeoutMs);
// Waits (in real time) until no simulated process is running. False on timeout.
PLATFORM_API bool WaitNoProcesses(DWORD timeoutMs);
// Ends every simulated process and waits until their threads are gone.
PLATFORM_API void TerminateAllProcesses();

// ---- System information ---------------------------------------------------------------------
struct SystemInfo {
    std::u16string oemInfo = u"Pocket PC Emulator";
    std::u16string platformType = u"PocketPC";
    DWORD majorVersion = 3;
    DWORD minorVersion = 0;
    DWORD buildNumber = 11171;
};
PLATFORM_API void SetSystemInfo(const SystemInfo& info);
PLATFORM_API SystemInfo CurrentSystemInfo();

} // namespace host
