// The scaled members: each panel pixel is the block filter over the virtual pixels that map
// onto it.
//
// The tables already carry the mirroring of each rotation, so all four rotations share one
// engine: the blocks along the virtual x and y axes are listed once per call in ascending
// virtual order (the column runs), a band of block rows is filtered into a tile in that order,
// and the tile is written to the panel along its rows (0, 180) or down its columns (90, 270),
// forwards or backwards as the tables run.
//
// 16-bit 5-6-5 panels take the fast paths of BlitScaled565.cpp: a rect whose blocks are all
// 2 x 2 (a virtual screen twice the panel's size) at rotation 0 or 180 skips the engine and is
// filtered straight into the panel rows; elsewhere runs of 2 x 2 blocks go sixteen at a time
// with AVX2 (eight with SSE2), turned ones straight to the panel eight block rows at a time;
// other small blocks separably; the short runs at the edges of a chunk down the band; turned
// halvings skip the engine too. Depths of 8 bits and less take the fast path of
// BlitScaledLow.cpp (per-value tables, 2 x 2 blocks sixteen at a time, packed writes) unless it
// declines; then 1-bit panels AND their blocks a line at a time. Everything else goes through
// the plain filter a block at a time.
#include <algorithm>
#include <type_traits>

#include "BlitFilter.h"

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

// The reciprocal of a block size of at least 2.
inline uint64_t ReciprocalOf(uint32_t n) {
    return n < kTabledSizes ? kReciprocals.Value[n] : Reciprocal(n);
}

// The panel word of a depth in the tile.
template <int Bpp>
using Word =
    std::conditional_t<(Bpp <= 8), uint8_t, std::conditional_t<Bpp == 16, uint16_t, uint32_t>>;

// Depths whose readers go through the palette and whose writers store palette indices.
constexpr bool PaletteDepth(int bpp) {
    return bpp == 2 || bpp == 4 || bpp == 8;
}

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

// The stored word for a filter result: a bit for any non-zero result, a palette index at the
// palette depths when there is a palette (realised once per run of one colour), else the
// result's low bits.
template <int Bpp>
inline Word<Bpp> Store(BlitContext& context, ULONG result) {
    if constexpr (Bpp == 1) {
        return result != 0 ? 1 : 0;
    } else if constexpr (PaletteDepth(Bpp)) {
        if (context.Filter.Palette) {
            if (!context.HaveLast || context.LastColour != result) {
                context.LastColour = result;
                context.LastIndex = RealizeIndex(context.Filter, result);
                context.HaveLast = true;
            }
            return static_cast<Word<Bpp>>(context.LastIndex & ((1u << Bpp) - 1));
        }
        return static_cast<Word<Bpp>>(result & ((1u << Bpp) - 1));
    } else {
        return static_cast<Word<Bpp>>(result);
    }
}

// ---- Chunks and bands ------------------------------------------------------------------------

// Blocks per pass along x, and block rows per band: a turned band of 64 writes two whole cache
// lines of each panel row it reaches.
constexpr LONG kChunk = 1024;
constexpr LONG kBand = 64;

// A stretch of the blocks of a chunk: at least eight neighbouring 2-wide blocks, or others.
// Short stretches of blocks at most 4 wide (the edges of a chunk, typically) are done down
// a band instead, eight block rows at a time, where the block rows are 2 lines high.
struct Run {
    LONG Begin, End;
    bool Pairs;
    bool Columns;
};

// ---- Writing a band to the panel -------------------------------------------------------------

