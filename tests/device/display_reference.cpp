#include "display_reference.h"
#include "raster_model.h"

#include <cstdlib>

namespace display_test::reference {
namespace {

bool Inside(const Bitmap& b, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < b.Width() && y < b.Height();
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 16 gives 0 with a
// remainder, the signs differ, and the result becomes -1. Without this, coordinates just left of
// or above zero would land in pixel 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Whether a ROP3 result depends on the source (or the pattern) for some other inputs.
bool DependsOnSource(ULONG rop3) {
    // Bits 4p + d and 4p + 2 + d differ only in s, so any unequal pair means the source matters.
    // 0xCC has bit 0 clear and bit 2 set, hence true; 0xF0 has equal pairs throughout, hence
    // false.
    for (ULONG p = 0; p < 2; ++p)
        for (ULONG d = 0; d < 2; ++d)
            if ((rop3 >> (4 * p + d) & 1) != (rop3 >> (4 * p + 2 + d) & 1))
                return true;
    return false;
}

bool DependsOnPattern(ULONG rop3) {
    for (ULONG s = 0; s < 2; ++s)
        for (ULONG d = 0; d < 2; ++d)
            if ((rop3 >> (2 * s + d) & 1) != (rop3 >> (4 + 2 * s + d) & 1))
                return true;
    return false;
}

} // namespace

ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d, ULONG bpp) {
    return raster_model::Rop3(rop3, p, s, d, bpp);
}

ULONG Mix(ULONG r2, ULONG p, ULONG d, ULONG bpp) {
    // The codes start at 1, so R2 13 becomes 12, binary 1100: set at indices 2 and 3, where p is
    // 1, which copies the pen.
    const ULONG table = r2 - 1;
    ULONG result = 0;
    for (ULONG bit = 0; bit < bpp; ++bit) {
        const ULONG index = 2 * (p >> bit & 1) + (d >> bit & 1);
        result |= (table >> index & 1) << bit;
    }
    return result;
}

void Paint(Bitmap& target, const InClip& clip, const BrushModel& brush, MIX mix) {
    const ULONG mask = DepthMask(target.Bpp());
    for (LONG y = 0; y < target.Height(); ++y)
        for (LONG x = 0; x < target.Width(); ++x)
            if (clip(x, y))
                target.Set(x, y,
                           Mix(mix & 0xFF, brush.At(x, y) & mask, target.Get(x, y), target.Bpp()));
}

void Blit(Bitmap& target, const InClip& clip, const BlitModel& blit) {
    // The source as it was before anything is written (it may be the target).
    std::optional<Bitmap> source;
    if (blit.source)
        source.emplace(*blit.source);
    const ULONG bpp = target.Bpp();
    const ULONG mask = DepthMask(bpp);
    const ULONG fore = blit.rop4 & 0xFF;
    // Without a mask both codes are the foreground one, so readMask stays false and the null mask
    // is never dereferenced.
    const ULONG back = blit.mask ? blit.rop4 >> 8 & 0xFF : fore;
    const bool readMask = fore != back;
    // These flags decide which optional inputs get dereferenced: the source must be present when
    // readSource holds, the brush when readPattern does. Transparency always needs the source, for
    // the colour comparison.
    const bool readSource = blit.transparent || DependsOnSource(fore) || DependsOnSource(back);
    const bool readPattern =
        !blit.transparent && (DependsOnPattern(fore) || DependsOnPattern(back));
    const RECTL& t = blit.targetRect;
    const RECTL& s = blit.sourceRect;
    const int64_t dw = t.right - t.left, dh = t.bottom - t.top;
    const int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = t.top; y < t.bottom; ++y) {
        for (LONG x = t.left; x < t.right; ++x) {
            if (!Inside(target, x, y) || !clip(x, y))
                continue;
            ULONG rop = fore;
            if (readMask) {
                const int64_t mx = blit.maskOrigin.x + int64_t{x} - t.left;
                const int64_t my = blit.maskOrigin.y + int64_t{y} - t.top;
                // Target pixels that fall outside the mask are left unchanged.
                if (!Inside(*blit.mask, mx, my))
                    continue;
                rop = blit.mask->Get(static_cast<LONG>(mx), static_cast<LONG>(my)) ? fore : back;
            }
            ULONG sv = 0;
            if (readSource) {
                if (sw <= 0 || sh <= 0)
                    continue;
                // Maps the centre of the target pixel into the source, doubled to stay in
                // integers. Stretching 2 pixels to 4 picks offsets 0, 0, 1, 1; shrinking 4 to 2
                // picks 1 and 3.
                const int64_t sx = s.left + FloorDiv((2 * (x - t.left) + 1) * sw, 2 * dw);
                const int64_t sy = s.top + FloorDiv((2 * (y - t.top) + 1) * sh, 2 * dh);
                if (!Inside(*source, sx, sy))
                    continue;
                const ULONG raw = source->Get(static_cast<LONG>(sx), static_cast<LONG>(sy));
                // The comparison uses the untranslated source value, so it must come before the
                // table lookup.
                if (blit.transparent && raw == blit.transparentColour)
                    continue;
                sv = raw;
                if (blit.table)
                    sv = raw < blit.table->size() ? (*blit.table)[raw] : 0;
                sv &= mask;
            }
            const ULONG pv = readPattern ? blit.brush->At(x, y) & mask : 0;
            target.Set(x, y, Rop3(rop, pv, sv, target.Get(x, y), bpp));
        }
    }
}

