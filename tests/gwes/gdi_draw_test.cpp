// Drawing on memory device contexts at every depth: fills under complex clips, every ROP3, lines
// by the stroke rule, shapes, and colour realisation, checked against models written from the
// raster rules and read back through the DIB sections' own bits.
#include <algorithm>
#include <cstdlib>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// The fixture holds no state. It carries the Format parameter, so each TEST_P below runs once per
// format and builds its own canvas.
class GdiDraw : public ::testing::TestWithParam<Format> {};

// The pixels of a one-pixel line by the stroke rule (end point excluded).
std::vector<POINT> LinePixels(POINT a, POINT b) {
    std::vector<POINT> out;
    const LONG dx = b.x - a.x, dy = b.y - a.y;
    // One pixel is produced per step along the longer axis. A line whose ends coincide gives n = 0
    // and thus no pixels.
    const LONG n = std::max(std::abs(dx), std::abs(dy));
    // C++ division rounds towards zero, which would bend lines with a negative slope differently
    // from those with a positive one. This rounds down instead: floorDiv(-3, 4) is -1, not 0. The
    // divisor must be positive.
    auto floorDiv = [](LONG num, LONG den) {
        return num >= 0 ? num / den : -((-num + den - 1) / den);
    };
    for (LONG i = 0; i < n; ++i) {
        // The shorter axis moves by i * d / n rounded to nearest, halves going up. From (1,1) to
        // (30,9), n is 29 and dy is 8: step 1 gives 45 / 58 = 0 and pixel (2,1), step 2 gives 61 /
        // 58 = 1 and pixel (3,2). Equal lengths count as mostly horizontal.
        if (std::abs(dx) >= std::abs(dy))
            out.push_back(
                POINT{a.x + i * (dx > 0 ? 1 : -1), a.y + floorDiv(2 * i * dy + n, 2 * n)});
        else
            out.push_back(
                POINT{a.x + floorDiv(2 * i * dx + n, 2 * n), a.y + i * (dy > 0 ? 1 : -1)});
    }
    return out;
}

