// The scaled members: each panel pixel is the block filter over the virtual pixels that map
// onto it.
//
// The tables already carry the mirroring of each rotation, so all four rotations share one
// engine: the blocks along the virtual x and y axes are listed once per call in ascending
// virtual order (the column runs), a band of block rows is filtered into a small tile in that
// order, and the tile is written to the panel along a row (0, 180) or down columns (90, 270),
// forwards or backwards as the tables run. 16-bit blocks of 2 x 2 pixels, the common case of a
// virtual screen twice the panel's size, are filtered eight at a time with SSE2.
#include <algorithm>
#include <type_traits>

#include "BlitSimd.h"

namespace video::blit {
namespace {

__extension__ typedef unsigned __int128 Wide;

// floor(s / n) = (s * m) >> 64 with m = ceil(2^64 / n), for every 32-bit s and 2 <= n < 2^32:
// the error of m is below n, so s * error / 2^64 stays below 1 / n.
constexpr uint64_t Reciprocal(uint64_t n) {
    return UINT64_MAX / n + 1;
}
inline uint32_t Divide(uint32_t s, uint64_t reciprocal) {
    return static_cast<uint32_t>((static_cast<Wide>(s) * reciprocal) >> 64);
}

// Reciprocals of the block sizes up to 255 pixels, which are nearly all blocks.
constexpr int kTabledSizes = 256;
struct ReciprocalTable {
    uint64_t Value[kTabledSizes];
    constexpr ReciprocalTable() : Value{} {
        for (int n = 2; n < kTabledSizes; ++n)
            Value[n] = Reciprocal(static_cast<uint64_t>(n));
    }
};
constexpr ReciprocalTable kReciprocals;

inline uint64_t ReciprocalOf(uint32_t n) {
    return n < kTabledSizes ? kReciprocals.Value[n] : Reciprocal(n);
}

// The panel word of a depth in the tile.
template <int Bpp>
using Word = std::conditional_t<(Bpp <= 8), uint8_t, std::conditional_t<Bpp == 16, uint16_t, uint32_t>>;

constexpr bool PaletteDepth(int bpp) {
    return bpp == 2 || bpp == 4 || bpp == 8;
}

constexpr uint32_t kDarkenedSizes = 17;

// Everything one blit reads besides the pixels, fixed at its start.
struct BlitContext {
    FilterParameters Filter;
    // 16-bit 2 x 2 blocks of white and black by their number of whites: the plain average and
    // the darkened result.
    uint16_t Average[5];
    uint16_t Darkened[5];
    // Darkened results of blocks of n < kDarkenedSizes pixels by their number of whites, as
    // they are met.
    uint32_t DarkenedKnown[kDarkenedSizes];
    ULONG DarkenedBlock[kDarkenedSizes][kDarkenedSizes];
    // The last colour turned into a palette index and that index.
    ULONG LastColour;
    BYTE LastIndex;
    bool HaveLast;
};

// ---- One block -------------------------------------------------------------------------------

template <int Bpp>
inline ULONG ReadFiltered(const BlitContext& context, const BYTE* row, LONG x) {
    const ULONG value = Pixels<Bpp>::Read(row, x);
    if constexpr (PaletteDepth(Bpp)) {
        if (context.Filter.Palette)
            return PaletteColour(context.Filter.Palette, context.Filter.PaletteSize, value);
    }
    return value;
}

inline ULONG Compose(const FilterParameters& filter, const uint32_t* average) {
    return (average[0] & filter.Mask[0]) | (average[1] & filter.Mask[1]) |
           (average[2] & filter.Mask[2]);
}

// The result of a block holding only white and zero with at least one zero, at emphasis P > 0.
template <int Bpp>
ULONG Darken(const FilterParameters& filter, const uint32_t* sum, uint32_t n) {
    if (Bpp <= 8 || filter.Emphasis == 100)
        return 0;
    const uint64_t darkened =
        static_cast<uint64_t>(n) * 100 / static_cast<uint64_t>(100 - filter.Emphasis);
    uint32_t average[3];
    for (int k = 0; k < 3; ++k)
        average[k] = static_cast<uint32_t>(sum[k] / darkened);
    return Compose(filter, average);
}

// The result of a block of n pixels, `whites` of them white and the others zero, whose channel
// sums are `sum`: it depends on n and the number of whites alone, so small blocks keep it.
template <int Bpp>
ULONG DarkenedFor(BlitContext& context, uint32_t n, uint32_t whites, const uint32_t* sum) {
    if (n >= kDarkenedSizes)
        return Darken<Bpp>(context.Filter, sum, n);
    const uint32_t bit = 1u << whites;
    if (!(context.DarkenedKnown[n] & bit)) {
        context.DarkenedBlock[n][whites] = Darken<Bpp>(context.Filter, sum, n);
        context.DarkenedKnown[n] |= bit;
    }
    return context.DarkenedBlock[n][whites];
}

// The block filter over `w` columns from x0 of `h` lines, the first at `row`, `delta` bytes
// apart.
template <int Bpp>
ULONG FilterBlock(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG h, LONG x0, LONG w) {
    const FilterParameters& filter = context.Filter;
    const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h);
    if (n <= 1)
        return ReadFiltered<Bpp>(context, row, x0);
    uint32_t sum[3] = {0, 0, 0};
    uint32_t whites = 0;
    bool otherColour = false;
    for (LONG j = 0; j < h; ++j, row += delta) {
        for (LONG x = x0; x < x0 + w; ++x) {
            const ULONG p = ReadFiltered<Bpp>(context, row, x);
            sum[0] += p & filter.Mask[0];
            sum[1] += p & filter.Mask[1];
            sum[2] += p & filter.Mask[2];
            const bool white = p == filter.White;
            whites += white;
            otherColour |= !white && p != 0;
        }
    }
    if (whites == n)
        return filter.White;
    if (otherColour || filter.Emphasis == 0) {
        const uint64_t reciprocal = ReciprocalOf(n);
        uint32_t average[3];
        for (int k = 0; k < 3; ++k)
            average[k] = Divide(sum[k], reciprocal);
        return Compose(filter, average);
    }
    return DarkenedFor<Bpp>(context, n, whites, sum);
}

// The stored word for a filter result.
template <int Bpp>
inline Word<Bpp> Store(BlitContext& context, ULONG result) {
    if constexpr (Bpp == 1) {
        return result != 0 ? 1 : 0;
    } else if constexpr (PaletteDepth(Bpp)) {
        if (context.Filter.Palette) {
            if (!context.HaveLast || context.LastColour != result) {
                context.LastColour = result;
                context.LastIndex = RealizeIndex(result);
                context.HaveLast = true;
            }
            return static_cast<Word<Bpp>>(context.LastIndex & ((1u << Bpp) - 1));
        }
        return static_cast<Word<Bpp>>(result & ((1u << Bpp) - 1));
    } else {
        return static_cast<Word<Bpp>>(result);
    }
}

// ---- 16-bit 2 x 2 blocks, eight at a time ----------------------------------------------------

// 16-bit pixels without a palette: the white and channel masks of a 5-6-5 panel.
bool FastRgb565(const FilterParameters& filter) {
    return filter.White == 0xFFFF && filter.Mask[0] == 0xF800 && filter.Mask[1] == 0x07E0 &&
           filter.Mask[2] == 0x001F;
}

// A 5-6-5 block of only white and black pixels averages to a value that depends on its count of
// whites alone; at emphasis > 0 such a block takes its darkened value instead.
void PrepareDarkened(BlitContext& context) {
    for (uint32_t whites = 0; whites <= 4; ++whites) {
        const uint32_t sum[3] = {whites * 0xF800, whites * 0x07E0, whites * 0x001F};
        const uint32_t average[3] = {sum[0] >> 2, sum[1] >> 2, sum[2] >> 2};
        context.Average[whites] = static_cast<uint16_t>(Compose(context.Filter, average));
        context.Darkened[whites] =
            whites == 4 ? 0xFFFF : static_cast<uint16_t>(Darken<16>(context.Filter, sum, 4));
    }
}

// Sums pairs of neighbouring 16-bit lanes of two vectors: eight sums of two lanes each.
inline __m128i PairSums(__m128i low, __m128i high) {
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(low, ones), _mm_madd_epi16(high, ones));
}

