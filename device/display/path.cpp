// Paths: DrvStrokePath draws cosmetic lines one pixel wide; DrvFillPath fills closed polygons by
// pixel centres with the alternate or the winding rule. Points are 28.4 fixed point; the engine
// flattens curves before it calls the driver.
#include <algorithm>

#include "ddi.h"

namespace {

__extension__ typedef __int128 Wide;

// The most points a path may carry (far beyond anything the engine draws).
constexpr size_t kMaxPathPoints = size_t{1} << 22;

struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false; // PD_CLOSEFIGURE: one more segment back to the first point
};

// Reads every subpath of a path. False for curves, a record without its points, an oversized
// path, or an engine that cannot enumerate paths.
bool ReadPath(PATHOBJ* path, std::vector<Figure>* figures) {
    const ENGCALLBACKS& engine = ddi::Engine();
    if (!path || !engine.PATHOBJ_vEnumStart || !engine.PATHOBJ_bEnum)
        return false;
    engine.PATHOBJ_vEnumStart(path);
    bool open = false;
    size_t total = 0;
    BOOL more;
    do {
        PATHDATA data{};
        more = engine.PATHOBJ_bEnum(path, &data);
        if ((data.flags & PD_BEZIERS) || (data.count && !data.pptfx))
            return false;
        total += data.count;
        if (total > kMaxPathPoints)
            return false;
        if ((data.flags & PD_BEGINSUBPATH) || !open) {
            figures->emplace_back();
            open = true;
        }
        Figure& figure = figures->back();
        figure.points.insert(figure.points.end(), data.pptfx, data.pptfx + data.count);
        if (data.flags & PD_ENDSUBPATH) {
            figure.closed = (data.flags & PD_CLOSEFIGURE) != 0;
            open = false;
        }
    } while (more);
    return true;
}

int64_t FloorDiv(int64_t a, int64_t b) { // b > 0
    int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

Wide CeilDiv(Wide a, Wide b) { // b > 0
    Wide q = a / b;
    if (a % b != 0 && a > 0)
        ++q;
    return q;
}

// The whole pixel of a 28.4 coordinate.
int64_t PixelOf(FIX value) {
    return FloorDiv(value, 16);
}

// The pixel rectangle a path's points lie in, one pixel wider on every side.
RECTL PathBounds(const std::vector<Figure>& figures) {
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const Figure& figure : figures) {
        for (const POINTFIX& p : figure.points) {
            left = std::min(left, PixelOf(p.x));
            top = std::min(top, PixelOf(p.y));
            right = std::max(right, PixelOf(p.x));
            bottom = std::max(bottom, PixelOf(p.y));
        }
    }
    if (left > right)
        return RECTL{0, 0, 0, 0};
    auto clamp = [](int64_t v) {
        return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    return RECTL{clamp(left - 1), clamp(top - 1), clamp(right + 2), clamp(bottom + 2)};
}

// The steps of one segment: i = 0 ... n - 1 with n = max(|dx|, |dy|), the end point excluded.
// Along the major axis the coordinate is start + i * sign; along the minor axis
// start + floor((2 i d + n) / (2 n)). Only the steps whose major coordinate lies in `box` are
// visited.
void StrokeSegment(ddi::MixPainter& painter, const RECTL& box, int64_t x0, int64_t y0, int64_t x1,
                   int64_t y1) {
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const int64_t n = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    if (n == 0)
        return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t majorStart = xMajor ? x0 : y0;
    const int64_t majorDelta = xMajor ? dx : dy;
    const int64_t minorStart = xMajor ? y0 : x0;
    const int64_t minorDelta = xMajor ? dy : dx;
    const int64_t step = majorDelta > 0 ? 1 : -1;
    const int64_t low = xMajor ? box.left : box.top;
    const int64_t high = (xMajor ? box.right : box.bottom) - 1;
    int64_t first = step > 0 ? low - majorStart : majorStart - high;
    int64_t last = step > 0 ? high - majorStart : majorStart - low;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, n - 1);
    for (int64_t i = first; i <= last; ++i) {
        const int64_t major = majorStart + i * step;
        const int64_t minor = minorStart + FloorDiv(2 * i * minorDelta + n, 2 * n);
        const int64_t x = xMajor ? major : minor;
        const int64_t y = xMajor ? minor : major;
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom)
            painter.Pixel(static_cast<LONG>(x), static_cast<LONG>(y));
    }
}

// The common start of both entries: the target, the MIX, the brush, the path and the clip.
struct PathJob {
    ddi::DrawTarget target;
    ULONG table = 0;
    ddi::Brush brush;
    std::vector<Figure> figures;
    std::vector<RECTL> clip;
    RECTL box{0, 0, 0, 0}; // the clip rectangles' bounds

