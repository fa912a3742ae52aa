// The fast paths of the block filter for 16-bit 5-6-5 panels without a palette. Every result
// equals the plain filter's; the comments say why each shortcut keeps that. The 2 x 2 paths
// have an AVX2 form of sixteen blocks beside the SSE2 form of eight, chosen at load time.
#include <immintrin.h>

#include <algorithm>

#include "BlitFilter.h"

namespace video::blit {
namespace {

// Sums pairs of neighbouring 16-bit lanes of two vectors: eight sums of two lanes each.
inline __m128i PairSums(__m128i low, __m128i high) {
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(low, ones), _mm_madd_epi16(high, ones));
}

// Eight 2 x 2 blocks with their plain averages, of which at least one is an average that a block
// of white and black can have: the blocks that do hold only white and black take the darkened
// value of their count of whites. Out of line: it is needed rarely, but for text.
__attribute__((noinline)) __m128i Darken2x2(const BlitContext& context, __m128i a0, __m128i a1,
                                            __m128i b0, __m128i b1, __m128i plain) {
    const __m128i one = _mm_set1_epi16(1);
    // Non-zero lanes for pixels that are neither white nor black: p + 1 > 1.
    auto other = [&](__m128i p) { return _mm_subs_epu16(_mm_add_epi16(p, one), one); };
    const __m128i others =
        _mm_packs_epi32(_mm_or_si128(other(a0), other(b0)), _mm_or_si128(other(a1), other(b1)));
    const __m128i onlyExtremes = _mm_cmpeq_epi16(others, _mm_setzero_si128());
    __m128i result = plain;
    for (int w = 1; w <= 3; ++w) {
        const __m128i hit = _mm_and_si128(
            _mm_cmpeq_epi16(plain, _mm_set1_epi16(static_cast<short>(context.Average[w]))),
            onlyExtremes);
        const __m128i change =
            _mm_set1_epi16(static_cast<short>(context.Average[w] ^ context.Darkened[w]));
        result = _mm_xor_si128(result, _mm_and_si128(hit, change));
    }
    return result;
}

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

} // namespace

// ---- 2 x 2 blocks ----------------------------------------------------------------------------

bool FastRgb565(const FilterParameters& filter) {
    return filter.White == 0xFFFF && filter.Mask[0] == 0xF800 && filter.Mask[1] == 0x07E0 &&
           filter.Mask[2] == 0x001F;
}

// A 5-6-5 block of only white and black pixels averages to a value that depends on its count of
// whites alone; at emphasis > 0 such a block takes its darkened value instead. Both are tabled
// for every emphasis.
struct Darkened2x2Table {
    uint16_t Average[5];
    uint16_t Darkened[101][5];
    constexpr Darkened2x2Table() : Average{}, Darkened{} {
        for (LONG emphasis = 0; emphasis <= 100; ++emphasis) {
            const FilterParameters filter{0xFFFF, {0xF800, 0x07E0, 0x001F}, emphasis, nullptr, 0};
            for (uint32_t whites = 0; whites <= 4; ++whites) {
                const uint32_t sum[3] = {whites * 0xF800, whites * 0x07E0, whites * 0x001F};
                const uint32_t average[3] = {sum[0] >> 2, sum[1] >> 2, sum[2] >> 2};
                Average[whites] = static_cast<uint16_t>(Compose(filter, average));
                Darkened[emphasis][whites] =
                    whites == 4 ? 0xFFFF : static_cast<uint16_t>(Darken<16>(filter, sum, 4));
            }
        }
    }
};
constexpr Darkened2x2Table kDarkened2x2;

void PrepareDarkened(BlitContext& context) {
    context.Average = kDarkened2x2.Average;
    context.Darkened = kDarkened2x2.Darkened[HeldEmphasis(context.Filter.Emphasis)];
}

namespace {

// The three averages a 2 x 2 block of white and black can have (1, 2 or 3 whites: 0x39E7,
// 0x7BEF, 0xBDF7) plus 0x0821 are 0x4208, 0x8410 and 0xC618, which have no bit of 0x39E7: lanes
// that pass this test are the candidates (a few other values pass too, and Darken2x2 checks
// each lane exactly).
constexpr short kCandidateOffset = 0x0821;
constexpr short kCandidateBits = 0x39E7;

// Eight neighbouring 2 x 2 blocks: pixels 2i and 2i + 1 of `top` and `bottom` give lane i.
// Per channel the sums of a block are shifted by 2, which is the filter's average of four; an
// all-white block averages to white. A block of only white and black at emphasis > 0 takes
// the darkened value of its count of whites: such a block can only average to one of three
// values, so the pixels are examined only where one of them turns up. When CheckWhite, a group
// of eight white blocks is answered at once and `white` says so. `emphasis` is the context's
// (a copy the stores to `out` cannot change, so it stays in a register).
template <bool CheckWhite>
inline __m128i Filter8(const BlitContext& context, bool emphasis, const uint16_t* top,
                       const uint16_t* bottom, bool* white = nullptr) {
    const __m128i greenMask = _mm_set1_epi16(0x07E0);
    const __m128i blueMask = _mm_set1_epi16(0x001F);
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8));
    if constexpr (CheckWhite) {
        const __m128i ones = _mm_set1_epi16(-1);
        const __m128i all = _mm_and_si128(_mm_and_si128(a0, a1), _mm_and_si128(b0, b1));
        *white = _mm_movemask_epi8(_mm_cmpeq_epi16(all, ones)) == 0xFFFF;
        if (*white)
            return ones; // eight white blocks: white, by either rule
    }
    const __m128i r = PairSums(_mm_add_epi16(_mm_srli_epi16(a0, 11), _mm_srli_epi16(b0, 11)),
                               _mm_add_epi16(_mm_srli_epi16(a1, 11), _mm_srli_epi16(b1, 11)));
    const __m128i g =
        PairSums(_mm_add_epi16(_mm_and_si128(a0, greenMask), _mm_and_si128(b0, greenMask)),
                 _mm_add_epi16(_mm_and_si128(a1, greenMask), _mm_and_si128(b1, greenMask)));
    const __m128i b =
        PairSums(_mm_add_epi16(_mm_and_si128(a0, blueMask), _mm_and_si128(b0, blueMask)),
                 _mm_add_epi16(_mm_and_si128(a1, blueMask), _mm_and_si128(b1, blueMask)));
    const __m128i plain = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 2), 11),
                                                    _mm_and_si128(_mm_srli_epi16(g, 2), greenMask)),
                                       _mm_srli_epi16(b, 2));
    if (emphasis) {
        const __m128i shifted = _mm_add_epi16(plain, _mm_set1_epi16(kCandidateOffset));
        const __m128i candidate = _mm_cmpeq_epi16(
            _mm_and_si128(shifted, _mm_set1_epi16(kCandidateBits)), _mm_setzero_si128());
        if (_mm_movemask_epi8(candidate) != 0)
            return Darken2x2(context, a0, a1, b0, b1, plain);
    }
    return plain;
}

} // namespace