// Eight 2 x 2 blocks whose plain averages `plain` include one a block of white and black could
// have: those blocks that hold only white and black take the darkened value of their count of
// whites. Kept out of line: it is rare but on text.
__attribute__((noinline)) __m128i Darken2x2(const BlitContext& context, __m128i a0, __m128i a1, __m128i b0,
                                            __m128i b1, __m128i plain) {
    const __m128i one = _mm_set1_epi16(1);
    // Non-zero lanes for pixels that are neither white nor black: p + 1 > 1.
    auto other = [&](__m128i p) { return _mm_subs_epu16(_mm_add_epi16(p, one), one); };
    const __m128i others =
        _mm_packs_epi32(_mm_or_si128(other(a0), other(b0)), _mm_or_si128(other(a1), other(b1)));
    const __m128i onlyExtremes = _mm_cmpeq_epi16(others, _mm_setzero_si128());
    __m128i result = plain;
    for (int w = 1; w <= 3; ++w) {
        const __m128i hit = _mm_and_si128(
            _mm_cmpeq_epi16(plain, _mm_set1_epi16(static_cast<short>(context.Average[w]))), onlyExtremes);
        const __m128i change = _mm_set1_epi16(static_cast<short>(context.Average[w] ^ context.Darkened[w]));
        result = _mm_xor_si128(result, _mm_and_si128(hit, change));
    }
    return result;
}