    bool Open(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clipObject, BRUSHOBJ* brushObject,
              POINTL* brushOrigin, MIX mix) {
        if (!target.Open(surface) || !ddi::MixTable(mix, &table))
            return false;
        if (ddi::MixUsesPattern(table) && !brush.Open(brushObject, brushOrigin))
            return false;
        if (!ReadPath(path, &figures))
            return false;
        const RECTL bounds = ddi::Intersect(target.Bounds(), PathBounds(figures));
        if (!ddi::ClipRectangles(clipObject, bounds, &clip))
            return false;
        for (const RECTL& r : clip) {
            box = ddi::Union(box, r);
            target.Touch(r);
        }
        return true;
    }
};

struct Edge {
    Wide ax, ay, bx, by; // upper end (a) and lower end (b): ay < by
    int direction;       // +1 drawn downwards, -1 upwards
};

struct Crossing {
    int64_t x; // the first pixel whose centre the edge counts for
    int direction;
};

} // namespace

// Cosmetic lines: every segment of every subpath (and the closing segment of a closed figure)
// sets its steps to MIX(brush, destination). The line attributes do not change the result.
BOOL APIENTRY DrvStrokePath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ*,
                            BRUSHOBJ* brush, POINTL* brushOrigin, LINEATTRS*, MIX mix) {
    PathJob job;
    if (!job.Open(surface, path, clip, brush, brushOrigin, mix))
        return FALSE;
    if (job.clip.empty())
        return TRUE;
    ddi::MixPainter painter(job.target, job.clip, job.brush, job.table);
    for (const Figure& figure : job.figures) {
        const auto& points = figure.points;
        auto segment = [&](const POINTFIX& a, const POINTFIX& b) {
            StrokeSegment(painter, job.box, PixelOf(a.x), PixelOf(a.y), PixelOf(b.x), PixelOf(b.y));
        };
        for (size_t i = 0; i + 1 < points.size(); ++i)
            segment(points[i], points[i + 1]);
        if (figure.closed && points.size() >= 2)
            segment(points.back(), points.front());
    }
    return TRUE;
}

// Fills the closed polygons of the path: a pixel is inside when its centre (16 x + 8, 16 y + 8)
// is, by the crossings of the edges with the centre's row that lie at or left of the centre:
// an odd count (alternate) or a non-zero sum of directions (winding, FP_WINDINGMODE).
BOOL APIENTRY DrvFillPath(SURFOBJ* surface, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush,
                          POINTL* brushOrigin, MIX mix, FLONG options) {
    PathJob job;
    if (!job.Open(surface, path, clip, brush, brushOrigin, mix))
        return FALSE;
    if (job.clip.empty())
        return TRUE;
    const bool winding = (options & FP_WINDINGMODE) != 0;
    std::vector<Edge> edges;
    for (const Figure& figure : job.figures) {
        const auto& points = figure.points;
        for (size_t i = 0; i < points.size(); ++i) {
            const POINTFIX& p = points[i];
            const POINTFIX& q = points[(i + 1) % points.size()];
            if (p.y == q.y)
                continue; // a horizontal edge crosses no row
            if (p.y < q.y)
                edges.push_back(Edge{p.x, p.y, q.x, q.y, +1});
            else
                edges.push_back(Edge{q.x, q.y, p.x, p.y, -1});
        }
    }
    ddi::MixPainter painter(job.target, job.clip, job.brush, job.table);
    std::vector<Crossing> crossings;
    for (LONG y = job.box.top; y < job.box.bottom; ++y) {
        const Wide yc = Wide{16} * y + 8;
        crossings.clear();
        for (const Edge& e : edges) {
            if (yc < e.ay || yc >= e.by)
                continue;
            // The crossing X = ax + (yc - ay)(bx - ax) / (by - ay) counts for pixel x when
            // X <= 16 x + 8, that is x >= ((ax - 8)(by - ay) + (yc - ay)(bx - ax)) / (16 (by -
            // ay)).
            const Wide height = e.by - e.ay;
            const Wide first =
                CeilDiv((e.ax - 8) * height + (yc - e.ay) * (e.bx - e.ax), 16 * height);
            const Wide clamped = std::clamp<Wide>(first, job.box.left, job.box.right);
            crossings.push_back(Crossing{static_cast<int64_t>(clamped), e.direction});
        }
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int count = 0;
        int sum = 0;
        for (size_t k = 0; k < crossings.size(); ++k) {
            ++count;
            sum += crossings[k].direction;
            const int64_t from = crossings[k].x;
            const int64_t to = k + 1 < crossings.size() ? crossings[k + 1].x : job.box.right;
            const bool inside = winding ? sum != 0 : (count & 1) != 0;
            if (inside && from < to)
                painter.Span(y, static_cast<LONG>(from), static_cast<LONG>(to));
        }
    }
    return TRUE;
}
