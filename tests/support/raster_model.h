// The raster operations as the tests model them, independently of the engine and the drivers:
// a ROP3 bit by bit (result bit b is bit 4p + 2s + d of the code, p, s and d the pattern,
// source and destination bits), and which operands a code reads.
#pragma once

#include "windows.h"

namespace raster_model {

inline ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d, ULONG bpp) {
    ULONG result = 0;
    for (ULONG bit = 0; bit < bpp; ++bit) {
        const ULONG index = 4 * (p >> bit & 1) + 2 * (s >> bit & 1) + (d >> bit & 1);
        result |= (rop3 >> index & 1) << bit;
    }
    return result;
}

// True when the result of the code depends on the source (on the pattern).
inline bool UsesSource(ULONG rop3) {
    for (ULONG i = 0; i < 8; ++i)
        if (((rop3 >> i) & 1u) != ((rop3 >> (i ^ 2u)) & 1u))
            return true;
    return false;
}
inline bool UsesPattern(ULONG rop3) {
    for (ULONG i = 0; i < 8; ++i)
        if (((rop3 >> i) & 1u) != ((rop3 >> (i ^ 4u)) & 1u))
            return true;
    return false;
}

} // namespace raster_model