// Filters `count` neighbouring 2 x 2 blocks, eight at a time: pixels 2i and 2i + 1 of `top`
// and `bottom` give out[i]. Returns how many it did (a multiple of 8); the rest is left to the
// caller. Per channel the sums are shifted by 2, which is the filter's average of four; an
// all-white block averages to white. A block of only white and black at emphasis > 0 takes
// the darkened value of its count of whites: such a block can only average to one of three
// values, so the pixels are examined only where one of them turns up.
LONG Filter2x2Run(const BlitContext& context, const uint16_t* top, const uint16_t* bottom,
                  LONG count, uint16_t* out) {
    const __m128i white = _mm_set1_epi16(-1);
    const __m128i greenMask = _mm_set1_epi16(0x07E0);
    const __m128i blueMask = _mm_set1_epi16(0x001F);
    const bool emphasis = context.Filter.Emphasis != 0;
    __m128i average[3];
    for (int w = 0; w < 3; ++w)
        average[w] = _mm_set1_epi16(static_cast<short>(context.Average[w + 1]));
    LONG i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i + 8));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * i));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 2 * i + 8));
        __m128i* target = reinterpret_cast<__m128i*>(out + i);
        const __m128i all = _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(b0, b1));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(all, white)) == 0xFFFF) {
            _mm_storeu_si128(target, white); // eight white blocks: white, by either rule
            continue;
        }
        const __m128i r = PairSums(_mm_add_epi16(_mm_srli_epi16(a0, 11), _mm_srli_epi16(b0, 11)),
                                   _mm_add_epi16(_mm_srli_epi16(a1, 11), _mm_srli_epi16(b1, 11)));
        const __m128i g = PairSums(_mm_add_epi16(_mm_and_si128(a0, greenMask), _mm_and_si128(b0, greenMask)),
                                   _mm_add_epi16(_mm_and_si128(a1, greenMask), _mm_and_si128(b1, greenMask)));
        const __m128i b = PairSums(_mm_add_epi16(_mm_and_si128(a0, blueMask), _mm_and_si128(b0, blueMask)),
                                   _mm_add_epi16(_mm_and_si128(a1, blueMask), _mm_and_si128(b1, blueMask)));
        const __m128i plain = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 2), 11),
                         _mm_and_si128(_mm_srli_epi16(g, 2), greenMask)),
            _mm_srli_epi16(b, 2));
        __m128i result = plain;
        if (emphasis) {
            const __m128i candidate = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi16(plain, average[0]), _mm_cmpeq_epi16(plain, average[1])),
                _mm_cmpeq_epi16(plain, average[2]));
            if (_mm_movemask_epi8(candidate) != 0)
                result = Darken2x2(context, a0, a1, b0, b1, plain);
        }
        _mm_storeu_si128(target, result);
    }
    return i;
}

// ---- 16-bit blocks of other shapes, separably -------------------------------------------------

constexpr LONG kSeparableWidth = 4;       // widest block
constexpr uint32_t kSeparablePixels = 16; // largest block
constexpr int kSeparableHeights = 4;      // block heights whose sizes are kept per chunk

// floor(s / n) = (2s * m) >> 16 for m = ceil(32768 / n), 1 <= n <= 16, s * (m n - 32768) < 32768.
struct HalfReciprocals {
    uint16_t Value[kSeparablePixels + 1];
    constexpr HalfReciprocals() : Value{} {
        for (uint32_t n = 1; n <= kSeparablePixels; ++n)
            Value[n] = static_cast<uint16_t>((32768 + n - 1) / n);
    }
};
constexpr HalfReciprocals kHalfReciprocals;

// Column sums of `h` lines over columns [x, x + 8): red, green (in place, a multiple of 32),
// blue, and minus the number of pixels that are white or black; interleaved by column.
inline void ColumnSums8(const uint16_t* const* lines, LONG h, LONG x, uint64_t* out) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i greenMask = _mm_set1_epi16(0x07E0);
    const __m128i blueMask = _mm_set1_epi16(0x001F);
    __m128i r = zero, g = zero, b = zero, e = zero;
    for (LONG j = 0; j < h; ++j) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[j] + x));
        r = _mm_add_epi16(r, _mm_srli_epi16(p, 11));
        g = _mm_add_epi16(g, _mm_and_si128(p, greenMask));
        b = _mm_add_epi16(b, _mm_and_si128(p, blueMask));
        e = _mm_add_epi16(e, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(p, one), one), zero));
    }
    const __m128i rgLow = _mm_unpacklo_epi16(r, g), rgHigh = _mm_unpackhi_epi16(r, g);
    const __m128i beLow = _mm_unpacklo_epi16(b, e), beHigh = _mm_unpackhi_epi16(b, e);
    __m128i* target = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(target, _mm_unpacklo_epi32(rgLow, beLow));
    _mm_storeu_si128(target + 1, _mm_unpackhi_epi32(rgLow, beLow));
    _mm_storeu_si128(target + 2, _mm_unpacklo_epi32(rgHigh, beHigh));
    _mm_storeu_si128(target + 3, _mm_unpackhi_epi32(rgHigh, beHigh));
}

// Blocks of other shapes than 2 x 2, 5-6-5 without a palette, at most 4 wide and of at most 16
// pixels, filtered separably: the column sums of a block row are formed eight columns at a
// time (per channel, and minus the count of white-or-black pixels) as four 16-bit words per
// column; sums over 2, 3 and 4 neighbouring columns likewise; each block takes the word of its
// first column and width; and the sums are divided eight blocks at a time by multiplying with
// a reciprocal, which is exact for sums this small. What depends on the blocks along x alone
// is prepared once per chunk.
class Separable565 {
  public:
    Separable565() = default;
    ~Separable565() {
        if (memory_)
            LocalFree(memory_);
    }
    Separable565(const Separable565&) = delete;
    Separable565& operator=(const Separable565&) = delete;

    // Takes the blocks of a chunk; false when they are too wide or memory is short. A block
    // too wide at either end (the last line of a mirrored axis takes more) is left out.
    bool Prepare(const LONG* starts, const LONG* widths, LONG count) {
        ready_ = false;
        begin_ = 0;
        end_ = count;
        while (begin_ < end_ && widths[begin_] > kSeparableWidth)
            ++begin_;
        while (end_ > begin_ && widths[end_ - 1] > kSeparableWidth)
            --end_;
        if (end_ - begin_ < 8)
            return false;
        widest_ = 1;
        for (LONG i = begin_; i < end_; ++i)
            widest_ = std::max(widest_, widths[i]);
        if (widest_ > kSeparableWidth)
            return false;
        x0_ = starts[0];
        columns_ = starts[count - 1] + widths[count - 1] - x0_;
        if (!Reserve(count, columns_))
            return false;
        starts_ = starts;
        widths_ = widths;
        for (LONG i = begin_; i < end_; ++i)
            offsets_[i] = static_cast<int32_t>((widths[i] - 1) * stride_ + (starts[i] - x0_));
        heightsKept_ = 0;
        ready_ = true;
        return true;
    }

