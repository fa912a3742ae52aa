// Damage tracking: what a drawing operation on the primary changed, brought onto the panel at
// once. The damage is cut to the viewport before any pixel is touched; damage outside it is
// dropped, as the refresh engine repaints the whole viewport whenever the viewport moves.
#pragma once

#include "VideoPrivate.h"

namespace video {

struct FilterDevice;

// Rectangles a clip enumeration hands over at a time.
inline constexpr ULONG kClipEnumRects = 50;

// The clip enumeration buffer: a count and room for 50 rectangles, as the engine fills it.
struct ClipEnumeration {
    ULONG Count;
    RECTL Rects[kClipEnumRects];
};
static_assert(sizeof(ClipEnumeration) == 804);

// Refreshes what an operation with this clip, target rectangle and path changed (each may be
// null). The bounds are the rectangle within the clip's bounds, narrowed by the path's bounds,
// cut to the viewport; without a rectangle and with a trivial clip (or none) they are the
// viewport, narrowed by the path's bounds. A complex clip is refreshed rectangle by rectangle,
// each cut to the bounds. Takes the engine lock.
void AddDamage(FilterDevice& device, CLIPOBJ* clip, const RECTL* rect, PATHOBJ* path);

// Refreshes what a stroke of this path changed. A cosmetic stroke of straight segments under a
// trivial or rectangle clip refreshes each segment in short pieces, each the bounds of its part
// of the segment widened by a pixel all round, cut to what AddDamage would refresh; any other
// stroke refreshes as AddDamage does with the path. Takes the engine lock.
void AddStrokeDamage(FilterDevice& device, CLIPOBJ* clip, PATHOBJ* path, const LINEATTRS* line);

// The pixel bounds of a path's points (28.4 fixed point): the lowest whole coordinates and, on
// the right and bottom, one pixel beyond the highest coordinates rounded up. FALSE, with `out`
// unchanged, when the path has no point (or cannot be enumerated).
BOOL PathBounds(const FilterDevice& device, PATHOBJ* path, RECTL* out);

} // namespace video