// The eight-block loops are also built for processors with AVX2, chosen at load time: the same
// instructions in their three-operand forms, which spare the register copies (they serve runs
// under sixteen blocks there, and everything when the sixteen-block forms are turned off).
// The thread sanitizer's runtime starts after the loader runs the clones' resolver, which it
// cannot survive: there, one build does.
#if defined(__SANITIZE_THREAD__)
#define VIDEO_BLIT_HOT
#else
#define VIDEO_BLIT_HOT __attribute__((target_clones("avx2", "default")))
#endif

namespace {

// Eight-block groups from `i`, as many as fit in `count`; returns where it stopped. Groups of
// eight white blocks come in stretches (margins, backgrounds): the test for one is made after a
// white group and on every fourth group, which is enough to find a stretch.
VIDEO_BLIT_HOT LONG Filter2x2Groups(const BlitContext& context, const uint16_t* top,
                                    const uint16_t* bottom, LONG i, LONG count, uint16_t* out) {
    const bool emphasis = context.Filter.Emphasis != 0;
    bool lastWhite = true;
    for (LONG group = 0; i + 8 <= count; i += 8, ++group) {
        __m128i result;
        if (lastWhite || (group & 3) == 0)
            result = Filter8<true>(context, emphasis, top + 2 * i, bottom + 2 * i, &lastWhite);
        else
            result = Filter8<false>(context, emphasis, top + 2 * i, bottom + 2 * i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
    return i;
}

// Both the upright and the turned AVX2 groups sum a block's pixels in fields of 32-bit lanes,
// which needs neither the multiplier's pair sums per channel nor packing per channel: a 32-bit
// lane holds a pixel pair p0 (low half) and p1 (high half) of one line, and with
// M = 0x07E0F81F, v & M holds blue and red of p0 and green of p1 (bits 0-4, 11-15 and 21-26),
// and the lane turned by 16 bits and masked the same holds them of the other pixel. The sums of
// a block's four pixels stay in their fields (blue below 128, red below 2^18, green below 2^29),
// and after a shift by 2 and the mask M the low half holds red and blue of the average, the
// high half its green.
struct FieldPairs {
    __m256i Fields; // M
    __m256i Turn;   // the byte shuffle that swaps the halves of each 32-bit lane
    __m256i Offset; // kCandidateOffset in each 16-bit lane
    __m256i Bits;   // kCandidateBits in each 16-bit lane
    // By the top three bits of a block's average as byte shuffle indices, what turns the
    // average of 1, 2 or 3 whites among black into its darkened value (exclusive or), and
    // nothing for the averages of none or four whites.
    __m256i Changes;
    __m256i Spread; // 0x0202 in each 16-bit lane: the top three bits k to 2k in both bytes
    __m256i Second; // 0x0100 in each 16-bit lane: the high byte's index one further
};

// The top three bits tell apart the averages of 0 to 4 whites among black.
constexpr bool DistinctTopBits() {
    bool seen[8] = {};
    for (uint16_t average : kDarkened2x2.Average) {
        if (seen[average >> 13])
            return false;
        seen[average >> 13] = true;
    }
    return true;
}
static_assert(DistinctTopBits());

__attribute__((target("avx2"))) inline FieldPairs FieldPairsOf(const BlitContext& context) {
    FieldPairs pairs;
    pairs.Fields = _mm256_set1_epi32(0x07E0F81F);
    pairs.Turn = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1,
                                  6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    pairs.Offset = _mm256_set1_epi16(kCandidateOffset);
    pairs.Bits = _mm256_set1_epi16(kCandidateBits);
    alignas(32) uint16_t changes[16] = {};
    for (int w = 1; w <= 3; ++w) {
        const int k = context.Average[w] >> 13;
        changes[k] = changes[k + 8] = context.Average[w] ^ context.Darkened[w];
    }
    pairs.Changes = _mm256_load_si256(reinterpret_cast<const __m256i*>(changes));
    pairs.Spread = _mm256_set1_epi16(0x0202);
    pairs.Second = _mm256_set1_epi16(0x0100);
    return pairs;
}

// The field sums of the eight 2 x 2 blocks of 16 pixels of two lines.
__attribute__((target("avx2"), always_inline)) inline __m256i
FieldSums(const FieldPairs& pairs, __m256i top, __m256i bottom) {
    const __m256i m = pairs.Fields;
    const __m256i own = _mm256_add_epi32(_mm256_and_si256(top, m), _mm256_and_si256(bottom, m));
    const __m256i other =
        _mm256_add_epi32(_mm256_and_si256(_mm256_shuffle_epi8(top, pairs.Turn), m),
                         _mm256_and_si256(_mm256_shuffle_epi8(bottom, pairs.Turn), m));
    return _mm256_add_epi32(own, other);
}

// Sixteen 2 x 2 blocks with their plain averages (packed as Filter16 leaves them), of which at
// least one is an average that a block of white and black can have: the blocks that do hold
// only white and black take the darkened value of their count of whites, which the top three
// bits of their average give.
__attribute__((target("avx2"), always_inline)) inline __m256i
Darken16(const FieldPairs& pairs, __m256i a0, __m256i a1, __m256i b0, __m256i b1, __m256i plain) {
    // A pixel is white or black where p + 1 <= 1: the larger of the two lines' p + 1, less 1,
    // is zero where both are; a block has only white and black where its 32-bit lane is zero
    // (a pack keeps non-zero lanes non-zero).
    const __m256i one = _mm256_set1_epi16(1);
    auto others = [one](__m256i top, __m256i bottom) __attribute__((target("avx2"))) {
        return _mm256_subs_epu16(
            _mm256_max_epu16(_mm256_add_epi16(top, one), _mm256_add_epi16(bottom, one)), one);
    };
    const __m256i onlyExtremes = _mm256_cmpeq_epi16(
        _mm256_packs_epi32(others(a0, b0), others(a1, b1)), _mm256_setzero_si256());
    const __m256i index = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_srli_epi16(plain, 13), pairs.Spread), pairs.Second);
    const __m256i change = _mm256_shuffle_epi8(pairs.Changes, index);
    return _mm256_xor_si256(plain, _mm256_and_si256(change, onlyExtremes));
}

// Sixteen neighbouring 2 x 2 blocks with AVX2, as Filter8 does eight: blocks 8k to 8k + 7 are
// the field sums of 32-bit lanes of the k-th 256-bit load of each line. The averages' two
// halves of a lane hold disjoint bits, so the multiplier's sum of the two halves as signed
// 16-bit numbers is the 16-bit result sign-extended, which the signed pack keeps exactly. The
// pack leaves the middle 64-bit quarters swapped; every step after it works lane by lane, and
// one permute at the end puts the results in order.
template <bool CheckWhite>
__attribute__((target("avx2"), always_inline)) inline __m256i
Filter16(bool emphasis, const FieldPairs& pairs, const uint16_t* top, const uint16_t* bottom,
         bool* white = nullptr) {
    const __m256i all = _mm256_set1_epi16(-1);
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 16));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 16));
    if constexpr (CheckWhite) {
        const __m256i both = _mm256_and_si256(_mm256_and_si256(a0, a1), _mm256_and_si256(b0, b1));
        *white = _mm256_movemask_epi8(_mm256_cmpeq_epi16(both, all)) == -1;
        if (*white)
            return all; // sixteen white blocks: white, by either rule
    }
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i low =
        _mm256_and_si256(_mm256_srli_epi32(FieldSums(pairs, a0, b0), 2), pairs.Fields);
    const __m256i high =
        _mm256_and_si256(_mm256_srli_epi32(FieldSums(pairs, a1, b1), 2), pairs.Fields);
    __m256i result =
        _mm256_packs_epi32(_mm256_madd_epi16(low, ones), _mm256_madd_epi16(high, ones));
    if (emphasis) {
        const __m256i candidate =
            _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_add_epi16(result, pairs.Offset), pairs.Bits),
                               _mm256_setzero_si256());
        if (_mm256_movemask_epi8(candidate) != 0)
            result = Darken16(pairs, a0, a1, b0, b1, result);
    }
    return _mm256_permute4x64_epi64(result, 0xD8);
}

