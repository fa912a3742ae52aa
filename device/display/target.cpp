// The pieces every drawing entry stands on: the target surface (with the copy of a shadowed
// primary into video memory), clip rectangles, colour translation and painting with a MIX.
#include <algorithm>

#include "ddi.h"

namespace ddi {

// ---- Target surface
// ------------------------------------------------------------------------------

bool DrawTarget::Open(SURFOBJ* surface) {
    if (!gpe::ViewOfSurface(surface, &view_))
        return false;
    ops_ = gpe::PixelOpsFor(view_.bitsPerPixel);
    if (!ops_)
        return false;
    panelOwner_ = DeviceOfPrimary(view_.gpeSurf);
    return true;
}

void DrawTarget::Touch(const RECTL& rect) {
    if (panelOwner_)
        damage_ = Union(damage_, Intersect(rect, Bounds()));
}

DrawTarget::~DrawTarget() {
    if (!panelOwner_ || IsEmpty(damage_))
        return;
    panelOwner_->CopyToVideoMemory(damage_); // nothing to copy unless the primary is a shadow
    HwPanelChanged();
}

// ---- Rectangles and clipping
// ---------------------------------------------------------------------

RECTL Intersect(const RECTL& a, const RECTL& b) {
    // Disjoint inputs give an inverted rectangle, for example left 20 and right 10 for spans 0 to
    // 10 and 20 to 30, so callers test IsEmpty before using the result.
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}

RECTL Union(const RECTL& a, const RECTL& b) {
    // Skipping an empty operand keeps a {0,0,0,0} starting value from stretching the union to the
    // origin.
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// FALSE means the region could not be enumerated; a region wholly outside the bounds succeeds with
// an empty list.
bool ClipRectangles(CLIPOBJ* clip, const RECTL& bounds, std::vector<RECTL>* rects) {
    rects->clear();
    auto add = [&](const RECTL& r) {
        const RECTL part = Intersect(r, bounds);
        if (!IsEmpty(part))
            rects->push_back(part);
    };
    if (IsEmpty(bounds))
        return true;
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        add(bounds);
        return true;
    }
    if (clip->iDComplexity != DC_COMPLEX) {
        add(clip->rclBounds);
        return true;
    }
    const ENGCALLBACKS& engine = Engine();
    if (!engine.CLIPOBJ_cEnumStart || !engine.CLIPOBJ_bEnum)
        return false;
    // The region is the union of the enumerated rectangles, which do not overlap, so the order
    // does not matter.
    struct {
        ULONG c;
        RECTL arcl[32];
    } batch;
    engine.CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more;
    do {
        // Cleared before each call so that a call which stores nothing adds no rectangles from the
        // previous batch.
        batch.c = 0;
        more = engine.CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        const ULONG count = std::min<ULONG>(batch.c, std::size(batch.arcl));
        // The batch is added before `more` is tested, so rectangles delivered with the final FALSE
        // still count.
        for (ULONG i = 0; i < count; ++i)
            add(batch.arcl[i]);
    } while (more);
    return true;
}

// ---- Colour translation
// --------------------------------------------------------------------------

Translation::Translation(const XLATEOBJ* xlate) {
    if (!xlate || !(xlate->flXlate & XO_TABLE))
        return;
    table_ = true;
    entries_ = xlate->pulXlate;
    count_ = xlate->pulXlate ? xlate->cEntries : 0;
}

// ---- Painting with a MIX
// -------------------------------------------------------------------------

MixPainter::MixPainter(DrawTarget& target, const std::vector<RECTL>& clip, const Brush& brush,
                       ULONG table)
    : target_(target), clip_(clip), brush_(brush), table_(table) {
    // Black, all ones and the solid brush copied: one value for every pixel.
    if (table == 0 || table == 15 || (table == 12 && brush.Solid())) {
        constant_ = true;
        // These mixes ignore the destination, so 0 stands in for it, and the mask cuts the result
        // to the pixel's depth.
        constantValue_ = Mix(table, brush.Solid() ? brush.SolidValue() : 0, 0) & target.ValueMask();
    }
}

void MixPainter::Pixel(LONG x, LONG y) {
    for (const RECTL& r : clip_) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            SpanInClip(y, x, x + 1);
            // Stops at the first hit so a pixel is mixed once; an inverting MIX applied twice
            // would restore it.
            return;
        }
    }
}

void MixPainter::Span(LONG y, LONG x0, LONG x1) {
    for (const RECTL& r : clip_) {
        if (y < r.top || y >= r.bottom)
            continue;
        const LONG from = std::max(x0, r.left);
        const LONG to = std::min(x1, r.right);
        if (from < to)
            SpanInClip(y, from, to);
    }
}

// Does no clipping itself: the caller must keep y and the half-open range x0 to x1 inside the clip
// and the target.
void MixPainter::SpanInClip(LONG y, LONG x0, LONG x1) {
    const gpe::PixelOps& ops = target_.Ops();
    BYTE* row = target_.View().Row(y);
    if (constant_) {
        ops.fill(row, x0, x1, constantValue_);
        return;
    }
    const ULONG mask = target_.ValueMask();
    for (LONG x = x0; x < x1; ++x) {
        const ULONG p = brush_.At(x, y) & mask;
        ops.write(row, x, Mix(table_, p, ops.read(row, x)) & mask);
    }
}

} // namespace ddi
