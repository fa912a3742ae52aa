// The fast path of the block filter at 1, 2, 4 and 8 bits per pixel, with or without a palette.
// Every result equals the plain filter's; the comments say why each shortcut keeps that.
//
// What a pixel adds to a block depends on its value alone, and there are at most 256 values: a
// table made at the start of the blit gives each value its reader's colour and its channel parts
// packed in one 64-bit word (three channels of 16 bits, shifted down to their lowest bit, and
// the counts of white pixels and of pixels that are neither white nor 0), so a block's sums are
// the sum of its pixels' words. Packed lines are unpacked to a byte per pixel through a table
// per byte. Blocks of 2 x 2 (the usual halving) go sixteen at a time through SSE2: grey panels
// without a palette take the average from the sums straight away; with a palette, a block of
// white and 0 alone takes the index for its count of whites, realised once per blit, and any
// other block is filtered alone. Results are packed a whole byte at a time into the panel rows
// (rotations 0 and 180), or turned eight by eight from a band of block rows into the turned
// panel rows (90 and 270).
#include <algorithm>

#include "BlitFilter.h"
#include "BlitPacked.h"

namespace video::blit {
namespace {

// The largest block the packed sums hold: 255 parts of at most 255 in a 16-bit field, 255
// pixels in each 8-bit count.
constexpr uint32_t kMostPixels = 255;
// Blocks per pass along x, and block rows per band of a turned blit.
constexpr LONG kChunkBlocks = 1024;
constexpr LONG kBandRows = 64;
// Spare bytes before and after an unpacked line: the unpacking writes whole bytes' pixels.
constexpr LONG kLead = 8;
constexpr LONG kTrail = 24;

// Depths whose readers go through the palette and whose writers store palette indices.
constexpr bool PaletteDepth(int bpp) {
    return bpp == 2 || bpp == 4 || bpp == 8;
}

constexpr int kWhiteShift = 48;
constexpr int kOtherShift = 56;

// floor(f / n) = (f * m) >> 24 with m = ceil(2^24 / n), for 2 <= n <= 255 and f <= 255 n: the
// error of m is e < n, and f e < 255 n^2 < 2^24 keeps the product below the next integer.
struct LowReciprocals {
    uint32_t Value[kMostPixels + 1];
    constexpr LowReciprocals() : Value{} {
        for (uint32_t n = 1; n <= kMostPixels; ++n)
            Value[n] = ((1u << 24) + n - 1) / n;
    }
};
constexpr LowReciprocals kLowReciprocals;

// How the 2 x 2 blocks are done sixteen at a time.
enum class PairForm {
    None,   // not at all: every block alone
    Direct, // the reader gives the value itself and one channel holds it whole (grey panels)
    Classes // white and 0 found by comparison with a few values, other blocks alone
};

// What the blit knows of the values of its depth.
struct ValueTable {
    int Count = 0; // 1 << Bpp
    bool Palette = false;
    ULONG White = 0;
    ULONG Mask[3] = {};
    int Shift[3] = {};
    bool Emphasis = false; // text emphasis above 0
    ULONG Colour[256];     // the reader's colour of each value
    uint64_t Parts[256];   // its packed parts
    PairForm Form = PairForm::None;
    int DirectWhite = -1; // Direct: the value that reads as white, or -1
    BYTE Whites[4] = {};  // Classes: the values that read as white
    int WhiteCount = 0;
    BYTE Zeros[4] = {}; // ... the values below ZeroFrom that read as 0
    int ZeroCount = 0;
    int ZeroFrom = 256;      // ... the values from here on read as 0 (past the palette)
    uint64_t WhiteParts = 0; // the parts of a white pixel
};

template <int Bpp>
bool PrepareValues(const FilterParameters& filter, ValueTable& t) {
    t.Count = 1 << Bpp;
    t.Palette = PaletteDepth(Bpp) && filter.Palette;
    t.White = filter.White;
    t.Emphasis = HeldEmphasis(filter.Emphasis) != 0;
    for (int k = 0; k < 3; ++k) {
        // A channel's sums must fit 32 bits for the plain filter's sums to be these.
        if (filter.Mask[k] >= (1u << 24))
            return false;
        t.Mask[k] = filter.Mask[k];
        t.Shift[k] = filter.Mask[k] ? __builtin_ctz(filter.Mask[k]) : 0;
    }
    for (int v = 0; v < t.Count; ++v) {
        const ULONG p =
            t.Palette ? PaletteColour(filter.Palette, filter.PaletteSize, static_cast<ULONG>(v))
                      : static_cast<ULONG>(v);
        uint64_t parts = 0;
        for (int k = 0; k < 3; ++k) {
            const ULONG part = (p & t.Mask[k]) >> t.Shift[k];
            if (part > 255)
                return false;
            parts |= static_cast<uint64_t>(part) << (16 * k);
        }
        const bool white = p == filter.White;
        const bool other = !white && p != 0;
        t.Colour[v] = p;
        t.Parts[v] = parts | static_cast<uint64_t>(white) << kWhiteShift |
                     static_cast<uint64_t>(other) << kOtherShift;
        if (white)
            t.WhiteParts = t.Parts[v];
    }

    // Direct: no palette, one channel whose mask holds every value, the others none of them.
    // Then a block's result is its sum shifted by 2 (the average of four, within the mask), but
    // white for four whites and 0 for white and 0 alone at emphasis above 0.
    const ULONG all = static_cast<ULONG>(t.Count - 1);
    int whole = -1;
    bool others = true;
    for (int k = 0; k < 3; ++k) {
        if ((t.Mask[k] & all) == all && whole < 0)
            whole = k;
        else if ((t.Mask[k] & all) != 0)
            others = false;
    }
    if (!t.Palette && whole >= 0 && others) {
        t.Form = PairForm::Direct;
        t.DirectWhite = filter.White <= all ? static_cast<int>(filter.White) : -1;
        return true;
    }
    // Classes: a few values read as white, a few as 0, and perhaps all past the palette.
    if (t.Palette && filter.PaletteSize < static_cast<ULONG>(t.Count))
        t.ZeroFrom = static_cast<int>(filter.PaletteSize);
    // (A white of 0 would make the values past the palette white, not 0: every block alone.)
    t.Form = filter.White != 0 ? PairForm::Classes : PairForm::None;
    for (int v = 0; v < t.Count; ++v) {
        if (t.Colour[v] == filter.White) {
            if (t.WhiteCount == 4)
                t.Form = PairForm::None;
            else
                t.Whites[t.WhiteCount++] = static_cast<BYTE>(v);
        } else if (t.Colour[v] == 0 && v < t.ZeroFrom) {
            if (t.ZeroCount == 4)
                t.Form = PairForm::None;
            else
                t.Zeros[t.ZeroCount++] = static_cast<BYTE>(v);
        }
    }
    return true;
}

// The block filter's result from a block's summed parts; n >= 2.
inline ULONG ResultOf(const ValueTable& t, uint64_t sum, uint32_t n) {
    const uint32_t whites = static_cast<uint32_t>(sum >> kWhiteShift) & 0xFF;
    const uint32_t others = static_cast<uint32_t>(sum >> kOtherShift);
    if (whites == n)
        return t.White;
    if (others == 0 && t.Emphasis)
        return 0; // white and 0 alone at 8 bits and less: darkened to 0
    const uint64_t m = kLowReciprocals.Value[n];
    ULONG result = 0;
    for (int k = 0; k < 3; ++k) {
        const uint64_t field = (sum >> (16 * k)) & 0xFFFF;
        result |= (static_cast<ULONG>((field * m) >> 24) << t.Shift[k]) & t.Mask[k];
    }
    return result;
}

// ---- 2 x 2 blocks eight at a time -------------------------------------------------------------

// The sums of eight 2 x 2 blocks of byte pixels, one per 16-bit lane.
inline __m128i PairSums8(__m128i top, __m128i bottom) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    return _mm_add_epi16(_mm_add_epi16(_mm_and_si128(top, low), _mm_srli_epi16(top, 8)),
                         _mm_add_epi16(_mm_and_si128(bottom, low), _mm_srli_epi16(bottom, 8)));
}

// Lanes of blocks whose four bytes are all marked (0xFF) in both masks' lines.
inline __m128i AllFour(__m128i top, __m128i bottom) {
    return _mm_cmpeq_epi16(_mm_and_si128(top, bottom), _mm_set1_epi16(-1));
}

struct DirectPairs {
    __m128i WhiteByte;  // the white value in each byte (0 when no value is white)
    __m128i FourWhites; // the sum of four whites in each 16-bit lane (-1 when none)
    bool Emphasis;

