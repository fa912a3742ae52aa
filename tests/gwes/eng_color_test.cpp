// Colour realisation, translation tables and format conversion.
#include "eng_test_support.h"

namespace {

using namespace engtest;
namespace eng = gwes::eng;

// One realisation: color at depth bpp with palette must give pixel. An empty palette means the
// call gets none, and depths up to 8 bits then use plain grey levels.
struct RealizeCase {
    const char* name;
    COLORREF color;
    ULONG bpp;
    std::vector<COLORREF> palette;
    ULONG pixel;
};

TEST(EngColor, RealizeColorPerFormat) {
    // 5-6-5 keeps the top 5, 6 and 5 bits, so 0x87, 0x43 and 0x21 become 16, 16 and 4. Greys keep
    // the top bits of an 8-bit luminance: 128 >> 7 is 1 and 170 >> 6 is 2. In the tie case both
    // entries are 1 away from the colour. In the last case 1 bit can only name entries 0 and 1,
    // and red is nearer to black than to white.
    const std::vector<RealizeCase> cases = {
        {"565 white", RGB(255, 255, 255), 16, {}, 0xFFFF},
        {"565 truncates", RGB(0x87, 0x43, 0x21), 16, {}, (16u << 11) | (16u << 5) | 4u},
        {"565 just below a step", RGB(7, 3, 7), 16, {}, 0},
        {"24 bits", RGB(0x12, 0x34, 0x56), 24, {}, 0x123456},
        {"32 bits ignores the flag byte", 0x02563412, 32, {}, 0x123456},
        {"grey 1 bit, mid grey is white", RGB(128, 128, 128), 1, {}, 1},
        {"grey 1 bit, just below", RGB(127, 127, 127), 1, {}, 0},
        {"grey 2 bits", RGB(170, 170, 170), 2, {}, 2},
        {"grey 4 bits of red", RGB(255, 0, 0), 4, {}, 76u >> 4},
        {"grey 8 bits of green", RGB(0, 255, 0), 8, {}, 150},
        {"palette nearest",
         RGB(250, 10, 0),
         8,
         {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255)},
         2},
        {"palette tie takes the lowest index", RGB(1, 0, 0), 4, {RGB(2, 0, 0), RGB(0, 0, 0)}, 0},
        {"palette duplicates take the lowest index",
         RGB(9, 9, 9),
         2,
         {RGB(255, 255, 255), RGB(0, 0, 0), RGB(0, 0, 0)},
         1},
        {"palette entries beyond the depth are not used",
         RGB(255, 0, 0),
         1,
         {RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0)},
         0},
    };
    for (const auto& c : cases) {
        // data() of an empty vector need not be null, so the case without a palette passes null
        // and a count of 0 explicitly.
        eng::Palette palette{c.palette.empty() ? nullptr : c.palette.data(),
                             static_cast<ULONG>(c.palette.size())};
        EXPECT_EQ(eng::RealizeColor(c.color, Format(c.bpp), palette), c.pixel) << c.name;
    }
}

