// DDI.DLL's drawing entries at every depth on engine bitmaps, against the raster rules: known
// answers for the rules themselves (pixel layouts, ROP3 and MIX truth tables, line steps,
// fill rule, stretch mapping, translation), then seeded random drawings compared pixel for pixel
// (and byte for byte around the pixels) with the model in display_reference.cpp.
//
// A failing random case prints its number; DDI_TEST_CASE=<number> reruns only that case.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "display_reference.h"
#include "display_test_engine.h"

namespace display_test {
namespace {

namespace ref = reference;

POINTFIX Fix(LONG x, LONG y) {
    // Converts whole pixels to 28.4 fixed point, so Fix(4, 1) is {64, 16}. Multiplying instead of
    // shifting keeps it well defined for the negative coordinates the random strokes use.
    return POINTFIX{x * 16, y * 16};
}

// A path of figures, each split over up to `pieces` records so that continuation records are
// exercised.
std::vector<PathRecord> Records(const std::vector<ref::Figure>& figures, size_t pieces = 1) {
    std::vector<PathRecord> records;
    for (const ref::Figure& f : figures) {
        const size_t n = f.points.size();
        // The count is held between 1 and n, so a figure with points gets no empty record, and a
        // figure without points still gets one record carrying its begin and end flags.
        const size_t parts = std::max<size_t>(1, std::min(pieces, n));
        for (size_t k = 0; k < parts; ++k) {
            PathRecord record;
            record.flags = 0;
            if (k == 0)
                record.flags |= PD_BEGINSUBPATH;
            // With a single part, the same record both begins and ends the figure. The close flag
            // goes on the last record, because closing applies once the final point is known.
            if (k + 1 == parts)
                record.flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
            // Integer division splits the points without gaps or overlaps, as one part ends where
            // the next begins. Five points in three parts give the ranges 0 to 1, 1 to 3 and 3 to
            // 5.
            record.points.assign(f.points.begin() + n * k / parts,
                                 f.points.begin() + n * (k + 1) / parts);
            records.push_back(record);
        }
    }
    return records;
}

// Loads the driver at the depth given as the test parameter, with a palette at 8 bits, so a TEST_P
// body is written once and runs for each entry of kDepths.
class Raster : public DriverTest, public ::testing::WithParamInterface<ULONG> {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A fatal failure in SetUp makes the test framework skip the body, so the tests can use
        // table_ without checking that the driver loaded.
        ASSERT_TRUE(LoadDriver(ModelOfDepth(Bpp(), Bpp() == 8)));
    }
    ULONG Bpp() const { return GetParam(); }
    ULONG Mask() const { return DepthMask(Bpp()); }
};

INSTANTIATE_TEST_SUITE_P(Depths, Raster, ::testing::ValuesIn(kDepths), DepthName);

// ---- Known answers ----------------------------------------------------------------------------

// Pixel values painted one by one land in the bytes the layout table gives.
TEST(RasterLayout, PixelValuesLandWhereTheLayoutSays) {
    // The order within a byte differs by depth. At 1 and 4 bits pixel 0 sits in the highest bits,
    // but at 2 bits in the lowest: 1, 2, 3, 0 gives 0 << 6 | 3 << 4 | 2 << 2 | 1 = 0x39. Pixels of
    // 16 bits and more are stored low byte first.
    struct Case {
        ULONG bpp;
        std::vector<ULONG> values;
        std::vector<BYTE> bytes;
    } cases[] = {
        {1, {1, 0, 0, 0, 0, 0, 0, 1, 1}, {0x81, 0x80}},
        {2, {1, 2, 3, 0, 2}, {0x39, 0x02}},
        {4, {0xA, 0x5, 0x3}, {0xA5, 0x30}},
        {8, {0x12, 0xFE}, {0x12, 0xFE}},
        {16, {0xF800, 0x001F}, {0x00, 0xF8, 0x1F, 0x00}},
        {24, {0x123456}, {0x56, 0x34, 0x12}},
        {32, {0xFF123456}, {0x56, 0x34, 0x12, 0xFF}},
    };
    for (const Case& c : cases) {
        Bitmap b(static_cast<LONG>(c.values.size()), 1, c.bpp);
        // Clears the bits behind the last pixel too. The 1-bit case compares the whole of its
        // second byte, 0x80, although one pixel uses it.
        std::memset(b.Row(0), 0, RowBytesOf(b.Width(), c.bpp));
        for (size_t x = 0; x < c.values.size(); ++x)
            b.Set(static_cast<LONG>(x), 0, c.values[x]);
        EXPECT_EQ(std::vector<BYTE>(b.Row(0), b.Row(0) + c.bytes.size()), c.bytes)
            << c.bpp << " bpp";
    }
}

// Loads the driver once per test at 16 bits, while the bitmaps drawn on have 1, 8 or 16 bits: the
// surface passed in decides the layout, not the depth of the device model.
class RasterKnown : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_TRUE(LoadDriver(ModelOfDepth(16)));
    }
    // A 1-bit row of `bits` (pixel 0 first).
    static Bitmap Row1(const std::vector<int>& bits) {
        Bitmap b(static_cast<LONG>(bits.size()), 1, 1);
        for (size_t x = 0; x < bits.size(); ++x)
            b.Set(static_cast<LONG>(x), 0, bits[x]);
        return b;
    }
    // The reverse of Row1, for row 0, so that a drawn row can be compared with a plain list.
    static std::vector<int> Bits(const Bitmap& b) {
        std::vector<int> bits;
        for (LONG x = 0; x < b.Width(); ++x)
            bits.push_back(static_cast<int>(b.Get(x, 0)));
        return bits;
    }
};

