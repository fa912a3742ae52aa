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
// folders and the registry entries the device itself needs. `Registry.reg` is read as a strict
// import (RegImportMode::Strict): the image is written back whole on every save, so a line
// skipped here would be lost for good; a malformed file fails, saying why in `error`.
PLATFORM_API bool OpenImage(const std::filesystem::path& folder, std::string* error = nullptr);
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
// The registry's bounds, as a handheld's object store has them. Its size counts every key as 32
// bytes and its name's UTF-16 bytes, every value as 16 bytes, its name's UTF-16 bytes and its
// data; its path length adds up the characters of every key's path below its root
// ("Software\Demo" is 13). A key creation, a value write or an import that would take either
// past its bound is refused and changes nothing. The path bound keeps the text form, which
// names every key by its full path, linear in what the registry holds.
inline constexpr size_t kRegistryMaxSize = 4u << 20;
inline constexpr size_t kRegistryMaxPathLength = 1u << 20;
struct RegistryUsage {
    size_t size = 0;       // as kRegistryMaxSize counts it
    size_t pathLength = 0; // as kRegistryMaxPathLength counts it
};
PLATFORM_API RegistryUsage CurrentRegistryUsage();

// The whole registry as a .reg file's bytes, as the desktop registry editor reads them; this is
// also the image's file. One section per key ("[HKEY_LOCAL_MACHINE\Software\X]"), depth-first
// in creation order, empty keys included, each followed by its values in creation order and a
// blank line (a root only when it holds values). Values read `@=` (the unnamed value) or
// `"Name"=`, then `"text"` (a REG_SZ whose bytes are exactly that text and one NUL, with no
// control character), `dword:0000002a` (a REG_DWORD of four bytes), `hex:01,ff` (REG_BINARY)
// or `hex(N):...` (any other type, N in hex; long lists continue after ",\" on lines indented
// by two spaces). Names and texts escape "\" and '"' with "\".
//
// The file is "REGEDIT4", UTF-8 with "\n" line ends, whenever every value can be said in it:
// there the data of hex(1), hex(2) and hex(7) (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) is 8-bit
// text, its UTF-8 bytes with the final NUL. A string value holding an unpaired surrogate cannot
// be, so a registry with one is written as "Windows Registry Editor Version 5.00": UTF-16LE
// with a byte-order mark and "\r\n" line ends, string data as its UTF-16 bytes. A string
// value that the editor would end with a NUL it does not have (an odd size, or a last UTF-16
// unit that is not NUL) is written `hex(N)raw:` with its bytes as they are: this form is the
// platform's own, which the editor skips. Importing the text into an empty registry gives back
// every key and value, byte for byte, and exports the same bytes again.
PLATFORM_API std::string RegistryText();

// How an import treats the lines that the desktop registry editor skips as malformed (a line
// that is not a section, a value or a comment; a value or section it cannot read; a section
// that names no key that can be made; a value outside a section).
enum class RegImportMode {
    Strict,        // the first such line fails the import
    SkipMalformed, // each is skipped with a warning, as the editor skips it
};
// Merges a .reg file into the registry as the desktop registry editor imports it ("[-KEY]"
// deletes a key with its subtree, "NAME"=- a value; values after "[-KEY]" are ignored). Reads
// the header "REGEDIT4" or "Windows Registry Editor Version 5.00" (blank lines may come
// first); "\r\n", "\n" or "\r" line ends; comments: lines starting with ";" or "#" (after
// blanks), and ";" after a value's data, after a hex list's "\" or on a line of its own inside
// a hex list, whose blank lines are skipped too; the short roots HKLM, HKCU, HKCR and HKU;
// trailing "\" in key paths; tabs in names; `dword:` with 1 to 8 hex digits; hex bytes of one
// or two digits in either case with blanks around them; a hex list continues after a comma and
// a "\", and at the end of the file it keeps what was read. In a REGEDIT4 file the data of
// hex(1), hex(2) and hex(7) is 8-bit text (UTF-8 here) stored as UTF-16; in a version 5 file it
// is UTF-16 bytes. Either gets the NUL it lacks at its end, as the editor adds it (UTF-16 data
// of an odd size is kept as it is). `hex(N)raw:` keeps its bytes as they are. The file is UTF-8
// (with or without a byte-order mark) or UTF-16 with a byte-order mark.
//
// The import is whole or nothing: false, with "line N: what is wrong" in `error`, leaves the
// registry as it was. It fails on a file without the header, on a line the editor skips when
// `mode` is Strict, and when the result would pass the registry's bounds. Lines skipped under
// SkipMalformed are told in `warnings` as "line N: why".
PLATFORM_API bool ImportRegistryText(std::string_view text, std::string* error = nullptr,
                                     RegImportMode mode = RegImportMode::Strict,
                                     std::vector<std::string>* warnings = nullptr);
