// The block filter's results on known blocks, through the fast members and the plain ones:
// text emphasis, grey blocks, the grey-level and 1-bit rules, blocks of three, palettes.
#include "blit_support.h"

namespace blit_testing {
namespace {

class BlitFilter : public BlitFixture {
  protected:
    // Tiles a virtual screen of `vw` x `vh` with `block` (bw x bh values, row by row), blits
    // all of it onto a 16 x 16 panel at rotation 0 with the fast and the plain member, and
    // checks that both give `expected` at every panel pixel.
    void ExpectEveryPixel(int bpp, LONG emphasis, LONG bw, LONG bh, const std::vector<ULONG>& block,
                          ULONG expected, const std::vector<ULONG>* palette = nullptr) {
        const LONG vw = 16 * bw, vh = 16 * bh;
        ASSERT_TRUE(Configure({16, 16, bpp, vw, vh, 0, true, emphasis}, palette));
        Image screen(bpp, vw, vh);
        for (LONG y = 0; y < vh; ++y)
            for (LONG x = 0; x < vw; ++x)
                screen.Set(x, y, block[static_cast<size_t>((y % bh) * bw + x % bw)]);
        UseAsVirtual(screen);
        const RECTL all{0, 0, vw, vh};
        for (bool fast : {true, false}) {
            SCOPED_TRACE(fast ? "fast member" : "plain member");
            Image panel(bpp, 16, 16);
            SURFOBJ surface = panel.Surface();
            Blit(&surface, &all,
                 fast ? nullptr : reference::Member(static_cast<ULONG>(bpp), true, 0));
            for (LONG y = 0; y < 16; ++y)
                for (LONG x = 0; x < 16; ++x)
                    ASSERT_EQ(panel.Get(x, y), expected) << "panel pixel " << x << ", " << y;
        }
    }
};

TEST_F(BlitFilter, KnownBlocks) {
    const struct {
        const char* label;
        int bpp;
        LONG emphasis;
        LONG bw, bh;
        std::vector<ULONG> block;
        ULONG expected;
    } cases[] = {
        // Three white pixels and a black one: darker as the emphasis grows.
        {"16-bit text, emphasis 0", 16, 0, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0xBDF7},
        {"16-bit text, emphasis 25", 16, 25, 2, 2, {0xFFFF, 0, 0xFFFF, 0xFFFF}, 0x94B2},
        {"16-bit text, emphasis 50", 16, 50, 2, 2, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x5AEB},
        {"16-bit text, emphasis 75", 16, 75, 2, 2, {0xFFFF, 0xFFFF, 0, 0xFFFF}, 0x2965},
        {"16-bit text, emphasis 100", 16, 100, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x0000},
        {"16-bit emphasis above 100 is 100", 16, 250, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x0000},
        {"16-bit negative emphasis is 0", 16, -40, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0xBDF7},
        {"16-bit two blacks, emphasis 50", 16, 50, 2, 2, {0xFFFF, 0, 0, 0xFFFF}, 0x39E7},
        {"16-bit all black, emphasis 50", 16, 50, 2, 2, {0, 0, 0, 0}, 0x0000},
        // A grey pixel in place of the black one: the plain average whatever the emphasis.
        {"16-bit grey, emphasis 0", 16, 0, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0x8410}, 0xDEFB},
        {"16-bit grey, emphasis 75", 16, 75, 2, 2, {0xFFFF, 0x8410, 0xFFFF, 0xFFFF}, 0xDEFB},
        {"16-bit white", 16, 100, 2, 2, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0xFFFF},
        // A true division by three, truncating, channel by channel.
        {"16-bit block of three", 16, 50, 1, 3, {0xFFE1, 0x0021, 0x0000}, 0x52A0},
        {"24-bit block of three", 24, 0, 1, 3, {0x0A0B0C, 0x000001, 0x000000}, 0x030304},
        {"4-bit text, emphasis 25", 4, 25, 2, 2, {15, 15, 15, 0}, 0},
        {"4-bit text, emphasis 0", 4, 0, 2, 2, {15, 15, 15, 0}, 11},
        {"4-bit white", 4, 50, 2, 2, {15, 15, 15, 15}, 15},
        {"2-bit grey", 2, 50, 2, 2, {3, 3, 1, 3}, 2},
        // One bit: set only when every bit of the block is set.
        {"1-bit one clear, emphasis 0", 1, 0, 2, 2, {1, 1, 1, 0}, 0},
        {"1-bit one clear, emphasis 100", 1, 100, 2, 2, {0, 1, 1, 1}, 0},
        {"1-bit all set", 1, 50, 2, 2, {1, 1, 1, 1}, 1},
        {"1-bit block of three", 1, 0, 1, 3, {1, 1, 0}, 0},
        {"24-bit text, emphasis 50", 24, 50, 2, 2, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0}, 0x5F5F5F},
        {"32-bit white", 32, 50, 2, 2, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}, 0xFFFFFF},
        {"32-bit bits above the channels", 32, 0, 2, 2, {0xFF000000, 0x12345678, 0, 0}, 0x0D151E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExpectEveryPixel(c.bpp, c.emphasis, c.bw, c.bh, c.block, c.expected);
    }
}

