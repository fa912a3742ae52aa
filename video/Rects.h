// Rectangles of the display filter: left and top inclusive, right and bottom exclusive.
#pragma once

#include <algorithm>

#include "windows.h"

namespace video {

// No pixel inside.
inline bool IsEmpty(const RECTL& rect) {
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

// The pixels in both (empty when they do not meet).
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Whether two rectangles share a pixel.
inline bool Meets(const RECTL& a, const RECTL& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The same pixels with left <= right and top <= bottom: a target rectangle given right to left
// or bottom to top names the pixels between its edges all the same.
inline RECTL Ordered(const RECTL& rect) {
    return {std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
            std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
}

} // namespace video
