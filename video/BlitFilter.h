// The block filter's shared pieces: what one scaled blit keeps while it runs, the darkening of
// blocks of white and black, and the fast paths for 16-bit 5-6-5 panels without a palette
// (blocks of 2 x 2 pixels eight at a time, other small blocks separably).
#pragma once

#include "BlitSimd.h"

namespace video::blit {

// Block sizes whose darkened results a blit keeps: 1 to 16 pixels.
constexpr uint32_t kDarkenedSizes = 17;

// Everything one blit reads besides the pixels, fixed at its start.
// DarkenedBlock is left uninitialised: an entry is read only once DarkenedKnown marks it.
struct BlitContext {
    FilterParameters Filter{};
    // 16-bit 2 x 2 blocks of white and black by their number of whites: the plain average and
    // the darkened result (five entries each, set by PrepareDarkened).
    const uint16_t* Average = nullptr;
    const uint16_t* Darkened = nullptr;
    // Darkened results of blocks of n < kDarkenedSizes pixels by their number of whites, as
    // they are met.
    uint32_t DarkenedKnown[kDarkenedSizes]{};
    ULONG DarkenedBlock[kDarkenedSizes][kDarkenedSizes];
    // The last colour turned into a palette index and that index.
    ULONG LastColour = 0;
    BYTE LastIndex = 0;
    bool HaveLast = false;
};

// A result from the three channel averages: each kept within its channel mask.
constexpr ULONG Compose(const FilterParameters& filter, const uint32_t* average) {
    return (average[0] & filter.Mask[0]) | (average[1] & filter.Mask[1]) |
           (average[2] & filter.Mask[2]);
}

// The result of a block holding only white and zero with at least one zero, at emphasis P > 0.
template <int Bpp>
constexpr ULONG Darken(const FilterParameters& filter, const uint32_t* sum, uint32_t n) {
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

// The blocks of one axis that a rect covers, in ascending virtual order.
struct AxisBlocks {
    LONG Count;      // panel indices covered
    LONG FirstIndex; // panel index of the first block (the lowest virtual line)
    LONG Step;       // +1 when panel indices ascend with virtual lines, -1 when mirrored
    const USHORT* First;
    const USHORT* Last;

    LONG PanelIndex(LONG i) const { return FirstIndex + Step * i; }
    LONG Start(LONG i) const { return First[PanelIndex(i)]; }
    LONG Extent(LONG i) const { return Last[PanelIndex(i)] - First[PanelIndex(i)] + 1; }
};

inline AxisBlocks Blocks(const USHORT* map, const USHORT* first, const USHORT* last, LONG from,
                         LONG to) {
    const LONG a = map[from];
    const LONG b = map[to - 1];
    return AxisBlocks{(a <= b ? b - a : a - b) + 1, a, a <= b ? 1 : -1, first, last};
}

// ---- 1, 2, 4 and 8 bits ---------------------------------------------------------------------

// The blocks of `xs` and `ys` at a depth of 8 bits or less, written where the tables put them
// (down the panel's columns when `turned`): the fast entry tried before the engine. False,
// with nothing drawn, when it declines (blocks of more than 255 pixels, channel masks it cannot
// pack, memory short).
template <int Bpp>
bool FilterLowDepth(BlitContext& context, const SURFOBJ& source, SURFOBJ* panel,
                    const AxisBlocks& xs, const AxisBlocks& ys, bool turned);

// ---- 16-bit 5-6-5 without a palette ---------------------------------------------------------

constexpr LONG kSeparableWidth = 4; // widest block of the separable engine
constexpr uint32_t kSeparablePixels =
    16;                              // largest block of the separable engine and FilterSmall565
constexpr int kSeparableHeights = 4; // block heights whose sizes are kept per chunk

// Whether the filter parameters are those of a 5-6-5 panel without a palette.
bool FastRgb565(const FilterParameters& filter);

// Points the context at the averages and darkened results of 2 x 2 blocks of white and black.
void PrepareDarkened(BlitContext& context);

// Filters `count` neighbouring 2 x 2 blocks: pixels 2i and 2i + 1 of `top` and `bottom` give
// out[i]. Needs PrepareDarkened.
void Filter2x2Row(const BlitContext& context, const uint16_t* top, const uint16_t* bottom,
                  LONG count, uint16_t* out);

// `rows` rows of `count` (at least eight) neighbouring 2 x 2 blocks: row r's first line at
// top + 2r * delta and its second `delta` bytes further, its results at out + r * outStep
// (bytes). Needs PrepareDarkened.
void Filter2x2Rows(const BlitContext& context, const BYTE* top, ptrdiff_t delta, LONG rows,
                   LONG count, BYTE* out, ptrdiff_t outStep);

// Whether rows of 2 x 2 blocks take AVX2 where the processor has it (they do unless told
// otherwise; tests turn it off to run the SSE2 path). Returns whether they did.
bool UseWideVectors(bool use);

// Block rows of 2 x 2 blocks written straight to panel rows (rotations 0 and 180): every block
// of `xs` and `ys` is a pair of virtual lines, each following the one before. Needs
// PrepareDarkened.
void FilterHalvedRows565(BlitContext& context, const SURFOBJ& source, SURFOBJ* panel,
                         const AxisBlocks& xs, const AxisBlocks& ys);

// The fast entry for turned halvings on 5-6-5 panels: a rect whose blocks are 2 x 2 but for a
// block of at most 3 lines at either end of each axis (a mirrored axis's single and triple
// lines), and at least 16 pairs along x, has groups of eight block rows filtered straight to
// the panel and its other block rows alone. False, with nothing drawn, for any other rect.
// Needs PrepareDarkened.
bool FilterHalvedTurned565(BlitContext& context, const ScaleSet& set, const SURFOBJ& source,
                           SURFOBJ* panel, const AxisBlocks& xs, const AxisBlocks& ys);

// A turned run of `count` (at least 8) neighbouring 2 x 2 blocks from column x, for eight block
// rows of 2 lines each (first lines at tops[0..7], second lines `delta` further), written
// straight to the panel: block i to the line at firstLine + i * lineDelta, the eight block
// rows to the eight neighbouring pixels from lowColumn (in descending order when `descend`).
void FilterPairsTurned565(const BlitContext& context, const BYTE* const* tops, ptrdiff_t delta,
                          LONG x, LONG count, BYTE* firstLine, ptrdiff_t lineDelta, LONG lowColumn,
                          bool descend);

// One block of `w` (at most 4) columns from x0 for eight block rows of 2 lines each, the first
// lines at tops[0..7] and the second `delta` bytes further: eight results, `outStride` words
// apart from `out`. Blocks along an edge of the chunk, one per block row, are done this way
// eight at a time.
void FilterColumn565(BlitContext& context, const BYTE* const* tops, ptrdiff_t delta, LONG x0,
                     LONG w, uint16_t* out, LONG outStride);

// Blocks [from, to) of a block row of `h` lines (the first at `row`, `delta` bytes apart), each
// `widths[k]` columns from starts[k] and of at most kSeparablePixels pixels, a block at a time.
void FilterSmall565(BlitContext& context, const BYTE* row, ptrdiff_t delta, LONG h,
                    const LONG* starts, const LONG* widths, LONG from, LONG to, uint16_t* out);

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
    bool Prepare(const LONG* starts, const LONG* widths, LONG count);

    // The blocks it can take: [Begin(), End()) of the chunk.
    LONG Begin() const { return begin_; }
    LONG End() const { return end_; }

    // Whether blocks of `h` lines fit.
    bool Fits(LONG h) const {
        return ready_ && static_cast<uint32_t>(h * widest_) <= kSeparablePixels;
    }

    // Blocks [from, to) of the chunk for a block row of `h` lines; at least eight blocks.
    void Filter(BlitContext& context, const uint16_t* const* lines, LONG h, LONG from, LONG to,
                uint16_t* out);

  private:
    struct Sizes {
        LONG Height;
        uint16_t* Size;
        uint16_t* Multiplier;
        float* DarkenedSize; // n * 100 / (100 - emphasis), for emphasis below 100
    };

    // Memory for a chunk of `count` blocks over `columns` columns.
    bool Reserve(LONG count, LONG columns);
    // Sizes and reciprocals of the blocks for a height, kept for a few heights per chunk.
    const Sizes& SizesFor(LONG h, LONG emphasis);
    // Column sums over [from, to), then over 2, 3 and 4 neighbouring columns.
    void ColumnSums(const uint16_t* const* lines, LONG h, LONG from, LONG to);
    // Eight blocks from i: divide, compose, and darken blocks of white and black.
    void Finish(const BlitContext& context, const Sizes& sizes, LONG i, uint16_t* out) const;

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

} // namespace video::blit
