// What the engine's rasteriser files share: per-depth pixel access, views of surfaces, clip and
// brush records read through the engine callbacks, raster operations and colour translation.
//
// Everything here is written straight from the pixel rules; the fast paths in eng_blt.cpp and
// eng_path.cpp must give the same pixels as these per-pixel helpers.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "eng_raster.h"
#include "rectangles.h"

namespace gwes::eng {

// Products of two coordinate differences can pass 64 bits; exact comparisons use 128.
__extension__ typedef __int128 Int128;

// ---- Per-depth pixel layouts -----------------------------------------------------------------

template <int Bpp>
struct PixelLayout;

// Most significant bit first.
template <>
struct PixelLayout<1> {
    static ULONG Get(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
    static void Put(BYTE* row, LONG x, ULONG v) {
        const BYTE bit = static_cast<BYTE>(0x80u >> (x & 7));
        BYTE& b = row[x >> 3];
        b = static_cast<BYTE>((v & 1u) ? (b | bit) : (b & ~bit));
    }
};

// Pixel 0 in the two least significant bits of its byte.
template <>
struct PixelLayout<2> {
    static ULONG Get(const BYTE* row, LONG x) { return (row[x >> 2] >> (2 * (x & 3))) & 3u; }
    static void Put(BYTE* row, LONG x, ULONG v) {
        const int shift = 2 * (x & 3);
        BYTE& b = row[x >> 2];
        b = static_cast<BYTE>((b & ~(3u << shift)) | ((v & 3u) << shift));
    }
};

// Even pixels in the high nibble.
template <>
struct PixelLayout<4> {
    static ULONG Get(const BYTE* row, LONG x) {
        return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
    }
    static void Put(BYTE* row, LONG x, ULONG v) {
        BYTE& b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0u) | (v & 0x0Fu))
                    : static_cast<BYTE>((b & 0x0Fu) | ((v & 0x0Fu) << 4));
    }
};

template <>
struct PixelLayout<8> {
    static ULONG Get(const BYTE* row, LONG x) { return row[x]; }
    static void Put(BYTE* row, LONG x, ULONG v) { row[x] = static_cast<BYTE>(v); }
};

template <>
struct PixelLayout<16> {
    static ULONG Get(const BYTE* row, LONG x) {
        const BYTE* p = row + 2 * static_cast<ptrdiff_t>(x);
        return p[0] | (ULONG{p[1]} << 8);
    }
    static void Put(BYTE* row, LONG x, ULONG v) {
        BYTE* p = row + 2 * static_cast<ptrdiff_t>(x);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
    }
};

template <>
struct PixelLayout<24> {
    static ULONG Get(const BYTE* row, LONG x) {
        const BYTE* p = row + 3 * static_cast<ptrdiff_t>(x);
        return p[0] | (ULONG{p[1]} << 8) | (ULONG{p[2]} << 16);
    }
    static void Put(BYTE* row, LONG x, ULONG v) {
        BYTE* p = row + 3 * static_cast<ptrdiff_t>(x);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
    }
};

template <>
struct PixelLayout<32> {
    static ULONG Get(const BYTE* row, LONG x) {
        const BYTE* p = row + 4 * static_cast<ptrdiff_t>(x);
        return p[0] | (ULONG{p[1]} << 8) | (ULONG{p[2]} << 16) | (ULONG{p[3]} << 24);
    }
    static void Put(BYTE* row, LONG x, ULONG v) {
        BYTE* p = row + 4 * static_cast<ptrdiff_t>(x);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        p[3] = static_cast<BYTE>(v >> 24);
    }
};

// The operations of one bitmap format, one const table per depth.
struct FormatOps {
    ULONG format;    // BMF_*
    ULONG bpp;       // bits per pixel
    ULONG valueMask; // the bits a pixel value keeps
    ULONG (*get)(const BYTE* row, LONG x);
    void (*put)(BYTE* row, LONG x, ULONG v);
    // Sets pixels [x0, x1) of a row to v (the fast span fill; same result as put per pixel).
    void (*fill)(BYTE* row, LONG x0, LONG x1, ULONG v);
};

// The table of a BMF_* format; null for formats the engine does not draw on (RLE, unknown).
const FormatOps* OpsForFormat(ULONG iBitmapFormat);

// ---- Surfaces --------------------------------------------------------------------------------

// A checked view of an engine bitmap.
struct Surface {
    BYTE* scan0 = nullptr;
    ptrdiff_t delta = 0;
    LONG cx = 0;
    LONG cy = 0;
    const FormatOps* ops = nullptr;

    BYTE* Row(LONG y) const { return scan0 + static_cast<ptrdiff_t>(y) * delta; }
    ULONG Get(LONG x, LONG y) const { return ops->get(Row(y), x); }
    void Put(LONG x, LONG y, ULONG v) const { ops->put(Row(y), x, v); }
    RECTL Bounds() const { return RECTL{0, 0, cx, cy}; }
    size_t RowBytes() const { return (static_cast<size_t>(cx) * ops->bpp + 7) / 8; }
};

