// The scale tables, the zoom decision, the viewport and the choice of the member; the filter
// parameters; geometry the tables cannot describe.
#include <set>

#include "blit_support.h"

namespace blit_testing {
namespace {

// Drives BuildScaleTables through the fixture's Configure and inspects what it leaves on the
// device: the column and row maps with their first/last tables, the zoom flag, the viewport and
// the chosen blitter. A map takes a virtual line to a panel line; the first and last tables lead
// back from a panel line to the virtual lines it gathers. Some geometries pin exact values, and a
// wider set is checked for general properties. The last two tests mostly call SelectBlitter and
// SetFilterParameters directly.
class BlitTables : public BlitFixture {};

// Panel extents along the virtual x and y axes.
LONG AlongX(const Geometry& g) {
    // A quarter turn lays the virtual x axis along the panel's height: on a 240x320 panel the
    // result is 320 for 90 and 270, and 240 otherwise.
    return g.Rotation == 90 || g.Rotation == 270 ? g.PanelHeight : g.PanelWidth;
}
LONG AlongY(const Geometry& g) {
    return g.Rotation == 90 || g.Rotation == 270 ? g.PanelWidth : g.PanelHeight;
}

TEST_F(BlitTables, HalfSizePairsEveryLineFromIndexZero) {
    ASSERT_TRUE(Configure({240, 320, 16, 480, 640, 0, true, 50}));
    EXPECT_NE(device_.LiveConfig.Flags & CFG_ZOOM, 0u);
    // The bound is inclusive: the map also has an entry for the position just past the last
    // column, 480, which gives 240, one past the last panel column. Likewise RowMap[640] is 320.
    for (LONG i = 0; i <= 480; ++i)
        ASSERT_EQ(device_.Scale.Tables().ColumnMap[i], i / 2) << i;
    for (LONG j = 0; j <= 640; ++j)
        ASSERT_EQ(device_.Scale.Tables().RowMap[j], j / 2) << j;
    for (LONG k = 0; k < 240; ++k) {
        ASSERT_EQ(device_.Scale.Tables().ColumnFirst[k], 2 * k) << k;
        ASSERT_EQ(device_.Scale.Tables().ColumnLast[k], 2 * k + 1) << k;
    }
    for (LONG k = 0; k < 320; ++k) {
        ASSERT_EQ(device_.Scale.Tables().RowFirst[k], 2 * k) << k;
        ASSERT_EQ(device_.Scale.Tables().RowLast[k], 2 * k + 1) << k;
    }
    EXPECT_EQ(device_.State.Viewport.left, 0);
    EXPECT_EQ(device_.State.Viewport.top, 0);
    EXPECT_EQ(device_.State.Viewport.right, 480);
    EXPECT_EQ(device_.State.Viewport.bottom, 640);
    EXPECT_EQ(device_.Blitter, SelectBlitter(16, true, 0));
}

TEST_F(BlitTables, TurnedLandscapeRunsColumnsUpThePanel) {
    ASSERT_TRUE(Configure({240, 320, 16, 640, 480, 90, true, 0}));
    // The x axis is mirrored here, and the values fit 319 - i/2 cut toward zero: i = 1 gives
    // 318.5, so 318, and i = 639 gives -0.5, so 0. That leaves panel index 319 with one column and
    // index 0 with three.
    EXPECT_EQ(device_.Scale.Tables().ColumnMap[0], 319);
    EXPECT_EQ(device_.Scale.Tables().ColumnMap[1], 318);
    EXPECT_EQ(device_.Scale.Tables().ColumnMap[2], 318);
    for (LONG i : {637, 638, 639})
        EXPECT_EQ(device_.Scale.Tables().ColumnMap[i], 0) << i;
    EXPECT_EQ(device_.Scale.Tables().ColumnFirst[319], 0);
    EXPECT_EQ(device_.Scale.Tables().ColumnLast[319], 0);
    EXPECT_EQ(device_.Scale.Tables().ColumnFirst[0], 637);
    EXPECT_EQ(device_.Scale.Tables().ColumnLast[0], 639);
    for (LONG j = 0; j < 480; ++j)
        ASSERT_EQ(device_.Scale.Tables().RowMap[j], j / 2) << j;
}

// For every geometry: each map is monotone in steps of at most one, stays on the panel, starts
// at the panel's first line (or its last on a mirrored axis), covers the whole panel extent
// when the virtual extent is larger, and the first/last tables name exactly the virtual lines
// that map to each index (0 for indices no line reaches).
TEST_F(BlitTables, TablesDescribeTheirMaps) {
    struct Axis {
        const USHORT* map;
        const USHORT* first;
        const USHORT* last;
        LONG virtualExtent;
        LONG panelExtent;
        bool mirrored;
    };
    auto check = [](const Axis& a) {
        std::vector<LONG> first(static_cast<size_t>(a.panelExtent) + 1, -1), last(first);
        for (LONG i = 0; i < a.virtualExtent; ++i) {
            const LONG k = a.map[i];
            ASSERT_LT(k, a.panelExtent) << i;
            if (i > 0) {
                const LONG step = a.mirrored ? a.map[i - 1] - k : k - a.map[i - 1];
                ASSERT_TRUE(step == 0 || step == 1) << i;
            }
            if (first[static_cast<size_t>(k)] < 0)
                first[static_cast<size_t>(k)] = i;
            last[static_cast<size_t>(k)] = i;
        }
        ASSERT_EQ(a.map[0], a.mirrored ? a.panelExtent - 1 : 0);
        for (LONG k = 0; k <= a.panelExtent; ++k) {
            const bool hit = first[static_cast<size_t>(k)] >= 0;
            if (a.virtualExtent >= a.panelExtent && k < a.panelExtent) {
                ASSERT_TRUE(hit) << k;
            }
            ASSERT_EQ(a.first[k], hit ? first[static_cast<size_t>(k)] : 0) << k;
            ASSERT_EQ(a.last[k], hit ? last[static_cast<size_t>(k)] : 0) << k;
            // No index takes more than one line beyond its share, but for index 0 of a
            // mirrored axis, which takes the places from -1 to 1.
            const LONG share = (a.virtualExtent + a.panelExtent - 1) / a.panelExtent;
            if (hit) {
                ASSERT_LE(a.last[k] - a.first[k] + 1,
                          (a.mirrored && k == 0 ? 2 * share : share) + 1)
                    << k;
            }
        }
    };
    const Geometry cases[] = {
        {240, 320, 16, 480, 640, 0, true, 0},   {240, 320, 16, 480, 640, 90, true, 0},
        {240, 320, 16, 640, 480, 180, true, 0}, {240, 320, 16, 640, 480, 270, true, 0},
        {240, 320, 8, 720, 960, 0, true, 0},    {240, 320, 8, 500, 333, 90, true, 0},
        {240, 320, 4, 241, 321, 180, true, 0},  {240, 320, 4, 200, 900, 270, true, 0},
        {7, 5, 1, 23, 19, 90, true, 0},         {1, 1, 32, 9, 4, 180, true, 0},
        {160, 160, 2, 1000, 161, 0, true, 0},   {320, 240, 24, 65535, 300, 270, true, 0},
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(::testing::Message() << g);
        ASSERT_TRUE(Configure(g));
        check({device_.Scale.Tables().ColumnMap, device_.Scale.Tables().ColumnFirst,
               device_.Scale.Tables().ColumnLast, g.VirtualWidth, AlongX(g),
               g.Rotation == 90 || g.Rotation == 180});
        check({device_.Scale.Tables().RowMap, device_.Scale.Tables().RowFirst,
               device_.Scale.Tables().RowLast, g.VirtualHeight, AlongY(g),
               g.Rotation == 180 || g.Rotation == 270});
    }
}

TEST_F(BlitTables, NarrowAxisIsCopiedLineForLine) {
    // 200 columns on a 240-column panel: factor 1 along x, the rows still shrink.
    ASSERT_TRUE(Configure({240, 320, 16, 200, 640, 0, true, 0}));
    EXPECT_NE(device_.LiveConfig.Flags & CFG_ZOOM, 0u);
    for (LONG i = 0; i < 200; ++i) {
        ASSERT_EQ(device_.Scale.Tables().ColumnMap[i], i);
        ASSERT_EQ(device_.Scale.Tables().ColumnFirst[i], i);
        ASSERT_EQ(device_.Scale.Tables().ColumnLast[i], i);
    }
    // Mirrored, the image fills the last 200 columns.
    ASSERT_TRUE(Configure({240, 320, 16, 200, 640, 180, true, 0}));
    for (LONG i = 0; i < 200; ++i)
        ASSERT_EQ(device_.Scale.Tables().ColumnMap[i], 239 - i);
    // Column 199 lands on 239 - 199 = 40, so nothing reaches index 39 and it reads 0.
    EXPECT_EQ(device_.Scale.Tables().ColumnFirst[40], 199);
    EXPECT_EQ(device_.Scale.Tables().ColumnFirst[39], 0);
}

TEST_F(BlitTables, ZoomIsClearedWhenTheVirtualScreenFits) {
    const struct {
        Geometry geometry;
        RECTL viewport;
    } cases[] = {
        {{240, 320, 16, 240, 320, 0, true, 0}, {0, 0, 240, 320}},
        {{240, 320, 16, 320, 240, 90, true, 0}, {0, 0, 320, 240}},
        {{240, 320, 16, 200, 300, 180, true, 0}, {0, 0, 240, 320}},
        {{240, 320, 16, 0, 0, 270, true, 0}, {0, 0, 320, 240}},
    };
    // The order of the cases matters: the checks after the loop read what the last one, with zero
    // sizes at 270, left in LiveConfig.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.geometry);
        ASSERT_TRUE(Configure(c.geometry));
        EXPECT_EQ(device_.LiveConfig.Flags & CFG_ZOOM, 0u);
        EXPECT_EQ(device_.Blitter, SelectBlitter(16, false, c.geometry.Rotation));
        // The fixture gives this test its own device and none of the cases needs scaling, so the
        // tables are still unset.
        EXPECT_EQ(device_.Scale.Tables().ColumnMap, nullptr); // no scaled rebuild happened
        EXPECT_EQ(device_.State.Viewport.left, c.viewport.left);
        EXPECT_EQ(device_.State.Viewport.right, c.viewport.right);
        EXPECT_EQ(device_.State.Viewport.bottom, c.viewport.bottom);
        // It stays cleared for the next rebuild.
        ASSERT_TRUE(BuildScaleTables(device_));
        // The second rebuild is called directly because Configure would set the flag again from
        // the geometry.
        EXPECT_EQ(device_.LiveConfig.Flags & CFG_ZOOM, 0u);
    }
    // Zero sizes are the panel's extents along the virtual axes, stored back.
    EXPECT_EQ(device_.LiveConfig.Width, 320);
    EXPECT_EQ(device_.LiveConfig.Height, 240);
}

TEST_F(BlitTables, UnscaledViewportIsThePanelAtTheTopLeft) {
    ASSERT_TRUE(Configure({240, 320, 16, 640, 480, 90, false, 0}));
    EXPECT_EQ(device_.State.Viewport.left, 0);
    EXPECT_EQ(device_.State.Viewport.top, 0);
    EXPECT_EQ(device_.State.Viewport.right, 320);
    EXPECT_EQ(device_.State.Viewport.bottom, 240);
    EXPECT_EQ(device_.Blitter, SelectBlitter(16, false, 90));
}

TEST_F(BlitTables, GeometryTheTablesCannotHoldIsRefused) {
    // Extents fail from 65536, one more than a 16-bit table entry can hold. Zero is refused for
    // the panel but is absent among the virtual sizes, where it stands for the panel's extent.
    // Angles are not normalised: -90 and 360 are refused, the latter even without zoom.
    const Geometry cases[] = {
        {240, 320, 16, 65536, 640, 0, true, 0}, {240, 320, 16, 480, 65536, 0, true, 0},
        {240, 320, 16, -480, 640, 0, true, 0},  {240, 320, 16, 480, -1, 90, true, 0},
        {0, 320, 16, 480, 640, 0, true, 0},     {240, 0, 16, 480, 640, 0, true, 0},
        {70000, 320, 16, 480, 640, 0, true, 0}, {240, 320, 16, 480, 640, 45, true, 0},
        {240, 320, 16, 480, 640, -90, true, 0}, {240, 320, 16, 480, 640, 360, false, 0},
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(::testing::Message() << g);
        ASSERT_TRUE(Configure({240, 320, 16, 480, 640, 0, true, 0}));
        EXPECT_EQ(device_.State.PadState, 1u); // the pad was placed for the new geometry
        const ScaleSet before = device_.Scale.Tables();
        const RECTL viewport = device_.State.Viewport;
        // 7 is a marker: an accepted geometry sets PadState to 1, so a refused one that still
        // placed the pad would show.
        device_.State.PadState = 7;
        EXPECT_FALSE(Configure(g));
        EXPECT_EQ(device_.State.PadState, 7u); // and not for a refused one
        // Tables and viewport keep their old values, but the member is withdrawn, so there is
        // nothing left to blit with.
        EXPECT_EQ(device_.Blitter, nullptr);
        EXPECT_EQ(device_.Scale.Tables().ColumnMap, before.ColumnMap);
        EXPECT_EQ(device_.Scale.Tables().RowLast, before.RowLast);
        EXPECT_EQ(device_.State.Viewport.right, viewport.right);
        EXPECT_EQ(device_.State.Viewport.bottom, viewport.bottom);
    }
    // The largest extent is accepted.
    EXPECT_TRUE(Configure({240, 320, 16, 65535, 640, 0, true, 0}));
    EXPECT_EQ(device_.Scale.Tables().ColumnMap[65534], 239);
}

TEST_F(BlitTables, EachDepthRotationAndFamilyHasItsOwnMember) {
    // A set drops duplicates, so its size shows whether the members differ: 4 rotations, 7 depths
    // and 2 families make 56 only if no two are the same.
    std::set<BlitterFunction> members;
    for (LONG rotation : {0, 90, 180, 270}) {
        for (ULONG bpp : {1u, 2u, 4u, 8u, 16u, 24u, 32u})
            for (bool scaled : {false, true}) {
                const BlitterFunction member = SelectBlitter(bpp, scaled, rotation);
                ASSERT_NE(member, nullptr);
                members.insert(member);
                EXPECT_NE(reference::Member(bpp, scaled, rotation), nullptr);
            }
        for (ULONG bpp : {0u, 3u, 12u, 15u, 64u})
            EXPECT_EQ(SelectBlitter(bpp, true, rotation), nullptr) << bpp;
    }
    EXPECT_EQ(members.size(), 56u);
    for (LONG rotation : {45, -90, 360}) {
        EXPECT_EQ(SelectBlitter(16, true, rotation), nullptr);
        EXPECT_EQ(SelectBlitter(16, false, rotation), nullptr);
    }
    // A depth without members still builds the geometry; there is just nothing to blit with.
    EXPECT_TRUE(Configure({240, 320, 12, 480, 640, 0, true, 0}));
    EXPECT_EQ(device_.Blitter, nullptr);
    EXPECT_NE(device_.Scale.Tables().ColumnMap, nullptr);
}

// With a palette, the listed depths share the 24-bit white and masks. Without one, 1, 2 and 4 bits
// use a single mask of all the pixel's bits, (1 << bpp) - 1, so 4 bits gives 15; 16 bits uses
// 5-6-5 channels, and the other depths listed, 12 included, get the 24-bit values.
TEST_F(BlitTables, FilterParametersFollowDepthAndPalette) {
    const struct {
        ULONG bpp;
        bool palette;
        ULONG white;
        ULONG masks[3];
    } cases[] = {
        {8, true, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {2, true, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {16, true, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {1, false, 1, {1, 0, 0}},
        {2, false, 3, {3, 0, 0}},
        {4, false, 15, {15, 0, 0}},
        {16, false, 0xFFFF, {0xF800, 0x07E0, 0x001F}},
        {8, false, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {24, false, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {32, false, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
        {12, false, 0xFFFFFF, {0xFF0000, 0x00FF00, 0x0000FF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bpp << (c.palette ? " with palette" : ""));
        FilterParameters filter{};
        SetFilterParameters(&filter, c.bpp, c.palette);
        EXPECT_EQ(filter.White, c.white);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(filter.Mask[k], c.masks[k]) << k;
    }
}

} // namespace
} // namespace blit_testing