    explicit DirectPairs(const ValueTable& t)
        : WhiteByte(_mm_set1_epi8(static_cast<char>(t.DirectWhite < 0 ? 0 : t.DirectWhite))),
          FourWhites(
              _mm_set1_epi16(static_cast<short>(t.DirectWhite < 0 ? -1 : 4 * t.DirectWhite))),
          Emphasis(t.Emphasis) {}

    // Eight results in the 16-bit lanes.
    __m128i Eight(const BYTE* top, const BYTE* bottom) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
        const __m128i sum = PairSums8(a, b);
        __m128i result = _mm_srli_epi16(sum, 2);
        if (Emphasis) {
            // Blocks of white and 0 alone that are not all white are 0.
            const __m128i zero = _mm_setzero_si128();
            const __m128i ea = _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(a, WhiteByte));
            const __m128i eb = _mm_or_si128(_mm_cmpeq_epi8(b, zero), _mm_cmpeq_epi8(b, WhiteByte));
            const __m128i dark =
                _mm_andnot_si128(_mm_cmpeq_epi16(sum, FourWhites), AllFour(ea, eb));
            result = _mm_andnot_si128(dark, result);
        }
        return result;
    }
};

// Codes of 2 x 2 blocks: the count of whites (0 to 4) for a block of white and 0 alone, else
// kUnresolved.
constexpr short kUnresolved = 0xFF;

