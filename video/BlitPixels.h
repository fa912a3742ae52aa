// What the blitters' files share: pixel access by depth, the palette lookups and the member
// tables.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "Blitters.h"

namespace video::blit {

static_assert(std::endian::native == std::endian::little,
              "16-, 24- and 32-bit pixels are read and written as little-endian words");

// Slots of the member tables: depths 1, 2, 4, 8, 16, 24, 32 and rotations 0, 90, 180, 270.
inline constexpr int kDepths[] = {1, 2, 4, 8, 16, 24, 32};
inline constexpr int kDepthCount = 7;
inline constexpr int kRotationCount = 4;

// The slot of a depth, or -1.
constexpr int DepthSlot(ULONG bitsPerPixel) {
    for (int i = 0; i < kDepthCount; ++i)
        if (static_cast<ULONG>(kDepths[i]) == bitsPerPixel)
            return i;
    return -1;
}
// The slot of a rotation in degrees, or -1.
constexpr int RotationSlot(LONG rotation) {
    switch (rotation) {
    case 0:
        return 0;
    case 90:
        return 1;
    case 180:
        return 2;
    case 270:
        return 3;
    default:
        return -1;
    }
}

// The fast members, by depth slot and rotation slot.
extern const BlitterFunction ScaledMembers[kDepthCount][kRotationCount];
extern const BlitterFunction DirectMembers[kDepthCount][kRotationCount];

// ---- Pixels ----------------------------------------------------------------------------------
// One scan line's pixel x, in the layouts of the panel and the virtual frame buffer.
template <int Bpp>
struct Pixels;

template <>
struct Pixels<1> {
    static ULONG Read(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
    static void Write(BYTE* row, LONG x, ULONG value) {
        const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
        row[x >> 3] = static_cast<BYTE>((row[x >> 3] & ~bit) | ((value & 1u) ? bit : 0));
    }
};
template <>
struct Pixels<2> {
    static ULONG Read(const BYTE* row, LONG x) { return (row[x >> 2] >> (2 * (x & 3))) & 3u; }
    static void Write(BYTE* row, LONG x, ULONG value) {
        const int shift = 2 * (x & 3);
        row[x >> 2] = static_cast<BYTE>((row[x >> 2] & ~(3u << shift)) | ((value & 3u) << shift));
    }
};
template <>
struct Pixels<4> {
    static ULONG Read(const BYTE* row, LONG x) {
        return (x & 1) ? (row[x >> 1] & 15u) : (row[x >> 1] >> 4);
    }
    static void Write(BYTE* row, LONG x, ULONG value) {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<BYTE>((row[x >> 1] & ~(15u << shift)) | ((value & 15u) << shift));
    }
};
template <>
struct Pixels<8> {
    static ULONG Read(const BYTE* row, LONG x) { return row[x]; }
    static void Write(BYTE* row, LONG x, ULONG value) { row[x] = static_cast<BYTE>(value); }
};
template <>
struct Pixels<16> {
    static ULONG Read(const BYTE* row, LONG x) {
        uint16_t v;
        std::memcpy(&v, row + 2 * static_cast<ptrdiff_t>(x), 2);
        return v;
    }
    static void Write(BYTE* row, LONG x, ULONG value) {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(row + 2 * static_cast<ptrdiff_t>(x), &v, 2);
    }
};
template <>
struct Pixels<24> {
    static ULONG Read(const BYTE* row, LONG x) {
        const BYTE* p = row + 3 * static_cast<ptrdiff_t>(x);
        return p[0] | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16);
    }
    static void Write(BYTE* row, LONG x, ULONG value) {
        BYTE* p = row + 3 * static_cast<ptrdiff_t>(x);
        p[0] = static_cast<BYTE>(value);
        p[1] = static_cast<BYTE>(value >> 8);
        p[2] = static_cast<BYTE>(value >> 16);
    }
};
template <>
struct Pixels<32> {
    static ULONG Read(const BYTE* row, LONG x) {
        uint32_t v;
        std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
        return v;
    }
    static void Write(BYTE* row, LONG x, ULONG value) {
        const uint32_t v = value;
        std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &v, 4);
    }
};

// Scan line y of a surface (pvScan0 is line 0; lDelta is negative for bottom-up buffers).
inline BYTE* ScanLine(const SURFOBJ* surface, LONG y) {
    return static_cast<BYTE*>(surface->pvScan0) +
           static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(surface->lDelta);
}

// ---- Palette ---------------------------------------------------------------------------------
// The colour of a palette index as the scaled readers give it. An index past the palette in
// force (an 8-bit frame buffer with a 16-colour palette) reads as colour 0, so that no value in
// the frame buffer reads outside the palette.
inline ULONG PaletteColour(const ULONG* palette, ULONG count, ULONG index) {
    return index < count ? palette[index] : 0;
}

// The palette index of a colour: the low 8 bits of what the device driver's DrvRealizeColor
// gives for the palette in force, cached until the palette changes.
inline BYTE RealizeIndex(const FilterParameters& filter, ULONG colour) {
    return filter.Indices->Realize(filter.RealizeColor, filter.PaletteSize,
                                   const_cast<ULONG*>(filter.Palette), colour);
}

// Whether the fast paths are allowed (UseFastPaths).
bool FastPathsAllowed();

} // namespace video::blit