// The region itself is the model: after a fill of the whole canvas, a pixel must be ink exactly
// where PtInRegion says it is inside.
TEST_P(GdiDraw, FillRectPaintsOnlyTheComplexClip) {
    Canvas canvas(GetParam(), 40, 30);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(GetParam(), RGB(255, 255, 255));
    const ULONG ink = Encode(GetParam(), InkOf(GetParam()));
    canvas.Fill(white);
    // An L shape and a separate square: three rectangles after banding.
    HRGN clip = CreateRectRgn(2, 2, 20, 10);
    HRGN part = CreateRectRgn(2, 10, 8, 25);
    HRGN square = CreateRectRgn(30, 20, 38, 28);
    // The region serves as both operand and destination, so it grows in place and no further
    // handle is needed.
    ASSERT_EQ(CombineRgn(clip, clip, part, RGN_OR), COMPLEXREGION);
    ASSERT_EQ(CombineRgn(clip, clip, square, RGN_OR), COMPLEXREGION);
    // Selecting a clip region copies it, so the handle stays usable for PtInRegion below and still
    // has to be deleted here.
    ASSERT_EQ(SelectClipRgn(canvas.dc(), clip), COMPLEXREGION);
    HBRUSH brush = CreateSolidBrush(InkOf(GetParam()));
    // The rectangle matches the canvas, so any pixel left white was kept out by the clip and not
    // by the rectangle.
    const RECT all{0, 0, 40, 30};
    EXPECT_NE(FillRect(canvas.dc(), &all, brush), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(canvas.At(x, y), PtInRegion(clip, x, y) ? ink : white) << x << "," << y;
    DeleteObject(brush);
    DeleteObject(clip);
    DeleteObject(part);
    DeleteObject(square);
}

// All 256 operations run on raw pixel values, not on colours, and are compared with Rop3, the
// bitwise model.
TEST_P(GdiDraw, EveryRop3OfBitBltFollowsTheTruthTable) {
    const Format& f = GetParam();
    // The model works on whole ULONGs, so its result is cut to the bits a pixel of this format
    // has.
    const ULONG mask = ValueMask(f);
    Canvas source(f, 8, 1);
    Canvas target(f, 8, 1);
    ASSERT_TRUE(source.Valid() && target.Valid());
    // Pixel values that give every combination of source and destination bits.
    const ULONG values[4] = {0, mask, 0x5A5A5A5Au & mask, 0x3C3C3C3Cu & mask};
    const ULONG brushValue = Encode(f, InkOf(f));
    SelectedBrush brush(target.dc(), InkOf(f));
    for (ULONG rop = 0; rop < 256; ++rop) {
        // Both rows are written anew for each operation because the previous blit has overwritten
        // the target.
        for (int x = 0; x < 8; ++x) {
            source.Set(x, 0, values[x % 4]);
            // For x from 0 to 3 the target takes the same value as the source, and for 4 to 7 the
            // next one in the list: at x = 4 the source has values[0] and the target values[1].
            target.Set(x, 0, values[(x / 4 + x) % 4]);
        }
        // The operation's index sits in bits 16 to 23. For 0xCC this gives exactly SRCCOPY, but
        // for 0xF0 it gives 0x00F00020 where PATCOPY is 0x00F00021, so the index alone must decide
        // the result.
        ASSERT_TRUE(BitBlt(target.dc(), 0, 0, 8, 1, source.dc(), 0, 0, (rop << 16) | 0x20));
        for (int x = 0; x < 8; ++x) {
            const ULONG expected =
                Rop3(rop, brushValue, values[x % 4], values[(x / 4 + x) % 4]) & mask;
            ASSERT_EQ(target.At(x, 0), expected) << "rop " << rop << " x " << x;
        }
    }
}

TEST_P(GdiDraw, PatBltCombinesBrushAndDestination) {
    const Format& f = GetParam();
    Canvas canvas(f, 16, 4);
    ASSERT_TRUE(canvas.Valid());
    const ULONG mask = ValueMask(f);
    // The values vary with both x and y, which gives the operations that read the destination
    // something different to combine from pixel to pixel.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 4; ++y)
            canvas.Set(x, y, (x * 0x1111111u + y) & mask);
    const std::vector<ULONG> before = canvas.Pixels();
    SelectedBrush brush(canvas.dc(), InkOf(f));
    const ULONG p = Encode(f, InkOf(f));
    // Each named operation is paired with its truth-table index, the third byte of its code, so
    // that the model can be asked for the same operation.
    struct Case {
        DWORD rop;
        ULONG rop3;
    } cases[] = {{PATINVERT, 0x5A},
                 {DSTINVERT, 0x55},
                 {BLACKNESS, 0x00},
                 {WHITENESS, 0xFF},
                 {PATCOPY, 0xF0}};
    for (const Case& c : cases) {
        // The starting picture is put back before each case; index i runs row by row, 16 pixels to
        // a row.
        for (int i = 0; i < 64; ++i)
            canvas.Set(i % 16, i / 16, before[i]);
        // Negative sizes are taken from the other corner.
        ASSERT_TRUE(PatBlt(canvas.dc(), 12, 3, -10, -2, c.rop));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) {
                const ULONG d = before[y * 16 + x];
                // From (12,3) a size of -10 by -2 covers columns 2 to 11 and rows 1 to 2; the
                // starting corner's own column and row are left out.
                const bool inside = x >= 2 && x < 12 && y >= 1 && y < 3;
                // The source operand can be 0 because none of the five operations depends on it.
                ASSERT_EQ(canvas.At(x, y), inside ? Rop3(c.rop3, p, 0, d) & mask : d)
                    << std::hex << c.rop << " at " << std::dec << x << "," << y;
            }
    }
    // SRCCOPY needs a source and PatBlt has none to offer, so the call must fail.
    EXPECT_FALSE(PatBlt(canvas.dc(), 0, 0, 4, 4, SRCCOPY));
}

