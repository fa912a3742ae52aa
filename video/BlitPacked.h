// Pixels of 1, 2, 4 and 8 bits a byte per pixel: lines unpacked from their packed bytes,
// 8 x 8 squares of byte pixels turned, and byte pixels packed back into panel lines a whole
// byte at a time. What the low-depth scaled and one-to-one members share.
#pragma once

#include "BlitSimd.h"

namespace video::blit {

// A byte of packed pixels as one byte per pixel, in pixel order (the low bytes of the word).
template <int Bpp>
struct Unpacked {
    uint64_t Bytes[256];
    constexpr Unpacked() : Bytes{} {
        constexpr int perByte = 8 / Bpp;
        for (int b = 0; b < 256; ++b) {
            uint64_t word = 0;
            for (int q = 0; q < perByte; ++q) {
                uint64_t value = 0;
                if constexpr (Bpp == 1)
                    value = (b >> (7 - q)) & 1;
                else if constexpr (Bpp == 2)
                    value = (b >> (2 * q)) & 3;
                else
                    value = q == 0 ? b >> 4 : b & 15;
                word |= value << (8 * q);
            }
            Bytes[b] = word;
        }
    }
};
inline constexpr Unpacked<1> kUnpacked1;
inline constexpr Unpacked<2> kUnpacked2;
inline constexpr Unpacked<4> kUnpacked4;

template <int Bpp>
constexpr const uint64_t* UnpackTable() {
    if constexpr (Bpp == 1)
        return kUnpacked1.Bytes;
    else if constexpr (Bpp == 2)
        return kUnpacked2.Bytes;
    else
        return kUnpacked4.Bytes;
}

// Pixels [x0, x1) of a packed line as a byte each: out[x - x0] is pixel x. Only the line's bytes
// that hold those pixels are read; up to 7 bytes before `out` and after out[x1 - x0 - 1] may be
// written.
template <int Bpp>
void UnpackLine(const BYTE* line, LONG x0, LONG x1, BYTE* out) {
    constexpr LONG perByte = 8 / Bpp;
    const uint64_t* table = UnpackTable<Bpp>();
    const LONG first = x0 / perByte;
    const LONG last = (x1 - 1) / perByte;
    BYTE* at = out - (x0 - first * perByte);
    LONG b = first;
    if constexpr (Bpp == 4) {
        // Sixteen bytes at a time: the high nibbles are the even pixels.
        const __m128i low = _mm_set1_epi8(0x0F);
        for (; b + 16 <= last + 1; b += 16, at += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + b));
            const __m128i even = _mm_and_si128(_mm_srli_epi16(v, 4), low);
            const __m128i odd = _mm_and_si128(v, low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi8(even, odd));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi8(even, odd));
        }
    } else if constexpr (Bpp == 2) {
        // Sixteen bytes at a time: pixel q of a byte in bits 2q and 2q + 1.
        const __m128i three = _mm_set1_epi8(3);
        for (; b + 16 <= last + 1; b += 16, at += 64) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + b));
            const __m128i p0 = _mm_and_si128(v, three);
            const __m128i p1 = _mm_and_si128(_mm_srli_epi16(v, 2), three);
            const __m128i p2 = _mm_and_si128(_mm_srli_epi16(v, 4), three);
            const __m128i p3 = _mm_and_si128(_mm_srli_epi16(v, 6), three);
            const __m128i a = _mm_unpacklo_epi8(p0, p1), c = _mm_unpackhi_epi8(p0, p1);
            const __m128i d = _mm_unpacklo_epi8(p2, p3), e = _mm_unpackhi_epi8(p2, p3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(a, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi16(a, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm_unpacklo_epi16(c, e));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), _mm_unpackhi_epi16(c, e));
        }
    }
    for (; b <= last; ++b, at += perByte)
        std::memcpy(at, &table[line[b]], static_cast<size_t>(perByte));
}

