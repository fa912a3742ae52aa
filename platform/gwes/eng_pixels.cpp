// Per-depth tables, surface views and the readers of the engine's clip, brush and path records.
#include "eng_pixels.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace gwes::eng {
namespace {

// Turns engine records into checked values that drawing code can loop over, and supplies the pixel
// routines it draws with. A bitmap format selects a constant table of get, put and fill functions,
// and a surface view carries that table together with its rows and size. Clip, brush and path
// records are read through the engine callback table into plain lists and views, and a reader that
// returns false may leave a partial result behind. MixSpan joins the parts: it combines brush
// pixels with destination pixels under a raster operation, using the format's table. The one
// mutable global is the process-wide fast path switch.
std::atomic<bool> g_fastPaths{true};

// Enumerations longer than this come from a broken clip or path record; they are refused
// rather than followed for ever.
constexpr size_t kMaxEnumSteps = size_t{1} << 24;

template <int Bpp>
constexpr ULONG ValueMask() {
    // Shifting a 32-bit value by 32 is undefined, so the full-width mask needs its own branch.
    if constexpr (Bpp == 32)
        return 0xFFFFFFFFu;
    else
        return (1u << Bpp) - 1u;
}

template <int Bpp>
ULONG GetPixel(const BYTE* row, LONG x) {
    return PixelLayout<Bpp>::Get(row, x);
}

template <int Bpp>
void PutPixel(BYTE* row, LONG x, ULONG v) {
    PixelLayout<Bpp>::Put(row, x, v);
}

// The span fill: the ragged ends of packed depths pixel by pixel, whole bytes at once.
template <int Bpp>
void FillSpan(BYTE* row, LONG x0, LONG x1, ULONG v) {
    using Layout = PixelLayout<Bpp>;
    if constexpr (Bpp < 8) {
        // Example at 2 bits per pixel, span [3, 9): the first loop writes pixel 3, the second
        // writes pixel 8, and byte 1 (pixels 4 to 7) is left for the memset. A span inside one
        // byte is used up by these loops, so its neighbours in that byte are kept.
        constexpr LONG kPerByte = 8 / Bpp;
        while (x0 < x1 && x0 % kPerByte != 0)
            Layout::Put(row, x0++, v);
        while (x1 > x0 && x1 % kPerByte != 0)
            Layout::Put(row, --x1, v);
        if (x0 < x1) {
            // Every pixel of the byte holds the same value, so the byte is v repeated.
            const ULONG one = v & ValueMask<Bpp>();
            // The multiplier has a one at the bottom of each pixel slot: at 2 bits, 2 * 0x55 =
            // 0xAA. Identical pixels make the byte independent of the order pixels are packed in.
            const BYTE fill = static_cast<BYTE>(Bpp == 1   ? one * 0xFFu
                                                : Bpp == 2 ? one * 0x55u
                                                           : one * 0x11u);
            std::memset(row + x0 / kPerByte, fill, static_cast<size_t>(x1 - x0) / kPerByte);
        }
    } else if constexpr (Bpp == 8) {
        // An empty or reversed span must stop here, because a negative length cast to size_t would
        // become huge.
        if (x0 < x1)
            std::memset(row + x0, static_cast<BYTE>(v), static_cast<size_t>(x1 - x0));
    } else {
        for (LONG x = x0; x < x1; ++x)
            Layout::Put(row, x, v);
    }
}

template <int Bpp>
constexpr FormatOps MakeOps(ULONG format) {
    return FormatOps{format, Bpp, ValueMask<Bpp>(), &GetPixel<Bpp>, &PutPixel<Bpp>, &FillSpan<Bpp>};
}

// These tables have static storage, so a pointer from OpsForFormat stays valid for the whole run.
constexpr FormatOps kOps1 = MakeOps<1>(BMF_1BPP);
constexpr FormatOps kOps2 = MakeOps<2>(BMF_2BPP);
constexpr FormatOps kOps4 = MakeOps<4>(BMF_4BPP);
constexpr FormatOps kOps8 = MakeOps<8>(BMF_8BPP);
constexpr FormatOps kOps16 = MakeOps<16>(BMF_16BPP);
constexpr FormatOps kOps24 = MakeOps<24>(BMF_24BPP);
constexpr FormatOps kOps32 = MakeOps<32>(BMF_32BPP);

} // namespace

const FormatOps* OpsForFormat(ULONG iBitmapFormat) {
    switch (iBitmapFormat) {
    case BMF_1BPP:
        return &kOps1;
    case BMF_2BPP:
        return &kOps2;
    case BMF_4BPP:
        return &kOps4;
    case BMF_8BPP:
        return &kOps8;
    case BMF_16BPP:
        return &kOps16;
    case BMF_24BPP:
        return &kOps24;
    case BMF_32BPP:
        return &kOps32;
    default:
        return nullptr;
    }
}

void SetFastPaths(bool enabled) {
    // Relaxed order is enough because the flag publishes no other data.
    g_fastPaths.store(enabled, std::memory_order_relaxed);
}
bool FastPathsEnabled() {
    return g_fastPaths.load(std::memory_order_relaxed);
}

