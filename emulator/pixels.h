// Pixels of the device's frame buffers as the host reads and writes them: a pixel in a row in
// the device's layouts, and the colour a pixel value shows.
#pragma once

#include <cstdint>

#include "wintypes.h"

namespace emu {

// Pixel x of a row at `bits` per pixel (1, 2, 4, 8, 16, 24 or 32), in the display driver's
// layouts: 1 bit most significant bit first, 2 bits least significant pair first, 4 bits even
// x in the high nibble, wider pixels little-endian.
ULONG GetPixel(const uint8_t* row, LONG x, ULONG bits);
void SetPixel(uint8_t* row, LONG x, ULONG bits, ULONG value);

// The colour (0x00RRGGBB) of a pixel value on a device without a palette: RGB 5-6-5 at 16 bits
// with the channels widened by repeating their top bits, the value itself at 24 and 32, grey
// levels spread over 0 ... 255 at 1 to 8 bits.
uint32_t ColourOfPixel(ULONG value, ULONG bits);

// The pixel value nearest to a colour on a device without a palette (the inverse of
// ColourOfPixel for the colours it gives).
ULONG PixelOfColour(uint32_t rgb, ULONG bits);

} // namespace emu
