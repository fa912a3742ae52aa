// Lines and polygon fills on engine bitmaps against the pixel rules: the line steps in every
// octant with their ties, closed figures and double visits, clipping of long lines, polygon
// vertices on pixel centres, both fill modes on a self-intersecting star, and random paths
// against a model with the fast paths on and off.
#include "eng_test_support.h"

#include <cmath>
#include <numbers>
#include <set>
#include <utility>

namespace {

using namespace engtest;
namespace eng = gwes::eng;
using Pixels = std::set<std::pair<LONG, LONG>>;

template <class F>
void BothPaths(F&& body) {
    // The switch is global to the engine, so it is put back to true after the loop for the tests
    // that follow. A failing ASSERT inside a lambda body returns from that lambda only, so the
    // second pass and the reset still happen.
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast paths" : "reference paths");
        eng::SetFastPaths(fast);
        body();
    }
    eng::SetFastPaths(true);
}

// Collects the pixels that are not zero. This equals the pixels drawn only if the surface was
// filled with 0 first and the colour has a bit set within the surface's depth.
Pixels SetPixels(const GuardedSurface& s) {
    Pixels out;
    for (LONG y = 0; y < s.height(); ++y)
        for (LONG x = 0; x < s.width(); ++x)
            if (s.Get(x, y) != 0)
                out.insert({x, y});
    return out;
}

// ---- The model -------------------------------------------------------------------------------

// floor(a / b) for b > 0, written without the engine's helpers.
int64_t ModelFloor(int64_t a, int64_t b) {
    // Integer division truncates towards zero, so negative values are negated, rounded up and
    // negated back: for -7 / 2 this is -((7 + 1) / 2) = -4, where plain division would give -3.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The steps of a segment, end point excluded.
std::vector<std::pair<LONG, LONG>> ModelSteps(LONG x0, LONG y0, LONG x1, LONG y1) {
    std::vector<std::pair<LONG, LONG>> out;
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // n is the length along the major axis and so the number of steps. For a zero-length segment
    // it is 0, the loop does not run, and the divisions by 2n are not reached.
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t i = 0; i < n; ++i) {
        // The major coordinate moves by 1 per step; the minor one is floor(i * d / n + 1/2),
        // scaled by 2n to stay in integers. A tie therefore goes to the larger coordinate
        // whichever way the line runs. From (5,5) to (9,7), step 1 gives floor((4 + 4) / 8) = 1,
        // so y is 6; towards (9,3) it gives floor((-4 + 4) / 8) = 0, so y stays 5.
        if (std::llabs(dx) >= std::llabs(dy))
            out.push_back({static_cast<LONG>(x0 + i * (dx > 0 ? 1 : -1)),
                           static_cast<LONG>(y0 + ModelFloor(2 * i * dy + n, 2 * n))});
        else
            out.push_back({static_cast<LONG>(x0 + ModelFloor(2 * i * dx + n, 2 * n)),
                           static_cast<LONG>(y0 + i * (dy > 0 ? 1 : -1))});
    }
    return out;
}

// Whether pixel (x, y)'s centre is inside polygons given in 28.4: each edge is oriented
// downwards, its crossing point x0 + (yc - y0)(x1 - x0)/(y1 - y0) compared with the centre by
// cross-multiplication.
bool ModelInside(const std::vector<std::vector<POINTFIX>>& polygons, LONG x, LONG y, bool winding) {
    // 28.4 counts sixteenths of a pixel, so a centre lies 8 units past the pixel's corner: pixel 1
    // has its centre at 24.
    const int64_t xc = 16 * int64_t{x} + 8, yc = 16 * int64_t{y} + 8;
    int count = 0, wind = 0;
    for (const auto& poly : polygons) {
        // The index wraps, so the last vertex joins the first and a polygon is closed whether or
        // not its path says so.
        for (size_t i = 0; i < poly.size(); ++i) {
            POINTFIX a = poly[i], b = poly[(i + 1) % poly.size()];
            if (a.y == b.y)
                continue;
            const int direction = b.y > a.y ? 1 : -1;
            // After the swap b.y - a.y is positive, which lets the crossing test multiply by it
            // without turning the comparison round. The original direction is kept for the winding
            // count.
            if (direction < 0)
                std::swap(a, b);
            // The lower end is left out, so where two edges meet on a row of centres, one ending
            // and one starting there, the crossing counts once. Counting it twice would break the
            // parity to the right of the vertex.
            if (!(a.y <= yc && yc < b.y))
                continue;
            // crossing <= xc  <=>  a.x*(b.y-a.y) + (yc-a.y)*(b.x-a.x) <= xc*(b.y-a.y)
            if (int64_t{a.x} * (b.y - a.y) + (yc - a.y) * (b.x - a.x) <= xc * (b.y - a.y)) {
                // Crossings at or left of the centre count. With vertical edges at 24 and 56, the
                // centre 24 has one crossing and is inside, while the centre 56 has two and is
                // outside.
                ++count;
                wind += direction;
            }
        }
    }
    return winding ? wind != 0 : (count % 2) == 1;
}