// A row of at least eight blocks with AVX2: groups of sixteen, then the last sixteen or eight
// again, or for fewer than sixteen the first and the last eight.
__attribute__((target("avx2"), always_inline)) inline void
RowAvx2(const BlitContext& context, bool emphasis, const FieldPairs& pairs, const uint16_t* top,
        const uint16_t* bottom, LONG count, uint16_t* out) {
    if (count < 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         Filter8<false>(context, emphasis, top, bottom));
        const LONG last = count - 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last),
                         Filter8<false>(context, emphasis, top + 2 * last, bottom + 2 * last));
        return;
    }
    // Groups of sixteen white blocks come in stretches: the test for one is made after a white
    // group and on every fourth group.
    bool lastWhite = true;
    LONG i = 0;
    for (LONG group = 0; i + 16 <= count; i += 16, ++group) {
        const __m256i result =
            lastWhite || (group & 3) == 0
                ? Filter16<true>(emphasis, pairs, top + 2 * i, bottom + 2 * i, &lastWhite)
                : Filter16<false>(emphasis, pairs, top + 2 * i, bottom + 2 * i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), result);
    }
    if (count - i > 8) {
        const LONG last = count - 16;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + last),
                            Filter16<false>(emphasis, pairs, top + 2 * last, bottom + 2 * last));
    } else if (i < count) {
        const LONG last = count - 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + last),
                         Filter8<false>(context, emphasis, top + 2 * last, bottom + 2 * last));
    }
}

// `rows` rows of `count` (at least eight) blocks with AVX2: row r's first line at
// top + 2r * delta and its second a delta further, its results at out + r * outStep (bytes).
__attribute__((target("avx2"))) void Filter2x2RowsAvx2(const BlitContext& context, const BYTE* top,
                                                       ptrdiff_t delta, LONG rows, LONG count,
                                                       BYTE* out, ptrdiff_t outStep) {
    const bool emphasis = context.Filter.Emphasis != 0;
    const FieldPairs pairs = FieldPairsOf(context);
    for (LONG r = 0; r < rows; ++r, top += 2 * delta, out += outStep)
        RowAvx2(context, emphasis, pairs, reinterpret_cast<const uint16_t*>(top),
                reinterpret_cast<const uint16_t*>(top + delta), count,
                reinterpret_cast<uint16_t*>(out));
}