    // The blocks it can take: [Begin(), End()) of the chunk.
    LONG Begin() const { return begin_; }
    LONG End() const { return end_; }

    // Whether blocks of `h` lines fit.
    bool Fits(LONG h) const { return ready_ && static_cast<uint32_t>(h * widest_) <= kSeparablePixels; }

    // Blocks [from, to) of the chunk for a block row of `h` lines; at least eight blocks.
    void Filter(BlitContext& context, const uint16_t* const* lines, LONG h, LONG from, LONG to,
                uint16_t* out) {
        const LONG columnFrom = starts_[from] - x0_;
        const LONG columnTo = starts_[to - 1] + widths_[to - 1] - x0_;
        ColumnSums(lines, h, columnFrom, columnTo);
        const Sizes& sizes = SizesFor(h, context.Filter.Emphasis);
        // Each block's sums.
        for (LONG i = from; i < to; ++i)
            gathered_[i] = sums_[offsets_[i]];
        LONG i = from;
        for (; i + 8 <= to; i += 8)
            Finish(context, sizes, i, out);
        if (i < to)
            Finish(context, sizes, to - 8, out);
    }

  private:
    struct Sizes {
        LONG Height;
        uint16_t* Size;
        uint16_t* Multiplier;
        float* DarkenedSize; // n * 100 / (100 - emphasis), for emphasis below 100
    };

    bool Reserve(LONG count, LONG columns) {
        const LONG stride = columns + 8;
        const size_t bytes = static_cast<size_t>(kSeparableWidth * stride) * sizeof(uint64_t) +
                             static_cast<size_t>(count) * (sizeof(uint64_t) + sizeof(int32_t) +
                                                           kSeparableHeights * (2 * sizeof(uint16_t) + sizeof(float)));
        if (bytes > bytes_) {
            if (memory_)
                LocalFree(memory_);
            memory_ = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
            bytes_ = memory_ ? bytes : 0;
            if (!memory_)
                return false;
        }
        stride_ = stride;
        sums_ = reinterpret_cast<uint64_t*>(memory_);
        gathered_ = sums_ + kSeparableWidth * stride;
        offsets_ = reinterpret_cast<int32_t*>(gathered_ + count);
        auto* floats = reinterpret_cast<float*>(offsets_ + count);
        auto* words = reinterpret_cast<uint16_t*>(floats + kSeparableHeights * count);
        for (int k = 0; k < kSeparableHeights; ++k) {
            sizes_[k].DarkenedSize = floats + k * count;
            sizes_[k].Size = words + (2 * k) * count;
            sizes_[k].Multiplier = words + (2 * k + 1) * count;
        }
        return true;
    }

    // Sizes and reciprocals of the blocks for a height, kept for a few heights per chunk.
    const Sizes& SizesFor(LONG h, LONG emphasis) {
        for (int k = 0; k < heightsKept_; ++k)
            if (sizes_[k].Height == h)
                return sizes_[k];
        Sizes& sizes = sizes_[heightsKept_ < kSeparableHeights ? heightsKept_++ : kSeparableHeights - 1];
        sizes.Height = h;
        for (LONG i = begin_; i < end_; ++i) {
            const uint32_t n = static_cast<uint32_t>(widths_[i] * h);
            sizes.Size[i] = static_cast<uint16_t>(n);
            sizes.Multiplier[i] = kHalfReciprocals.Value[n];
            sizes.DarkenedSize[i] = emphasis < 100 ? static_cast<float>(n * 100 / static_cast<uint32_t>(100 - emphasis)) : 1.0f;
        }
        return sizes;
    }