// ---- Lines -------------------------------------------------------------------------------------

struct LineCase {
    const char* name;
    POINT from, to;
    // The end point is left out. The test compares these as a set, so their order does not matter.
    std::vector<std::pair<LONG, LONG>> pixels;
};

TEST(EngStroke, LinesStepInEveryOctantWithTheirTies) {
    const std::vector<LineCase> cases = {
        {"x major, down right", {5, 5}, {9, 7}, {{5, 5}, {6, 6}, {7, 6}, {8, 7}}},
        {"x major, down left", {5, 5}, {1, 7}, {{5, 5}, {4, 6}, {3, 6}, {2, 7}}},
        {"x major, up right", {5, 5}, {9, 3}, {{5, 5}, {6, 5}, {7, 4}, {8, 4}}},
        {"x major, up left", {5, 5}, {1, 3}, {{5, 5}, {4, 5}, {3, 4}, {2, 4}}},
        {"y major, down right", {5, 5}, {7, 9}, {{5, 5}, {6, 6}, {6, 7}, {7, 8}}},
        {"y major, down left", {5, 5}, {3, 9}, {{5, 5}, {5, 6}, {4, 7}, {4, 8}}},
        {"y major, up right", {5, 5}, {7, 1}, {{5, 5}, {6, 4}, {6, 3}, {7, 2}}},
        {"y major, up left", {5, 5}, {3, 1}, {{5, 5}, {5, 4}, {4, 3}, {4, 2}}},
        {"diagonal", {5, 5}, {8, 8}, {{5, 5}, {6, 6}, {7, 7}}},
        {"horizontal", {5, 5}, {8, 5}, {{5, 5}, {6, 5}, {7, 5}}},
        {"vertical up", {5, 5}, {5, 2}, {{5, 5}, {5, 4}, {5, 3}}},
        {"shallow", {5, 5}, {10, 6}, {{5, 5}, {6, 5}, {7, 5}, {8, 6}, {9, 6}}},
        {"shallow backwards", {5, 5}, {0, 4}, {{5, 5}, {4, 5}, {3, 5}, {2, 4}, {1, 4}}},
        {"zero length", {5, 5}, {5, 5}, {}},
    };
    for (ULONG bpp : AllDepths()) {
        for (const LineCase& c : cases) {
            // The 2-bit surface is stored bottom-up, so a negative lDelta is stepped over as well.
            GuardedSurface s(bpp, 12, 12, bpp == 2);
            s.Fill(0);
            TestPath path = PixelPath({{c.from, c.to}}, false);
            // (0xFFFFFFFF would mark a pattern brush.)
            TestBrush brush = SolidBrush(eng::AllOnes(Format(bpp)) & 0x00FFFFFF);
            // Code 7 is XOR, which on a zeroed surface leaves the brush colour. A pixel visited
            // twice would go back to 0 and be missing from the set.
            ASSERT_TRUE(
                eng::StrokePath(Callbacks(), s.so(), &path.po, nullptr, &brush.bo, nullptr, 7));
            EXPECT_EQ(SetPixels(s), Pixels(c.pixels.begin(), c.pixels.end()))
                << c.name << " at " << bpp << " bpp";
        }
    }
}

