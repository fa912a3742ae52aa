// The blitters' state: filter parameters, the scale tables and their rebuild, the choice of the
// member for the geometry in force, the palette-index cache, and the rotated bitmap copy.
// <mutex> comes before the platform headers, whose wide-string functions it must not see.
#include <mutex>

#include "BlitPixels.h"
#include "Blitters.h"
#include "ViewGeometry.h"

namespace video {

ScaleTables Tables = {};
ULONG ChannelMask[3] = {};
BlitterFunction Blitter = nullptr;

namespace blit {
namespace {

// ---- Published scale sets --------------------------------------------------------------------
// Two slots: the published set and the one the next rebuild fills. Each slot counts the
// scaled blits reading it; a rebuild frees the tables of the set it replaced only when that
// count is zero. Blits never wait; rebuilds and frees are serialised among themselves.
ScaleSet Sets[2] = {};
std::atomic<int> SetReaders[2] = {};
std::atomic<const ScaleSet*> PublishedSet{nullptr};
std::mutex RebuildLock;

int SlotOf(const ScaleSet* set) {
    return static_cast<int>(set - Sets);
}

// Publishes `set` (or none) and waits until no blit reads the set it replaces.
void Publish(const ScaleSet* set) {
    const ScaleSet* old = PublishedSet.exchange(set);
    if (!old)
        return;
    while (SetReaders[SlotOf(old)].load() != 0)
        Sleep(0);
}

void FreeTableArrays(ScaleTables& tables) {
    for (USHORT** table : {&tables.ColumnMap, &tables.RowMap, &tables.ColumnFirst,
                           &tables.ColumnLast, &tables.RowFirst, &tables.RowLast}) {
        if (*table)
            LocalFree(*table);
        *table = nullptr;
    }
}

// ---- Palette-index cache ---------------------------------------------------------------------
// Each entry packs a colour (bits 0-31), its index (bits 32-39) and the palette generation it
// was realised under (bits 40-63), so that a blit on another thread never sees half an entry.
// Generation 0 marks an empty entry.
constexpr int kRealizeSlots = 256;
std::atomic<uint64_t> RealizeCache[kRealizeSlots] = {};
std::atomic<uint32_t> PaletteGeneration{1};
constexpr uint32_t kGenerationMask = 0xFFFFFF;

int RealizeSlot(ULONG colour) {
    return static_cast<int>((colour * 0x9E3779B1u) >> 24) & (kRealizeSlots - 1);
}

} // namespace

ScaleSetReader::ScaleSetReader() : set_(nullptr) {
    for (;;) {
        const ScaleSet* set = PublishedSet.load();
        if (!set)
            return;
        SetReaders[SlotOf(set)].fetch_add(1);
        if (PublishedSet.load() == set) {
            set_ = set;
            return;
        }
        SetReaders[SlotOf(set)].fetch_sub(1);
    }
}

ScaleSetReader::~ScaleSetReader() {
    if (set_)
        SetReaders[SlotOf(set_)].fetch_sub(1);
}

BYTE RealizeIndex(ULONG colour) {
    const uint32_t generation = PaletteGeneration.load(std::memory_order_acquire);
    std::atomic<uint64_t>& slot = RealizeCache[RealizeSlot(colour)];
    const uint64_t entry = slot.load(std::memory_order_relaxed);
    if ((entry >> 40) == generation && static_cast<ULONG>(entry) == colour)
        return static_cast<BYTE>(entry >> 32);
    const BYTE index = static_cast<BYTE>(CallDevice<&DRVENABLEDATA::DrvRealizeColor>(
        static_cast<USHORT>(PAL_INDEXED), State.ColorCount, Buffers.PaletteCopy, colour));
    slot.store(colour | (static_cast<uint64_t>(index) << 32) |
                   (static_cast<uint64_t>(generation) << 40),
               std::memory_order_relaxed);
    return index;
}

FilterParameters CurrentFilterParameters() {
    FilterParameters parameters{};
    parameters.White = FilterPdevData.WhiteValue;
    for (int k = 0; k < 3; ++k)
        parameters.Mask[k] = ChannelMask[k];
    parameters.Emphasis = HeldEmphasis(LiveConfig.TextEmphasis);
    parameters.Palette = Buffers.PaletteCopy;
    parameters.PaletteSize = Buffers.PaletteCopy ? State.ColorCount : 0;
    return parameters;
}

} // namespace blit

void PaletteChanged() {
    using namespace blit;
    uint32_t next = (PaletteGeneration.load() + 1) & kGenerationMask;
    if (next == 0) {
        // The generation wrapped: entries of an old generation with this number must not match.
        for (auto& entry : RealizeCache)
            entry.store(0);
        next = 1;
    }
    PaletteGeneration.store(next, std::memory_order_release);
}

void SetFilterParameters(ULONG bitsPerPixel, bool palette) {
    ULONG white = 0xFFFFFF;
    ULONG masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    if (!palette) {
        switch (bitsPerPixel) {
        case 1:
        case 2:
        case 4:
            white = (1u << bitsPerPixel) - 1;
            masks[0] = white;
            masks[1] = masks[2] = 0;
            break;
        case 16:
            white = 0xFFFF;
            masks[0] = 0xF800;
            masks[1] = 0x07E0;
            masks[2] = 0x001F;
            break;
        default: break;
        }
    }
    FilterPdevData.WhiteValue = white;
    for (int k = 0; k < 3; ++k)
        ChannelMask[k] = masks[k];
}

BlitterFunction SelectBlitter(ULONG bitsPerPixel, bool scaled) {
    const int depth = blit::DepthSlot(bitsPerPixel);
    const int rotation = blit::RotationSlot(LiveConfig.Rotation);
    if (depth < 0 || rotation < 0)
        return nullptr;
    return (scaled ? blit::ScaledMembers : blit::DirectMembers)[depth][rotation];
}

namespace {

// The largest extent the 16-bit tables describe.
constexpr LONG kMaxExtent = 65535;

bool ExtentFits(LONG extent) {
    return extent >= 1 && extent <= kMaxExtent;
}

// Panel index of virtual line i along one axis: i * factor from the panel's first line, or
// from `last` downwards on a mirrored axis; truncated toward zero and kept in 16 bits.
USHORT MapLine(LONG i, double factor, bool mirrored, LONG last) {
    const double place = mirrored ? static_cast<double>(last) - i * factor : i * factor;
    return static_cast<USHORT>(static_cast<int32_t>(place));
}

// One axis: the map of `virtualExtent` + 1 entries and the first/last virtual line of each of
// the `panelExtent` + 1 panel indices.
void FillAxis(USHORT* map, USHORT* first, USHORT* last, LONG virtualExtent, LONG panelExtent,
              bool mirrored, LONG mirrorFrom) {
    double factor = static_cast<double>(panelExtent) / virtualExtent;
    if (factor > 1.0)
        factor = 1.0; // the virtual screen is never enlarged
    for (LONG i = 0; i <= virtualExtent; ++i)
        map[i] = MapLine(i, factor, mirrored, mirrorFrom);
    // The map is monotone, so the lines of one panel index are consecutive.
    for (LONG i = 0; i < virtualExtent; ++i) {
        const USHORT k = map[i];
        if (k > panelExtent)
            continue; // unreachable while the factor is at most 1
        if (i == 0 || map[i - 1] != k)
            first[k] = static_cast<USHORT>(i);
        last[k] = static_cast<USHORT>(i);
    }
}

// The longest stretch of panel indices in [0, panelExtent) whose blocks are pairs of virtual
// lines following each other (upwards, or downwards on a mirrored axis).
blit::PairSpan LongestPairs(const USHORT* first, const USHORT* last, LONG panelExtent) {
    blit::PairSpan best, current;
    for (LONG k = 0; k < panelExtent; ++k) {
        const bool pair = last[k] == first[k] + 1;
        const bool follows = current.From <= current.To &&
                             (first[k] == first[k - 1] + 2 || first[k] + 2 == first[k - 1]);
        if (!pair) {
            current = {};
            continue;
        }
        current = follows ? blit::PairSpan{current.From, k} : blit::PairSpan{k, k};
        if (current.To - current.From > best.To - best.From)
            best = current;
    }
    return best;
}

// Builds the six tables for the geometry and publishes them. False when memory is short (the
// previous tables stay).
bool RebuildTables(LONG vw, LONG vh, LONG pw, LONG ph, LONG rotation) {
    using namespace blit;
    const bool turned = rotation == 90 || rotation == 270;
    const LONG aw = turned ? ph : pw;
    const LONG ah = turned ? pw : ph;

    ScaleTables fresh{};
    auto allocate = [](LONG entries) {
        return static_cast<USHORT*>(LocalAlloc(LPTR, static_cast<SIZE_T>(entries) * sizeof(USHORT)));
    };
    fresh.ColumnMap = allocate(vw + 1);
    fresh.ColumnFirst = allocate(aw + 1);
    fresh.ColumnLast = allocate(aw + 1);
    fresh.RowMap = allocate(vh + 1);
    fresh.RowFirst = allocate(ah + 1);
    fresh.RowLast = allocate(ah + 1);
    if (!fresh.ColumnMap || !fresh.ColumnFirst || !fresh.ColumnLast || !fresh.RowMap ||
        !fresh.RowFirst || !fresh.RowLast) {
        FreeTableArrays(fresh);
        return false;
    }

    // Virtual columns run up the panel from its last row at 90 and leftwards from its last
    // column at 180; virtual rows run leftwards from its last column at 270 and up from its
    // last row at 180.
    FillAxis(fresh.ColumnMap, fresh.ColumnFirst, fresh.ColumnLast, vw, aw,
             rotation == 90 || rotation == 180, rotation == 90 ? ph - 1 : pw - 1);
    FillAxis(fresh.RowMap, fresh.RowFirst, fresh.RowLast, vh, ah,
             rotation == 180 || rotation == 270, rotation == 180 ? ph - 1 : pw - 1);

    // Fill the spare slot; no blit reads it while it is not published.
    const ScaleSet* current = PublishedSet.load();
    ScaleSet& set = Sets[current == &Sets[0] ? 1 : 0];
    set = ScaleSet{vw, vh, pw, ph, aw, ah, rotation, fresh.ColumnMap, fresh.RowMap,
                   fresh.ColumnFirst, fresh.ColumnLast, fresh.RowFirst, fresh.RowLast,
                   LongestPairs(fresh.ColumnFirst, fresh.ColumnLast, aw),
                   LongestPairs(fresh.RowFirst, fresh.RowLast, ah)};
    ScaleTables old = Tables;
    Tables = fresh;
    Publish(&set);
    FreeTableArrays(old);
    return true;
}

// Applies the defaults, decides the zoom flag, sets the viewport, rebuilds the tables when
// scaled, and selects the member. The caller holds the rebuild lock.
enum class RebuildOutcome { Built, Refused, OutOfMemory };
RebuildOutcome RebuildGeometry() {
    const LONG rotation = LiveConfig.Rotation;
    const bool turned = rotation == 90 || rotation == 270;
    const bool panelFits = State.PanelWidth >= 1 && State.PanelWidth <= kMaxExtent &&
                           State.PanelHeight >= 1 && State.PanelHeight <= kMaxExtent;
    if (blit::RotationSlot(rotation) < 0 || !panelFits)
        return RebuildOutcome::Refused;
    const LONG pw = static_cast<LONG>(State.PanelWidth);
    const LONG ph = static_cast<LONG>(State.PanelHeight);
    const LONG aw = turned ? ph : pw;
    const LONG ah = turned ? pw : ph;

    if (LiveConfig.Width == 0)
        LiveConfig.Width = aw;
    if (LiveConfig.Height == 0)
        LiveConfig.Height = ah;
    const LONG vw = LiveConfig.Width;
    const LONG vh = LiveConfig.Height;
    if (!ExtentFits(vw) || !ExtentFits(vh))
        return RebuildOutcome::Refused;

    if (vw <= aw && vh <= ah)
        LiveConfig.Flags &= ~CFG_ZOOM; // nothing to shrink; the copy stays unscaled
    const bool scaled = (LiveConfig.Flags & CFG_ZOOM) != 0;

    // No blit starts with the old member while the tables and the viewport change.
    Blitter = nullptr;
    if (scaled) {
        if (!RebuildTables(vw, vh, pw, ph, rotation))
            return RebuildOutcome::OutOfMemory;
        State.Viewport = RECTL{0, 0, vw, vh};
    } else {
        State.Viewport = RECTL{0, 0, aw, ah};
    }
    Blitter = SelectBlitter(State.BitsPerPixel, scaled);
    return RebuildOutcome::Built;
}

} // namespace

BOOL BuildScaleTables() {
    RebuildOutcome outcome = RebuildOutcome::Built;
    {
        std::lock_guard<std::mutex> rebuild(blit::RebuildLock);
        outcome = RebuildGeometry();
        if (outcome != RebuildOutcome::Built)
            Blitter = nullptr;
    }
    // Outside the lock: both may call out of the module (the touch filter, the reset).
    if (outcome == RebuildOutcome::OutOfMemory)
        FatalError();
    if (outcome != RebuildOutcome::Built)
        return FALSE;
    PlacePad();
    return TRUE;
}

void FreeScaleTables() {
    std::lock_guard<std::mutex> rebuild(blit::RebuildLock);
    blit::Publish(nullptr);
    blit::FreeTableArrays(Tables);
}

// ---- Rotated bitmap copy ---------------------------------------------------------------------

namespace {

template <int Bpp>
void TurnPixels(const SURFOBJ* source, SURFOBJ* copy, LONG rotation) {
    using P = blit::Pixels<Bpp>;
    const LONG w = source->sizlBitmap.cx;
    const LONG h = source->sizlBitmap.cy;
    for (LONG y = 0; y < h; ++y) {
        const BYTE* from = blit::ScanLine(source, y);
        for (LONG x = 0; x < w; ++x) {
            LONG column = 0;
            LONG row = 0;
            switch (rotation) {
            case 90:
                column = y;
                row = h - 1 - x;
                break;
            case 180:
                column = w - 1 - x;
                row = h - 1 - y;
                break;
            default: // 270
                column = w - 1 - y;
                row = x;
                break;
            }
            if (column < 0 || column >= w || row < 0 || row >= h)
                continue; // a non-square bitmap turned: this pixel falls outside the copy
            P::Write(blit::ScanLine(copy, row), column, P::Read(from, x));
        }
    }
}

} // namespace

SURFOBJ* CopyRotatedBitmap(const SURFOBJ* source) {
    if (!source || !source->pvScan0)
        return nullptr;
    const int bpp = static_cast<int>(BitsOfBitmapFormat(source->iBitmapFormat));
    const LONG rotation = LiveConfig.Rotation;
    const LONG w = source->sizlBitmap.cx;
    const LONG h = source->sizlBitmap.cy;
    if (bpp == 0 || blit::RotationSlot(rotation) < 0 || w <= 0 || h <= 0)
        return nullptr;
    const int64_t stride = source->lDelta < 0 ? -static_cast<int64_t>(source->lDelta)
                                              : static_cast<int64_t>(source->lDelta);
    if (stride < FilterStride(w, static_cast<ULONG>(bpp)))
        return nullptr; // a line cannot hold the bitmap's pixels
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);

