// What the rasteriser tests share: surfaces with guard bytes, the tests' own clip, path and brush
// records with their own callback table, and an independent model of the pixel rules.
//
// The model is written from the rules again, differently from the engine: pixels are placed by
// a bit address, ROPs are looked up bit by bit, and the model never takes a fast path.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "eng_raster.h"
#include "engine_records.h"
#include "raster_model.h"

namespace engtest {

inline const std::vector<ULONG>& AllDepths() {
    static const std::vector<ULONG> depths = {1, 2, 4, 8, 16, 24, 32};
    return depths;
}

inline ULONG Format(ULONG bpp) {
    return BitmapFormatOfBits(bpp);
}

inline ULONG DepthMask(ULONG bpp) {
    return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1u;
}

// A w x h surface of depth bpp in a buffer with guard bytes before and after it and spare bytes
// at the end of each row; bottom-up storage gives a negative lDelta. Copyable: the record is
// built on demand from the buffer, so a copy is an independent surface with the same layout.
class GuardedSurface {
  public:
    static constexpr BYTE kGuard = 0xA5;
    static constexpr size_t kGuardBytes = 32;

    GuardedSurface(ULONG bpp, LONG w, LONG h, bool bottomUp = false, size_t spare = 3)
        : bpp_(bpp), w_(w), h_(h), bottomUp_(bottomUp) {
        stride_ = (static_cast<size_t>(w) * bpp + 7) / 8 + spare;
        bytes_.assign(2 * kGuardBytes + stride_ * static_cast<size_t>(h), kGuard);
    }

    ULONG bpp() const { return bpp_; }
    LONG width() const { return w_; }
    LONG height() const { return h_; }

    SURFOBJ* so() {
        so_ = SURFOBJ{};
        so_.sizlBitmap = SIZEL{w_, h_};
        so_.iBitmapFormat = Format(bpp_);
        so_.iType = STYPE_BITMAP;
        BYTE* first = bytes_.data() + kGuardBytes;
        if (bottomUp_) {
            so_.pvScan0 = first + stride_ * static_cast<size_t>(h_ - 1);
            so_.lDelta = -static_cast<LONG>(stride_);
        } else {
            so_.pvScan0 = first;
            so_.lDelta = static_cast<LONG>(stride_);
        }
        so_.pvBits = first;
        return &so_;
    }

    // The byte and bit where pixel (x, y) starts, written from the layout table.
    BYTE* RowBytes(LONG y) {
        const size_t row = bottomUp_ ? static_cast<size_t>(h_ - 1 - y) : static_cast<size_t>(y);
        return bytes_.data() + kGuardBytes + row * stride_;
    }
    const BYTE* RowBytes(LONG y) const { return const_cast<GuardedSurface*>(this)->RowBytes(y); }

    ULONG Get(LONG x, LONG y) const {
        const BYTE* row = RowBytes(y);
        if (bpp_ >= 8) {
            ULONG v = 0;
            for (ULONG i = 0; i < bpp_ / 8; ++i)
                v |= ULONG{row[static_cast<size_t>(x) * (bpp_ / 8) + i]} << (8 * i);
            return v;
        }
        const size_t bit = static_cast<size_t>(x) * bpp_;
        const BYTE b = row[bit / 8];
        int shift = 0;
        if (bpp_ == 1)
            shift = 7 - static_cast<int>(bit % 8);
        else if (bpp_ == 2)
            shift = static_cast<int>(bit % 8); // pixel 0 in the low bits
        else
            shift = (bit % 8) == 0 ? 4 : 0; // even pixel in the high nibble
        return (b >> shift) & DepthMask(bpp_);
    }

    void Set(LONG x, LONG y, ULONG v) {
        BYTE* row = RowBytes(y);
        v &= DepthMask(bpp_);
        if (bpp_ >= 8) {
            for (ULONG i = 0; i < bpp_ / 8; ++i)
                row[static_cast<size_t>(x) * (bpp_ / 8) + i] = static_cast<BYTE>(v >> (8 * i));
            return;
        }
        const size_t bit = static_cast<size_t>(x) * bpp_;
        int shift = 0;
        if (bpp_ == 1)
            shift = 7 - static_cast<int>(bit % 8);
        else if (bpp_ == 2)
            shift = static_cast<int>(bit % 8);
        else
            shift = (bit % 8) == 0 ? 4 : 0;
        BYTE& b = row[bit / 8];
        b = static_cast<BYTE>((b & ~(DepthMask(bpp_) << shift)) | (v << shift));
    }

