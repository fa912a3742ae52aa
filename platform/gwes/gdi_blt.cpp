// Fills and blits: PatBlt, FillRect, BitBlt, StretchBlt, MaskBlt, TransparentImage, and single
// pixels.
#include <algorithm>
#include <cstdint>

#include "gdi.h"

namespace gwes {
namespace {

RECTL SurfaceBounds(const SURFOBJ* surface) {
    return RECTL{0, 0, surface->sizlBitmap.cx, surface->sizlBitmap.cy};
}

// Replaces a prepared source by its mirror image. `part` is the piece of the source rectangle
// `whole` that lies inside the source; the copy holds just that piece, placed so that the
// mirrored coordinates of `whole` find it (whole.left + whole.right - 1 - x for x).
bool MirrorSource(Source& source, const RECTL& part, const RECTL& whole, bool mirrorX,
                  bool mirrorY) {
    // `part` is in source coordinates; adding the prepared source's offset gives the place of the
    // same pixels on its surface.
    const RECTL local{AddSat(part.left, source.offset.x), AddSat(part.top, source.offset.y),
                      AddSat(part.right, source.offset.x), AddSat(part.bottom, source.offset.y)};
    SurfacePtr out = MakeSurface(source.surface->iBitmapFormat, local.right - local.left,
                                 local.bottom - local.top);
    if (!out)
        return false;
    // The copy has the size of `local`, but reading is limited to pixels that exist on the
    // surface.
    const RECTL inside = RectIntersect(local, SurfaceBounds(source.surface));
    for (LONG y = inside.top; y < inside.bottom; ++y)
        for (LONG x = inside.left; x < inside.right; ++x) {
            // With local running from 10 to 14, the mirrored copy puts pixel 10 in column 3 and
            // pixel 13 in column 0; unmirrored, pixel 10 goes to column 0.
            const LONG tx = mirrorX ? local.right - 1 - x : x - local.left;
            const LONG ty = mirrorY ? local.bottom - 1 - y : y - local.top;
            WritePixel(out.get(), tx, ty, ReadPixel(source.surface, x, y));
        }
    // The old surface may belong to `temp`, so it is replaced after the loop has finished reading,
    // and `surface` must then be pointed at the new owner's bitmap.
    source.temp = std::move(out);
    source.surface = source.temp.get();
    auto origin = [](bool mirror, LONG partStart, LONG partEnd, LONG wholeStart, LONG wholeEnd) {
        return mirror ? AddSat(AddSat(wholeStart, wholeEnd), -int64_t{partEnd}) : partStart;
    };
    // The offset maps the copy's first column to 0. With whole -2..8 and part 0..8, mirrored
    // coordinates start at -2 + 8 - 8 = -2, so the offset is 2. Column 0 then holds source pixel
    // 7, whose mirrored coordinate is 5 - 7 = -2.
    source.offset = POINTL{-origin(mirrorX, part.left, part.right, whole.left, whole.right),
                           -origin(mirrorY, part.top, part.bottom, whole.top, whole.bottom)};
    return true;
}

// A blit with its signs resolved: both rectangles run forwards, and the direction survives in the
// mirror flags alone.
struct Geometry {
    RECTL target{};
    RECTL source{};
    bool mirrorX = false;
    bool mirrorY = false;
    bool stretch = false;
};

// The pixels a corner and a signed size cover: a negative size runs from the corner backwards,
// the corner's own pixel included ([x + width + 1, x + 1)).
RECTL Span(LONG x, LONG y, LONG width, LONG height) {
    RECTL r{x, y, AddSat(x, width), AddSat(y, height)};
    // For x = 10 and width = -4, the far edge is 6, so the result is 7..11: pixels 7, 8, 9 and 10.
    if (width < 0)
        r = RECTL{AddSat(r.right, 1), r.top, AddSat(x, 1), r.bottom};
    // The horizontal edges are taken from the rectangle as already adjusted, so a size that is
    // negative both ways works too.
    if (height < 0)
        r = RECTL{r.left, AddSat(r.bottom, 1), r.right, AddSat(y, 1)};
    return r;
}

Geometry Arrange(LONG x, LONG y, LONG width, LONG height, LONG xSource, LONG ySource,
                 LONG widthSource, LONG heightSource) {
    Geometry g;
    // Two negative widths cancel out: both rectangles are turned round and the copy is a plain
    // one. Just a difference in sign mirrors.
    g.mirrorX = (width < 0) != (widthSource < 0);
    g.mirrorY = (height < 0) != (heightSource < 0);
    g.target = Span(x, y, width, height);
    g.source = Span(xSource, ySource, widthSource, heightSource);
    // Mirroring counts as stretching even at equal sizes, because the plain path in BlitMasked
    // cannot reverse pixels.
    g.stretch = g.mirrorX || g.mirrorY ||
                g.target.right - g.target.left != g.source.right - g.source.left ||
                g.target.bottom - g.target.top != g.source.bottom - g.source.top;
    return g;
}

// Prepares the part of a stretched blit's source rectangle that lies inside the source
// (target pixels whose source lies outside are left alone by the entries), mirrored as asked.
// False when it could not be prepared; `empty` when no source pixel exists.
bool PrepareStretchSource(const Target& target, const BlitSource& source, const Geometry& g,
                          Source& prepared, bool& empty) {
    // With no overlap the result is true with `empty` set and `prepared` left unfilled, so callers
    // must test `empty` before they use it.
    const RECTL part = RectIntersect(g.source, SurfaceBounds(source.surface));
    empty = RectEmpty(part);
    if (empty)
        return true;
    // A mirrored copy is made by the engine, which reads the pixels of engine bitmaps only.
    const bool mirror = g.mirrorX || g.mirrorY;
    if (!PrepareSource(target, source.surface, *source.space, source.screen, part, source.bkColor,
                       prepared, source.device, mirror))
        return false;
    // The full source rectangle is passed along with the part, since the reflection is about the
    // middle of the whole, not of the piece that exists.
    return !mirror || MirrorSource(prepared, part, g.source, g.mirrorX, g.mirrorY);
}

// A blit from the surface of one device (the screen, a device made by CreateDCW) to another.
bool BetweenDevices(const Target& target, const BlitSource* source) {
    // An engine bitmap has neither the screen flag nor a device, so a blit with one on either side
    // is not between devices.
    if (source == nullptr || (!source->screen && source->device == nullptr))
        return false;
    if (!target.screen && target.device == nullptr)
        return false;
    return source->screen != target.screen || source->device != target.device;
}

} // namespace

BOOL BlitMasked(const Target& target, RECTL rect, const BlitSource* source, POINTL sourcePoint,
                SURFOBJ* mask, POINTL maskPoint, ROP4 rop4) {
    const ULONG fore = rop4 & 0xFF;
    const ULONG back = (rop4 >> 8) & 0xFF;
    const bool masked = mask != nullptr && fore != back;
    const bool readsSource = RopReadsSource(fore) || (masked && RopReadsSource(back));
    const bool readsPattern = RopReadsPattern(fore) || (masked && RopReadsPattern(back));
    if (readsSource && source == nullptr)
        return FALSE;
    auto cut = [&](const RECTL& limit, POINTL origin) {
        // Keeps the part of `rect` whose pixels, counted from `origin`, lie inside `limit`.
        const int64_t width = int64_t{rect.right} - rect.left;
        const int64_t height = int64_t{rect.bottom} - rect.top;
        const int64_t x0 = std::max<int64_t>(0, int64_t{limit.left} - origin.x);
        const int64_t x1 = std::min<int64_t>(width, int64_t{limit.right} - origin.x);
        const int64_t y0 = std::max<int64_t>(0, int64_t{limit.top} - origin.y);
        const int64_t y1 = std::min<int64_t>(height, int64_t{limit.bottom} - origin.y);
        if (x0 >= x1 || y0 >= y1) {
            rect = RECTL{0, 0, 0, 0};
            return;
        }
        sourcePoint = POINTL{AddSat(sourcePoint.x, x0), AddSat(sourcePoint.y, y0)};
        maskPoint = POINTL{AddSat(maskPoint.x, x0), AddSat(maskPoint.y, y0)};
        rect = RECTL{AddSat(rect.left, x0), AddSat(rect.top, y0), AddSat(rect.left, x1),
                     AddSat(rect.top, y1)};
    };
    if (readsSource)
        cut(SurfaceBounds(source->surface), sourcePoint);
    if (masked)
        cut(SurfaceBounds(mask), maskPoint);
    // Only the part that can be seen is read from the source.
    const RECTL box = RectBounds(target.clip);
    cut(box, POINTL{rect.left, rect.top});
    if (RectEmpty(rect))
        return TRUE;

    BrushRecord brush;
    if (readsPattern && !PrepareBrush(target, *target.dc->state.brush, brush))
        return TRUE; // a null brush draws nothing
    Source prepared;
    if (readsSource) {
        const RECTL sourceRect{sourcePoint.x, sourcePoint.y,
                               sourcePoint.x + (rect.right - rect.left),
                               sourcePoint.y + (rect.bottom - rect.top)};
        if (!PrepareSource(target, source->surface, *source->space, source->screen, sourceRect,
                           source->bkColor, prepared, source->device))
            return FALSE;
    }
    if (!masked)
        rop4 = fore | (fore << 8);
    // Between two devices the target's DrvBitBlt gets the other device's surface: a driver
    // learns another device's surface that way (and DrvCopyBits is for copies within a device
    // and to and from engine bitmaps).
    const bool copyBits =
        !(readsSource && BetweenDevices(target, source) && prepared.surface == source->surface);
    return DdiBitBlt(target, rect, readsSource ? &prepared : nullptr, sourcePoint,
                     masked ? mask : nullptr, maskPoint, readsPattern ? &brush : nullptr, rop4,
                     copyBits);
}

// Chooses the route: operations without a source and copies of equal size go to BlitMasked,
// resized or mirrored ones to DdiStretch.
BOOL Blit(const Target& target, LONG x, LONG y, LONG width, LONG height, const BlitSource* source,
          LONG xSource, LONG ySource, LONG widthSource, LONG heightSource, ULONG rop3) {
    rop3 &= 0xFF;
    // The same operation in both bytes makes a ROP4 that needs no mask: 0xCC becomes 0xCCCC.
    const ROP4 rop4 = rop3 | (rop3 << 8);
    if (!RopReadsSource(rop3) || source == nullptr) {
        if (RopReadsSource(rop3))
            return FALSE;
        return BlitMasked(target, RectOrdered(x, y, AddSat(x, width), AddSat(y, height)), nullptr,
                          POINTL{0, 0}, nullptr, POINTL{0, 0}, rop4);
    }
    const Geometry g = Arrange(x, y, width, height, xSource, ySource, widthSource, heightSource);
    // A zero width or height on either side draws nothing and is not an error.
    if (RectEmpty(g.target) || RectEmpty(g.source))
        return TRUE;
    if (!g.stretch)
        return BlitMasked(target, g.target, source, POINTL{g.source.left, g.source.top}, nullptr,
                          POINTL{0, 0}, rop4);
    BrushRecord brush;
    const bool readsPattern = RopReadsPattern(rop3);
    if (readsPattern && !PrepareBrush(target, *target.dc->state.brush, brush))
        return TRUE;
    Source prepared;
    bool empty = false;
    if (!PrepareStretchSource(target, *source, g, prepared, empty))
        return FALSE;
    if (empty)
        return TRUE;
    // Both full rectangles are passed even if just part of the source was prepared, because their
    // ratio sets the scale. Shortening a 100-pixel source to 50 against a 200-pixel target would
    // turn a factor of 2 into 4.
    return DdiStretch(target, g.target, prepared, g.source, readsPattern ? &brush : nullptr, rop4);
}

// Equal sizes take the same route as stretched ones here; `g.stretch` is not consulted.
BOOL BlitTransparent(const Target& target, LONG x, LONG y, LONG width, LONG height,
                     const BlitSource& source, LONG xSource, LONG ySource, LONG widthSource,
                     LONG heightSource, COLORREF transparent) {
    const Geometry g = Arrange(x, y, width, height, xSource, ySource, widthSource, heightSource);
    if (RectEmpty(g.target) || RectEmpty(g.source))
        return TRUE;
    Source prepared;
    bool empty = false;
    if (!PrepareStretchSource(target, source, g, prepared, empty))
        return FALSE;
    if (empty)
        return TRUE;
    // The transparent colour is compared with the pixel values the entry reads, before their
    // translation: the source's own, or the target's after a conversion.
    const ULONG key = prepared.converted ? RealizeColor(*target.space, transparent & 0xFFFFFF)
                                         : RealizeColor(*source.space, transparent & 0xFFFFFF);
    return DdiTransparent(target, g.target, prepared, g.source, key);
}

} // namespace gwes