void Stroke(Bitmap& target, const InClip& clip, const std::vector<Figure>& figures,
            const BrushModel& brush, MIX mix) {
    const ULONG mask = DepthMask(target.Bpp());
    auto segment = [&](POINTFIX a, POINTFIX b) {
        const int64_t x0 = FloorDiv(a.x, 16), y0 = FloorDiv(a.y, 16);
        const int64_t dx = FloorDiv(b.x, 16) - x0, dy = FloorDiv(b.y, 16) - y0;
        // One step per pixel along the longer axis. The end pixel is left out, so joined segments
        // don't draw their shared vertex twice, and a segment within one pixel draws nothing.
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
        for (int64_t i = 0; i < n; ++i) {
            int64_t x, y;
            if (std::llabs(dx) >= std::llabs(dy)) {
                x = x0 + i * (dx > 0 ? 1 : -1);
                // Adding n before dividing by 2n rounds to nearest, halves upwards. For dx = 4, dy
                // = 2 the y offsets are 0, 1, 1, 2.
                y = y0 + FloorDiv(2 * i * dy + n, 2 * n);
            } else {
                y = y0 + i * (dy > 0 ? 1 : -1);
                x = x0 + FloorDiv(2 * i * dx + n, 2 * n);
            }
            if (!Inside(target, x, y) || !clip(static_cast<LONG>(x), static_cast<LONG>(y)))
                continue;
            const LONG px = static_cast<LONG>(x), py = static_cast<LONG>(y);
            target.Set(px, py,
                       Mix(mix & 0xFF, brush.At(px, py) & mask, target.Get(px, py), target.Bpp()));
        }
    };
    for (const Figure& f : figures) {
        for (size_t i = 0; i + 1 < f.points.size(); ++i)
            segment(f.points[i], f.points[i + 1]);
        if (f.closed && f.points.size() >= 2)
            segment(f.points.back(), f.points.front());
    }
}

void Fill(Bitmap& target, const InClip& clip, const std::vector<Figure>& figures,
          const BrushModel& brush, MIX mix, bool winding) {
    const ULONG mask = DepthMask(target.Bpp());
    for (LONG y = 0; y < target.Height(); ++y) {
        for (LONG x = 0; x < target.Width(); ++x) {
            if (!clip(x, y))
                continue;
            const int64_t xc = 16 * int64_t{x} + 8, yc = 16 * int64_t{y} + 8;
            int count = 0, sum = 0;
            for (const Figure& f : figures) {
                for (size_t i = 0; i < f.points.size(); ++i) {
                    const POINTFIX a = f.points[i];
                    // The modulo closes every figure, whatever its closed flag says.
                    const POINTFIX b = f.points[(i + 1) % f.points.size()];
                    // The half-open range counts a vertex shared by two edges running the same way
                    // once, and drops horizontal edges.
                    if (!(std::min(a.y, b.y) <= yc && yc < std::max(a.y, b.y)))
                        continue;
                    // a.x + (yc - a.y)(b.x - a.x) / (b.y - a.y) <= xc, without division.
                    const int64_t lhs = (yc - a.y) * int64_t{b.x - a.x};
                    const int64_t rhs = (xc - a.x) * int64_t{b.y - a.y};
                    // Multiplying by a negative b.y - a.y reverses the inequality. For the edge
                    // (0, 0) to (16, 32) and centre (8, 8), 128 <= 256 holds: the crossing at 4
                    // lies left of the centre.
                    const bool atOrLeft = b.y > a.y ? lhs <= rhs : lhs >= rhs;
                    if (atOrLeft) {
                        ++count;
                        sum += b.y > a.y ? 1 : -1;
                    }
                }
            }
            if (winding ? sum != 0 : count % 2 == 1)
                target.Set(x, y,
                           Mix(mix & 0xFF, brush.At(x, y) & mask, target.Get(x, y), target.Bpp()));
        }
    }
}

} // namespace display_test::reference
