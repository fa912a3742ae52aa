// The drawing hooks. The graphics system draws on the primary, a surface it cannot draw on
// itself: each hook hands the device driver the virtual frame buffer's surface in its place
// (with the device driver's PDEV in every surface), lets it draw, and brings what changed onto
// the panel at once. Three variations ride on the same hooks: the navigation pad's icon drawn
// straight onto the panel, blits sent to the device's real surface (read-through and
// write-through), and the repetition of every drawing operation on the output plug-in's surface.
//
// Each hook holds the engine lock from its device driver call to the end of its damage, so that
// no refresh reads pixels the device driver is still writing and no two threads write the panel
// at once. The plug-in is started and mirrored outside the lock: its start draws through the
// graphics system.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "Blitters.h"
#include "Damage.h"
#include "Engine.h"
#include "FilterDevice.h"
#include "Plugin.h"
#include "Rects.h"

namespace video {
namespace {

// The primary is recognised by its device-surface handle, the GPE surface object made at
// enable. An engine bitmap has no device-surface handle, so no null handle ever matches.
bool IsPrimary(const FilterDevice& device, const SURFOBJ* surface) {
    return surface && device.Surfaces.SurfaceObject &&
           surface->dhsurf == static_cast<DHSURF>(device.Surfaces.SurfaceObject);
}

// The surface the device driver draws on for one the graphics system passed.
SURFOBJ* ToVirtual(FilterDevice& device, SURFOBJ* surface) {
    return IsPrimary(device, surface) ? &device.Surfaces.VirtualSurface : surface;
}

// Rewinds the clip's rectangle enumeration, for an entry that enumerates it.
void RestartClipEnumeration(const FilterDevice& device, CLIPOBJ* clip) {
    const auto start = device.Binding.EngineCallbacks.CLIPOBJ_cEnumStart;
    if (clip && start)
        start(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
}

// Calls the plug-in's entry at the same index; its result is of no interest.
template <auto Entry, typename... Args>
void Mirror(const FilterDevice& device, Args... args) {
    if (const auto entry = device.PluginBinding.Entries.*Entry)
        entry(args...);
}

// When the plug-in repeats a drawing operation on the primary. An operation that reads the
// primary is repeated before the device driver draws, so that both read the virtual screen as it
// was (a scroll overlaps its own source); when it starts the plug-in, the start has copied the
// virtual screen without it. Any other operation is repeated after the device driver has drawn,
// and not at all when it starts the plug-in: the start copied the virtual screen with the
// operation already drawn, and drawing it twice would undo an inverting one.
bool MirrorsBefore(FilterDevice& device, bool targetPrimary, bool sourcePrimary) {
    return targetPrimary && sourcePrimary && device.LiveConfig.Output > 0 &&
           PrepareMirror(device) != MirrorReadiness::Off;
}

bool MirrorsAfter(FilterDevice& device, bool targetPrimary, bool sourcePrimary) {
    return targetPrimary && !sourcePrimary && device.LiveConfig.Output > 0 &&
           PrepareMirror(device) == MirrorReadiness::Running;
}

// Whether a pointer or palette operation is repeated on the plug-in: the start copied pixels,
// not these, so an operation that has just started the plug-in is repeated too.
bool MirrorsState(FilterDevice& device, bool targetPrimary) {
    return targetPrimary && PrepareMirror(device) != MirrorReadiness::Off;
}

// The plug-in start's copy from the output: keeps the output's surface, its PDEV and the PDEV
// record's second field (the device driver's layout: pointer-sized fields). Only a device's
// surface is taken: a source without a device-surface handle is an engine bitmap, a copy the
// graphics system made on the way, which does not outlive the call.
void CaptureOutputSurface(FilterDevice& device, SURFOBJ* source) {
    if (!source || !source->dhsurf || IsPrimary(device, source))
        return;
    device.PluginBinding.Pdev = source->dhpdev;
    device.PluginBinding.PdevSecond = nullptr;
    if (source->dhpdev)
        std::memcpy(&device.PluginBinding.PdevSecond,
                    reinterpret_cast<const BYTE*>(source->dhpdev) + sizeof(void*),
                    sizeof device.PluginBinding.PdevSecond);
    device.PluginBinding.Surface = source;
}

// The navigation pad's icon onto the panel: turned to the panel's orientation, unscaled, at the
// pad's panel place. Nothing reaches the virtual frame buffer.
BOOL DrawPadIcon(FilterDevice& device, SURFOBJ* source, SURFOBJ* mask, XLATEOBJ* xlate,
                 POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                 ROP4 rop4) {
    assert(device.Lock.HeldHere()); // the pad's place and the rotation stay put while it draws
    if (!device.Surfaces.DevicePrimary)
        return FALSE;
    SURFOBJ* copy = CopyRotatedBitmap(source, device.LiveConfig.Rotation);
    if (!copy)
        return FALSE;
    RECTL place = device.State.PadPanelRect;
    const BOOL result = device.CallDevice<&DRVENABLEDATA::DrvBitBlt>(
        device.Surfaces.DevicePrimary, copy, mask, nullptr, xlate, &place, sourcePoint, maskPoint,
        brush, brushOrigin, rop4);
    LocalFree(copy->pvBits);
    LocalFree(copy);
    return result;
}

// Refreshes the new entries of the palette copy from the graphics system's palette; entries
// beyond the device's colour count are not the device's and are not copied. True when the copy
// changed.
bool RefreshPaletteCopy(FilterDevice& device, PALOBJ* palette, ULONG first, ULONG count) {
    const auto getColors = device.Binding.EngineCallbacks.PALOBJ_cGetColors;
    if (!device.Buffers.PaletteCopy || !palette || !getColors || first >= device.State.ColorCount)
        return false;
    const ULONG entries = std::min(count, device.State.ColorCount - first);
    if (entries == 0)
        return false;
    getColors(palette, first, entries, device.Buffers.PaletteCopy + first);
    device.PaletteIndices.Changed();
    return true;
}

} // namespace

// ---- Damage ----------------------------------------------------------------------------------

BOOL PathBounds(const FilterDevice& device, PATHOBJ* path, RECTL* out) {
    const auto start = device.Binding.EngineCallbacks.PATHOBJ_vEnumStart;
    const auto next = device.Binding.EngineCallbacks.PATHOBJ_bEnum;
    if (!path || !out || !start || !next)
        return FALSE;
    start(path);
    bool any = false;
    FIX minX = 0, minY = 0, maxX = 0, maxY = 0;
    BOOL more;
    do {
        PATHDATA data{};
        more = next(path, &data);
        if (!data.pptfx)
            continue;
        for (ULONG i = 0; i < data.count; ++i) {
            const POINTFIX& point = data.pptfx[i];
            if (!any) {
                minX = maxX = point.x;
                minY = maxY = point.y;
                any = true;
                continue;
            }
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
    } while (more);
    if (!any)
        return FALSE;
    // Whole pixels by arithmetic shifts (rounding toward minus infinity); the right and bottom
    // edges one pixel past the highest coordinate rounded up. The line width is not added.
    const auto edge = [](FIX highest) {
        return static_cast<LONG>(((int64_t{highest} + 15) >> 4) + 1);
    };
    *out = {minX >> 4, minY >> 4, edge(maxX), edge(maxY)};
    return TRUE;
}

void AddDamage(FilterDevice& device, CLIPOBJ* clip, const RECTL* rect, PATHOBJ* path) {
    EngineGuard guard(device.Lock);
    const RECTL viewport = device.State.Viewport;
    RECTL bounds;
    bool complex = false;
    if (clip && (clip->iDComplexity == DC_RECT || clip->iDComplexity == DC_COMPLEX)) {
        bounds = rect ? Intersect(Ordered(*rect), clip->rclBounds) : clip->rclBounds;
        if (IsEmpty(bounds))
            return;
        complex = clip->iDComplexity == DC_COMPLEX;
    } else {
        // A trivial clip (or none): the rectangle; without one, all that can be seen, since
        // a panel left stale would show the wrong picture.
        bounds = rect ? Ordered(*rect) : viewport;
    }
    RECTL pathBounds;
    if (path && PathBounds(device, path, &pathBounds)) {
        bounds = Intersect(bounds, pathBounds);
        if (IsEmpty(bounds))
            return;
    }
    // What lies outside the viewport is not seen; the viewport is repainted whole when it moves.
    bounds = Intersect(bounds, viewport);
    if (IsEmpty(bounds))
        return;

    const auto start = device.Binding.EngineCallbacks.CLIPOBJ_cEnumStart;
    const auto next = device.Binding.EngineCallbacks.CLIPOBJ_bEnum;
    if (!complex || !start || !next) {
        // A complex clip that cannot be enumerated is refreshed by its bounds: more than was
        // drawn, never less.
        RefreshRect(device, bounds);
        return;
    }
    device.ClipEnum.Count = 0;
    if (start(clip, FALSE, CT_RECTANGLES, CD_ANY, 0) == 0)
        return;
    BOOL more;
    do {
        more = next(clip, sizeof device.ClipEnum, reinterpret_cast<ULONG*>(&device.ClipEnum));
        // The count is the engine's: never read beyond the rectangles the buffer holds.
        const ULONG delivered = std::min<ULONG>(device.ClipEnum.Count, kClipEnumRects);
        ULONG kept = 0;
        for (ULONG i = 0; i < delivered; ++i) {
            const RECTL part = Intersect(device.ClipEnum.Rects[i], bounds);
            if (!IsEmpty(part))
                device.ClipEnum.Rects[kept++] = part;
        }
        device.ClipEnum.Count = kept;
        for (ULONG i = 0; i < kept; ++i)
            RefreshRect(device, device.ClipEnum.Rects[i]);
        // A batch without rectangles ends the enumeration, so that an enumerator that keeps
        // answering "more" without delivering cannot hold the hook for ever.
        if (delivered == 0)
            break;
    } while (more);
}

namespace {

// A stroke's damage is cut into pieces of at most this many pixels along each segment's longer
// axis, so that a slanted line refreshes a band along itself rather than all it spans.
constexpr int64_t kStrokePiece = 32;
// Paths with more segments than this are refreshed by their bounds: one rectangle costs less
// than that many.
constexpr ULONG kMostStrokeSegments = 64;

// Counts the segments of a path of straight lines; false for a path with curves (a curve leaves
// its control points' segments) or one that cannot be enumerated.
bool CountLineSegments(const FilterDevice& device, PATHOBJ* path, ULONG* segments) {
    const auto start = device.Binding.EngineCallbacks.PATHOBJ_vEnumStart;
    const auto next = device.Binding.EngineCallbacks.PATHOBJ_bEnum;
    if (!path || !start || !next)
        return false;
    start(path);
    ULONG count = 0;
    BOOL more;
    do {
        PATHDATA data{};
        more = next(path, &data);
        if (data.flags & PD_BEZIERS)
            return false;
        if (data.pptfx)
            count += data.count + ((data.flags & PD_CLOSEFIGURE) ? 1 : 0);
    } while (more);
    *segments = count;
    return true;
}

// Refreshes the pieces of the segment from `a` to `b` (28.4 fixed point), each piece's pixel
// bounds widened by a pixel all round for the rasteriser's rounding, cut to `limit`. A segment
// no longer than a piece is one piece.
void RefreshSegment(FilterDevice& device, POINTFIX a, POINTFIX b, const RECTL& limit) {
    const int64_t dx = int64_t{b.x} - a.x;
    const int64_t dy = int64_t{b.y} - a.y;
    const int64_t major = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) >> 4;
    const int64_t pieces = std::max<int64_t>(1, (major + kStrokePiece - 1) / kStrokePiece);
    const auto pixelLow = [](int64_t fix) { return static_cast<LONG>((fix >> 4) - 1); };
    const auto pixelHigh = [](int64_t fix) { return static_cast<LONG>(((fix + 15) >> 4) + 2); };
    for (int64_t i = 0; i < pieces; ++i) {
        const int64_t x0 = a.x + dx * i / pieces, x1 = a.x + dx * (i + 1) / pieces;
        const int64_t y0 = a.y + dy * i / pieces, y1 = a.y + dy * (i + 1) / pieces;
        const RECTL piece = Intersect({pixelLow(std::min(x0, x1)), pixelLow(std::min(y0, y1)),
                                       pixelHigh(std::max(x0, x1)), pixelHigh(std::max(y0, y1))},
                                      limit);
        if (!IsEmpty(piece))
            RefreshRect(device, piece);
    }
}

} // namespace

void AddStrokeDamage(FilterDevice& device, CLIPOBJ* clip, PATHOBJ* path, const LINEATTRS* line) {
    EngineGuard guard(device.Lock);
    ULONG segments = 0;
    const bool cosmetic = !line || !(line->fl & LA_GEOMETRIC);
    const bool simpleClip = !clip || clip->iDComplexity != DC_COMPLEX;
    if (!cosmetic || !simpleClip || !CountLineSegments(device, path, &segments) ||
        segments > kMostStrokeSegments) {
        AddDamage(device, clip, nullptr, path);
        return;
    }
    // The pieces never reach beyond what AddDamage would refresh: the path's bounds within the
    // clip and the viewport.
    RECTL limit = device.State.Viewport;
    if (clip && clip->iDComplexity == DC_RECT)
        limit = Intersect(limit, clip->rclBounds);
    RECTL pathBounds;
    if (!PathBounds(device, path, &pathBounds))
        return;
    limit = Intersect(limit, pathBounds);
    if (IsEmpty(limit))
        return;
    device.Binding.EngineCallbacks.PATHOBJ_vEnumStart(path);
    bool havePoint = false;
    POINTFIX last{}, figureStart{};
    BOOL more;
    do {
        PATHDATA data{};
        more = device.Binding.EngineCallbacks.PATHOBJ_bEnum(path, &data);
        if (!data.pptfx)
            continue;
        for (ULONG i = 0; i < data.count; ++i) {
            const POINTFIX point = data.pptfx[i];
            if (i == 0 && (data.flags & PD_BEGINSUBPATH || !havePoint)) {
                figureStart = point;
                // A figure of one point still draws (a dot).
                if (data.count == 1)
                    RefreshSegment(device, point, point, limit);
            } else {
                RefreshSegment(device, last, point, limit);
            }
            last = point;
            havePoint = true;
        }
        if (data.flags & PD_CLOSEFIGURE && havePoint)
            RefreshSegment(device, last, figureStart, limit);
    } while (more);
}

// ---- The hooks -------------------------------------------------------------------------------

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask,
                              XLATEOBJ* xlate, ULONG hatch) {
    FilterDevice& device = Device();
    PdevExchange exchange(target, pattern, mask);
    return device.CallDevice<&DRVENABLEDATA::DrvRealizeBrush>(brush, target, pattern, mask, xlate,
                                                              hatch);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                            BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS* line, MIX mix) {
    FilterDevice& device = Device();
    const bool primary = IsPrimary(device, surface);
    BOOL result;
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(surface);
        RestartClipEnumeration(device, clip);
        result = device.CallDevice<&DRVENABLEDATA::DrvStrokePath>(
            ToVirtual(device, surface), path, clip, xform, brush, brushOrigin, line, mix);
        if (result && primary) {
            AddStrokeDamage(device, clip, path, line);
            result = TRUE;
        }
    }
    if (MirrorsAfter(device, primary, false)) {
        RestartClipEnumeration(device, clip);
        Mirror<&DRVENABLEDATA::DrvStrokePath>(device, device.PluginBinding.Surface, path, clip,
                                              xform, brush, brushOrigin, line, mix);
    }
    return result;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrigin, MIX mix, FLONG options) {
    FilterDevice& device = Device();
    const bool primary = IsPrimary(device, surface);
    BOOL result;
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(surface);
        RestartClipEnumeration(device, clip);
        result = device.CallDevice<&DRVENABLEDATA::DrvFillPath>(
            ToVirtual(device, surface), path, clip, brush, brushOrigin, mix, options);
        if (result && primary) {
            AddDamage(device, clip, nullptr, path);
            result = TRUE;
        }
    }
    if (MirrorsAfter(device, primary, false)) {
        RestartClipEnumeration(device, clip);
        Mirror<&DRVENABLEDATA::DrvFillPath>(device, device.PluginBinding.Surface, path, clip, brush,
                                            brushOrigin, mix, options);
    }
    return result;
}