bool ViewSurface(const SURFOBJ* so, Surface& view) {
    view = Surface{};
    if (so == nullptr)
        return false;
    const FormatOps* ops = OpsForFormat(so->iBitmapFormat);
    if (ops == nullptr || so->sizlBitmap.cx < 0 || so->sizlBitmap.cy < 0)
        return false;
    view.ops = ops;
    view.cx = so->sizlBitmap.cx;
    view.cy = so->sizlBitmap.cy;
    view.delta = so->lDelta;
    view.scan0 = static_cast<BYTE*>(so->pvScan0);
    // Tested before the null check, so an empty bitmap without bits is still accepted.
    if (view.cx == 0 || view.cy == 0)
        return true; // nothing to read or write; every rectangle clips to empty
    if (view.scan0 == nullptr)
        return false;
    const size_t rowBytes = view.RowBytes();
    const size_t stride = static_cast<size_t>(view.delta < 0 ? -view.delta : view.delta);
    // Rows closer together than their pixels would overlap each other.
    if (view.cy > 1 && stride < rowBytes)
        return false;
    return true;
}

bool MayOverlap(const Surface& a, const Surface& b) {
    auto span = [](const Surface& s, uintptr_t& lo, uintptr_t& hi) {
        if (s.scan0 == nullptr || s.cx == 0 || s.cy == 0)
            return false;
        // With a negative delta the last row has the lowest address. Three rows with delta -8 and
        // 6 bytes each span base - 16 up to base + 6.
        const ptrdiff_t last = static_cast<ptrdiff_t>(s.cy - 1) * s.delta;
        const uintptr_t base = reinterpret_cast<uintptr_t>(s.scan0);
        lo = base + static_cast<uintptr_t>(std::min<ptrdiff_t>(0, last));
        hi = base + static_cast<uintptr_t>(std::max<ptrdiff_t>(0, last)) + s.RowBytes();
        return true;
    };
    uintptr_t alo = 0, ahi = 0, blo = 0, bhi = 0;
    if (!span(a, alo, ahi) || !span(b, blo, bhi))
        return false;
    // The ranges are half open, so surfaces that merely touch do not overlap. Row padding counts
    // as part of a range, so the answer can be true although no pixel is shared.
    return alo < bhi && blo < ahi;
}

void RowSnapshot::Take(const Surface& from, LONG y0, LONG y1) {
    const size_t rowBytes = from.RowBytes();
    const LONG rows = std::max<LONG>(0, y1 - y0);
    // The extra byte keeps the buffer non-empty even for zero rows. The rows asked for must lie
    // inside the surface, as nothing here clips them.
    bytes.assign(rowBytes * static_cast<size_t>(rows) + 1, 0);
    for (LONG y = 0; y < rows; ++y)
        std::memcpy(bytes.data() + static_cast<size_t>(y) * rowBytes, from.Row(y0 + y), rowBytes);
    // The view points into this object's own buffer, so another Take or the end of the snapshot
    // invalidates it. Rows are packed top-down whatever the source's direction.
    view = Surface{bytes.data(), static_cast<ptrdiff_t>(rowBytes), from.cx, rows, from.ops};
}

bool ClipRects(const ENGCALLBACKS& cb, CLIPOBJ* clip, const RECTL& bound,
               std::vector<RECTL>& rects) {
    rects.clear();
    if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) {
        if (!RectEmpty(bound))
            rects.push_back(bound);
        return true;
    }
    if (clip->iDComplexity == DC_RECT) {
        const RECTL r = RectIntersect(bound, clip->rclBounds);
        if (!RectEmpty(r))
            rects.push_back(r);
        return true;
    }
    if (clip->iDComplexity != DC_COMPLEX || cb.CLIPOBJ_cEnumStart == nullptr ||
        cb.CLIPOBJ_bEnum == nullptr)
        return false;
    const RECTL box = RectIntersect(bound, clip->rclBounds);
    if (RectEmpty(box))
        return true;

    constexpr ULONG kBatch = 16;
    struct {
        ULONG c;
        RECTL arcl[kBatch];
    } batch;
    cb.CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    size_t steps = 0;
    BOOL more = FALSE;
    do {
        batch.c = 0;
        more = cb.CLIPOBJ_bEnum(clip, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
        const ULONG count = std::min(batch.c, kBatch);
        for (ULONG i = 0; i < count; ++i) {
            const RECTL r = RectIntersect(batch.arcl[i], box);
            if (!RectEmpty(r))
                rects.push_back(r);
        }
        if (++steps > kMaxEnumSteps)
            return false;
    } while (more);
    return true;
}