TEST(EngStroke, ClosedFiguresAndCrossingsMixOncePerStep) {
    // A closed triangle visits each pixel once: its corners are the segments' first steps.
    GuardedSurface s(8, 12, 12);
    s.Fill(0);
    TestPath triangle = PixelPath({{{2, 2}, {9, 2}, {5, 8}}}, true);
    TestBrush brush = SolidBrush(0x0F);
    ASSERT_TRUE(eng::StrokePath(Callbacks(), s.so(), &triangle.po, nullptr, &brush.bo, nullptr, 7));
    Pixels want;
    // The three sides in path order, the last one being the closing side that the path does not
    // list. Each side omits its end point, which the next side draws as its first step.
    for (auto [a, b] :
         {std::pair<POINT, POINT>{{2, 2}, {9, 2}}, {{9, 2}, {5, 8}}, {{5, 8}, {2, 2}}})
        for (auto p : ModelSteps(a.x, a.y, b.x, b.y))
            want.insert(p);
    // Under XOR a corner drawn by both of its sides would be 0 again, so equality also shows that
    // no pixel was visited twice.
    EXPECT_EQ(SetPixels(s), want);
    EXPECT_EQ(s.Get(2, 2), 0x0Fu);

    // Two figures crossing at (5, 5): XOR there twice leaves it as it was.
    GuardedSurface cross(8, 12, 12);
    cross.Fill(0);
    TestPath lines = PixelPath({{{2, 5}, {9, 5}}, {{5, 2}, {5, 9}}}, false);
    ASSERT_TRUE(
        eng::StrokePath(Callbacks(), cross.so(), &lines.po, nullptr, &brush.bo, nullptr, 7));
    EXPECT_EQ(cross.Get(5, 5), 0u);
    EXPECT_EQ(cross.Get(4, 5), 0x0Fu);
    EXPECT_EQ(cross.Get(5, 4), 0x0Fu);
    // Each line has 7 steps. The shared pixel cancels out and is lost from both, leaving 12.
    EXPECT_EQ(SetPixels(cross).size(), 7u + 7u - 2u);
}

// Random segments, clips and MIX codes against the model; long lines far off the surface too.
TEST(EngStroke, RandomPathsMatchTheModel) {
    // The seed is fixed, so a run repeats with the same standard library. Another library's
    // uniform_int_distribution may draw different cases from it.
    std::mt19937 rng(21);
    auto rand = [&](LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng); };
    for (int n = 0; n < 400; ++n) {
        const ULONG bpp = AllDepths()[static_cast<size_t>(rand(0, 6))];
        GuardedSurface s(bpp, rand(1, 25), rand(1, 15), rand(0, 1) == 1);
        s.Randomize(rng);
        GuardedSurface expected = s;
        // Every tenth case uses points up to 20000 away, where a line enters the small surface far
        // from its start. The step at the entry must still match the one the model reaches by
        // counting from the first point.
        const LONG reach = n % 10 == 0 ? 20000 : 30;
        std::vector<std::vector<POINT>> figures(static_cast<size_t>(rand(1, 3)));
        // A figure may have a single point, which gives no segment and draws nothing, open or
        // closed.
        for (auto& f : figures)
            for (int i = rand(1, 5); i > 0; --i)
                f.push_back(POINT{rand(-reach, reach), rand(-reach, reach)});
        const bool closed = rand(0, 1) == 1;
        TestPath path = PixelPath(figures, closed);
        const ULONG r2 = static_cast<ULONG>(rand(1, 16));
        const ULONG color = static_cast<ULONG>(rng());
        TestBrush brush = SolidBrush(color);
        // The rectangles leave columns 7 and 8 uncovered and do not overlap. The model mixes once
        // per step however many rectangles hold the pixel, so an overlap could make the two
        // disagree.
        TestClip clip = ComplexClip({RECTL{0, 0, 7, 40}, RECTL{9, 2, 40, 9}}, RECTL{0, 0, 40, 40});
        const bool clipped = rand(0, 1) == 1;
        const std::vector<RECTL> rects = ModelClipRects(clipped ? &clip : nullptr);
        // Applies one step to the expected surface. It reads the value left by earlier steps,
        // because most codes use the destination and a pixel crossed twice has to be mixed twice.
        auto mix = [&](LONG x, LONG y) {
            if (x < 0 || y < 0 || x >= s.width() || y >= s.height() || !InAnyRect(rects, x, y))
                return;
            const ULONG d = expected.Get(x, y);
            ULONG v = 0;
            // r2 - 1 is a four-entry truth table indexed by 2 * brush bit + destination bit. Code
            // 13 gives binary 1100, the brush bit itself; code 7 gives 0110, which is XOR.
            for (ULONG b = 0; b < bpp; ++b)
                v |= (((r2 - 1) >> (2 * ((color >> b) & 1) + ((d >> b) & 1))) & 1u) << b;
            expected.Set(x, y, v);
        };
        for (const auto& f : figures) {
            for (size_t i = 0; i + 1 < f.size(); ++i)
                for (auto [x, y] : ModelSteps(f[i].x, f[i].y, f[i + 1].x, f[i + 1].y))
                    mix(x, y);
            // A closed figure of two points runs back over its own line, and the pixels met on the
            // way back are mixed again.
            if (closed && f.size() > 1)
                for (auto [x, y] : ModelSteps(f.back().x, f.back().y, f[0].x, f[0].y))
                    mix(x, y);
        }
        ASSERT_TRUE(eng::StrokePath(Callbacks(), s.so(), &path.po, clipped ? &clip.co : nullptr,
                                    &brush.bo, nullptr, r2));
        ASSERT_EQ(FirstDifference(s, expected), "") << "case " << n << ", " << bpp << " bpp";
    }
}