    // Random pixels, leaving guards, spare bytes and unused bits as they are.
    void Randomize(std::mt19937& rng) {
        for (LONG y = 0; y < h_; ++y)
            for (LONG x = 0; x < w_; ++x)
                Set(x, y, static_cast<ULONG>(rng()));
    }
    void Fill(ULONG v) {
        for (LONG y = 0; y < h_; ++y)
            for (LONG x = 0; x < w_; ++x)
                Set(x, y, v);
    }

    const std::vector<BYTE>& bytes() const { return bytes_; }

  private:
    ULONG bpp_;
    LONG w_;
    LONG h_;
    bool bottomUp_;
    size_t stride_ = 0;
    std::vector<BYTE> bytes_;
    SURFOBJ so_{};
};

// The first difference between two surfaces' whole buffers (guards, spare bytes and unused bits
// included), as text; empty when they are equal.
inline std::string FirstDifference(const GuardedSurface& actual, const GuardedSurface& expected) {
    for (LONG y = 0; y < actual.height(); ++y)
        for (LONG x = 0; x < actual.width(); ++x)
            if (actual.Get(x, y) != expected.Get(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                       std::to_string(actual.Get(x, y)) + ", want " +
                       std::to_string(expected.Get(x, y));
    if (actual.bytes() != expected.bytes()) {
        for (size_t i = 0; i < actual.bytes().size(); ++i)
            if (actual.bytes()[i] != expected.bytes()[i])
                return "byte " + std::to_string(i) + " outside the pixels changed";
    }
    return {};
}

// ---- The tests' own engine records ---------------------------------------------------------

struct TestClip {
    CLIPOBJ co{};
    std::vector<RECTL> rects;
    size_t next = 0;
    ULONG batch = 2; // rectangles handed out per CLIPOBJ_bEnum, to exercise the loop
};

inline TestClip RectClip(RECTL r) {
    TestClip c;
    c.co.iDComplexity = DC_RECT;
    c.co.rclBounds = r;
    return c;
}

inline TestClip ComplexClip(std::vector<RECTL> rects, RECTL bounds) {
    TestClip c;
    c.co.iDComplexity = DC_COMPLEX;
    c.co.iFComplexity = FC_COMPLEX;
    c.co.rclBounds = bounds;
    c.rects = std::move(rects);
    return c;
}

inline ULONG APIENTRY TestClipEnumStart(CLIPOBJ* co, BOOL, ULONG, ULONG, ULONG) {
    auto* clip = reinterpret_cast<TestClip*>(co);
    clip->next = 0;
    return static_cast<ULONG>(clip->rects.size());
}

inline BOOL APIENTRY TestClipEnum(CLIPOBJ* co, ULONG cj, ULONG* out) {
    auto* clip = reinterpret_cast<TestClip*>(co);
    return testing_support::EnumerateRects(clip->rects, clip->next, clip->batch, cj, out);
}

using testing_support::PathRecord;

struct TestPath {
    PATHOBJ po{};
    std::vector<PathRecord> records;
    size_t next = 0;
};

inline POINTFIX Fix(LONG x, LONG y) {
    return POINTFIX{x * 16, y * 16};
}

// A path of figures in whole pixels, each one record.
inline TestPath PixelPath(const std::vector<std::vector<POINT>>& figures, bool closed) {
    TestPath path;
    for (const auto& figure : figures) {
        PathRecord record{PD_BEGINSUBPATH | PD_ENDSUBPATH | (closed ? PD_CLOSEFIGURE : 0u), {}};
        for (const POINT& p : figure)
            record.points.push_back(Fix(p.x, p.y));
        path.records.push_back(std::move(record));
    }
    path.po.cCurves = static_cast<ULONG>(figures.size());
    return path;
}

inline VOID APIENTRY TestPathEnumStart(PATHOBJ* po) {
    reinterpret_cast<TestPath*>(po)->next = 0;
}

inline BOOL APIENTRY TestPathEnum(PATHOBJ* po, PATHDATA* pd) {
    auto* path = reinterpret_cast<TestPath*>(po);
    *pd = PATHDATA{};
    if (path->next >= path->records.size())
        return FALSE;
    PathRecord& record = path->records[path->next++];
    pd->flags = record.flags;
    pd->count = static_cast<ULONG>(record.points.size());
    pd->pptfx = record.points.data();
    return path->next < path->records.size();
}

struct TestBrush {
    BRUSHOBJ bo{};
    SURFOBJ* target = nullptr;
    SURFOBJ* pattern = nullptr;
    XLATEOBJ* xlate = nullptr;
    std::vector<unsigned long long> storage;
    int realizations = 0;
};

inline TestBrush SolidBrush(ULONG color) {
    TestBrush b;
    b.bo.iSolidColor = color;
    return b;
}

inline TestBrush PatternBrush(SURFOBJ* target, SURFOBJ* pattern, XLATEOBJ* xlate = nullptr) {
    TestBrush b;
    b.bo.iSolidColor = 0xFFFFFFFFu;
    b.target = target;
    b.pattern = pattern;
    b.xlate = xlate;
    return b;
}

inline PVOID APIENTRY TestAllocRbrush(BRUSHOBJ* bo, ULONG cj) {
    auto* brush = reinterpret_cast<TestBrush*>(bo);
    brush->storage.assign((cj + 7) / 8, 0);
    bo->pvRbrush = brush->storage.data();
    return bo->pvRbrush;
}

inline const ENGCALLBACKS& Callbacks();

inline PVOID APIENTRY TestGetRbrush(BRUSHOBJ* bo) {
    auto* brush = reinterpret_cast<TestBrush*>(bo);
    if (bo->pvRbrush == nullptr) {
        ++brush->realizations;
        gwes::eng::RealizeBrush(Callbacks(), bo, brush->target, brush->pattern, nullptr,
                                brush->xlate, 0);
    }
    return bo->pvRbrush;
}

inline const ENGCALLBACKS& Callbacks() {
    static const ENGCALLBACKS table = [] {
        ENGCALLBACKS t{};
        t.BRUSHOBJ_pvAllocRbrush = &TestAllocRbrush;
        t.BRUSHOBJ_pvGetRbrush = &TestGetRbrush;
        t.CLIPOBJ_cEnumStart = &TestClipEnumStart;
        t.CLIPOBJ_bEnum = &TestClipEnum;
        t.PATHOBJ_vEnumStart = &TestPathEnumStart;
        t.PATHOBJ_bEnum = &TestPathEnum;
        return t;
    }();
    return table;
}

inline XLATEOBJ TableXlate(std::vector<ULONG>& table) {
    XLATEOBJ x{};
    x.flXlate = XO_TABLE;
    x.cEntries = static_cast<ULONG>(table.size());
    x.pulXlate = table.data();
    return x;
}

// ---- The model ------------------------------------------------------------------------------

// The raster operations' model is the tests' shared one.
inline ULONG ModelRop3(ULONG rop, ULONG p, ULONG s, ULONG d, ULONG bpp) {
    return raster_model::Rop3(rop, p, s, d, bpp);
}
inline bool ModelUsesSource(ULONG rop) {
    return raster_model::UsesSource(rop);
}
inline bool ModelUsesPattern(ULONG rop) {
    return raster_model::UsesPattern(rop);
}

inline LONG ModelMod(LONG a, LONG m) {
    return ((a % m) + m) % m;
}

// A brush as the model sees it: a colour or a pattern of values with its origin.
struct ModelBrush {
    bool solid = true;
    ULONG color = 0;
    std::vector<ULONG> pattern;
    LONG w = 0, h = 0;
    POINTL org{0, 0};
    ULONG At(LONG x, LONG y) const {
        if (solid)
            return color;
        return pattern[static_cast<size_t>(ModelMod(y - org.y, h) * w + ModelMod(x - org.x, w))];
    }
};

inline bool InAnyRect(const std::vector<RECTL>& rects, LONG x, LONG y) {
    for (const RECTL& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// The clip region of a test clip as rectangles (null: unbounded).
inline std::vector<RECTL> ModelClipRects(const TestClip* clip) {
    if (clip == nullptr || clip->co.iDComplexity == DC_TRIVIAL)
        return {RECTL{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}};
    if (clip->co.iDComplexity == DC_RECT)
        return {clip->co.rclBounds};
    std::vector<RECTL> out;
    for (RECTL r : clip->rects) {
        r.left = std::max(r.left, clip->co.rclBounds.left);
        r.top = std::max(r.top, clip->co.rclBounds.top);
        r.right = std::min(r.right, clip->co.rclBounds.right);
        r.bottom = std::min(r.bottom, clip->co.rclBounds.bottom);
        out.push_back(r);
    }
    return out;
}

} // namespace engtest