// Each MIX result bit is bit (2p + d) of R2 - 1, with pattern and destination bits
// p, d = (0,0), (0,1), (1,0), (1,1) in pixels 0 to 3.
TEST_F(RasterKnown, MixTruthTables) {
    // For example mix 7 gives 7 - 1 = 6, binary 0110. Read from bit 0 upwards that is 0, 1, 1, 0,
    // the row expected for XOR.
    const struct {
        MIX mix;
        std::vector<int> result;
    } cases[] = {
        {13, {0, 0, 1, 1}},     // copy the brush
        {7, {0, 1, 1, 0}},      // XOR
        {6, {1, 0, 1, 0}},      // invert the destination
        {1, {0, 0, 0, 0}},      // black
        {16, {1, 1, 1, 1}},     // all ones
        {0x0D0D, {0, 0, 1, 1}}, // the high byte is ignored
        {9, {0, 0, 0, 1}},      // AND (T = 8)
    };
    Brush brush(Row1({0, 0, 1, 1}));
    for (const auto& c : cases) {
        Bitmap target = Row1({0, 1, 0, 1});
        brush.target = target.Surface();
        // The brush outlives the target of one round. Dropping its realization makes the next call
        // realize the pattern for the new target instead of using one made for a bitmap that is
        // gone.
        brush.Unrealize();
        ASSERT_TRUE(table_.DrvPaint(target.Surface(), nullptr, brush.Object(), nullptr, c.mix));
        EXPECT_EQ(Bits(target), c.result) << "mix " << c.mix;
    }
    // Makes sure the pattern went through realization at least once; otherwise the table above
    // would not have tested that path.
    EXPECT_GE(brush.realizations, 1);
}

// Each ROP3 result bit is bit (4p + 2s + d) of the code: pixel i carries p, s, d = the bits
// of i, so the target row spells the code's bits.
TEST_F(RasterKnown, Rop3TruthTables) {
    // Code 0xB8 is binary 10111000, so the target must read 0, 0, 0, 1, 1, 1, 0, 1 from pixel 0
    // on. Pixel 3, for instance, has p = 0, s = 1, d = 1 and takes bit 3, which is set.
    for (ULONG rop : {0xCCu, 0xF0u, 0xAAu, 0x66u, 0x5Au, 0x88u, 0xB8u, 0x1Bu, 0x00u, 0xFFu}) {
        Bitmap target = Row1({0, 1, 0, 1, 0, 1, 0, 1});
        Bitmap source = Row1({0, 0, 1, 1, 0, 0, 1, 1});
        Brush brush(Row1({0, 0, 0, 0, 1, 1, 1, 1}));
        brush.target = target.Surface();
        RECTL rect{0, 0, 8, 1};
        POINTL origin{0, 0};
        // Both bytes of the ROP4 hold the same ROP3, so the result does not depend on a mask and
        // none is passed.
        ASSERT_TRUE(table_.DrvBitBlt(target.Surface(), source.Surface(), nullptr, nullptr, nullptr,
                                     &rect, &origin, nullptr, brush.Object(), nullptr,
                                     rop << 8 | rop));
        std::vector<int> expected;
        for (int i = 0; i < 8; ++i)
            expected.push_back(rop >> i & 1);
        EXPECT_EQ(Bits(target), expected) << "rop 0x" << std::hex << rop;
    }
}

