// The navigation pad: its states and icons, the hit map, the pen gestures, its moves and its
// drawing onto the panel.
#include "NavigationPad.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Damage.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "ShellHelpers.h"
#include "ViewGeometry.h"

namespace video {
namespace {

constexpr DWORD kPenDown = 0x02; // touch sample flag: the pen touches the panel

bool Unplaced(const RECTL& rect) {
    return rect.left == kUnplacedPad.left || rect.top == kUnplacedPad.top;
}

// The hit map's colour at (x, y), read from ZEPVideo's bitmap resource (a packed
// device-independent bitmap) as COLORREF. False when the module has no such bitmap, the bitmap
// is of a kind not read here, or the pixel lies outside it. The resource is read in place: the
// pen's handling never waits for the graphics system.
bool HitMapColour(HMODULE module, LONG x, LONG y, COLORREF* colour) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kPadHitMapBitmap), RT_BITMAP);
    if (!found)
        return false;
    const DWORD size = SizeofResource(module, found);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    BITMAPINFOHEADER header;
    if (!bytes || size < sizeof header)
        return false;
    std::memcpy(&header, bytes, sizeof header);
    const ULONG bits = header.biBitCount;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    if (header.biSize < sizeof header || header.biCompression != BI_RGB || header.biWidth <= 0 ||
        header.biHeight == 0 || header.biHeight == INT32_MIN ||
        (!indexed && bits != 24 && bits != 32))
        return false;
    const int64_t width = header.biWidth;
    const int64_t height = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    const uint64_t colours = indexed ? (header.biClrUsed ? header.biClrUsed : 1u << bits) : 0;
    if (colours > 256)
        return false;
    const uint64_t table = header.biSize;
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t row =
        header.biHeight > 0 ? static_cast<uint64_t>(height - 1 - y) : static_cast<uint64_t>(y);
    const uint64_t line = table + colours * 4 + row * stride;
    if (line + stride > size)
        return false;
    const BYTE* pixels = bytes + line;
    BYTE blue, green, red;
    if (indexed) {
        const uint64_t bit = static_cast<uint64_t>(x) * bits;
        const ULONG index = (pixels[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index >= colours)
            return false;
        const BYTE* entry = bytes + table + uint64_t{index} * 4; // blue, green, red, reserved
        blue = entry[0];
        green = entry[1];
        red = entry[2];
    } else {
        const BYTE* pixel = pixels + static_cast<uint64_t>(x) * (bits / 8);
        blue = pixel[0];
        green = pixel[1];
        red = pixel[2];
    }
    *colour = RGB(red, green, blue);
    return true;
}

// The zone a hit map colour names; any other colour (the centre is grey) is the centre.
ULONG ZoneOfColour(COLORREF colour) {
    static const struct {
        COLORREF colour;
        ULONG state;
    } kZones[] = {
        {RGB(255, 0, 255), kPadTopLeft}, {RGB(255, 255, 255), kPadUp},
        {RGB(0, 255, 0), kPadTopRight},  {RGB(0, 255, 255), kPadLeft},
        {RGB(0, 0, 255), kPadRight},     {RGB(255, 0, 0), kPadBottomLeft},
        {RGB(0, 0, 0), kPadDown},        {RGB(255, 255, 0), kPadBottomRight},
    };
    for (const auto& zone : kZones)
        if (zone.colour == colour)
            return zone.state;
    return kPadCentre;
}

// The step an edge or corner state asks of the view (the caller holds the engine lock).
POINTL StepOf(const FilterDevice& device, ULONG state) {
    const RECTL& v = device.State.Viewport;
    const LONG vw = device.LiveConfig.Width, vh = device.LiveConfig.Height;
    const LONG stepX = (v.right - v.left) / 8;
    const LONG stepY = (v.bottom - v.top) / 8;
    switch (state) {
    case kPadRight:
        return {std::min(stepX, vw - v.right), 0};
    case kPadLeft:
        return {-std::min(stepX, v.left), 0};
    case kPadUp:
        return {0, -std::min(stepY, v.top)};
    case kPadDown:
        return {0, std::min(stepY, vh - v.bottom)};
    case kPadTopLeft:
        return {-v.left, -v.top};
    case kPadTopRight:
        return {vw - v.right, -v.top};
    case kPadBottomLeft:
        return {-v.left, vh - v.bottom};
    case kPadBottomRight:
        return {vw - v.right, vh - v.bottom};
    default:
        return {0, 0};
    }
}

} // namespace