BOOL APIENTRY DrvPaint(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                       MIX mix) {
    FilterDevice& device = Device();
    const bool primary = IsPrimary(device, surface);
    BOOL result;
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(surface);
        result = device.CallDevice<&DRVENABLEDATA::DrvPaint>(ToVirtual(device, surface), clip,
                                                             brush, brushOrigin, mix);
        if (result && primary) {
            AddDamage(device, clip, nullptr, nullptr);
            result = TRUE;
        }
    }
    if (MirrorsAfter(device, primary, false))
        Mirror<&DRVENABLEDATA::DrvPaint>(device, device.PluginBinding.Surface, clip, brush,
                                         brushOrigin, mix);
    return result;
}

namespace {

// The shape every blit hook shares. The plug-in repeats the operation before the device driver
// draws when it reads the primary, after when it only writes it (MirrorsBefore, MirrorsAfter).
// `draw` hands the operation to the device driver under the engine lock with the PDEVs
// exchanged; it gets whether the target and the source are the primary, and says by `damage`
// (preset to whether the target is the primary) whether what it drew is to be refreshed.
template <typename Draw, typename MirrorOperation>
BOOL BlitHook(FilterDevice& device, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
              const RECTL* targetRect, Draw draw, MirrorOperation mirror) {
    const bool targetPrimary = IsPrimary(device, target);
    const bool sourcePrimary = IsPrimary(device, source);
    if (MirrorsBefore(device, targetPrimary, sourcePrimary))
        mirror();
    BOOL result;
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(target, source, mask);
        bool damage = targetPrimary;
        result = draw(targetPrimary, sourcePrimary, &damage);
        if (result && damage) {
            AddDamage(device, clip, targetRect, nullptr);
            result = TRUE;
        }
    }
    if (MirrorsAfter(device, targetPrimary, sourcePrimary))
        mirror();
    return result;
}

} // namespace

