// What the blitter tests share: images with guard bytes and their own pixel access, a device
// driver whose DrvRealizeColor finds the nearest palette entry, and a fixture that sets the
// display filter's module state for a geometry and puts it back afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "BlitReference.h"
#include "FilterDevice.h"

namespace blit_testing {

using namespace video;

// ---- Images ----------------------------------------------------------------------------------

// Pixel x of a scan line in the layout of a depth.
inline ULONG PixelIn(const BYTE* line, int bpp, LONG x) {
    const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
    switch (bpp) {
    case 1:
        return (line[bit / 8] >> (7 - bit % 8)) & 1u;
    case 2:
        return (line[bit / 8] >> (bit % 8)) & 3u;
    case 4:
        return (line[bit / 8] >> (4 - bit % 8)) & 15u;
    default: {
        ULONG value = 0;
        for (int i = 0; i < bpp / 8; ++i)
            value |= static_cast<ULONG>(line[bit / 8 + static_cast<size_t>(i)]) << (8 * i);
        return value;
    }
    }
}

inline void SetPixelIn(BYTE* line, int bpp, LONG x, ULONG value) {
    const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
    switch (bpp) {
    case 1: {
        const int shift = 7 - static_cast<int>(bit % 8);
        line[bit / 8] =
            static_cast<BYTE>((line[bit / 8] & ~(1u << shift)) | ((value & 1u) << shift));
        break;
    }
    case 2:
    case 4: {
        const int shift = bpp == 2 ? static_cast<int>(bit % 8) : 4 - static_cast<int>(bit % 8);
        const ULONG mask = (1u << bpp) - 1;
        line[bit / 8] =
            static_cast<BYTE>((line[bit / 8] & ~(mask << shift)) | ((value & mask) << shift));
        break;
    }
    default:
        for (int i = 0; i < bpp / 8; ++i)
            line[bit / 8 + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
        break;
    }
}

// Pixel (x, y) of a surface.
inline ULONG SurfacePixel(const SURFOBJ& surface, int bpp, LONG x, LONG y) {
    return PixelIn(static_cast<const BYTE*>(surface.pvScan0) +
                       static_cast<ptrdiff_t>(y) * surface.lDelta,
                   bpp, x);
}

// A bitmap in the layouts of the panel, with guard bytes before and after its lines and
// optional padding at the end of each line. Pixel access here is the tests' own.
class Image {
  public:
    static constexpr size_t kGuard = 64;
    static constexpr BYTE kGuardByte = 0xA5;

    Image(int bpp, LONG width, LONG height, bool bottomUp = true, LONG padding = 0)
        : bpp_(bpp), width_(width), height_(height), bottomUp_(bottomUp),
          stride_(FilterStride(width, static_cast<ULONG>(bpp)) + padding),
          bytes_(2 * kGuard + static_cast<size_t>(stride_) * static_cast<size_t>(height),
                 kGuardByte) {
        Fill(0);
    }

    int Bpp() const { return bpp_; }
    LONG Width() const { return width_; }
    LONG Height() const { return height_; }
    LONG Stride() const { return stride_; }

    BYTE* Lines() { return bytes_.data() + kGuard; }
    BYTE* Line(LONG y) {
        return bottomUp_
                   ? Lines() + static_cast<size_t>(stride_) * static_cast<size_t>(height_ - 1 - y)
                   : Lines() + static_cast<size_t>(stride_) * static_cast<size_t>(y);
    }
    const BYTE* Line(LONG y) const { return const_cast<Image*>(this)->Line(y); }

    // A surface describing the image: pvScan0 at line 0, lDelta negative when bottom-up.
    SURFOBJ Surface() {
        SURFOBJ surface{};
        surface.sizlBitmap = SIZEL{width_, height_};
        surface.pvBits = Lines();
        surface.pvScan0 = Line(0);
        surface.lDelta = bottomUp_ ? -stride_ : stride_;
        surface.iBitmapFormat = BitmapFormatOfBits(static_cast<ULONG>(bpp_));
        surface.fjBitmap = bottomUp_ ? 0 : BMF_TOPDOWN;
        return surface;
    }

    ULONG Get(LONG x, LONG y) const { return PixelIn(Line(y), bpp_, x); }
    void Set(LONG x, LONG y, ULONG value) { SetPixelIn(Line(y), bpp_, x, value); }

    // Every byte of the lines, padding included.
    void Fill(BYTE value) { std::fill(Lines(), Lines() + LinesBytes(), value); }
    bool GuardsIntact() const {
        return std::all_of(bytes_.begin(), bytes_.begin() + kGuard,
                           [](BYTE b) { return b == kGuardByte; }) &&
               std::all_of(bytes_.end() - kGuard, bytes_.end(),
                           [](BYTE b) { return b == kGuardByte; });
    }
    const std::vector<BYTE>& Bytes() const { return bytes_; }
    size_t LinesBytes() const {
        return static_cast<size_t>(stride_) * static_cast<size_t>(height_);
    }

  private:
    int bpp_;
    LONG width_;
    LONG height_;
    bool bottomUp_;
    LONG stride_;
    std::vector<BYTE> bytes_;
};

// ---- A palette device ------------------------------------------------------------------------

// The channel distance of two palette colours.
inline ULONG ColourDistance(ULONG a, ULONG b) {
    ULONG distance = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        distance += static_cast<ULONG>(d * d);
    }
    return distance;
}

// Counts the calls, so that tests can see when a cached index is reused.
inline int RealizeCalls = 0;

// The device driver's DrvRealizeColor of a palette device: the nearest entry, the first of
// equals. Only the palette destination type is answered.
inline ULONG APIENTRY NearestEntry(USHORT type, ULONG entries, ULONG* palette, ULONG colour) {
    ++RealizeCalls;
    if (type != PAL_INDEXED || !palette || entries == 0)
        return 0;
    ULONG best = 0;
    for (ULONG i = 1; i < entries; ++i)
        if (ColourDistance(palette[i], colour) < ColourDistance(palette[best], colour))
            best = i;
    return best;
}

// ---- Fixture ---------------------------------------------------------------------------------

struct Geometry {
    LONG PanelWidth, PanelHeight;
    int Bpp;
    LONG VirtualWidth, VirtualHeight;
    LONG Rotation;
    bool Zoom;
    LONG Emphasis;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << "panel " << g.PanelWidth << "x" << g.PanelHeight << " at " << g.Bpp
               << " bits, virtual " << g.VirtualWidth << "x" << g.VirtualHeight << ", rotation "
               << g.Rotation << (g.Zoom ? ", zoom" : "") << ", emphasis " << g.Emphasis;
}

// A fresh display filter device for each test, in force while the test runs, with its engine
// lock held as the device's refreshes hold it.
class BlitFixture : public ::testing::Test {
  protected:
    BlitFixture() { device_.Binding.DeviceEntries.DrvRealizeColor = &NearestEntry; }