struct ClassPairs {
    __m128i Whites[4];
    int WhiteCount;
    __m128i Zeros[4];
    int ZeroCount;
    __m128i ZeroFrom; // the first value past the palette in each byte
    bool PastPalette;

    explicit ClassPairs(const ValueTable& t)
        : WhiteCount(t.WhiteCount), ZeroCount(t.ZeroCount),
          ZeroFrom(_mm_set1_epi8(static_cast<char>(t.ZeroFrom < 256 ? t.ZeroFrom : 0))),
          PastPalette(t.ZeroFrom < 256) {
        for (int i = 0; i < 4; ++i) {
            Whites[i] = _mm_set1_epi8(static_cast<char>(t.Whites[i]));
            Zeros[i] = _mm_set1_epi8(static_cast<char>(t.Zeros[i]));
        }
    }

    __m128i White(__m128i v) const {
        __m128i hit = _mm_setzero_si128();
        for (int i = 0; i < WhiteCount; ++i)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, Whites[i]));
        return hit;
    }
    __m128i Zero(__m128i v) const {
        __m128i hit =
            PastPalette ? _mm_cmpeq_epi8(_mm_max_epu8(v, ZeroFrom), v) : _mm_setzero_si128();
        for (int i = 0; i < ZeroCount; ++i)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, Zeros[i]));
        return hit;
    }

    // Eight codes in the 16-bit lanes.
    __m128i Eight(const BYTE* top, const BYTE* bottom) const {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom));
        const __m128i wa = White(a), wb = White(b);
        const __m128i extremes = AllFour(_mm_or_si128(wa, Zero(a)), _mm_or_si128(wb, Zero(b)));
        const __m128i one = _mm_set1_epi8(1);
        const __m128i counts = PairSums8(_mm_and_si128(wa, one), _mm_and_si128(wb, one));
        return _mm_or_si128(_mm_and_si128(extremes, counts),
                            _mm_andnot_si128(extremes, _mm_set1_epi16(kUnresolved)));
    }
};

// ---- One blit ---------------------------------------------------------------------------------