    // Column sums over [from, to), then over 2, 3 and 4 neighbouring columns.
    void ColumnSums(const uint16_t* const* lines, LONG h, LONG from, LONG to) {
        // A stretch of at least eight blocks has at least eight columns.
        LONG column = from;
        for (; column + 8 <= to; column += 8)
            ColumnSums8(lines, h, x0_ + column, sums_ + column);
        if (column < to) // the last eight again
            ColumnSums8(lines, h, x0_ + to - 8, sums_ + to - 8);
        for (LONG w = 2; w <= widest_; ++w) {
            const uint64_t* previous = sums_ + (w - 2) * stride_;
            uint64_t* next = sums_ + (w - 1) * stride_;
            const LONG end = to - w + 1;
            LONG x = from;
            for (; x + 2 <= end; x += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + x));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums_ + x + w - 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(next + x), _mm_add_epi16(a, c));
            }
            for (; x < end; ++x) {
                const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(previous + x));
                const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums_ + x + w - 1));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(next + x), _mm_add_epi16(a, c));
            }
        }
    }

    // Eight blocks from i: divide, compose, and darken blocks of white and black.
    void Finish(const BlitContext& context, const Sizes& sizes, LONG i, uint16_t* out) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i white = _mm_set1_epi16(-1);
        const __m128i* words = reinterpret_cast<const __m128i*>(gathered_ + i);
        const __m128i v0 = _mm_loadu_si128(words), v1 = _mm_loadu_si128(words + 1);
        const __m128i v2 = _mm_loadu_si128(words + 2), v3 = _mm_loadu_si128(words + 3);
        const __m128i t0 = _mm_unpacklo_epi16(v0, v1), t1 = _mm_unpackhi_epi16(v0, v1);
        const __m128i t2 = _mm_unpacklo_epi16(v2, v3), t3 = _mm_unpackhi_epi16(v2, v3);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        const __m128i r = _mm_unpacklo_epi64(u0, u2), g = _mm_unpackhi_epi64(u0, u2);
        const __m128i b = _mm_unpacklo_epi64(u1, u3), e = _mm_unpackhi_epi64(u1, u3);
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sizes.Multiplier + i));
        auto divide = [&](__m128i sum) { return _mm_mulhi_epu16(_mm_add_epi16(sum, sum), m); };
        const __m128i plain = _mm_or_si128(
            _mm_or_si128(_mm_slli_epi16(divide(r), 11), _mm_slli_epi16(divide(_mm_srli_epi16(g, 5)), 5)),
            divide(b));
        if (context.Filter.Emphasis == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), plain);
            return;
        }
        // Blocks of white and black with both are darkened: each channel sum divided by the
        // darkened size instead (in single precision, exact for these sums and sizes).
        const __m128i size = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sizes.Size + i));
        const __m128i onlyExtremes = _mm_cmpeq_epi16(_mm_add_epi16(e, size), zero);
        const __m128i mixed = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpeq_epi16(plain, zero), _mm_cmpeq_epi16(plain, white)), onlyExtremes);
        if (_mm_movemask_epi8(mixed) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), plain);
            return;
        }
        __m128i darkened = zero;
        if (context.Filter.Emphasis < 100) {
            const __m128 low = _mm_loadu_ps(sizes.DarkenedSize + i);
            const __m128 high = _mm_loadu_ps(sizes.DarkenedSize + i + 4);
            auto divide2 = [&](__m128i sum) {
                const __m128i a = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero)), low));
                const __m128i c = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero)), high));
                return _mm_packs_epi32(a, c);
            };
            darkened = _mm_or_si128(
                _mm_or_si128(_mm_slli_epi16(divide2(r), 11), _mm_slli_epi16(divide2(_mm_srli_epi16(g, 5)), 5)),
                divide2(b));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_or_si128(_mm_and_si128(mixed, darkened), _mm_andnot_si128(mixed, plain)));
    }

    BYTE* memory_ = nullptr;
    size_t bytes_ = 0;
    bool ready_ = false;
    LONG begin_ = 0;
    LONG end_ = 0;
    LONG widest_ = 1;
    LONG x0_ = 0;
    LONG columns_ = 0;
    LONG stride_ = 0;
    const LONG* starts_ = nullptr;
    const LONG* widths_ = nullptr;
    uint64_t* sums_ = nullptr;     // by width - 1: stride_ words, one per column
    uint64_t* gathered_ = nullptr; // one per block
    int32_t* offsets_ = nullptr;   // of each block's word in sums_
    Sizes sizes_[kSeparableHeights] = {};
    int heightsKept_ = 0;
};

// One 5-6-5 block of at most 16 pixels, without a palette: the plain filter with small sums.
inline uint16_t FilterSmall565(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG h, LONG x0,
                               LONG w) {
    const uint32_t n = static_cast<uint32_t>(w * h);
    uint32_t r = 0, g = 0, b = 0, whites = 0, extremes = 0;
    for (LONG j = 0; j < h; ++j, row += delta) {
        for (LONG x = x0; x < x0 + w; ++x) {
            const uint32_t p = Pixels<16>::Read(row, x);
            r += p >> 11;
            g += (p >> 5) & 63;
            b += p & 31;
            whites += p == 0xFFFF;
            extremes += p == 0xFFFF || p == 0;
        }
    }
    if (extremes == n && whites != 0 && context.Filter.Emphasis != 0) {
        const uint32_t sum[3] = {whites * 0xF800, whites * 0x07E0, whites * 0x001F};
        return static_cast<uint16_t>(DarkenedFor<16>(context, n, whites, sum));
    }
    // The sums are small enough for the half reciprocal (an all-white block gives white, a
    // block of one pixel the pixel).
    const uint32_t m = kHalfReciprocals.Value[n];
    return static_cast<uint16_t>((((2 * r * m) >> 16) << 11) | (((2 * g * m) >> 16) << 5) | ((2 * b * m) >> 16));
}

// ---- Block lists -----------------------------------------------------------------------------

// The blocks of one axis that a rect covers, in ascending virtual order.
struct AxisBlocks {
    LONG Count;       // panel indices covered
    LONG FirstIndex;  // panel index of the first block (the lowest virtual line)
    LONG Step;        // +1 when panel indices ascend with virtual lines, -1 when mirrored
    const USHORT* First;
    const USHORT* Last;

    LONG PanelIndex(LONG i) const { return FirstIndex + Step * i; }
    LONG Start(LONG i) const { return First[PanelIndex(i)]; }
    LONG Extent(LONG i) const { return Last[PanelIndex(i)] - First[PanelIndex(i)] + 1; }
};