using namespace gwes;

namespace {

// The target of a device context, with the lock held for the whole call.
struct Drawing {
    // Declared first, so the lock is taken before the constructor body looks up the context and is
    // released after `target` is destroyed.
    GdiLock lock{DisplayLock()};
    Target target;
    bool ok = false;
    explicit Drawing(HDC hdc) {
        DeviceContext* dc = FindDC(hdc);
        // Stays false for an unknown handle or a target that cannot be resolved; entry points must
        // check it before using `target`.
        ok = dc != nullptr && ResolveTarget(*dc, target);
    }
};

// Must run while the caller's Drawing holds the lock. The origin is handed over but not applied:
// callers add it to their source coordinates.
bool SourceOf(HDC hdc, BlitSource& source) {
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return false;
    Target target;
    if (!ResolveTarget(*dc, target))
        return false;
    // These pointers are used after the local Target is gone, so they must not point into it.
    source.surface = target.surface;
    source.origin = target.origin;
    source.space = target.space;
    source.screen = target.screen;
    source.device = target.device;
    source.bkColor = dc->state.bkColor;
    return true;
}

ULONG Rop3Of(DWORD rop) {
    // The operation index sits in bits 16 to 23: SRCCOPY, 0x00CC0020, gives 0xCC.
    return (rop >> 16) & 0xFF;
}

} // namespace

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    Drawing d(hdc);
    // No source context exists here, so an operation that needs one, such as SRCCOPY, is refused
    // at once.
    if (!d.ok || RopReadsSource(Rop3Of(rop)))
        return FALSE;
    return Blit(d.target, x, y, width, height, nullptr, 0, 0, 0, 0, Rop3Of(rop));
}

