// The one-to-one members: pixels copied unchanged from the viewport to the panel, turned by
// the rotation. At 0 and 180 a virtual line is a panel line (copied forwards or backwards); at
// 90 and 270 a virtual line is a panel column, so the copy transposes in square tiles that
// stay in the cache, 8 x 8 with SSE2 at 16 bits. At 8 bits and less, lines whose pixels do not
// fall on the same places within the bytes, reversed lines and turned tiles go through a byte
// per pixel: unpacked, turned eight by eight, and packed into the panel a whole byte at a
// time.
#include <algorithm>

#include "BlitPacked.h"

namespace video::blit {
namespace {

constexpr int PixelsPerByte(int bpp) {
    return bpp < 8 ? 8 / bpp : 1;
}

// Copies `count` pixels from pixel `from` of `source` to pixels `to`, `to` + step, ... of
// `target` (step 1 or -1) through a byte per pixel, a piece at a time.
template <int Bpp>
void CopyThroughBytes(const BYTE* source, LONG from, BYTE* target, LONG to, LONG step, LONG count) {
    constexpr LONG kPiece = 1024;
    alignas(16) BYTE buffer[kPiece + 32];
    BYTE reversed[kPiece];
    BYTE* const values = buffer + 16;
    for (LONG done = 0; done < count; done += kPiece) {
        const LONG n = std::min(kPiece, count - done);
        if constexpr (Bpp == 8)
            std::memcpy(values, source + from + done, static_cast<size_t>(n));
        else
            UnpackLine<Bpp>(source, from + done, from + done + n, values);
        WriteValues<Bpp>(target, to + step * done, step, values, n, reversed);
    }
}

// Copies `count` pixels from pixel `from` of `source` to pixel `to` of `target`, forwards.
template <int Bpp>
void CopyRun(const BYTE* source, LONG from, BYTE* target, LONG to, LONG count) {
    if constexpr (Bpp >= 8) {
        constexpr size_t bytes = Bpp / 8;
        std::memcpy(target + bytes * static_cast<size_t>(to),
                    source + bytes * static_cast<size_t>(from), bytes * static_cast<size_t>(count));
    } else {
        constexpr LONG perByte = PixelsPerByte(Bpp);
        LONG i = 0;
        if ((from - to) % perByte == 0) {
            // Same place within a byte: whole bytes in the middle.
            for (; i < count && (from + i) % perByte != 0; ++i)
                Pixels<Bpp>::Write(target, to + i, Pixels<Bpp>::Read(source, from + i));
            const LONG whole = (count - i) / perByte;
            std::memcpy(target + (to + i) / perByte, source + (from + i) / perByte,
                        static_cast<size_t>(whole));
            i += whole * perByte;
        } else if (FastPathsAllowed()) {
            CopyThroughBytes<Bpp>(source, from, target, to, 1, count);
            return;
        }
        for (; i < count; ++i)
            Pixels<Bpp>::Write(target, to + i, Pixels<Bpp>::Read(source, from + i));
    }
}

// Copies `count` pixels from pixel `from` of `source` to pixels `to`, `to` - 1, ... of `target`.
template <int Bpp>
void ReverseRun(const BYTE* source, LONG from, BYTE* target, LONG to, LONG count) {
    if constexpr (Bpp <= 8) {
        if (FastPathsAllowed()) {
            CopyThroughBytes<Bpp>(source, from, target, to, -1, count);
            return;
        }
    }
    LONG i = 0;
    if constexpr (Bpp == 16) {
        const auto* in = reinterpret_cast<const uint16_t*>(source) + from;
        auto* out = reinterpret_cast<uint16_t*>(target) + to;
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out - i - 7), Reverse16(v));
        }
    }
    for (; i < count; ++i)
        Pixels<Bpp>::Write(target, to - i, Pixels<Bpp>::Read(source, from + i));
}

// Where a turned copy puts virtual pixel (x, y): panel row = rowBase + rowStep * x and panel
// column = columnBase + columnStep * y.
struct TurnedPlacement {
    LONG RowBase, RowStep;
    LONG ColumnBase, ColumnStep;
};