// The steps of a segment exclude its end point; the minor axis follows
// floor((2 i d + n) / (2 n)).
TEST_F(RasterKnown, LineStepsAndEndPoint) {
    // In the first case n = 5 and d = 2. Step 2 gives floor((8 + 5) / 10) = 1, so y is 4 at x = 4.
    // In the reverse direction d = -2, and step 2 gives floor(-3 / 10) = -1: the division must
    // round down, not towards zero. A segment of no length draws nothing.
    const struct {
        POINTL from, to;
        std::vector<POINTL> pixels;
    } cases[] = {
        {{2, 3}, {7, 5}, {{2, 3}, {3, 3}, {4, 4}, {5, 4}, {6, 5}}},
        {{7, 5}, {2, 3}, {{7, 5}, {6, 5}, {5, 4}, {4, 4}, {3, 3}}},
        {{1, 1}, {3, 7}, {{1, 1}, {1, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 6}}},
        {{4, 4}, {4, 4}, {}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const auto& c : cases) {
        Bitmap target(10, 10, 16);
        // Ten pixels of 16 bits take 20 bytes, already a multiple of 4, so the rows follow each
        // other without padding and one call clears them together.
        std::memset(target.Row(0), 0, 20 * 10);
        Path path(Records({ref::Figure{{Fix(c.from.x, c.from.y), Fix(c.to.x, c.to.y)}, false}}));
        Brush brush(0x1234);
        ASSERT_TRUE(table_.DrvStrokePath(target.Surface(), path.Object(), nullptr, nullptr,
                                         brush.Object(), nullptr, nullptr, 13));
        std::vector<std::pair<LONG, LONG>> set, expected;
        for (LONG y = 0; y < 10; ++y)
            for (LONG x = 0; x < 10; ++x)
                if (target.Get(x, y))
                    set.emplace_back(x, y);
        for (const POINTL& p : c.pixels)
            expected.emplace_back(p.x, p.y);
        // Both lists are sorted because the scan finds pixels row by row while the table lists
        // them in drawing order. The test fixes which pixels are set, not the order of setting
        // them.
        std::sort(expected.begin(), expected.end());
        std::sort(set.begin(), set.end());
        EXPECT_EQ(set, expected) << "(" << c.from.x << "," << c.from.y << ") to (" << c.to.x << ","
                                 << c.to.y << ")";
    }
}

// Pixel centres decide: a square from (1,1) to (4,4) covers pixels 1 to 3 each way; the centre of
// a pentagram is inside by the winding rule and outside by the alternate rule.
TEST_F(RasterKnown, FillByPixelCentres) {
    Bitmap square(6, 6, 16);
    std::memset(square.Row(0), 0, 12 * 6);
    Path squarePath(Records({ref::Figure{{Fix(1, 1), Fix(4, 1), Fix(4, 4), Fix(1, 4)}, true}}));
    Brush brush(0x7);
    ASSERT_TRUE(table_.DrvFillPath(square.Surface(), squarePath.Object(), nullptr, brush.Object(),
                                   nullptr, 13, FP_ALTERNATEMODE));
    // The fill is half open: row and column 1 belong to the square, row and column 4 do not. Two
    // shapes that share an edge therefore do not both paint it.
    for (LONG y = 0; y < 6; ++y)
        for (LONG x = 0; x < 6; ++x)
            EXPECT_EQ(square.Get(x, y), (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 7u : 0u)
                << x << "," << y;

    // The points visit every second corner of a five-pointed star, so the outline crosses itself.
    // To the right of (10, 11) two edges pass, both going down: the winding number is 2, inside by
    // one rule, and the even count is outside by the other.
    const std::vector<POINTFIX> star = {Fix(10, 0), Fix(16, 19), Fix(0, 7), Fix(20, 7), Fix(4, 19)};
    for (const bool winding : {false, true}) {
        Bitmap target(21, 21, 16);
        std::memset(target.Row(0), 0, 42 * 21);
        Path path(Records({ref::Figure{star, true}}));
        ASSERT_TRUE(table_.DrvFillPath(target.Surface(), path.Object(), nullptr, brush.Object(),
                                       nullptr, 13, winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
        EXPECT_EQ(target.Get(10, 11), winding ? 7u : 0u) << "centre, winding " << winding;
        // The tip is enclosed once, so both rules must fill it. This catches a fill that leaves
        // the centre empty by drawing nothing at all.
        EXPECT_EQ(target.Get(10, 3), 7u) << "top point";
    }
}

// Source column of target column x: sl + floor(((2 (x - dl) + 1) sw) / (2 dw)).
TEST_F(RasterKnown, StretchMapping) {
    // Each source pixel holds 10 plus its column, so a target value names the column it was taken
    // from.
    Bitmap source(5, 1, 8);
    for (LONG x = 0; x < 5; ++x)
        source.Set(x, 0, 10 + x);
    // Stretching 2 columns to 5, x = 2 gives floor(5 * 2 / 10) = 1, value 11. Shrinking 5 to 2, x
    // = 0 gives floor(5 / 4) = 1 and x = 1 gives floor(15 / 4) = 3, values 11 and 13. Columns
    // outside the target rectangle keep the 0 they were cleared to.
    const struct {
        RECTL src, dst;
        std::vector<ULONG> row; // target row 0, columns 0 ...
    } cases[] = {
        {{0, 0, 2, 1}, {0, 0, 5, 1}, {10, 10, 11, 11, 11}},
        {{0, 0, 5, 1}, {0, 0, 2, 1}, {11, 13, 0, 0, 0}},
        {{1, 0, 4, 1}, {1, 0, 4, 1}, {0, 11, 12, 13, 0}},
    };
    for (const auto& c : cases) {
        Bitmap target(5, 1, 8);
        std::memset(target.Row(0), 0, 5);
        RECTL dst = c.dst, src = c.src;
        ASSERT_TRUE(table_.DrvAnyBlt(target.Surface(), source.Surface(), nullptr, nullptr, nullptr,
                                     nullptr, &dst, &src, nullptr, nullptr, nullptr, 0xCCCC, 0, 0));
        std::vector<ULONG> row;
        for (LONG x = 0; x < 5; ++x)
            row.push_back(target.Get(x, 0));
        EXPECT_EQ(row, c.row);
    }
}

// A table translates source values below cEntries and turns the rest into 0; the
// transparent colour is compared before translation.
TEST_F(RasterKnown, TranslationAndTransparency) {
    Bitmap source(4, 1, 4);
    for (LONG x = 0; x < 4; ++x)
        source.Set(x, 0, x * 5); // 0, 5, 10, 15
    Xlate xlate = Xlate::Table({0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108,
                                0x109, 0x10A}); // 11 entries: 15 is beyond
    Bitmap target(4, 1, 16);
    // The filler 0xAAAA is not in the table and not 0, so a pixel the copy skipped cannot be
    // mistaken for a translated one or for the 0 of a value beyond the table.
    for (LONG x = 0; x < 4; ++x)
        target.Set(x, 0, 0xAAAA);
    RECTL rect{0, 0, 4, 1};
    POINTL origin{0, 0};
    ASSERT_TRUE(table_.DrvCopyBits(target.Surface(), source.Surface(), nullptr, xlate.Object(),
                                   &rect, &origin));
    EXPECT_EQ(target.Get(0, 0), 0x100u);
    EXPECT_EQ(target.Get(1, 0), 0x105u);
    EXPECT_EQ(target.Get(2, 0), 0x10Au);
    EXPECT_EQ(target.Get(3, 0), 0u);

    // The copy above left 0x105 in pixel 1, so the filler is needed again to show that the
    // transparent blit does not touch that pixel.
    for (LONG x = 0; x < 4; ++x)
        target.Set(x, 0, 0xAAAA);
    RECTL src{0, 0, 4, 1};
    // The colour 5 is a source value. Compared after translation it would match no entry of the
    // table, and pixel 1 would turn into 0x105.
    ASSERT_TRUE(table_.DrvTransparentBlt(target.Surface(), source.Surface(), nullptr,
                                         xlate.Object(), &rect, &src, 5));
    EXPECT_EQ(target.Get(0, 0), 0x100u);
    EXPECT_EQ(target.Get(1, 0), 0xAAAAu); // value 5 is the transparent colour
    EXPECT_EQ(target.Get(2, 0), 0x10Au);
}

// Entries refuse what they cannot draw, and draw nothing for an empty rectangle.
TEST_F(RasterKnown, RefusalsAndEmptyRectangles) {
    Bitmap target(8, 8, 16);
    const Bitmap before = target;
    Brush brush(1);
    // Zero width is enough to be empty, although the height is 4. Such a call succeeds without
    // drawing, unlike the refusals below, which return FALSE.
    RECTL empty{5, 5, 5, 9};
    RECTL rect{0, 0, 4, 4};
    POINTL origin{0, 0};
    EXPECT_TRUE(table_.DrvBitBlt(target.Surface(), nullptr, nullptr, nullptr, nullptr, &empty,
                                 nullptr, nullptr, brush.Object(), nullptr, 0xF0F0));
    EXPECT_EQ(target.Difference(before), "");
    // MIX outside 1 ... 16, a source copy without a source, a non-1-bit mask, a pattern ROP
    // without a brush, an unknown bitmap format.
    EXPECT_FALSE(table_.DrvPaint(target.Surface(), nullptr, brush.Object(), nullptr, 0));
    EXPECT_FALSE(table_.DrvPaint(target.Surface(), nullptr, brush.Object(), nullptr, 17));
    EXPECT_FALSE(table_.DrvBitBlt(target.Surface(), nullptr, nullptr, nullptr, nullptr, &rect,
                                  &origin, nullptr, nullptr, nullptr, 0xCCCC));
    // The mask matters to this call because the two halves of 0xAAF0 differ, so its depth cannot
    // be ignored.
    Bitmap mask(4, 4, 8);
    EXPECT_FALSE(table_.DrvBitBlt(target.Surface(), nullptr, mask.Surface(), nullptr, nullptr,
                                  &rect, nullptr, &origin, brush.Object(), nullptr, 0xAAF0));
    EXPECT_FALSE(table_.DrvBitBlt(target.Surface(), nullptr, nullptr, nullptr, nullptr, &rect,
                                  nullptr, nullptr, nullptr, nullptr, 0xF0F0));
    Bitmap rle(4, 4, 8);
    SURFOBJ* surface = rle.Surface();
    // Only the format field is changed, on a bitmap that is otherwise a normal 8-bit one, so the
    // refusal has to come from the format check.
    surface->iBitmapFormat = BMF_8RLE;
    EXPECT_FALSE(table_.DrvPaint(surface, nullptr, brush.Object(), nullptr, 13));
    // One comparison covers the refused calls on this target: none of them may have drawn before
    // giving up.
    EXPECT_EQ(target.Difference(before), "");
}

// ---- Random drawings against the model --------------------------------------------------------

int OnlyCase() {
    // Without the variable the result is -1, which means all cases. Text that is not a number
    // becomes 0, and since case numbers start above 100000, no case runs then.
    const char* text = std::getenv("DDI_TEST_CASE");
    return text ? std::atoi(text) : -1;
}

// Supplies the random ingredients of one drawing from a generator seeded with the case number, so
// that number alone brings the case back. Adding, removing or reordering a draw changes the values
// after it, and old case numbers then describe other drawings. The distribution's results also
// depend on the standard library in use.
class RandomCase {
  public:
    RandomCase(ULONG bpp, int number) : bpp_(bpp), rng_(static_cast<unsigned>(number)) {}

    LONG Int(LONG low, LONG high) { // inclusive
        // The distribution requires low <= high, so callers with computed bounds must keep them in
        // order.
        return std::uniform_int_distribution<LONG>(low, high)(rng_);
    }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    ULONG Value(ULONG bpp) { return static_cast<ULONG>(rng_()) & DepthMask(bpp); }
    std::mt19937& Rng() { return rng_; }

    Bitmap MakeBitmap(ULONG bpp, LONG maxWidth = 37, LONG maxHeight = 23) {
        const LONG width = Int(1, maxWidth);
        const LONG height = Int(1, maxHeight);
        // Rows in either direction and extra row padding catch code that works out a row address
        // from the width instead of following the surface's own stride.
        const bool bottomUp = Chance(50);
        const LONG padding = Chance(50) ? Int(1, 5) : 0;
        Bitmap b(width, height, bpp, bottomUp, padding);
        b.Randomize(rng_);
        return b;
    }

    // A rectangle around a w x h surface, partly outside it now and then.
    RECTL Rect(LONG w, LONG h, LONG slack = 4) {
        LONG l = Int(-slack, w + slack - 1), r = Int(-slack, w + slack);
        LONG t = Int(-slack, h + slack - 1), b = Int(-slack, h + slack);
        // Swapping puts the edges in order, but they may still be equal, so empty rectangles occur
        // among the cases as well.
        if (l > r)
            std::swap(l, r);
        if (t > b)
            std::swap(t, b);
        return RECTL{l, t, r, b};
    }

    // Null, trivial, one rectangle, or a complex region of grid cells.
    std::unique_ptr<Clip> MakeClip(LONG w, LONG h, std::string* text) {
        const int kind = Int(0, 3);
        if (kind == 0) {
            *text += " clip=null";
            return nullptr;
        }
        if (kind == 1) {
            *text += " clip=trivial";
            return std::make_unique<Clip>(DC_TRIVIAL, RECTL{0, 0, w, h});
        }
        if (kind == 2) {
            const RECTL r = Rect(w, h, 2);
            *text += " clip=rect";
            return std::make_unique<Clip>(DC_RECT, r);
        }
        // The region is built from grid lines. The outer ones lie two pixels beyond the surface
        // and one to four random lines are added each way, so a grid has at most 5 x 5 cells.
        std::vector<LONG> xs{-2, w + 2}, ys{-2, h + 2};
        for (int i = Int(1, 4); i > 0; --i)
            xs.push_back(Int(-2, w + 2));
        for (int i = Int(1, 4); i > 0; --i)
            ys.push_back(Int(-2, h + 2));
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        std::vector<RECTL> rects;
        RECTL bounds{0, 0, 0, 0};
        // Walking the sorted lines yields cells that do not overlap, from top to bottom and left
        // to right within a band. Lines drawn twice would give empty cells, which the size test
        // leaves out.
        for (size_t j = 0; j + 1 < ys.size(); ++j)
            for (size_t i = 0; i + 1 < xs.size(); ++i)
                if (xs[i] < xs[i + 1] && ys[j] < ys[j + 1] && Chance(50)) {
                    const RECTL r{xs[i], ys[j], xs[i + 1], ys[j + 1]};
                    rects.push_back(r);
                    // The first cell replaces the bounds instead of being joined to them, because
                    // a union with the initial zeros would stretch the bounds to the origin. If no
                    // cell is picked, the region is empty and the bounds stay zero.
                    bounds = rects.size() == 1
                                 ? r
                                 : RECTL{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                                         std::max(bounds.right, r.right),
                                         std::max(bounds.bottom, r.bottom)};
                }
        *text += " clip=complex(" + std::to_string(rects.size()) + ")";
        auto clip = std::make_unique<Clip>(DC_COMPLEX, bounds, rects);
        // The limit is at most 4 while a region can have up to 25 rectangles, so larger regions do
        // not fit in one batch.
        clip->batchLimit = static_cast<ULONG>(Int(1, 4));
        return clip;
    }

    // The brush comes back without a target surface. The caller must set brush->target before
    // drawing, since a pattern is realized for that surface.
    std::unique_ptr<Brush> MakeBrush(ULONG bpp, std::string* text) {
        if (Chance(50)) {
            *text += " brush=solid";
            return std::make_unique<Brush>(Value(bpp));
        }
        // Half of the patterns are 8 x 8; the others have sides from 1 to 9, so the repeat cannot
        // be taken for a fixed 8 pixels.
        Bitmap pattern = Chance(50) ? Bitmap(8, 8, bpp) : Bitmap(Int(1, 9), Int(1, 9), bpp);
        pattern.Randomize(rng_);
        *text += " brush=pattern";
        return std::make_unique<Brush>(pattern);
    }

    ULONG bpp_;

  private:
    std::mt19937 rng_;
};

::testing::AssertionResult Same(const char* what, const std::string& description, BOOL result,
                                const Bitmap& driver, const Bitmap& model) {
    // The return value is checked first: after a refused call a pixel difference would only hide
    // the real cause.
    if (!result)
        return ::testing::AssertionFailure() << what << " returned FALSE:" << description;
    const std::string difference = driver.Difference(model);
    if (!difference.empty())
        return ::testing::AssertionFailure() << what << ":" << description << ": " << difference;
    return ::testing::AssertionSuccess();
}

// Must not exceed 1000, the distance between two kinds in the case numbers, or different drawings
// would share a number.
constexpr int kCasesPerKind = 150;

// Runs `body` for each case number of a depth (or the one DDI_TEST_CASE names), stopping at
// the first failure.
template <class Body>
void ForEachCase(ULONG bpp, int kind, Body body) {
    const int only = OnlyCase();
    for (int i = 0; i < kCasesPerKind; ++i) {
        // Depth, kind and index stay readable in the number: case 5 of kind 2 at 16 bits is
        // 1602005. A new test needs a kind of its own, or it repeats the seeds of another.
        const int number = static_cast<int>(bpp) * 100000 + kind * 1000 + i;
        if (only >= 0 && only != number)
            continue;
        // A fresh generator per case keeps the cases independent, so one rerun alone sees the same
        // values as in the full run.
        RandomCase c(bpp, number);
        const ::testing::AssertionResult result = body(c);
        if (!result) {
            ADD_FAILURE() << "case " << number << " (" << bpp << " bpp): " << result.message();
            return;
        }
    }
}

// Shows the pattern the random tests share: copy a random target, draw on the original with the
// driver and on the copy with the reference, then compare the two.
TEST_P(Raster, PaintMatchesModel) {
    ForEachCase(Bpp(), 1, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        // The copy has to be made before the driver draws, so that both start from the same
        // pixels.
        Bitmap model = target;
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        auto brush = c.MakeBrush(Bpp(), &text);
        brush->target = target.Surface();
        POINTL origin{c.Int(-20, 20), c.Int(-20, 20)};
        // The low byte is a valid mix from 1 to 16. The high byte is random, and the driver has to
        // ignore it.
        const MIX mix = static_cast<MIX>(c.Int(1, 16) | c.Int(0, 255) << 8);
        text += " mix=" + std::to_string(mix);
        const BOOL ok = table_.DrvPaint(target.Surface(), clip ? clip->Object() : nullptr,
                                        brush->Object(), &origin, mix);
        // A null clip lets the reference draw everywhere; otherwise the Clip object that the
        // driver was given decides for each pixel.
        ref::Paint(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); },
            ref::BrushModel{brush.get(), origin}, mix);
        return Same("DrvPaint", text, ok, target, model);
    });
}

// DrvBitBlt with every ingredient: ROP4 with and without a mask, pattern brushes, sources of
// this depth or another (through a table or as they are), the target itself as the source.
TEST_P(Raster, BitBltMatchesModel) {
    // In most entries both bytes are equal, so a mask changes nothing. 0xAAF0, 0xCCAA and 0xAACC
    // have different bytes and depend on it. Whether a mask is passed is drawn separately, so the
    // two meet in every combination.
    static constexpr ULONG kRop4s[] = {0xCCCC, 0xAAF0, 0xF0F0, 0x6666, 0x8888, 0xEEEE, 0x3333,
                                       0x5A5A, 0xB8B8, 0x5555, 0x0000, 0xFFFF, 0xCCAA, 0xAACC};
    ForEachCase(Bpp(), 2, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        Bitmap model = target;
        const bool sameSurface = c.Chance(25);
        const ULONG sourceBpp =
            c.Chance(60) ? Bpp() : kDepths[c.Int(0, static_cast<LONG>(std::size(kDepths)) - 1)];
        Bitmap source = c.MakeBitmap(sourceBpp, 30, 20);
        Bitmap mask = c.MakeBitmap(1, 30, 20);
        const bool useMask = c.Chance(50);
        const ROP4 rop4 = c.Chance(70) ? kRop4s[c.Int(0, std::size(kRop4s) - 1)]
                                       : static_cast<ROP4>(c.Int(0, 0xFFFF));
        Xlate xlate = Xlate::Trivial();
        // Kind 0 passes a null translation, 1 a trivial object and 2 a table. A copy within the
        // target has no table.
        int xlateKind = sameSurface ? c.Int(0, 1) : c.Int(0, 2);
        std::optional<std::vector<ULONG>> modelTable;
        if (xlateKind == 2) {
            // The table may be shorter than the range of source values or up to two entries
            // longer. At 4 bits it has 0 to 18 entries, so values beyond its end occur too.
            std::vector<ULONG> entries(c.Int(0, sourceBpp >= 16 ? 40 : (1 << sourceBpp) + 2));
            for (ULONG& e : entries)
                e = c.Value(Bpp());
            xlate = Xlate::Table(entries);
            modelTable = entries;
        }
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        auto brush = c.MakeBrush(Bpp(), &text);
        brush->target = target.Surface();
        RECTL rect = c.Rect(target.Width(), target.Height());
        const Bitmap& src = sameSurface ? target : source;
        POINTL srcOrigin{c.Int(-3, src.Width()), c.Int(-3, src.Height())};
        if (c.Chance(70)) { // mostly inside the source
            // If the rectangle is larger than the source, the upper bound would be negative; the
            // limit of 0 keeps the range valid and starts the copy at the source's edge.
            srcOrigin.x = c.Int(0, std::max<LONG>(0, src.Width() - (rect.right - rect.left)));
            srcOrigin.y = c.Int(0, std::max<LONG>(0, src.Height() - (rect.bottom - rect.top)));
        }
        POINTL maskOrigin{c.Int(-2, 10), c.Int(-2, 10)};
        POINTL brushOrigin{c.Int(-9, 9), c.Int(-9, 9)};
        std::ostringstream out;
        // The description is written before the call, while the parameters still hold what the
        // driver is about to receive.
        out << " rop4=0x" << std::hex << rop4 << std::dec << " rect=(" << rect.left << ","
            << rect.top << "," << rect.right << "," << rect.bottom << ") src=" << sourceBpp << "bpp"
            << (sameSurface ? "(target)" : "") << " at " << srcOrigin.x << "," << srcOrigin.y
            << " mask=" << useMask << " xlate=" << xlateKind << " target " << target.Width() << "x"
            << target.Height();
        text += out.str();

        SURFOBJ* targetSurface = target.Surface();
        // Passing the very same surface pointer twice is what makes this a copy within one bitmap.
        SURFOBJ* sourceSurface = sameSurface ? targetSurface : source.Surface();
        const BOOL ok =
            table_.DrvBitBlt(targetSurface, sourceSurface, useMask ? mask.Surface() : nullptr,
                             clip ? clip->Object() : nullptr, xlateKind ? xlate.Object() : nullptr,
                             &rect, &srcOrigin, &maskOrigin, brush->Object(), &brushOrigin, rop4);

        ref::BlitModel blit;
        // When the target is its own source, the reference must read its own copy, because the
        // driver has already changed the target by now.
        blit.source = sameSurface ? &model : &source;
        blit.mask = useMask ? &mask : nullptr;
        blit.table = modelTable;
        blit.targetRect = rect;
        // The source rectangle gets the size of the target rectangle, so the general blit model
        // does not stretch here.
        blit.sourceRect = RECTL{srcOrigin.x, srcOrigin.y, srcOrigin.x + rect.right - rect.left,
                                srcOrigin.y + rect.bottom - rect.top};
        blit.maskOrigin = maskOrigin;
        blit.brush = ref::BrushModel{brush.get(), brushOrigin};
        blit.rop4 = rop4;
        ref::Blit(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); }, blit);
        // Source and mask are inputs, so a write around their pixels is a fault of the driver even
        // when the target comes out right.
        if (!source.GuardsIntact() || !mask.GuardsIntact())
            return ::testing::AssertionFailure() << "source or mask guards changed:" << text;
        return Same("DrvBitBlt", text, ok, target, model);
    });
}

