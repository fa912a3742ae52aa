// Regions against a pixel-set model, and device contexts' clip regions (the clip reaches the
// drawing as rectangles that cover exactly the region).
#include <random>

#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// Checks region handles against a plain model, a grid of bits with one bit per pixel. The random
// test builds a region and a model from the same rectangles, combines both step by step, and
// compares pixels, region type and bounding box after each step. Two further tests use fixed
// shapes: one moves, copies and misuses regions, the other draws through a device context's clip
// and reads the bitmap back. Rectangles are half-open throughout, so the right and bottom edges
// lie just outside.
constexpr int kGrid = 24;
using PixelSet = std::vector<bool>;

// Edges are cut to the grid, and a rectangle whose right is not beyond its left, or bottom not
// beyond its top, gives an empty set. Callers therefore put the edges in order first: without
// that, left 9 and right 4 would model nothing.
PixelSet SetOf(const RECT& r) {
    PixelSet s(kGrid * kGrid, false);
    for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, kGrid); ++y)
        for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, kGrid); ++x)
            s[y * kGrid + x] = true;
    return s;
}

PixelSet Apply(const PixelSet& a, const PixelSet& b, int mode) {
    PixelSet out(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        switch (mode) {
        case RGN_AND:
            out[i] = a[i] && b[i];
            break;
        case RGN_OR:
            out[i] = a[i] || b[i];
            break;
        case RGN_XOR:
            out[i] = a[i] != b[i];
            break;
        case RGN_DIFF:
            out[i] = a[i] && !b[i];
            break;
        // Other modes keep the first set, which is also what RGN_COPY means; the random test
        // passes only modes 1 to 4.
        default:
            out[i] = a[i];
            break;
        }
    }
    return out;
}

// Asks about each grid pixel in turn. A part of the region outside the grid would go unnoticed, so
// the tests keep their coordinates between 0 and kGrid.
PixelSet SetOf(HRGN region) {
    PixelSet s(kGrid * kGrid);
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            s[y * kGrid + x] = PtInRegion(region, x, y) != FALSE;
    return s;
}

// Seeded: a failing case names its seed and step.
TEST(GdiRegion, CombinationsMatchThePixelModel) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // The range includes 24, since that is a valid exclusive right or bottom edge. Edges may
        // come out swapped or equal, so reversed and empty rectangles are tried too.
        std::uniform_int_distribution<int> coord(0, kGrid);
        auto randomRect = [&] {
            return RECT{coord(random), coord(random), coord(random), coord(random)};
        };
        RECT first = randomRect();
        HRGN region = CreateRectRgnIndirect(&first);
        // A region accepts its corners in either order, so the model sorts them: (9, 2, 4, 7)
        // counts as (4, 2, 9, 7).
        PixelSet model =
            SetOf(RECT{std::min(first.left, first.right), std::min(first.top, first.bottom),
                       std::max(first.left, first.right), std::max(first.top, first.bottom)});
        for (int step = 0; step < 12; ++step) {
            RECT r = randomRect();
            HRGN other = CreateRectRgn(r.left, r.top, r.right, r.bottom);
            // The RGN_ modes used here are numbered 1 to 4, so step 0 is AND and step 5 is 1 + 5 %
            // 4 = 2, an OR.
            const int mode = 1 + step % 4; // AND, OR, XOR, DIFF
            // The region is both the target and the first source, so the result must not overwrite
            // what is still being read.
            const int type = CombineRgn(region, region, other, mode);
            model = Apply(model,
                          SetOf(RECT{std::min(r.left, r.right), std::min(r.top, r.bottom),
                                     std::max(r.left, r.right), std::max(r.top, r.bottom)}),
                          mode);
            ASSERT_EQ(SetOf(region), model) << "seed " << seed << " step " << step;
            const long count = std::count(model.begin(), model.end(), true);
            RECT box{};
            ASSERT_EQ(GetRgnBox(region, &box), type);
            if (count == 0) {
                ASSERT_EQ(type, NULLREGION);
            } else {
                ASSERT_NE(type, NULLREGION);
                // The box is the tightest around the set; a simple region is its box.
                int minX = kGrid, minY = kGrid, maxX = -1, maxY = -1;
                // Turns the index back into a pixel: 50 is column 50 % 24 = 2, row 50 / 24 = 2.
                for (int i = 0; i < kGrid * kGrid; ++i)
                    if (model[i]) {
                        minX = std::min(minX, i % kGrid);
                        maxX = std::max(maxX, i % kGrid);
                        minY = std::min(minY, i / kGrid);
                        maxY = std::max(maxY, i / kGrid);
                    }
                ASSERT_EQ(box.left, minX);
                ASSERT_EQ(box.right, maxX + 1);
                ASSERT_EQ(box.top, minY);
                ASSERT_EQ(box.bottom, maxY + 1);
                // A box of 3 by 2 with 6 pixels set is full and must be simple; with 5 set it must
                // be complex.
                const bool full = count == long(box.right - box.left) * (box.bottom - box.top);
                ASSERT_EQ(type == SIMPLEREGION, full);
                ASSERT_EQ(RectInRegion(region, &box), TRUE);
            }
            DeleteObject(other);
        }
        DeleteObject(region);
    }
}

