// View geometry: the navigation pad's size and default place, and the conversions between panel
// and virtual coordinates.
//
// Scaled, the conversions read the scale tables; one to one, they shift by the viewport and turn
// by the rotation. Points and rectangles may come from outside (pen samples, escapes), so every
// table index is first clamped to the lines the tables describe: virtual columns 0 ... VW - 1,
// virtual rows 0 ... VH - 1, panel indexes 0 ... extent - 1 along each virtual axis. The tables
// hold one entry more than that (the image of the end of the screen), which on a mirrored axis
// lies outside the panel; the conversions never read it. One-to-one results are computed in 64
// bits and saturated to the 32-bit range.

// The standard headers come first: the platform's headers define names that some of them use.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

#include "Engine.h"
#include "FilterDevice.h"
#include "ViewGeometry.h"

#include "BlitPixels.h"
#include "ShellHelpers.h"

namespace video {
namespace {

// The geometry the conversions work with, read once per call from the device. Scaled
// conversions read the scale set in force, which carries the sizes and rotation its tables were
// built for.
struct Geometry {
    LONG rotation;
    LONG x0, y0;         // the viewport's top left
    LONG w, h;           // the viewport's size
    const ScaleSet* set; // the scale set in force; null when not scaled
};

bool Turned(LONG rotation) {
    return rotation == 90 || rotation == 270;
}

Geometry ReadCurrent(const FilterDevice& device) {
    assert(device.Lock.HeldHere());
    Geometry g;
    g.x0 = device.State.Viewport.left;
    g.y0 = device.State.Viewport.top;
    g.w = device.State.Viewport.right - device.State.Viewport.left;
    g.h = device.State.Viewport.bottom - device.State.Viewport.top;
    // Without tables (no scaled rebuild yet, or the display disabled) a scaled conversion has
    // nothing to read; the viewport arithmetic stands in rather than a read through null.
    g.set = (device.LiveConfig.Flags & CFG_ZOOM) ? device.Scale.Set() : nullptr;
    g.rotation = g.set ? g.set->Rotation : device.LiveConfig.Rotation;
    return g;
}

// An index clamped to 0 ... count - 1 (0 when the range is empty).
LONG Clamp(LONG index, LONG count) {
    return std::max<LONG>(0, std::min<LONG>(index, count - 1));
}

LONG Saturate(int64_t value) {
    return static_cast<LONG>(std::clamp<int64_t>(value, std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

// Table lookups with the index clamped: C and R take virtual lines, the inverse tables panel
// indexes along the virtual x axis (columns) or y axis (rows).
LONG C(const Geometry& g, LONG x) {
    return g.set->ColumnMap[Clamp(x, g.set->VW)];
}
LONG R(const Geometry& g, LONG y) {
    return g.set->RowMap[Clamp(y, g.set->VH)];
}
LONG CF(const Geometry& g, LONG k) {
    return g.set->ColumnFirst[Clamp(k, g.set->AW)];
}
LONG CL(const Geometry& g, LONG k) {
    return g.set->ColumnLast[Clamp(k, g.set->AW)];
}
LONG RF(const Geometry& g, LONG k) {
    return g.set->RowFirst[Clamp(k, g.set->AH)];
}
LONG RL(const Geometry& g, LONG k) {
    return g.set->RowLast[Clamp(k, g.set->AH)];
}

// The middle of the virtual lines shown on one panel line (the sum taken unsigned).
LONG Middle(LONG first, LONG last) {
    return static_cast<LONG>((static_cast<uint32_t>(first) + static_cast<uint32_t>(last)) >> 1);
}

RECTL Saturated(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {Saturate(left), Saturate(top), Saturate(right), Saturate(bottom)};
}

// The default top-left corner of a pad of size s: 6 pixels from the side edge and 32 from the
// bottom edge of the picture the user sees.
POINTL DefaultPadCorner(LONG rotation, LONG pw, LONG ph, LONG s) {
    switch (rotation) {
    case 90:
        return {pw - s - 32, 6};
    case 180:
        return {6, 32};
    case 270:
        return {32, ph - s - 6};
    default:
        return {pw - s - 6, ph - s - 32};
    }
}

bool Unplaced(const RECTL& rect) {
    constexpr LONG kMark = kUnplacedPad.left;
    return rect.left == kMark || rect.top == kMark || rect.right == kMark || rect.bottom == kMark;
}

} // namespace

void PlacePad(FilterDevice& device) {
    const Geometry g = ReadCurrent(device);
    const auto pw = static_cast<LONG>(device.State.PanelWidth);
    const auto ph = static_cast<LONG>(device.State.PanelHeight);

    device.State.PadState = 1;
    const bool small = device.LiveConfig.Width <= g.w && device.LiveConfig.Height <= g.h;
    const LONG s = small ? 16 : 32;
    device.State.PadSmall = small ? 1 : 0;
    device.State.PadWidth = device.State.PadHeight = static_cast<ULONG>(s);

    RECTL pad = device.State.PadPanelRect;
    if (Unplaced(pad)) {
        const POINTL corner = DefaultPadCorner(g.rotation, pw, ph, s);
        pad.left = corner.x;
        pad.top = corner.y;
    }
    // A placed pad keeps its corner. Any corner beyond the panel ends on the same margin, so
    // pulling it near the panel first changes nothing but keeps the sums below in range.
    constexpr LONG kFar = 1 << 20;
    pad.left = std::clamp<LONG>(pad.left, -kFar, kFar);
    pad.top = std::clamp<LONG>(pad.top, -kFar, kFar);
    pad.right = pad.left + s;
    pad.bottom = pad.top + s;
    const RECT margin = {6, 6, pw - 6, ph - 6};
    KeepRectInside(&pad, &pad, &margin);
    device.State.PadPanelRect = pad;
    RectToVirtual(device, &device.State.PadPanelRect, &device.State.PadRect);
    // The view has changed: the touch filter maps its calibration to it again.
    NotifyRecalibrate(device);
}

void RectToPanel(const FilterDevice& device, const RECTL* in, RECTL* out) {
    const Geometry g = ReadCurrent(device);
    const int64_t l = in->left, t = in->top, r = in->right, b = in->bottom;
    if (g.set) {
        const LONG il = in->left, it = in->top;
        const LONG ir = Saturate(r - 1), ib = Saturate(b - 1);
        switch (g.rotation) {
        case 90:
            *out = {R(g, it), C(g, ir), R(g, ib) + 1, C(g, il) + 1};
            return;
        case 180:
            *out = {C(g, ir), R(g, ib), C(g, il) + 1, R(g, it) + 1};
            return;
        case 270:
            *out = {R(g, ib), C(g, il), R(g, it) + 1, C(g, ir) + 1};
            return;
        default:
            *out = {C(g, il), R(g, it), C(g, ir) + 1, R(g, ib) + 1};
            return;
        }
    }
    const int64_t dl = l - g.x0, dr = r - g.x0, dt = t - g.y0, db = b - g.y0;
    const int64_t w = g.w, h = g.h;
    switch (g.rotation) {
    case 90:
        *out = Saturated(dt, w - dr, db, w - dl);
        return;
    case 180:
        *out = Saturated(w - dr, h - db, w - dl, h - dt);
        return;
    case 270:
        *out = Saturated(h - db, dl, h - dt, dr);
        return;
    default:
        *out = Saturated(dl, dt, dr, db);
        return;
    }
}

void RectToVirtual(const FilterDevice& device, const RECTL* in, RECTL* out) {
    const Geometry g = ReadCurrent(device);
    const int64_t pl = in->left, pt = in->top, pr = in->right, pb = in->bottom;
    if (g.set) {
        const LONG il = in->left, it = in->top;
        const LONG ir = Saturate(pr - 1), ib = Saturate(pb - 1);
        switch (g.rotation) {
        case 90:
            *out = {CF(g, ib), RF(g, il), CL(g, it) + 1, RL(g, ir) + 1};
            return;
        case 180:
            *out = {CF(g, ir), RF(g, ib), CL(g, il) + 1, RL(g, it) + 1};
            return;
        case 270:
            *out = {CF(g, it), RF(g, ir), CL(g, ib) + 1, RL(g, il) + 1};
            return;
        default:
            *out = {CF(g, il), RF(g, it), CL(g, ir) + 1, RL(g, ib) + 1};
            return;
        }
    }
    const int64_t x0 = g.x0, y0 = g.y0, w = g.w, h = g.h;
    switch (g.rotation) {
    case 90:
        *out = Saturated(x0 + w - pb, y0 + pl, x0 + w - pt, y0 + pr);
        return;
    case 180:
        *out = Saturated(x0 + w - pr, y0 + h - pb, x0 + w - pl, y0 + h - pt);
        return;
    case 270:
        *out = Saturated(x0 + pt, y0 + h - pr, x0 + pb, y0 + h - pl);
        return;
    default:
        *out = Saturated(x0 + pl, y0 + pt, x0 + pr, y0 + pb);
        return;
    }
}

POINTL PointToVirtual(const FilterDevice& device, LONG px, LONG py) {
    const Geometry g = ReadCurrent(device);
    if (g.set) {
        // Panel columns run along virtual x at 0 and 180, along virtual y at 90 and 270.
        const LONG kx = Turned(g.rotation) ? py : px;
        const LONG ky = Turned(g.rotation) ? px : py;
        return {Middle(CF(g, kx), CL(g, kx)), Middle(RF(g, ky), RL(g, ky))};
    }
    const int64_t x0 = g.x0, y0 = g.y0, w = g.w, h = g.h;
    switch (g.rotation) {
    case 90:
        return {Saturate(x0 + w - 1 - py), Saturate(y0 + px)};
    case 180:
        return {Saturate(x0 + w - 1 - px), Saturate(y0 + h - 1 - py)};
    case 270:
        return {Saturate(x0 + py), Saturate(y0 + h - 1 - px)};
    default:
        return {Saturate(x0 + px), Saturate(y0 + py)};
    }
}

POINTL PointToPanel(const FilterDevice& device, LONG x, LONG y) {
    const Geometry g = ReadCurrent(device);
    if (g.set) {
        if (Turned(g.rotation))
            return {R(g, y), C(g, x)};
        return {C(g, x), R(g, y)};
    }
    const int64_t dx = int64_t{x} - g.x0, dy = int64_t{y} - g.y0, w = g.w, h = g.h;
    switch (g.rotation) {
    case 90:
        return {Saturate(dy), Saturate(w - 1 - dx)};
    case 180:
        return {Saturate(w - 1 - dx), Saturate(h - 1 - dy)};
    case 270:
        return {Saturate(h - 1 - dy), Saturate(dx)};
    default:
        return {Saturate(dx), Saturate(dy)};
    }
}

} // namespace video