// Copies within one surface in every direction, through DrvCopyBits.
TEST_P(Raster, OverlappingCopiesMatchModel) {
    ForEachCase(Bpp(), 3, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        Bitmap model = target;
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        RECTL rect = c.Rect(target.Width(), target.Height(), 1);
        // A shift of at most 3 pixels each way makes source and target overlap in most cases.
        // Copying in the wrong direction would then read pixels that were already overwritten, and
        // the result would differ from the model.
        POINTL origin{rect.left + c.Int(-3, 3), rect.top + c.Int(-3, 3)};
        text += " shift=" + std::to_string(origin.x - rect.left) + "," +
                std::to_string(origin.y - rect.top);
        SURFOBJ* surface = target.Surface();
        const BOOL ok = table_.DrvCopyBits(surface, surface, clip ? clip->Object() : nullptr,
                                           nullptr, &rect, &origin);
        ref::BlitModel blit;
        // The remaining fields keep their defaults, which have to mean a plain copy without mask,
        // table or transparency.
        blit.source = &model;
        blit.targetRect = rect;
        blit.sourceRect = RECTL{origin.x, origin.y, origin.x + rect.right - rect.left,
                                origin.y + rect.bottom - rect.top};
        ref::Blit(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); }, blit);
        return Same("DrvCopyBits", text, ok, target, model);
    });
}

