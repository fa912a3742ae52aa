// Paths on engine bitmaps: cosmetic lines (StrokePath) and polygon fills (FillPath).
//
// Lines step along their major axis with the minor coordinate y0 + floor((2·i·dy + n) / (2·n)),
// end point excluded. Polygons take the pixels whose centres are inside, decided in exact
// integer arithmetic on the 28.4 coordinates: the per-pixel test is the reference, the fast
// path sweeps each row once with the first pixel each edge counts for, computed by the same
// inequality.
#include <cstdint>
#include <limits>

#include "eng_pixels.h"

namespace gwes::eng {
namespace {

// Division rounding towards minus and plus infinity (the divisor is positive).
Int128 FloorDiv(Int128 a, Int128 b) {
    Int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}
Int128 CeilDiv(Int128 a, Int128 b) {
    Int128 q = a / b;
    if ((a % b != 0) && (a > 0))
        ++q;
    return q;
}

bool InRects(const std::vector<RECTL>& rects, int64_t x, int64_t y) {
    for (const RECTL& r : rects) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

void MixPixel(const Surface& target, LONG x, LONG y, ULONG rop3, const BrushView* brush) {
    const ULONG p = brush ? brush->At(x, y) : 0u;
    BYTE* row = target.Row(y);
    const FormatOps& ops = *target.ops;
    ops.put(row, x, Rop3(rop3, p, 0, ops.get(row, x)) & ops.valueMask);
}

// The steps of one segment (whole pixels), end point excluded, each mixed once where it lies in
// the clip. Steps outside the clip box along the major axis are skipped without visiting them.
void StrokeSegment(const Surface& target, const std::vector<RECTL>& rects, const RECTL& box,
                   int64_t x0, int64_t y0, int64_t x1, int64_t y1, ULONG rop3,
                   const BrushView* brush) {
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0)
        return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Major axis: start, sign and the clip box's range on it; minor axis: start and delta.
    const int64_t major0 = xMajor ? x0 : y0;
    const int64_t majorDelta = xMajor ? dx : dy;
    const int64_t minor0 = xMajor ? y0 : x0;
    const int64_t minorDelta = xMajor ? dy : dx;
    const int64_t boxLo = xMajor ? box.left : box.top;
    const int64_t boxHi = xMajor ? box.right : box.bottom; // exclusive
    int64_t first = 0;
    int64_t last = n - 1;
    if (majorDelta > 0) {
        first = std::max(first, boxLo - major0);
        last = std::min(last, boxHi - 1 - major0);
    } else {
        first = std::max(first, major0 - (boxHi - 1));
        last = std::min(last, major0 - boxLo);
    }
    const int64_t sign = majorDelta > 0 ? 1 : -1;
    for (int64_t i = first; i <= last; ++i) {
        const int64_t major = major0 + i * sign;
        const int64_t minor =
            minor0 + static_cast<int64_t>(FloorDiv(Int128{2} * i * minorDelta + n, Int128{2} * n));
        const int64_t x = xMajor ? major : minor;
        const int64_t y = xMajor ? minor : major;
        if (InRects(rects, x, y))
            MixPixel(target, static_cast<LONG>(x), static_cast<LONG>(y), rop3, brush);
    }
}

struct Edge {
    int64_t x0, y0, x1, y1; // 28.4, y0 != y1
};

// Whether the edge counts for the centre (xc, yc): it crosses the centre's row and its crossing
// point is at or left of the centre, compared exactly.
bool EdgeCounts(const Edge& e, int64_t xc, int64_t yc) {
    if (yc < std::min(e.y0, e.y1) || yc >= std::max(e.y0, e.y1))
        return false;
    const Int128 lhs = Int128{e.x0 - xc} * (e.y1 - e.y0) + Int128{yc - e.y0} * (e.x1 - e.x0);
    return e.y1 > e.y0 ? lhs <= 0 : lhs >= 0;
}

bool Inside(const std::vector<Edge>& edges, int64_t x, int64_t y, bool winding) {
    const int64_t xc = 16 * x + 8;
    const int64_t yc = 16 * y + 8;
    int64_t crossings = 0;
    int64_t wind = 0;
    for (const Edge& e : edges) {
        if (EdgeCounts(e, xc, yc)) {
            ++crossings;
            wind += e.y1 > e.y0 ? 1 : -1;
        }
    }
    return winding ? wind != 0 : (crossings & 1) != 0;
}

// The inside runs of row y within [left, right), by one sweep over the edges' first counting
// pixels: edge e counts for pixel x exactly when x >= ceil((N - 8·D) / (16·D)), where N / D is
// its crossing point with D > 0.
void InsideRuns(const std::vector<Edge>& edges, int64_t y, int64_t left, int64_t right,
                bool winding, std::vector<std::pair<int64_t, int>>& events,
                std::vector<std::pair<LONG, LONG>>& runs) {
    runs.clear();
    events.clear();
    const int64_t yc = 16 * y + 8;
    for (const Edge& e : edges) {
        if (yc < std::min(e.y0, e.y1) || yc >= std::max(e.y0, e.y1))
            continue;
        const bool down = e.y1 > e.y0;
        const int64_t xa = down ? e.x0 : e.x1, ya = down ? e.y0 : e.y1;
        const int64_t xb = down ? e.x1 : e.x0, yb = down ? e.y1 : e.y0;
        const Int128 d = yb - ya;
        const Int128 numerator = Int128{xa} * d + Int128{yc - ya} * (xb - xa);
        Int128 first = CeilDiv(numerator - 8 * d, 16 * d);
        first = std::clamp<Int128>(first, left, right);
        events.emplace_back(static_cast<int64_t>(first), down ? 1 : -1);
    }
    std::sort(events.begin(), events.end());
    int64_t crossings = 0;
    int64_t wind = 0;
    int64_t cursor = left;
    auto emit = [&](int64_t until) {
        const bool inside = winding ? wind != 0 : (crossings & 1) != 0;
        if (inside && until > cursor) {
            if (!runs.empty() && runs.back().second == cursor)
                runs.back().second = static_cast<LONG>(until);
            else
                runs.emplace_back(static_cast<LONG>(cursor), static_cast<LONG>(until));
        }
    };
    for (const auto& [x, direction] : events) {
        if (x > cursor) {
            emit(x);
            cursor = x;
        }
        ++crossings;
        wind += direction;
    }
    emit(right);
}

// Reads the target, the MIX and (when the MIX reads the pattern) the brush.
bool Prepare(const ENGCALLBACKS& cb, SURFOBJ* target, BRUSHOBJ* brush, POINTL* brushOrg, MIX mix,
             Surface& view, ULONG& rop3, BrushView& brushView, bool& hasBrush) {
    if (!ViewSurface(target, view) || !MixToRop3(mix, rop3))
        return false;
    hasBrush = RopUsesPattern(rop3);
    return !hasBrush || ViewBrush(cb, brush, brushOrg, view.ops->format, brushView);
}

} // namespace

BOOL StrokePath(const ENGCALLBACKS& cb, SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip,
                BRUSHOBJ* brush, POINTL* brushOrg, MIX mix) {
    Surface view;
    ULONG rop3 = 0;
    BrushView brushView;
    bool hasBrush = false;
    if (!Prepare(cb, target, brush, brushOrg, mix, view, rop3, brushView, hasBrush))
        return FALSE;
    std::vector<Figure> figures;
    if (!ReadFigures(cb, path, figures))
        return FALSE;
    std::vector<RECTL> rects;
    if (!ClipRects(cb, clip, view.Bounds(), rects))
        return FALSE;
    if (rects.empty())
        return TRUE;
    const RECTL box = RectBounds(rects);
    const BrushView* b = hasBrush ? &brushView : nullptr;
    for (const Figure& figure : figures) {
        const auto& pts = figure.points;
        // Points are whole pixels in 28.4; >> 4 floors any fraction.
        auto px = [&](size_t i) { return static_cast<int64_t>(pts[i].x >> 4); };
        auto py = [&](size_t i) { return static_cast<int64_t>(pts[i].y >> 4); };
        for (size_t i = 1; i < pts.size(); ++i)
            StrokeSegment(view, rects, box, px(i - 1), py(i - 1), px(i), py(i), rop3, b);
        if (figure.closed && pts.size() > 1) {
            const size_t last = pts.size() - 1;
            StrokeSegment(view, rects, box, px(last), py(last), px(0), py(0), rop3, b);
        }
    }
    return TRUE;
}

BOOL FillPath(const ENGCALLBACKS& cb, SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip,
              BRUSHOBJ* brush, POINTL* brushOrg, MIX mix, FLONG options) {
    Surface view;
    ULONG rop3 = 0;
    BrushView brushView;
    bool hasBrush = false;
    if (!Prepare(cb, target, brush, brushOrg, mix, view, rop3, brushView, hasBrush))
        return FALSE;
    const bool winding = (options & FP_WINDINGMODE) != 0;
    std::vector<Figure> figures;
    if (!ReadFigures(cb, path, figures))
        return FALSE;

    // Every figure is a closed polygon; horizontal edges never cross a centre's row.
    std::vector<Edge> edges;
    int64_t minY = std::numeric_limits<int64_t>::max();
    int64_t maxY = std::numeric_limits<int64_t>::min();
    for (const Figure& figure : figures) {
        const auto& pts = figure.points;
        for (size_t i = 0; i < pts.size(); ++i) {
            const POINTFIX& a = pts[i];
            const POINTFIX& b = pts[(i + 1) % pts.size()];
            if (a.y == b.y)
                continue;
            edges.push_back(Edge{a.x, a.y, b.x, b.y});
            minY = std::min<int64_t>(minY, std::min(a.y, b.y));
            maxY = std::max<int64_t>(maxY, std::max(a.y, b.y));
        }
    }
    if (edges.empty())
        return TRUE;

    std::vector<RECTL> rects;
    if (!ClipRects(cb, clip, view.Bounds(), rects))
        return FALSE;
    if (rects.empty())
        return TRUE;
    // Rows whose centre 16·y + 8 lies in [minY, maxY).
    const int64_t rowFirst =
        std::max<int64_t>(static_cast<int64_t>(CeilDiv(minY - 8, 16)), RectBounds(rects).top);
    const int64_t rowEnd =
        std::min<int64_t>(static_cast<int64_t>(CeilDiv(maxY - 8, 16)), RectBounds(rects).bottom);
    const BrushView* b = hasBrush ? &brushView : nullptr;

    if (!FastPathsEnabled()) {
        for (const RECTL& r : rects) {
            for (int64_t y = std::max<int64_t>(r.top, rowFirst);
                 y < std::min<int64_t>(r.bottom, rowEnd); ++y) {
                for (LONG x = r.left; x < r.right; ++x) {
                    if (Inside(edges, x, y, winding))
                        MixPixel(view, x, static_cast<LONG>(y), rop3, b);
                }
            }
        }
        return TRUE;
    }

    const RECTL box = RectBounds(rects);
    std::vector<std::pair<int64_t, int>> events;
    std::vector<std::pair<LONG, LONG>> runs;
    for (int64_t y = rowFirst; y < rowEnd; ++y) {
        InsideRuns(edges, y, box.left, box.right, winding, events, runs);
        if (runs.empty())
            continue;
        for (const RECTL& r : rects) {
            if (y < r.top || y >= r.bottom)
                continue;
            for (const auto& [x0, x1] : runs) {
                const LONG from = std::max(x0, r.left);
                const LONG to = std::min(x1, r.right);
                if (from < to)
                    MixSpan(view, static_cast<LONG>(y), from, to, rop3, b, true);
            }
        }
    }
    return TRUE;
}

} // namespace gwes::eng