template <int Bpp>
class LowDepthBlit {
  public:
    LowDepthBlit(BlitContext& context, const ValueTable& t, const SURFOBJ& source)
        : context_(context), t_(t), source_(source), direct_(t), classes_(t) {}

    // Working memory for chunks of up to `columns` virtual columns.
    bool Reserve(LONG columns, bool turned) {
        lineBytes_ = columns + kLead + kTrail;
        const size_t bytes =
            2 * static_cast<size_t>(lineBytes_) + 8 * static_cast<size_t>(columns) +
            static_cast<size_t>(turned ? 2 * kBandRows : 1) * kChunkBlocks + kChunkBlocks +
            2 * sizeof(LONG) * kChunkBlocks + sizeof(BlockRun) * kChunkBlocks + 64;
        memory_ = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
        if (!memory_)
            return false;
        sums_ = reinterpret_cast<uint64_t*>(memory_);
        runs_ = reinterpret_cast<BlockRun*>(sums_ + columns);
        starts_ = reinterpret_cast<LONG*>(runs_ + kChunkBlocks);
        widths_ = starts_ + kChunkBlocks;
        lines_[0] = reinterpret_cast<BYTE*>(widths_ + kChunkBlocks);
        lines_[1] = lines_[0] + lineBytes_;
        tile_ = lines_[1] + lineBytes_;
        turned_ = tile_ + static_cast<size_t>(turned ? kBandRows : 1) * kChunkBlocks;
        reversed_ = turned_ + static_cast<size_t>(turned ? kBandRows : 0) * kChunkBlocks;
        return true;
    }
    ~LowDepthBlit() {
        if (memory_)
            LocalFree(memory_);
    }
    LowDepthBlit(const LowDepthBlit&) = delete;
    LowDepthBlit& operator=(const LowDepthBlit&) = delete;

    void Run(SURFOBJ* panel, const AxisBlocks& xs, const AxisBlocks& ys, bool turned) {
        for (LONG chunkStart = 0; chunkStart < xs.Count; chunkStart += kChunkBlocks) {
            count_ = std::min(kChunkBlocks, xs.Count - chunkStart);
            for (LONG i = 0; i < count_; ++i) {
                starts_[i] = xs.Start(chunkStart + i);
                widths_[i] = xs.Extent(chunkStart + i);
            }
            x0_ = starts_[0];
            x1_ = starts_[count_ - 1] + widths_[count_ - 1];
            FindRuns();
            if (!turned) {
                // Block rows are panel rows, blocks along x panel columns.
                for (LONG j = 0; j < ys.Count; ++j) {
                    BlockRow(ys.Start(j), ys.Extent(j), tile_);
                    WriteValues<Bpp>(ScanLine(panel, ys.PanelIndex(j)), xs.PanelIndex(chunkStart),
                                     xs.Step, tile_, count_, reversed_);
                }
                continue;
            }
            // Blocks along x are panel rows, block rows panel columns: a band of block rows at a
            // time, then each panel row's piece of the band.
            const LONG stride = (count_ + 15) & ~LONG{15};
            for (LONG bandStart = 0; bandStart < ys.Count; bandStart += kBandRows) {
                const LONG rows = std::min(kBandRows, ys.Count - bandStart);
                for (LONG j = 0; j < rows; ++j)
                    BlockRow(ys.Start(bandStart + j), ys.Extent(bandStart + j), tile_ + j * stride);
                TurnTile(stride, rows);
                for (LONG i = 0; i < count_; ++i)
                    WriteValues<Bpp>(ScanLine(panel, xs.PanelIndex(chunkStart + i)),
                                     ys.PanelIndex(bandStart), ys.Step, turned_ + i * kBandRows,
                                     rows, reversed_);
            }
        }
    }