// The turned copy of virtual columns l..r-1 of rows t..b-1, in square tiles of 32 x 32: a
// tile reads 32 source lines and writes 32 panel lines, one cache line of each, which all stay
// in the cache while the tile is done. Virtual pixel (x, y) goes to panel line
// RowBase + RowStep * x, column ColumnBase + ColumnStep * y.
template <int Bpp, bool ColumnsDescend>
void CopyTurned(SURFOBJ* panel, const SURFOBJ& source, LONG l, LONG t, LONG r, LONG b,
                const TurnedPlacement& place) {
    constexpr LONG kTile = 32;
    const ptrdiff_t sourceDelta = source.lDelta;
    const ptrdiff_t targetDelta = static_cast<ptrdiff_t>(place.RowStep) * panel->lDelta;
    for (LONG ty = t; ty < b; ty += kTile) {
        const LONG tb = std::min(ty + kTile, b);
        const BYTE* firstLine = ScanLine(&source, ty);
        for (LONG tx = l; tx < r; tx += kTile) {
            const LONG tr = std::min(tx + kTile, r);
            LONG x = tx;
            if constexpr (Bpp == 16) {
                // Eight virtual columns become eight panel lines; eight virtual rows at a time
                // become eight neighbouring pixels of each.
                const LONG full = ty + (tb - ty) / 8 * 8;
                for (; x + 8 <= tr; x += 8) {
                    BYTE* target = ScanLine(panel, place.RowBase + place.RowStep * x);
                    for (LONG y = ty; y < full; y += 8) {
                        const LONG lowColumn =
                            ColumnsDescend ? place.ColumnBase - (y + 7) : place.ColumnBase + y;
                        Turn8x8<ColumnsDescend>(
                            firstLine + (y - ty) * sourceDelta + 2 * static_cast<ptrdiff_t>(x),
                            sourceDelta, target + 2 * static_cast<ptrdiff_t>(lowColumn),
                            targetDelta);
                    }
                    for (LONG y = full; y < tb; ++y) {
                        const BYTE* in = firstLine + (y - ty) * sourceDelta;
                        const LONG column = place.ColumnBase + place.ColumnStep * y;
                        for (int q = 0; q < 8; ++q)
                            Pixels<16>::Write(target + q * targetDelta, column,
                                              Pixels<16>::Read(in, x + q));
                    }
                }
            }
            for (; x < tr; ++x) {
                BYTE* line = ScanLine(panel, place.RowBase + place.RowStep * x);
                for (LONG y = ty; y < tb; ++y)
                    Pixels<Bpp>::Write(line, place.ColumnBase + place.ColumnStep * y,
                                       Pixels<Bpp>::Read(firstLine + (y - ty) * sourceDelta, x));
            }
        }
    }
}

// The turned copy at 8 bits and less, in tiles of 64 virtual rows by 64 columns: each row's
// piece unpacked to a byte per pixel, the tile turned eight by eight, and each column's 64
// pixels packed into its panel line.
template <int Bpp>
void CopyTurnedBytes(SURFOBJ* panel, const SURFOBJ& source, LONG l, LONG t, LONG r, LONG b,
                     const TurnedPlacement& place) {
    constexpr LONG kTile = 64;
    constexpr LONG kRowBytes = kTile + 32; // 16 spare before a row's pixels, 16 after
    alignas(16) BYTE rows[kTile * kRowBytes] = {};
    alignas(16) BYTE turned[kTile * kTile];
    BYTE reversed[kTile];
    for (LONG ty = t; ty < b; ty += kTile) {
        const LONG rowCount = std::min(kTile, b - ty);
        for (LONG tx = l; tx < r; tx += kTile) {
            const LONG columnCount = std::min(kTile, r - tx);
            for (LONG j = 0; j < rowCount; ++j) {
                const BYTE* line = ScanLine(&source, ty + j);
                BYTE* out = rows + j * kRowBytes + 16;
                if constexpr (Bpp == 8)
                    CopyBytes(out, line + tx, columnCount);
                else
                    UnpackLine<Bpp>(line, tx, tx + columnCount, out);
            }
            // Squares past the tile's rows or columns turn bytes that are never written.
            for (LONG j0 = 0; j0 < rowCount; j0 += 8)
                for (LONG c0 = 0; c0 < columnCount; c0 += 8)
                    Transpose8x8(rows + j0 * kRowBytes + 16 + c0, kRowBytes,
                                 turned + c0 * kTile + j0, kTile);
            for (LONG c = 0; c < columnCount; ++c)
                WriteValues<Bpp>(ScanLine(panel, place.RowBase + place.RowStep * (tx + c)),
                                 place.ColumnBase + place.ColumnStep * ty, place.ColumnStep,
                                 turned + c * kTile, rowCount, reversed);
        }
    }
}

// The turned copy at 8 bits: squares of 8 x 8 pixels turned straight from the frame buffer's
// lines into the panel's, in tiles of 32 x 32 that stay in the cache; the rows and columns
// past the last whole square pixel by pixel.
template <bool ColumnsDescend>
void CopyTurned8(SURFOBJ* panel, const SURFOBJ& source, LONG l, LONG t, LONG r, LONG b,
                 const TurnedPlacement& place) {
    constexpr LONG kTile = 32;
    constexpr LONG kSquare = 8;
    const LONG wholeColumns = l + (r - l) / kSquare * kSquare;
    const LONG wholeRows = t + (b - t) / kSquare * kSquare;
    const ptrdiff_t targetDelta = static_cast<ptrdiff_t>(place.RowStep) * panel->lDelta;
    for (LONG ty = t; ty < wholeRows; ty += kTile) {
        const LONG tb = std::min(ty + kTile, wholeRows);
        for (LONG tx = l; tx < wholeColumns; tx += kTile) {
            const LONG tr = std::min(tx + kTile, wholeColumns);
            for (LONG y = ty; y < tb; y += kSquare) {
                const BYTE* from = ScanLine(&source, y);
                const LONG lowColumn =
                    ColumnsDescend ? place.ColumnBase - (y + kSquare - 1) : place.ColumnBase + y;
                for (LONG x = tx; x < tr; x += kSquare)
                    Transpose8x8<ColumnsDescend>(
                        from + x, source.lDelta,
                        ScanLine(panel, place.RowBase + place.RowStep * x) + lowColumn,
                        targetDelta);
            }
        }
    }
    if (wholeColumns < r)
        CopyTurned<8, ColumnsDescend>(panel, source, wholeColumns, t, r, b, place);
    if (wholeRows < b && l < wholeColumns)
        CopyTurned<8, ColumnsDescend>(panel, source, l, wholeRows, wholeColumns, b, place);
}