// Each line is compared as a whole picture, so stray pixels fail the test as surely as missing
// ones.
TEST_P(GdiDraw, LinesFollowTheStrokeRuleAndTheRop2) {
    const Format& f = GetParam();
    Canvas canvas(f, 32, 32);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(f, RGB(255, 255, 255));
    const ULONG ink = Encode(f, InkOf(f));
    // The directions differ on purpose: mostly horizontal to the right, mostly vertical to the
    // left, straight up, and straight left.
    const POINT segments[][2] = {
        {{1, 1}, {30, 9}}, {{28, 2}, {20, 30}}, {{5, 30}, {5, 12}}, {{30, 20}, {2, 20}}};
    SelectedPen pen(canvas.dc(), InkOf(f));
    for (const auto& s : segments) {
        canvas.Fill(white);
        MoveToEx(canvas.dc(), s[0].x, s[0].y, nullptr);
        ASSERT_TRUE(LineTo(canvas.dc(), s[1].x, s[1].y));
        POINT at{};
        // The current position moves to the end point even though that pixel is not drawn, so that
        // a following LineTo can start there.
        GetCurrentPositionEx(canvas.dc(), &at);
        EXPECT_EQ(at.x, s[1].x);
        std::vector<ULONG> expected(32 * 32, white);
        for (const POINT& p : LinePixels(s[0], s[1]))
            expected[p.y * 32 + p.x] = ink;
        ASSERT_EQ(canvas.Pixels(), expected) << s[0].x << "," << s[0].y;
    }
    // XOR twice gives the picture back.
    canvas.Fill(white);
    SelectedPen other(canvas.dc(), OtherOf(f));
    SetROP2(canvas.dc(), R2_XORPEN);
    const POINT poly[] = {{1, 1}, {25, 6}, {8, 28}, {30, 30}};
    ASSERT_TRUE(Polyline(canvas.dc(), poly, 4));
    // Without this check the comparison after the second pass would also succeed if nothing had
    // been drawn at all.
    EXPECT_NE(canvas.Pixels(), std::vector<ULONG>(32 * 32, white));
    // A pixel that several segments hit k times in one pass is hit 2k times in two, so crossings
    // and joints cancel out as well.
    ASSERT_TRUE(Polyline(canvas.dc(), poly, 4));
    EXPECT_EQ(canvas.Pixels(), std::vector<ULONG>(32 * 32, white));
}

TEST_P(GdiDraw, ShapesFillWithTheBrushAndOutlineWithThePen) {
    const Format& f = GetParam();
    Canvas canvas(f, 40, 40);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(f, RGB(255, 255, 255));
    const ULONG pen = Encode(f, InkOf(f));
    // One bit has room for two values and one of them is the white background, so the fill takes
    // black to stand out from it.
    const ULONG fill = Encode(f, f.bits == 1 ? RGB(0, 0, 0) : OtherOf(f));
    SelectedPen selectedPen(canvas.dc(), InkOf(f));
    SelectedBrush selectedBrush(canvas.dc(), f.bits == 1 ? RGB(0, 0, 0) : OtherOf(f));

    canvas.Fill(white);
    ASSERT_TRUE(Rectangle(canvas.dc(), 12, 9, 3, 30)); // corners in any order
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // The right and bottom edges are exclusive: once the corners are put in order, the
            // shape covers columns 3 to 11 and rows 9 to 29, and the outline lies within that
            // area.
            const bool inside = x >= 3 && x < 12 && y >= 9 && y < 30;
            const bool border = inside && (x == 3 || x == 11 || y == 9 || y == 29);
            ASSERT_EQ(canvas.At(x, y), border ? pen : inside ? fill : white) << x << "," << y;
        }

    canvas.Fill(white);
    // The box spans columns 5 to 35 and rows 8 to 30. Both counts are odd, so the centre falls on
    // pixel (20,19) and the axes meet the outline at whole pixels.
    ASSERT_TRUE(Ellipse(canvas.dc(), 5, 8, 36, 31));
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The exact curve is not modelled; outside the box nothing may be painted, and a few
            // points inside are checked afterwards.
            if (x < 5 || x >= 36 || y < 8 || y >= 31) {
                ASSERT_EQ(canvas.At(x, y), white) << x << "," << y;
            }
        }
    }
    // The outline touches the box's outermost pixels; the middle is filled.
    EXPECT_EQ(canvas.At(5, 19), pen);
    EXPECT_EQ(canvas.At(35, 19), pen);
    EXPECT_EQ(canvas.At(20, 8), pen);
    EXPECT_EQ(canvas.At(20, 30), pen);
    EXPECT_EQ(canvas.At(20, 19), fill);
    EXPECT_EQ(canvas.At(6, 9), white); // a corner of the box stays outside

    canvas.Fill(white);
    // Corner ellipses of 10 by 10 round off about 5 pixels at each end of a side. The corner (2,2)
    // is therefore cut away, while (2,11) and (15,2) lie on the straight parts.
    ASSERT_TRUE(RoundRect(canvas.dc(), 2, 2, 30, 20, 10, 10));
    EXPECT_EQ(canvas.At(2, 2), white);
    EXPECT_EQ(canvas.At(2, 11), pen);
    EXPECT_EQ(canvas.At(15, 2), pen);
    EXPECT_EQ(canvas.At(15, 11), fill);
}

