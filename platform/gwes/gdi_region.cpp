// Regions as banded sets of non-overlapping rectangles, and the region and clip calls.
#include <algorithm>
#include <limits>

#include "gdi.h"

namespace gwes {

namespace {

using Spans = std::vector<std::pair<LONG, LONG>>; // sorted, disjoint, non-touching [x0, x1)

// The spans of a region's rectangles that cover the band [y0, y1) (bands of the combined
// boundaries never cut a rectangle's edge, so a rectangle covers a band wholly or not at all).
Spans SpansOf(const std::vector<RECTL>& rects, LONG y0, LONG y1) {
    Spans spans;
    for (const RECTL& r : rects) {
        if (r.top <= y0 && r.bottom >= y1)
            spans.emplace_back(r.left, r.right);
    }
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& s : spans) {
        // Testing with <= also joins spans that only touch: [0, 5) and [5, 9) become [0, 9). The
        // max keeps the longer end when one span lies inside another.
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

bool Inside(const Spans& spans, LONG x) {
    for (const auto& s : spans) {
        // Half-open, so a point where one span ends and the next begins belongs to the second
        // alone.
        if (x >= s.first && x < s.second)
            return true;
    }
    return false;
}

// Cuts the line at the ends of all the spans. Between two neighbouring cuts membership can't
// change, so testing the left end settles the whole piece. For [0, 10) and [5, 15) the cuts are 0,
// 5, 10, 15, and RGN_XOR keeps [0, 5) and [10, 15).
Spans CombineSpans(const Spans& a, const Spans& b, int mode) {
    std::vector<LONG> xs;
    for (const auto& s : a) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    for (const auto& s : b) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const bool ia = Inside(a, xs[i]);
        const bool ib = Inside(b, xs[i]);
        bool in = false;
        switch (mode) {
        case RGN_AND:
            in = ia && ib;
            break;
        case RGN_OR:
            in = ia || ib;
            break;
        case RGN_XOR:
            in = ia != ib;
            break;
        case RGN_DIFF:
            in = ia && !ib;
            break;
        // Any other mode keeps `a` alone; CombineRgn deals with RGN_COPY before it gets this far.
        default:
            in = ia;
            break;
        }
        if (!in)
            continue;
        // Joins pieces that meet, so RGN_OR of the same two spans gives a single [0, 15).
        if (!out.empty() && out.back().second == xs[i])
            out.back().second = xs[i + 1];
        else
            out.emplace_back(xs[i], xs[i + 1]);
    }
    return out;
}

// Rebuilds a banded list from bands of spans, merging equal adjacent bands.
std::vector<RECTL> FromBands(const std::vector<std::pair<std::pair<LONG, LONG>, Spans>>& bands) {
    std::vector<RECTL> rects;
    size_t lastStart = 0; // first rectangle of the previous band in `rects`
    const Spans* lastSpans = nullptr;
    LONG lastBottom = 0;
    for (const auto& [range, spans] : bands) {
        if (spans.empty()) {
            // A gap ends the run, so the bands above and below it are not joined.
            lastSpans = nullptr;
            continue;
        }
        // Bands join only if they touch and have identical spans: [0, 10) over rows 0 to 5 and
        // again over rows 5 to 9 becomes one rectangle of rows 0 to 9. Type() counts rectangles
        // and depends on this.
        if (lastSpans != nullptr && lastBottom == range.first && *lastSpans == spans) {
            for (size_t i = lastStart; i < rects.size(); ++i)
                rects[i].bottom = range.second;
        } else {
            lastStart = rects.size();
            for (const auto& s : spans)
                rects.push_back(RECTL{s.first, range.first, s.second, range.second});
        }
        // Points into `bands`, which stays unchanged for the whole loop.
        lastSpans = &spans;
        lastBottom = range.second;
    }
    return rects;
}

} // namespace

Region::Region(const RECTL& rect) {
    // An empty rectangle is not stored, so an empty list is the one form of an empty region.
    if (!RectEmpty(rect))
        rects_.push_back(rect);
}

// Cuts the plane into bands at the top and bottom edges of both regions, combines the spans within
// each band, and joins equal bands again. The result is built apart from the arguments, so a
// caller may assign it to either of them.
Region Region::Combine(const Region& a, const Region& b, int mode) {
    std::vector<LONG> ys;
    for (const auto* list : {&a.rects_, &b.rects_}) {
        for (const RECTL& r : *list) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<std::pair<std::pair<LONG, LONG>, Spans>> bands;
    // Written as i + 1 < size so that two empty regions, which give no edges, skip the loop;
    // size() - 1 would wrap.
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        Spans sa = SpansOf(a.rects_, ys[i], ys[i + 1]);
        Spans sb = SpansOf(b.rects_, ys[i], ys[i + 1]);
        bands.push_back({{ys[i], ys[i + 1]}, CombineSpans(sa, sb, mode)});
    }
    Region result;
    result.rects_ = FromBands(bands);
    return result;
}

Region Region::Intersected(const RECTL& rect) const {
    return Combine(*this, Region(rect), RGN_AND);
}

RECTL Region::Bounds() const {
    return RectBounds(rects_);
}

int Region::Type() const {
    return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::Offset(LONG dx, LONG dy) {
    std::vector<RECTL> moved;
    for (const RECTL& r : rects_) {
        // A rectangle pushed past the limit collapses: left 2147483640 and right 2147483647 moved
        // by 10 both end at 2147483647, and it is dropped.
        const RECTL m{AddSat(r.left, dx), AddSat(r.top, dy), AddSat(r.right, dx),
                      AddSat(r.bottom, dy)};
        if (!RectEmpty(m))
            moved.push_back(m);
    }
    // Saturation can squash rectangles at the edge of the coordinate range; rebuilding keeps
    // the list banded.
    Region rebuilt;
    for (const RECTL& r : moved)
        rebuilt = Combine(rebuilt, Region(r), RGN_OR);
    rects_ = std::move(rebuilt.rects_);
}

bool Region::Contains(LONG x, LONG y) const {
    for (const RECTL& r : rects_) {
        // The right and bottom edges lie outside, so a region of 0, 0, 10, 10 contains 9, 9 but
        // not 10, 10.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    }
    return false;
}

bool Region::Intersects(const RECTL& rect) const {
    for (const RECTL& r : rects_) {
        if (!RectEmpty(RectIntersect(r, rect)))
            return true;
    }
    return false;
}

} // namespace gwes

using namespace gwes;

namespace {

std::shared_ptr<RegionObject> FindRegion(HRGN handle) {
    return Find<RegionObject>(handle, ObjectKind::Region);
}

HRGN NewRegion(Region region) {
    auto object = std::make_shared<RegionObject>();
    object->region = std::move(region);
    return static_cast<HRGN>(AddObject(object));
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    GdiLock lock(DisplayLock());
    // Equal edges give an empty region with a valid handle, which is a usual way to make a
    // destination for CombineRgn.
    return NewRegion(Region(RectOrdered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CombineRgn(HRGN dest, HRGN source1, HRGN source2, int mode) {
    GdiLock lock(DisplayLock());
    auto target = FindRegion(dest);
    auto a = FindRegion(source1);
    // The destination must already exist, as its contents are replaced and no new handle is made.
    if (!target || !a || mode < RGN_AND || mode > RGN_COPY)
        return ERROR;
    // A copy reads only the first source, so the second may be null or invalid.
    if (mode == RGN_COPY) {
        target->region = a->region;
        return target->region.Type();
    }
    auto b = FindRegion(source2);
    if (!b)
        return ERROR;
    // The destination may also be one of the sources, since the result is complete before it is
    // assigned.
    target->region = Region::Combine(a->region, b->region, mode);
    return target->region.Type();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    GdiLock lock(DisplayLock());
    auto object = FindRegion(region);
    if (!object)
        return ERROR;
    object->region.Offset(dx, dy);
    return object->region.Type();
}

int GetRgnBox(HRGN region, LPRECT box) {
    GdiLock lock(DisplayLock());
    auto object = FindRegion(region);
    if (!object || box == nullptr)
        return ERROR;
    *box = object->region.Bounds();
    return object->region.Type();
}

BOOL PtInRegion(HRGN region, int x, int y) {
    GdiLock lock(DisplayLock());
    auto object = FindRegion(region);
    // A bad handle gives FALSE, the same as a point outside.
    return object && object->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    GdiLock lock(DisplayLock());
    auto object = FindRegion(region);
    if (!object || rect == nullptr)
        return FALSE;
    return object->region.Intersects(RectOrdered(rect->left, rect->top, rect->right, rect->bottom))
               ? TRUE
               : FALSE;
}

// ---- Clip regions of device contexts ------------------------------------------------------------

namespace {

// The device context's clip as a region: without one, everything it can draw on.
Region CurrentClip(DeviceContext& dc) {
    if (dc.state.clip)
        return *dc.state.clip;
    // 1 << 27 is 134217728, far larger than a drawing surface, yet it leaves room to add offsets
    // before the LONG range ends.
    constexpr LONG kHuge = 1 << 27;
    return Region(RECTL{-kHuge, -kHuge, kHuge, kHuge});
}

} // namespace

int SelectClipRgn(HDC hdc, HRGN region) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return ERROR;
    // A null region removes the clip, so drawing is not limited by one. An empty region is
    // different: it is stored as a clip and shuts out all drawing.
    if (region == nullptr) {
        dc->state.clip.reset();
        return SIMPLEREGION;
    }
    auto object = FindRegion(region);
    if (!object)
        return ERROR;
    // A copy is stored, so later changes to the region object or its deletion don't affect the
    // context.
    dc->state.clip = object->region;
    return object->region.Type();
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return ERROR;
    // The clip can only shrink here. With none set, the result is the given rectangle, cut to the
    // bounds used by CurrentClip.
    dc->state.clip = CurrentClip(*dc).Intersected(RectOrdered(left, top, right, bottom));
    return dc->state.clip->Type();
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr)
        return ERROR;
    // With no clip set, cutting out a rectangle in the middle leaves four: a band above, one piece
    // on each side and a band below, so the result is COMPLEXREGION.
    dc->state.clip =
        Region::Combine(CurrentClip(*dc), Region(RectOrdered(left, top, right, bottom)), RGN_DIFF);
    return dc->state.clip->Type();
}

int GetClipBox(HDC hdc, LPRECT box) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || box == nullptr)
        return ERROR;
    // What the context can draw on: its clip within the surface and, for a window's context,
    // what of the window shows.
    Target target;
    // Stays empty if the target can't be resolved, and the call then gives a zero box and
    // NULLREGION, not ERROR. Otherwise the clip rectangles are combined one at a time, so pieces
    // that join up count as one in the type returned.
    Region visible;
    if (ResolveTarget(*dc, target))
        for (const RECTL& r : target.clip)
            visible = Region::Combine(visible, Region(r), RGN_OR);
    *box = visible.Bounds();
    return visible.Type();
}