  private:
    // The stored value of a filter result: a bit for any non-zero result, a palette index with
    // a palette (realised once per run of one colour), else the result's low bits.
    BYTE Store(ULONG result) {
        if constexpr (Bpp == 1) {
            return result != 0 ? 1 : 0;
        } else {
            if (t_.Palette) {
                if (!context_.HaveLast || context_.LastColour != result) {
                    context_.LastColour = result;
                    context_.LastIndex = RealizeIndex(context_.Filter, result);
                    context_.HaveLast = true;
                }
                return static_cast<BYTE>(context_.LastIndex & (t_.Count - 1));
            }
            return static_cast<BYTE>(result & static_cast<ULONG>(t_.Count - 1));
        }
    }

    // Line `y` as a byte per pixel, indexed from the chunk's first column: the frame buffer's
    // line itself at 8 bits, else unpacked into line buffer `slot`.
    const BYTE* Line(LONG y, int slot) {
        const BYTE* line = ScanLine(&source_, y);
        if constexpr (Bpp == 8) {
            return line + x0_;
        } else {
            BYTE* const out = lines_[slot] + kLead;
            UnpackLine<Bpp>(line, x0_, x1_, out);
            return out;
        }
    }

    // A block alone from its summed parts, or its one pixel.
    BYTE Block(uint64_t sum, uint32_t n, const BYTE* firstPixel) {
        return Store(n == 1 ? t_.Colour[*firstPixel] : ResultOf(t_, sum, n));
    }

    // The results of the chunk's blocks over `h` lines from virtual row y0.
    void BlockRow(LONG y0, LONG h, BYTE* out) {
        if (h == 2 && t_.Form != PairForm::None) {
            const BYTE* top = Line(y0, 0);
            const BYTE* bottom = Line(y0 + 1, 1);
            for (int r = 0; r < runCount_; ++r) {
                const BlockRun& run = runs_[r];
                if (run.Pairs) {
                    const LONG at = starts_[run.Begin] - x0_;
                    Pairs(top + at, bottom + at, run.End - run.Begin, out + run.Begin);
                    continue;
                }
                // Blocks of another width: each from its two lines.
                for (LONG i = run.Begin; i < run.End; ++i) {
                    const LONG at = starts_[i] - x0_;
                    uint64_t sum = 0;
                    for (LONG c = at; c < at + widths_[i]; ++c)
                        sum += t_.Parts[top[c]] + t_.Parts[bottom[c]];
                    out[i] = Block(sum, static_cast<uint32_t>(2 * widths_[i]), top + at);
                }
            }
            return;
        }
        // Column sums over the lines, then each block's columns.
        const LONG columns = x1_ - x0_;
        const BYTE* line = Line(y0, 0);
        for (LONG c = 0; c < columns; ++c)
            sums_[c] = t_.Parts[line[c]];
        for (LONG j = 1; j < h; ++j) {
            const BYTE* next = Line(y0 + j, 1);
            for (LONG c = 0; c < columns; ++c)
                sums_[c] += t_.Parts[next[c]];
        }
        for (LONG i = 0; i < count_; ++i) {
            const LONG at = starts_[i] - x0_;
            uint64_t sum = 0;
            for (LONG c = at; c < at + widths_[i]; ++c)
                sum += sums_[c];
            const uint32_t n = static_cast<uint32_t>(widths_[i] * h);
            out[i] = Block(sum, n, line + at); // a block of one pixel has one line
        }
    }

    // The band's results by block along x: turned_[i * kBandRows + j] = tile_[j * stride + i],
    // eight by eight where the band has them.
    void TurnTile(LONG stride, LONG rows) {
        LONG j0 = 0;
        for (; j0 + 8 <= rows; j0 += 8) {
            LONG i0 = 0;
            for (; i0 + 8 <= count_; i0 += 8)
                Transpose8x8(tile_ + j0 * stride + i0, stride, turned_ + i0 * kBandRows + j0,
                             kBandRows);
            for (LONG i = i0; i < count_; ++i)
                for (LONG j = j0; j < j0 + 8; ++j)
                    turned_[i * kBandRows + j] = tile_[j * stride + i];
        }
        for (LONG i = 0; i < count_; ++i)
            for (LONG j = j0; j < rows; ++j)
                turned_[i * kBandRows + j] = tile_[j * stride + i];
    }