    auto* copy = static_cast<SURFOBJ*>(LocalAlloc(LPTR, sizeof(SURFOBJ)));
    if (!copy)
        return nullptr;
    *copy = *source;
    auto* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, static_cast<SIZE_T>(bytes)));
    if (!buffer) {
        LocalFree(copy);
        return nullptr;
    }
    copy->pvBits = buffer;
    copy->pvScan0 = source->lDelta > 0 ? buffer : buffer + stride * (h - 1);

    if (rotation == 0) {
        // Line by line from pvScan0, which is where the pixels are whatever pvBits says.
        for (LONG y = 0; y < h; ++y)
            std::memcpy(blit::ScanLine(copy, y), blit::ScanLine(source, y),
                        static_cast<size_t>(stride));
        return copy;
    }
    switch (bpp) {
    case 1: TurnPixels<1>(source, copy, rotation); break;
    case 2: TurnPixels<2>(source, copy, rotation); break;
    case 4: TurnPixels<4>(source, copy, rotation); break;
    case 8: TurnPixels<8>(source, copy, rotation); break;
    case 16: TurnPixels<16>(source, copy, rotation); break;
    case 24: TurnPixels<24>(source, copy, rotation); break;
    default: TurnPixels<32>(source, copy, rotation); break;
    }
    return copy;
}

} // namespace video
