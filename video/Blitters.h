// The blitters: the pixel engines that bring a changed rectangle of the virtual frame buffer
// onto the panel image, scaled down by a block filter or copied one to one, turned by the
// rotation in force. Also the choice of the member for a geometry, the rebuild of a device's
// geometry, and the rotated copy of a bitmap.
//
// A blitter reads nothing but its frame: the virtual frame buffer, the panel's size, the
// viewport, the rotation, the scale set and the block filter's parameters, fixed for the blit.
// So the display filter's device, the preview and the tests run the same members over frames
// of their own.
#pragma once

#include <atomic>
#include <cstdint>

#include "ScaleGeometry.h"
#include "VideoPrivate.h"

namespace video {

struct FilterDevice;

// ---- Palette indices -------------------------------------------------------------------------

// The palette indices the device driver gave for colours, kept until the palette changes.
// Any number of blits on any threads may read and fill it at once: each entry packs a colour
// (bits 0-31), its index (bits 32-39) and the palette generation it was realised under (bits
// 40-63), so that no blit sees half an entry. Generation 0 marks an empty entry.
class PaletteIndexCache {
  public:
    // The low 8 bits of what `realize` gives for `colour` with the palette of `count` entries.
    BYTE Realize(PFN_DrvRealizeColor realize, ULONG count, ULONG* palette, ULONG colour);
    // Forgets every index: the palette has changed.
    void Changed();

  private:
    static constexpr int kSlots = 256;
    static constexpr uint32_t kGenerationMask = 0xFFFFFF;
    std::atomic<uint64_t> entries_[kSlots] = {};
    std::atomic<uint32_t> generation_{1};
};

// ---- Frames ----------------------------------------------------------------------------------

// The block filter's parameters for the device's depth and palette.
struct FilterParameters {
    ULONG White;          // the white value in the device's pixel format
    ULONG Mask[3];        // the three channel masks
    LONG Emphasis;        // text emphasis, held to 0..100
    const ULONG* Palette; // the palette in force, one 32-bit colour per entry, or null
    ULONG PaletteSize;    // its entries (0 without a palette)
    // How a colour becomes a palette index: the device driver's conversion, through the cache
    // (null without a palette).
    PFN_DrvRealizeColor RealizeColor = nullptr;
    PaletteIndexCache* Indices = nullptr;
};

// TextEmphasis as the filter uses it: values outside 0..100 are held to the nearest end, so
// that the divisor 100 - P stays positive and the darkened divisor never reaches 0.
inline LONG HeldEmphasis(LONG emphasis) {
    return emphasis < 0 ? 0 : (emphasis > 100 ? 100 : emphasis);
}

// White and the channel masks for a depth and for whether the device has a palette; the
// emphasis and the palette are left as they are.
void SetFilterParameters(FilterParameters* filter, ULONG bitsPerPixel, bool palette);

// Everything one blit reads besides the rect.
struct BlitFrame {
    const SURFOBJ* Source = nullptr; // the virtual frame buffer
    LONG PanelWidth = 0;             // the panel, in its native orientation
    LONG PanelHeight = 0;
    RECTL Viewport{};                // the part of the virtual screen shown one to one
    LONG Rotation = 0;               // degrees
    const ScaleSet* Scale = nullptr; // the scale set in force; null when none is built
    FilterParameters Filter{};
};

// A blitter: overwrites exactly the panel pixels that are images of `rect` (virtual
// coordinates, right and bottom exclusive, not empty; inside the virtual screen when scaled,
// inside the viewport when one to one). Members clip the rect to what exists (the virtual
// frame buffer, the viewport's image on the panel) and draw nothing with a scale set built for
// another rotation or a larger virtual screen than the buffer holds, so a stale rect or a
// geometry changed meanwhile never reaches outside a buffer.
using BlitterFunction = void (*)(const BlitFrame& frame, SURFOBJ* panel, const RECTL* rect);

// The member for a depth, the zoom flag and a rotation; null for a depth or a rotation outside
// the table.
BlitterFunction SelectBlitter(ULONG bitsPerPixel, bool scaled, LONG rotation);

// Whether the blitters may take their fast paths (the 16-bit 5-6-5 block filters, the block
// filter at 8 bits and less, the 1-bit line AND, and the one-to-one copies of low-depth pixels
// through a byte per pixel). They may unless told otherwise; otherwise the depth-independent
// engine does all the filtering and the one-to-one members copy pixel by pixel, so that the two
// can be compared on the same input. Returns whether they could before.
bool UseFastPaths(bool use);

// Applies the defaults for the virtual size, decides the zoom flag, selects the blitter, sets
// the viewport and, when scaled, rebuilds the device's scale tables; then places the navigation
// pad. TRUE on success (the blitter is null when no member serves the depth). The caller holds
// the device's engine lock.
//
// Geometry the 16-bit tables cannot describe is refused: a panel or virtual extent outside
// 1..65535 or a rotation other than 0, 90, 180, 270. Then the blitter is null, the viewport, the
// tables and the pad stay as they were, and the result is FALSE. A failed allocation ends in
// the fatal-error path; where that returns, the blitter is null, the previous tables stay, and
// the result is FALSE.
BOOL BuildScaleTables(FilterDevice& device);

// A new surface with the source's pixels turned by `rotation`, or null. The copy keeps the
// source's header (size, stride, format, row order); at 90 and 270 a pixel whose turned place
// lies outside a non-square copy is dropped, and what no pixel reaches stays 0. Null for a
// format without a pixel layout (RLE, 0), a rotation outside the four, a size or stride that
// cannot hold the pixels, or a failed allocation. The caller frees the copy's pvBits
// (LocalFree) and then the copy (LocalFree).
SURFOBJ* CopyRotatedBitmap(const SURFOBJ* source, LONG rotation);

} // namespace video