constexpr ptrdiff_t kPrefetchAhead = 128;

// FilterPairs's plain averages, of which at least one is an average that a block of white and
// black can have: the blocks that do hold only white and black take the darkened value of their
// count of whites.
__attribute__((target("avx2"), always_inline)) inline __m256i
DarkenPairs(const FieldPairs& pairs, __m256i lowTop, __m256i lowBottom, __m256i highTop,
            __m256i highBottom, __m256i plain) {
    // A pixel is white or black where p + 1 <= 1: the larger of the two lines' p + 1, less 1,
    // is zero where both are; a block has only white and black where its 32-bit lane is zero.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    auto extremes = [ one, zero ](__m256i top, __m256i bottom) __attribute__((target("avx2"))) {
        return _mm256_cmpeq_epi32(
            _mm256_subs_epu16(
                _mm256_max_epu16(_mm256_add_epi16(top, one), _mm256_add_epi16(bottom, one)), one),
            zero);
    };
    const __m256i onlyExtremes =
        _mm256_blend_epi16(extremes(lowTop, lowBottom), extremes(highTop, highBottom), 0xAA);
    const __m256i index = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_srli_epi16(plain, 13), pairs.Spread), pairs.Second);
    const __m256i change = _mm256_shuffle_epi8(pairs.Changes, index);
    return _mm256_xor_si256(plain, _mm256_and_si256(change, onlyExtremes));
}

// Eight blocks of two block rows interleaved: 16-bit lane 2i the block i of the row whose first
// line is at `low` (its second `delta` further), lane 2i + 1 that of the row at `high`, darkened
// where emphasis asks for it (as Filter16 does).
__attribute__((target("avx2"), always_inline)) inline __m256i
FilterPairs(const FieldPairs& pairs, bool emphasis, const BYTE* low, const BYTE* high,
            ptrdiff_t delta) {
    const __m256i lowTop = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low));
    const __m256i lowBottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + delta));
    const __m256i highTop = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high));
    const __m256i highBottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + delta));
    // The averages' fields, masked.
    const __m256i lowFields =
        _mm256_and_si256(_mm256_srli_epi32(FieldSums(pairs, lowTop, lowBottom), 2), pairs.Fields);
    const __m256i highFields =
        _mm256_and_si256(_mm256_srli_epi32(FieldSums(pairs, highTop, highBottom), 2), pairs.Fields);
    // Each lane's two halves joined: the low row's into the low half, the high row's into the
    // high half.
    const __m256i lowResult = _mm256_or_si256(lowFields, _mm256_srli_epi32(lowFields, 16));
    const __m256i highResult = _mm256_or_si256(highFields, _mm256_slli_epi32(highFields, 16));
    const __m256i plain = _mm256_blend_epi16(lowResult, highResult, 0xAA);
    if (emphasis) {
        const __m256i candidate =
            _mm256_cmpeq_epi16(_mm256_and_si256(_mm256_add_epi16(plain, pairs.Offset), pairs.Bits),
                               _mm256_setzero_si256());
        if (_mm256_movemask_epi8(candidate) != 0)
            return DarkenPairs(pairs, lowTop, lowBottom, highTop, highBottom, plain);
    }
    return plain;
}

// Sixteen blocks from `offset` of eight block rows (first lines at tops[0..7], second lines
// `delta` further) to sixteen panel lines from `target`, `lineDelta` apart: eight neighbouring
// pixels each, block row c at pixel c, or at pixel 7 - c when the columns descend. The rows are
// paired in the order of the panel pixels, so that descending columns cost nothing more; two
// unpacking steps finish the transpose. A 128-bit half of the result q of blocks 8h to 8h + 7
// is block 8h + q (low half) or 8h + q + 4 (high half).
template <bool ColumnsDescend>
__attribute__((target("avx2"), always_inline)) inline void
TurnPairs16(const FieldPairs& pairs, bool emphasis, const BYTE* const* tops, ptrdiff_t delta,
            ptrdiff_t offset, BYTE* target, ptrdiff_t lineDelta) {
    auto row = [&](int pixel) { return tops[ColumnsDescend ? 7 - pixel : pixel] + offset; };
    // Spelt out, so that everything stays in registers.
    auto half = [&](int h) __attribute__((target("avx2"), always_inline)) {
        const ptrdiff_t at = 32 * h;
        const __m256i s0 = FilterPairs(pairs, emphasis, row(0) + at, row(1) + at, delta);
        const __m256i s1 = FilterPairs(pairs, emphasis, row(2) + at, row(3) + at, delta);
        const __m256i s2 = FilterPairs(pairs, emphasis, row(4) + at, row(5) + at, delta);
        const __m256i s3 = FilterPairs(pairs, emphasis, row(6) + at, row(7) + at, delta);
        const __m256i b0 = _mm256_unpacklo_epi32(s0, s1), b1 = _mm256_unpackhi_epi32(s0, s1);
        const __m256i b2 = _mm256_unpacklo_epi32(s2, s3), b3 = _mm256_unpackhi_epi32(s2, s3);
        BYTE* const line = target + 8 * h * lineDelta;
        auto store = [&](int q, __m256i column) __attribute__((target("avx2"), always_inline)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + q * lineDelta),
                             _mm256_castsi256_si128(column));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + (q + 4) * lineDelta),
                             _mm256_extracti128_si256(column, 1));
        };
        store(0, _mm256_unpacklo_epi64(b0, b2));
        store(1, _mm256_unpackhi_epi64(b0, b2));
        store(2, _mm256_unpacklo_epi64(b1, b3));
        store(3, _mm256_unpackhi_epi64(b1, b3));
    };
    half(0);
    half(1);
}

