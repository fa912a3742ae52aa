// What the blitters share beyond the pixels: the filter parameters, the palette-index cache, the
// fast-path switch, the choice of the member, the rebuild of a device's geometry, and the rotated
// bitmap copy.
// The standard headers come before the platform headers, whose wide-string functions they must
// not see.
#include <cassert>
#include <mutex>

#include "BlitPixels.h"
#include "FilterDevice.h"
#include "ViewGeometry.h"

namespace video {

namespace blit {
namespace {

// Starts on. It is atomic because UseFastPaths may change it while other threads ask
// FastPathsAllowed; readers use a relaxed load, so the flag orders no other memory.
std::atomic<bool> FastPaths{true};

// Multiplicative hash: the top byte of the 32-bit product, cut down to the table size. `slots`
// must be a power of two for the mask to work, and slots past 256 would never be reached. Colour 1
// gives 0x9E, which is slot 14 of 16.
int RealizeSlot(ULONG colour, int slots) {
    return static_cast<int>((colour * 0x9E3779B1u) >> 24) & (slots - 1);
}

} // namespace

bool FastPathsAllowed() {
    return FastPaths.load(std::memory_order_relaxed);
}

} // namespace blit

// Returns the previous setting, so a caller can put it back afterwards.
bool UseFastPaths(bool use) {
    return blit::FastPaths.exchange(use);
}

BYTE PaletteIndexCache::Realize(PFN_DrvRealizeColor realize, ULONG count, ULONG* palette,
                                ULONG colour) {
    const uint32_t generation = generation_.load(std::memory_order_acquire);
    std::atomic<uint64_t>& slot = entries_[blit::RealizeSlot(colour, kSlots)];
    const uint64_t entry = slot.load(std::memory_order_relaxed);
    if ((entry >> 40) == generation && static_cast<ULONG>(entry) == colour)
        return static_cast<BYTE>(entry >> 32);
    const BYTE index =
        realize
            ? static_cast<BYTE>(realize(static_cast<USHORT>(PAL_INDEXED), count, palette, colour))
            : 0;
    slot.store(colour | (static_cast<uint64_t>(index) << 32) |
                   (static_cast<uint64_t>(generation) << 40),
               std::memory_order_relaxed);
    return index;
}

// Invalidates the whole cache by moving to the next generation, without touching the entries
// except on a wrap.
void PaletteIndexCache::Changed() {
    uint32_t next = (generation_.load() + 1) & kGenerationMask;
    if (next == 0) {
        // The generation wrapped: entries of an old generation with this number must not match.
        for (auto& entry : entries_)
            entry.store(0);
        // Generation 0 is skipped because cleared entries carry it; otherwise an empty slot would
        // match colour 0.
        next = 1;
    }
    // The release pairs with the acquire in Realize: whoever sees the new generation also sees the
    // entries cleared on a wrap.
    generation_.store(next, std::memory_order_release);
}

void SetFilterParameters(FilterParameters* filter, ULONG bitsPerPixel, bool palette) {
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
        default:
            break;
        }
    }
    filter->White = white;
    for (int k = 0; k < 3; ++k)
        filter->Mask[k] = masks[k];
}

// Returns null when either the depth or the rotation has no slot in the member tables.
BlitterFunction SelectBlitter(ULONG bitsPerPixel, bool scaled, LONG rotationDegrees) {
    const int depth = blit::DepthSlot(bitsPerPixel);
    const int rotation = blit::RotationSlot(rotationDegrees);
    if (depth < 0 || rotation < 0)
        return nullptr;
    return (scaled ? blit::ScaledMembers : blit::DirectMembers)[depth][rotation];
}

