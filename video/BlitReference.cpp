// The plain members, one pixel at a time in the order the rules walk them.
#include "BlitReference.h"

#include <cstdint>

namespace video::reference {
namespace {

// ---- Pixel layouts ---------------------------------------------------------------------------

BYTE* Line(const SURFOBJ* surface, LONG y) {
    return static_cast<BYTE*>(surface->pvScan0) +
           static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(surface->lDelta);
}

ULONG ReadPixel(const SURFOBJ* surface, int bpp, LONG x, LONG y) {
    const BYTE* line = Line(surface, y);
    switch (bpp) {
    case 1:
        return (line[x / 8] >> (7 - x % 8)) & 1;
    case 2:
        return (line[x / 4] >> (2 * (x % 4))) & 3;
    case 4:
        return x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 15;
    case 8:
        return line[x];
    case 16:
        return line[2 * x] + 256u * line[2 * x + 1];
    case 24:
        return line[3 * x] + 256u * line[3 * x + 1] + 65536u * line[3 * x + 2];
    default:
        return line[4 * x] + (static_cast<ULONG>(line[4 * x + 1]) << 8) +
               (static_cast<ULONG>(line[4 * x + 2]) << 16) +
               (static_cast<ULONG>(line[4 * x + 3]) << 24);
    }
}

void WritePixel(SURFOBJ* surface, int bpp, LONG x, LONG y, ULONG value) {
    BYTE* line = Line(surface, y);
    switch (bpp) {
    case 1: {
        const int bit = 7 - x % 8;
        line[x / 8] = static_cast<BYTE>((line[x / 8] & ~(1 << bit)) | ((value & 1) << bit));
        break;
    }
    case 2: {
        const int shift = 2 * (x % 4);
        line[x / 4] = static_cast<BYTE>((line[x / 4] & ~(3 << shift)) | ((value & 3) << shift));
        break;
    }
    case 4:
        if (x % 2 == 0)
            line[x / 2] = static_cast<BYTE>((line[x / 2] & 0x0F) | ((value & 15) << 4));
        else
            line[x / 2] = static_cast<BYTE>((line[x / 2] & 0xF0) | (value & 15));
        break;
    case 8:
        line[x] = static_cast<BYTE>(value);
        break;
    case 16:
        line[2 * x] = static_cast<BYTE>(value);
        line[2 * x + 1] = static_cast<BYTE>(value >> 8);
        break;
    case 24:
        line[3 * x] = static_cast<BYTE>(value);
        line[3 * x + 1] = static_cast<BYTE>(value >> 8);
        line[3 * x + 2] = static_cast<BYTE>(value >> 16);
        break;
    default:
        for (int i = 0; i < 4; ++i)
            line[4 * x + i] = static_cast<BYTE>(value >> (8 * i));
        break;
    }
}

// ---- Scaled family ---------------------------------------------------------------------------

bool PaletteDepth(int bpp) {
    // Depth 1 is left out: its pixels stay raw 0 or 1 even when a palette is set, and its results
    // are stored as a bit.
    return bpp == 2 || bpp == 4 || bpp == 8;
}

// The virtual pixel as the scaled reader gives it: palette depths through the palette.
ULONG ReadScaled(const BlitFrame& frame, int bpp, LONG x, LONG y) {
    const ULONG value = ReadPixel(frame.Source, bpp, x, y);
    const FilterParameters& filter = frame.Filter;
    if (PaletteDepth(bpp) && filter.Palette)
        return value < filter.PaletteSize ? filter.Palette[value] : 0;
    return value;
}

// The block filter over columns c0..c1 and rows r0..r1.
ULONG FilterBlock(const BlitFrame& frame, int bpp, LONG c0, LONG c1, LONG r0, LONG r1) {
    const uint32_t n = static_cast<uint32_t>(c1 - c0 + 1) * static_cast<uint32_t>(r1 - r0 + 1);
    if (n <= 1)
        return ReadScaled(frame, bpp, c0, r0);
    const ULONG white = frame.Filter.White;
    const ULONG* mask = frame.Filter.Mask;
    uint32_t sum[3] = {0, 0, 0};
    bool allWhite = true;
    bool otherColour = false;
    for (LONG y = r0; y <= r1; ++y) {
        for (LONG x = c0; x <= c1; ++x) {
            const ULONG p = ReadScaled(frame, bpp, x, y);
            for (int k = 0; k < 3; ++k)
                sum[k] += p & mask[k];
            if (p != white)
                allWhite = false;
            if (p != white && p != 0)
                otherColour = true;
        }
    }
    if (allWhite)
        return white;
    LONG emphasis = frame.Filter.Emphasis;
    if (emphasis < 0)
        emphasis = 0;
    if (emphasis > 100)
        emphasis = 100;
    uint32_t average[3];
    if (otherColour || emphasis == 0) {
        for (int k = 0; k < 3; ++k)
            average[k] = n == 2 ? sum[k] >> 1 : (n == 4 ? sum[k] >> 2 : sum[k] / n);
    } else {
        if (bpp <= 8 || emphasis == 100)
            return 0;
        const uint64_t darkened =
            static_cast<uint64_t>(n) * 100 / static_cast<uint64_t>(100 - emphasis);
        for (int k = 0; k < 3; ++k)
            average[k] = static_cast<uint32_t>(sum[k] / darkened);
    }
    return (average[0] & mask[0]) | (average[1] & mask[1]) | (average[2] & mask[2]);
}

// Stores a filter result: a bit set for any non-zero result, a palette index at the palette
// depths when there is a palette, else the result's low bits.
void WriteScaled(const BlitFrame& frame, SURFOBJ* panel, int bpp, LONG x, LONG y, ULONG result) {
    if (bpp == 1) {
        WritePixel(panel, 1, x, y, result != 0 ? 1 : 0);
        return;
    }
    const FilterParameters& filter = frame.Filter;
    if (PaletteDepth(bpp) && filter.Palette) {
        const ULONG index =
            filter.RealizeColor
                ? filter.RealizeColor(static_cast<USHORT>(PAL_INDEXED), filter.PaletteSize,
                                      const_cast<ULONG*>(filter.Palette), result)
                : 0;
        WritePixel(panel, bpp, x, y, index & 0xFF);
        return;
    }
    WritePixel(panel, bpp, x, y, result);
}

template <int Bpp, LONG Rotation>
void Scaled(const BlitFrame& frame, SURFOBJ* panel, const RECTL* rect) {
    const ScaleSet& set = *frame.Scale;
    const USHORT* C = set.ColumnMap;
    const USHORT* R = set.RowMap;
    const LONG l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    LONG firstColumn, lastColumn, firstRow, lastRow;
    switch (Rotation) {
    case 0:
        firstColumn = C[l], lastColumn = C[r - 1], firstRow = R[t], lastRow = R[b - 1];
        break;
    case 90:
        firstColumn = R[t], lastColumn = R[b - 1], firstRow = C[r - 1], lastRow = C[l];
        break;
    case 180:
        firstColumn = C[r - 1], lastColumn = C[l], firstRow = R[b - 1], lastRow = R[t];
        break;
    default:
        firstColumn = R[b - 1], lastColumn = R[t], firstRow = C[l], lastRow = C[r - 1];
        break;
    }
    const bool turned = Rotation == 90 || Rotation == 270;
    for (LONG row = firstRow; row <= lastRow; ++row) {
        for (LONG column = firstColumn; column <= lastColumn; ++column) {
            const LONG alongX = turned ? row : column;
            const LONG alongY = turned ? column : row;
            const ULONG result =
                FilterBlock(frame, Bpp, set.ColumnFirst[alongX], set.ColumnLast[alongX],
                            set.RowFirst[alongY], set.RowLast[alongY]);
            WriteScaled(frame, panel, Bpp, column, row, result);
        }
    }
}

// ---- One-to-one family -----------------------------------------------------------------------

template <int Bpp, LONG Rotation>
void Direct(const BlitFrame& frame, SURFOBJ* panel, const RECTL* rect) {
    const LONG x0 = frame.Viewport.left;
    const LONG y0 = frame.Viewport.top;
    const LONG pw = frame.PanelWidth;
    const LONG ph = frame.PanelHeight;
    for (LONG y = rect->top; y < rect->bottom; ++y) {
        for (LONG x = rect->left; x < rect->right; ++x) {
            LONG column, row;
            switch (Rotation) {
            case 0:
                column = x - x0, row = y - y0;
                break;
            case 90:
                column = y - y0, row = x0 + ph - 1 - x;
                break;
            case 180:
                column = x0 + pw - 1 - x, row = y0 + ph - 1 - y;
                break;
            default:
                column = y0 + pw - 1 - y, row = x - x0;
                break;
            }
            WritePixel(panel, Bpp, column, row, ReadPixel(frame.Source, Bpp, x, y));
        }
    }
}

template <int Bpp>
BlitterFunction ForRotation(bool scaled, LONG rotation) {
    switch (rotation) {
    case 0:
        return scaled ? &Scaled<Bpp, 0> : &Direct<Bpp, 0>;
    case 90:
        return scaled ? &Scaled<Bpp, 90> : &Direct<Bpp, 90>;
    case 180:
        return scaled ? &Scaled<Bpp, 180> : &Direct<Bpp, 180>;
    case 270:
        return scaled ? &Scaled<Bpp, 270> : &Direct<Bpp, 270>;
    default:
        return nullptr;
    }
}

} // namespace

BlitterFunction Member(ULONG bitsPerPixel, bool scaled, LONG rotation) {
    switch (bitsPerPixel) {
    case 1:
        return ForRotation<1>(scaled, rotation);
    case 2:
        return ForRotation<2>(scaled, rotation);
    case 4:
        return ForRotation<4>(scaled, rotation);
    case 8:
        return ForRotation<8>(scaled, rotation);
    case 16:
        return ForRotation<16>(scaled, rotation);
    case 24:
        return ForRotation<24>(scaled, rotation);
    case 32:
        return ForRotation<32>(scaled, rotation);
    default:
        return nullptr;
    }
}

} // namespace video::reference