BOOL APIENTRY DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    FilterDevice& device = Device();
    if (device.PluginCapture.load()) {
        CaptureOutputSurface(device, source);
        return TRUE;
    }
    const auto draw = [&](bool targetPrimary, bool sourcePrimary, bool* damage) -> BOOL {
        // Only the thread drawing the pad sends its blits to the pad's place.
        if (targetPrimary && !sourcePrimary && device.PadDrawingHere()) {
            *damage = false; // the pad lives on the panel alone
            return DrawPadIcon(device, source, mask, xlate, sourcePoint, maskPoint, brush,
                               brushOrigin, rop4);
        }
        // The pass-through modes send the primary's side to the device's own surface.
        SURFOBJ* const devicePrimary = device.Surfaces.DevicePrimary;
        SURFOBJ* deviceSource = source;
        if (sourcePrimary)
            deviceSource = device.State.ReadThrough && devicePrimary
                               ? devicePrimary
                               : &device.Surfaces.VirtualSurface;
        SURFOBJ* deviceTarget = target;
        if (targetPrimary) {
            *damage = !(device.State.WriteThrough && devicePrimary);
            deviceTarget = *damage ? &device.Surfaces.VirtualSurface : devicePrimary;
        }
        return device.CallDevice<&DRVENABLEDATA::DrvBitBlt>(deviceTarget, deviceSource, mask, clip,
                                                            xlate, targetRect, sourcePoint,
                                                            maskPoint, brush, brushOrigin, rop4);
    };
    const auto mirror = [&] {
        Mirror<&DRVENABLEDATA::DrvBitBlt>(device, device.PluginBinding.Surface, source, mask, clip,
                                          xlate, targetRect, sourcePoint, maskPoint, brush,
                                          brushOrigin, rop4);
    };
    return BlitHook(device, target, source, mask, clip, targetRect, draw, mirror);
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourcePoint) {
    FilterDevice& device = Device();
    // The graphics system may send the plug-in start's copy from the output here as well.
    if (device.PluginCapture.load()) {
        CaptureOutputSurface(device, source);
        return TRUE;
    }
    const auto draw = [&](bool, bool, bool*) {
        return device.CallDevice<&DRVENABLEDATA::DrvCopyBits>(ToVirtual(device, target),
                                                              ToVirtual(device, source), clip,
                                                              xlate, targetRect, sourcePoint);
    };
    // Mirrored like the other blits: the graphics system copies a memory bitmap of the
    // screen's format onto the screen through DrvCopyBits, and without the mirror the external
    // output would keep its old picture there.
    const auto mirror = [&] {
        Mirror<&DRVENABLEDATA::DrvCopyBits>(device, device.PluginBinding.Surface, source, clip,
                                            xlate, targetRect, sourcePoint);
    };
    return BlitHook(device, target, source, nullptr, clip, targetRect, draw, mirror);
}