TEST(GdiRegion, OffsetCopyAndErrors) {
    HRGN a = CreateRectRgn(0, 0, 4, 4);
    HRGN b = CreateRectRgn(2, 2, 6, 6);
    HRGN c = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetRgnBox(c, nullptr), ERROR);
    RECT box{};
    EXPECT_EQ(GetRgnBox(c, &box), NULLREGION);
    // The two squares overlap in 2..4 on both axes. Moved by (10, -2), that gap lies at 12..14
    // across and 0..2 down, which is why (12, 0) is outside, while (15, 3) is the old (5, 5) from
    // b.
    EXPECT_EQ(CombineRgn(c, a, b, RGN_XOR), COMPLEXREGION);
    EXPECT_EQ(OffsetRgn(c, 10, -2), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(c, 10, -2));
    EXPECT_FALSE(PtInRegion(c, 12, 0)) << "the overlap left the XOR";
    EXPECT_TRUE(PtInRegion(c, 15, 3));
    // A copy reads only the first source, so a null second one is accepted.
    EXPECT_EQ(CombineRgn(c, b, nullptr, RGN_COPY), SIMPLEREGION);
    // Touches b's corner at (6, 6), which is exclusive, so no pixel is shared.
    const RECT outside{6, 6, 9, 9};
    EXPECT_FALSE(RectInRegion(c, &outside));
    EXPECT_EQ(CombineRgn(c, a, b, 99), ERROR);
    EXPECT_EQ(CombineRgn(c, a, reinterpret_cast<HRGN>(0x99), RGN_OR), ERROR);
    EXPECT_EQ(OffsetRgn(reinterpret_cast<HRGN>(0x99), 1, 1), ERROR);
    for (HRGN r : {a, b, c})
        DeleteObject(r);
}

TEST(GdiRegion, ClipCallsShapeWhatIsDrawn) {
    const Format f = AllFormats()[3]; // 8 bits
    Canvas canvas(f, 30, 20);
    ASSERT_TRUE(canvas.Valid());
    const ULONG white = Encode(f, RGB(255, 255, 255));
    const ULONG ink = Encode(f, RGB(255, 0, 0));
    canvas.Fill(white);
    HDC dc = canvas.dc();
    EXPECT_EQ(IntersectClipRect(dc, 2, 2, 20, 15), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(dc, 5, 5, 8, 8), COMPLEXREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 15);
    // The device context keeps its own copy of a selected region.
    HRGN extra = CreateRectRgn(25, 0, 30, 20);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    SelectedBrush brush(dc, RGB(255, 0, 0));
    // Saved before the region is selected, so that the restore below brings back the rectangle
    // with its hole.
    SaveDC(dc);
    // Selecting a region returns its complexity, not the object selected before.
    EXPECT_EQ(SelectObject(dc, extra), reinterpret_cast<HGDIOBJ>(SIMPLEREGION));
    // Moves the caller's region to columns 0 to 4. If the device context shared it, the ink would
    // appear there and not from column 25 on.
    OffsetRgn(extra, -25, 0);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 30, 20, PATCOPY));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(canvas.At(x, y), x >= 25 ? ink : white) << x << "," << y;
    RestoreDC(dc, -1);
    canvas.Fill(white);
    EXPECT_TRUE(PatBlt(dc, 0, 0, 30, 20, PATCOPY));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            const bool inside =
                x >= 2 && x < 20 && y >= 2 && y < 15 && !(x >= 5 && x < 8 && y >= 5 && y < 8);
            ASSERT_EQ(canvas.At(x, y), inside ? ink : white) << x << "," << y;
        }
    // A null region removes the clip, so the clip box grows back to the whole 30-pixel width.
    EXPECT_EQ(SelectClipRgn(dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HRGN>(0x4242)), nullptr);
    DeleteObject(extra);
    DeleteObject(copy);
}

} // namespace