// FilterPairsTurned565 with AVX2 for runs of at least sixteen blocks: sixteen at a time, the
// last sixteen again where the count is ragged.
template <bool ColumnsDescend>
__attribute__((target("avx2"))) void
FilterPairsTurnedAvx2(const BlitContext& context, const BYTE* const* tops, ptrdiff_t delta, LONG x,
                      LONG count, BYTE* firstLine, ptrdiff_t lineDelta, LONG lowColumn) {
    const bool emphasis = context.Filter.Emphasis != 0;
    const FieldPairs pairs = FieldPairsOf(context);
    // No test for white groups here: the turned groups are done faster without it, text too.
    for (LONG i = 0; i < count; i += 16) {
        const LONG at = std::min(i, count - 16);
        const ptrdiff_t offset = 2 * static_cast<ptrdiff_t>(x + 2 * at);
        // Sixteen source lines advance together, more than the processor's prefetching
        // follows: each is fetched a few cache lines ahead.
        for (int j = 0; j < 8; ++j) {
            _mm_prefetch(reinterpret_cast<const char*>(tops[j] + offset) + kPrefetchAhead,
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(tops[j] + delta + offset) + kPrefetchAhead,
                         _MM_HINT_T0);
        }
        TurnPairs16<ColumnsDescend>(
            pairs, emphasis, tops, delta, offset,
            firstLine + at * lineDelta + 2 * static_cast<ptrdiff_t>(lowColumn), lineDelta);
    }
}

const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> WideVectors{true};

} // namespace

void Filter2x2Row(const BlitContext& context, const uint16_t* top, const uint16_t* bottom,
                  LONG count, uint16_t* out) {
    if (count < 8) {
        // Fewer than eight: through the eight-block filter on copies, so that nothing past the
        // row's blocks is read (the padding's blocks are black, and their results dropped).
        alignas(16) uint16_t topCopy[16] = {}, bottomCopy[16] = {}, results[8];
        const size_t bytes = 4 * static_cast<size_t>(count);
        std::memcpy(topCopy, top, bytes);
        std::memcpy(bottomCopy, bottom, bytes);
        _mm_store_si128(reinterpret_cast<__m128i*>(results),
                        Filter8<false>(context, context.Filter.Emphasis != 0, topCopy, bottomCopy));
        std::memcpy(out, results, 2 * static_cast<size_t>(count));
        return;
    }
    Filter2x2Rows(context, reinterpret_cast<const BYTE*>(top),
                  reinterpret_cast<const BYTE*>(bottom) - reinterpret_cast<const BYTE*>(top), 1,
                  count, reinterpret_cast<BYTE*>(out), 0);
}

void Filter2x2Rows(const BlitContext& context, const BYTE* top, ptrdiff_t delta, LONG rows,
                   LONG count, BYTE* out, ptrdiff_t outStep) {
    if (kHaveAvx2 && WideVectors.load(std::memory_order_relaxed)) {
        Filter2x2RowsAvx2(context, top, delta, rows, count, out, outStep);
        return;
    }
    for (LONG r = 0; r < rows; ++r, top += 2 * delta, out += outStep) {
        const auto* first = reinterpret_cast<const uint16_t*>(top);
        const auto* second = reinterpret_cast<const uint16_t*>(top + delta);
        auto* results = reinterpret_cast<uint16_t*>(out);
        if (Filter2x2Groups(context, first, second, 0, count, results) <
            count) // the last eight again
            Filter2x2Groups(context, first, second, count - 8, count, results);
    }
}

bool UseWideVectors(bool use) {
    return WideVectors.exchange(use) && kHaveAvx2;
}

void FilterHalvedRows565(BlitContext& context, const SURFOBJ& source, SURFOBJ* panel,
                         const AxisBlocks& xs, const AxisBlocks& ys) {
    const LONG x = xs.Start(0);
    if (xs.Count < 8) {
        LONG j = 0;
        // A narrow rectangle (a thin line's damage): each block column eight block rows at a
        // time, down the panel.
        const LONG rowStep = ys.Step * panel->lDelta / 2; // in pixels
        for (; j + 8 <= ys.Count; j += 8) {
            const BYTE* tops[8];
            for (int k = 0; k < 8; ++k)
                tops[k] = ScanLine(&source, ys.Start(j + k));
            BYTE* const row = ScanLine(panel, ys.PanelIndex(j));
            for (LONG i = 0; i < xs.Count; ++i)
                FilterColumn565(context, tops, source.lDelta, x + 2 * i, 2,
                                reinterpret_cast<uint16_t*>(row) + xs.PanelIndex(i), rowStep);
        }
        if (j < ys.Count) {
            // The last few block rows: the last of them repeated to make eight, and only theirs
            // kept.
            const LONG rows = ys.Count - j;
            const BYTE* tops[8];
            for (int k = 0; k < 8; ++k)
                tops[k] = ScanLine(&source, ys.Start(j + std::min<LONG>(k, rows - 1)));
            BYTE* const row = ScanLine(panel, ys.PanelIndex(j));
            for (LONG i = 0; i < xs.Count; ++i) {
                uint16_t results[8];
                FilterColumn565(context, tops, source.lDelta, x + 2 * i, 2, results, 1);
                uint16_t* const out = reinterpret_cast<uint16_t*>(row) + xs.PanelIndex(i);
                for (LONG k = 0; k < rows; ++k)
                    out[k * rowStep] = results[k];
            }
        }
        return;
    }
    if (xs.Step > 0) {
        // Block rows follow each other two lines apart.
        Filter2x2Rows(context, ScanLine(&source, ys.Start(0)) + 2 * static_cast<ptrdiff_t>(x),
                      source.lDelta, ys.Count, xs.Count,
                      ScanLine(panel, ys.PanelIndex(0)) + 2 * static_cast<ptrdiff_t>(xs.FirstIndex),
                      static_cast<ptrdiff_t>(ys.Step) * panel->lDelta);
        return;
    }
    for (LONG j = 0; j < ys.Count; ++j) {
        const BYTE* line = ScanLine(&source, ys.Start(j));
        const auto* top = reinterpret_cast<const uint16_t*>(line) + x;
        const auto* bottom = reinterpret_cast<const uint16_t*>(line + source.lDelta) + x;
        auto* target = reinterpret_cast<uint16_t*>(ScanLine(panel, ys.PanelIndex(j)));
        // A mirrored row: block i lands at FirstIndex - i, so pieces are filtered in ascending
        // order and stored reversed.
        constexpr LONG kPiece = 256;
        alignas(16) uint16_t results[kPiece];
        for (LONG done = 0; done < xs.Count; done += kPiece) {
            const LONG n = std::min(kPiece, xs.Count - done);
            Filter2x2Row(context, top + 2 * done, bottom + 2 * done, n, results);
            uint16_t* const first = target + xs.FirstIndex - done; // where results[0] goes
            LONG k = 0;
            for (; k + 8 <= n; k += 8) {
                const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(results + k));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(first - k - 7), Reverse16(v));
            }
            for (; k < n; ++k)
                first[-k] = results[k];
        }
    }
}