UINT PadIconOf(ULONG state, bool small) {
    if (small)
        return state == kPadCentre ? 144 : state == kPadPickZoom ? 146 : 145;
    switch (state) {
    case kPadCentre:
        return 142;
    case kPadRight:
        return 152;
    case kPadLeft:
        return 151;
    case kPadUp:
        return 148;
    case kPadDown:
        return 150;
    case kPadTopLeft:
        return 143;
    case kPadTopRight:
        return 153;
    case kPadBottomLeft:
        return 147;
    case kPadBottomRight:
        return 149;
    default:
        return 141; // idle, the zoom pick, anything else
    }
}

void SetPadState(FilterDevice& device, ULONG state) {
    EngineGuard guard(device.Lock);
    device.State.PadState = state;
    const UINT icon = PadIconOf(state, device.State.PadSmall != 0);
    if (icon != device.Pad.IconId) {
        device.Pad.IconId = icon;
        PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
    }
}

ULONG PadHitTest(FilterDevice& device, LONG dx, LONG dy) {
    HMODULE module;
    {
        EngineGuard guard(device.Lock);
        const RECTL& pad = device.State.PadRect;
        if (dx < 0 || dy < 0 || int64_t{dx} >= int64_t{pad.right} - pad.left ||
            int64_t{dy} >= int64_t{pad.bottom} - pad.top)
            return kPadIdle;
        if (device.State.PadSmall)
            return kPadCentre; // the whole small pad is its centre
        module = device.Binding.FilterModule;
    }
    COLORREF colour;
    if (!HitMapColour(module, dx, dy, &colour))
        return kPadCentre;
    return ZoneOfColour(colour);
}

void PadPen(FilterDevice& device, DWORD flags, LONG x, LONG y) {
    const bool down = (flags & kPenDown) != 0;
    // The zone under a first touch, found before the lock is taken (it reads the resource).
    ULONG hit = kPadIdle;
    if (down) {
        LONG dx, dy;
        bool idle;
        {
            EngineGuard guard(device.Lock);
            idle = device.State.PadState == kPadIdle;
            dx = x + device.Pad.PanX - device.State.PadRect.left;
            dy = y + device.Pad.PanY - device.State.PadRect.top;
        }
        if (idle)
            hit = PadHitTest(device, dx, dy);
    }

    bool open = false;
    bool recalibrate = false;
    {
        EngineGuard guard(device.Lock);
        PadGesture& pad = device.Pad;
        // While the pad pans, the touch calibration stays as it was at the stroke's start: the
        // samples are placed by the view the stroke began in.
        const LONG px = x + pad.PanX, py = y + pad.PanY;
        const DWORD now = GetTickCount();
        if (!down) {
            recalibrate = pad.Panned;
            pad.Panned = false;
            pad.PanX = pad.PanY = 0;
            pad.Captured = false;
            pad.Moved = false;
            SetPadState(device, kPadIdle);
        } else {
            bool stepping;
            const RECTL& rect = device.State.PadRect;
            if (device.State.PadState == kPadIdle) {
                if (hit != kPadIdle) {
                    if (now - pad.LastTapTick < kPadDoubleTapMs && hit == pad.LastHit)
                        open = true; // a double tap
                    SetPadState(device, hit);
                    pad.LastPoint = {px, py};
                    pad.LastHit = hit;
                    pad.LastTapTick = now;
                }
            } else if (device.State.PadState == kPadCentre) {
                const int64_t ddx = int64_t{px} - pad.LastPoint.x,
                              ddy = int64_t{py} - pad.LastPoint.y;
                if (ddx * ddx + ddy * ddy >= kPadDragDistanceSquared) {
                    // The pad's centre follows the pen.
                    const int64_t cx = (int64_t{rect.left} + rect.right) / 2;
                    const int64_t cy = (int64_t{rect.top} + rect.bottom) / 2;
                    MovePad(device, static_cast<LONG>(px - cx), static_cast<LONG>(py - cy));
                    pad.LastPoint = {px, py};
                    pad.LastTapTick = now;
                    pad.Moved = true;
                } else if (!pad.Moved && now - pad.LastTapTick > kPadHoldMs) {
                    open = true; // held still
                }
            }
            // The menu opens from the centre only (a double tap on an edge steps twice).
            stepping = device.State.PadState != kPadCentre;
            open = open && !stepping;
            // Edges and corners step the view, at most once per step time.
            if (stepping && now - pad.LastStepTick > kPadStepMs) {
                const POINTL step = StepOf(device, device.State.PadState);
                if (step.x != 0 || step.y != 0) {
                    PanView(device, step.x, step.y, TRUE, FALSE);
                    pad.Panned = true;
                    pad.PanX += step.x;
                    pad.PanY += step.y;
                }
                pad.LastStepTick = now;
            }
        }
    }
    if (recalibrate)
        NotifyRecalibrate(device);
    if (open)
        device.OpenMenu();
}

