// The video interface: the entries the touch and keyboard filters call on their own threads.
//
// Every entry works under the engine lock, so that it sees the geometry whole (no rebuild or
// pan half done) and its posts and pans are ordered with the other threads'. No entry calls out
// of ZEPVideo while it holds the lock: a pen sample goes on to the graphics system only after it
// is released.
#include "VideoInterface.h"
#include "FilterDevice.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Engine.h"
#include "ViewGeometry.h"

namespace video {

namespace {

// Touch sample flags that the pen entry reads.
constexpr DWORD kPenDown = 0x02;      // the pen touches the panel
constexpr DWORD kPreviousDown = 0x08; // the sample before this one touched it too

// The key state flag of a key going down.
constexpr DWORD kKeyDown = 0x80;

LONG Saturate(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

// Pixels back to the quarter pixels of a pen sample.
LONG QuarterPixels(LONG pixels) {
    return Saturate(int64_t{pixels} * 4);
}

// A virtual point as the refresh thread's messages carry it: x in bits 0-15, y in bits 16-31.
// The point is first kept on the virtual screen, so that a sample just beyond its edge stays at
// that edge rather than wrapping round to the far side in 16 bits.
LPARAM PackVirtualPoint(const FilterDevice& device, LONG x, LONG y) {
    const LONG vw = std::max<LONG>(device.LiveConfig.Width, 1);
    const LONG vh = std::max<LONG>(device.LiveConfig.Height, 1);
    return PackPoint(std::clamp<LONG>(x, 0, vw - 1), std::clamp<LONG>(y, 0, vh - 1));
}

// True when the viewport shows less than the whole virtual screen and (x, y) lies outside it
// shrunk by the edge band: the pen is where it pans the view.
bool AtPannableEdge(const FilterDevice& device, LONG x, LONG y) {
    const RECTL& view = device.State.Viewport;
    const int64_t width = int64_t{view.right} - view.left;
    const int64_t height = int64_t{view.bottom} - view.top;
    if (width >= device.LiveConfig.Width && height >= device.LiveConfig.Height)
        return false;
    const bool inside = x >= int64_t{view.left} + kEdgeBand &&
                        x < int64_t{view.right} - kEdgeBand && y >= int64_t{view.top} + kEdgeBand &&
                        y < int64_t{view.bottom} - kEdgeBand;
    return !inside;
}

// An arrow key turned with the picture: at 90 degrees what the user sees as left is the
// virtual screen's up, and so on round.
DWORD TurnedArrow(DWORD key, LONG rotation) {
    int quarterTurns = 0;
    switch (rotation) {
    case 90:
        quarterTurns = 1;
        break;
    case 180:
        quarterTurns = 2;
        break;
    case 270:
        quarterTurns = 3;
        break;
    default:
        return key; // 0, or a rotation that turns nothing
    }
    return VK_LEFT + (key - VK_LEFT + static_cast<DWORD>(quarterTurns)) % 4;
}

} // namespace

void ResetVideoInterface(FilterDevice& device) {
    EngineGuard guard(device.Lock);
    device.PickZoom = false;
    device.SystemHoldsPen = false;
}

BOOL FillVideoInterface(VideoInterface* table) {
    FilterDevice& device = Device();
    if (!table || table->InterfaceSize < sizeof(VideoInterface))
        return FALSE;
    table->Module = device.Binding.FilterModule;
    table->GetState = GetState;
    table->Pan = Pan;
    table->TranslateKey = TranslateKey;
    table->TranslatePen = TranslatePen;
    table->MapPoints = MapPoints;
    table->SetTouchClient = SetTouchClient;
    return TRUE;
}

BOOL APIENTRY GetState(VideoState* state, DisplayConfig* config) {
    FilterDevice& device = Device();
    if (!state || !config)
        return FALSE;
    EngineGuard guard(device.Lock);
    std::memcpy(state, &device.State, sizeof(VideoState));
    std::memcpy(config, &device.LiveConfig, sizeof(DisplayConfig));
    return TRUE;
}

BOOL APIENTRY SetTouchClient(const TouchClient* client) {
    FilterDevice& device = Device();
    if (!client || client->ClientSize < sizeof(TouchClient))
        return FALSE; // any earlier client stays
    {
        EngineGuard guard(device.Lock);
        std::memcpy(&device.Touch, client, sizeof(TouchClient));
    }
    NotifyRecalibrate(device);
    return TRUE;
}

BOOL APIENTRY TranslateKey(DWORD* key, DWORD* keyFlags) {
    FilterDevice& device = Device();
    if (!key || !keyFlags)
        return FALSE;
    EngineGuard guard(device.Lock);
    if (device.State.RawPen)
        return FALSE; // raw input: keys go on as the keyboard gave them
    const DWORD virtualKey = *key & 0xFFFF;
    if (virtualKey < VK_LEFT || virtualKey > VK_DOWN)
        return FALSE;
    *key = (*key & 0xFFFF0000u) | TurnedArrow(virtualKey, device.LiveConfig.Rotation);
    // Arrows pan the one-to-one view when the configuration asks for it; the key is taken.
    const DWORD flags = device.LiveConfig.Flags;
    if ((*keyFlags & kKeyDown) && !(flags & CFG_ZOOM) && (flags & CFG_ARROW_PAN)) {
        PostRefreshMessage(device, RM_KEYPAN, static_cast<WPARAM>(*key),
                           static_cast<LPARAM>(*keyFlags));
        return TRUE;
    }
    return FALSE;
}

int APIENTRY TranslatePen(DWORD flags, LONG x, LONG y) {
    FilterDevice& device = Device();
    decltype(device.Touch.PenSink) sink = nullptr;
    {
        EngineGuard guard(device.Lock);
        // Quarter pixels to pixels, truncating toward zero.
        LONG px = x / 4;
        LONG py = y / 4;
        if (device.State.GenericPen == 0) {
            // Samples of this device arrive in panel pixels; every other device's are virtual
            // already, through the calibration MapPoints re-based.
            const POINTL p = PointToVirtual(device, px, py);
            px = p.x;
            py = p.y;
            x = QuarterPixels(px);
            y = QuarterPixels(py);
        }

        const bool penDown = (flags & kPenDown) != 0;
        // The navigation pad takes the samples of a stroke it holds, and the first sample of a
        // stroke (previous-down flag clear) on its place while it is shown. A stroke it holds
        // ends at the pad even when the pad is hidden or a zoom point is asked for meanwhile,
        // so that its gesture always sees the lift.
        const auto toPad = [&] {
            const bool posted =
                PostRefreshMessage(device, RM_PADPEN, static_cast<WPARAM>(flags & 0xFF),
                                   PackVirtualPoint(device, px, py));
            // The pad's handling of the lift ends the capture; a sample that could not be
            // posted (no refresh thread) captures nothing, or nothing would end it.
            device.Pad.Captured = posted;
            return TRUE;
        };
        if (device.Pad.Captured)
            return toPad();

        if (device.PickZoom) {
            // The lift chooses where to zoom in; the stroke is ZEPVideo's.
            if (!penDown) {
                ZoomInAt(device, POINTL{px, py});
                device.PickZoom = false;
            }
            return TRUE;
        }

        const RECTL& pad = device.State.PadRect;
        const bool onPad = px >= pad.left && px < pad.right && py >= pad.top && py < pad.bottom;
        if (!(device.LiveConfig.Flags & CFG_HIDE_NAV_PAD) && !(flags & kPreviousDown) && onPad)
            return toPad();

        const bool endsSystemStroke = !penDown && device.SystemHoldsPen;
        if (!endsSystemStroke) {
            if (AtPannableEdge(device, px, py)) {
                PostRefreshMessage(device, RM_EDGEPAN, static_cast<WPARAM>(flags & 0xFF),
                                   PackVirtualPoint(device, px, py));
                return TRUE;
            }
            if (device.Engine.PanBusy)
                return TRUE; // the view is moving: the sample would land on the wrong place
        }

        if (device.State.RawPen) {
            const POINTL p = PointToPanel(device, px, py);
            x = QuarterPixels(p.x);
            y = QuarterPixels(p.y);
        }
        if (!device.Touch.ClientModule || !device.Touch.PenSink)
            return 0; // no touch filter registered: nobody to hand the sample to, it is dropped
        sink = device.Touch.PenSink;
        device.SystemHoldsPen = penDown;
    }
    return sink(flags, x, y);
}

BOOL APIENTRY MapPoints(int count, const LONG* xs, const LONG* ys, LONG* outXs, LONG* outYs) {
    FilterDevice& device = Device();
    if (count <= 0)
        return TRUE;
    if (!xs || !ys || !outXs || !outYs)
        return FALSE;
    EngineGuard guard(device.Lock);
    const int64_t pw = device.State.PanelWidth;
    const int64_t ph = device.State.PanelHeight;
    const int64_t vw = device.LiveConfig.Width;
    const int64_t vh = device.LiveConfig.Height;
    if (vw <= 0 || vh <= 0)
        return FALSE; // no virtual screen to scale from
    for (int i = 0; i < count; ++i) {
        POINTL p = {Saturate(xs[i] * pw / vw), Saturate(ys[i] * ph / vh)};
        if (device.State.GenericPen != 0)
            p = PointToVirtual(device, p.x, p.y);
        outXs[i] = p.x;
        outYs[i] = p.y;
    }
    return TRUE;
}

} // namespace video