template <int Bpp, LONG Rotation>
void DirectMember(const BlitFrame& frame, SURFOBJ* panel, const RECTL* rect) {
    const LONG pw = frame.PanelWidth;
    const LONG ph = frame.PanelHeight;
    if (!frame.Source || !frame.Source->pvScan0 || !ExtentFits(pw) || !ExtentFits(ph))
        return;
    const SURFOBJ& source = *frame.Source;
    constexpr bool kTurned = Rotation == 90 || Rotation == 270;
    const LONG aw = kTurned ? ph : pw;
    const LONG ah = kTurned ? pw : ph;
    const LONG x0 = frame.Viewport.left;
    const LONG y0 = frame.Viewport.top;
    // Only pixels that exist in the virtual frame buffer and whose image lies on the panel.
    const LONG l = std::max({rect->left, x0, LONG{0}});
    const LONG t = std::max({rect->top, y0, LONG{0}});
    const LONG r = std::min({rect->right, x0 + aw, source.sizlBitmap.cx});
    const LONG b = std::min({rect->bottom, y0 + ah, source.sizlBitmap.cy});
    if (l >= r || t >= b)
        return;

    if constexpr (Rotation == 0) {
        for (LONG y = t; y < b; ++y)
            CopyRun<Bpp>(ScanLine(&source, y), l, ScanLine(panel, y - y0), l - x0, r - l);
    } else if constexpr (Rotation == 180) {
        for (LONG y = t; y < b; ++y)
            ReverseRun<Bpp>(ScanLine(&source, y), l, ScanLine(panel, y0 + ph - 1 - y),
                            x0 + pw - 1 - l, r - l);
    } else if constexpr (Bpp <= 8) {
        const TurnedPlacement place = Rotation == 90 ? TurnedPlacement{x0 + ph - 1, -1, -y0, 1}
                                                     : TurnedPlacement{-x0, 1, y0 + pw - 1, -1};
        if (Bpp == 8 && FastPathsAllowed())
            CopyTurned8<Rotation == 270>(panel, source, l, t, r, b, place);
        else if (FastPathsAllowed())
            CopyTurnedBytes<Bpp>(panel, source, l, t, r, b, place);
        else if (Rotation == 90)
            CopyTurned<Bpp, false>(panel, source, l, t, r, b, place);
        else
            CopyTurned<Bpp, true>(panel, source, l, t, r, b, place);
    } else if constexpr (Rotation == 90) {
        CopyTurned<Bpp, false>(panel, source, l, t, r, b, TurnedPlacement{x0 + ph - 1, -1, -y0, 1});
    } else {
        CopyTurned<Bpp, true>(panel, source, l, t, r, b, TurnedPlacement{-x0, 1, y0 + pw - 1, -1});
    }
}

template <int Bpp>
constexpr BlitterFunction kDirectRow[kRotationCount] = {
    &DirectMember<Bpp, 0>, &DirectMember<Bpp, 90>, &DirectMember<Bpp, 180>,
    &DirectMember<Bpp, 270>};

} // namespace

const BlitterFunction DirectMembers[kDepthCount][kRotationCount] = {
    {kDirectRow<1>[0], kDirectRow<1>[1], kDirectRow<1>[2], kDirectRow<1>[3]},
    {kDirectRow<2>[0], kDirectRow<2>[1], kDirectRow<2>[2], kDirectRow<2>[3]},
    {kDirectRow<4>[0], kDirectRow<4>[1], kDirectRow<4>[2], kDirectRow<4>[3]},
    {kDirectRow<8>[0], kDirectRow<8>[1], kDirectRow<8>[2], kDirectRow<8>[3]},
    {kDirectRow<16>[0], kDirectRow<16>[1], kDirectRow<16>[2], kDirectRow<16>[3]},
    {kDirectRow<24>[0], kDirectRow<24>[1], kDirectRow<24>[2], kDirectRow<24>[3]},
    {kDirectRow<32>[0], kDirectRow<32>[1], kDirectRow<32>[2], kDirectRow<32>[3]},
};

} // namespace video::blit
