// View geometry: the navigation pad's size and place, and the conversions between panel and
// virtual coordinates, in both directions, for rectangles and points. Scaled conversions read
// the scale tables; one-to-one conversions the viewport.
#pragma once

#include "VideoPrivate.h"

namespace video {

// Sizes and places the navigation pad for the geometry in force (the end of BuildScaleTables).
void PlacePad();

// A virtual rectangle as the panel rectangle it is drawn on; `out` may be `in`.
void RectToPanel(const RECTL* in, RECTL* out);
// A panel rectangle as the virtual rectangle shown there; `out` may be `in`.
void RectToVirtual(const RECTL* in, RECTL* out);
// The virtual pixel shown at a panel pixel.
POINTL PointToVirtual(LONG x, LONG y);
// The panel pixel where a virtual pixel is shown.
POINTL PointToPanel(LONG x, LONG y);

} // namespace video