// DrvAnyBlt stretches and shrinks; DrvTransparentBlt adds the transparent colour.
TEST_P(Raster, StretchAndTransparentBlitsMatchModel) {
    ForEachCase(Bpp(), 4, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        Bitmap model = target;
        const ULONG sourceBpp = c.Chance(70) ? Bpp() : 4;
        Bitmap source = c.MakeBitmap(sourceBpp, 25, 18);
        Bitmap mask = c.MakeBitmap(1, 40, 30);
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        auto brush = c.MakeBrush(Bpp(), &text);
        brush->target = target.Surface();
        RECTL dst = c.Rect(target.Width(), target.Height(), 3);
        RECTL src{c.Int(0, source.Width() - 1), c.Int(0, source.Height() - 1), 0, 0};
        // The right edge is at least one past the left, so the source rectangle is not empty. One
        // time in ten it may reach up to two pixels beyond the bitmap.
        src.right = c.Int(src.left + 1, source.Width() + (c.Chance(10) ? 2 : 0));
        src.bottom = c.Int(src.top + 1, source.Height() + (c.Chance(10) ? 2 : 0));
        std::optional<std::vector<ULONG>> modelTable;
        Xlate xlate = Xlate::Trivial();
        // Different depths need a table to give the values a meaning in the target. Its 16 entries
        // cover a 4-bit source completely; for deeper sources most values lie beyond it and turn
        // into 0.
        if (sourceBpp != Bpp() || c.Chance(30)) {
            std::vector<ULONG> entries(16);
            for (ULONG& e : entries)
                e = c.Value(Bpp());
            xlate = Xlate::Table(entries);
            modelTable = entries;
        }
        const bool transparent = c.Chance(40);
        // DrvTransparentBlt takes neither a mask nor a ROP, so the model must be given no mask and
        // a plain copy in that case.
        const bool useMask = !transparent && c.Chance(40);
        const ROP4 rop4 = transparent ? 0xCCCC : c.Chance(50) ? 0xCCCC : c.Int(0, 0xFFFF);
        // Taking the colour from a source pixel ensures that it occurs in the bitmap; a random
        // 32-bit value would hardly ever match.
        const ULONG transColour = source.Get(c.Int(0, source.Width() - 1), 0);
        POINTL maskOrigin{c.Int(-2, 5), c.Int(-2, 5)};
        POINTL brushOrigin{c.Int(-9, 9), c.Int(-9, 9)};
        std::ostringstream out;
        out << (transparent ? " transparent" : " anyblt") << " rop4=0x" << std::hex << rop4
            << std::dec << " dst=(" << dst.left << "," << dst.top << "," << dst.right << ","
            << dst.bottom << ") src=(" << src.left << "," << src.top << "," << src.right << ","
            << src.bottom << ") mask=" << useMask;
        text += out.str();
        BOOL ok;
        if (transparent)
            ok = table_.DrvTransparentBlt(target.Surface(), source.Surface(),
                                          clip ? clip->Object() : nullptr, xlate.Object(), &dst,
                                          &src, transColour);
        else
            ok = table_.DrvAnyBlt(target.Surface(), source.Surface(),
                                  useMask ? mask.Surface() : nullptr,
                                  clip ? clip->Object() : nullptr, xlate.Object(), nullptr, &dst,
                                  &src, &maskOrigin, brush->Object(), &brushOrigin, rop4, 0, 0);
        ref::BlitModel blit;
        blit.source = &source;
        blit.mask = useMask ? &mask : nullptr;
        blit.table = modelTable;
        blit.targetRect = dst;
        blit.sourceRect = src;
        blit.maskOrigin = maskOrigin;
        blit.brush = ref::BrushModel{brush.get(), brushOrigin};
        blit.rop4 = rop4;
        blit.transparent = transparent;
        blit.transparentColour = transColour;
        ref::Blit(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); }, blit);
        return Same(transparent ? "DrvTransparentBlt" : "DrvAnyBlt", text, ok, target, model);
    });
}

