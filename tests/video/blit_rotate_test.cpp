// The rotated bitmap copy: every format and rotation, square and not, either row order; what it
// refuses.
#include <memory>

#include "blit_support.h"

namespace blit_testing {
namespace {

// Checks CopyRotatedBitmap against pixel positions worked out in the tests themselves. Images
// filled with random bytes go through Turn, which hands the returned surface to a Copy so that
// pixels and header are released when it leaves scope. One test compares copies with a computed
// picture, one chains turns that must cancel out, and one spoils a good surface in one respect at
// a time and expects null.
class BlitRotatedCopy : public BlitFixture {};

// Frees a copy as its caller does: the pixels, then the header.
struct CopyDeleter {
    // The pixel pointer is stored in the header, so the header has to go second; freed first,
    // pvBits would be read from released memory.
    void operator()(SURFOBJ* copy) const {
        LocalFree(copy->pvBits);
        LocalFree(copy);
    }
};
using Copy = std::unique_ptr<SURFOBJ, CopyDeleter>;

// A null result becomes an empty Copy, for which unique_ptr does not run the deleter, so callers
// can compare the copy with nullptr.
Copy Turn(const SURFOBJ& source, LONG rotation) {
    return Copy(CopyRotatedBitmap(&source, rotation));
}

// Works in memory order, so row order does not matter and padding gets random bytes too; the
// whole-line comparison at rotation 0 needs that to notice lost padding.
void Randomise(Image& image, std::mt19937& rng) {
    for (size_t i = 0; i < image.LinesBytes(); ++i)
        image.Lines()[i] = static_cast<BYTE>(rng());
}

TEST_F(BlitRotatedCopy, EveryFormatAndRotation) {
    const SIZEL sizes[] = {{13, 13}, {11, 6}, {6, 11}, {1, 9}, {33, 1}};
    std::mt19937 rng(11);
    for (int bpp : {1, 2, 4, 8, 16, 24, 32})
        for (const SIZEL& size : sizes)
            for (bool bottomUp : {true, false})
                for (LONG rotation : {0, 90, 180, 270}) {
                    const LONG w = size.cx, h = size.cy;
                    SCOPED_TRACE(::testing::Message()
                                 << bpp << " bits, " << w << "x" << h << ", rotation " << rotation
                                 << (bottomUp ? ", bottom-up" : ", top-down"));
                    Image source(bpp, w, h, bottomUp, 3);
                    Randomise(source, rng);
                    SURFOBJ surface = source.Surface();
                    surface.hsurf = reinterpret_cast<HSURF>(&surface);
                    surface.iUniq = 77;
                    const Copy copy = Turn(surface, rotation);
                    ASSERT_NE(copy, nullptr);

                    // The header is the source's, but for the pixels' place.
                    EXPECT_EQ(copy->hsurf, surface.hsurf);
                    EXPECT_EQ(copy->iUniq, 77u);
                    EXPECT_EQ(copy->sizlBitmap.cx, w);
                    EXPECT_EQ(copy->sizlBitmap.cy, h);
                    EXPECT_EQ(copy->lDelta, surface.lDelta);
                    EXPECT_EQ(copy->iBitmapFormat, surface.iBitmapFormat);
                    EXPECT_EQ(copy->fjBitmap, surface.fjBitmap);
                    const BYTE* bits = static_cast<const BYTE*>(copy->pvBits);
                    EXPECT_EQ(copy->pvScan0, bottomUp ? bits + source.Stride() * (h - 1) : bits);

                    if (rotation == 0) {
                        // Whole lines, padding included.
                        for (LONG y = 0; y < h; ++y)
                            ASSERT_EQ(std::memcmp(static_cast<const BYTE*>(copy->pvScan0) +
                                                      y * copy->lDelta,
                                                  source.Line(y),
                                                  static_cast<size_t>(source.Stride())),
                                      0);
                        continue;
                    }
                    // Each pixel where the rotation puts it; pixels that would land outside a
                    // non-square copy are dropped, and what none reaches stays 0.
                    std::vector<ULONG> expected(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
                    for (LONG y = 0; y < h; ++y)
                        for (LONG x = 0; x < w; ++x) {
                            const LONG column =
                                rotation == 90 ? y : (rotation == 180 ? w - 1 - x : w - 1 - y);
                            const LONG row =
                                rotation == 90 ? h - 1 - x : (rotation == 180 ? h - 1 - y : x);
                            if (column >= 0 && column < w && row >= 0 && row < h)
                                expected[static_cast<size_t>(row * w + column)] = source.Get(x, y);
                        }
                    for (LONG y = 0; y < h; ++y)
                        for (LONG x = 0; x < w; ++x)
                            ASSERT_EQ(SurfacePixel(*copy, bpp, x, y),
                                      expected[static_cast<size_t>(y * w + x)])
                                << "copy pixel " << x << ", " << y;
                }
}

// On a square bitmap the turns compose: four quarter turns, and 90 then 270, give the source.
TEST_F(BlitRotatedCopy, QuarterTurnsCompose) {
    std::mt19937 rng(5);
    for (int bpp : {1, 4, 16, 24}) {
        SCOPED_TRACE(bpp);
        // Width equals height because a quarter turn of a non-square bitmap drops pixels, which no
        // later turn could bring back.
        Image source(bpp, 10, 10, true, 1);
        Randomise(source, rng);
        const SURFOBJ surface = source.Surface();
        Copy turned = Turn(surface, 90);
        // Turn finishes reading the old copy before the assignment frees it, so a copy can be
        // replaced by its own turned version.
        for (int i = 0; i < 3; ++i)
            turned = Turn(*turned, 90);
        const Copy back = Turn(*Turn(surface, 90), 270);
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 10; ++x) {
                ASSERT_EQ(SurfacePixel(*turned, bpp, x, y), source.Get(x, y));
                ASSERT_EQ(SurfacePixel(*back, bpp, x, y), source.Get(x, y));
            }
    }
}

TEST_F(BlitRotatedCopy, RefusesWhatItCannotTurn) {
    Image source(8, 8, 8);
    const SURFOBJ good = source.Surface();
    const struct {
        const char* label;
        void (*spoil)(SURFOBJ&);
        LONG rotation;
    } cases[] = {
        {"run-length format", [](SURFOBJ& s) { s.iBitmapFormat = BMF_8RLE; }, 90},
        {"no format", [](SURFOBJ& s) { s.iBitmapFormat = 0; }, 0},
        {"unknown format", [](SURFOBJ& s) { s.iBitmapFormat = 12; }, 180},
        {"no width", [](SURFOBJ& s) { s.sizlBitmap.cx = 0; }, 90},
        {"negative height", [](SURFOBJ& s) { s.sizlBitmap.cy = -8; }, 270},
        {"stride shorter than a line", [](SURFOBJ& s) { s.lDelta = -7; }, 90},
        {"no pixels", [](SURFOBJ& s) { s.pvScan0 = nullptr; }, 180},
        {"rotation outside the four", [](SURFOBJ&) {}, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting again from the good surface keeps the cases independent: one changed field, or
        // the angle alone, has to cause the refusal.
        SURFOBJ surface = good;
        c.spoil(surface);
        EXPECT_EQ(CopyRotatedBitmap(&surface, c.rotation), nullptr);
    }
    EXPECT_EQ(CopyRotatedBitmap(nullptr, 0), nullptr);
}

} // namespace
} // namespace blit_testing
