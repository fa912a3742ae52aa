// The plug-in interface of ZEPExternal.DLL: "ExtGetInterface" and the entries it hands out, the
// outputs with their names, and the modes each output offers.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "ExternalOutput.h"
#include "pphw.h"

namespace external {
namespace {

HMODULE gModule = nullptr;
// The device contexts of the outputs this module opened (one at a time, as the controller
// drives one output at a time, but kept as a list so that a stale one is never deleted twice).
std::vector<HDC> gOpened;

constexpr LONG kMonitorRefresh = 60;
constexpr LONG kNtscRefresh = 30;
constexpr LONG kPalRefresh = 25;

struct Size {
    LONG width;
    LONG height;
    LONG refresh;
    LONG flags; // the output and timing bits
};

// The sizes of each output; every size comes at each depth the controller shows.
constexpr std::array kSizes{
    Size{640, 480, kMonitorRefresh, kModeMonitor},  Size{800, 600, kMonitorRefresh, kModeMonitor},
    Size{1024, 768, kMonitorRefresh, kModeMonitor}, Size{1280, 1024, kMonitorRefresh, kModeMonitor},
    Size{640, 480, kNtscRefresh, kModeNtsc},        Size{720, 480, kNtscRefresh, kModeNtsc},
    Size{720, 576, kPalRefresh, kModePal},
};
constexpr std::array<LONG, 4> kDepths{8, 16, 24, 32};

// Whether the controller's video memory holds a frame of the mode (rows rounded up to 4 bytes).
bool FitsVideoMemory(LONG width, LONG height, LONG bitsPerPixel) {
    const int64_t stride = ((int64_t{width} * bitsPerPixel + 7) / 8 + 3) / 4 * 4;
    return stride * height <= int64_t{HW_EXTERNAL_VIDEO_MEMORY};
}

std::vector<ModeRecord> BuildModes() {
    std::vector<ModeRecord> modes;
    for (const Size& size : kSizes)
        for (LONG bits : kDepths) {
            const LONG usable = FitsVideoMemory(size.width, size.height, bits) ? kModeUsable : 0;
            modes.push_back(
                ModeRecord{size.width, size.height, bits, size.refresh, size.flags | usable});
        }
    return modes;
}

const std::vector<ModeRecord>& AllModes() {
    static const std::vector<ModeRecord> modes = BuildModes();
    return modes;
}

// ---- The entries --------------------------------------------------------------------------------

// Opens an output in a mode it offers (any refresh when 0): a device context on this module's
// own display driver. The reserved values are not used.
HDC OpenOutput(LPVOID, LONG output, LONG width, LONG height, LONG bitsPerPixel, LONG,
               LONG refresh) {
    const ModeRecord* mode = FindMode(output, width, height, bitsPerPixel, refresh);
    WCHAR path[MAX_PATH] = {};
    if (!mode || !gModule || GetModuleFileNameW(gModule, path, MAX_PATH) == 0)
        return nullptr;
    DEVMODEW devMode{};
    devMode.dmSpecVersion = 0x0400;
    devMode.dmSize = sizeof devMode;
    devMode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    devMode.dmBitsPerPel = static_cast<DWORD>(mode->BitsPerPixel);
    devMode.dmPelsWidth = static_cast<DWORD>(mode->Width);
    devMode.dmPelsHeight = static_cast<DWORD>(mode->Height);
    devMode.dmDisplayFrequency = static_cast<DWORD>(mode->Refresh);
    HDC dc = CreateDCW(path, OutputDeviceName(output), nullptr, &devMode);
    if (dc)
        gOpened.push_back(dc);
    return dc;
}

// Closes an output this module opened; any other device context is left alone.
void CloseOutput(HDC output) {
    const auto it = std::find(gOpened.begin(), gOpened.end(), output);
    if (output == nullptr || it == gOpened.end())
        return;
    gOpened.erase(it);
    DeleteDC(output);
}

// Hands the display filter the driver's entries in its block. The engine's callbacks are those
// the driver already has from opening the output; a driver that has none takes these.
BOOL Attach(LPVOID, LPVOID block, ULONG version, const ENGCALLBACKS* callbacks) {
    if (block == nullptr || version != DDI_DRIVER_VERSION || callbacks == nullptr)
        return FALSE;
    UseEngine(*callbacks, true);
    static_cast<AttachBlock*>(block)->Entries = DriverEntries();
    return TRUE;
}

int ListOutputs(OutputNameText** names, InterfaceTable*) {
    if (names == nullptr)
        return 0;
    auto* list =
        static_cast<OutputNameText*>(LocalAlloc(LPTR, kOutputCount * sizeof(OutputNameText)));
    *names = list;
    if (list == nullptr)
        return 0;
    for (LONG output = 1; output <= kOutputCount; ++output) {
        const std::u16string_view name = OutputDisplayName(output);
        std::copy_n(name.begin(), std::min<size_t>(name.size(), kOutputNameUnits - 1),
                    list[output - 1]);
    }
    return kOutputCount;
}

int ListModes(ModeRecord** modes) {
    if (modes == nullptr)
        return 0;
    const std::vector<ModeRecord>& all = AllModes();
    auto* list = static_cast<ModeRecord*>(LocalAlloc(LPTR, all.size() * sizeof(ModeRecord)));
    *modes = list;
    if (list == nullptr)
        return 0;
    std::copy(all.begin(), all.end(), list);
    return static_cast<int>(all.size());
}

} // namespace

LPCWSTR OutputDeviceName(LONG output) {
    switch (output) {
    case kMonitorOutput:
        return u"Monitor";
    case kTelevisionOutput:
        return u"Television";
    default:
        return nullptr;
    }
}

LONG OutputOfDeviceName(LPCWSTR name) {
    for (LONG output = 1; output <= kOutputCount; ++output)
        if (name != nullptr && _wcsicmp(name, OutputDeviceName(output)) == 0)
            return output;
    return 0;
}

LPCWSTR OutputDisplayName(LONG output) {
    switch (output) {
    case kMonitorOutput:
        return u"External monitor (VGA)";
    case kTelevisionOutput:
        return u"Television (S-Video)";
    default:
        return nullptr;
    }
}

const ModeRecord* Modes(size_t* count) {
    const std::vector<ModeRecord>& all = AllModes();
    *count = all.size();
    return all.data();
}

bool OfferedOn(const ModeRecord& mode, LONG output) {
    if (!(mode.Flags & kModeUsable))
        return false;
    if (output == kMonitorOutput)
        return (mode.Flags & kModeMonitor) != 0;
    if (output == kTelevisionOutput)
        return (mode.Flags & (kModeNtsc | kModePal)) != 0;
    return false;
}

const ModeRecord* FindMode(LONG output, LONG width, LONG height, LONG bitsPerPixel, LONG refresh) {
    for (const ModeRecord& mode : AllModes())
        if (OfferedOn(mode, output) && mode.Width == width && mode.Height == height &&
            mode.BitsPerPixel == bitsPerPixel && (refresh == 0 || mode.Refresh == refresh))
            return &mode;
    return nullptr;
}

} // namespace external

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        external::gModule = static_cast<HMODULE>(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The module goes with the last reference (the end of the process that loaded it):
        // whatever output is still open is switched off with its device.
        external::DisableAllDevices();
        external::gOpened.clear();
    }
    return TRUE;
}

// Fills the plug-in's table; FALSE only without a table.
MODULE_EXPORT BOOL ExtGetInterface(external::InterfaceTable* table) {
    if (table == nullptr)
        return FALSE;
    *table = external::InterfaceTable{};
    table->OpenOutput = external::OpenOutput;
    table->CloseOutput = external::CloseOutput;
    table->Attach = external::Attach;
    table->ListOutputs = external::ListOutputs;
    table->ListModes = external::ListModes;
    return TRUE;
}