TEST_P(GdiDraw, PolygonFillModes) {
    const Format& f = GetParam();
    Canvas canvas(f, 40, 40);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(f, RGB(255, 255, 255));
    const ULONG fill = Encode(f, InkOf(f));
    // Without an outline, the pixels checked below can come from the fill alone.
    SelectObject(canvas.dc(), GetStockObject(NULL_PEN));
    SelectedBrush brush(canvas.dc(), InkOf(f));
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    const POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    canvas.Fill(white);
    // The call returns the previous mode, so this also checks that a new context starts with
    // ALTERNATE.
    EXPECT_EQ(SetPolyFillMode(canvas.dc(), ALTERNATE), ALTERNATE);
    ASSERT_TRUE(Polygon(canvas.dc(), star, 5));
    // The centre is enclosed twice. An even count is outside under ALTERNATE, while under WINDING
    // any count other than 0 is inside; the tip at (20,6) is enclosed once and is filled in both
    // modes.
    EXPECT_EQ(canvas.At(20, 20), white);
    EXPECT_EQ(canvas.At(20, 6), fill);
    canvas.Fill(white);
    SetPolyFillMode(canvas.dc(), WINDING);
    ASSERT_TRUE(Polygon(canvas.dc(), star, 5));
    EXPECT_EQ(canvas.At(20, 20), fill);
    EXPECT_EQ(canvas.At(20, 6), fill);
    EXPECT_EQ(canvas.At(1, 1), white);
}

TEST_P(GdiDraw, WidePensCoverTheirWidth) {
    const Format& f = GetParam();
    Canvas canvas(f, 40, 20);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(f, RGB(255, 255, 255));
    const ULONG ink = Encode(f, InkOf(f));
    canvas.Fill(white);
    // A width of 5 centred on row 10 covers rows 8 to 12. The checks for white use rows 6 and 14,
    // which leaves rows 7 and 13 open to rounding.
    SelectedPen pen(canvas.dc(), InkOf(f), 5);
    MoveToEx(canvas.dc(), 10, 10, nullptr);
    ASSERT_TRUE(LineTo(canvas.dc(), 30, 10));
    // The end column 30 is included here, unlike with the one-pixel line, because a wide line is
    // painted as an area around its path.
    for (int x = 10; x <= 30; ++x) {
        for (int y = 8; y <= 12; ++y)
            ASSERT_EQ(canvas.At(x, y), ink) << x << "," << y;
        EXPECT_EQ(canvas.At(x, 6), white);
        EXPECT_EQ(canvas.At(x, 14), white);
    }
    // Round ends reach half the width beyond the end points and no further.
    EXPECT_EQ(canvas.At(8, 10), ink);
    EXPECT_EQ(canvas.At(6, 10), white);
    // The end at x = 30 reaches 2 pixels further, to 32. Column 33 is left unchecked, just as
    // column 7 is at the other end.
    EXPECT_EQ(canvas.At(32, 10), ink);
    EXPECT_EQ(canvas.At(34, 10), white);
}

TEST_P(GdiDraw, ColoursBecomeTheFormatsPixelValues) {
    const Format& f = GetParam();
    Canvas canvas(f, 4, 1);
    ASSERT_TRUE(canvas.Valid());
    const COLORREF colors[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(100, 150, 200),
                               RGB(250, 10, 5)};
    for (int i = 0; i < 4; ++i) {
        // SetPixel returns the colour as stored, which may differ from the one asked for. GetPixel
        // and GetNearestColor must both agree with that result.
        const COLORREF set = SetPixel(canvas.dc(), i, 0, colors[i]);
        ASSERT_NE(set, CLR_INVALID);
        EXPECT_EQ(canvas.At(i, 0), Encode(f, colors[i])) << i;
        EXPECT_EQ(GetPixel(canvas.dc(), i, 0), set);
        EXPECT_EQ(GetNearestColor(canvas.dc(), colors[i]), set);
    }
    // Red 100 keeps 12 in five bits and widens to 96 + 3 = 99, and blue 200 keeps 25 and widens to
    // 200 + 6 = 206. Green 150 gives 18 in five bits, widening to 144 + 4 = 148, but 37 in six
    // bits, widening to 148 + 2 = 150.
    if (f.bits == 16) {
        // 5-6-5 keeps a sixth green bit; channels widen by repeating their top bits.
        EXPECT_EQ(GetPixel(canvas.dc(), 2, 0), f.rgb565 ? RGB(99, 150, 206) : RGB(99, 148, 206));
    }
    // Column 4 is the first one outside a bitmap 4 pixels wide.
    EXPECT_EQ(GetPixel(canvas.dc(), 4, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(canvas.dc(), -1, 0, 0), CLR_INVALID);
}

// The format's name becomes part of the test's name, so names have to be unique and limited to
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Formats, GdiDraw, ::testing::ValuesIn(AllFormats()),
                         [](const auto& param) { return param.param.name; });

} // namespace
