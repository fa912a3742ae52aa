// The display filter's refresh of a whole panel through its own blitters: scaled (480 x 640 onto
// 240 x 320, text emphasis 50) and one to one (a panel-sized viewport), at rotations 0 and 90,
// at 16 bits, at 8 bits with a palette, at 4 and 2 bits of grey and at 1 bit, on random and on
// text-like content.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include "OfflineView.h"
#include "bench.h"

namespace bench {

std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

namespace {

enum class Content { Random, Text };

struct Case {
    const char* name;
    ULONG bits;
    bool palette;
    LONG width; // virtual size as the configuration gives it
    LONG height;
    LONG rotation;
    bool zoom;
};

// Both rotations show the same 480 x 640 pixels: upright, or 640 x 480 turned by 90 degrees.
constexpr Case kCases[] = {
    {"scaled16_rot0", 16, false, kVirtualWidth, kVirtualHeight, 0, true},
    {"scaled16_rot90", 16, false, kVirtualHeight, kVirtualWidth, 90, true},
    {"1to1_16_rot0", 16, false, kVirtualWidth, kVirtualHeight, 0, false},
    {"1to1_16_rot90", 16, false, kVirtualHeight, kVirtualWidth, 90, false},
    {"scaled8pal_rot0", 8, true, kVirtualWidth, kVirtualHeight, 0, true},
    {"scaled8pal_rot90", 8, true, kVirtualHeight, kVirtualWidth, 90, true},
    {"1to1_8pal_rot0", 8, true, kVirtualWidth, kVirtualHeight, 0, false},
    {"1to1_8pal_rot90", 8, true, kVirtualHeight, kVirtualWidth, 90, false},
    {"scaled4_rot0", 4, false, kVirtualWidth, kVirtualHeight, 0, true},
    {"scaled4_rot90", 4, false, kVirtualHeight, kVirtualWidth, 90, true},
    {"1to1_4_rot90", 4, false, kVirtualHeight, kVirtualWidth, 90, false},
    {"scaled2_rot0", 2, false, kVirtualWidth, kVirtualHeight, 0, true},
    {"scaled2_rot90", 2, false, kVirtualHeight, kVirtualWidth, 90, true},
    {"1to1_2_rot90", 2, false, kVirtualHeight, kVirtualWidth, 90, false},
    {"scaled1_rot0", 1, false, kVirtualWidth, kVirtualHeight, 0, true},
    {"scaled1_rot90", 1, false, kVirtualHeight, kVirtualWidth, 90, true},
    {"1to1_1_rot0", 1, false, kVirtualWidth, kVirtualHeight, 0, false},
    {"1to1_1_rot90", 1, false, kVirtualHeight, kVirtualWidth, 90, false},
};

// The palette of an 8-bit panel: a 6 x 6 x 6 colour cube (entry 0 black, entry 215 white) and
// 40 greys between, in the form the graphics system hands palette colours over (0x00BBGGRR).
constexpr ULONG kPaletteBlack = 0;
constexpr ULONG kPaletteWhite = 215;

const std::array<ULONG, 256>& Palette() {
    static const std::array<ULONG, 256> palette = [] {
        std::array<ULONG, 256> entries{};
        size_t i = 0;
        for (ULONG b = 0; b < 6; ++b)
            for (ULONG g = 0; g < 6; ++g)
                for (ULONG r = 0; r < 6; ++r)
                    entries[i++] = RGB(51 * r, 51 * g, 51 * b);
        for (ULONG k = 1; i < entries.size(); ++i, ++k) {
            const ULONG grey = k * 255 / 41;
            entries[i] = RGB(grey, grey, grey);
        }
        return entries;
    }();
    return palette;
}

// What a device driver's colour conversion does for a palette: the entry nearest to the colour
// (squared distance over the three channels), the lowest on a tie.
ULONG APIENTRY RealizeNearest(USHORT type, ULONG count, ULONG* palette, ULONG colour) {
    if (type != 1 || !palette)
        return 0;
    const auto channel = [](ULONG c, int shift) { return static_cast<LONG>(c >> shift & 0xFF); };
    ULONG best = 0;
    ULONG bestDistance = 0xFFFFFFFF;
    for (ULONG i = 0; i < count; ++i) {
        ULONG distance = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const LONG d = channel(palette[i], shift) - channel(colour, shift);
            distance += static_cast<ULONG>(d * d);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void PutPixel(std::vector<uint8_t>& bits, LONG stride, ULONG depth, LONG x, LONG y, ULONG value) {
    uint8_t* row = bits.data() + static_cast<size_t>(stride) * static_cast<size_t>(y);
    switch (depth) {
    case 1:
        row[x / 8] =
            static_cast<uint8_t>((row[x / 8] & ~(0x80 >> x % 8)) | (value & 1) << (7 - x % 8));
        break;
    case 2:
        row[x / 4] =
            static_cast<uint8_t>((row[x / 4] & ~(3 << 2 * (x % 4))) | (value & 3) << 2 * (x % 4));
        break;
    case 4:
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & ~(0xF0 >> 4 * (x % 2))) |
                                          (value & 15) << 4 * (1 - x % 2));
        break;
    case 8:
        row[x] = static_cast<uint8_t>(value);
        break;
    default:
        row[2 * x] = static_cast<uint8_t>(value);
        row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
    }
}

// A page of text: black strokes one pixel wide on white, in character cells of 6 x 12 pixels,
// one cell in eight left blank.
std::vector<uint8_t> TextContent(const video::OfflineGeometry& geometry, ULONG depth, ULONG white,
                                 ULONG black) {
    const LONG width = geometry.VirtualWidth;
    const LONG height = geometry.VirtualHeight;
    std::vector<uint8_t> bits(geometry.VirtualBytes);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            PutPixel(bits, geometry.VirtualStride, depth, x, y, white);
    std::mt19937 random(7);
    for (LONG cy = 0; cy + 12 <= height; cy += 12) {
        for (LONG cx = 0; cx + 6 <= width; cx += 6) {
            if (random() % 8 == 0)
                continue;
            const int strokes = 2 + static_cast<int>(random() % 3);
            for (int s = 0; s < strokes; ++s) {
                if (random() % 2) {
                    const LONG x = cx + static_cast<LONG>(random() % 5);
                    for (LONG y = cy + 2 + static_cast<LONG>(random() % 3); y <= cy + 10; ++y)
                        PutPixel(bits, geometry.VirtualStride, depth, x, y, black);
                } else {
                    const LONG y = cy + 2 + static_cast<LONG>(random() % 9);
                    const LONG last = cx + 2 + static_cast<LONG>(random() % 3);
                    for (LONG x = cx + static_cast<LONG>(random() % 2); x <= last; ++x)
                        PutPixel(bits, geometry.VirtualStride, depth, x, y, black);
                }
            }
        }
    }
    return bits;
}

void RefreshPanel(benchmark::State& state, const Case& c, Content content) {
    video::OfflinePanel panel{kPanelWidth, kPanelHeight, c.bits};
    if (c.palette) {
        panel.Palette = Palette().data();
        panel.RealizeColor = RealizeNearest;
    }
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = c.width;
    config.Height = c.height;
    config.Rotation = c.rotation;
    config.Flags = c.zoom ? CFG_ZOOM : 0;
    config.TextEmphasis = 50;

    video::OfflineGeometry geometry;
    std::string error;
    if (!video::ResolveOfflineGeometry(panel, config, &geometry, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const ULONG white = c.palette ? kPaletteWhite : (1u << c.bits) - 1;
    const ULONG black = c.palette ? kPaletteBlack : 0;
    std::vector<uint8_t> virtualBits = content == Content::Random
                                           ? RandomBytes(geometry.VirtualBytes, 1)
                                           : TextContent(geometry, c.bits, white, black);
    std::vector<uint8_t> panelBits(geometry.PanelBytes);
    video::OfflineView view;
    if (!view.Setup(panel, config, virtualBits.data(), panelBits.data(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (view.Scaled() != c.zoom) {
        state.SkipWithError("the configuration did not give the intended family");
        return;
    }
    for (auto _ : state) {
        view.Refresh();
        benchmark::DoNotOptimize(panelBits.data());
        benchmark::ClobberMemory();
    }
    // The bytes of the virtual frame buffer a refresh reads: all of it scaled, a panel's worth
    // one to one.
    const size_t sourceBytes = c.zoom ? geometry.VirtualBytes : geometry.PanelBytes;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sourceBytes));
}

} // namespace

void RegisterBlitBenchmarks() {
    for (const Case& c : kCases) {
        for (const Content content : {Content::Random, Content::Text}) {
            const std::string name =
                std::string("ours/") + c.name + (content == Content::Random ? "/random" : "/text");
            benchmark::RegisterBenchmark(name.c_str(), RefreshPanel, c, content)
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace bench
