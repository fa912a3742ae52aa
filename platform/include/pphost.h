// The host's side of the platform: what the emulator and the tests use to set up a device
// image, drive the device clock and look inside. Device code never includes this header.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace host {

// ---- Text -----------------------------------------------------------------------------------
PLATFORM_API std::string ToUtf8(std::u16string_view text);
PLATFORM_API std::u16string FromUtf8(std::string_view text);

// ---- Device image ---------------------------------------------------------------------------
// An image is a folder: `Registry.reg` holds the registry (REGEDIT4 text), `root/` the
// device's file system and `Attributes.txt` the attributes (read-only, hidden, system,
// archive) of the files that have any. Opening closes the open image first. A folder that does
// not exist (or holds neither `Registry.reg` nor `root/`) becomes a fresh image: the device's
// folders and the registry entries the device itself needs. A malformed `Registry.reg` fails.
PLATFORM_API bool OpenImage(const std::filesystem::path& folder);
// Writes the registry back into the image (atomically: temporary file, then rename).
PLATFORM_API bool SaveImage();
// Ends every simulated process, saves the registry, closes every handle and forgets the image.
// Does nothing when no image is open.
PLATFORM_API void CloseImage();
PLATFORM_API std::filesystem::path ImageFolder();
// The folder of built modules that the device holds in ROM; they appear in \Windows.
PLATFORM_API void SetRomFolder(const std::filesystem::path& folder);
PLATFORM_API std::filesystem::path RomFolder();
// The host file behind a device path, matched without regard to case (ROM included); empty
// when there is none.
PLATFORM_API std::filesystem::path HostPathOf(std::u16string_view devicePath);

// ---- Registry -------------------------------------------------------------------------------
// The whole registry as REGEDIT4 text; this is also the image's file. UTF-8, "\n" line ends:
// "REGEDIT4", a blank line, then one section per key ("[HKEY_LOCAL_MACHINE\Software\X]"),
// depth-first in creation order, empty keys included, each followed by its values in creation
// order and a blank line (a root only when it holds values). Values read `@=` (the unnamed
// value) or `"Name"=`, then `"text"` (a REG_SZ whose bytes are exactly that text and one NUL,
// with no control character), `dword:0000002a` (a REG_DWORD of four bytes), `hex:01,ff`
// (REG_BINARY) or `hex(N):...` (any other type, N in hex; long lists continue after ",\" on
// lines indented by two spaces). Names and texts escape "\" and '"' with "\". Importing
// the text into an empty registry gives back every key and value, byte for byte.
PLATFORM_API std::string RegistryText();
// Merges a REGEDIT4 text into the registry as a registry editor imports it ("[-KEY]" deletes
// a key with its subtree, "NAME"=- a value; values after "[-KEY]" are ignored). Accepts what
// RegistryText writes and what people and registry editors write: the header "REGEDIT4" or
// "Windows Registry Editor Version 5.00", ";" comments, blank lines, "\r\n", the short roots
// HKLM, HKCU, HKCR and HKU, `dword:` with 1 to 8 hex digits, hex bytes in either case with
// spaces, continuation lines, UTF-8 (with or without a byte-order mark) or UTF-16 with a
// byte-order mark. Returns false with "line N: what is wrong" on the first malformed line;
// lines before it stay applied.
PLATFORM_API bool ImportRegistryText(std::string_view text, std::string* error = nullptr);
PLATFORM_API bool ImportRegistryFile(const std::filesystem::path& file,
                                     std::string* error = nullptr);
// Writes RegistryText() to `file` atomically (a temporary file beside it, then a rename).
PLATFORM_API bool ExportRegistryFile(const std::filesystem::path& file);
// Empties the registry: the roots stay, without values or subkeys; open handles to the keys
// that were removed fail with ERROR_KEY_DELETED.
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
// blocked in GetMessageW or another platform wait that nothing has satisfied yet. False on
// timeout or when the thread has ended.
PLATFORM_API bool WaitThreadIdle(DWORD threadId, DWORD timeoutMs);
// Waits (real time) until every simulated thread of the device waits in a platform wait that
// nothing has satisfied yet, with an empty message queue, or has ended: nothing runs that could
// still draw. False on time-out. Call it before reading what the device shows.
PLATFORM_API bool WaitDeviceIdle(DWORD timeoutMs);
// Waits (in real time) until no simulated process is running (NK.EXE, the process of the
// host's own threads, always runs). False on timeout.
PLATFORM_API bool WaitNoProcesses(DWORD timeoutMs);
// Ends every simulated process and waits until their threads are gone and their modules freed.
// Called from a simulated thread, it leaves that thread's own process running.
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
// What `KernelIoControl(IOCTL_HAL_REBOOT)` does: the handler performs the reset and returns
// true, or returns false when the device refuses it (the call then fails and returns). Without
// a handler the request is refused.
PLATFORM_API void SetRebootHandler(std::function<bool()> handler);
PLATFORM_API SystemInfo CurrentSystemInfo();