VIDEO_BLIT_HOT void FilterPairsTurned565(const BlitContext& context, const BYTE* const* tops,
                                         ptrdiff_t delta, LONG x, LONG count, BYTE* firstLine,
                                         ptrdiff_t lineDelta, LONG lowColumn, bool descend) {
    if (count >= 16 && kHaveAvx2 && WideVectors.load(std::memory_order_relaxed)) {
        if (descend)
            FilterPairsTurnedAvx2<true>(context, tops, delta, x, count, firstLine, lineDelta,
                                        lowColumn);
        else
            FilterPairsTurnedAvx2<false>(context, tops, delta, x, count, firstLine, lineDelta,
                                         lowColumn);
        return;
    }
    const bool emphasis = context.Filter.Emphasis != 0;
    bool lastWhite = true;
    LONG group = 0;
    for (LONG i = 0; i < count; i += 8) {
        const LONG at = std::min(i, count - 8); // the last eight again where the count is ragged
        const ptrdiff_t offset = 2 * static_cast<ptrdiff_t>(x + 2 * at);
        alignas(16) uint16_t block[8][8];
        for (int j = 0; j < 8; ++j, ++group) {
            const auto* top = reinterpret_cast<const uint16_t*>(tops[j] + offset);
            const auto* bottom = reinterpret_cast<const uint16_t*>(tops[j] + delta + offset);
            const __m128i result = lastWhite || (group & 3) == 0
                                       ? Filter8<true>(context, emphasis, top, bottom, &lastWhite)
                                       : Filter8<false>(context, emphasis, top, bottom);
            _mm_store_si128(reinterpret_cast<__m128i*>(block[j]), result);
        }
        BYTE* target = firstLine + at * lineDelta + 2 * static_cast<ptrdiff_t>(lowColumn);
        const BYTE* from = reinterpret_cast<const BYTE*>(block);
        if (descend)
            Turn8x8<true>(from, 16, target, lineDelta);
        else
            Turn8x8<false>(from, 16, target, lineDelta);
    }
}

namespace {

// The stretch [from, to) of blocks of an axis that are 2 lines each, leaving at most one block of
// at most 3 lines at either end (a mirrored axis's single and triple lines); false when the
// axis has no such stretch.
bool InnerPairs(const AxisBlocks& axis, const PairSpan& span, LONG* from, LONG* to) {
    if (axis.Count < 1)
        return false;
    *from = axis.Extent(0) == 2 ? 0 : 1;
    *to = axis.Extent(axis.Count - 1) == 2 ? axis.Count : axis.Count - 1;
    if (*to - *from < 1 || !span.Holds(axis.PanelIndex(*from), axis.PanelIndex(*to - 1)))
        return false;
    return axis.Extent(0) <= 3 && axis.Extent(axis.Count - 1) <= 3;
}

} // namespace

