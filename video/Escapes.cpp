// Driver escapes: the private codes programs send the display filter through ExtEscape on the
// screen's device context, and the platform's codes, which go on to the device driver.
//
// Buffers come from any program: a request is served only when each buffer it needs is there
// and large enough, values are read with memcpy (no alignment is assumed), and values that
// steer the geometry are checked before anything changes. Geometry changes run under the
// engine lock; full refreshes are posted to the refresh thread, a game's frame is refreshed at
// once (425003). Escapes arrive on a thread that holds the graphics system's lock, which is
// taken before the engine lock.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "ConfigStore.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "NavigationPad.h"
#include "Plugin.h"
#include "ProductNames.h"
#include "Rects.h"
#include "Surfaces.h"
#include "VideoInterface.h"

namespace video {
namespace {

// True when the buffer is there and holds at least `needed` bytes.
bool Holds(const void* buffer, ULONG size, size_t needed) {
    return buffer && size >= needed;
}

// The index-th 32-bit value of an input buffer (the caller has checked its size).
LONG InputLong(const void* input, size_t index) {
    LONG value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(input) + index * sizeof(LONG), sizeof value);
    return value;
}

template <typename T>
void Output(void* output, const T& value) {
    std::memcpy(output, &value, sizeof(T));
}

// A 64-bit difference narrowed to the 32-bit range.
LONG Narrow(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool IsRotation(LONG rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

// The display's modes are known: a geometry can be built. Escapes that rebuild it refuse
// before that, rather than change the configuration and fail the rebuild.
bool PanelKnown(const FilterDevice& device) {
    return ExtentFits(device.State.PanelWidth) && ExtentFits(device.State.PanelHeight);
}

// The panel's extent along the virtual x and y axes at a rotation.
struct PanelAxes {
    LONG aw;
    LONG ah;
};
PanelAxes PanelAxesAt(const FilterDevice& device, LONG rotation) {
    const auto pw = static_cast<LONG>(device.State.PanelWidth);
    const auto ph = static_cast<LONG>(device.State.PanelHeight);
    return rotation == 90 || rotation == 270 ? PanelAxes{ph, pw} : PanelAxes{pw, ph};
}

// The one fit rule: the virtual screen covers the panel turned by the rotation.
bool CoversPanel(const FilterDevice& device, LONG vw, LONG vh, LONG rotation) {
    return VirtualCoversPanel(vw, vh, static_cast<LONG>(device.State.PanelWidth),
                              static_cast<LONG>(device.State.PanelHeight), rotation);
}

// The device driver's answer, with its own PDEV and surface.
ULONG PassToDevice(FilterDevice& device, DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inputSize,
                   PVOID input, ULONG outputSize, PVOID output) {
    PdevExchange exchange(surface);
    return device.CallDevice<&DRVENABLEDATA::DrvEscape>(ToDevicePdev(pdev), surface, code,
                                                        inputSize, input, outputSize, output);
}

void PostRefreshAll(FilterDevice& device) {
    PostRefreshMessage(device, RM_REFRESHALL, 0, 0);
}

// Rebuilds the geometry for the live configuration and refreshes the view, the pad idle with
// the icon of its new size; 1, or 0 when the rebuild failed. A failed rebuild stops before the
// tables and the viewport change (a failed allocation has also run the fatal-error path): the
// live configuration goes back to `previous` and the blitter in force stays, so that the
// refused request changed nothing.
ULONG RebuildAndRefresh(FilterDevice& device, const DisplayConfig& previous) {
    const BlitterFunction blitter = device.Blitter;
    if (!RebuildGeometry(device)) {
        device.LiveConfig = previous;
        device.Blitter = blitter;
        return 0;
    }
    SetPadState(device, kPadIdle);
    PostRefreshAll(device);
    return 1;
}

// 425037: the pad's corner to (x, y), kept on the virtual screen.
ULONG MovePadTo(FilterDevice& device, LONG x, LONG y) {
    EngineGuard guard(device.Lock);
    const RECTL& pad = device.State.PadRect;
    MovePad(device, Narrow(int64_t{x} - pad.left), Narrow(int64_t{y} - pad.top));
    return 1;
}

// 425001. The virtual frame buffer keeps its size while it exists, so a configuration of
// another virtual size (after the defaults for 0) takes effect only at the next enable of the
// display: it is refused here, as is a rotation no blitter serves. Refused: 0, the live
// configuration as it was.
ULONG ReloadConfig(FilterDevice& device) {
    DisplayConfig fresh;
    GetCurrentConfig(&fresh);
    if (!IsRotation(fresh.Rotation))
        return 0;
    EngineGuard guard(device.Lock);
    if (!PanelKnown(device))
        return 0;
    const PanelAxes axes = PanelAxesAt(device, fresh.Rotation);
    const LONG vw = fresh.Width != 0 ? fresh.Width : axes.aw;
    const LONG vh = fresh.Height != 0 ? fresh.Height : axes.ah;
    if (!ExtentFits(vw) || !ExtentFits(vh) || !CoversPanel(device, vw, vh, fresh.Rotation))
        return 0;
    const SURFOBJ& buffer = device.Surfaces.VirtualSurface;
    if (buffer.pvScan0 && (vw != buffer.sizlBitmap.cx || vh != buffer.sizlBitmap.cy))
        return 0;
    const DisplayConfig previous = device.LiveConfig;
    device.LiveConfig = fresh;
    device.LiveConfig.Width = vw;
    device.LiveConfig.Height = vh;
    return RebuildAndRefresh(device, previous);
}

// 425003: a rectangle of the virtual frame buffer was written outside the drawing hooks (by a
// game). The rectangle comes from the program; only its part on the virtual screen is used.
//
// What the viewport shows of it is refreshed here, on the game's thread, as the drawing hooks
// refresh their damage on the drawing thread: the escape holds the graphics system's lock and
// takes the engine lock after it, in the lock order, and no holder of the engine lock waits for
// the graphics system's lock. Posting it to the refresh thread would cost two thread switches a
// frame (the refresh thread woken, the game's thread woken again) for the same blit, and the
// frame would not yet be on the panel when the escape returns, so that a game's end of drawing
// would not be followed by its complete refresh.
ULONG FrameChanged(FilterDevice& device, ULONG inputSize, const void* input) {
    RECTL rect{};
    if (Holds(input, inputSize, sizeof(RECTL)))
        std::memcpy(&rect, input, sizeof rect);
    else
        rect = {0, 0, device.LiveConfig.Width, device.LiveConfig.Height};
    const SURFOBJ& buffer = device.Surfaces.VirtualSurface;
    if (!buffer.pvScan0)
        return 1; // no virtual frame buffer: nothing to show
    rect = Intersect(rect, RECTL{0, 0, buffer.sizlBitmap.cx, buffer.sizlBitmap.cy});
    if (IsEmpty(rect))
        return 1;

    // The plug-in's start draws through the graphics system, so it runs before the engine
    // lock is taken.
    if (MirroringReady(device) && device.PluginBinding.Entries.DrvBitBlt &&
        device.PluginBinding.Surface) {
        RECTL target = rect;
        POINTL source = {rect.left, rect.top};
        device.PluginBinding.Entries.DrvBitBlt(
            device.PluginBinding.Surface, &device.Surfaces.VirtualSurface, nullptr,
            &device.Engine.TrivialClip, &device.Engine.TrivialXlate, &target, &source, nullptr,
            nullptr, nullptr, 0xCCCC);
    }

    EngineGuard guard(device.Lock);
    const RECTL shown = Intersect(rect, device.State.Viewport);
    if (!IsEmpty(shown))
        RefreshRect(device, shown);
    return 1;
}

// 425033: the viewport's top-left corner to (x, y), clamped by the pan. The point is first
// kept on the virtual screen, which changes nothing the clamping would not, and keeps the
// distances small.
ULONG PanTo(FilterDevice& device, LONG x, LONG y) {
    EngineGuard guard(device.Lock);
    x = std::clamp<LONG>(x, 0, std::max<LONG>(device.LiveConfig.Width, 0));
    y = std::clamp<LONG>(y, 0, std::max<LONG>(device.LiveConfig.Height, 0));
    Pan(x - device.State.Viewport.left, y - device.State.Viewport.top, TRUE, TRUE);
    return 1;
}

// 425035. The rotation must be one the blitters serve, and the virtual screen must cover the
// panel turned by it (VW >= AW and VH >= AH): otherwise the one-to-one viewport would reach
// beyond the virtual screen. Refused: 0, nothing changes.
ULONG SetRotation(FilterDevice& device, LONG rotation) {
    if (!IsRotation(rotation))
        return 0;
    EngineGuard guard(device.Lock);
    if (!PanelKnown(device))
        return 0;
    const PanelAxes axes = PanelAxesAt(device, rotation);
    const LONG vw = device.LiveConfig.Width != 0 ? device.LiveConfig.Width : axes.aw;
    const LONG vh = device.LiveConfig.Height != 0 ? device.LiveConfig.Height : axes.ah;
    if (!CoversPanel(device, vw, vh, rotation))
        return 0;
    const DisplayConfig previous = device.LiveConfig;
    device.LiveConfig.Rotation = rotation;
    return RebuildAndRefresh(device, previous);
}

// 425040: the panel off when it was on, on when it was off.
ULONG TogglePanelPower(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    device.State.PanelOff = device.State.PanelOff ? 0 : 1;
    device.CallDevice<&DRVENABLEDATA::DrvPowerHandler>(device.Pdev.DevicePdev,
                                                       static_cast<BOOL>(device.State.PanelOff));
    PostRefreshAll(device);
    return 1;
}

// 425050. Scaled: the next pen lift chooses where to zoom in. One to one: scaled.
ULONG ToggleZoom(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    if (!PanelKnown(device))
        return 0;
    if (device.LiveConfig.Flags & CFG_ZOOM) {
        // The pad shows the zoom picker until the lift.
        SetPadState(device, kPadPickZoom);
        device.PickZoom = true;
        return 1;
    }
    const DisplayConfig previous = device.LiveConfig;
    device.LiveConfig.Flags |= CFG_ZOOM;
    return RebuildAndRefresh(device, previous);
}

// 425052: non-zero for the one-to-one view, 0 for the scaled one.
ULONG SetOneToOne(FilterDevice& device, LONG value) {
    EngineGuard guard(device.Lock);
    if (!PanelKnown(device))
        return 0;
    const DisplayConfig previous = device.LiveConfig;
    if (value != 0)
        device.LiveConfig.Flags &= ~CFG_ZOOM;
    else
        device.LiveConfig.Flags |= CFG_ZOOM;
    return RebuildAndRefresh(device, previous);
}

// 425201: the GX library's format flags for a depth.
DWORD GXFormatOf(ULONG bitsPerPixel) {
    switch (bitsPerPixel) {
    case 12:
        return kGXDirect | kGXDirect444;
    case 15:
        return kGXDirect | kGXDirect555;
    case 16:
        return kGXDirect | kGXDirect565;
    case 24:
    case 32:
        return kGXDirect | kGXDirect888;
    default:
        return kGXPalette;
    }
}

// 425201. 0 while there is no virtual frame buffer to describe.
ULONG GXProperties(FilterDevice& device, void* output) {
    EngineGuard guard(device.Lock);
    const SURFOBJ& buffer = device.Surfaces.VirtualSurface;
    if (!buffer.pvScan0)
        return 0;
    const ULONG bpp = device.State.BitsPerPixel;
    GXDisplayProperties properties{};
    properties.cxWidth = static_cast<DWORD>(buffer.sizlBitmap.cx);
    properties.cyHeight = static_cast<DWORD>(buffer.sizlBitmap.cy);
    properties.cbxPitch = bpp < 8 ? 0 : static_cast<LONG>(bpp / 8);
    properties.cbyPitch = buffer.lDelta;
    properties.cBPP = static_cast<LONG>(bpp);
    properties.ffFormat = GXFormatOf(bpp);
    Output(output, properties);
    return 1;
}

// 425220 ... 425222: one of the state block's switches.
ULONG SetSwitch(FilterDevice& device, ULONG& field, LONG value) {
    EngineGuard guard(device.Lock);
    field = static_cast<ULONG>(value);
    return 1;
}

// ---- The table of escapes ---------------------------------------------------------------------

// An escape as the graphics system hands it on.
struct EscapeCall {
    DHPDEV Pdev;
    SURFOBJ* Surface;
    ULONG Code;
    ULONG InputSize;
    PVOID Input;
    ULONG OutputSize;
    PVOID Output;
};

// Runs an escape whose buffers hold at least the bytes its entry names.
using EscapeHandler = ULONG (*)(FilterDevice& device, const EscapeCall& call);

struct EscapeEntry {
    EscapeSpec Spec;
    EscapeHandler Handler;
};

ULONG Identity(FilterDevice&, const EscapeCall&) {
    static_assert(kEscapeFilterPresent == ZEP_ESC_FILTER_PRESENT);
    static_assert(kFilterIdentity == ZEP_FILTER_PRESENT_RESULT);
    return kFilterIdentity;
}

// Writes what `read` gives under the engine lock to the output buffer; 1.
template <typename Read>
ULONG Report(FilterDevice& device, const EscapeCall& call, Read read) {
    EngineGuard guard(device.Lock);
    Output(call.Output, read(device));
    return 1;
}

// The state block's switch an escape sets.
ULONG& SwitchOf(FilterDevice& device, ULONG code) {
    return code == kEscapeRawPen        ? device.State.RawPen
           : code == kEscapeReadThrough ? device.State.ReadThrough
                                        : device.State.WriteThrough;
}

// Every private escape the filter answers, with the buffers it needs and whether the support
// query reports it. 425003 is answered but not reported: its query goes to the device driver.
constexpr ULONG kLong = sizeof(LONG);
constexpr EscapeEntry kEscapes[] = {
    {{kEscapeIdentity, 0, 0, true}, Identity},
    {{kEscapeFilterPresent, 0, 0, true}, Identity},
    {{kEscapeReloadConfig, 0, 0, true},
     [](FilterDevice& d, const EscapeCall&) { return ReloadConfig(d); }},
    {{kEscapeRefreshAll, 0, 0, true},
     [](FilterDevice& d, const EscapeCall&) -> ULONG {
         PostRefreshAll(d);
         return 1;
     }},
    // The rectangle is optional: without it the whole virtual screen changed.
    {{kEscapeFrameChanged, 0, 0, false},
     [](FilterDevice& d, const EscapeCall& c) { return FrameChanged(d, c.InputSize, c.Input); }},
    {{kEscapeGetConfig, 0, sizeof(DisplayConfig), true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) { return f.LiveConfig; });
     }},
    {{kEscapeGetPanelSize, 0, 2 * sizeof(ULONG), true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) {
             return std::array<ULONG, 2>{f.State.PanelWidth, f.State.PanelHeight};
         });
     }},
    {{kEscapeGetViewport, 0, sizeof(RECTL), true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) { return f.State.Viewport; });
     }},
    {{kEscapePanTo, 2 * kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return PanTo(d, InputLong(c.Input, 0), InputLong(c.Input, 1));
     }},
    {{kEscapeGetRotation, 0, kLong, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) { return f.LiveConfig.Rotation; });
     }},
    {{kEscapeSetRotation, kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) { return SetRotation(d, InputLong(c.Input, 0)); }},
    {{kEscapeGetPadRect, 0, sizeof(RECTL), true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) { return f.State.PadRect; });
     }},
    {{kEscapeMovePadTo, 2 * kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return MovePadTo(d, InputLong(c.Input, 0), InputLong(c.Input, 1));
     }},
    {{kEscapeTogglePanelPower, 0, 0, true},
     [](FilterDevice& d, const EscapeCall&) { return TogglePanelPower(d); }},
    {{kEscapeToggleZoom, 0, 0, true},
     [](FilterDevice& d, const EscapeCall&) { return ToggleZoom(d); }},
    {{kEscapeIsOneToOne, 0, sizeof(ULONG), true},
     [](FilterDevice& d, const EscapeCall& c) {
         return Report(d, c, [](const FilterDevice& f) {
             return ULONG{(f.LiveConfig.Flags & CFG_ZOOM) ? 0u : 1u};
         });
     }},
    {{kEscapeSetOneToOne, kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) { return SetOneToOne(d, InputLong(c.Input, 0)); }},
    {{kEscapeShowPopupMenu, 0, 0, true},
     [](FilterDevice& d, const EscapeCall&) -> ULONG { return d.OpenMenu() ? 1 : 0; }},
    {{kEscapeFrameBufferName, 0, sizeof kVirtualFrameBufferName, true},
     [](FilterDevice&, const EscapeCall& c) -> ULONG {
         std::memcpy(c.Output, kVirtualFrameBufferName, sizeof kVirtualFrameBufferName);
         return 1;
     }},
    {{kEscapeGXProperties, 0, sizeof(GXDisplayProperties), true},
     [](FilterDevice& d, const EscapeCall& c) { return GXProperties(d, c.Output); }},
    {{kEscapeRawPen, kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return SetSwitch(d, SwitchOf(d, c.Code), InputLong(c.Input, 0));
     }},
    {{kEscapeReadThrough, kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return SetSwitch(d, SwitchOf(d, c.Code), InputLong(c.Input, 0));
     }},
    {{kEscapeWriteThrough, kLong, 0, true},
     [](FilterDevice& d, const EscapeCall& c) {
         return SetSwitch(d, SwitchOf(d, c.Code), InputLong(c.Input, 0));
     }},
};

