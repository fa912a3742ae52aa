// The blits: DrvBitBlt, DrvCopyBits, DrvAnyBlt and DrvTransparentBlt share one engine.
//
// For each target pixel (x, y) the engine finds the source pixel (stretched when the rectangles
// differ in size), the mask bit and the pattern pixel, and stores ROP4 of them. Straight paths
// take the common cases: a solid or constant fill, a source copy in the same format without
// translation or stretching, an unstretched copy of a 1-bit source (two colours), and text
// (ROP4 0xAAF0 with a 1-bit mask and a solid brush). The
// generic path handles the rest one pixel at a time, written straight from the rule.
//
// A pixel whose source or mask lies outside its surface is left unchanged. When the source
// shares memory with the target, the source pixels are copied aside first, so the result is as
// if the source had been read completely before anything was written.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ddi.h"

namespace {

__extension__ typedef __int128 Wide;

struct BlitRequest {
    SURFOBJ* target = nullptr;
    SURFOBJ* source = nullptr;
    SURFOBJ* mask = nullptr;
    CLIPOBJ* clip = nullptr;
    XLATEOBJ* xlate = nullptr;
    RECTL targetRect{};
    // The source rectangle: left, top, width, height (the target's size when not stretched).
    int64_t sourceLeft = 0;
    int64_t sourceTop = 0;
    int64_t sourceWidth = 0;
    int64_t sourceHeight = 0;
    POINTL maskOrigin{0, 0};
    BRUSHOBJ* brush = nullptr;
    POINTL* brushOrigin = nullptr;
    ROP4 rop4 = 0xCCCC;
    bool transparent = false;
    ULONG transparentColour = 0;
};

// For each target column (or row) from `first` to `end`: the source column it reads, or -1
// when that lies outside the source surface. The source column of target column x is
// sl + floor(((2 (x - dl) + 1) sw) / (2 dw)); without stretching this is sl + (x - dl).
std::vector<LONG> SourceMap(LONG first, LONG end, LONG targetStart, int64_t targetSize,
                            int64_t sourceStart, int64_t sourceSize, LONG sourceExtent) {
    std::vector<LONG> map;
    map.reserve(static_cast<size_t>(end - first));
    for (LONG x = first; x < end; ++x) {
        const int64_t i = int64_t{x} - targetStart;
        int64_t s;
        if (sourceSize == targetSize)
            s = sourceStart + i;
        else
            s = sourceStart +
                static_cast<int64_t>((Wide{2 * i + 1} * sourceSize) / (Wide{2} * targetSize));
        map.push_back(s >= 0 && s < sourceExtent ? static_cast<LONG>(s) : -1);
    }
    return map;
}

// The same for the mask, which is never stretched: mask column = origin + (x - dl).
std::vector<LONG> MaskMap(LONG first, LONG end, LONG targetStart, LONG origin, LONG extent) {
    std::vector<LONG> map;
    map.reserve(static_cast<size_t>(end - first));
    for (LONG x = first; x < end; ++x) {
        const int64_t m = int64_t{origin} + x - targetStart;
        map.push_back(m >= 0 && m < extent ? static_cast<LONG>(m) : -1);
    }
    return map;
}

bool MemoryOverlaps(const gpe::SurfaceView& a, const gpe::SurfaceView& b) {
    return a.MemoryBegin() < b.MemoryEnd() && b.MemoryBegin() < a.MemoryEnd();
}

// Copies the source rows that `rows` uses aside, and points `source` and `rows` at the copy.
void SnapshotSourceRows(gpe::SurfaceView* source, std::vector<LONG>* rows,
                        std::vector<BYTE>* storage) {
    LONG low = -1;
    LONG high = -1;
    for (LONG r : *rows) {
        if (r < 0)
            continue;
        low = low < 0 ? r : std::min(low, r);
        high = std::max(high, r);
    }
    if (low < 0)
        return;
    const LONG rowBytes = gpe::RowBytes(source->width, source->bitsPerPixel);
    const LONG count = high - low + 1;
    storage->assign(static_cast<size_t>(rowBytes) * count, 0);
    for (LONG r = 0; r < count; ++r)
        std::memcpy(storage->data() + static_cast<size_t>(r) * rowBytes, source->Row(low + r),
                    rowBytes);
    source->scan0 = storage->data();
    source->stride = rowBytes;
    source->height = count;
    for (LONG& r : *rows)
        if (r >= 0)
            r -= low;
}

// Copies `count` pixels of one depth from source column `sx` to target column `x`.
void CopyPixels(const gpe::PixelOps& ops, const BYTE* from, LONG sx, BYTE* to, LONG x, LONG count) {
    const ULONG bits = ops.bitsPerPixel;
    if (bits >= 8) {
        const size_t bytes = bits / 8;
        std::memmove(to + x * bytes, from + sx * bytes, count * bytes);
        return;
    }
    const ULONG perByte = 8 / bits;
    if (static_cast<ULONG>(sx) % perByte != static_cast<ULONG>(x) % perByte) {
        for (LONG i = 0; i < count; ++i)
            ops.write(to, x + i, ops.read(from, sx + i));
        return;
    }
    // Same position within a byte: the ragged ends pixel by pixel, whole bytes between.
    LONG i = 0;
    for (; i < count && static_cast<ULONG>(x + i) % perByte != 0; ++i)
        ops.write(to, x + i, ops.read(from, sx + i));
    const LONG wholeBytes = (count - i) / static_cast<LONG>(perByte);
    if (wholeBytes > 0) {
        std::memmove(to + (x + i) / perByte, from + (sx + i) / perByte, wholeBytes);
        i += wholeBytes * static_cast<LONG>(perByte);
    }
    for (; i < count; ++i)
        ops.write(to, x + i, ops.read(from, sx + i));
}

BOOL Blit(const BlitRequest& q) {
    ddi::DrawTarget target;
    if (!target.Open(q.target))
        return FALSE;
    const RECTL& trg = q.targetRect;
    // Without a mask only the low byte counts; with one, the high byte where the mask is 0.
    const ULONG fore = q.rop4 & 0xFF;
    const ULONG back = q.mask ? (q.rop4 >> 8 & 0xFF) : fore;
    const bool useMask = fore != back;
    const bool needSource = q.transparent || ddi::RopUsesSource(fore) || ddi::RopUsesSource(back);
    const bool needPattern =
        !q.transparent && (ddi::RopUsesPattern(fore) || ddi::RopUsesPattern(back));
    if (ddi::IsEmpty(trg))
        return TRUE;

    gpe::SurfaceView source;
    const gpe::PixelOps* sourceOps = nullptr;
    if (needSource) {
        if (!gpe::ViewOfSurface(q.source, &source) ||
            !(sourceOps = gpe::PixelOpsFor(source.bitsPerPixel)))
            return FALSE;
        if (q.sourceWidth <= 0 || q.sourceHeight <= 0)
            return TRUE;
    }
    gpe::SurfaceView mask;
    if (useMask && (!gpe::ViewOfSurface(q.mask, &mask) || mask.bitsPerPixel != 1))
        return FALSE;
    ddi::Brush brush;
    if (needPattern && !brush.Open(q.brush, q.brushOrigin))
        return FALSE;

    std::vector<RECTL> rects;
    if (!ddi::ClipRectangles(q.clip, ddi::Intersect(trg, target.Bounds()), &rects))
        return FALSE;
    if (rects.empty())
        return TRUE;
    RECTL visible{0, 0, 0, 0};
    for (const RECTL& r : rects)
        visible = ddi::Union(visible, r);

    const int64_t targetWidth = int64_t{trg.right} - trg.left;
    const int64_t targetHeight = int64_t{trg.bottom} - trg.top;
    const bool stretched = q.sourceWidth != targetWidth || q.sourceHeight != targetHeight;
    std::vector<LONG> sourceColumns, sourceRows, maskColumns, maskRows;
    std::vector<BYTE> snapshot;
    if (needSource) {
        sourceColumns = SourceMap(visible.left, visible.right, trg.left, targetWidth, q.sourceLeft,
                                  q.sourceWidth, source.width);
        sourceRows = SourceMap(visible.top, visible.bottom, trg.top, targetHeight, q.sourceTop,
                               q.sourceHeight, source.height);
        if (MemoryOverlaps(source, target.View()))
            SnapshotSourceRows(&source, &sourceRows, &snapshot);
    }
    if (useMask) {
        maskColumns = MaskMap(visible.left, visible.right, trg.left, q.maskOrigin.x, mask.width);
        maskRows = MaskMap(visible.top, visible.bottom, trg.top, q.maskOrigin.y, mask.height);
    }

    const gpe::PixelOps& ops = target.Ops();
    const gpe::SurfaceView& view = target.View();
    const ULONG valueMask = target.ValueMask();
    const ddi::Translation translate(q.xlate);
    auto column = [&](const std::vector<LONG>& map, LONG x) { return map[x - visible.left]; };
    auto row = [&](const std::vector<LONG>& map, LONG y) { return map[y - visible.top]; };

    for (const RECTL& r : rects) {
        target.Touch(r);
        // Black, white or a solid brush: one value for every pixel.
        if (!needSource && !useMask &&
            (fore == 0x00 || fore == 0xFF || (fore == 0xF0 && brush.Solid()))) {
            const ULONG value = (fore == 0xF0   ? brush.SolidValue()
                                 : fore == 0xFF ? 0xFFFFFFFF
                                                : 0) &
                                valueMask;
            for (LONG y = r.top; y < r.bottom; ++y)
                ops.fill(view.Row(y), r.left, r.right, value);
            continue;
        }
        // A source copy in the same format: whole runs of the row at once.
        if (needSource && !useMask && !q.transparent && fore == 0xCC && !stretched &&
            translate.Trivial() && source.bitsPerPixel == view.bitsPerPixel) {
            for (LONG y = r.top; y < r.bottom; ++y) {
                const LONG sy = row(sourceRows, y);
                if (sy < 0)
                    continue;
                // Unstretched, so the columns with a source form one run.
                LONG x = r.left;
                while (x < r.right && column(sourceColumns, x) < 0)
                    ++x;
                LONG end = x;
                while (end < r.right && column(sourceColumns, end) >= 0)
                    ++end;
                if (x < end)
                    CopyPixels(ops, source.Row(sy), column(sourceColumns, x), view.Row(y), x,
                               end - x);
            }
            continue;
        }
        // A two-colour copy: a 1-bit source through its translation (opaque text, monochrome
        // bitmaps), each bit one of two values.
        if (needSource && !useMask && !q.transparent && fore == 0xCC && !stretched &&
            source.bitsPerPixel == 1) {
            const ULONG values[2] = {translate(0) & valueMask, translate(1) & valueMask};
            for (LONG y = r.top; y < r.bottom; ++y) {
                const LONG sy = row(sourceRows, y);
                if (sy < 0)
                    continue;
                const BYTE* sourceRow = source.Row(sy);
                BYTE* out = view.Row(y);
                if (view.bitsPerPixel == 16) {
                    // The common screen format, stored directly.
                    const uint16_t pair[2] = {static_cast<uint16_t>(values[0]),
                                              static_cast<uint16_t>(values[1])};
                    for (LONG x = r.left; x < r.right; ++x) {
                        const LONG sx = column(sourceColumns, x);
                        if (sx >= 0)
                            std::memcpy(out + 2 * static_cast<size_t>(x),
                                        &pair[sourceRow[sx / 8] >> (7 - sx % 8) & 1], 2);
                    }
                    continue;
                }
                for (LONG x = r.left; x < r.right; ++x) {
                    const LONG sx = column(sourceColumns, x);
                    if (sx >= 0)
                        ops.write(out, x, values[sourceRow[sx / 8] >> (7 - sx % 8) & 1]);
                }
            }
            continue;
        }
        // Text: the brush where the mask is set, the destination elsewhere.
        if (!needSource && useMask && fore == 0xF0 && back == 0xAA && brush.Solid()) {
            const ULONG value = brush.SolidValue() & valueMask;
            for (LONG y = r.top; y < r.bottom; ++y) {
                const LONG my = row(maskRows, y);
                if (my < 0)
                    continue;
                const BYTE* maskRow = mask.Row(my);
                BYTE* out = view.Row(y);
                for (LONG x = r.left; x < r.right; ++x) {
                    const LONG mx = column(maskColumns, x);
                    if (mx >= 0 && (maskRow[mx / 8] >> (7 - mx % 8) & 1))
                        ops.write(out, x, value);
                }
            }
            continue;
        }
        // Everything else, pixel by pixel.
        for (LONG y = r.top; y < r.bottom; ++y) {
            const LONG sy = needSource ? row(sourceRows, y) : 0;
            const LONG my = useMask ? row(maskRows, y) : 0;
            if (sy < 0 || my < 0)
                continue;
            const BYTE* sourceRow = needSource ? source.Row(sy) : nullptr;
            const BYTE* maskRow = useMask ? mask.Row(my) : nullptr;
            BYTE* out = view.Row(y);
            for (LONG x = r.left; x < r.right; ++x) {
                ULONG rop = fore;
                if (useMask) {
                    const LONG mx = column(maskColumns, x);
                    if (mx < 0)
                        continue;
                    rop = (maskRow[mx / 8] >> (7 - mx % 8) & 1) ? fore : back;
                }
                ULONG s = 0;
                if (needSource) {
                    const LONG sx = column(sourceColumns, x);
                    if (sx < 0)
                        continue;
                    const ULONG raw = sourceOps->read(sourceRow, sx);
                    if (q.transparent && raw == q.transparentColour)
                        continue;
                    s = translate(raw) & valueMask;
                }
                const ULONG p = needPattern ? brush.At(x, y) & valueMask : 0;
                const ULONG d = ops.read(out, x);
                ops.write(out, x, ddi::Rop3(rop, p, s, d) & valueMask);
            }
        }
    }
    return TRUE;
}

bool WellOrdered(const RECTL& r) {
    return r.left <= r.right && r.top <= r.bottom;
}

} // namespace