namespace {

// Applies the defaults, decides the zoom flag, sets the viewport, rebuilds the tables when
// scaled, and selects the member.
enum class RebuildOutcome { Built, Refused, OutOfMemory };
RebuildOutcome Rebuild(FilterDevice& device) {
    const LONG rotation = device.LiveConfig.Rotation;
    const bool turned = rotation == 90 || rotation == 270;
    const bool panelFits =
        ExtentFits(device.State.PanelWidth) && ExtentFits(device.State.PanelHeight);
    if (blit::RotationSlot(rotation) < 0 || !panelFits)
        return RebuildOutcome::Refused;
    const LONG pw = static_cast<LONG>(device.State.PanelWidth);
    const LONG ph = static_cast<LONG>(device.State.PanelHeight);
    const LONG aw = turned ? ph : pw;
    const LONG ah = turned ? pw : ph;

    if (device.LiveConfig.Width == 0)
        device.LiveConfig.Width = aw;
    if (device.LiveConfig.Height == 0)
        device.LiveConfig.Height = ah;
    const LONG vw = device.LiveConfig.Width;
    const LONG vh = device.LiveConfig.Height;
    if (!ExtentFits(vw) || !ExtentFits(vh))
        return RebuildOutcome::Refused;

    if (vw <= aw && vh <= ah)
        device.LiveConfig.Flags &= ~CFG_ZOOM; // nothing to shrink; the copy stays unscaled
    const bool scaled = (device.LiveConfig.Flags & CFG_ZOOM) != 0;

    device.Blitter = nullptr;
    if (scaled) {
        if (!device.Scale.Rebuild(vw, vh, pw, ph, rotation))
            return RebuildOutcome::OutOfMemory;
        device.State.Viewport = RECTL{0, 0, vw, vh};
    } else {
        device.State.Viewport = RECTL{0, 0, aw, ah};
    }
    device.Blitter = SelectBlitter(device.State.BitsPerPixel, scaled, rotation);
    return RebuildOutcome::Built;
}

} // namespace

// The caller must hold the device's lock. On FALSE no member is selected, though defaults already
// filled into LiveConfig remain.
BOOL BuildScaleTables(FilterDevice& device) {
    assert(device.Lock.HeldHere());
    const RebuildOutcome outcome = Rebuild(device);
    if (outcome == RebuildOutcome::OutOfMemory)
        FatalError();
    if (outcome != RebuildOutcome::Built) {
        device.Blitter = nullptr;
        return FALSE;
    }
    PlacePad(device);
    return TRUE;
}

// ---- Rotated bitmap copy ---------------------------------------------------------------------

namespace {

// Moves each source pixel to its turned place in a copy that keeps the source's width and height.
// For 4 x 4 at 90 degrees, pixel (3, 0) lands at (0, 0), a counter-clockwise turn.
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
            // For 4 x 2 at 90 degrees, x = 2 gives row -1 and is dropped, while columns 2 and 3 of
            // the copy get no pixel and keep the zeros of the allocation.
            if (column < 0 || column >= w || row < 0 || row >= h)
                continue; // a non-square bitmap turned: this pixel falls outside the copy
            P::Write(blit::ScanLine(copy, row), column, P::Read(from, x));
        }
    }
}

} // namespace

SURFOBJ* CopyRotatedBitmap(const SURFOBJ* source, LONG rotation) {
    if (!source || !source->pvScan0)
        return nullptr;
    const int bpp = static_cast<int>(BitsOfBitmapFormat(source->iBitmapFormat));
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
    case 1:
        TurnPixels<1>(source, copy, rotation);
        break;
    case 2:
        TurnPixels<2>(source, copy, rotation);
        break;
    case 4:
        TurnPixels<4>(source, copy, rotation);
        break;
    case 8:
        TurnPixels<8>(source, copy, rotation);
        break;
    case 16:
        TurnPixels<16>(source, copy, rotation);
        break;
    case 24:
        TurnPixels<24>(source, copy, rotation);
        break;
    default:
        TurnPixels<32>(source, copy, rotation);
        break;
    }
    return copy;
}

} // namespace video