TEST(EngStroke, AFigureSplitOverRecordsIsOneFigure) {
    // The same closed figure as one record and as three records.
    const std::vector<POINTFIX> points = {Fix(1, 1), Fix(10, 2), Fix(8, 9), Fix(2, 7)};
    TestPath whole;
    whole.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE, points});
    TestPath split;
    split.records.push_back({PD_BEGINSUBPATH, {points[0], points[1]}});
    // With no flags the record neither begins nor ends a figure, so its point is joined to the
    // last point of the record before it.
    split.records.push_back({0, {points[2]}});
    split.records.push_back({PD_ENDSUBPATH | PD_CLOSEFIGURE, {points[3]}});
    for (bool fill : {false, true}) {
        GuardedSurface a(8, 12, 12), b(8, 12, 12);
        a.Fill(0);
        b.Fill(0);
        TestBrush brush = SolidBrush(0x33);
        for (auto [surface, path] : {std::pair{&a, &whole}, std::pair{&b, &split}}) {
            // The fill uses code 13, which stores the brush colour, and the stroke uses XOR, so a
            // joint between records drawn twice would show as a hole.
            ASSERT_TRUE(fill ? eng::FillPath(Callbacks(), surface->so(), &path->po, nullptr,
                                             &brush.bo, nullptr, 13, FP_ALTERNATEMODE)
                             : eng::StrokePath(Callbacks(), surface->so(), &path->po, nullptr,
                                               &brush.bo, nullptr, 7));
        }
        EXPECT_EQ(FirstDifference(b, a), "") << (fill ? "fill" : "stroke");
        // Two blank surfaces would also be equal, so this makes sure that something was drawn.
        EXPECT_GT(SetPixels(a).size(), 20u);
    }
}

TEST(EngStroke, CurvesAndUnreadablePathsAreRefused) {
    GuardedSurface s(8, 4, 4);
    s.Fill(0);
    TestBrush brush = SolidBrush(1);
    TestPath curve;
    curve.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS,
                             {Fix(0, 0), Fix(1, 3), Fix(2, 3), Fix(3, 0)}});
    EXPECT_FALSE(eng::StrokePath(Callbacks(), s.so(), &curve.po, nullptr, &brush.bo, nullptr, 13));
    EXPECT_FALSE(eng::FillPath(Callbacks(), s.so(), &curve.po, nullptr, &brush.bo, nullptr, 13,
                               FP_WINDINGMODE));
    // A copy is changed because the shared callback table is const and serves the other tests.
    ENGCALLBACKS noPaths = Callbacks();
    noPaths.PATHOBJ_bEnum = nullptr;
    TestPath line = PixelPath({{{0, 0}, {3, 3}}}, false);
    EXPECT_FALSE(eng::StrokePath(noPaths, s.so(), &line.po, nullptr, &brush.bo, nullptr, 13));
    // A refusal has to come before any pixel is written, so that a caller can draw the path in
    // another way on an untouched surface.
    EXPECT_EQ(SetPixels(s), Pixels{});
}

// ---- Fills -------------------------------------------------------------------------------------