AxisBlocks Blocks(const USHORT* map, const USHORT* first, const USHORT* last, LONG from, LONG to) {
    const LONG a = map[from];
    const LONG b = map[to - 1];
    return AxisBlocks{(a <= b ? b - a : a - b) + 1, a, a <= b ? 1 : -1, first, last};
}

// Blocks per pass along x, and block rows per band: a turned band of 32 fills whole cache
// lines of the panel rows it writes.
constexpr LONG kChunk = 1024;
constexpr LONG kBand = 32;

// A stretch of the blocks of a chunk: at least eight neighbouring 2-wide blocks, or others.
struct Run {
    LONG Begin, End;
    bool Pairs;
};

// ---- Writing a band to the panel -------------------------------------------------------------



// Writes a band of results (`bandCount` block rows of `chunkCount` blocks, `stride` words
// apart in `tile`) where the tables put them.
template <int Bpp, bool Turned>
void WriteBand(SURFOBJ* panel, const AxisBlocks& xs, LONG chunkStart, LONG chunkCount,
               const AxisBlocks& ys, LONG bandStart, LONG bandCount, const Word<Bpp>* tile,
               LONG stride) {
    if constexpr (!Turned) {
        // Block rows are panel rows; blocks along x are panel columns.
        for (LONG j = 0; j < bandCount; ++j) {
            BYTE* line = ScanLine(panel, ys.PanelIndex(bandStart + j));
            const LONG column = xs.PanelIndex(chunkStart);
            const Word<Bpp>* values = tile + j * stride;
            if constexpr (Bpp == 8 || Bpp == 16 || Bpp == 32) {
                auto* out = reinterpret_cast<Word<Bpp>*>(line) + column;
                if (xs.Step > 0) {
                    std::memcpy(out, values, sizeof(Word<Bpp>) * static_cast<size_t>(chunkCount));
                } else {
                    LONG i = 0;
                    if constexpr (Bpp == 16) {
                        for (; i + 8 <= chunkCount; i += 8) {
                            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(out - i - 7), Reverse16(v));
                        }
                    }
                    for (; i < chunkCount; ++i)
                        Pixels<Bpp>::Write(line, column - i, values[i]);
                }
            } else {
                for (LONG i = 0; i < chunkCount; ++i)
                    Pixels<Bpp>::Write(line, column + xs.Step * i, values[i]);
            }
        }
    } else {
        // Blocks along x are panel rows; block rows are panel columns.
        LONG i = 0;
        if constexpr (Bpp == 16) {
            const LONG full = bandCount / 8 * 8;
            const ptrdiff_t tileDelta = 2 * static_cast<ptrdiff_t>(stride);
            const ptrdiff_t lineDelta = static_cast<ptrdiff_t>(xs.Step) * panel->lDelta;
            const BYTE* tileBytes = reinterpret_cast<const BYTE*>(tile);
            for (; full > 0 && i + 8 <= chunkCount; i += 8) {
                BYTE* target = ScanLine(panel, xs.PanelIndex(chunkStart + i));
                for (LONG j0 = 0; j0 < full; j0 += 8) {
                    const BYTE* from = tileBytes + j0 * tileDelta + 2 * static_cast<ptrdiff_t>(i);
                    if (ys.Step > 0)
                        Turn8x8<false>(from, tileDelta, target + 2 * static_cast<ptrdiff_t>(ys.PanelIndex(bandStart + j0)), lineDelta);
                    else
                        Turn8x8<true>(from, tileDelta, target + 2 * static_cast<ptrdiff_t>(ys.PanelIndex(bandStart + j0 + 7)), lineDelta);
                }
                // Block rows past the last full group of eight.
                for (int q = 0; q < 8; ++q)
                    for (LONG j = full; j < bandCount; ++j)
                        Pixels<16>::Write(target + q * lineDelta, ys.PanelIndex(bandStart + j), tile[j * stride + i + q]);
            }
        }
        for (; i < chunkCount; ++i) {
            BYTE* line = ScanLine(panel, xs.PanelIndex(chunkStart + i));
            for (LONG j = 0; j < bandCount; ++j)
                Pixels<Bpp>::Write(line, ys.PanelIndex(bandStart + j), tile[j * stride + i]);
        }
    }
}

// ---- The engine ------------------------------------------------------------------------------