TEST_P(Raster, StrokesMatchModel) {
    ForEachCase(Bpp(), 5, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        Bitmap model = target;
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        auto brush =
            c.Chance(80) ? std::make_unique<Brush>(c.Value(Bpp())) : c.MakeBrush(Bpp(), &text);
        brush->target = target.Surface();
        std::vector<ref::Figure> figures(c.Int(1, 3));
        for (ref::Figure& f : figures) {
            // A figure may consist of a single point, and points lie up to 8 pixels outside the
            // target, so strokes have to be cut at its edges without shifting their steps.
            for (int i = c.Int(1, 6); i > 0; --i)
                f.points.push_back(
                    Fix(c.Int(-8, target.Width() + 8), c.Int(-8, target.Height() + 8)));
            f.closed = c.Chance(50);
        }
        const MIX mix = static_cast<MIX>(c.Chance(50) ? 13 : c.Int(1, 16));
        text += " mix=" + std::to_string(mix) + " figures=" + std::to_string(figures.size());
        // The driver gets the figures split into up to three records while the reference gets them
        // whole, so a segment lost or doubled where two records meet shows up as a difference.
        Path path(Records(figures, static_cast<size_t>(c.Int(1, 3))));
        POINTL origin{c.Int(-5, 5), c.Int(-5, 5)};
        LINEATTRS attributes{};
        const BOOL ok =
            table_.DrvStrokePath(target.Surface(), path.Object(), clip ? clip->Object() : nullptr,
                                 nullptr, brush->Object(), &origin, &attributes, mix);
        ref::Stroke(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); }, figures,
            ref::BrushModel{brush.get(), origin}, mix);
        return Same("DrvStrokePath", text, ok, target, model);
    });
}

