// The display filter's escape handler on a started engine: an offline view of a panel under a
// configuration chosen by the input, then a run of escapes, each with a code from the whole
// protocol (or any number) and input and output buffers of the sizes the input asks for,
// allocated to exactly those sizes (or null), so that a read or write beyond them is caught.
// After each escape the geometry still describes the virtual screen.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConfigStore.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "OfflineView.h"
#include "ScaleGeometry.h"
#include "VideoInterface.h"
#include "VideoPrivate.h"
#include "VideoProtocol.h"
#include "fuzz_support.h"
#include "winddi.h"
#include "windows.h"

namespace {

using namespace video;

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

constexpr ULONG kCodes[] = {
    kEscapeIdentity,     kEscapeFilterPresent,    kEscapeReloadConfig,  kEscapeRefreshAll,
    kEscapeFrameChanged, kEscapeGetConfig,        kEscapeGetPanelSize,  kEscapeGetViewport,
    kEscapePanTo,        kEscapeGetRotation,      kEscapeSetRotation,   kEscapeGetPadRect,
    kEscapeMovePadTo,    kEscapeTogglePanelPower, kEscapeToggleZoom,    kEscapeIsOneToOne,
    kEscapeSetOneToOne,  kEscapeFrameBufferName,  kEscapeGXProperties,  kEscapeRawPen,
    kEscapeReadThrough,  kEscapeWriteThrough,     kEscapeGXInformation, QUERYESCSUPPORT,
    SETPOWERMANAGEMENT,  GETPOWERMANAGEMENT};

ULONG APIENTRY DeviceEscape(DHPDEV, SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) {
    return 0;
}
VOID APIENTRY DevicePower(DHPDEV, BOOL) {}
BOOL APIENTRY DeviceCopy(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                         POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return TRUE;
}

void DrainQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A value that is often one the protocol means and sometimes anything.
LONG Value(fuzz_support::Reader& in) {
    static constexpr LONG kNice[] = {0, 1, 90, 180, 270, 120, 160, 240, 320, 480, 640, -1, 65535};
    if (in.Flag())
        return kNice[in.Below(sizeof kNice / sizeof kNice[0])];
    return in.Take<LONG>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::Reader in(data, size);
    static constexpr LONG kSizes[][2] = {{480, 640}, {640, 480}, {240, 320},  {320, 240},
                                         {0, 0},     {800, 600}, {1000, 330}, {250, 700}};
    static constexpr LONG kRotations[] = {0, 90, 180, 270};
    static constexpr ULONG kDepths[] = {16, 8, 32, 1, 24, 4, 2};
    DisplayConfig config;
    InitDisplayConfig(config);
    const auto& chosen = kSizes[in.Below(8)];
    config.Width = chosen[0];
    config.Height = chosen[1];
    config.Rotation = kRotations[in.Below(4)];
    config.Flags = in.Take<uint8_t>();
    config.TextEmphasis = static_cast<LONG>(in.Below(101));
    const OfflinePanel panel{240, 320, kDepths[in.Below(7)]};
    OfflineGeometry geometry;
    std::string error;
    // Only what the display starts with: the virtual screen covers the panel turned by it.
    if (!ResolveOfflineGeometry(panel, config, &geometry, &error) ||
        !VirtualCoversPanel(geometry.VirtualWidth, geometry.VirtualHeight, panel.Width,
                            panel.Height, config.Rotation))
        return 0;
    // What 425001 reads: sometimes the same configuration, sometimes another.
    DisplayConfig stored = config;
    if (in.Flag()) {
        stored.Rotation = kRotations[in.Below(4)];
        stored.Flags = in.Take<uint8_t>();
    }
    SaveConfigList(stored, nullptr, 0, -1);

    auto virtualBits = std::make_unique<BYTE[]>(geometry.VirtualBytes);
    auto panelBits = std::make_unique<BYTE[]>(geometry.PanelBytes);
    OfflineView view;
    if (!view.Setup(panel, config, virtualBits.get(), panelBits.get(), &error))
        return 0;
    std::optional<ScopedDevice> use(std::in_place, view.Filter());
    ResetVideoInterface(Device());
    // This thread stands in for the refresh thread: what the escapes post waits in its queue.
    Device().Engine.RefreshThreadId = GetCurrentThreadId();
    Device().Binding.DeviceEntries.DrvEscape = DeviceEscape;
    Device().Binding.DeviceEntries.DrvPowerHandler = DevicePower;
    Device().Binding.DeviceEntries.DrvBitBlt = DeviceCopy;
    Device().Pdev.DevicePdev = reinterpret_cast<DHPDEV>(uintptr_t{0xD0D0});
    SURFOBJ devicePrimary{};
    Device().Surfaces.DevicePrimary = &devicePrimary;
    Device().Engine.TrivialClip = {};
    Device().Engine.TrivialClip.iDComplexity = DC_TRIVIAL;
    Device().Engine.TrivialXlate = {};
    Device().Engine.TrivialXlate.flXlate = XO_TRIVIAL;
    Device().Engine.LateInitDone = true;
    SURFOBJ screen{};
    screen.dhpdev = FilterPdev();
    DrainQueue();

    const LONG vw = Device().LiveConfig.Width;
    const LONG vh = Device().LiveConfig.Height;
    for (int step = 0; step < 16 && !in.Empty(); ++step) {
        const ULONG code = in.Below(8) == 0 ? in.Take<ULONG>()
                                            : kCodes[in.Below(sizeof kCodes / sizeof kCodes[0])];
        // Input: a few protocol-like values, or raw bytes of any length; sometimes no buffer.
        std::vector<uint8_t> inputBytes;
        if (in.Flag()) {
            const uint32_t longs = in.Below(5);
            for (uint32_t i = 0; i < longs; ++i) {
                const LONG v = Value(in);
                const auto* b = reinterpret_cast<const uint8_t*>(&v);
                inputBytes.insert(inputBytes.end(), b, b + sizeof v);
            }
            if (!inputBytes.empty() && in.Flag())
                inputBytes.pop_back(); // one byte short
        } else {
            inputBytes = in.Bytes(200);
        }
        const bool noInput = in.Below(8) == 0;
        const ULONG outputSize = in.Flag() ? in.Below(300) : in.Below(8) * 4;
        const bool noOutput = in.Below(8) == 0;
        std::unique_ptr<uint8_t[]> input;
        if (!noInput && !inputBytes.empty()) {
            input = std::make_unique<uint8_t[]>(inputBytes.size());
            std::memcpy(input.get(), inputBytes.data(), inputBytes.size());
        }
        std::unique_ptr<uint8_t[]> output;
        if (!noOutput && outputSize)
            output = std::make_unique<uint8_t[]>(outputSize);
        // The size the caller claims may be larger than what it passes (a null buffer).
        const ULONG inputSize = static_cast<ULONG>(inputBytes.size());
        DrvEscape(FilterPdev(), &screen, code, inputSize, input.get(), outputSize, output.get());
        DrainQueue();

        // The virtual frame buffer keeps its size, and the viewport lies on it.
        Check(Device().LiveConfig.Width == vw && Device().LiveConfig.Height == vh);
        const RECTL& v = Device().State.Viewport;
        if (Device().Blitter) {
            if (v.left < 0 || v.top < 0 || v.right > vw || v.bottom > vh) {
                std::fprintf(
                    stderr, "escape %lu: viewport (%ld, %ld, %ld, %ld) leaves %ldx%ld at %ld\n",
                    static_cast<unsigned long>(code), long{v.left}, long{v.top}, long{v.right},
                    long{v.bottom}, long{vw}, long{vh}, long{Device().LiveConfig.Rotation});
                __builtin_trap();
            }
            Check(v.left < v.right && v.top < v.bottom);
        }
    }
    // What the escapes left is drawn by the blitter in force: a rectangle the input chooses,
    // now and then the whole view (the blitters' own fuzzing is the preview's).
    if (Device().Blitter) {
        if (in.Below(8) == 0) {
            view.Refresh();
        } else {
            const LONG x = static_cast<LONG>(in.Below(static_cast<uint32_t>(vw)));
            const LONG y = static_cast<LONG>(in.Below(static_cast<uint32_t>(vh)));
            view.Refresh(RECTL{x, y, x + 1 + static_cast<LONG>(in.Below(64)),
                               y + 1 + static_cast<LONG>(in.Below(64))});
        }
    }
    Device().Engine.RefreshThreadId = 0;
    Device().Engine.LateInitDone = false;
    Device().Engine.PanBusy = false;
    Device().Plugin = {};
    Device().PluginBinding = {};
    ResetVideoInterface(Device());
    use.reset();
    DrainQueue();
    return 0;
}