// Working memory of one blit: block starts and widths of a chunk, its runs, the result tile.
// Small blits use the stack; large ones one heap block.
template <int Bpp>
class Scratch {
  public:
    explicit Scratch(LONG capacity) : capacity_(capacity) {
        const size_t bytes = Bytes(capacity);
        memory_ = bytes <= sizeof(local_) ? local_ : static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
    }
    ~Scratch() {
        if (memory_ && memory_ != local_)
            LocalFree(memory_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool Ready() const { return memory_ != nullptr; }
    LONG* Starts() { return reinterpret_cast<LONG*>(memory_); }
    LONG* Widths() { return Starts() + capacity_; }
    Run* Runs() { return reinterpret_cast<Run*>(Widths() + capacity_); }
    Word<Bpp>* Tile() { return reinterpret_cast<Word<Bpp>*>(Runs() + capacity_); }

  private:
    static size_t Bytes(LONG capacity) {
        return static_cast<size_t>(capacity) * (2 * sizeof(LONG) + sizeof(Run) + kBand * sizeof(Word<Bpp>));
    }
    alignas(16) BYTE local_[8192];
    LONG capacity_;
    BYTE* memory_;
};

// The blocks of a chunk along x, in ascending virtual order, and their runs.
struct Chunk {
    const LONG* Starts;
    const LONG* Widths;
    LONG Count;
    const Run* Runs;
    int RunCount;
};

// Finds the runs of a chunk: stretches of at least eight neighbouring 2-wide blocks, and the
// blocks between them. Returns their number.
int FindRuns(const LONG* starts, const LONG* widths, LONG count, Run* runs) {
    int runCount = 0;
    for (LONG i = 0; i < count;) {
        LONG end = i + 1;
        if (widths[i] == 2)
            while (end < count && widths[end] == 2 && starts[end] == starts[end - 1] + 2)
                ++end;
        const bool pairs = widths[i] == 2 && end - i >= 8;
        if (!pairs)
            end = i + 1;
        if (runCount > 0 && !pairs && !runs[runCount - 1].Pairs)
            runs[runCount - 1].End = end;
        else
            runs[runCount++] = Run{i, end, pairs};
        i = end;
    }
    return runCount;
}

// ---- 1-bit blocks ----------------------------------------------------------------------------

// Whether a 1-bit block's result is the AND of its bits. It is with both parameter sets a 1-bit
// device gets: without a palette (white 1) a block that is not all ones averages below 1 and
// is never darkened above 0; with one (white 0xFFFFFF) only a block of all ones averages to 1.
bool BitsAnd(const FilterParameters& filter) {
    const bool grey = filter.White == 1 && filter.Mask[0] == 1 && filter.Mask[1] == 0 && filter.Mask[2] == 0;
    const bool colour = filter.White == 0xFFFFFF && filter.Mask[0] == 0xFF0000 &&
                        filter.Mask[1] == 0x00FF00 && filter.Mask[2] == 0x0000FF;
    return grey || colour;
}

// 1-bit blocks of a block row: the lines are ANDed byte by byte into `merged` (which has room
// for the chunk's bytes and 8 more), then each block tests its bits in a 64-bit window.
void FilterBitBlocks(const BYTE* first, ptrdiff_t delta, LONG h, const Chunk& chunk, BYTE* merged,
                     uint8_t* out) {
    const LONG byte0 = chunk.Starts[0] >> 3;
    const LONG byte1 = (chunk.Starts[chunk.Count - 1] + chunk.Widths[chunk.Count - 1] + 7) >> 3;
    const size_t bytes = static_cast<size_t>(byte1 - byte0);
    std::memcpy(merged, first + byte0, bytes);
    for (LONG j = 1; j < h; ++j) {
        const BYTE* line = first + j * delta + byte0;
        for (size_t i = 0; i < bytes; ++i)
            merged[i] &= line[i];
    }
    std::memset(merged + bytes, 0xFF, 8);
    for (LONG k = 0; k < chunk.Count; ++k) {
        const LONG start = chunk.Starts[k] - 8 * byte0;
        LONG w = chunk.Widths[k];
        const BYTE* at = merged + (start >> 3);
        int skip = start & 7;
        bool all = true;
        // Wide blocks a window at a time; the first pixel is the window's top bit.
        while (all && w > 0) {
            uint64_t window;
            std::memcpy(&window, at, 8);
            window = __builtin_bswap64(window) << skip;
            const int take = static_cast<int>(std::min<LONG>(w, 56));
            all = ((~window) >> (64 - take)) == 0;
            w -= take;
            at += (skip + take) >> 3;
            skip = (skip + take) & 7;
        }
        out[k] = all ? 1 : 0;
    }
}

// One block row of `h` lines from virtual row y0 over the chunk's blocks, into `out`.
template <int Bpp>
void FilterBlockRow(BlitContext& context, const SURFOBJ& source, LONG y0, LONG h, const Chunk& chunk,
                    bool fast565, Separable565* separable, BYTE* merged, Word<Bpp>* out) {
    const BYTE* first = ScanLine(&source, y0);
    const ptrdiff_t delta = source.lDelta;
    if constexpr (Bpp == 1) {
        if (merged) {
            FilterBitBlocks(first, delta, h, chunk, merged, out);
            return;
        }
    }
    auto plainBlocks = [&](LONG from, LONG to) {
        for (LONG k = from; k < to; ++k) {
            if constexpr (Bpp == 16) {
                if (fast565 && static_cast<uint32_t>(chunk.Widths[k] * h) <= kSeparablePixels) {
                    out[k] = FilterSmall565(context, first, delta, h, chunk.Starts[k], chunk.Widths[k]);
                    continue;
                }
            }
            out[k] = Store<Bpp>(context, FilterBlock<Bpp>(context, first, delta, h, chunk.Starts[k], chunk.Widths[k]));
        }
    };
    if constexpr (Bpp == 16) {
        // 5-6-5 without a palette: the 2 x 2 runs and the separable engine where they apply.
        if (fast565) {
            const bool useSeparable = separable && separable->Fits(h);
            const uint16_t* lines[kSeparablePixels];
            for (LONG j = 0; j < h && j < static_cast<LONG>(kSeparablePixels); ++j)
                lines[j] = reinterpret_cast<const uint16_t*>(first + j * delta);
            auto otherBlocks = [&](LONG from, LONG to) {
                if (!useSeparable) {
                    plainBlocks(from, to);
                    return;
                }
                const LONG middleFrom = std::max(from, separable->Begin());
                const LONG middleTo = std::min(to, separable->End());
                if (middleTo - middleFrom < 8) {
                    plainBlocks(from, to);
                    return;
                }
                plainBlocks(from, middleFrom);
                separable->Filter(context, lines, h, middleFrom, middleTo, out);
                plainBlocks(middleTo, to);
            };
            if (h != 2) {
                otherBlocks(0, chunk.Count);
                return;
            }
            for (int g = 0; g < chunk.RunCount; ++g) {
                const Run& run = chunk.Runs[g];
                if (!run.Pairs) {
                    otherBlocks(run.Begin, run.End);
                    continue;
                }
                const LONG length = run.End - run.Begin;
                const LONG x = chunk.Starts[run.Begin];
                if (Filter2x2Run(context, lines[0] + x, lines[1] + x, length, out + run.Begin) < length) {
                    const LONG last = x + 2 * (length - 8); // the last eight again
                    Filter2x2Run(context, lines[0] + last, lines[1] + last, 8, out + run.End - 8);
                }
            }
            return;
        }
    }
    plainBlocks(0, chunk.Count);
}

template <int Bpp, LONG Rotation>
void ScaledMember(SURFOBJ* panel, const RECTL* rect) {
    ScaleSetReader reader;
    const ScaleSet* set = reader.Set();
    const SURFOBJ& source = Surfaces.VirtualSurface;
    // Tables of another rotation, or a virtual screen larger than the buffer: nothing to draw.
    if (!set || set->Rotation != Rotation || !source.pvScan0 || set->VW > source.sizlBitmap.cx ||
        set->VH > source.sizlBitmap.cy)
        return;
    const LONG l = std::max<LONG>(rect->left, 0);
    const LONG t = std::max<LONG>(rect->top, 0);
    const LONG r = std::min<LONG>(rect->right, set->VW);
    const LONG b = std::min<LONG>(rect->bottom, set->VH);
    if (l >= r || t >= b)
        return;

    BlitContext context{};
    context.Filter = CurrentFilterParameters();
    const bool fast565 = Bpp == 16 && FastRgb565(context.Filter);
    if (fast565)
        PrepareDarkened(context);

    const AxisBlocks xs = Blocks(set->ColumnMap, set->ColumnFirst, set->ColumnLast, l, r);
    const AxisBlocks ys = Blocks(set->RowMap, set->RowFirst, set->RowLast, t, b);
    constexpr bool kTurned = Rotation == 90 || Rotation == 270;

    const LONG capacity = std::min(kChunk, xs.Count);
    Scratch<Bpp> scratch(capacity);
    if (!scratch.Ready())
        return;
    LONG* starts = scratch.Starts();
    LONG* widths = scratch.Widths();
    Word<Bpp>* tile = scratch.Tile();
    Separable565 separable;
    // 1 bit: the merged lines of a block row, a byte per 8 virtual columns and 8 to spare.
    BYTE* merged = nullptr;
    if constexpr (Bpp == 1) {
        if (BitsAnd(context.Filter))
            merged = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, static_cast<size_t>(set->VW + 7) / 8 + 16));
    }