// Byte (q, r) of an 8 x 8 square becomes byte (r, q), or (7 - r, q) when Reversed: three rounds
// of interleaving, all in registers; the strides are in bytes and may be negative.
template <bool Reversed = false>
inline void Transpose8x8(const BYTE* from, ptrdiff_t fromStride, BYTE* to, ptrdiff_t toStride) {
    auto row = [&](int r) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + r * fromStride));
    };
    const __m128i a0 = _mm_unpacklo_epi8(row(0), row(1)), a1 = _mm_unpacklo_epi8(row(2), row(3));
    const __m128i a2 = _mm_unpacklo_epi8(row(4), row(5)), a3 = _mm_unpacklo_epi8(row(6), row(7));
    // Columns 0-3 and 4-7 of rows 0-3, then of rows 4-7, four bytes each.
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    // Two whole columns each.
    const __m128i columns[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2),
                                _mm_unpacklo_epi32(b1, b3), _mm_unpackhi_epi32(b1, b3)};
    for (int k = 0; k < 4; ++k) {
        __m128i column = columns[k];
        if constexpr (Reversed) {
            // Each half's eight bytes in reverse order: its words, then the bytes of each word.
            column = _mm_shufflehi_epi16(_mm_shufflelo_epi16(column, _MM_SHUFFLE(0, 1, 2, 3)),
                                         _MM_SHUFFLE(0, 1, 2, 3));
            column = _mm_or_si128(_mm_slli_epi16(column, 8), _mm_srli_epi16(column, 8));
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + (2 * k) * toStride), column);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + (2 * k + 1) * toStride),
                         _mm_unpackhi_epi64(column, column));
    }
}

// Copies `count` bytes sixteen at a time (the last sixteen again where the count is ragged).
inline void CopyBytes(BYTE* to, const BYTE* from, LONG count) {
    if (count < 16) {
        for (LONG i = 0; i < count; ++i)
            to[i] = from[i];
        return;
    }
    LONG i = 0;
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    if (i < count)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + count - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + count - 16)));
}

// A byte of `8 / Bpp` values in pixel order.
template <int Bpp>
inline BYTE Pack(const BYTE* v) {
    if constexpr (Bpp == 1) {
        // Value q (0 or 1) is bit 8q of the word; the product gathers bit 8q + 63 - 9q of
        // each in the top byte, pixel 0 highest, and no two products share a bit.
        uint64_t word;
        std::memcpy(&word, v, 8);
        return static_cast<BYTE>((word * 0x8040201008040201ull) >> 56);
    } else if constexpr (Bpp == 2) {
        uint32_t word;
        std::memcpy(&word, v, 4);
        return static_cast<BYTE>(word | word >> 6 | word >> 12 | word >> 18);
    } else {
        return static_cast<BYTE>(v[0] << 4 | v[1]);
    }
}

// Stores `count` values into a panel line from pixel `first` on, ascending or (step -1)
// descending (`reversed` gives room for `count` values); whole bytes are packed at once, and
// pixels outside the range keep their bits.
template <int Bpp>
void WriteValues(BYTE* line, LONG first, LONG step, const BYTE* values, LONG count,
                 BYTE* reversed) {
    if (step < 0) {
        for (LONG i = 0; i < count; ++i)
            reversed[i] = values[count - 1 - i];
        values = reversed;
        first -= count - 1;
    }
    if constexpr (Bpp == 8) {
        CopyBytes(line + first, values, count);
    } else {
        constexpr LONG perByte = 8 / Bpp;
        LONG i = 0;
        for (; i < count && (first + i) % perByte != 0; ++i)
            Pixels<Bpp>::Write(line, first + i, values[i]);
        BYTE* target = line + (first + i) / perByte;
        if constexpr (Bpp == 4) {
            // Sixteen values to eight bytes: value 2q high, 2q + 1 low.
            const __m128i low = _mm_set1_epi16(0x00FF);
            for (; i + 16 <= count; i += 16, target += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                const __m128i bytes =
                    _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, low), 4), _mm_srli_epi16(v, 8));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(target),
                                 _mm_packus_epi16(bytes, bytes));
            }
        } else if constexpr (Bpp == 2) {
            // Sixteen values to four bytes: value q of four in bits 2q and 2q + 1.
            const __m128i low = _mm_set1_epi32(0xFF);
            for (; i + 16 <= count; i += 16, target += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                const __m128i merged =
                    _mm_or_si128(_mm_or_si128(v, _mm_srli_epi32(v, 6)),
                                 _mm_or_si128(_mm_srli_epi32(v, 12), _mm_srli_epi32(v, 18)));
                const __m128i words = _mm_and_si128(merged, low);
                const __m128i packed =
                    _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
                const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
                std::memcpy(target, &four, 4);
            }
        }
        for (; i + perByte <= count; i += perByte)
            *target++ = Pack<Bpp>(values + i);
        for (; i < count; ++i)
            Pixels<Bpp>::Write(line, first + i, values[i]);
    }
}

} // namespace video::blit