// The turned write of 16-bit results: groups of eight blocks along x (eight panel lines) by
// `rows` (a multiple of 8) block rows from panel column `firstColumn`, which the columns ascend
// from or descend from.
template <bool ColumnsDescend>
void TurnBand16(SURFOBJ* panel, const AxisBlocks& xs, LONG chunkStart, LONG chunkCount,
                LONG firstColumn, LONG rows, const uint16_t* tile, LONG stride) {
    const ptrdiff_t tileDelta = 2 * static_cast<ptrdiff_t>(stride);
    const ptrdiff_t lineDelta = static_cast<ptrdiff_t>(xs.Step) * panel->lDelta;
    const BYTE* tileBytes = reinterpret_cast<const BYTE*>(tile);
    for (LONG i = 0; i + 8 <= chunkCount; i += 8) {
        BYTE* target = ScanLine(panel, xs.PanelIndex(chunkStart + i));
        const BYTE* from = tileBytes + 2 * static_cast<ptrdiff_t>(i);
        for (LONG j0 = 0; j0 < rows; j0 += 8) {
            const LONG lowColumn = ColumnsDescend ? firstColumn - j0 - 7 : firstColumn + j0;
            Turn8x8<ColumnsDescend>(from + j0 * tileDelta, tileDelta,
                                    target + 2 * static_cast<ptrdiff_t>(lowColumn), lineDelta);
        }
    }
}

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
                            const __m128i v =
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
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
            if (full > 0) {
                if (ys.Step > 0)
                    TurnBand16<false>(panel, xs, chunkStart, chunkCount, ys.PanelIndex(bandStart),
                                      full, tile, stride);
                else
                    TurnBand16<true>(panel, xs, chunkStart, chunkCount, ys.PanelIndex(bandStart),
                                     full, tile, stride);
                i = chunkCount / 8 * 8;
                // Block rows past the last full group of eight.
                for (LONG k = 0; k < i; ++k) {
                    BYTE* line = ScanLine(panel, xs.PanelIndex(chunkStart + k));
                    for (LONG j = full; j < bandCount; ++j)
                        Pixels<16>::Write(line, ys.PanelIndex(bandStart + j), tile[j * stride + k]);
                }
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
        memory_ =
            bytes <= sizeof(local_) ? local_ : static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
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
        return static_cast<size_t>(capacity) *
               (2 * sizeof(LONG) + sizeof(Run) + kBand * sizeof(Word<Bpp>));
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
            runs[runCount++] = Run{i, end, pairs, false};
        i = end;
    }
    for (int g = 0; g < runCount; ++g) {
        Run& run = runs[g];
        run.Columns = !run.Pairs && run.End - run.Begin < 8 &&
                      std::all_of(widths + run.Begin, widths + run.End,
                                  [](LONG w) { return w <= kSeparableWidth; });
    }
    return runCount;
}

// ---- 1-bit blocks ----------------------------------------------------------------------------

// Whether a 1-bit block's result is the AND of its bits. It is with both parameter sets a 1-bit
// device gets: without a palette (white 1) a block that is not all ones averages below 1 and
// is never darkened above 0; with one (white 0xFFFFFF) only a block of all ones averages to 1.
bool BitsAnd(const FilterParameters& filter) {
    const bool grey =
        filter.White == 1 && filter.Mask[0] == 1 && filter.Mask[1] == 0 && filter.Mask[2] == 0;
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
void FilterBlockRow(BlitContext& context, const SURFOBJ& source, LONG y0, LONG h,
                    const Chunk& chunk, bool fast565, bool skipPairs, Separable565* separable,
                    BYTE* merged, Word<Bpp>* out) {
    const BYTE* first = ScanLine(&source, y0);
    const ptrdiff_t delta = source.lDelta;
    if constexpr (Bpp == 1) {
        if (merged) {
            FilterBitBlocks(first, delta, h, chunk, merged, out);
            return;
        }
    }
    auto plainBlocks = [&](LONG from, LONG to) {
        if constexpr (Bpp == 16) {
            // Small 5-6-5 blocks by the small-sum filter, a stretch at a time.
            if (fast565) {
                LONG k = from;
                while (k < to) {
                    LONG end = k;
                    while (end < to &&
                           static_cast<uint32_t>(chunk.Widths[end] * h) <= kSeparablePixels)
                        ++end;
                    FilterSmall565(context, first, delta, h, chunk.Starts, chunk.Widths, k, end,
                                   out);
                    for (k = end;
                         k<to&& static_cast<uint32_t>(chunk.Widths[k] * h)> kSeparablePixels; ++k)
                        out[k] =
                            Store<Bpp>(context, FilterBlock<Bpp>(context, first, delta, h,
                                                                 chunk.Starts[k], chunk.Widths[k]));
                }
                return;
            }
        }
        for (LONG k = from; k < to; ++k)
            out[k] = Store<Bpp>(context, FilterBlock<Bpp>(context, first, delta, h, chunk.Starts[k],
                                                          chunk.Widths[k]));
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
                if (run.Columns)
                    continue; // done down the band (FilterColumns)
                if (!run.Pairs) {
                    otherBlocks(run.Begin, run.End);
                    continue;
                }
                if (skipPairs)
                    continue; // done straight to the panel (FilterPairsTurned565)
                const LONG x = chunk.Starts[run.Begin];
                Filter2x2Row(context, lines[0] + x, lines[1] + x, run.End - run.Begin,
                             out + run.Begin);
            }
            return;
        }
    }
    plainBlocks(0, chunk.Count);
}