bool MixToRop3(MIX mix, ULONG& rop3) {
    // Only the low byte, the foreground mix, is used.
    const ULONG r2 = mix & 0xFFu;
    if (r2 < 1 || r2 > 16)
        return false;
    const ULONG table = r2 - 1;
    rop3 = 0;
    for (ULONG p = 0; p < 2; ++p) {
        for (ULONG d = 0; d < 2; ++d) {
            // Bit 2p + d of the table moves to bits 4p + d and 4p + 2 + d. Mix 13 gives table 12,
            // whose bits 2 and 3 are set: they contribute 0x50 and 0xA0, so rop3 becomes 0xF0, the
            // plain pattern copy.
            if ((table >> (2 * p + d)) & 1u)
                rop3 |= (1u << (4 * p + d)) | (1u << (4 * p + 2 + d)); // for either source bit
        }
    }
    return true;
}

Xlate ViewXlate(const XLATEOBJ* xlate) {
    if (xlate == nullptr || (xlate->flXlate & XO_TRIVIAL) || !(xlate->flXlate & XO_TABLE))
        return Xlate{};
    // A null table gets zero entries, so lookups yield 0 instead of reading through the pointer.
    return Xlate{xlate->pulXlate, xlate->pulXlate ? xlate->cEntries : 0u, false};
}

bool ViewBrush(const ENGCALLBACKS& cb, BRUSHOBJ* brush, const POINTL* origin, ULONG targetFormat,
               BrushView& view) {
    view = BrushView{};
    if (brush == nullptr)
        return false;
    if (origin != nullptr) {
        view.orgX = origin->x;
        view.orgY = origin->y;
    }
    // All ones marks a brush that is not solid and needs its realised pattern.
    if (brush->iSolidColor != 0xFFFFFFFFu) {
        view.solid = true;
        view.color = brush->iSolidColor;
        return true;
    }
    if (cb.BRUSHOBJ_pvGetRbrush == nullptr)
        return false;
    // The view borrows the realisation's pixels, so it must not outlive that block. Requiring a
    // positive size also keeps the modulo in BrushView::At from dividing by zero.
    const auto* pattern = static_cast<const PatternRealization*>(cb.BRUSHOBJ_pvGetRbrush(brush));
    if (pattern == nullptr || pattern->magic != PatternRealization::kMagic ||
        pattern->format != targetFormat || pattern->cx <= 0 || pattern->cy <= 0)
        return false;
    view.solid = false;
    view.pixels = pattern->Pixels();
    view.cx = pattern->cx;
    view.cy = pattern->cy;
    return true;
}

void MixSpan(const Surface& target, LONG y, LONG x0, LONG x1, ULONG rop3, const BrushView* brush,
             bool fast) {
    BYTE* row = target.Row(y);
    const FormatOps& ops = *target.ops;
    if (fast && (brush == nullptr || brush->solid) && !RopUsesDest(rop3)) {
        const ULONG p = brush ? brush->color : 0u;
        // The destination argument can be 0 because the operation ignores it. The mask drops high
        // bits set by inversion: rop3 0x0F with p = 0x12 at 8 bits gives 0xFFFFFFED, cut to 0xED.
        ops.fill(row, x0, x1, Rop3(rop3, p, 0, 0) & ops.valueMask);
        return;
    }
    for (LONG x = x0; x < x1; ++x) {
        // The pattern is looked up by target coordinates, not by offset in the span, so
        // neighbouring clip pieces join without a seam.
        const ULONG p = brush ? brush->At(x, y) : 0u;
        ops.put(row, x, Rop3(rop3, p, 0, ops.get(row, x)) & ops.valueMask);
    }
}

bool ReadFigures(const ENGCALLBACKS& cb, PATHOBJ* path, std::vector<Figure>& figures) {
    figures.clear();
    if (path == nullptr || cb.PATHOBJ_vEnumStart == nullptr || cb.PATHOBJ_bEnum == nullptr)
        return false;
    if (path->fl & PO_BEZIERS)
        return false;
    cb.PATHOBJ_vEnumStart(path);
    Figure current;
    bool open = false;
    auto finish = [&] {
        if (open)
            figures.push_back(std::move(current));
        // The moved-from figure is replaced so that the next one starts with no points and not
        // closed.
        current = Figure{};
        open = false;
    };
    size_t steps = 0;
    BOOL more = FALSE;
    do {
        PATHDATA data{};
        // The record is handled even when this returns FALSE, since the last record arrives with
        // that result.
        more = cb.PATHOBJ_bEnum(path, &data);
        if (data.flags & PD_BEZIERS)
            return false;
        // Ends a previous figure that had no end flag. Without a begin or end flag, points
        // continue the current figure: two points with a begin flag, then one with end and close
        // flags, make one closed figure of three.
        if (data.flags & PD_BEGINSUBPATH)
            finish();
        if (data.count > 0 && data.pptfx != nullptr) {
            current.points.insert(current.points.end(), data.pptfx, data.pptfx + data.count);
            open = true;
        }
        // Tested after the points are added, so a close flag in the same record as the figure's
        // first points counts; with no open figure it is ignored.
        if (open && (data.flags & PD_CLOSEFIGURE))
            current.closed = true;
        if (data.flags & PD_ENDSUBPATH)
            finish();
        if (++steps > kMaxEnumSteps)
            return false;
    } while (more);
    // Keeps a last figure whose records never carried an end flag.
    finish();
    return true;
}

} // namespace gwes::eng
