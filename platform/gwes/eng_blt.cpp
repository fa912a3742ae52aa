// Blits on engine bitmaps: Paint, BitBlt, CopyBits, AnyBlt (stretch), TransparentBlt, and the
// realisation of pattern brushes.
//
// One routine carries every blit: it maps target columns and rows to source columns and rows
// (identity shift or the stretch formula), cuts the target rectangle to where every input it
// reads exists, and then walks the clip rectangles. The per-pixel loop is the reference; the
// fast paths (constant fills, same-format copies, the text mask) cover whole clip rectangles and
// must leave exactly the same pixels.
#include <cstdint>
#include <limits>

#include "eng_pixels.h"

namespace gwes::eng {
namespace {

struct BltJob {
    Surface target;
    RECTL targetRect{};
    ULONG fg = 0xCC; // ROP3 where the mask bit is 1 (or everywhere without a mask)
    ULONG bg = 0xCC; // ROP3 where the mask bit is 0
    // Source: null when the operation reads none.
    Surface source;
    bool hasSource = false;
    bool stretch = false;
    POINTL sourcePoint{}; // without stretch
    RECTL sourceRect{};   // with stretch
    Xlate xlate;
    bool transparent = false;
    ULONG transColor = 0;
    // Mask: only when the two halves of the ROP4 differ.
    Surface mask;
    bool hasMask = false;
    POINTL maskPoint{};
    // Brush: only when the ROP reads the pattern.
    BrushView brush;
    bool hasBrush = false;
};

LONG ClampToLong(int64_t v) {
    return static_cast<LONG>(
        std::clamp<int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Source coordinates of target coordinates [t0, t1) along one axis, and the sub-range [lo, hi)
// (as offsets from t0) where they fall inside [0, limit). The mapping never decreases, so the
// valid targets form one run.
void MapAxis(bool stretch, LONG t0, LONG t1, LONG rectStart, LONG rectEnd, LONG shiftOrigin,
             LONG srcStart, LONG srcEnd, LONG limit, std::vector<LONG>& map, LONG& lo, LONG& hi) {
    const LONG n = t1 - t0;
    map.assign(static_cast<size_t>(n), 0);
    lo = n;
    hi = 0;
    const int64_t dw = static_cast<int64_t>(rectEnd) - rectStart;
    const int64_t sw = static_cast<int64_t>(srcEnd) - srcStart;
    for (LONG i = 0; i < n; ++i) {
        const int64_t t = static_cast<int64_t>(t0) + i;
        int64_t s = 0;
        if (stretch)
            s = srcStart + static_cast<int64_t>((Int128{2 * (t - rectStart) + 1} * sw) / (2 * dw));
        else
            s = shiftOrigin + (t - rectStart);
        if (s >= 0 && s < limit) {
            lo = std::min(lo, i);
            hi = i + 1;
            map[static_cast<size_t>(i)] = static_cast<LONG>(s);
        }
    }
    if (lo >= hi)
        lo = hi = 0;
}

// Same-format copy of one row span, whole bytes where the pixel phases agree.
void CopySpan(const FormatOps& ops, BYTE* dst, LONG x0, LONG x1, const BYTE* src, LONG sx0) {
    const ULONG bpp = ops.bpp;
    if (bpp >= 8) {
        const size_t bytes = bpp / 8;
        std::memmove(dst + static_cast<size_t>(x0) * bytes, src + static_cast<size_t>(sx0) * bytes,
                     static_cast<size_t>(x1 - x0) * bytes);
        return;
    }
    const LONG perByte = static_cast<LONG>(8 / bpp);
    if (x0 % perByte != sx0 % perByte) {
        for (LONG x = x0; x < x1; ++x)
            ops.put(dst, x, ops.get(src, sx0 + (x - x0)));
        return;
    }
    LONG x = x0;
    for (; x < x1 && x % perByte != 0; ++x)
        ops.put(dst, x, ops.get(src, sx0 + (x - x0)));
    const LONG whole = (x1 - x) / perByte;
    if (whole > 0) {
        std::memmove(dst + x / perByte, src + (sx0 + (x - x0)) / perByte,
                     static_cast<size_t>(whole));
        x += whole * perByte;
    }
    for (; x < x1; ++x)
        ops.put(dst, x, ops.get(src, sx0 + (x - x0)));
}

// Runs a prepared blit over its target rectangle cut to the surface, to where every input it
// reads exists, and to the clip.
BOOL RunBlt(const ENGCALLBACKS& cb, CLIPOBJ* clip, BltJob& job) {
    RECTL bound = RectIntersect(job.targetRect, job.target.Bounds());
    if (RectEmpty(bound))
        return TRUE;

    // Source columns and rows of the target's columns and rows.
    std::vector<LONG> cols, rows;
    if (job.hasSource) {
        if (job.stretch && (RectEmpty(job.sourceRect) || RectEmpty(job.targetRect)))
            return TRUE;
        LONG xlo = 0, xhi = 0, ylo = 0, yhi = 0;
        MapAxis(job.stretch, bound.left, bound.right, job.targetRect.left, job.targetRect.right,
                job.sourcePoint.x, job.sourceRect.left, job.sourceRect.right, job.source.cx, cols,
                xlo, xhi);
        MapAxis(job.stretch, bound.top, bound.bottom, job.targetRect.top, job.targetRect.bottom,
                job.sourcePoint.y, job.sourceRect.top, job.sourceRect.bottom, job.source.cy, rows,
                ylo, yhi);
        if (xlo >= xhi || ylo >= yhi)
            return TRUE;
        cols.erase(cols.begin() + xhi, cols.end());
        cols.erase(cols.begin(), cols.begin() + xlo);
        rows.erase(rows.begin() + yhi, rows.end());
        rows.erase(rows.begin(), rows.begin() + ylo);
        bound = RECTL{bound.left + xlo, bound.top + ylo, bound.left + xhi, bound.top + yhi};
    }
    // Mask pixels follow the target one to one.
    const int64_t maskDx = static_cast<int64_t>(job.maskPoint.x) - job.targetRect.left;
    const int64_t maskDy = static_cast<int64_t>(job.maskPoint.y) - job.targetRect.top;
    if (job.hasMask) {
        const RECTL maskArea{ClampToLong(-maskDx), ClampToLong(-maskDy),
                             ClampToLong(job.mask.cx - maskDx), ClampToLong(job.mask.cy - maskDy)};
        const RECTL cut = RectIntersect(bound, maskArea);
        if (RectEmpty(cut))
            return TRUE;
        if (job.hasSource) {
            cols.erase(cols.begin() + (cut.right - bound.left), cols.end());
            cols.erase(cols.begin(), cols.begin() + (cut.left - bound.left));
            rows.erase(rows.begin() + (cut.bottom - bound.top), rows.end());
            rows.erase(rows.begin(), rows.begin() + (cut.top - bound.top));
        }
        bound = cut;
    }

    std::vector<RECTL> rects;
    if (!ClipRects(cb, clip, bound, rects))
        return FALSE;
    if (rects.empty())
        return TRUE;

    // Inputs that share memory with the target are read from a copy taken before any write.
    RowSnapshot sourceCopy, maskCopy;
    if (job.hasSource && MayOverlap(job.source, job.target)) {
        const LONG y0 = *std::min_element(rows.begin(), rows.end());
        const LONG y1 = *std::max_element(rows.begin(), rows.end()) + 1;
        sourceCopy.Take(job.source, y0, y1);
        job.source = sourceCopy.view;
        for (LONG& r : rows)
            r -= y0;
    }
    LONG maskRowBase = 0;
    if (job.hasMask && MayOverlap(job.mask, job.target)) {
        const LONG y0 = static_cast<LONG>(bound.top + maskDy);
        maskCopy.Take(job.mask, y0, static_cast<LONG>(bound.bottom + maskDy));
        job.mask = maskCopy.view;
        maskRowBase = y0;
    }

    const Surface& target = job.target;
    const FormatOps& ops = *target.ops;
    const bool fast = FastPathsEnabled();
    const bool solidBrush = !job.hasBrush || job.brush.solid;
    const ULONG brushColor = job.hasBrush ? job.brush.color : 0u;
    auto sourceRow = [&](LONG y) {
        return job.source.Row(rows[static_cast<size_t>(y - bound.top)]);
    };
    auto sourceCol = [&](LONG x) { return cols[static_cast<size_t>(x - bound.left)]; };
    auto maskRow = [&](LONG y) {
        return job.mask.Row(static_cast<LONG>(y + maskDy) - maskRowBase);
    };

    for (const RECTL& r : rects) {
        if (fast) {
            // A result that depends on nothing but a solid brush: fill.
            if (!job.hasSource && !job.hasMask && solidBrush && !RopUsesDest(job.fg)) {
                const ULONG v = Rop3(job.fg, brushColor, 0, 0) & ops.valueMask;
                for (LONG y = r.top; y < r.bottom; ++y)
                    ops.fill(target.Row(y), r.left, r.right, v);
                continue;
            }
            // Same-format source copy.
            if (job.hasSource && !job.stretch && !job.transparent && !job.hasMask &&
                job.fg == 0xCC && job.xlate.trivial && job.source.ops == target.ops) {
                for (LONG y = r.top; y < r.bottom; ++y)
                    CopySpan(ops, target.Row(y), r.left, r.right, sourceRow(y), sourceCol(r.left));
                continue;
            }
            // The text mask: the brush where the mask is set, the destination elsewhere.
            if (!job.hasSource && job.hasMask && job.fg == 0xF0 && job.bg == 0xAA && solidBrush) {
                const ULONG v = brushColor & ops.valueMask;
                for (LONG y = r.top; y < r.bottom; ++y) {
                    BYTE* row = target.Row(y);
                    const BYTE* mrow = maskRow(y);
                    for (LONG x = r.left; x < r.right;) {
                        const LONG mx = static_cast<LONG>(x + maskDx);
                        if ((mx & 7) == 0 && x + 8 <= r.right && mrow[mx >> 3] == 0) {
                            x += 8; // a clear mask byte leaves eight pixels as they are
                            continue;
                        }
                        if (PixelLayout<1>::Get(mrow, mx))
                            ops.put(row, x, v);
                        ++x;
                    }
                }
                continue;
            }
        }
        // The reference: every pixel straight from the rules.
        for (LONG y = r.top; y < r.bottom; ++y) {
            BYTE* row = target.Row(y);
            const BYTE* srow = job.hasSource ? sourceRow(y) : nullptr;
            const BYTE* mrow = job.hasMask ? maskRow(y) : nullptr;
            for (LONG x = r.left; x < r.right; ++x) {
                ULONG s = 0;
                if (srow != nullptr) {
                    const ULONG raw = job.source.ops->get(srow, sourceCol(x));
                    if (job.transparent && raw == job.transColor)
                        continue;
                    s = job.xlate(raw);
                }
                ULONG rop = job.fg;
                if (mrow != nullptr && !PixelLayout<1>::Get(mrow, static_cast<LONG>(x + maskDx)))
                    rop = job.bg;
                const ULONG p = job.hasBrush ? job.brush.At(x, y) : 0u;
                const ULONG d = ops.get(row, x);
                ops.put(row, x, Rop3(rop, p, s, d) & ops.valueMask);
            }
        }
    }
    return TRUE;
}

// Reads the records a blit needs and runs it. `sourceRect` non-null means stretch.
BOOL Blt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
         XLATEOBJ* xlate, const RECTL* targetRect, const POINTL* sourcePoint,
         const RECTL* sourceRect, const POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrg,
         ROP4 rop4, bool transparent, ULONG transColor) {
    BltJob job;
    if (!ViewSurface(target, job.target) || targetRect == nullptr)
        return FALSE;
    job.targetRect = *targetRect;
    job.fg = rop4 & 0xFFu;
    job.bg = mask != nullptr ? (rop4 >> 8) & 0xFFu : job.fg;
    job.hasMask = mask != nullptr && job.fg != job.bg;
    job.transparent = transparent;
    job.transColor = transColor;

    const bool usesSource =
        transparent || RopUsesSource(job.fg) || (job.hasMask && RopUsesSource(job.bg));
    const bool usesPattern =
        !transparent && (RopUsesPattern(job.fg) || (job.hasMask && RopUsesPattern(job.bg)));
    if (usesSource) {
        if (!ViewSurface(source, job.source))
            return FALSE;
        if (sourceRect != nullptr) {
            job.stretch = true;
            job.sourceRect = *sourceRect;
        } else if (sourcePoint != nullptr) {
            job.sourcePoint = *sourcePoint;
        } else {
            return FALSE;
        }
        job.hasSource = true;
        job.xlate = ViewXlate(xlate);
    }
    if (job.hasMask) {
        if (!ViewSurface(mask, job.mask) || job.mask.ops->bpp != 1 || maskPoint == nullptr)
            return FALSE;
        job.maskPoint = *maskPoint;
    }
    if (usesPattern) {
        if (!ViewBrush(cb, brush, brushOrg, job.target.ops->format, job.brush))
            return FALSE;
        job.hasBrush = true;
    }
    return RunBlt(cb, clip, job);
}

} // namespace

BOOL RealizeBrush(const ENGCALLBACKS& cb, BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern,
                  SURFOBJ* /*mask*/, XLATEOBJ* xlate, ULONG /*hatch*/) {
    if (brush == nullptr || target == nullptr || cb.BRUSHOBJ_pvAllocRbrush == nullptr)
        return FALSE;
    const FormatOps* targetOps = OpsForFormat(target->iBitmapFormat);
    Surface source;
    if (targetOps == nullptr || !ViewSurface(pattern, source) || source.cx == 0 || source.cy == 0)
        return FALSE;
    // Patterns are small (8 x 8 for hatches and pattern brushes); a huge one is refused rather
    // than copied.
    constexpr int64_t kMaxPixels = int64_t{1} << 22;
    const int64_t pixels = static_cast<int64_t>(source.cx) * source.cy;
    if (pixels > kMaxPixels)
        return FALSE;
    const ULONG bytes =
        static_cast<ULONG>(sizeof(PatternRealization) + static_cast<size_t>(pixels) * 4);
    auto* realization = static_cast<PatternRealization*>(cb.BRUSHOBJ_pvAllocRbrush(brush, bytes));
    if (realization == nullptr)
        return FALSE;
    realization->magic = PatternRealization::kMagic;
    realization->format = targetOps->format;
    realization->cx = source.cx;
    realization->cy = source.cy;
    const Xlate translate = ViewXlate(xlate);
    ULONG* out = realization->Pixels();
    for (LONG y = 0; y < source.cy; ++y)
        for (LONG x = 0; x < source.cx; ++x)
            *out++ = translate(source.Get(x, y)) & targetOps->valueMask;
    return TRUE;
}

BOOL Paint(const ENGCALLBACKS& cb, SURFOBJ* target, CLIPOBJ* clip, BRUSHOBJ* brush,
           POINTL* brushOrg, MIX mix) {
    ULONG rop3 = 0;
    if (target == nullptr || !MixToRop3(mix, rop3))
        return FALSE;
    RECTL all{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
    return Blt(cb, target, nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, nullptr, brush,
               brushOrg, rop3, false, 0);
}

BOOL BitBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
            XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint,
            BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    return Blt(cb, target, source, mask, clip, xlate, targetRect, sourcePoint, nullptr, maskPoint,
               brush, brushOrg, rop4, false, 0);
}

BOOL CopyBits(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip,
              XLATEOBJ* xlate, RECTL* targetRect, POINTL* sourcePoint) {
    return Blt(cb, target, source, nullptr, clip, xlate, targetRect, sourcePoint, nullptr, nullptr,
               nullptr, nullptr, 0xCCCC, false, 0);
}

BOOL AnyBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
            XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint,
            BRUSHOBJ* brush, POINTL* brushOrg, ROP4 rop4) {
    // Without a source rectangle, a ROP that reads the source is refused in Blt.
    return Blt(cb, target, source, mask, clip, xlate, targetRect, nullptr, sourceRect, maskPoint,
               brush, brushOrg, rop4, false, 0);
}

BOOL TransparentBlt(const ENGCALLBACKS& cb, SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip,
                    XLATEOBJ* xlate, RECTL* targetRect, RECTL* sourceRect, ULONG transColor) {
    if (sourceRect == nullptr)
        return FALSE;
    return Blt(cb, target, source, nullptr, clip, xlate, targetRect, nullptr, sourceRect, nullptr,
               nullptr, nullptr, 0xCCCC, true, transColor);
}

} // namespace gwes::eng