BOOL MovePad(FilterDevice& device, LONG dx, LONG dy) {
    if (dx == 0 && dy == 0)
        return TRUE;
    EngineGuard guard(device.Lock);
    RECTL& pad = device.State.PadRect;
    if (Unplaced(pad))
        return TRUE; // no geometry yet: nothing to move
    const RECTL old = pad;
    const int64_t width = int64_t{pad.right} - pad.left, height = int64_t{pad.bottom} - pad.top;
    // Far moves (an escape's) end at the screen's edge all the same; kept near, the sums fit.
    const LONG vw = device.LiveConfig.Width, vh = device.LiveConfig.Height;
    const int64_t left = std::clamp<int64_t>(int64_t{pad.left} + dx, -width, int64_t{vw});
    const int64_t top = std::clamp<int64_t>(int64_t{pad.top} + dy, -height, int64_t{vh});
    RECTL moved = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                   static_cast<LONG>(top + height)};
    const RECT screen = {0, 0, vw, vh};
    KeepRectInside(&moved, &moved, &screen);
    pad = moved;

    // A pad pushed beyond the view takes the view with it.
    const RECTL& v = device.State.Viewport;
    const LONG ex = pad.left < v.left     ? pad.left - v.left
                    : pad.right > v.right ? pad.right - v.right
                                          : 0;
    const LONG ey = pad.top < v.top         ? pad.top - v.top
                    : pad.bottom > v.bottom ? pad.bottom - v.bottom
                                            : 0;
    PanView(device, ex, ey, FALSE, TRUE);

    RECTL panel;
    RectToPanel(device, &pad, &panel);
    panel.right = panel.left + static_cast<LONG>(device.State.PadWidth);
    panel.bottom = panel.top + static_cast<LONG>(device.State.PadHeight);
    device.State.PadPanelRect = panel;

    // The old place shows the virtual screen again.
    const RECTL around = {old.left - 2, old.top - 2, old.right + 2, old.bottom + 2};
    AddDamage(device, nullptr, &around, nullptr);
    PostRefreshMessage(device, RM_PADREDRAW, 0, 0);
    return TRUE;
}

void PaintPadThroughGdi(FilterDevice& device, HMODULE module, UINT id, POINTL at) {
    HICON icon;
    {
        EngineGuard guard(device.Lock);
        icon = device.Pad.LoadedIconId == id ? device.Pad.Icon : nullptr;
    }
    if (!icon) {
        // An icon that cannot be loaded leaves the pad undrawn until a later state loads one.
        icon = LoadIconW(module, MAKEINTRESOURCEW(id));
        HICON old;
        {
            EngineGuard guard(device.Lock);
            old = device.Pad.Icon;
            device.Pad.Icon = icon;
            device.Pad.LoadedIconId = icon ? id : 0;
        }
        if (old && old != icon)
            DestroyIcon(old);
    }
    // Only one thread draws the pad at a time; another one drawing it now draws it whole.
    DWORD none = 0;
    if (icon && device.PadDrawingThread.compare_exchange_strong(none, GetCurrentThreadId())) {
        if (HDC screen = GetDC(nullptr)) {
            DrawIconEx(screen, at.x, at.y, icon, 0, 0, 0, nullptr, DI_NORMAL);
            ReleaseDC(nullptr, screen);
        }
        device.PadDrawingThread = 0;
    }
}

void DrawPad(FilterDevice& device) {
    assert(!device.Lock.HeldHere()); // the graphics system's lock comes first
    UINT id;
    POINTL at;
    HMODULE module;
    {
        EngineGuard guard(device.Lock);
        const RECTL& pad = device.State.PadRect;
        if ((device.LiveConfig.Flags & CFG_HIDE_NAV_PAD) || Unplaced(pad) ||
            !device.Surfaces.DevicePrimary || !device.Surfaces.SurfaceObject)
            return;
        id = PadIconOf(device.State.PadState, device.State.PadSmall != 0);
        at = {pad.left, pad.top};
        module = device.Binding.FilterModule;
        if (!EnterGraphics(device))
            return;
    }
    device.PaintPad(device, module, id, at);
    LeaveGraphics(device);
}

} // namespace video