// Paints with the brush passed in, not the one selected in the context, and so goes to DdiPaint
// instead of through Blit.
int FillRect(HDC hdc, const RECT* rect, HBRUSH handle) {
    Drawing d(hdc);
    auto brush = Find<BrushObject>(handle, ObjectKind::Brush);
    if (!d.ok || rect == nullptr || !brush)
        return 0;
    BrushRecord realized;
    // An empty rectangle or a brush that yields nothing to paint is reported as success.
    if (RectEmpty(*rect) || !PrepareBrush(d.target, *brush, realized))
        return 1;
    // A MIX carries one code for foreground and one for background; setting both makes the whole
    // brush overwrite the target.
    constexpr MIX kCopyPen = R2_COPYPEN | (R2_COPYPEN << 8);
    return DdiPaint(d.target, *rect, realized, kCopyPen) ? 1 : 0;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC hdcSource, int xSource, int ySource,
            DWORD rop) {
    Drawing d(dest);
    if (!d.ok)
        return FALSE;
    BlitSource source;
    const bool hasSource = RopReadsSource(Rop3Of(rop));
    // The source handle is looked up only when the operation reads it, so a pattern-only call may
    // pass null.
    if (hasSource && !SourceOf(hdcSource, source))
        return FALSE;
    // One width and height serve both rectangles, so negative sizes cancel out in Arrange instead
    // of mirroring.
    return Blit(d.target, x, y, width, height, hasSource ? &source : nullptr,
                AddSat(xSource, source.origin.x), AddSat(ySource, source.origin.y), width, height,
                Rop3Of(rop));
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC hdcSource, int xSource,
                int ySource, int widthSource, int heightSource, DWORD rop) {
    Drawing d(dest);
    if (!d.ok)
        return FALSE;
    BlitSource source;
    const bool hasSource = RopReadsSource(Rop3Of(rop));
    if (hasSource && !SourceOf(hdcSource, source))
        return FALSE;
    // The source has its own signed size here: width 10 with widthSource -10 mirrors the picture
    // horizontally.
    return Blit(d.target, x, y, width, height, hasSource ? &source : nullptr,
                AddSat(xSource, source.origin.x), AddSat(ySource, source.origin.y), widthSource,
                heightSource, Rop3Of(rop));
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC hdcSource, int xSource, int ySource,
             HBITMAP maskHandle, int xMask, int yMask, DWORD rop) {
    if (maskHandle == nullptr)
        return BitBlt(dest, x, y, width, height, hdcSource, xSource, ySource, rop & 0x00FFFFFFu);
    Drawing d(dest);
    if (!d.ok)
        return FALSE;
    auto mask = FindBitmap(maskHandle);
    if (!mask || mask->space.Bits() != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const ULONG fore = (rop >> 16) & 0xFF;
    const ULONG back = (rop >> 24) & 0xFF;
    BlitSource source;
    const bool hasSource = RopReadsSource(fore) || RopReadsSource(back);
    if (hasSource && !SourceOf(hdcSource, source))
        return FALSE;
    if (width < 0 || height < 0)
        return FALSE;
    return BlitMasked(d.target, RECTL{x, y, AddSat(x, width), AddSat(y, height)},
                      hasSource ? &source : nullptr,
                      POINTL{AddSat(xSource, source.origin.x), AddSat(ySource, source.origin.y)},
                      mask->surface.get(), POINTL{xMask, yMask}, fore | (back << 8));
}

BOOL TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HANDLE sourceHandle,
                      LONG xSource, LONG ySource, LONG widthSource, LONG heightSource,
                      COLORREF transparent) {
    Drawing d(dest);
    if (!d.ok)
        return FALSE;
    BlitSource source;
    auto object = FindObject(sourceHandle);
    // The handle may name a bitmap or a device context. A bitmap is used directly, with no screen,
    // device or origin filled in.
    if (object && object->kind == ObjectKind::Bitmap) {
        auto* bitmap = static_cast<BitmapObject*>(object.get());
        // The surface and colour space are borrowed from the bitmap; `object` stays in scope until
        // the blit returns.
        source.surface = bitmap->surface.get();
        source.space = &bitmap->space;
    } else if (!SourceOf(static_cast<HDC>(sourceHandle), source)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return BlitTransparent(d.target, x, y, width, height, source, xSource + source.origin.x,
                           ySource + source.origin.y, widthSource, heightSource, transparent);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Drawing d(hdc);
    if (!d.ok)
        return CLR_INVALID;
    const bool visible =
        std::any_of(d.target.clip.begin(), d.target.clip.end(), [&](const RECTL& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        });
    if (!visible)
        return CLR_INVALID;
    ULONG value = 0;
    if (d.target.screen || d.target.device) {
        // A device's surface is read through its driver.
        const LONG sx = x + d.target.origin.x;
        const LONG sy = y + d.target.origin.y;
        const RECTL pixel{sx, sy, sx + 1, sy + 1};
        SurfacePtr copy = d.target.screen
                              ? ReadScreen(pixel)
                              : ReadDeviceSurface(d.target.device->entries, d.target.surface,
                                                  d.target.space->format, pixel);
        if (!copy)
            return CLR_INVALID;
        value = ReadPixel(copy.get(), 0, 0);
    } else {
        value = ReadPixel(d.target.surface, x, y);
    }
    return UnrealizeColor(*d.target.space, value);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Drawing d(hdc);
    if (!d.ok)
        return CLR_INVALID;
    const bool visible =
        std::any_of(d.target.clip.begin(), d.target.clip.end(), [&](const RECTL& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        });
    // A clipped blit would count as success, so a hidden pixel has to be caught here to return
    // CLR_INVALID.
    if (!visible)
        return CLR_INVALID;
    const ULONG value = TargetColor(d.target, color);
    BrushRecord brush;
    brush.SetSolid(value);
    // 0xF0 is the PATCOPY operation, here in both bytes. The one-pixel fill with a solid brush
    // thus needs neither source nor mask.
    constexpr ROP4 kPatCopy = 0xF0F0;
    if (!DdiBitBlt(d.target, RECTL{x, y, x + 1, y + 1}, nullptr, POINTL{0, 0}, nullptr,
                   POINTL{0, 0}, &brush, kPatCopy))
        return CLR_INVALID;
    // Returns the colour as the target can hold it, which may differ from the one requested when
    // the format has fewer colours.
    return UnrealizeColor(*d.target.space, value);
}