// Polygons with fractional 28.4 points, several figures, both fill modes.
TEST_P(Raster, FillsMatchModel) {
    ForEachCase(Bpp(), 6, [&](RandomCase& c) {
        std::string text;
        Bitmap target = c.MakeBitmap(Bpp());
        Bitmap model = target;
        auto clip = c.MakeClip(target.Width(), target.Height(), &text);
        auto brush = c.MakeBrush(Bpp(), &text);
        brush->target = target.Surface();
        std::vector<ref::Figure> figures(c.Int(1, 3));
        const bool whole = c.Chance(50);
        for (ref::Figure& f : figures) {
            // Two points enclose no area, so figures that must stay unfilled are among the cases.
            for (int i = c.Int(2, 7); i > 0; --i) {
                const LONG x = c.Int(-5 * 16, (target.Width() + 5) * 16);
                const LONG y = c.Int(-5 * 16, (target.Height() + 5) * 16);
                // Clearing the low four bits rounds down to a whole pixel, also below zero: -20
                // becomes -32. Whole points put corners and edges exactly on pixel centres, where
                // the rules for ties decide; fractional ones test the edge positions in between.
                f.points.push_back(whole ? POINTFIX{x & ~15, y & ~15} : POINTFIX{x, y});
            }
            f.closed = c.Chance(50); // a fill closes every figure anyway
        }
        const bool winding = c.Chance(50);
        const MIX mix = static_cast<MIX>(c.Chance(50) ? 13 : c.Int(1, 16));
        text += " mix=" + std::to_string(mix) + (winding ? " winding" : " alternate") +
                (whole ? " whole" : " fractional");
        Path path(Records(figures, static_cast<size_t>(c.Int(1, 3))));
        POINTL origin{c.Int(-5, 5), c.Int(-5, 5)};
        const BOOL ok = table_.DrvFillPath(
            target.Surface(), path.Object(), clip ? clip->Object() : nullptr, brush->Object(),
            &origin, mix, winding ? FP_WINDINGMODE : FP_ALTERNATEMODE);
        ref::Fill(
            model, [&](LONG x, LONG y) { return !clip || clip->Contains(x, y); }, figures,
            ref::BrushModel{brush.get(), origin}, mix, winding);
        return Same("DrvFillPath", text, ok, target, model);
    });
}

} // namespace
} // namespace display_test