PLATFORM_API bool ImportRegistryFile(const std::filesystem::path& file,
                                     std::string* error = nullptr,
                                     RegImportMode mode = RegImportMode::Strict,
                                     std::vector<std::string>* warnings = nullptr);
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
// blocked in GetMessageW or another platform wait that nothing has satisfied yet and whose
// timeout (on the device clock) has not passed. It returns as soon as that holds. False on
// timeout or when the thread has ended.
PLATFORM_API bool WaitThreadIdle(DWORD threadId, DWORD timeoutMs);
// Waits (real time) until every simulated thread of the device waits in a platform wait that
// nothing has satisfied yet and whose timeout has not passed, with an empty message queue, or
// has ended: nothing runs that could still draw. So after the manual clock moves, it waits for
// the threads whose timeouts that ended. False on time-out. Call it before reading what the
// device shows.
PLATFORM_API bool WaitDeviceIdle(DWORD timeoutMs);
// Runs `work` at once if every simulated thread of the device waits as WaitDeviceIdle asks,
// and keeps them all waiting until it returns: nothing of the device runs meanwhile, so what
// `work` reads of the device's memory (video memory, a shared frame buffer) is whole. `work`
// must not call the platform. False, without running it, while the device is at work.
PLATFORM_API bool WhileDeviceRests(const std::function<void()>& work);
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
    bool palette = false;          // palette registers (1 to 8 bits only)
    bool directFrameBuffer = true; // video memory the CPU can address
    bool powerEscapes = true;      // the display driver offers the power escapes
    bool refusesReset = false;     // a soft reset request returns instead of resetting
    std::u16string oemInfo = u"Pocket PC Emulator";
    DWORD majorVersion = 3;
    DWORD minorVersion = 0;
    WORD languageId = 0x0409;
    LONG touchRawMax = 4095; // the digitiser reports 0 ... touchRawMax on both axes
    // Bytes of storage for the device's own files (the image's file system); the ROM takes
    // none of it. GetDiskFreeSpaceExW reports what the files leave of it.
    ULONGLONG storageBytes = 32ull << 20;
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

// ---- Injected failures ----------------------------------------------------------------------
// Sites where a call can be made to fail as on a device short of memory or storage: the local
// heap (LocalAlloc, LocalReAlloc), the graphics engine's allocations (its surfaces, bitmaps and
// palettes for drivers), shared memory (CreateFileMappingW, MapViewOfFile), bitmaps
// (CreateBitmap, CreateCompatibleBitmap, CreateDIBSection) and registry writes (setting and
// deleting values, creating and deleting keys). A failed call fails as the platform documents
// it (a null result, ERROR_NOT_ENOUGH_MEMORY), changing nothing.
enum class FailureSite { Heap, EngineMemory, SharedMemory, Bitmap, RegistryWrite, Count };
// Starts counting the calls at every site, from 0, with no failure armed. Only calls from
// outside the platform library count (the device's modules and programs, the host program).
PLATFORM_API void StartCountingCalls();
// Stops counting; an armed failure is dropped.
PLATFORM_API void StopCountingCalls();
// Makes the n-th counted call at the site (n from 1, counting since StartCountingCalls) fail,
// once; 0 drops an armed failure.
PLATFORM_API void FailNthCall(FailureSite site, unsigned n);
// Calls counted at the site, and how many of them were made to fail.
PLATFORM_API unsigned CallsAt(FailureSite site);
PLATFORM_API unsigned FailuresAt(FailureSite site);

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
// Called each time what the panel shows may have changed: the display driver told the display
// controller so (HwPanelChanged), or a device thread is about to wait, which it may do after
// writing into video memory directly. It runs on that thread, which may hold the drivers' or
// the kernel's locks: the listener must return quickly and must not call into the device. A
// device at rest calls it no more. Null stops the calls; a listener that has been replaced may
// still be running in a call that had begun.
PLATFORM_API void SetPanelChangeListener(void (*listener)());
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
// Answers the next message box with a button id (IDOK, IDYES ...): the box shows and that button
// is pressed as a tap presses it (a box without such a button takes its first). Without a queued
// answer a box presses its first button, unless boxes are held. An answer queued while a held
// box waits presses that box's button at once.
PLATFORM_API void QueueMessageBoxAnswer(int button);
// While boxes are held, a box without a queued answer stays on the screen until a tap on one of
// its buttons, its keys or a queued answer answers it (a person in the emulator's window, a test
// that taps). Off at the opening of an image.
PLATFORM_API void HoldMessageBoxes(bool hold);
// The message boxes on the screen now, oldest first, with their buttons' ids and places on the
// screen.
struct OpenMessageBox {
    std::u16string text;
    std::u16string caption;
    UINT flags;
    HWND window;
    std::vector<int> buttons;
    std::vector<RECT> places;
};
PLATFORM_API std::vector<OpenMessageBox> OpenMessageBoxes();

} // namespace host
