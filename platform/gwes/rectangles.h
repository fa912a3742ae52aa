// The graphics system's rectangles, one toolkit for the engine and GDI: RECTL with the right
// and bottom edges outside, empty when either extent is 0 or negative.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "wintypes.h"

namespace gwes {

inline bool RectEmpty(const RECTL& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
inline RECTL RectIntersect(const RECTL& a, const RECTL& b) {
    return RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
}
// The smallest rectangle holding both edges' extremes (emptiness is not looked at).
inline RECTL RectUnion(const RECTL& a, const RECTL& b) {
    return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}
inline bool RectEqual(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// A rectangle with left <= right and top <= bottom.
inline RECTL RectOrdered(LONG left, LONG top, LONG right, LONG bottom) {
    return RECTL{std::min(left, right), std::min(top, bottom), std::max(left, right),
                 std::max(top, bottom)};
}
// The bounding box of a rectangle list ({0, 0, 0, 0} when the list is empty).
inline RECTL RectBounds(const std::vector<RECTL>& rects) {
    if (rects.empty())
        return RECTL{0, 0, 0, 0};
    RECTL box = rects.front();
    for (const RECTL& r : rects)
        box = RectUnion(box, r);
    return box;
}
// A coordinate sum saturated to the LONG range.
inline LONG AddSat(LONG a, int64_t b) {
    return static_cast<LONG>(std::clamp<int64_t>(static_cast<int64_t>(a) + b,
                                                 std::numeric_limits<LONG>::min(),
                                                 std::numeric_limits<LONG>::max()));
}

} // namespace gwes