TEST(EngColor, UnrealizeColorExpandsAndRoundTrips) {
    EXPECT_EQ(eng::UnrealizeColor(0xFFFF, BMF_16BPP, {}), RGB(255, 255, 255));
    // r5 = 16, g6 = 16, b5 = 4: r8 = 128 | 4, g8 = 64 | 1, b8 = 32 | 1.
    EXPECT_EQ(eng::UnrealizeColor((16u << 11) | (16u << 5) | 4u, BMF_16BPP, {}), RGB(132, 65, 33));
    // The top byte of a 32-bit pixel is dropped. Red sits in bits 16 to 23 of the pixel but in the
    // low byte of a COLORREF, so red and blue change places.
    EXPECT_EQ(eng::UnrealizeColor(0xAB123456, BMF_32BPP, {}), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(eng::UnrealizeColor(1, BMF_2BPP, {}), RGB(85, 85, 85));
    const COLORREF entries[] = {RGB(1, 2, 3), RGB(4, 5, 6)};
    EXPECT_EQ(eng::UnrealizeColor(1, BMF_8BPP, {entries, 2}), RGB(4, 5, 6));
    // Index 7 lies past the two entries and must come out black.
    EXPECT_EQ(eng::UnrealizeColor(7, BMF_8BPP, {entries, 2}), RGB(0, 0, 0));
    // Expansion then truncation gives every 5-6-5 value and every grey level back.
    for (ULONG v = 0; v < 0x10000; ++v)
        ASSERT_EQ(eng::RealizeColor(eng::UnrealizeColor(v, BMF_16BPP, {}), BMF_16BPP, {}), v);
    for (ULONG bpp : {1u, 2u, 4u, 8u})
        for (ULONG v = 0; v < (1u << bpp); ++v)
            ASSERT_EQ(eng::RealizeColor(eng::UnrealizeColor(v, Format(bpp), {}), Format(bpp), {}),
                      v)
                << bpp << " bpp grey " << v;
}

TEST(EngColor, XlateTablesCoverEverySourceValue) {
    // 2-bit grey onto 5-6-5: level 1 is grey 85 = (10, 21, 10).
    const auto grey = eng::BuildXlateTable(BMF_2BPP, {}, BMF_16BPP, {});
    EXPECT_EQ(grey, (std::vector<ULONG>{0x0000, (10u << 11) | (21u << 5) | 10u,
                                        (21u << 11) | (42u << 5) | 21u, 0xFFFF}));
    const COLORREF source[] = {RGB(255, 0, 0), RGB(0, 0, 250)};
    const COLORREF target[] = {RGB(0, 0, 0), RGB(0, 0, 255), RGB(255, 0, 0)};
    const auto indexed = eng::BuildXlateTable(BMF_1BPP, {source, 2}, BMF_4BPP, {target, 3});
    // Source red equals target entry 2, and blue 250 is nearest to entry 1, blue 255.
    EXPECT_EQ(indexed, (std::vector<ULONG>{2, 1}));
    // A 16-bit source gets no table, and the empty vector is how a caller can tell.
    EXPECT_TRUE(eng::BuildXlateTable(BMF_16BPP, {}, BMF_8BPP, {}).empty());
}

TEST(EngColor, ConvertBitsBetweenAnyFormats) {
    // Every depth to every depth: a source of known colours comes out as each colour realised in
    // the target, clipped to the target, with nothing else touched.
    const COLORREF colors[] = {RGB(0, 0, 0),    RGB(255, 255, 255), RGB(255, 0, 0),
                               RGB(0, 128, 0),  RGB(0, 0, 255),     RGB(200, 200, 0),
                               RGB(90, 90, 90), RGB(10, 200, 180)};
    // The other eight entries are zero, which is black again. Black still realises to index 0
    // because duplicates take the lowest index.
    const COLORREF palette16[16] = {RGB(0, 0, 0),    RGB(255, 255, 255), RGB(255, 0, 0),
                                    RGB(0, 128, 0),  RGB(0, 0, 255),     RGB(200, 200, 0),
                                    RGB(90, 90, 90), RGB(10, 200, 180)};
    for (ULONG sbpp : AllDepths()) {
        for (ULONG tbpp : AllDepths()) {
            for (bool sourcePalette : {false, true}) {
                const eng::Palette sp =
                    sourcePalette && sbpp <= 8 ? eng::Palette{palette16, 16} : eng::Palette{};
                // Depths below 4 bits reach only the first 2 or 4 of the 16 entries, so the
                // nearest of those is chosen.
                const eng::Palette tp = tbpp <= 8 ? eng::Palette{palette16, 16} : eng::Palette{};
                GuardedSurface source(sbpp, 8, 2);
                for (LONG x = 0; x < 8; ++x)
                    for (LONG y = 0; y < 2; ++y)
                        source.Set(x, y, eng::RealizeColor(colors[x], Format(sbpp), sp));
                GuardedSurface target(tbpp, 6, 3, true);
                target.Fill(0);
                // Copied after the fill, so guard bytes, row ends and pixels outside the converted
                // area take part in the comparison.
                GuardedSurface expected = target;
                // Source columns 1..7 land at target columns 0..6, cut at 6; row 1 at row 2.
                for (LONG x = 1; x < 7; ++x) {
                    // The expected colour starts from what the source pixel really holds, not from
                    // colors[x]: on 1-bit grey, RGB(200, 200, 0) is stored as 1 and reads back as
                    // white.
                    const COLORREF seen = eng::UnrealizeColor(source.Get(x, 1), Format(sbpp), sp);
                    expected.Set(x - 1, 2, eng::RealizeColor(seen, Format(tbpp), tp));
                }
                ASSERT_TRUE(eng::ConvertBits(target.so(), tp, POINTL{0, 2}, source.so(), sp,
                                             RECTL{1, 1, 8, 2}));
                ASSERT_EQ(FirstDifference(target, expected), "")
                    << sbpp << " -> " << tbpp << " bpp" << (sourcePalette ? ", palette" : "");
            }
        }
    }
    // Literal spot checks: a palette picture onto 5-6-5, and 5-6-5 onto 1-bit grey.
    GuardedSurface indexed(4, 2, 1);
    // Entry 2 is red and entry 1 is white, hence 31 << 11 = 0xF800 and 0xFFFF below.
    indexed.Set(0, 0, 2);
    indexed.Set(1, 0, 1);
    GuardedSurface direct(16, 2, 1);
    ASSERT_TRUE(eng::ConvertBits(direct.so(), {}, POINTL{0, 0}, indexed.so(), {palette16, 16},
                                 RECTL{0, 0, 2, 1}));
    EXPECT_EQ(direct.Get(0, 0), 0xF800u);
    EXPECT_EQ(direct.Get(1, 0), 0xFFFFu);
    GuardedSurface mono(1, 2, 1);
    ASSERT_TRUE(eng::ConvertBits(mono.so(), {}, POINTL{0, 0}, direct.so(), {}, RECTL{0, 0, 2, 1}));
    EXPECT_EQ(mono.Get(0, 0), 0u); // red's luminance 76 is below half
    EXPECT_EQ(mono.Get(1, 0), 1u);
}

TEST(EngColor, BitmapsOwnPaddedTopDownRows) {
    eng::Bitmap bitmap;
    ASSERT_TRUE(bitmap.Create(BMF_4BPP, 9, 3));
    SURFOBJ* so = bitmap.Surface();
    EXPECT_EQ(so->lDelta, 8); // 36 bits round up to 8 bytes
    EXPECT_EQ(so->sizlBitmap.cx, 9);
    EXPECT_EQ(so->pvScan0, bitmap.Bits());
    // The surface record points into the bitmap's storage, so a move has to leave it matching the
    // new owner's Bits() and the old record null.
    eng::Bitmap moved = std::move(bitmap);
    EXPECT_EQ(moved.Surface()->pvScan0, moved.Bits());
    EXPECT_EQ(bitmap.Surface()->pvScan0, nullptr);
    // Create refuses an RLE format, a negative width, and a picture of 2^20 rows of 4 MiB each,
    // whose 2^42 bytes do not fit a 32-bit size.
    EXPECT_FALSE(moved.Create(BMF_8RLE, 4, 4));
    EXPECT_FALSE(moved.Create(BMF_8BPP, -1, 4));
    EXPECT_FALSE(moved.Create(BMF_32BPP, 1 << 20, 1 << 20));
}

} // namespace