const EscapeEntry* FindEntry(ULONG code) {
    for (const EscapeEntry& entry : kEscapes)
        if (entry.Spec.Code == code)
            return &entry;
    return nullptr;
}

} // namespace

const EscapeSpec* FindEscape(ULONG code) {
    const EscapeEntry* entry = FindEntry(code);
    return entry ? &entry->Spec : nullptr;
}

ULONG APIENTRY DrvEscape(DHPDEV pdev, SURFOBJ* surface, ULONG code, ULONG inputSize, PVOID input,
                         ULONG outputSize, PVOID output) {
    FilterDevice& device = Device();
    if (code == QUERYESCSUPPORT) {
        if (!input || inputSize != sizeof(ULONG))
            return 0;
        const EscapeSpec* asked = FindEscape(static_cast<ULONG>(InputLong(input, 0)));
        if (asked && asked->Reported)
            return 1;
        return PassToDevice(device, pdev, surface, code, inputSize, input, outputSize, output);
    }
    const EscapeEntry* entry = FindEntry(code);
    if (!entry) {
        // The GX library's information request, the power codes and everything else.
        return PassToDevice(device, pdev, surface, code, inputSize, input, outputSize, output);
    }
    const EscapeSpec& spec = entry->Spec;
    if ((spec.InputBytes && !Holds(input, inputSize, spec.InputBytes)) ||
        (spec.OutputBytes && !Holds(output, outputSize, spec.OutputBytes)))
        return 0;
    return entry->Handler(device,
                          EscapeCall{pdev, surface, code, inputSize, input, outputSize, output});
}

} // namespace video