    // Sets panel, depth, palette and configuration as the enable hooks do, and rebuilds.
    BOOL Configure(const Geometry& g, const std::vector<ULONG>* palette = nullptr) {
        device_.State.PanelWidth = static_cast<ULONG>(g.PanelWidth);
        device_.State.PanelHeight = static_cast<ULONG>(g.PanelHeight);
        device_.State.BitsPerPixel = static_cast<ULONG>(g.Bpp);
        device_.LiveConfig.Width = g.VirtualWidth;
        device_.LiveConfig.Height = g.VirtualHeight;
        device_.LiveConfig.Rotation = g.Rotation;
        device_.LiveConfig.Flags = g.Zoom ? CFG_ZOOM : 0;
        device_.LiveConfig.TextEmphasis = g.Emphasis;
        palette_ = palette ? *palette : std::vector<ULONG>{};
        device_.Buffers.PaletteCopy = palette ? palette_.data() : nullptr;
        device_.State.ColorCount = static_cast<ULONG>(palette_.size());
        SetFilter(static_cast<ULONG>(g.Bpp), palette != nullptr);
        device_.PaletteIndices.Changed();
        return BuildScaleTables(device_);
    }

    // The block filter's white and masks for a depth, as the PDEV hook sets them.
    void SetFilter(ULONG bpp, bool palette) {
        FilterParameters filter{};
        SetFilterParameters(&filter, bpp, palette);
        device_.Pdev.WhiteValue = filter.White;
        std::copy(std::begin(filter.Mask), std::end(filter.Mask), device_.ChannelMask);
    }

    // Makes `image` the virtual frame buffer.
    void UseAsVirtual(Image& image) { device_.Surfaces.VirtualSurface = image.Surface(); }

    // Runs a member over the device's frame; the member in force when none is named.
    void Blit(SURFOBJ* panel, const RECTL* rect, BlitterFunction member = nullptr) {
        member = member ? member : device_.Blitter;
        ASSERT_NE(member, nullptr);
        member(device_.Frame(), panel, rect);
    }

    FilterDevice device_;
    ScopedDevice useDevice_{device_};
    std::unique_lock<EngineMutex> lock_{device_.Lock};
    std::vector<ULONG> palette_;
};

} // namespace blit_testing
