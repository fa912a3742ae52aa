// Colours and formats: realising a COLORREF in a pixel format and back, translation tables,
// conversion of bitmap rectangles between formats, and engine bitmaps that own their bits.
#include <array>
#include <cstdint>
#include <limits>

#include "eng_pixels.h"

namespace gwes::eng {
namespace {

// Colours pass through COLORREF as the common middle step: UnrealizeColor turns a pixel value into
// one, RealizeColor turns it into a pixel value of another format, and BuildXlateTable tabulates
// that pair for sources of up to 8 bits. ConvertBits runs the same pair over a rectangle, from the
// table or a small cache. Formats of up to 8 bits use the palette passed with them, or grey levels
// when it is empty. Bitmap keeps a surface record whose pointers lead into its own buffer, so the
// two move together.
BYTE Red(COLORREF c) {
    return static_cast<BYTE>(c);
}
BYTE Green(COLORREF c) {
    return static_cast<BYTE>(c >> 8);
}
BYTE Blue(COLORREF c) {
    return static_cast<BYTE>(c >> 16);
}

// Palettes count only up to 8 bits per pixel; one passed with a 16, 24 or 32 bit format is
// ignored.
bool Indexed(ULONG bpp, Palette palette) {
    return bpp <= 8 && palette.entries != nullptr && palette.count > 0;
}

} // namespace

// Zero stands for an unknown format, and the callers below test for it before they shift or divide
// by the depth.
ULONG BitsPerPixel(ULONG iBitmapFormat) {
    const FormatOps* ops = OpsForFormat(iBitmapFormat);
    return ops ? ops->bpp : 0u;
}

ULONG AllOnes(ULONG iBitmapFormat) {
    const FormatOps* ops = OpsForFormat(iBitmapFormat);
    return ops ? ops->valueMask : 0u;
}

ULONG RealizeColor(COLORREF color, ULONG iBitmapFormat, Palette palette) {
    const ULONG bpp = BitsPerPixel(iBitmapFormat);
    const ULONG r = Red(color), g = Green(color), b = Blue(color);
    if (bpp == 0)
        return 0;
    if (Indexed(bpp, palette)) {
        // Entries past what the pixel can hold are left out, so a 256-entry palette on a 4-bit
        // format is searched only up to index 15.
        const ULONG usable = std::min<ULONG>(palette.count, 1u << bpp);
        ULONG best = 0;
        ULONG bestDistance = std::numeric_limits<ULONG>::max();
        for (ULONG i = 0; i < usable; ++i) {
            const COLORREF e = palette.entries[i];
            const LONG dr = static_cast<LONG>(Red(e)) - static_cast<LONG>(r);
            const LONG dg = static_cast<LONG>(Green(e)) - static_cast<LONG>(g);
            const LONG db = static_cast<LONG>(Blue(e)) - static_cast<LONG>(b);
            const ULONG distance = static_cast<ULONG>(dr * dr + dg * dg + db * db);
            if (distance < bestDistance) { // strict: the lowest index wins a tie
                best = i;
                bestDistance = distance;
            }
        }
        return best;
    }
    switch (bpp) {
    case 16:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case 24:
    case 32:
        return (r << 16) | (g << 8) | b;
    default: {
        // The grey level nearest to the luminance (0.299 R + 0.587 G + 0.114 B, 0 ... 255000).
        const ULONG luminance = 299 * r + 587 * g + 114 * b;
        const ULONG top = (1u << bpp) - 1;
        // Adding half of 255000 rounds to nearest. Pure red on 4 bits: 76245 * 15 + 127500 =
        // 1271175, which divides down to level 4.
        return (luminance * top + 127500) / 255000;
    }
    }
}

COLORREF UnrealizeColor(ULONG pixel, ULONG iBitmapFormat, Palette palette) {
    const ULONG bpp = BitsPerPixel(iBitmapFormat);
    if (bpp == 0)
        return 0;
    // An index beyond the palette reads as black rather than past its end; the mask drops the
    // entry's top byte.
    if (Indexed(bpp, palette))
        return pixel < palette.count ? (palette.entries[pixel] & 0x00FFFFFFu) : 0u;
    switch (bpp) {
    case 16: {
        const ULONG r5 = (pixel >> 11) & 31, g6 = (pixel >> 5) & 63, b5 = pixel & 31;
        // The top bits are repeated below so that full scale reaches 255: 31 gives 248 | 7 = 255.
        // RealizeColor shifts them off again, so a 16-bit value survives the round trip.
        return RGB((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2));
    }
    case 24:
    case 32:
        return RGB(pixel >> 16, pixel >> 8, pixel);
    default: {
        const ULONG top = (1u << bpp) - 1;
        // For 1, 2, 4 and 8 bits top divides 255, so the levels are exact: 2-bit value 2 gives 2 *
        // 255 / 3 = 170.
        const ULONG level = (pixel & top) * 255 / top;
        return RGB(level, level, level);
    }
    }
}

// An empty result means the source has more than 8 bits or a format is unknown; ConvertBits takes
// it as the sign to convert value by value.
std::vector<ULONG> BuildXlateTable(ULONG sourceFormat, Palette sourcePalette, ULONG targetFormat,
                                   Palette targetPalette) {
    std::vector<ULONG> table;
    const ULONG bpp = BitsPerPixel(sourceFormat);
    if (bpp == 0 || bpp > 8 || BitsPerPixel(targetFormat) == 0)
        return table;
    table.resize(size_t{1} << bpp);
    for (ULONG v = 0; v < table.size(); ++v)
        table[v] = RealizeColor(UnrealizeColor(v, sourceFormat, sourcePalette), targetFormat,
                                targetPalette);
    return table;
}

BOOL ConvertBits(SURFOBJ* target, Palette targetPalette, POINTL targetPoint, SURFOBJ* source,
                 Palette sourcePalette, RECTL sourceRect) {
    Surface dst, src;
    if (!ViewSurface(target, dst) || !ViewSurface(source, src))
        return FALSE;
    // Cut the source rectangle to the source, then to where it lands inside the target.
    RECTL from = RectIntersect(sourceRect, src.Bounds());
    const int64_t shiftX = static_cast<int64_t>(targetPoint.x) - sourceRect.left;
    const int64_t shiftY = static_cast<int64_t>(targetPoint.y) - sourceRect.top;
    from.left = static_cast<LONG>(std::max<int64_t>(from.left, -shiftX));
    from.top = static_cast<LONG>(std::max<int64_t>(from.top, -shiftY));
    from.right = static_cast<LONG>(std::min<int64_t>(from.right, dst.cx - shiftX));
    from.bottom = static_cast<LONG>(std::min<int64_t>(from.bottom, dst.cy - shiftY));
    if (RectEmpty(from))
        return TRUE;

    RowSnapshot copy;
    LONG rowBase = 0;
    if (MayOverlap(src, dst)) {
        copy.Take(src, from.top, from.bottom);
        src = copy.view;
        rowBase = from.top;
    }

    const ULONG targetFormat = dst.ops->format;
    const ULONG sourceFormat = src.ops->format;
    // Indexed and grey sources go through a table of every value; direct sources through a
    // small cache, since the nearest-entry search of an indexed target is slow.
    std::vector<ULONG> table =
        BuildXlateTable(sourceFormat, sourcePalette, targetFormat, targetPalette);
    constexpr size_t kCacheSize = 4096;
    std::vector<std::pair<ULONG, ULONG>> cache;
    if (table.empty())
        cache.assign(kCacheSize, {0xFFFFFFFFu, 0u});
    auto convert = [&](ULONG v) -> ULONG {
        if (!table.empty())
            return table[v];
        auto& slot = cache[(v ^ (v >> 12) ^ (v >> 24)) % kCacheSize];
        if (slot.first != v) {
            slot.first = v;
            slot.second = RealizeColor(UnrealizeColor(v, sourceFormat, sourcePalette), targetFormat,
                                       targetPalette);
        }
        return slot.second;
    };
    for (LONG y = from.top; y < from.bottom; ++y) {
        const BYTE* srow = src.Row(y - rowBase);
        BYTE* drow = dst.Row(static_cast<LONG>(y + shiftY));
        for (LONG x = from.left; x < from.right; ++x)
            dst.ops->put(drow, static_cast<LONG>(x + shiftX), convert(src.ops->get(srow, x)));
    }
    return TRUE;
}

// Moving the buffer keeps its address, so the copied pvBits and pvScan0 still point at the pixels.
// The other record is blanked because it no longer owns them.
Bitmap::Bitmap(Bitmap&& other) noexcept : surface_(other.surface_), bits_(std::move(other.bits_)) {
    other.surface_ = SURFOBJ{};
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        surface_ = other.surface_;
        bits_ = std::move(other.bits_);
        other.surface_ = SURFOBJ{};
    }
    return *this;
}