    // The chunk's stretches of 2-wide blocks and of the others between them.
    void FindRuns() {
        runCount_ = 0;
        for (LONG i = 0; i < count_;) {
            const bool pairs = widths_[i] == 2;
            LONG end = i + 1;
            while (end < count_ && (widths_[end] == 2) == pairs)
                ++end;
            runs_[runCount_++] = BlockRun{i, end, pairs};
            i = end;
        }
    }

    // A 2 x 2 block alone.
    BYTE Pair(const BYTE* top, const BYTE* bottom) {
        return Store(ResultOf(
            t_, t_.Parts[top[0]] + t_.Parts[top[1]] + t_.Parts[bottom[0]] + t_.Parts[bottom[1]],
            4));
    }

    // `count` neighbouring 2 x 2 blocks from top[0], bottom[0]: eight at a time, the last eight
    // again where the count is ragged, fewer than eight through copies so that nothing past the
    // run is read.
    void Pairs(const BYTE* top, const BYTE* bottom, LONG count, BYTE* out) {
        if (count < 8) {
            alignas(16) BYTE topCopy[16] = {}, bottomCopy[16] = {}, results[16];
            std::memcpy(topCopy, top, 2 * static_cast<size_t>(count));
            std::memcpy(bottomCopy, bottom, 2 * static_cast<size_t>(count));
            Eight(topCopy, bottomCopy, results, count);
            std::memcpy(out, results, static_cast<size_t>(count));
            return;
        }
        LONG i = 0;
        for (; i + 16 <= count; i += 16)
            Sixteen(top + 2 * i, bottom + 2 * i, out + i);
        if (i + 8 <= count) {
            Eight(top + 2 * i, bottom + 2 * i, out + i, 8);
            i += 8;
        }
        if (i < count)
            Eight(top + 2 * (count - 8), bottom + 2 * (count - 8), out + count - 8, 8);
    }

    void Sixteen(const BYTE* top, const BYTE* bottom, BYTE* out) {
        if (t_.Form == PairForm::Direct) {
            const __m128i low = direct_.Eight(top, bottom);
            const __m128i high = direct_.Eight(top + 16, bottom + 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
            return;
        }
        const __m128i codes =
            _mm_packus_epi16(classes_.Eight(top, bottom), classes_.Eight(top + 16, bottom + 16));
        Resolve(codes, top, bottom, out, 16);
    }

    // Eight blocks; the first `keep` results are stored to `out` (16 bytes of room).
    void Eight(const BYTE* top, const BYTE* bottom, BYTE* out, LONG keep) {
        if (t_.Form == PairForm::Direct) {
            const __m128i v = direct_.Eight(top, bottom);
            alignas(16) BYTE results[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(results), _mm_packus_epi16(v, v));
            std::memcpy(out, results, static_cast<size_t>(keep));
            return;
        }
        const __m128i v = classes_.Eight(top, bottom);
        alignas(16) BYTE results[16];
        Resolve(_mm_packus_epi16(v, v), top, bottom, results, keep);
        std::memcpy(out, results, static_cast<size_t>(keep));
    }

    // Turns the codes of `count` blocks into stored values: a block of white and 0 alone takes
    // the index of its count of whites, realised the first time it is met; any other block is
    // filtered alone.
    void Resolve(__m128i codes, const BYTE* top, const BYTE* bottom, BYTE* out, LONG count) {
        const int countMask = count >= 16 ? 0xFFFF : (1 << count) - 1;
        const __m128i four = _mm_set1_epi8(4);
        if (known_ != 0x1F) {
            for (int k = 0; k <= 4; ++k) {
                if (known_ & (1 << k))
                    continue;
                if (_mm_movemask_epi8(_mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(k)))) &
                    countMask) {
                    // k whites among 0: the result of a block of four with those sums. With
                    // emphasis, every count below four darkens to 0: one index serves them.
                    const BYTE index = Store(ResultOf(t_, k * t_.WhiteParts, 4));
                    const int same = t_.Emphasis && k < 4 ? 0x0F : 1 << k;
                    for (int m = 0; m < 5; ++m)
                        if (same & (1 << m))
                            indices_[m] = index;
                    known_ |= same;
                }
            }
        }
        __m128i result;
        if (t_.Emphasis) {
            // The index of 0, or of white for four whites.
            const __m128i dark = _mm_set1_epi8(static_cast<char>(indices_[0]));
            const __m128i change = _mm_set1_epi8(static_cast<char>(indices_[0] ^ indices_[4]));
            result = _mm_xor_si128(dark, _mm_and_si128(_mm_cmpeq_epi8(codes, four), change));
        } else {
            result = _mm_setzero_si128();
            for (int k = 0; k <= 4; ++k)
                result = _mm_or_si128(
                    result,
                    _mm_and_si128(_mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(k))),
                                  _mm_set1_epi8(static_cast<char>(indices_[k]))));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
        int unresolved = _mm_movemask_epi8(
                             _mm_cmpeq_epi8(codes, _mm_set1_epi8(static_cast<char>(kUnresolved)))) &
                         countMask;
        while (unresolved) {
            const int i = __builtin_ctz(static_cast<unsigned>(unresolved));
            unresolved &= unresolved - 1;
            out[i] = Pair(top + 2 * i, bottom + 2 * i);
        }
    }

    BlitContext& context_;
    const ValueTable& t_;
    const SURFOBJ& source_;
    DirectPairs direct_;
    ClassPairs classes_;
    BYTE indices_[5] = {};
    int known_ = 0;
    BYTE* memory_ = nullptr;
    LONG lineBytes_ = 0;
    uint64_t* sums_ = nullptr;
    LONG* starts_ = nullptr;
    LONG* widths_ = nullptr;
    BYTE* lines_[2] = {};
    BYTE* tile_ = nullptr;
    BYTE* turned_ = nullptr;
    BYTE* reversed_ = nullptr;
    LONG count_ = 0;
    LONG x0_ = 0, x1_ = 0;
    struct BlockRun {
        LONG Begin, End;
        bool Pairs;
    };
    BlockRun* runs_ = nullptr;
    int runCount_ = 0;
};

} // namespace

