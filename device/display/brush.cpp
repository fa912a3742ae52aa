// Brushes: realising a pattern brush, and the brush pixel a drawing entry uses.
#include "ddi.h"

namespace ddi {
namespace {

// The largest pattern the driver realises (far beyond the 8 x 8 of hatch and pattern brushes).
constexpr int64_t kMaxPatternPixels = int64_t{1} << 20;

// The mathematical modulo: never negative.
LONG Wrap(int64_t value, LONG size) {
    const int64_t r = value % size;
    return static_cast<LONG>(r < 0 ? r + size : r);
}

} // namespace

bool Brush::Open(BRUSHOBJ* brush, const POINTL* origin) {
    if (!brush)
        return false;
    origin_ = origin ? *origin : POINTL{0, 0};
    if (brush->iSolidColor != 0xFFFFFFFF) {
        solid_ = brush->iSolidColor;
        pattern_ = nullptr;
        return true;
    }
    void* realized = brush->pvRbrush;
    if (!realized && Engine().BRUSHOBJ_pvGetRbrush)
        realized = Engine().BRUSHOBJ_pvGetRbrush(brush);
    const auto* pattern = static_cast<const RealizedBrush*>(realized);
    if (!pattern || pattern->magic != RealizedBrush::kMagic)
        return false;
    pattern_ = pattern;
    return true;
}

ULONG Brush::At(LONG x, LONG y) const {
    if (!pattern_)
        return solid_;
    const LONG px = Wrap(int64_t{x} - origin_.x, pattern_->width);
    const LONG py = Wrap(int64_t{y} - origin_.y, pattern_->height);
    return pattern_->Values()[static_cast<size_t>(py) * pattern_->width + px];
}

} // namespace ddi

// Realises a pattern brush: the pattern surface is already in the target's format, so its pixel
// values are kept as they are (cut to the target's depth). The translation, the mask and the
// hatch style are not needed for that.
BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*,
                              XLATEOBJ*, ULONG) {
    gpe::SurfaceView view;
    if (!brush || !gpe::ViewOfSurface(pattern, &view) || view.width <= 0 || view.height <= 0 ||
        int64_t{view.width} * view.height > ddi::kMaxPatternPixels)
        return FALSE;
    const gpe::PixelOps* ops = gpe::PixelOpsFor(view.bitsPerPixel);
    if (!ops || !ddi::Engine().BRUSHOBJ_pvAllocRbrush)
        return FALSE;
    ULONG valueMask = 0xFFFFFFFF;
    gpe::SurfaceView targetView;
    if (gpe::ViewOfSurface(target, &targetView))
        valueMask = gpe::PixelOpsFor(targetView.bitsPerPixel)->valueMask;
    const size_t pixels = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
    const size_t bytes = sizeof(ddi::RealizedBrush) + pixels * sizeof(ULONG);
    auto* realized = static_cast<ddi::RealizedBrush*>(
        ddi::Engine().BRUSHOBJ_pvAllocRbrush(brush, static_cast<ULONG>(bytes)));
    if (!realized)
        return FALSE;
    realized->magic = ddi::RealizedBrush::kMagic;
    realized->width = view.width;
    realized->height = view.height;
    realized->reserved = 0;
    ULONG* values = realized->Values();
    for (LONG y = 0; y < view.height; ++y) {
        const BYTE* row = view.Row(y);
        for (LONG x = 0; x < view.width; ++x)
            *values++ = ops->read(row, x) & valueMask;
    }
    return TRUE;
}