BOOL APIENTRY DrvAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL* halftoneOrigin, RECTL* targetRect,
                        RECTL* sourceRect, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin,
                        ROP4 rop4, ULONG mode, ULONG bltFlags) {
    FilterDevice& device = Device();
    const auto draw = [&](bool, bool, bool*) {
        return device.CallDevice<&DRVENABLEDATA::DrvAnyBlt>(
            ToVirtual(device, target), ToVirtual(device, source), mask, clip, xlate, halftoneOrigin,
            targetRect, sourceRect, maskPoint, brush, brushOrigin, rop4, mode, bltFlags);
    };
    const auto mirror = [&] {
        Mirror<&DRVENABLEDATA::DrvAnyBlt>(device, device.PluginBinding.Surface, source, mask, clip,
                                          xlate, halftoneOrigin, targetRect, sourceRect, maskPoint,
                                          brush, brushOrigin, rop4, mode, bltFlags);
    };
    return BlitHook(device, target, source, mask, clip, targetRect, draw, mirror);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transparentColor) {
    FilterDevice& device = Device();
    const auto draw = [&](bool, bool, bool*) {
        return device.CallDevice<&DRVENABLEDATA::DrvTransparentBlt>(
            ToVirtual(device, target), ToVirtual(device, source), clip, xlate, targetRect,
            sourceRect, transparentColor);
    };
    const auto mirror = [&] {
        Mirror<&DRVENABLEDATA::DrvTransparentBlt>(device, device.PluginBinding.Surface, source,
                                                  clip, xlate, targetRect, sourceRect,
                                                  transparentColor);
    };
    return BlitHook(device, target, source, nullptr, clip, targetRect, draw, mirror);
}

