// The blitters: the pixel engines that bring a changed rectangle of the virtual frame buffer
// onto the panel image, scaled down by a block filter or copied one to one, turned by the
// rotation in force. Also the scale tables that the scaled blitters and the coordinate
// mapping share, the routine that rebuilds them and selects the blitter, and the rotated copy
// of a bitmap.
//
// Everything here reads the display filter's module-wide geometry: the panel size and depth
// (State), the virtual size, rotation, zoom flag and text emphasis (LiveConfig), the viewport
// (State.Viewport) and the virtual frame buffer (VirtualSurface).
#pragma once

#include "VideoPrivate.h"

namespace video {

// A blitter: overwrites exactly the panel pixels that are images of `rect` (virtual
// coordinates, right and bottom exclusive, not empty; inside the virtual screen when scaled,
// inside the viewport when one to one). Members clip the rect to what exists (the virtual
// frame buffer, the viewport's image on the panel) and draw nothing with tables built for
// another rotation or a larger virtual screen than the buffer holds, so a stale rect or a
// geometry changed meanwhile never reaches outside a buffer.
using BlitterFunction = void (*)(SURFOBJ* panel, const RECTL* rect);

// The six scale tables (16-bit entries, local heap). Null until the first scaled rebuild.
struct ScaleTables {
    USHORT* ColumnMap;   // VW + 1 entries: panel index of each virtual column
    USHORT* RowMap;      // VH + 1 entries: panel index of each virtual row
    USHORT* ColumnFirst; // panel extent along virtual x, + 1: first virtual column of each index
    USHORT* ColumnLast;  // ... and the last
    USHORT* RowFirst;    // panel extent along virtual y, + 1: first virtual row of each index
    USHORT* RowLast;     // ... and the last
};
extern ScaleTables Tables;

// The block filter's parameters for the device's depth and palette; the white value lives in
// FilterPdevData.WhiteValue.
extern ULONG ChannelMask[3];

// The blitter BuildScaleTables selected; null when none matches the depth and rotation.
extern BlitterFunction Blitter;

// Sets WhiteValue and ChannelMask for a depth and for whether the device has a palette.
void SetFilterParameters(ULONG bitsPerPixel, bool palette);

// Forgets the palette indices the blitters have cached. Call whenever PaletteCopy changes.
void PaletteChanged();

// Applies the defaults for the virtual size, decides the zoom flag, selects the blitter, sets
// the viewport and, when scaled, rebuilds the tables; then places the navigation pad. TRUE on
// success (the blitter is null when no member serves the depth).
//
// Geometry the 16-bit tables cannot describe is refused: a panel or virtual extent outside
// 1..65535 or a rotation other than 0, 90, 180, 270. Then Blitter is null, the viewport, the
// tables and the pad stay as they were, and the result is FALSE. A failed allocation ends in
// the fatal-error path; where that returns, Blitter is null, the previous tables stay, and the
// result is FALSE.
//
// A rebuild may run while another thread blits: the new tables are complete before they are
// published, and the old ones are freed only once no scaled blit reads them.
BOOL BuildScaleTables();

// The member for a depth and the zoom flag at the rotation in force; null for a depth or a
// rotation outside the table.
BlitterFunction SelectBlitter(ULONG bitsPerPixel, bool scaled);

// A new surface with the source's pixels turned by the rotation in force, or null. The copy
// keeps the source's header (size, stride, format, row order); at 90 and 270 a pixel whose
// turned place lies outside a non-square copy is dropped, and what no pixel reaches stays 0.
// Null for a format without a pixel layout (RLE, 0), a rotation outside the four, a size or
// stride that cannot hold the pixels, or a failed allocation. The caller frees the copy's
// pvBits (LocalFree) and then the copy (LocalFree).
SURFOBJ* CopyRotatedBitmap(const SURFOBJ* source);

// Frees the six tables (DrvDisablePDEV).
void FreeScaleTables();

} // namespace video