template <int Bpp>
bool FilterLowDepth(BlitContext& context, const SURFOBJ& source, SURFOBJ* panel,
                    const AxisBlocks& xs, const AxisBlocks& ys, bool turned) {
    ValueTable t;
    if (!PrepareValues<Bpp>(context.Filter, t))
        return false;
    LONG widest = 0, tallest = 0, columns = 0;
    for (LONG i = 0; i < xs.Count; ++i)
        widest = std::max(widest, xs.Extent(i));
    for (LONG j = 0; j < ys.Count; ++j)
        tallest = std::max(tallest, ys.Extent(j));
    if (static_cast<uint64_t>(widest) * static_cast<uint64_t>(tallest) > kMostPixels)
        return false; // blocks this large go through the engine
    for (LONG chunkStart = 0; chunkStart < xs.Count; chunkStart += kChunkBlocks) {
        const LONG last = std::min(chunkStart + kChunkBlocks, xs.Count) - 1;
        columns = std::max(columns, xs.Start(last) + xs.Extent(last) - xs.Start(chunkStart));
    }
    LowDepthBlit<Bpp> blit(context, t, source);
    if (!blit.Reserve(columns, turned))
        return false;
    blit.Run(panel, xs, ys, turned);
    return true;
}

template bool FilterLowDepth<1>(BlitContext&, const SURFOBJ&, SURFOBJ*, const AxisBlocks&,
                                const AxisBlocks&, bool);
template bool FilterLowDepth<2>(BlitContext&, const SURFOBJ&, SURFOBJ*, const AxisBlocks&,
                                const AxisBlocks&, bool);
template bool FilterLowDepth<4>(BlitContext&, const SURFOBJ&, SURFOBJ*, const AxisBlocks&,
                                const AxisBlocks&, bool);
template bool FilterLowDepth<8>(BlitContext&, const SURFOBJ&, SURFOBJ*, const AxisBlocks&,
                                const AxisBlocks&, bool);

} // namespace video::blit
