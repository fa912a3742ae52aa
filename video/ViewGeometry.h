// View geometry: the navigation pad's size and place, and the conversions between panel and
// virtual coordinates, in both directions, for rectangles and points. Scaled conversions read
// the scale tables; one-to-one conversions the viewport.
//
// Input may come from outside (pen samples, escapes). Scaled, each coordinate is first clamped
// to the screen it belongs to (virtual 0 ... VW - 1 and 0 ... VH - 1, panel 0 ... PW - 1 and
// 0 ... PH - 1), so a point outside converts as the nearest point inside and no table is read
// beyond its entries. One to one, results are exact and saturate at the 32-bit limits.
#pragma once

#include "VideoPrivate.h"

namespace video {

struct FilterDevice;

// Sizes and places the navigation pad for the geometry in force (the end of BuildScaleTables).
void PlacePad(FilterDevice& device);

// The conversions read the device's viewport, configuration and scale tables: the caller holds
// its engine lock.
// A virtual rectangle as the panel rectangle it is drawn on; `out` may be `in`.
void RectToPanel(const FilterDevice& device, const RECTL* in, RECTL* out);
// A panel rectangle as the virtual rectangle shown there; `out` may be `in`.
void RectToVirtual(const FilterDevice& device, const RECTL* in, RECTL* out);
// The virtual pixel shown at a panel pixel.
POINTL PointToVirtual(const FilterDevice& device, LONG x, LONG y);
// The panel pixel where a virtual pixel is shown.
POINTL PointToPanel(const FilterDevice& device, LONG x, LONG y);

} // namespace video