// ROP4 of source, pattern and mask onto the target rectangle.
BOOL APIENTRY DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourceOrigin,
                        POINTL* maskOrigin, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) {
    if (!targetRect)
        return FALSE;
    BlitRequest q;
    q.target = target;
    q.source = source;
    q.mask = mask;
    q.clip = clip;
    q.xlate = xlate;
    q.targetRect = *targetRect;
    if (!WellOrdered(q.targetRect))
        return TRUE; // nothing lies inside it
    q.sourceLeft = sourceOrigin ? sourceOrigin->x : 0;
    q.sourceTop = sourceOrigin ? sourceOrigin->y : 0;
    q.sourceWidth = int64_t{q.targetRect.right} - q.targetRect.left;
    q.sourceHeight = int64_t{q.targetRect.bottom} - q.targetRect.top;
    q.maskOrigin = maskOrigin ? *maskOrigin : POINTL{0, 0};
    q.brush = brush;
    q.brushOrigin = brushOrigin;
    q.rop4 = rop4;
    return Blit(q);
}

// A source copy: DrvBitBlt with ROP4 0xCCCC, no mask and no brush.
BOOL APIENTRY DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                          RECTL* targetRect, POINTL* sourceOrigin) {
    return DrvBitBlt(target, source, nullptr, clip, xlate, targetRect, sourceOrigin, nullptr,
                     nullptr, nullptr, 0xCCCC);
}

