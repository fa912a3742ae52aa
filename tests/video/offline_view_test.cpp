// The offline view: the display filter's module state set up for a panel and a configuration
// without a device, over the caller's buffers, checked against the buffer layout (rows
// bottom-up, ceil(width * bpp / 8) bytes a row) and the rotation rules written out here.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Blitters.h"
#include "OfflineView.h"
#include "view_config.h"

namespace {

using video::OfflineGeometry;
using video::OfflinePanel;
using video::OfflineView;

using view_testing::Config;

// A frame buffer in the filter's layout, addressed top-down: row y is stored at
// stride * (height - 1 - y). Pixel access for the depths the tests use.
struct Frame {
    LONG width;
    LONG height;
    ULONG bits;
    LONG stride;
    std::vector<uint8_t> bytes;

    Frame(LONG w, LONG h, ULONG b, uint8_t fill = 0)
        : width(w), height(h), bits(b), stride((w * static_cast<LONG>(b) + 7) / 8),
          bytes(static_cast<size_t>(stride) * h, fill) {}

    uint8_t* Row(LONG y) { return bytes.data() + static_cast<size_t>(stride) * (height - 1 - y); }

    ULONG Get(LONG x, LONG y) {
        const uint8_t* row = Row(y);
        switch (bits) {
        case 1:
            return row[x / 8] >> (7 - x % 8) & 1;
        case 8:
            return row[x];
        default:
            return ULONG{row[2 * x]} | ULONG{row[2 * x + 1]} << 8;
        }
    }
    void Set(LONG x, LONG y, ULONG value) {
        uint8_t* row = Row(y);
        switch (bits) {
        case 1:
            row[x / 8] =
                static_cast<uint8_t>((row[x / 8] & ~(0x80 >> x % 8)) | (value & 1) << (7 - x % 8));
            break;
        case 8:
            row[x] = static_cast<uint8_t>(value);
            break;
        default:
            row[2 * x] = static_cast<uint8_t>(value);
            row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
};

// Sets a view up over two frames of the geometry the panel and configuration come to.
struct Preview {
    Frame virtualScreen;
    Frame panel;
    OfflineView view;

    Preview(const OfflinePanel& p, const DisplayConfig& config, uint8_t panelFill = 0)
        : virtualScreen(Resolve(p, config).VirtualWidth, Resolve(p, config).VirtualHeight,
                        p.BitsPerPixel),
          panel(p.Width, p.Height, p.BitsPerPixel, panelFill) {
        std::string error;
        ready = view.Setup(p, config, virtualScreen.bytes.data(), panel.bytes.data(), &error);
        EXPECT_TRUE(ready) << error;
    }

    static OfflineGeometry Resolve(const OfflinePanel& p, const DisplayConfig& config) {
        OfflineGeometry geometry;
        std::string error;
        EXPECT_TRUE(video::ResolveOfflineGeometry(p, config, &geometry, &error)) << error;
        return geometry;
    }

    bool ready = false;
};

// The fraction of the virtual screen along x and y (times 2: 0 = first half, 1 = second half)
// that a panel pixel shows, by the rotation rules: at 90 the virtual x axis runs up the
// panel's left edge, at 270 down its right edge, at 180 both axes are mirrored.
std::pair<int, int> QuadrantShownAt(LONG px, LONG py, LONG pw, LONG ph, LONG rotation) {
    const auto half = [](LONG position, LONG extent) { return 2 * position >= extent ? 1 : 0; };
    switch (rotation) {
    case 90:
        return {half(ph - 1 - py, ph), half(px, pw)};
    case 180:
        return {half(pw - 1 - px, pw), half(ph - 1 - py, ph)};
    case 270:
        return {half(py, ph), half(pw - 1 - px, pw)};
    default:
        return {half(px, pw), half(py, ph)};
    }
}

TEST(OfflineView, GeometryAppliesThePanelDefaultsAndTheStrideRule) {
    const struct {
        const char* label;
        OfflinePanel panel;
        DisplayConfig config;
        LONG width, height, stride, panelStride;
    } cases[] = {
        {"scaled 480x640 at 16 bits",
         {240, 320, 16},
         Config(480, 640, 0, CFG_ZOOM),
         480,
         640,
         960,
         480},
        {"sizes 0 at rotation 90 take the turned panel",
         {240, 320, 16},
         Config(0, 0, 90),
         320,
         240,
         640,
         480},
        {"sizes 0 at rotation 180 keep the panel",
         {240, 320, 4},
         Config(0, 0, 180),
         240,
         320,
         120,
         120},
        {"1 bit, 241 wide: no rounding of the stride",
         {243, 100, 1},
         Config(241, 0, 0),
         241,
         100,
         31,
         31},
    };
    for (const auto& c : cases) {
        OfflineGeometry geometry;
        std::string error;
        ASSERT_TRUE(video::ResolveOfflineGeometry(c.panel, c.config, &geometry, &error))
            << c.label << ": " << error;
        EXPECT_EQ(geometry.VirtualWidth, c.width) << c.label;
        EXPECT_EQ(geometry.VirtualHeight, c.height) << c.label;
        EXPECT_EQ(geometry.VirtualStride, c.stride) << c.label;
        EXPECT_EQ(geometry.VirtualBytes, static_cast<size_t>(c.stride) * c.height) << c.label;
        EXPECT_EQ(geometry.PanelStride, c.panelStride) << c.label;
        EXPECT_EQ(geometry.PanelBytes, static_cast<size_t>(c.panelStride) * c.panel.Height)
            << c.label;
    }
}

TEST(OfflineView, RefusesWhatTheFilterCannotShow) {
    static ULONG palette[256] = {};
    const auto realize = [](USHORT, ULONG, ULONG*, ULONG) -> ULONG { return 0; };
    const struct {
        const char* label;
        OfflinePanel panel;
        DisplayConfig config;
    } cases[] = {
        {"depth 3", {240, 320, 3}, Config(0, 0, 0)},
        {"rotation 45", {240, 320, 16}, Config(0, 0, 45)},
        {"negative width", {240, 320, 16}, Config(-480, 640, 0)},
        {"virtual size beyond the 16-bit tables", {240, 320, 16}, Config(70000, 640, 0)},
        {"empty panel", {0, 320, 16}, Config(0, 0, 0)},
        {"palette without its conversion", {240, 320, 8, palette, nullptr}, Config(0, 0, 0)},
        {"palette at 16 bits", {240, 320, 16, palette, realize}, Config(0, 0, 0)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> virtualBits(1 << 20);
        std::vector<uint8_t> panelBits(1 << 20);
        video::Device().State.PanelWidth = 77;
        OfflineView view;
        std::string error;
        EXPECT_FALSE(view.Setup(c.panel, c.config, virtualBits.data(), panelBits.data(), &error))
            << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
        EXPECT_EQ(video::Device().State.PanelWidth, 77u)
            << c.label << ": the process's device was changed";
        video::Device().State.PanelWidth = 0;
    }
}

TEST(OfflineView, DecidesTheZoomFlagAsTheFilterDoes) {
    const struct {
        const char* label;
        DisplayConfig config;
        bool scaled;
        LONG width, height;
    } cases[] = {
        {"larger and zoomed: scaled", Config(480, 640, 0, CFG_ZOOM), true, 480, 640},
        {"larger, not zoomed: one to one", Config(480, 640, 0), false, 480, 640},
        {"fits the turned panel: zoom cleared", Config(0, 0, 90, CFG_ZOOM), false, 320, 240},
        {"landscape larger at 90, zoomed", Config(640, 480, 90, CFG_ZOOM), true, 640, 480},
    };
    for (const auto& c : cases) {
        Preview preview({240, 320, 16}, c.config);
        EXPECT_EQ(preview.view.Scaled(), c.scaled) << c.label;
        EXPECT_EQ(preview.view.Config().Width, c.width) << c.label;
        EXPECT_EQ(preview.view.Config().Height, c.height) << c.label;
    }
}

// Four quadrants of distinct colours on the virtual screen must show up where the rotation
// puts them, scaled and one to one; a wrong row order of either buffer or a wrong turn swaps
// them.
TEST(OfflineView, QuadrantsLandWhereTheRotationPutsThem) {
    const ULONG colours[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFE0}}; // [top/bottom][left/right]
    for (const LONG rotation : {0, 90, 180, 270}) {
        const bool turned = rotation == 90 || rotation == 270;
        for (const bool zoom : {true, false}) {
            // Scaled: twice the turned panel. One to one: exactly the turned panel.
            const LONG factor = zoom ? 2 : 1;
            const LONG width = (turned ? 320 : 240) * factor;
            const LONG height = (turned ? 240 : 320) * factor;
            Preview preview({240, 320, 16}, Config(width, height, rotation, zoom ? CFG_ZOOM : 0));
            ASSERT_TRUE(preview.ready);
            for (LONG y = 0; y < height; ++y)
                for (LONG x = 0; x < width; ++x)
                    preview.virtualScreen.Set(x, y, colours[2 * y >= height][2 * x >= width]);
            preview.view.Refresh();
            for (const LONG px : {2L, 117L, 122L, 237L}) {
                for (const LONG py : {2L, 157L, 162L, 317L}) {
                    const auto [qx, qy] = QuadrantShownAt(px, py, 240, 320, rotation);
                    EXPECT_EQ(preview.panel.Get(px, py), colours[qy][qx])
                        << "rotation " << rotation << (zoom ? " scaled" : " 1:1") << ", panel ("
                        << px << ", " << py << ")";
                }
            }
        }
    }
}

// One to one, virtual (0, 0) is the first pixel the panel shows from the viewport's corner:
// panel (0, 0) upright, row PH - 1 of column 0 at 90, the far corner at 180, column PW - 1 of
// row 0 at 270. In the buffers that is a byte position fixed by the bottom-up layout.
TEST(OfflineView, OneToOneCornerPixelLandsByTheRotation) {
    const struct {
        LONG rotation;
        LONG px, py;
    } cases[] = {{0, 0, 0}, {90, 0, 99}, {180, 242, 99}, {270, 242, 0}};
    for (const auto& c : cases) {
        const bool turned = c.rotation == 90 || c.rotation == 270;
        // A 1-bit panel whose rows do not fill whole 32-bit words: 243 pixels, 31 bytes a row.
        Preview preview({243, 100, 1}, Config(turned ? 100 : 243, turned ? 243 : 100, c.rotation));
        ASSERT_TRUE(preview.ready);
        ASSERT_FALSE(preview.view.Scaled());
        preview.virtualScreen.Set(0, 0, 1);
        preview.view.Refresh();
        const size_t byte = static_cast<size_t>(31) * (99 - c.py) + static_cast<size_t>(c.px / 8);
        for (size_t i = 0; i < preview.panel.bytes.size(); ++i) {
            const uint8_t expected = i == byte ? static_cast<uint8_t>(0x80 >> c.px % 8) : 0;
            ASSERT_EQ(preview.panel.bytes[i], expected)
                << "rotation " << c.rotation << ", panel byte " << i;
        }
    }
}

// One to one, the panel shows the viewport at the top left of a larger virtual screen; parts
// of the viewport beyond a smaller virtual screen are not read, and the panel keeps what it had
// there. A rectangle is cut to what the panel shows.
TEST(OfflineView, RefreshCopiesOnlyWhatThePanelShows) {
    const auto pattern = [](LONG x, LONG y) {
        return static_cast<ULONG>(x * 7 + y * 131) & 0xFFFF;
    };
    const uint8_t kUntouched = 0xAB;
    const struct {
        const char* label;
        LONG width, height;
        RECTL refresh; // {0,0,0,0}: the whole screen
        RECTL copied;  // the panel rectangle expected to show the virtual screen
    } cases[] = {
        {"larger virtual screen: the top-left viewport", 480, 640, {}, {0, 0, 240, 320}},
        {"smaller virtual screen: only its own pixels", 200, 300, {}, {0, 0, 200, 300}},
        {"a rectangle reaching beyond the viewport",
         480,
         640,
         {200, 300, 400, 500},
         {200, 300, 240, 320}},
    };
    for (const auto& c : cases) {
        Preview preview({240, 320, 16}, Config(c.width, c.height, 0), kUntouched);
        ASSERT_TRUE(preview.ready) << c.label;
        for (LONG y = 0; y < c.height; ++y)
            for (LONG x = 0; x < c.width; ++x)
                preview.virtualScreen.Set(x, y, pattern(x, y));
        if (c.refresh.right == 0)
            preview.view.Refresh();
        else
            preview.view.Refresh(c.refresh);
        const ULONG untouched = kUntouched * 0x101u;
        for (LONG y = 0; y < 320; ++y) {
            for (LONG x = 0; x < 240; ++x) {
                const bool copied = x >= c.copied.left && x < c.copied.right && y >= c.copied.top &&
                                    y < c.copied.bottom;
                ASSERT_EQ(preview.panel.Get(x, y), copied ? pattern(x, y) : untouched)
                    << c.label << ": panel (" << x << ", " << y << ")";
            }
        }
    }
}

// The scaled readers and writers of a palette device go through PaletteCopy and the device
// driver's conversion: a uniform block of entry k shows as entry k. A second view with the
// palette reversed must not reuse indexes found for the first.
TEST(OfflineView, PaletteDeviceConvertsThroughItsPalette) {
    static ULONG palette[256];
    const auto nearest = [](USHORT type, ULONG count, ULONG* entries, ULONG colour) -> ULONG {
        if (type != 1)
            return 0;
        for (ULONG i = 0; i < count; ++i)
            if (entries[i] == colour)
                return i;
        return 0;
    };
    for (const bool reversed : {false, true}) {
        for (ULONG i = 0; i < 256; ++i) {
            const ULONG k = reversed ? 255 - i : i;
            palette[i] = RGB(k, 255 - k, (k * 37) & 0xFF);
        }
        Preview preview({240, 320, 8, palette, nearest}, Config(480, 640, 0, CFG_ZOOM));
        ASSERT_TRUE(preview.ready);
        ASSERT_TRUE(preview.view.Scaled());
        for (LONG y = 0; y < 640; ++y)
            for (LONG x = 0; x < 480; ++x)
                preview.virtualScreen.Set(x, y, (x / 2 + y / 2) & 0xFF);
        preview.view.Refresh();
        for (LONG y = 0; y < 320; y += 7)
            for (LONG x = 0; x < 240; x += 5)
                ASSERT_EQ(preview.panel.Get(x, y), static_cast<ULONG>(x + y) & 0xFF)
                    << (reversed ? "reversed palette" : "palette") << ", panel (" << x << ", " << y
                    << ")";
    }
}

// Each view has a filter device of its own: two previews of different configurations side by
// side in one process each show what they show alone, and the device the process's copy of the
// filter serves is left as it was.
TEST(OfflineView, ViewsAreIndependentOfEachOtherAndOfTheProcessDevice) {
    video::FilterDevice& process = video::Device();
    process.State.PanelWidth = 111;
    process.LiveConfig = Config(10, 20, 180);

    const auto paint = [](Preview& preview) {
        for (LONG y = 0; y < preview.virtualScreen.height; ++y)
            for (LONG x = 0; x < preview.virtualScreen.width; ++x)
                preview.virtualScreen.Set(x, y, (x * 7 + y * 13) & 0xFFFF);
    };
    const DisplayConfig configs[2] = {Config(480, 640, 0, CFG_ZOOM),
                                      Config(640, 480, 90, CFG_ZOOM)};
    std::vector<uint8_t> alone[2];
    for (int k = 0; k < 2; ++k) {
        Preview preview({240, 320, 16}, configs[k]);
        ASSERT_TRUE(preview.ready);
        paint(preview);
        preview.view.Refresh();
        alone[k] = preview.panel.bytes;
    }
    ASSERT_NE(alone[0], alone[1]);

    Preview first({240, 320, 16}, configs[0]);
    Preview second({240, 320, 16}, configs[1]);
    ASSERT_TRUE(first.ready && second.ready);
    paint(first);
    paint(second);
    // Interleaved: each refresh reads only its own view's device.
    first.view.Refresh({0, 0, 240, 640});
    second.view.Refresh();
    first.view.Refresh({240, 0, 480, 640});
    EXPECT_EQ(first.panel.bytes, alone[0]);
    EXPECT_EQ(second.panel.bytes, alone[1]);
    EXPECT_EQ(first.view.Config().Rotation, 0);
    EXPECT_EQ(second.view.Config().Rotation, 90);

    EXPECT_EQ(process.State.PanelWidth, 111u);
    EXPECT_EQ(process.LiveConfig.Width, 10);
    EXPECT_EQ(process.LiveConfig.Rotation, 180);
    EXPECT_EQ(process.Blitter, nullptr);
    EXPECT_EQ(process.Scale.Set(), nullptr);
    process.State = {};
    process.LiveConfig = {};
}

// Scaled 16-bit views whose blocks are wide and one line high (a long virtual axis squeezed, the
// other one to one): each block averages its own line only. Every virtual row has one colour,
// so each panel line across the rows shows exactly that colour; the buffers are exactly their
// size, so a block read beyond its line shows under the address sanitizer too.
TEST(OfflineView, WideBlocksOfOneLineStayOnTheirLine) {
    const struct {
        LONG panelWidth, panelHeight, width, height, rotation;
    } cases[] = {
        {64, 48, 256, 64, 90}, // blocks of 5 and 6 columns, 1 row
        {64, 48, 640, 64, 90}, // blocks of 13 and 14 columns
        {48, 64, 640, 64, 0},  // the same at rotation 0
        {48, 64, 1000, 64, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.rotation);
        const OfflinePanel panel{c.panelWidth, c.panelHeight, 16};
        const DisplayConfig config = Config(c.width, c.height, c.rotation, CFG_ZOOM);
        OfflineGeometry geometry;
        std::string error;
        ASSERT_TRUE(video::ResolveOfflineGeometry(panel, config, &geometry, &error)) << error;
        std::vector<uint8_t> virtualBits(geometry.VirtualBytes);
        std::vector<uint8_t> panelBits(geometry.PanelBytes);
        auto colour = [](LONG y) { return static_cast<uint16_t>(0x0841 * (y % 30 + 1)); };
        for (LONG y = 0; y < c.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(virtualBits.data() +
                                                    static_cast<size_t>(geometry.VirtualStride) *
                                                        static_cast<size_t>(c.height - 1 - y));
            for (LONG x = 0; x < c.width; ++x)
                row[x] = colour(y);
        }
        OfflineView view;
        ASSERT_TRUE(view.Setup(panel, config, virtualBits.data(), panelBits.data(), &error))
            << error;
        ASSERT_TRUE(view.Scaled());
        view.Refresh();
        // Virtual row y lands on panel column y at 90, on panel row y at 0, on row PH-1-y at 180.
        int wrong = 0;
        for (LONG py = 0; py < c.panelHeight && wrong < 3; ++py)
            for (LONG px = 0; px < c.panelWidth && wrong < 3; ++px) {
                const auto* row = reinterpret_cast<const uint16_t*>(
                    panelBits.data() + static_cast<size_t>(geometry.PanelStride) *
                                           static_cast<size_t>(c.panelHeight - 1 - py));
                const LONG y = c.rotation == 90  ? px
                               : c.rotation == 0 ? py
                                                 : c.panelHeight - 1 - py;
                if (row[px] != colour(y)) {
                    ++wrong;
                    ADD_FAILURE() << "panel (" << px << ", " << py << "): " << std::hex << row[px]
                                  << ", virtual row " << std::dec << y << " is " << std::hex
                                  << colour(y);
                }
            }
    }
}

} // namespace