// The column runs of a chunk for the 2-line block rows of a band (5-6-5 without a palette),
// eight block rows at a time where eight such rows follow each other, else one by one.
void FilterColumns(BlitContext& context, const SURFOBJ& source, const AxisBlocks& ys,
                   LONG bandStart, LONG bandCount, const Chunk& chunk, uint16_t* tile,
                   LONG stride) {
    const ptrdiff_t delta = source.lDelta;
    for (int g = 0; g < chunk.RunCount; ++g) {
        const Run& run = chunk.Runs[g];
        if (!run.Columns)
            continue;
        for (LONG j = 0; j < bandCount;) {
            LONG same = 0;
            while (same < 8 && j + same < bandCount && ys.Extent(bandStart + j + same) == 2)
                ++same;
            if (same == 8) {
                const BYTE* tops[8];
                for (int k = 0; k < 8; ++k)
                    tops[k] = ScanLine(&source, ys.Start(bandStart + j + k));
                for (LONG i = run.Begin; i < run.End; ++i)
                    FilterColumn565(context, tops, delta, chunk.Starts[i], chunk.Widths[i],
                                    tile + j * stride + i, stride);
                j += 8;
                continue;
            }
            if (same == 0) { // a block row of another height: FilterBlockRow did it
                ++j;
                continue;
            }
            for (LONG k = 0; k < same; ++k, ++j)
                FilterSmall565(context, ScanLine(&source, ys.Start(bandStart + j)), delta, 2,
                               chunk.Starts, chunk.Widths, run.Begin, run.End, tile + j * stride);
        }
    }
}

// A turned group of eight block rows of 2 lines (5-6-5): its 2 x 2 runs straight to the panel,
// its other blocks from the tile.
void WriteStraightGroup(const BlitContext& context, SURFOBJ* panel, const SURFOBJ& source,
                        const AxisBlocks& xs, LONG chunkStart, const Chunk& chunk,
                        const AxisBlocks& ys, LONG groupStart, const uint16_t* tile, LONG stride) {
    const BYTE* tops[8];
    for (int k = 0; k < 8; ++k)
        tops[k] = ScanLine(&source, ys.Start(groupStart + k));
    const bool descend = ys.Step < 0;
    const LONG lowColumn = descend ? ys.PanelIndex(groupStart + 7) : ys.PanelIndex(groupStart);
    const ptrdiff_t lineDelta = static_cast<ptrdiff_t>(xs.Step) * panel->lDelta;
    for (int g = 0; g < chunk.RunCount; ++g) {
        const Run& run = chunk.Runs[g];
        if (run.Pairs) {
            FilterPairsTurned565(context, tops, source.lDelta, chunk.Starts[run.Begin],
                                 run.End - run.Begin,
                                 ScanLine(panel, xs.PanelIndex(chunkStart + run.Begin)), lineDelta,
                                 lowColumn, descend);
            continue;
        }
        for (LONG i = run.Begin; i < run.End; ++i) {
            BYTE* line = ScanLine(panel, xs.PanelIndex(chunkStart + i));
            for (LONG j = 0; j < 8; ++j)
                Pixels<16>::Write(line, ys.PanelIndex(groupStart + j), tile[j * stride + i]);
        }
    }
}

// The fast entry tried before the engine: a rect whose blocks are all 2 x 2 (a halving, the usual
// scaled view) on an upright 5-6-5 panel has each block row filtered straight into its panel
// row. False, with nothing drawn, for any other rect.
template <int Bpp, LONG Rotation>
bool TryHalvedRows(BlitContext& context, const ScaleSet& set, const SURFOBJ& source, SURFOBJ* panel,
                   const AxisBlocks& xs, const AxisBlocks& ys) {
    if constexpr (Bpp == 16 && (Rotation == 0 || Rotation == 180)) {
        if (set.ColumnPairs.Holds(xs.FirstIndex, xs.PanelIndex(xs.Count - 1)) &&
            set.RowPairs.Holds(ys.FirstIndex, ys.PanelIndex(ys.Count - 1))) {
            FilterHalvedRows565(context, source, panel, xs, ys);
            return true;
        }
    }
    return false;
}

