// The members at 1, 2, 4 and 8 bits against their plain members, on virtual screens held in
// buffers of exactly their lines (so that the address sanitiser sees any read past a line's
// last byte): scaled, halving rows of every length and offset, with and without a palette, a
// palette shorter than the depth's values, and block shapes other than 2 x 2; one to one,
// viewports at every offset within a byte and rects that end anywhere in a turned tile.
#include <sstream>

#include "blit_support.h"

namespace blit_testing {
namespace {

const int kLowDepths[] = {1, 2, 4, 8};
const LONG kRotations[] = {0, 90, 180, 270};

// A frame buffer of exactly height lines of FilterStride bytes, nothing before or after.
class TightImage {
  public:
    TightImage(int bpp, LONG width, LONG height, bool bottomUp)
        : bpp_(bpp), width_(width), height_(height), bottomUp_(bottomUp),
          stride_(FilterStride(width, static_cast<ULONG>(bpp))),
          bytes_(static_cast<size_t>(stride_) * static_cast<size_t>(height)) {}

    BYTE* Line(LONG y) {
        const LONG row = bottomUp_ ? height_ - 1 - y : y;
        return bytes_.data() + static_cast<size_t>(stride_) * static_cast<size_t>(row);
    }
    void Set(LONG x, LONG y, ULONG value) { SetPixelIn(Line(y), bpp_, x, value); }

    SURFOBJ Surface() {
        SURFOBJ surface{};
        surface.sizlBitmap = SIZEL{width_, height_};
        surface.pvBits = bytes_.data();
        surface.pvScan0 = Line(0);
        surface.lDelta = bottomUp_ ? -stride_ : stride_;
        surface.iBitmapFormat = BitmapFormatOfBits(static_cast<ULONG>(bpp_));
        return surface;
    }

