/*
 * Translates between packed device pixels, pixel values and colours, keeping no state. Reading
 * goes through GetPixel and then ColourOfPixel, writing through PixelOfColour and then SetPixel.
 * The caller finds the row and keeps x inside it, as nothing here checks bounds. GetPixel and
 * SetPixel must agree on each layout.
 */
#include "pixels.h"

namespace emu {

ULONG GetPixel(const uint8_t* row, LONG x, ULONG bits) {
    switch (bits) {
    case 1:
        // Pixel 10 is bit 7 - 2 = 5 of byte 1.
        return row[x / 8] >> (7 - x % 8) & 1;
    case 2:
        return row[x / 4] >> (2 * (x % 4)) & 3;
    case 4:
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    case 8:
        return row[x];
    case 16:
        return ULONG{row[2 * x]} | ULONG{row[2 * x + 1]} << 8;
    case 24:
        return ULONG{row[3 * x]} | ULONG{row[3 * x + 1]} << 8 | ULONG{row[3 * x + 2]} << 16;
    default:
        return ULONG{row[4 * x]} | ULONG{row[4 * x + 1]} << 8 | ULONG{row[4 * x + 2]} << 16 |
               ULONG{row[4 * x + 3]} << 24;
    }
}

void SetPixel(uint8_t* row, LONG x, ULONG bits, ULONG value) {
    const auto put = [](uint8_t& byte, unsigned shift, unsigned mask, ULONG v) {
        // Clears the pixel's own bits first, so that its neighbours in the byte survive.
        byte = static_cast<uint8_t>((byte & ~(mask << shift)) | (v & mask) << shift);
    };
    switch (bits) {
    case 1:
        put(row[x / 8], 7 - x % 8, 1, value);
        break;
    case 2:
        put(row[x / 4], 2 * (x % 4), 3, value);
        break;
    case 4:
        put(row[x / 2], x % 2 == 0 ? 4 : 0, 15, value);
        break;
    default:
        for (ULONG i = 0; i < bits / 8; ++i)
            row[static_cast<size_t>(x) * (bits / 8) + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t ColourOfPixel(ULONG value, ULONG bits) {
    if (bits == 16) {
        const ULONG r5 = value >> 11 & 0x1F;
        const ULONG g6 = value >> 5 & 0x3F;
        const ULONG b5 = value & 0x1F;
        // Repeating the top bits makes 31 become 248 | 7 = 255, so full white stays white.
        return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
    }
    if (bits > 16)
        return value & 0xFFFFFF;
    const ULONG top = (1u << bits) - 1;
    const ULONG grey = (value & top) * 255 / top;
    return grey << 16 | grey << 8 | grey;
}

ULONG PixelOfColour(uint32_t rgb, ULONG bits) {
    const ULONG r = rgb >> 16 & 0xFF;
    const ULONG g = rgb >> 8 & 0xFF;
    const ULONG b = rgb & 0xFF;
    if (bits == 16)
        return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (bits > 16)
        return rgb & 0xFFFFFF;
    const ULONG top = (1u << bits) - 1;
    // The weights add up to 1000, and 127500 rounds to the nearest level: at 1 bit, grey 127 gives
    // 0 and 128 gives 1.
    return ((299 * r + 587 * g + 114 * b) * top + 127500) / 255000;
}

} // namespace emu
