// The graphics engine's records as the tests fake them: a path's records, and the enumeration
// of a clip's rectangles into the buffer a driver hands CLIPOBJ_bEnum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "winddi.h"

namespace testing_support {

// One record of a path: its flags (PD_BEGINSUBPATH ...) and its points.
struct PathRecord {
    FLONG flags;
    std::vector<POINTFIX> points;
};

// Hands the rectangles of `rects` from `next` on to `buffer` (`bytes` long) as CLIPOBJ_bEnum
// does: the count, then as many rectangles as fit, at most `batch`. True while more follow.
// A buffer too small for the count receives nothing.
inline BOOL EnumerateRects(const std::vector<RECTL>& rects, size_t& next, size_t batch, ULONG bytes,
                           ULONG* buffer) {
    if (!buffer || bytes < offsetof(ENUMRECTS, arcl))
        return FALSE;
    const size_t room = (bytes - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
    const size_t n = std::min({room, batch, rects.size() - std::min(next, rects.size())});
    BYTE* base = reinterpret_cast<BYTE*>(buffer);
    const ULONG count = static_cast<ULONG>(n);
    std::memcpy(base, &count, sizeof count);
    if (n)
        std::memcpy(base + offsetof(ENUMRECTS, arcl), rects.data() + next, n * sizeof(RECTL));
    next += n;
    return next < rects.size();
}

} // namespace testing_support