// Fills `view` from an engine bitmap. False when the record cannot be drawn on safely: null,
// an unsupported format, a negative size, no bits, or rows shorter than their pixels.
bool ViewSurface(const SURFOBJ* so, Surface& view);

// True when the bytes of the two surfaces may share memory (so that writing one can change
// what the other reads).
bool MayOverlap(const Surface& a, const Surface& b);

// A private copy of rows [y0, y1) of a surface, so that a drawing can read its inputs as they
// were before it writes. The view's row 0 is the copied row y0.
struct RowSnapshot {
    std::vector<BYTE> bytes;
    Surface view;
    void Take(const Surface& from, LONG y0, LONG y1);
};

// ---- Clipping --------------------------------------------------------------------------------

// The rectangles of the clip region intersected with `bound` (which the caller has already cut
// to the surface), non-empty ones only. False when the clip record cannot be read.
bool ClipRects(const ENGCALLBACKS& cb, CLIPOBJ* clip, const RECTL& bound,
               std::vector<RECTL>& rects);

// ---- Raster operations -----------------------------------------------------------------------

// The ROP3 result: bit b of the result is bit (4p + 2s + d) of rop, p/s/d being bit b of the
// pattern, source and destination values. Callers cut the result to the depth.
inline ULONG Rop3(ULONG rop, ULONG p, ULONG s, ULONG d) {
    ULONG r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((rop >> i) & 1u)
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

inline bool RopUsesPattern(ULONG rop3) {
    return (((rop3 >> 4) ^ rop3) & 0x0Fu) != 0;
}
inline bool RopUsesSource(ULONG rop3) {
    return (((rop3 >> 2) ^ rop3) & 0x33u) != 0;
}
inline bool RopUsesDest(ULONG rop3) {
    return (((rop3 >> 1) ^ rop3) & 0x55u) != 0;
}

// The ROP3 that computes a MIX's binary raster code (the source plays no part). False when the
// low byte is not a code 1 to 16.
bool MixToRop3(MIX mix, ULONG& rop3);

// ---- Colour translation ----------------------------------------------------------------------

struct Xlate {
    const ULONG* table = nullptr;
    ULONG entries = 0;
    bool trivial = true;

    ULONG operator()(ULONG v) const {
        if (trivial)
            return v;
        return v < entries ? table[v] : 0u;
    }
};

// XO_TABLE translates through the table; null, XO_TRIVIAL and anything else use values as
// they are (the engine converts every other combination before it calls an entry).
Xlate ViewXlate(const XLATEOBJ* xlate);

// ---- Brushes ---------------------------------------------------------------------------------

// The header of the engine's realisation of a pattern brush; the pattern's pixel values (in the
// target's format, row by row) follow it.
struct PatternRealization {
    static constexpr ULONG kMagic = 0x50474E45; // "ENGP"
    ULONG magic;
    ULONG format;
    LONG cx;
    LONG cy;
    const ULONG* Pixels() const { return reinterpret_cast<const ULONG*>(this + 1); }
    ULONG* Pixels() { return reinterpret_cast<ULONG*>(this + 1); }
};

struct BrushView {
    bool solid = true;
    ULONG color = 0;
    const ULONG* pixels = nullptr;
    LONG cx = 0;
    LONG cy = 0;
    LONG orgX = 0;
    LONG orgY = 0;

    // The pattern pixel of target (x, y): pattern((x - org.x) mod w, (y - org.y) mod h) with a
    // modulo that is never negative.
    ULONG At(LONG x, LONG y) const {
        if (solid)
            return color;
        LONG px = static_cast<LONG>((static_cast<int64_t>(x) - orgX) % cx);
        LONG py = static_cast<LONG>((static_cast<int64_t>(y) - orgY) % cy);
        if (px < 0)
            px += cx;
        if (py < 0)
            py += cy;
        return pixels[static_cast<size_t>(py) * static_cast<size_t>(cx) + px];
    }
};

// Reads a brush for drawing on a target of `targetFormat`. False for a null brush, or a pattern
// brush whose realisation is missing, is not the engine's, or was made for another format.
bool ViewBrush(const ENGCALLBACKS& cb, BRUSHOBJ* brush, const POINTL* origin, ULONG targetFormat,
               BrushView& view);

// Applies a ROP3 without source to pixels [x0, x1) of row y (already clipped): the pattern
// pixel from `brush` (null: 0), per pixel, or by the span fill when `fast` and the result does
// not depend on the destination.
void MixSpan(const Surface& target, LONG y, LONG x0, LONG x1, ULONG rop3, const BrushView* brush,
             bool fast);

// ---- Paths -----------------------------------------------------------------------------------

// One closed or open figure of a path, its points in 28.4.
struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false; // PD_CLOSEFIGURE was given for it
};

// Reads every figure of a path through PATHOBJ_vEnumStart / PATHOBJ_bEnum. False when the
// callbacks are missing or the path still holds curves (the engine flattens them first).
bool ReadFigures(const ENGCALLBACKS& cb, PATHOBJ* path, std::vector<Figure>& figures);

} // namespace gwes::eng
