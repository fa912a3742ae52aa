// Lines and shapes: lines and polylines (DrvStrokePath with whole-pixel 28.4 points, or filled
// polygons for wide pens), polygons, rectangles, rounded rectangles and ellipses (DrvFillPath
// with the brush, then the outline with the pen).
//
// Curves are flattened here, by fixed rules, so that every driver sees the same polygons:
// - An ellipse in the box [left, right) x [top, bottom) is a polygon of N vertices at angles
//   2*pi*k/N, N = 4 * clamp(ceil((w + h) / 8), 2, 90) for a box w x h. Its fill polygon lies
//   on the box (centre ((left + right) / 2, (top + bottom) / 2), radii w / 2 and h / 2, vertices
//   rounded to 1/16 pixel), so it covers the pixels whose centres lie inside. Its outline runs
//   through the centres of the box's outermost pixels (centre ((left + right - 1) / 2, ...),
//   radii (w - 1) / 2 and (h - 1) / 2), vertices rounded to whole pixels, repeated vertices
//   dropped.
// - A rounded rectangle's corners are quarters of such an ellipse of the corner size, each with
//   N / 4 + 1 vertices.
// - A pen wider than one pixel fills, in one winding-mode DrvFillPath, a rectangle of the pen's
//   width around every segment (between pixel centres) and a 16-sided disc of the pen's width
//   at every point, so joins and ends are round.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gdi.h"

using namespace gwes;