    for (LONG chunkStart = 0; chunkStart < xs.Count; chunkStart += kChunk) {
        Chunk chunk{starts, widths, std::min(kChunk, xs.Count - chunkStart), scratch.Runs(), 0};
        for (LONG i = 0; i < chunk.Count; ++i) {
            starts[i] = xs.Start(chunkStart + i);
            widths[i] = xs.Extent(chunkStart + i);
        }
        chunk.RunCount = FindRuns(starts, widths, chunk.Count, scratch.Runs());
        Separable565* engine = fast565 && separable.Prepare(starts, widths, chunk.Count) ? &separable : nullptr;
        for (LONG bandStart = 0; bandStart < ys.Count; bandStart += kBand) {
            const LONG bandCount = std::min(kBand, ys.Count - bandStart);
            for (LONG j = 0; j < bandCount; ++j)
                FilterBlockRow<Bpp>(context, source, ys.Start(bandStart + j), ys.Extent(bandStart + j), chunk,
                                    fast565, engine, merged, tile + j * capacity);
            WriteBand<Bpp, kTurned>(panel, xs, chunkStart, chunk.Count, ys, bandStart, bandCount, tile, capacity);
        }
    }
    if (merged)
        LocalFree(merged);
}

template <int Bpp>
constexpr BlitterFunction kScaledRow[kRotationCount] = {
    &ScaledMember<Bpp, 0>, &ScaledMember<Bpp, 90>, &ScaledMember<Bpp, 180>, &ScaledMember<Bpp, 270>};

} // namespace

const BlitterFunction ScaledMembers[kDepthCount][kRotationCount] = {
    {kScaledRow<1>[0], kScaledRow<1>[1], kScaledRow<1>[2], kScaledRow<1>[3]},
    {kScaledRow<2>[0], kScaledRow<2>[1], kScaledRow<2>[2], kScaledRow<2>[3]},
    {kScaledRow<4>[0], kScaledRow<4>[1], kScaledRow<4>[2], kScaledRow<4>[3]},
    {kScaledRow<8>[0], kScaledRow<8>[1], kScaledRow<8>[2], kScaledRow<8>[3]},
    {kScaledRow<16>[0], kScaledRow<16>[1], kScaledRow<16>[2], kScaledRow<16>[3]},
    {kScaledRow<24>[0], kScaledRow<24>[1], kScaledRow<24>[2], kScaledRow<24>[3]},
    {kScaledRow<32>[0], kScaledRow<32>[1], kScaledRow<32>[2], kScaledRow<32>[3]},
};

} // namespace video::blit