// DrvBitBlt with the source rectangle stretched onto the target rectangle. The halftone origin,
// the stretch mode and the flags do not change the result.
BOOL APIENTRY DrvAnyBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                        XLATEOBJ* xlate, POINTL*, RECTL* targetRect, RECTL* sourceRect,
                        POINTL* maskOrigin, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4, ULONG,
                        ULONG) {
    if (!targetRect)
        return FALSE;
    BlitRequest q;
    q.target = target;
    q.source = source;
    q.mask = mask;
    q.clip = clip;
    q.xlate = xlate;
    q.targetRect = *targetRect;
    if (!WellOrdered(q.targetRect))
        return TRUE;
    if (sourceRect) {
        if (!WellOrdered(*sourceRect))
            return TRUE;
        q.sourceLeft = sourceRect->left;
        q.sourceTop = sourceRect->top;
        q.sourceWidth = int64_t{sourceRect->right} - sourceRect->left;
        q.sourceHeight = int64_t{sourceRect->bottom} - sourceRect->top;
    } else if (source) {
        return FALSE; // a source without its rectangle
    }
    q.maskOrigin = maskOrigin ? *maskOrigin : POINTL{0, 0};
    q.brush = brush;
    q.brushOrigin = brushOrigin;
    q.rop4 = rop4;
    return Blit(q);
}

// The source rectangle stretched onto the target rectangle; source pixels whose value (before
// translation) is the transparent colour leave the target unchanged.
BOOL APIENTRY DrvTransparentBlt(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate,
                                RECTL* targetRect, RECTL* sourceRect, ULONG transparentColour) {
    if (!targetRect || !sourceRect)
        return FALSE;
    BlitRequest q;
    q.target = target;
    q.source = source;
    q.clip = clip;
    q.xlate = xlate;
    q.targetRect = *targetRect;
    if (!WellOrdered(q.targetRect) || !WellOrdered(*sourceRect))
        return TRUE;
    q.sourceLeft = sourceRect->left;
    q.sourceTop = sourceRect->top;
    q.sourceWidth = int64_t{sourceRect->right} - sourceRect->left;
    q.sourceHeight = int64_t{sourceRect->bottom} - sourceRect->top;
    q.transparent = true;
    q.transparentColour = transparentColour;
    return Blit(q);
}