bool FilterHalvedTurned565(BlitContext& context, const ScaleSet& set, const SURFOBJ& source,
                           SURFOBJ* panel, const AxisBlocks& xs, const AxisBlocks& ys) {
    LONG ia = 0, ib = 0, ja = 0, jb = 0;
    if (!InnerPairs(xs, set.ColumnPairs, &ia, &ib) || ib - ia < 16 ||
        !InnerPairs(ys, set.RowPairs, &ja, &jb))
        return false;
    const ptrdiff_t delta = source.lDelta;
    const ptrdiff_t lineDelta = static_cast<ptrdiff_t>(xs.Step) * panel->lDelta;
    const bool descend = ys.Step < 0;
    auto line = [&](LONG i) {
        return reinterpret_cast<uint16_t*>(ScanLine(panel, xs.PanelIndex(i)));
    };

    // A block row alone: its blocks a piece at a time, 2 x 2 runs by the vector filter, each
    // result to its panel line.
    auto rowAlone = [&](LONG j) {
        const LONG h = ys.Extent(j);
        const BYTE* row = ScanLine(&source, ys.Start(j));
        const LONG column = ys.PanelIndex(j);
        constexpr LONG kPiece = 256;
        alignas(16) uint16_t results[kPiece];
        LONG starts[kPiece], widths[kPiece];
        for (LONG done = 0; done < xs.Count; done += kPiece) {
            const LONG n = std::min(kPiece, xs.Count - done);
            LONG pairsFrom = n, pairsTo = n;
            for (LONG k = 0; k < n; ++k) {
                starts[k] = xs.Start(done + k);
                widths[k] = xs.Extent(done + k);
            }
            if (h == 2) {
                pairsFrom = std::clamp(ia - done, LONG{0}, n);
                pairsTo = std::clamp(ib - done, LONG{0}, n);
            }
            if (pairsTo > pairsFrom) {
                const auto* top = reinterpret_cast<const uint16_t*>(row) + starts[pairsFrom];
                const auto* bottom =
                    reinterpret_cast<const uint16_t*>(row + delta) + starts[pairsFrom];
                Filter2x2Row(context, top, bottom, pairsTo - pairsFrom, results + pairsFrom);
                FilterSmall565(context, row, delta, h, starts, widths, 0, pairsFrom, results);
                FilterSmall565(context, row, delta, h, starts, widths, pairsTo, n, results);
            } else {
                FilterSmall565(context, row, delta, h, starts, widths, 0, n, results);
            }
            for (LONG k = 0; k < n; ++k)
                line(done + k)[column] = results[k];
        }
    };

    for (LONG j = 0; j < ja; ++j)
        rowAlone(j);
    LONG j0 = ja;
    for (; j0 + 8 <= jb; j0 += 8) {
        // Eight block rows: the 2 x 2 runs straight to the panel, the edges' blocks eight at a
        // time down the band.
        const BYTE* tops[8];
        for (int k = 0; k < 8; ++k)
            tops[k] = ScanLine(&source, ys.Start(j0 + k));
        const LONG lowColumn = descend ? ys.PanelIndex(j0 + 7) : ys.PanelIndex(j0);
        FilterPairsTurned565(context, tops, delta, xs.Start(ia), ib - ia,
                             ScanLine(panel, xs.PanelIndex(ia)), lineDelta, lowColumn, descend);
        for (const LONG i : {LONG{0}, xs.Count - 1}) {
            if (i >= ia && i < ib)
                continue;
            uint16_t results[8];
            FilterColumn565(context, tops, delta, xs.Start(i), xs.Extent(i), results, 1);
            uint16_t* target = line(i);
            for (int k = 0; k < 8; ++k)
                target[ys.PanelIndex(j0 + k)] = results[k];
        }
    }
    for (LONG j = j0; j < ys.Count; ++j)
        rowAlone(j);
    return true;
}

// ---- Other small blocks ----------------------------------------------------------------------

namespace {

// Sums of a small block: red (bits 11-20), green (21-31) and blue (0-10) of each pixel added in
// one word (16 pixels at most, so no field reaches the next), the whites, and the pixels that
// are white or black.
struct SmallSums {
    uint32_t Channels = 0;
    uint32_t Whites = 0;
    uint32_t Extremes = 0;

    void Add(uint32_t p) {
        Channels += (p & 0xF81Fu) | ((p & 0x07E0u) << 16);
        Whites += p == 0xFFFF;
        Extremes += static_cast<uint16_t>(p + 1) <= 1;
    }
};

uint16_t FinishSmall(BlitContext& context, const SmallSums& sums, uint32_t n) {
    if (sums.Extremes == n && sums.Whites != 0 && sums.Whites != n &&
        context.Filter.Emphasis != 0) {
        const uint32_t whites = sums.Whites;
        const uint32_t sum[3] = {whites * 0xF800, whites * 0x07E0, whites * 0x001F};
        return static_cast<uint16_t>(DarkenedFor<16>(context, n, whites, sum));
    }
    // The sums are small enough for the half reciprocal (an all-white block gives white, a
    // block of one pixel the pixel).
    const uint32_t m = kHalfReciprocals.Value[n];
    const uint32_t r = (sums.Channels >> 11) & 0x3FF;
    const uint32_t g = sums.Channels >> 21;
    const uint32_t b = sums.Channels & 0x7FF;
    return static_cast<uint16_t>((((2 * r * m) >> 16) << 11) | (((2 * g * m) >> 16) << 5) |
                                 ((2 * b * m) >> 16));
}

// A block of W x H pixels, unrolled.
template <int W, int H>
uint16_t FilterTiny565(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG x0) {
    SmallSums sums;
    const BYTE* first = row + 2 * static_cast<ptrdiff_t>(x0);
    for (int j = 0; j < H; ++j)
        for (int x = 0; x < W; ++x)
            sums.Add(Pixels<16>::Read(first + j * delta, x));
    return FinishSmall(context, sums, W * H);
}

inline uint16_t FilterSmallBlock(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG h,
                                 LONG x0, LONG w) {
    // The unrolled sizes are keyed by h * 8 + w, which names one size only while w < 8: a wider
    // block of fewer lines would take a taller size's key and read lines past its own.
    switch (w < 8 ? h * 8 + w : 0) {
    case 8 + 1:
        return FilterTiny565<1, 1>(context, row, delta, x0);
    case 8 + 2:
        return FilterTiny565<2, 1>(context, row, delta, x0);
    case 8 + 3:
        return FilterTiny565<3, 1>(context, row, delta, x0);
    case 16 + 1:
        return FilterTiny565<1, 2>(context, row, delta, x0);
    case 16 + 2:
        return FilterTiny565<2, 2>(context, row, delta, x0);
    case 16 + 3:
        return FilterTiny565<3, 2>(context, row, delta, x0);
    case 24 + 1:
        return FilterTiny565<1, 3>(context, row, delta, x0);
    case 24 + 2:
        return FilterTiny565<2, 3>(context, row, delta, x0);
    case 24 + 3:
        return FilterTiny565<3, 3>(context, row, delta, x0);
    default:
        break;
    }
    SmallSums sums;
    for (LONG j = 0; j < h; ++j, row += delta)
        for (LONG x = x0; x < x0 + w; ++x)
            sums.Add(Pixels<16>::Read(row, x));
    return FinishSmall(context, sums, static_cast<uint32_t>(w * h));
}

} // namespace

