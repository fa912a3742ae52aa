// The video interface: the entries the touch and keyboard filters call on their own threads.
//
// Every entry works under the engine lock, so that it sees the geometry whole (no rebuild or
// pan half done) and its posts and pans are ordered with the other threads'. No entry calls out
// of ZEPVideo while it holds the lock: a pen sample goes on to the graphics system only after it
// is released.
#include "VideoInterface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Engine.h"
#include "ViewGeometry.h"

namespace video {

std::atomic<bool> PickZoom{false};

namespace {

// Touch sample flags that the pen entry reads.
constexpr DWORD kPenDown = 0x02; // the pen touches the panel

// The key state flag of a key going down.
constexpr DWORD kKeyDown = 0x80;

// The graphics system has received a pen-down sample of the current stroke and not yet its
// pen-up. A stroke it has seen is always ended for it: the pen-up goes on even where edge
// panning or a moving view would take the sample, or the system would believe the pen stays
// down (a drag never ending, a button held).
bool SystemHoldsPen = false;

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
LPARAM PackVirtualPoint(LONG x, LONG y) {
    const LONG vw = std::max<LONG>(LiveConfig.Width, 1);
    const LONG vh = std::max<LONG>(LiveConfig.Height, 1);
    const auto px = static_cast<uint32_t>(std::clamp<LONG>(x, 0, vw - 1));
    const auto py = static_cast<uint32_t>(std::clamp<LONG>(y, 0, vh - 1));
    return static_cast<LPARAM>((py << 16) | (px & 0xFFFF));
}

// True when the viewport shows less than the whole virtual screen and (x, y) lies outside it
// shrunk by the edge band: the pen is where it pans the view.
bool AtPannableEdge(LONG x, LONG y) {
    const RECTL& view = State.Viewport;
    const int64_t width = int64_t{view.right} - view.left;
    const int64_t height = int64_t{view.bottom} - view.top;
    if (width >= LiveConfig.Width && height >= LiveConfig.Height)
        return false;
    const bool inside = x >= int64_t{view.left} + kEdgeBand && x < int64_t{view.right} - kEdgeBand &&
                        y >= int64_t{view.top} + kEdgeBand && y < int64_t{view.bottom} - kEdgeBand;
    return !inside;
}

// An arrow key turned with the picture: at 90 degrees what the user sees as left is the
// virtual screen's up, and so on round.
DWORD TurnedArrow(DWORD key, LONG rotation) {
    int quarterTurns = 0;
    switch (rotation) {
    case 90: quarterTurns = 1; break;
    case 180: quarterTurns = 2; break;
    case 270: quarterTurns = 3; break;
    default: return key; // 0, or a rotation that turns nothing
    }
    return VK_LEFT + (key - VK_LEFT + static_cast<DWORD>(quarterTurns)) % 4;
}

} // namespace

void ResetVideoInterface() {
    EngineGuard guard(EngineLock());
    PickZoom = false;
    SystemHoldsPen = false;
}

BOOL FillVideoInterface(VideoInterface* table) {
    if (!table || table->InterfaceSize < sizeof(VideoInterface))
        return FALSE;
    table->Module = Binding.FilterModule;
    table->GetState = GetState;
    table->Pan = Pan;
    table->TranslateKey = TranslateKey;
    table->TranslatePen = TranslatePen;
    table->MapPoints = MapPoints;
    table->SetTouchClient = SetTouchClient;
    return TRUE;
}

BOOL APIENTRY GetState(VideoState* state, DisplayConfig* config) {
    if (!state || !config)
        return FALSE;
    EngineGuard guard(EngineLock());
    std::memcpy(state, &State, sizeof(VideoState));
    std::memcpy(config, &LiveConfig, sizeof(DisplayConfig));
    return TRUE;
}

BOOL APIENTRY SetTouchClient(const TouchClient* client) {
    if (!client || client->ClientSize < sizeof(TouchClient))
        return FALSE; // any earlier client stays
    {
        EngineGuard guard(EngineLock());
        std::memcpy(&Touch, client, sizeof(TouchClient));
    }
    NotifyRecalibrate();
    return TRUE;
}

BOOL APIENTRY TranslateKey(DWORD* key, DWORD* keyFlags) {
    if (!key || !keyFlags)
        return FALSE;
    EngineGuard guard(EngineLock());
    if (State.RawPen)
        return FALSE; // raw input: keys go on as the keyboard gave them
    const DWORD virtualKey = *key & 0xFFFF;
    if (virtualKey < VK_LEFT || virtualKey > VK_DOWN)
        return FALSE;
    *key = (*key & 0xFFFF0000u) | TurnedArrow(virtualKey, LiveConfig.Rotation);
    // Arrows pan the one-to-one view when the configuration asks for it; the key is taken.
    const DWORD flags = LiveConfig.Flags;
    if ((*keyFlags & kKeyDown) && !(flags & CFG_ZOOM) && (flags & CFG_ARROW_PAN)) {
        PostRefreshMessage(RM_KEYPAN, static_cast<WPARAM>(*key), static_cast<LPARAM>(*keyFlags));
        return TRUE;
    }
    return FALSE;
}

int APIENTRY TranslatePen(DWORD flags, LONG x, LONG y) {
    decltype(Touch.PenSink) sink = nullptr;
    {
        EngineGuard guard(EngineLock());
        // Quarter pixels to pixels, truncating toward zero.
        LONG px = x / 4;
        LONG py = y / 4;
        if (State.GenericPen == 0) {
            // Samples of this device arrive in panel pixels; every other device's are virtual
            // already, through the calibration MapPoints re-based.
            const POINTL p = PointToVirtual(px, py);
            px = p.x;
            py = p.y;
            x = QuarterPixels(px);
            y = QuarterPixels(py);
        }

        const bool penDown = (flags & kPenDown) != 0;
        if (PickZoom) {
            // The lift chooses where to zoom in; the stroke is ZEPVideo's.
            if (!penDown) {
                ZoomInAt(POINTL{px, py});
                PickZoom = false;
            }
            return TRUE;
        }

        // The navigation pad's place: once the pad exists, it takes the samples of a stroke it
        // holds, and the first sample of a stroke (previous-down flag 0x08 clear) on PadRect.

        const bool endsSystemStroke = !penDown && SystemHoldsPen;
        if (!endsSystemStroke) {
            if (AtPannableEdge(px, py)) {
                PostRefreshMessage(RM_EDGEPAN, static_cast<WPARAM>(flags & 0xFF),
                                   PackVirtualPoint(px, py));
                return TRUE;
            }
            if (Engine.PanBusy)
                return TRUE; // the view is moving: the sample would land on the wrong place
        }

        if (State.RawPen) {
            const POINTL p = PointToPanel(px, py);
            x = QuarterPixels(p.x);
            y = QuarterPixels(p.y);
        }
        if (!Touch.ClientModule || !Touch.PenSink)
            return 0; // no touch filter registered: nobody to hand the sample to, it is dropped
        sink = Touch.PenSink;
        SystemHoldsPen = penDown;
    }
    return sink(flags, x, y);
}

BOOL APIENTRY MapPoints(int count, const LONG* xs, const LONG* ys, LONG* outXs, LONG* outYs) {
    if (count <= 0)
        return TRUE;
    if (!xs || !ys || !outXs || !outYs)
        return FALSE;
    EngineGuard guard(EngineLock());
    const int64_t pw = State.PanelWidth;
    const int64_t ph = State.PanelHeight;
    const int64_t vw = LiveConfig.Width;
    const int64_t vh = LiveConfig.Height;
    if (vw <= 0 || vh <= 0)
        return FALSE; // no virtual screen to scale from
    for (int i = 0; i < count; ++i) {
        POINTL p = {Saturate(xs[i] * pw / vw), Saturate(ys[i] * ph / vh)};
        if (State.GenericPen != 0)
            p = PointToVirtual(p.x, p.y);
        outXs[i] = p.x;
        outYs[i] = p.y;
    }
    return TRUE;
}

} // namespace video
