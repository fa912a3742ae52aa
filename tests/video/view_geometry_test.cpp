// View geometry: the navigation pad's size and place, and the four conversions between panel
// and virtual coordinates, checked against what the blitters really draw.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FilterDevice.h"
#include "ViewGeometry.h"

// Comparison and printing of the platform's records, beside them for argument-dependent lookup.
static bool operator==(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static bool operator==(const POINTL& a, const POINTL& b) {
    return a.x == b.x && a.y == b.y;
}
static std::ostream& operator<<(std::ostream& out, const RECTL& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
static std::ostream& operator<<(std::ostream& out, const POINTL& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

namespace {

using namespace video;

constexpr LONG kMin = std::numeric_limits<LONG>::min();
constexpr LONG kMax = std::numeric_limits<LONG>::max();

RECTL ToPanel(RECTL r) {
    RectToPanel(Device(), &r, &r);
    return r;
}
RECTL ToVirtual(RECTL r) {
    RectToVirtual(Device(), &r, &r);
    return r;
}

// The module state of a display with a panel and a configuration, as an enable sets it, over a
// virtual frame buffer of 32-bit pixels in which every pixel holds a value of its own.
class ViewGeometryTest : public testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override {
        lock_.unlock();
        useDevice_.reset();
    }

    // A fresh filter device in force, its engine lock held as the refresh engine holds it.
    void Reset() {
        if (lock_.owns_lock())
            lock_.unlock();
        useDevice_.reset();
        device_ = std::make_unique<FilterDevice>();
        useDevice_.emplace(*device_);
        lock_ = std::unique_lock<EngineMutex>(device_->Lock);
    }

    // Sets the geometry and rebuilds it as a mode set does. The pad keeps its panel place.
    void Set(LONG pw, LONG ph, LONG vw, LONG vh, LONG rotation, bool zoom) {
        Device().State.PanelWidth = static_cast<ULONG>(pw);
        Device().State.PanelHeight = static_cast<ULONG>(ph);
        Device().State.BitsPerPixel = 32;
        Device().LiveConfig.Width = vw;
        Device().LiveConfig.Height = vh;
        Device().LiveConfig.Rotation = rotation;
        Device().LiveConfig.Flags = zoom ? CFG_ZOOM : 0;
        FilterParameters filter{};
        SetFilterParameters(&filter, 32, false);
        Device().Pdev.WhiteValue = filter.White;
        std::copy(std::begin(filter.Mask), std::end(filter.Mask), Device().ChannelMask);
        ASSERT_TRUE(BuildScaleTables(Device()));
        ASSERT_EQ((Device().LiveConfig.Flags & CFG_ZOOM) != 0, zoom);
    }

    // A virtual frame buffer (rows bottom-up, as the filter keeps it) whose pixel (x, y) holds
    // the value Tag(x, y), and a panel image filled with a value no blit writes.
    void FillBuffers() {
        const LONG vw = Device().LiveConfig.Width, vh = Device().LiveConfig.Height;
        virtualPixels_.assign(static_cast<size_t>(vw) * vh, 0);
        for (LONG y = 0; y < vh; ++y)
            for (LONG x = 0; x < vw; ++x)
                virtualPixels_[static_cast<size_t>(vh - 1 - y) * vw + x] = Tag(x, y);
        SURFOBJ& v = Device().Surfaces.VirtualSurface;
        v = {};
        v.sizlBitmap = SIZEL{vw, vh};
        v.pvBits = virtualPixels_.data();
        v.pvScan0 = virtualPixels_.data() + static_cast<size_t>(vh - 1) * vw;
        v.lDelta = -vw * 4;
        v.iBitmapFormat = BMF_32BPP;

        pw_ = static_cast<LONG>(Device().State.PanelWidth);
        ph_ = static_cast<LONG>(Device().State.PanelHeight);
        panelPixels_.assign(static_cast<size_t>(pw_) * ph_, kUntouched);
        panel_ = {};
        panel_.sizlBitmap = SIZEL{pw_, ph_};
        panel_.pvBits = panel_.pvScan0 = panelPixels_.data();
        panel_.lDelta = pw_ * 4;
        panel_.iBitmapFormat = BMF_32BPP;
    }

    // Values 1 ... VW * VH: never 0, never white, never the untouched mark.
    ULONG Tag(LONG x, LONG y) const {
        return static_cast<ULONG>(y * Device().LiveConfig.Width + x + 1);
    }
    POINTL OfTag(ULONG tag) const {
        const auto index = static_cast<LONG>(tag - 1);
        return {index % Device().LiveConfig.Width, index / Device().LiveConfig.Width};
    }

    static constexpr ULONG kUntouched = 0xAB000000; // no block average has a top byte

    std::unique_ptr<FilterDevice> device_;
    std::optional<ScopedDevice> useDevice_;
    std::unique_lock<EngineMutex> lock_;

    ULONG& PanelAt(LONG x, LONG y) { return panelPixels_[static_cast<size_t>(y) * pw_ + x]; }

    // Blits `rect` onto a panel of untouched pixels and returns the panel pixels it wrote.
    std::vector<POINTL> Written(const RECTL& rect) {
        std::fill(panelPixels_.begin(), panelPixels_.end(), kUntouched);
        EXPECT_NE(Device().Blitter, nullptr);
        if (Device().Blitter)
            Device().Blitter(Device().Frame(), &panel_, &rect);
        std::vector<POINTL> written;
        for (LONG y = 0; y < ph_; ++y)
            for (LONG x = 0; x < pw_; ++x)
                if (PanelAt(x, y) != kUntouched)
                    written.push_back({x, y});
        return written;
    }

    // True when `pixels` are exactly the pixels of `rect`.
    static bool CoversExactly(const std::vector<POINTL>& pixels, const RECTL& rect) {
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return pixels.empty();
        if (pixels.size() != static_cast<size_t>(rect.right - rect.left) *
                                 static_cast<size_t>(rect.bottom - rect.top))
            return false;
        return std::all_of(pixels.begin(), pixels.end(), [&](const POINTL& p) {
            return p.x >= rect.left && p.x < rect.right && p.y >= rect.top && p.y < rect.bottom;
        });
    }

    std::vector<ULONG> virtualPixels_;
    std::vector<ULONG> panelPixels_;
    SURFOBJ panel_{};
    LONG pw_ = 0, ph_ = 0;
};

// ---- Navigation pad --------------------------------------------------------------------------

TEST_F(ViewGeometryTest, PadTakesItsSizeAndDefaultCornerFromTheGeometry) {
    const struct {
        const char* label;
        LONG vw, vh, rotation;
        bool zoom;
        ULONG small;
        RECTL panel, virt;
    } cases[] = {
        {"scaled 480x640 at 0", 480, 640, 0, true, 1, {218, 272, 234, 288}, {436, 544, 468, 576}},
        {"1:1 480x640 at 0", 480, 640, 0, false, 0, {202, 256, 234, 288}, {202, 256, 234, 288}},
        {"1:1 640x480 at 90", 640, 480, 90, false, 0, {176, 6, 208, 38}, {282, 176, 314, 208}},
        // The default corner is the bottom right of the picture the user sees at every rotation.
        {"1:1 480x640 at 180", 480, 640, 180, false, 0, {6, 32, 38, 64}, {202, 256, 234, 288}},
        {"1:1 640x480 at 270", 640, 480, 270, false, 0, {32, 282, 64, 314}, {282, 176, 314, 208}},
        {"panel size at 0", 0, 0, 0, false, 1, {218, 272, 234, 288}, {218, 272, 234, 288}},
        {"scaled 640x480 at 90", 640, 480, 90, true, 1, {192, 6, 208, 22}, {595, 384, 627, 416}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Reset();
        Device().State.PadState = 7;
        Set(240, 320, c.vw, c.vh, c.rotation, c.zoom);
        EXPECT_EQ(Device().State.PadState, 1u);
        EXPECT_EQ(Device().State.PadSmall, c.small);
        EXPECT_EQ(Device().State.PadWidth, c.small ? 16u : 32u);
        EXPECT_EQ(Device().State.PadHeight, Device().State.PadWidth);
        EXPECT_EQ(Device().State.PadPanelRect, c.panel);
        EXPECT_EQ(Device().State.PadRect, c.virt);
        Device().Scale.Free();
    }
}

TEST_F(ViewGeometryTest, PadKeepsItsPanelPlaceAcrossRebuildsWithinTheMargin) {
    Set(240, 320, 480, 640, 0, false);
    // The user drags the pad partly beyond the top right corner.
    Device().State.PadPanelRect = {220, 2, 252, 34};
    Set(240, 320, 640, 480, 90, false);
    EXPECT_EQ(Device().State.PadPanelRect, (RECTL{202, 6, 234, 38}));
    EXPECT_EQ(Device().State.PadRect, ToVirtual(Device().State.PadPanelRect));
    EXPECT_EQ(Device().State.PadRect, (RECTL{282, 202, 314, 234}));

    // Zoomed in, the pad shrinks and keeps its corner.
    Set(240, 320, 640, 480, 90, true);
    EXPECT_EQ(Device().State.PadPanelRect, (RECTL{202, 6, 218, 22}));
    EXPECT_EQ(Device().State.PadRect, ToVirtual(Device().State.PadPanelRect));

    // A corner far off the panel, as no drag leaves it, still ends on the margin.
    Device().State.PadPanelRect = {kMax - 3, kMin + 1, kMax, kMin + 20};
    Set(240, 320, 480, 640, 180, false);
    EXPECT_EQ(Device().State.PadPanelRect, (RECTL{202, 6, 234, 38}));
}

// ---- One-to-one conversions ------------------------------------------------------------------

TEST_F(ViewGeometryTest, PannedViewAtNinetyDegreesConvertsBothWays) {
    Set(240, 320, 640, 480, 90, false);
    EXPECT_EQ(Device().State.Viewport, (RECTL{0, 0, 320, 240}));
    Device().State.Viewport = {100, 50, 420, 290};
    EXPECT_EQ(PointToVirtual(Device(), 0, 0), (POINTL{419, 50}));
    EXPECT_EQ(PointToPanel(Device(), 100, 50), (POINTL{0, 319}));
    EXPECT_EQ(PointToPanel(Device(), 419, 289), (POINTL{239, 0}));
}

TEST_F(ViewGeometryTest, WholeViewportLandsOnTheWholePanelAtEveryRotation) {
    for (LONG rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const bool turned = rotation % 180 != 0;
        Set(240, 320, turned ? 640 : 480, turned ? 480 : 640, rotation, false);
        const LONG w = turned ? 320 : 240, h = turned ? 240 : 320;
        Device().State.Viewport = {30, 40, 30 + w, 40 + h};
        EXPECT_EQ(ToPanel(Device().State.Viewport), (RECTL{0, 0, 240, 320}));
        EXPECT_EQ(ToVirtual(RECTL{0, 0, 240, 320}), Device().State.Viewport);
    }
}

// For each rotation, panned: the viewport blitted whole, every panel pixel names the virtual
// pixel the blitter put there, both ways; and a rectangle's image is exactly the pixels a blit
// of it writes.
TEST_F(ViewGeometryTest, OneToOneConversionsNameThePixelsTheBlitterDraws) {
    std::mt19937 random(1234);
    for (LONG rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        Set(24, 32, 50, 70, rotation, false);
        FillBuffers();
        const RECTL& v = Device().State.Viewport;
        Device().State.Viewport = {v.left + 7, v.top + 11, v.right + 7, v.bottom + 11};
        const RECTL viewport = Device().State.Viewport;

        const std::vector<POINTL> all = Written(viewport);
        ASSERT_EQ(all.size(), static_cast<size_t>(24 * 32));
        for (const POINTL& p : all) {
            const POINTL shown = OfTag(PanelAt(p.x, p.y));
            ASSERT_EQ(PointToVirtual(Device(), p.x, p.y), shown) << "panel " << p;
            ASSERT_EQ(PointToPanel(Device(), shown.x, shown.y), p) << "virtual " << shown;
        }

        for (int i = 0; i < 200; ++i) {
            std::uniform_int_distribution<LONG> xs(viewport.left, viewport.right - 1);
            std::uniform_int_distribution<LONG> ys(viewport.top, viewport.bottom - 1);
            LONG l = xs(random), r = xs(random), t = ys(random), b = ys(random);
            const RECTL rect = {std::min(l, r), std::min(t, b), std::max(l, r) + 1,
                                std::max(t, b) + 1};
            ASSERT_TRUE(CoversExactly(Written(rect), ToPanel(rect))) << rect;
            ASSERT_EQ(ToVirtual(ToPanel(rect)), rect);
        }
    }
}

TEST_F(ViewGeometryTest, OneToOneResultsSaturateInsteadOfOverflowing) {
    Set(240, 320, 480, 640, 0, false);
    Device().State.Viewport = {10, 20, 250, 340};
    EXPECT_EQ(PointToPanel(Device(), kMin, kMax), (POINTL{kMin, kMax - 20}));
    EXPECT_EQ(PointToVirtual(Device(), kMax, kMin), (POINTL{kMax, kMin + 20}));
    EXPECT_EQ(ToPanel(RECTL{kMin, kMin, kMax, kMax}), (RECTL{kMin, kMin, kMax - 10, kMax - 20}));
}

// ---- Scaled conversions ----------------------------------------------------------------------

// For each rotation and a few scales: each virtual pixel, blitted alone, writes exactly the panel
// pixel PointToPanel names (and RectToPanel's one-pixel rectangle); PointToVirtual picks a
// virtual pixel whose blit writes that panel pixel; rectangles map onto exactly what a blit of
// them writes, in both directions.
TEST_F(ViewGeometryTest, ScaledConversionsNameThePixelsTheBlitterDraws) {
    const struct { LONG vw, vh; } sizes[] = {{48, 64}, {41, 70}, {24, 100}, {64, 48}};
    std::mt19937 random(99);
    for (LONG rotation : {0, 90, 180, 270}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << rotation << " " << size.vw << "x" << size.vh);
            Set(24, 32, size.vw, size.vh, rotation, true);
            FillBuffers();

            std::map<std::pair<LONG, LONG>, std::set<std::pair<LONG, LONG>>> block;
            for (LONG y = 0; y < size.vh; ++y) {
                for (LONG x = 0; x < size.vw; ++x) {
                    const RECTL one = {x, y, x + 1, y + 1};
                    const std::vector<POINTL> written = Written(one);
                    ASSERT_EQ(written.size(), 1u) << "virtual " << x << "," << y;
                    ASSERT_EQ(PointToPanel(Device(), x, y), written[0])
                        << "virtual " << x << "," << y;
                    ASSERT_TRUE(CoversExactly(written, ToPanel(one)));
                    block[{written[0].x, written[0].y}].insert({x, y});
                }
            }
            // A virtual screen narrower than the panel along an axis is not enlarged: panel
            // lines beyond its image show nothing and have no virtual pixel.
            const bool turned = rotation % 180 != 0;
            const bool fillsPanel = size.vw >= (turned ? 32 : 24) && size.vh >= (turned ? 24 : 32);
            for (LONG py = 0; py < 32; ++py) {
                for (LONG px = 0; px < 24; ++px) {
                    const auto& sources = block[{px, py}];
                    if (sources.empty()) {
                        ASSERT_FALSE(fillsPanel) << "panel " << px << "," << py;
                        continue;
                    }
                    const POINTL v = PointToVirtual(Device(), px, py);
                    EXPECT_TRUE(sources.count({v.x, v.y})) << "panel " << px << "," << py;
                }
            }

            for (int i = 0; i < 100; ++i) {
                std::uniform_int_distribution<LONG> xs(0, size.vw - 1), ys(0, size.vh - 1);
                LONG l = xs(random), r = xs(random), t = ys(random), b = ys(random);
                const RECTL rect = {std::min(l, r), std::min(t, b), std::max(l, r) + 1,
                                    std::max(t, b) + 1};
                ASSERT_TRUE(CoversExactly(Written(rect), ToPanel(rect))) << rect;

                if (!fillsPanel)
                    continue;
                std::uniform_int_distribution<LONG> pxs(0, 23), pys(0, 31);
                l = pxs(random), r = pxs(random), t = pys(random), b = pys(random);
                const RECTL panelRect = {std::min(l, r), std::min(t, b), std::max(l, r) + 1,
                                         std::max(t, b) + 1};
                ASSERT_TRUE(CoversExactly(Written(ToVirtual(panelRect)), panelRect)) << panelRect;
            }
            Device().Scale.Free();
        }
    }
}

// Points and rectangles from outside (pen samples, escapes) convert as the nearest point of the
// panel or the virtual screen would; no table is read outside its entries.
TEST_F(ViewGeometryTest, ScaledConversionsClampWhatLiesOutside) {
    const std::pair<LONG, LONG> outside[] = {
        {-1, 5}, {5, -1}, {24, 5}, {5, 32}, {kMin, kMin}, {kMax, kMax}, {kMin, kMax}, {1000, -9},
    };
    for (LONG rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        Set(24, 32, 41, 70, rotation, true);
        for (const auto& [x, y] : outside) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(
                PointToVirtual(Device(), x, y),
                PointToVirtual(Device(), std::clamp<LONG>(x, 0, 23), std::clamp<LONG>(y, 0, 31)));
            EXPECT_EQ(
                PointToPanel(Device(), x, y),
                PointToPanel(Device(), std::clamp<LONG>(x, 0, 40), std::clamp<LONG>(y, 0, 69)));
        }
        EXPECT_EQ(ToPanel(RECTL{kMin, kMin, kMax, kMax}), (RECTL{0, 0, 24, 32}));
        EXPECT_EQ(ToVirtual(RECTL{kMin, kMin, kMax, kMax}), (RECTL{0, 0, 41, 70}));
        Device().Scale.Free();
    }
}

TEST_F(ViewGeometryTest, ScaledFlagWithoutTablesFallsBackToTheViewport) {
    Set(240, 320, 480, 640, 0, false);
    Device().LiveConfig.Flags |= CFG_ZOOM; // as a configuration reload leaves it before the rebuild
    EXPECT_EQ(PointToVirtual(Device(), 3, 4), (POINTL{3, 4}));
    EXPECT_EQ(ToPanel(RECTL{1, 2, 3, 4}), (RECTL{1, 2, 3, 4}));
}

} // namespace