TEST(EngFill, VerticesOnPixelCentresAndCornersTakeTheHalfOpenPixels) {
    BothPaths([&] {
        // A square through the centres of (1,1) and (3,3), and one on the corners (1,1)-(3,3):
        // both take the pixels x, y in {1, 2}.
        const std::vector<std::vector<POINTFIX>> squares = {
            {{24, 24}, {56, 24}, {56, 56}, {24, 56}},
            {{16, 16}, {48, 16}, {48, 48}, {16, 48}},
        };
        for (const auto& square : squares) {
            // Reversing the vertices turns the direction of every edge but moves none, so the
            // covered pixels must stay the same.
            for (bool reversed : {false, true}) {
                GuardedSurface s(4, 6, 6);
                s.Fill(0);
                TestPath path;
                std::vector<POINTFIX> pts = square;
                if (reversed)
                    std::reverse(pts.begin(), pts.end());
                // There is no PD_CLOSEFIGURE here: a fill joins the last vertex to the first by
                // itself.
                path.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH, pts});
                TestBrush brush = SolidBrush(9);
                ASSERT_TRUE(eng::FillPath(Callbacks(), s.so(), &path.po, nullptr, &brush.bo,
                                          nullptr, 13, FP_ALTERNATEMODE));
                EXPECT_EQ(SetPixels(s), (Pixels{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
            }
        }
        // A triangle whose slanted edge passes exactly through centres: (x0 + ...) == xc counts.
        GuardedSurface t(8, 6, 6);
        t.Fill(0);
        TestPath triangle;
        triangle.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH,
                                    {{8, 8}, {88, 8}, {8, 88}}}); // centres (0,0),(5,0),(0,5)
        TestBrush brush = SolidBrush(1);
        ASSERT_TRUE(eng::FillPath(Callbacks(), t.so(), &triangle.po, nullptr, &brush.bo, nullptr,
                                  13, FP_WINDINGMODE));
        Pixels want;
        // On row y the slanted edge crosses at 88 - 16y, which is exactly the centre of pixel 5 -
        // y. That crossing counts and cancels the left edge, so the row ends one pixel earlier:
        // row 0 takes x from 0 to 4.
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < 5 - y; ++x)
                want.insert({x, y});
        EXPECT_EQ(SetPixels(t), want);
    });
}

// Gives the five corners of a star in 28.4, joined by straight edges that cross each other. The
// first corner is the top one, as y grows downwards and the angle starts at -pi / 2. Each further
// corner is two fifths of a turn on, and coordinates are rounded to the nearest sixteenth.
std::vector<POINTFIX> Star(LONG cx, LONG cy, double radius) {
    std::vector<POINTFIX> pts;
    for (int k = 0; k < 5; ++k) {
        const double angle =
            -std::numbers::pi / 2 + (k * 2) * (2 * std::numbers::pi / 5); // every second corner
        pts.push_back({static_cast<FIX>(std::lround((cx + radius * std::cos(angle)) * 16)),
                       static_cast<FIX>(std::lround((cy + radius * std::sin(angle)) * 16))});
    }
    return pts;
}

TEST(EngFill, TheStarsCentreIsInsideOnlyWhenWinding) {
    BothPaths([&] {
        for (bool winding : {false, true}) {
            GuardedSurface s(16, 41, 41);
            s.Fill(0);
            const auto star = Star(20, 20, 18.0);
            TestPath path;
            path.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH, star});
            TestBrush brush = SolidBrush(0xFFFF);
            ASSERT_TRUE(eng::FillPath(Callbacks(), s.so(), &path.po, nullptr, &brush.bo, nullptr,
                                      13, winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
            // The outline goes round the centre twice. The winding count there is 2, not zero, so
            // it is inside, while the number of crossings is even and puts it outside in alternate
            // mode.
            EXPECT_EQ(s.Get(20, 20), winding ? 0xFFFFu : 0u);
            EXPECT_EQ(s.Get(20, 5), 0xFFFFu); // the top spike is inside either way
            EXPECT_EQ(s.Get(1, 1), 0u);
            for (LONG y = 0; y < 41; ++y)
                for (LONG x = 0; x < 41; ++x)
                    ASSERT_EQ(s.Get(x, y) != 0, ModelInside({star}, x, y, winding))
                        << x << "," << y << (winding ? " winding" : " alternate");
        }
    });
}