namespace {

// Coordinates are kept where 28.4 values cannot overflow.
constexpr LONG kCoordLimit = 1 << 26;

LONG Clamp(LONG v) {
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

FIX ToFix(double pixels) {
    return static_cast<FIX>(std::lround(pixels * 16.0));
}

POINTFIX WholePixel(LONG x, LONG y) {
    return POINTFIX{Clamp(x) * 16, Clamp(y) * 16};
}

struct Drawing {
    GdiLock lock{DisplayLock()};
    Target target;
    bool ok = false;
    explicit Drawing(HDC hdc) {
        DeviceContext* dc = FindDC(hdc);
        ok = dc != nullptr && ResolveTarget(*dc, target);
    }
    DCState& State() { return target.dc->state; }
    MIX Mix() { return static_cast<MIX>(State().rop2 | (State().rop2 << 8)); }
};

double SignedArea(const std::vector<POINTFIX>& points) {
    double area = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const POINTFIX& a = points[i];
        const POINTFIX& b = points[(i + 1) % points.size()];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return area;
}

// Adds a polygon turned the same way as every other, so that overlaps add up in winding mode.
void AddOriented(PathRecord& path, std::vector<POINTFIX> points) {
    if (points.size() < 3)
        return;
    if (SignedArea(points) < 0)
        std::reverse(points.begin(), points.end());
    path.AddFigure(points, true);
}

// The wide pen's outline of a figure of whole pixels, as filled polygons.
void WidenInto(PathRecord& path, const std::vector<POINT>& points, bool closed, LONG width) {
    const double half = width / 2.0;
    auto centre = [](const POINT& p) { return std::pair<double, double>{p.x + 0.5, p.y + 0.5}; };
    constexpr int kDiscSides = 16;
    for (const POINT& p : points) {
        const auto [cx, cy] = centre(p);
        std::vector<POINTFIX> disc;
        for (int k = 0; k < kDiscSides; ++k) {
            const double a = 2 * std::numbers::pi * k / kDiscSides;
            disc.push_back(
                POINTFIX{ToFix(cx + half * std::cos(a)), ToFix(cy + half * std::sin(a))});
        }
        AddOriented(path, std::move(disc));
    }
    const size_t segments = closed ? points.size() : points.size() - 1;
    for (size_t i = 0; i < segments; ++i) {
        const auto [x0, y0] = centre(points[i]);
        const auto [x1, y1] = centre(points[(i + 1) % points.size()]);
        const double length = std::hypot(x1 - x0, y1 - y0);
        if (length == 0)
            continue;
        const double nx = -(y1 - y0) / length * half;
        const double ny = (x1 - x0) / length * half;
        AddOriented(path, {POINTFIX{ToFix(x0 + nx), ToFix(y0 + ny)},
                           POINTFIX{ToFix(x1 + nx), ToFix(y1 + ny)},
                           POINTFIX{ToFix(x1 - nx), ToFix(y1 - ny)},
                           POINTFIX{ToFix(x0 - nx), ToFix(y0 - ny)}});
    }
}

// Draws a figure of whole pixels with the device context's pen.
BOOL Outline(Drawing& d, std::vector<POINT> points, bool closed) {
    const PenObject& pen = *d.State().pen;
    if (pen.style == PS_NULL || points.empty())
        return TRUE;
    for (POINT& p : points)
        p = POINT{Clamp(p.x), Clamp(p.y)};
    BrushRecord brush;
    brush.SetSolid(TargetColor(d.target, pen.color));
    PathRecord path;
    if (pen.width > 1) {
        WidenInto(path, points, closed, pen.width);
        return DdiFill(d.target, path, brush, d.Mix(), FP_WINDINGMODE);
    }
    std::vector<POINTFIX> fixed;
    for (const POINT& p : points)
        fixed.push_back(WholePixel(p.x, p.y));
    path.AddFigure(fixed, closed);
    return DdiStroke(d.target, path, brush, d.Mix());
}

// Fills closed polygons (28.4) with the device context's brush.
BOOL Interior(Drawing& d, const std::vector<POINTFIX>& points) {
    BrushRecord brush;
    if (points.size() < 3 || !PrepareBrush(d.target, *d.State().brush, brush))
        return TRUE;
    PathRecord path;
    path.AddFigure(points, true);
    const FLONG mode = d.State().fillMode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    return DdiFill(d.target, path, brush, d.Mix(), mode);
}

int EllipseVertices(LONG width, LONG height) {
    const LONG quarter = std::clamp<LONG>((width + height + 7) / 8, 2, 90);
    return static_cast<int>(4 * quarter);
}

// Vertices of an arc of an ellipse (centre, radii in pixels) from angle index `first` to `last`
// of `n` around.
template <class Emit>
void Arc(double cx, double cy, double rx, double ry, int n, int first, int last, Emit emit) {
    for (int k = first; k <= last; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        emit(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
}

void AddWhole(std::vector<POINT>& points, double x, double y) {
    const POINT p{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
    if (points.empty() || points.back().x != p.x || points.back().y != p.y)
        points.push_back(p);
}

void DropClosingRepeat(std::vector<POINT>& points) {
    while (points.size() > 1 && points.back().x == points.front().x &&
           points.back().y == points.front().y)
        points.pop_back();
}

// The fill polygon and the outline of a rounded box: corners of `cw` x `ch` (the whole box for
// an ellipse).
void RoundedBox(const RECTL& box, LONG cw, LONG ch, std::vector<POINTFIX>& fill,
                std::vector<POINT>& outline) {
    const int n = EllipseVertices(cw, ch);
    const int q = n / 4;
    // Corner centres and radii on the box (fill) and through the outer pixels' centres (outline),
    // going clockwise on screen from the right end of the bottom edge.
    const double frx = cw / 2.0, fry = ch / 2.0;
    const double orx = (cw - 1) / 2.0, ory = (ch - 1) / 2.0;
    const double fl = box.left + frx, fr = box.right - frx;
    const double ft = box.top + fry, fb = box.bottom - fry;
    const double ol = box.left + orx, orr = box.right - 1 - orx;
    const double ot = box.top + ory, ob = box.bottom - 1 - ory;
    const double fcx[4] = {fr, fl, fl, fr}, fcy[4] = {fb, fb, ft, ft};
    const double ocx[4] = {orr, ol, ol, orr}, ocy[4] = {ob, ob, ot, ot};
    for (int corner = 0; corner < 4; ++corner) {
        Arc(fcx[corner], fcy[corner], frx, fry, n, corner * q, corner * q + q,
            [&](double x, double y) {
                const POINTFIX p{ToFix(x), ToFix(y)};
                if (fill.empty() || fill.back().x != p.x || fill.back().y != p.y)
                    fill.push_back(p);
            });
        Arc(ocx[corner], ocy[corner], orx, ory, n, corner * q, corner * q + q,
            [&](double x, double y) { AddWhole(outline, x, y); });
    }
    while (fill.size() > 1 && fill.back().x == fill.front().x && fill.back().y == fill.front().y)
        fill.pop_back();
    DropClosingRepeat(outline);
}

RECTL ShapeBox(int left, int top, int right, int bottom) {
    return RectOrdered(Clamp(left), Clamp(top), Clamp(right), Clamp(bottom));
}

} // namespace

BOOL LineTo(HDC hdc, int x, int y) {
    Drawing d(hdc);
    if (!d.ok)
        return FALSE;
    const POINT from = d.State().position;
    d.State().position = POINT{x, y};
    return Outline(d, {from, POINT{x, y}}, false);
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    Drawing d(hdc);
    if (!d.ok || points == nullptr || count < 2)
        return FALSE;
    return Outline(d, std::vector<POINT>(points, points + count), false);
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    Drawing d(hdc);
    if (!d.ok || points == nullptr || count < 2)
        return FALSE;
    std::vector<POINTFIX> fill;
    for (int i = 0; i < count; ++i)
        fill.push_back(WholePixel(points[i].x, points[i].y));
    if (!Interior(d, fill))
        return FALSE;
    return Outline(d, std::vector<POINT>(points, points + count), true);
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Drawing d(hdc);
    if (!d.ok)
        return FALSE;
    const RECTL box = ShapeBox(left, top, right, bottom);
    if (RectEmpty(box))
        return TRUE;
    if (!Interior(d, {WholePixel(box.left, box.top), WholePixel(box.right, box.top),
                      WholePixel(box.right, box.bottom), WholePixel(box.left, box.bottom)}))
        return FALSE;
    return Outline(d,
                   {POINT{box.left, box.top}, POINT{box.right - 1, box.top},
                    POINT{box.right - 1, box.bottom - 1}, POINT{box.left, box.bottom - 1}},
                   true);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    Drawing d(hdc);
    if (!d.ok)
        return FALSE;
    const RECTL box = ShapeBox(left, top, right, bottom);
    if (RectEmpty(box))
        return TRUE;
    const LONG cw = std::clamp<LONG>(width, 0, box.right - box.left);
    const LONG ch = std::clamp<LONG>(height, 0, box.bottom - box.top);
    std::vector<POINTFIX> fill;
    std::vector<POINT> outline;
    if (cw < 2 || ch < 2) {
        fill = {WholePixel(box.left, box.top), WholePixel(box.right, box.top),
                WholePixel(box.right, box.bottom), WholePixel(box.left, box.bottom)};
        outline = {POINT{box.left, box.top}, POINT{box.right - 1, box.top},
                   POINT{box.right - 1, box.bottom - 1}, POINT{box.left, box.bottom - 1}};
    } else {
        RoundedBox(box, cw, ch, fill, outline);
    }
    if (!Interior(d, fill))
        return FALSE;
    return Outline(d, outline, true);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Drawing d(hdc);
    if (!d.ok)
        return FALSE;
    const RECTL box = ShapeBox(left, top, right, bottom);
    if (RectEmpty(box))
        return TRUE;
    std::vector<POINTFIX> fill;
    std::vector<POINT> outline;
    RoundedBox(box, box.right - box.left, box.bottom - box.top, fill, outline);
    if (!Interior(d, fill))
        return FALSE;
    return Outline(d, outline, true);
}