// ---- Device model ---------------------------------------------------------------------------
// What kind of handheld the image is: its panel, its platform and its quirks. The table of
// named models lives with the device's drivers (device/models/models.h); the platform only
// applies one.
struct DeviceModel {
    std::string name = "default";
    LONG panelWidth = 240;
    LONG panelHeight = 320;
    ULONG bitsPerPixel = 16;
    bool palette = false;           // palette registers (1 to 8 bits only)
    bool directFrameBuffer = true;  // video memory the CPU can address
    bool powerEscapes = true;       // the display driver offers the power escapes
    bool refusesReset = false;      // a soft reset request returns instead of resetting
    std::u16string oemInfo = u"Pocket PC Emulator";
    DWORD majorVersion = 3;
    DWORD minorVersion = 0;
    WORD languageId = 0x0409;
    LONG touchRawMax = 4095; // the digitiser reports 0 ... touchRawMax on both axes
    // Bytes of storage for the device's own files (the image's file system); the ROM takes
    // none of it. GetDiskFreeSpaceExW reports what the files leave of it.
    ULONGLONG storageBytes = 16ull << 20;
    // Files of the ROM folder that this device's ROM does not hold, by device file name (any
    // case): a device built without them, such as one without the product.
    std::vector<std::u16string> romLeavesOut;
};
// Applies a model to the open image (hardware, system information) and stores it in the image
// (`Device.txt`), so that it stays with the image. A fresh image gets the default model.
PLATFORM_API void SetDeviceModel(const DeviceModel& model);
PLATFORM_API DeviceModel CurrentDeviceModel();

// ---- The running device ---------------------------------------------------------------------
// Boots the graphics and windowing system in its process GWES.EXE: the display, touch and
// keyboard drivers named in the registry, then the start-up folder's shortcuts. False when the
// display driver could not be brought up.
PLATFORM_API bool Boot();
// Ends every process and disables the drivers; the image stays open.
PLATFORM_API void Shutdown();
// How many times the device has booted since the image was opened (a soft reset boots again).
PLATFORM_API int BootCount();
// Waits (real time) until a boot requested by a soft reset has finished.
PLATFORM_API bool WaitBooted(DWORD timeoutMs);

// ---- Input hardware -------------------------------------------------------------------------
PLATFORM_API void InjectTouch(LONG rawX, LONG rawY, bool down);
PLATFORM_API void InjectKey(UINT virtualKey, bool down);
// The raw digitiser point that lies over a panel pixel (the digitiser's wiring of the model).
PLATFORM_API POINT RawPointOfPanelPixel(LONG x, LONG y);

// ---- What the panel shows -------------------------------------------------------------------
struct PanelPicture {
    LONG width = 0;
    LONG height = 0;
    bool on = false;
    std::vector<uint32_t> rgb; // 0x00RRGGBB per pixel, rows top-down; black while the panel is off
};
PLATFORM_API PanelPicture CapturePanel();
// What the external output shows, in the same form: the open output's mode (black while it is
// switched off); an empty picture (0 x 0, off) when no output is open.
PLATFORM_API PanelPicture CaptureExternal();

// ---- Message boxes --------------------------------------------------------------------------
struct MessageBoxRecord {
    std::u16string text;
    std::u16string caption;
    UINT flags;
    int answer; // the button id the box returned
};
// Every message box shown since the image was opened, in order.
PLATFORM_API std::vector<MessageBoxRecord> MessageBoxes();
// Answers the next message box with a button id (IDOK, IDYES ...); without a queued answer a box
// is answered with its first button.
PLATFORM_API void QueueMessageBoxAnswer(int button);

} // namespace host