template <int Bpp, LONG Rotation>
void ScaledMember(const BlitFrame& frame, SURFOBJ* panel, const RECTL* rect) {
    const ScaleSet* set = frame.Scale;
    // Tables of another rotation, or a virtual screen larger than the buffer: nothing to draw.
    if (!set || set->Rotation != Rotation || !frame.Source || !frame.Source->pvScan0 ||
        set->VW > frame.Source->sizlBitmap.cx || set->VH > frame.Source->sizlBitmap.cy)
        return;
    const SURFOBJ& source = *frame.Source;
    const LONG l = std::max<LONG>(rect->left, 0);
    const LONG t = std::max<LONG>(rect->top, 0);
    const LONG r = std::min<LONG>(rect->right, set->VW);
    const LONG b = std::min<LONG>(rect->bottom, set->VH);
    if (l >= r || t >= b)
        return;

    BlitContext context;
    context.Filter = frame.Filter;
    // The 5-6-5 paths (straight halvings, vector 2 x 2 runs, separable small blocks, turned
    // groups written straight to the panel) serve 16-bit panels without a palette, unless the
    // fast paths are turned off; the engine below then filters every block itself.
    const bool fast565 = Bpp == 16 && FastPathsAllowed() && FastRgb565(context.Filter);
    if (fast565)
        PrepareDarkened(context);

    const AxisBlocks xs = Blocks(set->ColumnMap, set->ColumnFirst, set->ColumnLast, l, r);
    const AxisBlocks ys = Blocks(set->RowMap, set->RowFirst, set->RowLast, t, b);
    constexpr bool kTurned = Rotation == 90 || Rotation == 270;
    if (fast565 && TryHalvedRows<Bpp, Rotation>(context, *set, source, panel, xs, ys))
        return;
    if constexpr (Bpp == 16 && kTurned) {
        if (fast565 && FilterHalvedTurned565(context, *set, source, panel, xs, ys))
            return;
    }
    if constexpr (Bpp <= 8) {
        if (FastPathsAllowed() && FilterLowDepth<Bpp>(context, source, panel, xs, ys, kTurned))
            return;
    }

    bool rowsHalved = true;
    for (LONG j = 0; j < ys.Count && rowsHalved; ++j)
        rowsHalved = ys.Extent(j) == 2;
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
        if (FastPathsAllowed() && BitsAnd(context.Filter))
            merged = static_cast<BYTE*>(
                LocalAlloc(LMEM_FIXED, static_cast<size_t>(set->VW + 7) / 8 + 16));
    }

    for (LONG chunkStart = 0; chunkStart < xs.Count; chunkStart += kChunk) {
        Chunk chunk{starts, widths, std::min(kChunk, xs.Count - chunkStart), scratch.Runs(), 0};
        for (LONG i = 0; i < chunk.Count; ++i) {
            starts[i] = xs.Start(chunkStart + i);
            widths[i] = xs.Extent(chunkStart + i);
        }
        chunk.RunCount = FindRuns(starts, widths, chunk.Count, scratch.Runs());
        // The separable engine serves blocks other than 2 x 2; a pure halving never needs it, and
        // preparing it costs more than a small rectangle's filtering.
        const bool halving =
            rowsHalved && std::all_of(widths, widths + chunk.Count, [](LONG w) { return w == 2; });
        Separable565* engine = fast565 && !halving && separable.Prepare(starts, widths, chunk.Count)
                                   ? &separable
                                   : nullptr;
        for (LONG bandStart = 0; bandStart < ys.Count; bandStart += kBand) {
            const LONG bandCount = std::min(kBand, ys.Count - bandStart);
            // Turned 5-6-5: each group of eight block rows of 2 lines has its 2 x 2 runs written
            // straight to the panel; the rest goes through the tile.
            bool straight[kBand / 8] = {};
            if constexpr (Bpp == 16 && kTurned) {
                for (LONG j0 = 0; fast565 && j0 + 8 <= bandCount; j0 += 8) {
                    straight[j0 / 8] = true;
                    for (LONG j = j0; j < j0 + 8; ++j)
                        straight[j0 / 8] = straight[j0 / 8] && ys.Extent(bandStart + j) == 2;
                }
            }
            for (LONG j = 0; j < bandCount; ++j)
                FilterBlockRow<Bpp>(context, source, ys.Start(bandStart + j),
                                    ys.Extent(bandStart + j), chunk, fast565,
                                    j / 8 < kBand / 8 && straight[j / 8], engine, merged,
                                    tile + j * capacity);
            if constexpr (Bpp == 16) {
                if (fast565)
                    FilterColumns(context, source, ys, bandStart, bandCount, chunk, tile, capacity);
            }
            if constexpr (Bpp == 16 && kTurned) {
                LONG j0 = 0;
                for (; j0 + 8 <= bandCount; j0 += 8) {
                    if (!straight[j0 / 8]) {
                        WriteBand<Bpp, kTurned>(panel, xs, chunkStart, chunk.Count, ys,
                                                bandStart + j0, 8, tile + j0 * capacity, capacity);
                        continue;
                    }
                    WriteStraightGroup(context, panel, source, xs, chunkStart, chunk, ys,
                                       bandStart + j0, tile + j0 * capacity, capacity);
                }
                if (j0 < bandCount)
                    WriteBand<Bpp, kTurned>(panel, xs, chunkStart, chunk.Count, ys, bandStart + j0,
                                            bandCount - j0, tile + j0 * capacity, capacity);
            } else {
                WriteBand<Bpp, kTurned>(panel, xs, chunkStart, chunk.Count, ys, bandStart,
                                        bandCount, tile, capacity);
            }
        }
    }
    if (merged)
        LocalFree(merged);
}

template <int Bpp>
constexpr BlitterFunction kScaledRow[kRotationCount] = {
    &ScaledMember<Bpp, 0>, &ScaledMember<Bpp, 90>, &ScaledMember<Bpp, 180>,
    &ScaledMember<Bpp, 270>};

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