  private:
    int bpp_;
    LONG width_, height_;
    bool bottomUp_;
    LONG stride_;
    std::vector<BYTE> bytes_;
};

// A palette for a depth: `size` entries of random colours with white and black among them, and
// `extraWhites` and `extraBlacks` more of each.
std::vector<ULONG> MakePalette(std::mt19937& rng, ULONG size, int extraWhites, int extraBlacks) {
    std::vector<ULONG> palette(size);
    for (ULONG& colour : palette)
        colour = rng() & 0xFFFFFF;
    std::vector<size_t> order(size);
    for (size_t i = 0; i < size; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    size_t next = 0;
    for (int i = 0; i <= extraWhites && next < size; ++i)
        palette[order[next++]] = 0xFFFFFF;
    for (int i = 0; i <= extraBlacks && next < size; ++i)
        palette[order[next++]] = 0x000000;
    return palette;
}

struct Palette {
    const char* name;
    int shortBy; // entries fewer than the depth's values (a palette past which values read as 0)
    int extraWhites;
    int extraBlacks;
};
// No palette; a full one; a short one; one with more whites and more blacks than the 2 x 2
// comparisons take.
const Palette kPalettes[] = {
    {"none", 0, 0, 0}, {"full", 0, 1, 0}, {"short", 1, 0, 1}, {"many whites and blacks", 0, 5, 5}};

class BlitLowDepth : public BlitFixture {
  protected:
    using Rng = std::mt19937;

    static LONG Uniform(Rng& rng, LONG low, LONG high) {
        return std::uniform_int_distribution<LONG>(low, high)(rng);
    }

    // Configures the geometry with the palette case; false where it does not apply.
    bool Setup(Rng& rng, const Geometry& g, const Palette& p) {
        if (p.shortBy == 0 && std::string(p.name) == "none") {
            palette_ = {};
            return Configure(g);
        }
        const ULONG values = 1u << g.Bpp;
        const ULONG size = p.shortBy ? (g.Bpp == 8 ? 16 : values - values / 4) : values;
        const std::vector<ULONG> palette = MakePalette(rng, size, p.extraWhites, p.extraBlacks);
        return Configure(g, &palette);
    }

    // Values of white and black on this device, and others.
    ULONG Value(Rng& rng, int bpp, ULONG colour) const {
        const ULONG values = 1u << bpp;
        if (device_.Buffers.PaletteCopy && bpp > 1) {
            std::vector<ULONG> hits;
            for (ULONG i = 0; i < device_.State.ColorCount; ++i)
                if (device_.Buffers.PaletteCopy[i] == colour)
                    hits.push_back(i);
            // Values past a short palette read as 0 too.
            if (colour == 0)
                for (ULONG i = device_.State.ColorCount; i < values; ++i)
                    hits.push_back(i);
            if (!hits.empty())
                return hits[static_cast<size_t>(
                    Uniform(rng, 0, static_cast<LONG>(hits.size()) - 1))];
        }
        return colour == 0 ? 0 : values - 1;
    }

    // Mostly white with black strokes and some other values, so that blocks of white alone, of
    // white and black, and of other values all occur.
    void Paint(Rng& rng, TightImage& screen, int bpp, LONG w, LONG h) const {
        const ULONG values = 1u << bpp;
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x) {
                const LONG roll = Uniform(rng, 0, 99);
                const ULONG v =
                    roll < 60 ? Value(rng, bpp, 0xFFFFFF)
                    : roll < 90
                        ? Value(rng, bpp, 0)
                        : static_cast<ULONG>(Uniform(rng, 0, static_cast<LONG>(values) - 1));
                screen.Set(x, y, v);
            }
    }

    // The plain and the selected member over the same random panel; true when they agree and
    // stay inside the panel's lines.
    ::testing::AssertionResult Compare(Rng& rng, const Geometry& g, const RECTL& rect,
                                       bool panelBottomUp) {
        const bool scaled = (device_.LiveConfig.Flags & CFG_ZOOM) != 0;
        Image expected(g.Bpp, g.PanelWidth, g.PanelHeight, panelBottomUp, 1);
        for (size_t i = 0; i < expected.LinesBytes(); ++i)
            expected.Lines()[i] = static_cast<BYTE>(rng());
        Image actual = expected;
        SURFOBJ expectedSurface = expected.Surface(), actualSurface = actual.Surface();
        Blit(&expectedSurface, &rect,
             reference::Member(static_cast<ULONG>(g.Bpp), scaled, g.Rotation));
        Blit(&actualSurface, &rect);
        if (!actual.GuardsIntact())
            return ::testing::AssertionFailure() << "wrote outside the panel's lines";
        for (LONG y = 0; y < g.PanelHeight; ++y)
            for (LONG x = 0; x < g.PanelWidth; ++x)
                if (actual.Get(x, y) != expected.Get(x, y))
                    return ::testing::AssertionFailure()
                           << "panel pixel (" << x << ", " << y << "): fast " << actual.Get(x, y)
                           << ", plain " << expected.Get(x, y);
        if (actual.Bytes() != expected.Bytes())
            return ::testing::AssertionFailure() << "the padding of the panel's lines differs";
        return ::testing::AssertionSuccess();
    }
};

// Halving views (every block 2 x 2 but the mirrored axes' single and triple lines), each depth,
// palette and rotation, emphasis 0, 50 and 100: the whole screen, and rects of every width to
// past two groups of sixteen blocks at both parities of their edges, against the buffer's ends.
TEST_F(BlitLowDepth, HalvingRowsMatchThePlainMembers) {
    Rng rng(23);
    for (int bpp : kLowDepths)
        for (const Palette& palette : kPalettes)
            for (LONG rotation : kRotations)
                for (LONG emphasis : {0, 50, 100}) {
                    const bool turned = rotation == 90 || rotation == 270;
                    const Geometry g{60,       40,   bpp,     turned ? 80 : 120, turned ? 120 : 80,
                                     rotation, true, emphasis};
                    SCOPED_TRACE(::testing::Message() << g << ", palette " << palette.name);
                    ASSERT_TRUE(Setup(rng, g, palette));
                    const bool bottomUp = Uniform(rng, 0, 1) == 0;
                    TightImage screen(bpp, g.VirtualWidth, g.VirtualHeight, bottomUp);
                    Paint(rng, screen, bpp, g.VirtualWidth, g.VirtualHeight);
                    device_.Surfaces.VirtualSurface = screen.Surface();
                    const RECTL all{0, 0, g.VirtualWidth, g.VirtualHeight};
                    ASSERT_TRUE(Compare(rng, g, all, bottomUp));
                    for (LONG width = 1; width <= 40; ++width) {
                        const LONG vw = g.VirtualWidth, vh = g.VirtualHeight;
                        for (LONG left : {LONG{0}, LONG{1}, 2 * Uniform(rng, 1, vw / 4) + 1,
                                          vw - width, vw - width - 1}) {
                            left = std::clamp<LONG>(left, 0, vw - width);
                            const LONG height = Uniform(rng, 1, 12);
                            const LONG top = Uniform(rng, 0, 2) == 0 ? vh - height
                                                                     : Uniform(rng, 0, vh - height);
                            const RECTL rect{left, top, left + width, top + height};
                            ASSERT_TRUE(Compare(rng, g, rect, !bottomUp))
                                << "rect (" << rect.left << ", " << rect.top << ", " << rect.right
                                << ", " << rect.bottom << ")";
                        }
                    }
                }
}

// Other block shapes: three to one, between two and three, one axis not shrunk (blocks of one
// line, and of one pixel where the other axis halves), blocks of 255 pixels and of 256 (past
// what the fast path takes), more blocks along x than one pass holds, and more block rows than
// one turned band.
TEST_F(BlitLowDepth, OtherBlockShapesMatchThePlainMembers) {
    const struct Shape {
        const char* name;
        LONG panelWidth, panelHeight; // along the virtual axes
        LONG virtualWidth, virtualHeight;
    } shapes[] = {
        {"three to one", 13, 11, 39, 33},          {"between two and three", 17, 23, 41, 50},
        {"x not shrunk", 21, 9, 21, 20},           {"y not shrunk", 9, 21, 19, 21},
        {"15 x 17 blocks", 3, 2, 45, 34},          {"16 x 16 blocks", 3, 2, 48, 32},
        {"over a pass along x", 1100, 3, 2203, 7}, {"over a turned band", 5, 150, 11, 301},
    };
    Rng rng(29);
    for (const Shape& shape : shapes)
        for (int bpp : kLowDepths)
            for (const Palette& palette : {kPalettes[0], kPalettes[2], kPalettes[3]})
                for (LONG rotation : kRotations) {
                    const bool turned = rotation == 90 || rotation == 270;
                    const LONG pw = turned ? shape.panelHeight : shape.panelWidth;
                    const LONG ph = turned ? shape.panelWidth : shape.panelHeight;
                    const Geometry g{pw,
                                     ph,
                                     bpp,
                                     shape.virtualWidth,
                                     shape.virtualHeight,
                                     rotation,
                                     true,
                                     Uniform(rng, 0, 1) ? 50 : 0};
                    SCOPED_TRACE(::testing::Message()
                                 << shape.name << ": " << g << ", palette " << palette.name);
                    ASSERT_TRUE(Setup(rng, g, palette));
                    ASSERT_NE(device_.LiveConfig.Flags & CFG_ZOOM, 0u);
                    const bool bottomUp = Uniform(rng, 0, 1) == 0;
                    TightImage screen(bpp, g.VirtualWidth, g.VirtualHeight, bottomUp);
                    Paint(rng, screen, bpp, g.VirtualWidth, g.VirtualHeight);
                    device_.Surfaces.VirtualSurface = screen.Surface();
                    const RECTL all{0, 0, g.VirtualWidth, g.VirtualHeight};
                    ASSERT_TRUE(Compare(rng, g, all, bottomUp));
                    for (int k = 0; k < 6; ++k) {
                        const LONG l = Uniform(rng, 0, g.VirtualWidth - 1),
                                   t = Uniform(rng, 0, g.VirtualHeight - 1);
                        const RECTL rect{l, t, Uniform(rng, l + 1, g.VirtualWidth),
                                         Uniform(rng, t + 1, g.VirtualHeight)};
                        ASSERT_TRUE(Compare(rng, g, rect, !bottomUp))
                            << "rect (" << rect.left << ", " << rect.top << ", " << rect.right
                            << ", " << rect.bottom << ")";
                    }
                }
}

// One to one: a virtual screen larger than the panel, the viewport panned to offsets at every
// place within a byte, rects from one pixel to the whole viewport ending anywhere within the
// turned copies' tiles.
TEST_F(BlitLowDepth, DirectCopiesMatchThePlainMembers) {
    Rng rng(31);
    for (int bpp : kLowDepths)
        for (LONG rotation : kRotations) {
            const bool turned = rotation == 90 || rotation == 270;
            const Geometry g{turned ? 37 : 83, turned ? 83 : 37, bpp, 150, 101, rotation, false, 0};
            SCOPED_TRACE(::testing::Message() << g);
            ASSERT_TRUE(Configure(g));
            const bool bottomUp = Uniform(rng, 0, 1) == 0;
            TightImage screen(bpp, g.VirtualWidth, g.VirtualHeight, bottomUp);
            Paint(rng, screen, bpp, g.VirtualWidth, g.VirtualHeight);
            device_.Surfaces.VirtualSurface = screen.Surface();
            const RECTL home = device_.State.Viewport;
            const LONG aw = home.right, ah = home.bottom;
            for (LONG x0 = 0; x0 < 9; ++x0) {
                const LONG y0 =
                    x0 == 8 ? g.VirtualHeight - ah : Uniform(rng, 0, g.VirtualHeight - ah);
                const LONG left = x0 == 8 ? g.VirtualWidth - aw : x0;
                const RECTL viewport{left, y0, left + aw, y0 + ah};
                device_.State.Viewport = viewport;
                ASSERT_TRUE(Compare(rng, g, viewport, !bottomUp))
                    << "whole viewport at (" << left << ", " << y0 << ")";
                for (int k = 0; k < 6; ++k) {
                    const LONG l = Uniform(rng, viewport.left, viewport.right - 1);
                    const LONG t = Uniform(rng, viewport.top, viewport.bottom - 1);
                    const RECTL rect{l, t, Uniform(rng, l + 1, viewport.right),
                                     Uniform(rng, t + 1, viewport.bottom)};
                    ASSERT_TRUE(Compare(rng, g, rect, bottomUp))
                        << "viewport at (" << left << ", " << y0 << "), rect (" << rect.left << ", "
                        << rect.top << ", " << rect.right << ", " << rect.bottom << ")";
                }
            }
        }
}

} // namespace
} // namespace blit_testing