// The old contents are dropped first, so a refused format or size leaves an empty record, not the
// previous bitmap.
bool Bitmap::Create(ULONG iBitmapFormat, LONG cx, LONG cy) {
    surface_ = SURFOBJ{};
    bits_.clear();
    const ULONG bpp = BitsPerPixel(iBitmapFormat);
    constexpr int64_t kMaxBytes = int64_t{1} << 30;
    if (bpp == 0 || cx < 0 || cy < 0)
        return false;
    // Rows are padded to whole 32-bit units: 10 pixels of 24 bits are 240 bits, hence 8 units or
    // 32 bytes.
    const int64_t stride = ((static_cast<int64_t>(cx) * bpp + 31) / 32) * 4;
    if (stride * cy > kMaxBytes)
        return false;
    bits_.assign(static_cast<size_t>(stride * cy) + 1, 0); // never empty, so data() is valid
    surface_.sizlBitmap = SIZEL{cx, cy};
    surface_.cjBits = static_cast<ULONG>(stride * cy);
    // Taken after assign, which may move the buffer. Rows run top-down, so the first scan line is
    // also the start of the bits and lDelta is positive.
    surface_.pvBits = bits_.data();
    surface_.pvScan0 = bits_.data();
    surface_.lDelta = static_cast<LONG>(stride);
    surface_.iBitmapFormat = iBitmapFormat;
    surface_.iType = STYPE_BITMAP;
    surface_.fjBitmap = BMF_TOPDOWN;
    return true;
}

} // namespace gwes::eng