// Random polygons (several, overlapping, fractional vertices) against the model in both modes,
// clipped, with patterns and MIX codes that read the destination.
TEST(EngFill, RandomPolygonsMatchTheModel) {
    std::mt19937 rng(33);
    auto rand = [&](LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng); };
    for (int n = 0; n < 300; ++n) {
        for (bool fast : {true, false}) {
            eng::SetFastPaths(fast);
            // Both passes of a case restart from the case number and so draw the same shapes. The
            // generator is assigned to rng because the rand lambda refers to that variable.
            std::mt19937 caseRng(static_cast<unsigned>(n));
            rng = caseRng;
            const ULONG bpp = AllDepths()[static_cast<size_t>(rand(0, 6))];
            GuardedSurface s(bpp, rand(1, 30), rand(1, 20), rand(0, 1) == 1);
            s.Randomize(rng);
            GuardedSurface expected = s;
            std::vector<std::vector<POINTFIX>> polys(static_cast<size_t>(rand(1, 3)));
            TestPath path;
            for (auto& poly : polys) {
                for (int i = rand(1, 7); i > 0; --i) {
                    // Half the vertices on whole or half pixels, the rest anywhere.
                    const LONG step = rand(0, 1) ? 8 : 1;
                    // Dividing and multiplying by step snaps towards zero to a multiple of 8, so
                    // 37 becomes 32. This makes vertices on centres and pixel edges common, where
                    // the half-open rules decide. The ranges reach from 2.5 pixels before the
                    // origin to past the largest surface.
                    poly.push_back({rand(-40, 520) / step * step, rand(-40, 360) / step * step});
                }
                path.records.push_back({PD_BEGINSUBPATH | PD_ENDSUBPATH, poly});
            }
            const bool winding = rand(0, 1) == 1;
            const ULONG r2 = rand(0, 2) == 0 ? 7u : 13u;
            GuardedSurface pattern(bpp, 3, 2);
            pattern.Randomize(rng);
            // Half the cases with a solid brush (spans filled at once), half with a pattern.
            const bool solid = rand(0, 1) == 1;
            // The mask keeps the colour from being 0xFFFFFFFF, which would mark a pattern brush.
            const ULONG color = static_cast<ULONG>(rng()) & 0x00FFFFFF;
            // The pattern brush keeps pointers to the records inside s and pattern and realises
            // itself when the engine first asks, so both surfaces must outlive the fill.
            TestBrush brush = solid ? SolidBrush(color) : PatternBrush(s.so(), pattern.so());
            ModelBrush model;
            model.solid = solid;
            model.color = color;
            model.w = 3;
            model.h = 2;
            for (LONG y = 0; y < 2; ++y)
                for (LONG x = 0; x < 3; ++x)
                    model.pattern.push_back(pattern.Get(x, y));
            // Negative origins are included, so the pattern lookup has to wrap downwards as well:
            // ModelMod(-1, 3) is 2.
            model.org = POINTL{rand(-9, 9), rand(-9, 9)};
            POINTL org = model.org;
            TestClip clip =
                ComplexClip({RECTL{0, 0, 11, 7}, RECTL{11, 0, 40, 3}, RECTL{2, 9, 25, 40}},
                            RECTL{0, 0, 40, 40});
            const bool clipped = rand(0, 1) == 1;
            const std::vector<RECTL> rects = ModelClipRects(clipped ? &clip : nullptr);
            // Unlike a stroke, a fill mixes each pixel at most once. All polygons are judged
            // together, so where they overlap the fill mode decides, and XOR is not applied once
            // per polygon.
            for (LONG y = 0; y < s.height(); ++y)
                for (LONG x = 0; x < s.width(); ++x)
                    if (InAnyRect(rects, x, y) && ModelInside(polys, x, y, winding))
                        expected.Set(
                            x, y, r2 == 13 ? model.At(x, y) : model.At(x, y) ^ expected.Get(x, y));
            ASSERT_TRUE(eng::FillPath(Callbacks(), s.so(), &path.po, clipped ? &clip.co : nullptr,
                                      &brush.bo, &org, r2,
                                      winding ? FP_WINDINGMODE : FP_ALTERNATEMODE));
            ASSERT_EQ(FirstDifference(s, expected), "")
                << "case " << n << (fast ? " fast" : " reference") << ", " << bpp << " bpp"
                << (winding ? ", winding" : ", alternate");
        }
    }
    // The last pass leaves the fast paths off, so they are turned on again for later tests.
    eng::SetFastPaths(true);
}

} // namespace