// A palette device: blocks are filtered in colours, the result goes back through the device
// driver's own DrvRealizeColor.
TEST_F(BlitFilter, PaletteBlocksGoThroughTheDevice) {
    // Black is not entry 0, and an 8-bit screen may hold indices past a 16-entry palette.
    const std::vector<ULONG> palette = {0x808080, 0xFFFFFF, 0x000000, 0xBFBFBF, 0x0000FF, 0x00FF00,
                                        0xFF0000, 0x404040, 0x202020, 0x606060, 0xA0A0A0, 0xC0C0C0,
                                        0xE0E0E0, 0x101010, 0x303030, 0x505050};
    const ULONG white = 1, black = 2;
    const ULONG nearGrey =
        NearestEntry(PAL_INDEXED, 16, const_cast<ULONG*>(palette.data()), 0xBFBFBF);
    {
        SCOPED_TRACE("text darkened to black");
        ExpectEveryPixel(8, 50, 2, 2, {white, white, white, black}, black, &palette);
    }
    {
        SCOPED_TRACE("text averaged without emphasis");
        ExpectEveryPixel(8, 0, 2, 2, {white, white, black, white}, nearGrey, &palette);
    }
    {
        SCOPED_TRACE("indices past the palette read as colour 0");
        ExpectEveryPixel(8, 0, 2, 2, {200, 255, 16, 17}, black, &palette);
    }
    {
        SCOPED_TRACE("4-bit palette device");
        ExpectEveryPixel(4, 0, 2, 2, {white, white, white, white}, white, &palette);
    }
}

// Cached indices are those of the palette in force: the first colour 0 is realised like any
// other, and after a palette change and PaletteChanged colours are realised afresh.
TEST_F(BlitFilter, CachedIndicesFollowThePalette) {
    const std::vector<ULONG> palette = {0xFFFFFF, 0x000000, 0x808080, 0x0000FF};
    ASSERT_TRUE(Configure({16, 16, 2, 32, 32, 0, true, 50}, &palette));
    Image screen(2, 32, 32);
    auto blitAll = [&](ULONG index) {
        for (LONG y = 0; y < 32; ++y)
            for (LONG x = 0; x < 32; ++x)
                screen.Set(x, y, index);
        UseAsVirtual(screen);
        Image panel(2, 16, 16);
        SURFOBJ surface = panel.Surface();
        const RECTL all{0, 0, 32, 32};
        Blit(&surface, &all);
        return panel.Get(5, 7);
    };
    // Black blocks filter to colour 0, which is entry 1 here.
    EXPECT_EQ(blitAll(1), 1u);
    // Runs of one colour are realised once, not per pixel.
    const int calls = RealizeCalls;
    EXPECT_EQ(blitAll(1), 1u);
    EXPECT_EQ(RealizeCalls, calls);
    // The palette hook copies a change into PaletteCopy and reports it: black is entry 0 now.
    std::swap(palette_[0], palette_[1]);
    device_.PaletteIndices.Changed();
    EXPECT_EQ(blitAll(0), 0u);
}

} // namespace
} // namespace blit_testing