BOOL APIENTRY DrvSetPalette(DHPDEV pdev, PALOBJ* palette, FLONG options, ULONG first, ULONG count) {
    FilterDevice& device = Device();
    bool changed;
    {
        EngineGuard guard(device.Lock);
        changed = RefreshPaletteCopy(device, palette, first, count);
    }
    if (MirrorsState(device, true))
        Mirror<&DRVENABLEDATA::DrvSetPalette>(device, device.PluginBinding.Pdev, palette, options,
                                              first, count);
    EngineGuard guard(device.Lock);
    const BOOL result = device.CallDevice<&DRVENABLEDATA::DrvSetPalette>(
        ToDevicePdev(pdev), palette, options, first, count);
    // The panel shows the virtual colours through the palette: with new colours every pixel on
    // the panel may need another index.
    const RECTL viewport = device.State.Viewport;
    if (changed && device.Surfaces.SurfaceObject && !IsEmpty(viewport))
        RefreshRect(device, viewport);
    return result;
}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ* surface, SURFOBJ* mask, SURFOBJ* colors, XLATEOBJ* xlate,
                                  LONG hotX, LONG hotY, LONG x, LONG y, RECTL* bounds,
                                  FLONG options) {
    FilterDevice& device = Device();
    const bool primary = IsPrimary(device, surface);
    ULONG result;
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(surface, mask, colors);
        result = device.CallDevice<&DRVENABLEDATA::DrvSetPointerShape>(
            surface, mask, colors, xlate, hotX, hotY, x, y, bounds, options);
    }
    if (MirrorsState(device, primary))
        Mirror<&DRVENABLEDATA::DrvSetPointerShape>(device, device.PluginBinding.Surface, mask,
                                                   colors, xlate, hotX, hotY, x, y, bounds,
                                                   options);
    return result;
}

VOID APIENTRY DrvMovePointer(SURFOBJ* surface, LONG x, LONG y, RECTL* bounds) {
    FilterDevice& device = Device();
    const bool primary = IsPrimary(device, surface);
    {
        EngineGuard guard(device.Lock);
        PdevExchange exchange(surface);
        device.CallDevice<&DRVENABLEDATA::DrvMovePointer>(surface, x, y, bounds);
    }
    if (MirrorsState(device, primary))
        Mirror<&DRVENABLEDATA::DrvMovePointer>(device, device.PluginBinding.Surface, x, y, bounds);
}

} // namespace video
