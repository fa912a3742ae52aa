// The raster rules of the display driver interface, written here a second time, plainly and
// pixel by pixel, as the model the driver's output is compared with.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "display_test_engine.h"

namespace display_test::reference {

using InClip = std::function<bool(LONG x, LONG y)>;

// The result of ROP3 on pixel values, bit by bit: bit (4p + 2s + d) of the code.
ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d, ULONG bpp);
// The result of a binary raster code R2 (1 ... 16): bit (2p + d) of R2 - 1.
ULONG Mix(ULONG r2, ULONG p, ULONG d, ULONG bpp);

// A brush as the model sees it: the pixel for target (x, y).
struct BrushModel {
    const Brush* brush = nullptr;
    POINTL origin{0, 0};
    ULONG At(LONG x, LONG y) const { return brush->At(x, y, origin); }
};

void Paint(Bitmap& target, const InClip& clip, const BrushModel& brush, MIX mix);

struct BlitModel {
    const Bitmap* source = nullptr; // may be the target itself
    const Bitmap* mask = nullptr;
    std::optional<std::vector<ULONG>> table; // translation table; none: values pass as they are
    RECTL targetRect{};
    RECTL sourceRect{}; // stretched onto the target rectangle
    POINTL maskOrigin{0, 0};
    std::optional<BrushModel> brush;
    ROP4 rop4 = 0xCCCC;
    bool transparent = false;
    ULONG transparentColour = 0;
};
void Blit(Bitmap& target, const InClip& clip, const BlitModel& blit);

// Figures in 28.4 points; `closed` adds the segment back to the first point when stroking.
struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false;
};
void Stroke(Bitmap& target, const InClip& clip, const std::vector<Figure>& figures,
            const BrushModel& brush, MIX mix);
void Fill(Bitmap& target, const InClip& clip, const std::vector<Figure>& figures,
          const BrushModel& brush, MIX mix, bool winding);

} // namespace display_test::reference