void FilterSmall565(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG h,
                    const LONG* starts, const LONG* widths, LONG from, LONG to, uint16_t* out) {
    for (LONG k = from; k < to; ++k)
        out[k] = FilterSmallBlock(context, row, delta, h, starts[k], widths[k]);
}

// ---- Blocks down a band ----------------------------------------------------------------------

void FilterColumn565(BlitContext& context, const BYTE* const* tops, ptrdiff_t delta, LONG x0,
                     LONG w, uint16_t* out, LONG outStride) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i greenMask = _mm_set1_epi16(0x07E0);
    const __m128i blueMask = _mm_set1_epi16(0x001F);
    __m128i r = zero, g = zero, b = zero, e = zero;
    for (int line = 0; line < 2; ++line) {
        for (LONG c = 0; c < w; ++c) {
            // Lane j: the pixel of block row j.
            const ptrdiff_t offset = line * delta + 2 * static_cast<ptrdiff_t>(x0 + c);
            auto pixel = [&](int j) {
                return static_cast<int>(Pixels<16>::Read(tops[j] + offset, 0));
            };
            __m128i p = _mm_cvtsi32_si128(pixel(0));
            p = _mm_insert_epi16(p, pixel(1), 1);
            p = _mm_insert_epi16(p, pixel(2), 2);
            p = _mm_insert_epi16(p, pixel(3), 3);
            p = _mm_insert_epi16(p, pixel(4), 4);
            p = _mm_insert_epi16(p, pixel(5), 5);
            p = _mm_insert_epi16(p, pixel(6), 6);
            p = _mm_insert_epi16(p, pixel(7), 7);
            r = _mm_add_epi16(r, _mm_srli_epi16(p, 11));
            g = _mm_add_epi16(g, _mm_and_si128(p, greenMask));
            b = _mm_add_epi16(b, _mm_and_si128(p, blueMask));
            e = _mm_add_epi16(e, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(p, one), one), zero));
        }
    }
    const uint32_t n = static_cast<uint32_t>(2 * w);
    const __m128i m = _mm_set1_epi16(static_cast<short>(kHalfReciprocals.Value[n]));
    auto divide = [&](__m128i sum) { return _mm_mulhi_epu16(_mm_add_epi16(sum, sum), m); };
    const __m128i plain =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(divide(r), 11),
                                  _mm_slli_epi16(divide(_mm_srli_epi16(g, 5)), 5)),
                     divide(b));
    alignas(16) uint16_t results[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(results), plain);
    if (context.Filter.Emphasis != 0) {
        // Blocks of white and black with both: darkened by their number of whites (each white
        // adds 31 to the red sum, each black 0).
        const __m128i onlyExtremes =
            _mm_cmpeq_epi16(e, _mm_set1_epi16(static_cast<short>(-static_cast<int>(n))));
        const __m128i mixed = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpeq_epi16(plain, zero), _mm_cmpeq_epi16(plain, _mm_set1_epi16(-1))),
            onlyExtremes);
        const int lanes = _mm_movemask_epi8(mixed);
        if (lanes != 0) {
            alignas(16) uint16_t reds[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(reds), r);
            for (int j = 0; j < 8; ++j) {
                if (!(lanes & (1 << (2 * j))))
                    continue;
                const uint32_t whites = reds[j] / 31u;
                const uint32_t sum[3] = {whites * 0xF800, whites * 0x07E0, whites * 0x001F};
                results[j] = static_cast<uint16_t>(DarkenedFor<16>(context, n, whites, sum));
            }
        }
    }
    for (int j = 0; j < 8; ++j)
        out[j * outStride] = results[j];
}

// ---- The separable engine --------------------------------------------------------------------

bool Separable565::Prepare(const LONG* starts, const LONG* widths, LONG count) {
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

void Separable565::Filter(BlitContext& context, const uint16_t* const* lines, LONG h, LONG from,
                          LONG to, uint16_t* out) {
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

bool Separable565::Reserve(LONG count, LONG columns) {
    const LONG stride = columns + 8;
    const size_t bytes =
        static_cast<size_t>(kSeparableWidth * stride) * sizeof(uint64_t) +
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

const Separable565::Sizes& Separable565::SizesFor(LONG h, LONG emphasis) {
    for (int k = 0; k < heightsKept_; ++k)
        if (sizes_[k].Height == h)
            return sizes_[k];
    Sizes& sizes =
        sizes_[heightsKept_ < kSeparableHeights ? heightsKept_++ : kSeparableHeights - 1];
    sizes.Height = h;
    for (LONG i = begin_; i < end_; ++i) {
        const uint32_t n = static_cast<uint32_t>(widths_[i] * h);
        sizes.Size[i] = static_cast<uint16_t>(n);
        sizes.Multiplier[i] = kHalfReciprocals.Value[n];
        sizes.DarkenedSize[i] =
            emphasis < 100 ? static_cast<float>(n * 100 / static_cast<uint32_t>(100 - emphasis))
                           : 1.0f;
    }
    return sizes;
}

void Separable565::ColumnSums(const uint16_t* const* lines, LONG h, LONG from, LONG to) {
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

void Separable565::Finish(const BlitContext& context, const Sizes& sizes, LONG i,
                          uint16_t* out) const {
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
    const __m128i plain =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(divide(r), 11),
                                  _mm_slli_epi16(divide(_mm_srli_epi16(g, 5)), 5)),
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
            const __m128i a =
                _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero)), low));
            const __m128i c =
                _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero)), high));
            return _mm_packs_epi32(a, c);
        };
        darkened = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(divide2(r), 11),
                                             _mm_slli_epi16(divide2(_mm_srli_epi16(g, 5)), 5)),
                                divide2(b));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(mixed, darkened), _mm_andnot_si128(mixed, plain)));
}

} // namespace video::blit
