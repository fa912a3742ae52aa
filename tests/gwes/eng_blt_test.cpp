// The engine's blits on engine bitmaps against the pixel rules: packing at every depth, ROP3 and
// ROP4 with masks, patterns, translation, overlapping copies, stretching, the transparent colour
// and clipping. Random cases are compared with the model in eng_test_support.h, with the fast
// paths on and off; set ENG_CASE=n to rerun one case.
#include "eng_test_support.h"

#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

using namespace engtest;
namespace eng = gwes::eng;

// Runs a test body with the fast paths on, then off, and restores them.
template <class F>
void BothPaths(F&& body) {
    // SetFastPaths is a setting that outlives the call, which is why the loop is followed by a
    // restore. A failed ASSERT inside the body returns from the body alone, so the other path
    // still runs and the setting is still put back.
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "fast paths" : "reference paths");
        eng::SetFastPaths(fast);
        body();
    }
    eng::SetFastPaths(true);
}

// ---- Packing ---------------------------------------------------------------------------------

struct PackingCase {
    // The value is the pixel as an integer, while row gives the bytes in memory order, so 0x1234
    // at 16 bpp is listed as 0x34, 0x12.
    ULONG bpp;
    LONG x;
    ULONG value;
    std::vector<BYTE> row; // the whole row's pixel bytes afterwards
};

// At 1 and 4 bpp the leftmost pixel sits in the high bits of its byte, but at 2 bpp it sits in the
// low bits. Pixel 3 at 1 bpp is therefore bit 4 (0x10), while pixel 6 at 2 bpp is slot 2 of byte
// 1, and value 2 shifted left by 4 gives 0x20. Depths of 16 and above store the low byte first.
TEST(EngPacking, OnePixelLandsWhereTheLayoutSays) {
    const std::vector<PackingCase> cases = {
        {1, 3, 1, {0x10, 0x00}},
        {1, 9, 1, {0x00, 0x40}},
        {2, 1, 3, {0x0C, 0x00}},
        {2, 6, 2, {0x00, 0x20}},
        {2, 7, 1, {0x00, 0x40}},
        {4, 3, 0xA, {0x00, 0x0A, 0x00}},
        {4, 4, 0x5, {0x00, 0x00, 0x50}},
        {8, 2, 0xAB, {0x00, 0x00, 0xAB}},
        {16, 1, 0x1234, {0x00, 0x00, 0x34, 0x12}},
        {24, 1, 0x123456, {0x00, 0x00, 0x00, 0x56, 0x34, 0x12}},
        {32, 1, 0xFF123456, {0x00, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0xFF}},
    };
    BothPaths([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, x " << c.x);
            // The width is chosen so that the pixels fill the listed bytes exactly: 3 bytes at 4
            // bpp make 6 pixels, and 6 bytes at 24 bpp make 2.
            const LONG width = static_cast<LONG>(c.row.size() * 8 / c.bpp);
            GuardedSurface s(c.bpp, width, 1, false, 0);
            s.Fill(0);
            // Paint takes no target rectangle, so the one-pixel clip is what confines the brush.
            // The surrounding zero bytes in the expected row then show whether neighbouring pixels
            // were disturbed.
            TestClip clip = RectClip(RECTL{c.x, 0, c.x + 1, 1});
            TestBrush brush = SolidBrush(c.value);
            ASSERT_TRUE(eng::Paint(Callbacks(), s.so(), &clip.co, &brush.bo, nullptr, 13));
            const BYTE* row = s.RowBytes(0);
            EXPECT_EQ(std::vector<BYTE>(row, row + c.row.size()), c.row);
            EXPECT_EQ(s.Get(c.x, 0), c.value);
        }
    });
}

// Solid spans at odd offsets and lengths, on top-down and bottom-up surfaces, change exactly
// their pixels (the fast span fill's ragged ends against the model).
TEST(EngPacking, SolidSpansAtOddOffsetsChangeOnlyTheirPixels) {
    BothPaths([&] {
        std::mt19937 rng(7);
        for (ULONG bpp : AllDepths()) {
            for (bool bottomUp : {false, true}) {
                for (LONG left = 0; left < 9; ++left) {
                    // The farthest span ends at 8 + 17 = 25, inside the 33-pixel row, so the model
                    // needs no clipping here. The span lies in row 1 of 3, which leaves a row on
                    // each side to reveal a write to the wrong scan line.
                    for (LONG len : {1, 2, 3, 7, 8, 9, 17}) {
                        GuardedSurface s(bpp, 33, 3, bottomUp);
                        s.Randomize(rng);
                        GuardedSurface expected = s;
                        // The colour is a full 32-bit draw at every depth, so the surface's Set
                        // and the engine's fill have to reduce it to the pixel size in the same
                        // way for the comparison to hold.
                        const ULONG color = static_cast<ULONG>(rng());
                        for (LONG x = left; x < left + len; ++x)
                            expected.Set(x, 1, color);
                        RECTL r{left, 1, left + len, 2};
                        TestBrush brush = SolidBrush(color);
                        // Both bytes of 0xF0F0 are the pattern-copy code, so neither a mask nor a
                        // source is needed and both can be null.
                        ASSERT_TRUE(eng::BitBlt(Callbacks(), s.so(), nullptr, nullptr, nullptr,
                                                nullptr, &r, nullptr, nullptr, &brush.bo, nullptr,
                                                0xF0F0));
                        ASSERT_EQ(FirstDifference(s, expected), "")
                            << bpp << " bpp, left " << left << ", length " << len;
                    }
                }
            }
        }
    });
}

// ---- Random blits against the model ----------------------------------------------------------

struct BlitCase {
    ULONG bpp = 8, srcBpp = 8;
    LONG w = 0, h = 0, sw = 0, sh = 0;
    bool bottomUp = false, sameSurface = false;
    // The target may hang over any edge of the surface or be empty. The model tests each pixel
    // against the surface instead of trimming this rectangle.
    RECTL trg{};
    // Selects which source position counts: srcRect when set, srcPt when clear. Both are filled in
    // for every case, whichever one is used.
    bool stretch = false;
    RECTL srcRect{};
    POINTL srcPt{};
    bool withMask = false;
    POINTL maskPt{};
    LONG mw = 0, mh = 0;
    int brushKind = 0; // 0 none, 1 solid, 2 pattern
    LONG pw = 0, ph = 0;
    POINTL brushOrg{};
    int clipKind = 0; // 0 null, 1 trivial record, 2 rectangle, 3 complex
    bool xlateTable = false;
    // The low byte applies where the mask bit is 1 and the high byte where it is 0. In 0xAAF0, set
    // bits paint the brush (F0) and clear bits keep the destination (AA).
    ROP4 rop4 = 0xCCCC;
    bool transparent = false;
    int maskDensity = 50; // percent of mask bits set

    std::string Describe() const {
        std::ostringstream out;
        out << bpp << " bpp " << w << "x" << h << (bottomUp ? " bottom-up" : "") << ", source "
            << srcBpp << " bpp " << sw << "x" << sh << (sameSurface ? " (same surface)" : "")
            << ", target (" << trg.left << "," << trg.top << ")-(" << trg.right << "," << trg.bottom
            << ")";
        if (stretch)
            out << ", source rect (" << srcRect.left << "," << srcRect.top << ")-(" << srcRect.right
                << "," << srcRect.bottom << ")";
        else
            out << ", source point (" << srcPt.x << "," << srcPt.y << ")";
        out << ", rop4 0x" << std::hex << rop4 << std::dec << (withMask ? ", mask" : "")
            << ", brush " << brushKind << ", clip " << clipKind << (xlateTable ? ", table" : "")
            << (transparent ? ", transparent" : "");
        return out.str();
    }
};

// The distribution is built afresh for each call, so no state is kept outside rng. The standard
// does not fix how it maps raw numbers to the range, so a case number is only certain to name the
// same case under the same standard library.
LONG Rand(std::mt19937& rng, LONG lo, LONG hi) { // [lo, hi]
    return std::uniform_int_distribution<LONG>(lo, hi)(rng);
}

RECTL RandRect(std::mt19937& rng, LONG w, LONG h) {
    // The corner may start up to 3 pixels before the surface or right at its far edge. With w = 10
    // the left side is -3 to 10 and the right side at most 22. A width or height of zero can
    // occur, but an inverted rectangle cannot.
    const LONG l = Rand(rng, -3, w), t = Rand(rng, -3, h);
    // Braced initialisers are evaluated left to right, so the two draws have a fixed order. The
    // same draws written as function arguments would have no such guarantee.
    return RECTL{l, t, l + Rand(rng, 0, w + 2), t + Rand(rng, 0, h + 2)};
}

BlitCase MakeCase(std::mt19937& rng) {
    // All fields come from one random stream, so adding, removing or reordering a draw changes the
    // draws after it and makes a given ENG_CASE number mean a different case.
    BlitCase c;
    // The bounds 0 to 6 rely on AllDepths holding at least seven entries and would leave out any
    // beyond the seventh.
    c.bpp = AllDepths()[static_cast<size_t>(Rand(rng, 0, 6))];
    c.w = Rand(rng, 1, 23);
    c.h = Rand(rng, 1, 13);
    c.bottomUp = Rand(rng, 0, 3) == 0;
    c.trg = RandRect(rng, c.w, c.h);
    const int kind = Rand(rng, 0, 9); // 0-5 BitBlt, 6-7 AnyBlt, 8 TransparentBlt, 9 same surface
    c.sameSurface = kind == 9;
    c.stretch = kind == 6 || kind == 7 || kind == 8;
    c.transparent = kind == 8;
    // Half the sources share the target's format, so that same-format copies are common.
    c.srcBpp = c.sameSurface || Rand(rng, 0, 1) == 0
                   ? c.bpp
                   : AllDepths()[static_cast<size_t>(Rand(rng, 0, 6))];
    c.sw = c.sameSurface ? c.w : Rand(rng, 1, 19);
    c.sh = c.sameSurface ? c.h : Rand(rng, 1, 11);
    // The start can be as low as -4 or as high as the size itself, which is one past the last
    // pixel, so some cases read partly or wholly outside the source.
    c.srcPt = POINTL{Rand(rng, -4, c.sw), Rand(rng, -4, c.sh)};
    c.srcRect = RandRect(rng, c.sw, c.sh);
    // A table is indexed by the raw source pixel, so it is offered only for depths up to 8. In the
    // other cases the source value is passed on without translation, even between different
    // depths.
    c.xlateTable = !c.sameSurface && c.srcBpp <= 8 && Rand(rng, 0, 1) == 0;
    // TransparentBlt has no mask parameter, so a mask is never drawn for that kind. The text
    // branch below repeats the exclusion because it forces withMask on.
    c.withMask = !c.transparent && Rand(rng, 0, 2) == 0;
    c.mw = Rand(rng, 1, 40);
    c.mh = Rand(rng, 1, 15);
    c.maskPt = POINTL{Rand(rng, -3, 9), Rand(rng, -3, 5)};
    c.brushKind = Rand(rng, 0, 2);
    c.pw = Rand(rng, 1, 9);
    c.ph = Rand(rng, 1, 9);
    c.brushOrg = POINTL{Rand(rng, -20, 20), Rand(rng, -20, 20)};
    c.clipKind = Rand(rng, 0, 3);
    // Random codes, with the ones the fast paths take mixed in: copies, the text recipe (with
    // a sparse mask, as glyphs are) and the other common codes.
    static const ROP4 kCommon[] = {0xF0F0, 0x0000, 0xFFFF, 0x6666, 0x8888, 0x5555, 0xCCAA, 0xAACC};
    // The 20 values split into 5 for the plain copy, 3 for the text recipe, 4 for the common codes
    // and 8 for any 16-bit code. A transparent case that draws 5 to 7 falls through to the common
    // codes.
    const int pick = Rand(rng, 0, 19);
    if (pick < 5) {
        c.rop4 = 0xCCCC;
    } else if (pick < 8 && !c.transparent) {
        // This overrides the mask and brush drawn earlier, so it has to come after them. The
        // density becomes 0, 10 or 20 percent, and at 0 the mask leaves the whole target
        // unchanged.
        c.rop4 = 0xAAF0;
        c.withMask = true;
        c.brushKind = 1;
        c.maskDensity = Rand(rng, 0, 2) * 10;
    } else if (pick < 12) {
        c.rop4 = kCommon[Rand(rng, 0, 7)];
    } else {
        c.rop4 = static_cast<ROP4>(Rand(rng, 0, 0xFFFF));
    }
    return c;
}

// The complex clip: some cells of a grid over the surface (never overlapping).
std::vector<RECTL> GridCells(std::mt19937& rng, LONG w, LONG h) {
    std::vector<RECTL> cells;
    // Neighbouring cells share an edge, and since right and bottom are exclusive they touch
    // without overlapping. For w = 9 the edges are -2, 3, 7 and 11, so the outer cells reach past
    // the surface. Each cell is kept with a chance of two in three, and the list may end up empty.
    const LONG xs[] = {-2, w / 3, (2 * w) / 3 + 1, w + 2};
    const LONG ys[] = {-2, h / 2, h + 2};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            if (Rand(rng, 0, 2) != 0 && xs[i] < xs[i + 1] && ys[j] < ys[j + 1])
                cells.push_back(RECTL{xs[i], ys[j], xs[i + 1], ys[j + 1]});
    return cells;
}

// Runs one case on the engine and the model and returns the first difference.
std::string RunCase(const BlitCase& c, std::mt19937& rng) {
    // The surfaces are filled from the same stream that made the case, whether or not the
    // operation uses them. An input that turns out unused therefore does not shift the random
    // contents of the others.
    GuardedSurface target(c.bpp, c.w, c.h, c.bottomUp);
    target.Randomize(rng);
    GuardedSurface source(c.srcBpp, c.sw, c.sh, Rand(rng, 0, 1) == 0);
    source.Randomize(rng);
    GuardedSurface mask(1, c.mw, c.mh);
    for (LONG y = 0; y < c.mh; ++y)
        for (LONG x = 0; x < c.mw; ++x)
            mask.Set(x, y, Rand(rng, 0, 99) < c.maskDensity ? 1u : 0u);
    // The pattern has the target's depth, so its pixel values can go into the model unchanged,
    // with no translation between them.
    GuardedSurface pattern(c.bpp, c.pw, c.ph);
    pattern.Randomize(rng);
    // The length runs from 0 to at most 32 entries, so at 8 bpp many source values lie beyond the
    // table and exercise the rule that they translate to 0. At 1 bpp the table has 0, 1 or 2
    // entries.
    std::vector<ULONG> table(static_cast<size_t>(Rand(rng, 0, 1 << std::min<ULONG>(c.srcBpp, 5))));
    for (ULONG& v : table)
        v = static_cast<ULONG>(rng());
    XLATEOBJ xlate = TableXlate(table);
    XLATEOBJ* xlo = c.xlateTable ? &xlate : nullptr;
    // The transparent value is taken from an existing source pixel, so at least one pixel of the
    // source matches it. A freely drawn 32-bit number would almost never match. It is the raw
    // value, before any translation.
    const ULONG trans = source.Get(Rand(rng, 0, c.sw - 1), Rand(rng, 0, c.sh - 1));

    TestClip clip;
    TestClip* clipRecord = nullptr;
    if (c.clipKind == 1) {
        clip.co.iDComplexity = DC_TRIVIAL;
        clipRecord = &clip;
    } else if (c.clipKind == 2) {
        clip = RectClip(RandRect(rng, c.w, c.h));
        clipRecord = &clip;
    } else if (c.clipKind == 3) {
        auto cells = GridCells(rng, c.w, c.h);
        // The bounds are the smallest rectangle around the cells. When no cell was kept they stay
        // empty, and a clip with no rectangles must let nothing be drawn, unlike a null clip
        // record.
        RECTL bounds{0, 0, 0, 0};
        if (!cells.empty()) {
            bounds = cells[0];
            for (const RECTL& r : cells)
                bounds = RECTL{std::min(bounds.left, r.left), std::min(bounds.top, r.top),
                               std::max(bounds.right, r.right), std::max(bounds.bottom, r.bottom)};
        }
        clip = ComplexClip(cells, bounds);
        clip.batch = static_cast<ULONG>(Rand(rng, 1, 3));
        clipRecord = &clip;
    }

    TestBrush brush;
    ModelBrush model;
    if (c.brushKind == 1) {
        const ULONG color = static_cast<ULONG>(rng());
        brush = SolidBrush(color);
        model.color = color;
    } else if (c.brushKind == 2) {
        // The brush is built for this target and pattern, and the same pixels are copied row by
        // row into the model, so the model never depends on how the engine realises the pattern.
        brush = PatternBrush(target.so(), pattern.so());
        model.solid = false;
        model.w = c.pw;
        model.h = c.ph;
        for (LONG y = 0; y < c.ph; ++y)
            for (LONG x = 0; x < c.pw; ++x)
                model.pattern.push_back(pattern.Get(x, y));
    }
    model.org = c.brushOrg;
    POINTL brushOrg = c.brushOrg;

    // The model, on a copy, reading the inputs as they were.
    GuardedSurface expected = target;
    // In a same-surface case the source is a snapshot of the target. Reading from expected instead
    // would pick up pixels that the loop below has already changed.
    const GuardedSurface sourceBefore = c.sameSurface ? target : source;
    const ULONG fg = c.rop4 & 0xFF;
    // Without a mask the high byte is ignored. For 0xCCAA this gives AA everywhere, whereas with a
    // mask the clear bits would use CC.
    const ULONG bg = c.withMask ? (c.rop4 >> 8) & 0xFF : fg;
    // When both bytes are equal the mask has no say at all, not even through its extent: pixels
    // that fall outside the mask are still drawn.
    const bool maskUsed = c.withMask && fg != bg;
    // Whether the source is read matters beyond its value. Only an operation that reads it skips
    // pixels whose source position lies outside the source, while the others draw there as usual.
    const bool usesSource =
        c.transparent || ModelUsesSource(fg) || (maskUsed && ModelUsesSource(bg));
    const bool usesPattern =
        !c.transparent && (ModelUsesPattern(fg) || (maskUsed && ModelUsesPattern(bg)));
    // A code that depends on the pattern cannot run without a brush, so here the call is required
    // to fail. The model loop is then skipped and the pixels are not compared.
    const bool expectFailure = usesPattern && c.brushKind == 0;
    const std::vector<RECTL> clipRects = ModelClipRects(clipRecord);
    const LONG dw = c.trg.right - c.trg.left, dh = c.trg.bottom - c.trg.top;
    const LONG sw = c.srcRect.right - c.srcRect.left, sh = c.srcRect.bottom - c.srcRect.top;
    for (LONG y = c.trg.top; y < c.trg.bottom && !expectFailure; ++y) {
        for (LONG x = c.trg.left; x < c.trg.right; ++x) {
            if (x < 0 || y < 0 || x >= c.w || y >= c.h || !InAnyRect(clipRects, x, y))
                continue;
            ULONG s = 0;
            if (usesSource) {
                // Offsets are taken from the unclipped target corner, so clipping never shifts the
                // picture. With trg.left = -2 and srcPt.x = 1, target column 0 reads source column
                // 3.
                LONG sx = c.srcPt.x + (x - c.trg.left), sy = c.srcPt.y + (y - c.trg.top);
                if (c.stretch) {
                    // An empty source rectangle supplies no pixels, so nothing is drawn, yet the
                    // call must still succeed. The target extents dw and dh need no such check,
                    // because this point is only reached inside a non-empty target.
                    if (sw <= 0 || sh <= 0)
                        continue;
                    // This picks the source pixel under the centre of the target pixel. Shrinking
                    // 7 columns to 3, target column 1 gives (3 * 7) / 6 = 3. Both factors are
                    // non-negative here, so integer division rounds down, and only then is
                    // srcRect.left added.
                    sx = c.srcRect.left + ((2 * (x - c.trg.left) + 1) * sw) / (2 * dw);
                    sy = c.srcRect.top + ((2 * (y - c.trg.top) + 1) * sh) / (2 * dh);
                }
                if (sx < 0 || sy < 0 || sx >= sourceBefore.width() || sy >= sourceBefore.height())
                    continue;
                const ULONG raw = sourceBefore.Get(sx, sy);
                // The comparison uses the raw pixel and so must come before the table lookup,
                // which can map another value onto the transparent one.
                if (c.transparent && raw == trans)
                    continue;
                s = c.xlateTable ? (raw < table.size() ? table[raw] : 0u) : raw;
            }
            ULONG rop = fg;
            if (maskUsed) {
                // The mask is never stretched: one mask bit belongs to one target pixel, even when
                // the source is scaled.
                const LONG mx = c.maskPt.x + (x - c.trg.left), my = c.maskPt.y + (y - c.trg.top);
                // Outside the mask neither byte of the ROP4 applies and the pixel keeps its value,
                // which differs from a clear mask bit, where the high byte is carried out.
                if (mx < 0 || my < 0 || mx >= c.mw || my >= c.mh)
                    continue;
                if (mask.Get(mx, my) == 0)
                    rop = bg;
            }
            const ULONG p = c.brushKind ? model.At(x, y) : 0u;
            // Each target pixel is visited once, so the destination read from expected still holds
            // its original value. A transparent copy stores the translated source and ignores the
            // ROP.
            expected.Set(x, y, c.transparent ? s : ModelRop3(rop, p, s, expected.Get(x, y), c.bpp));
        }
    }

    SURFOBJ* src = c.sameSurface ? target.so() : source.so();
    SURFOBJ* msk = c.withMask ? mask.so() : nullptr;
    // The case is const while the engine's entries take non-const pointers, so they receive local
    // copies and Describe still prints the original values after a failure.
    RECTL trg = c.trg;
    RECTL srcRect = c.srcRect;
    POINTL srcPt = c.srcPt;
    POINTL maskPt = c.maskPt;
    BRUSHOBJ* bo = c.brushKind ? &brush.bo : nullptr;
    BOOL ok = FALSE;
    // A transparent case also has stretch set, so this test must come first, or the case would go
    // to AnyBlt and lose its transparent colour.
    if (c.transparent)
        ok = eng::TransparentBlt(Callbacks(), target.so(), src, clipRecord ? &clip.co : nullptr,
                                 xlo, &trg, &srcRect, trans);
    else if (c.stretch)
        ok = eng::AnyBlt(Callbacks(), target.so(), src, msk, clipRecord ? &clip.co : nullptr, xlo,
                         &trg, &srcRect, &maskPt, bo, &brushOrg, c.rop4);
    else
        ok = eng::BitBlt(Callbacks(), target.so(), src, msk, clipRecord ? &clip.co : nullptr, xlo,
                         &trg, &srcPt, &maskPt, bo, &brushOrg, c.rop4);
    if (expectFailure)
        return ok ? "succeeded without the brush its ROP needs" : "";
    // Apart from the missing brush, every generated case must succeed, including those with an
    // empty target, an empty clip or a source that lies entirely outside.
    if (!ok)
        return "the entry failed";
    return FirstDifference(target, expected);
}

TEST(EngBlt, RandomBlitsMatchTheModel) {
    constexpr int kCases = 1500;
    std::optional<int> only;
    if (const char* env = std::getenv("ENG_CASE"))
        only = std::atoi(env);
    for (bool fast : {true, false}) {
        eng::SetFastPaths(fast);
        for (int n = 0; n < kCases; ++n) {
            if (only && *only != n)
                continue;
            // The seed depends on n alone, so a case can be rerun without the ones before it and
            // gets identical inputs on both paths. MakeCase must draw before RunCase because they
            // share this generator.
            std::mt19937 rng(static_cast<unsigned>(n) * 7919u + 17u);
            const BlitCase c = MakeCase(rng);
            const std::string difference = RunCase(c, rng);
            ASSERT_EQ(difference, "")
                << "case " << n << " (" << (fast ? "fast" : "reference") << "): " << c.Describe();
        }
    }
    eng::SetFastPaths(true);
}

// The text recipe over wide, sparse masks at every mask phase: the fast path (which steps over
// clear mask bytes) gives the reference's pixels.
TEST(EngBlt, TextMaskFastPathMatchesTheReference) {
    std::mt19937 rng(5);
    for (ULONG bpp : AllDepths()) {
        GuardedSurface mask(1, 64, 5);
        for (LONG y = 0; y < 5; ++y)
            for (LONG x = 0; x < 64; ++x)
                mask.Set(x, y, rng() % 100 < 6 ? 1u : 0u); // mostly clear bytes
        // Nine offsets cover all eight bit positions and one whole byte of shift. The last one
        // reads mask columns 8 to 48, still inside the 64-pixel mask.
        for (LONG maskX = 0; maskX < 9; ++maskX) {
            for (LONG left : {0, 3, 8}) {
                GuardedSurface fast(bpp, 50, 5);
                fast.Randomize(rng);
                GuardedSurface reference = fast;
                RECTL trg{left, 0, left + 41, 5};
                POINTL maskPt{maskX, 0};
                TestBrush brush = SolidBrush(static_cast<ULONG>(rng()));
                // The pieces cover the whole surface, so they change nothing in the result. The
                // seam at column 17 makes the fill stop and resume in the middle of a mask byte.
                TestClip clip =
                    ComplexClip({RECTL{0, 0, 50, 2}, RECTL{0, 2, 17, 5}, RECTL{17, 2, 50, 5}},
                                RECTL{0, 0, 50, 5});
                // Both surfaces start with equal pixels, and the pointer comparison picks the
                // path, so any difference afterwards comes from the path alone.
                for (GuardedSurface* s : {&fast, &reference}) {
                    eng::SetFastPaths(s == &fast);
                    ASSERT_TRUE(eng::BitBlt(Callbacks(), s->so(), nullptr, mask.so(), &clip.co,
                                            nullptr, &trg, nullptr, &maskPt, &brush.bo, nullptr,
                                            eng::kTextRop));
                }
                eng::SetFastPaths(true);
                ASSERT_EQ(FirstDifference(fast, reference), "")
                    << bpp << " bpp, mask x " << maskX << ", left " << left;
            }
        }
    }
}

// ---- Overlapping copies ----------------------------------------------------------------------

TEST(EngBlt, OverlappingCopiesReadTheSourceFirst) {
    struct Shift {
        LONG dx, dy;
    };
    // The shifts cover both directions on each axis, because copying in a single fixed order fails
    // for some of them. With dx = 3, column 7 receives column 4 but is also the source of column
    // 10, so a left-to-right copy would pass on the overwritten value. The shifts (-5,-3), (9,-1)
    // and (-1,9) also push the target past an edge.
    const Shift shifts[] = {{3, 0}, {-3, 0}, {0, 2}, {0, -2}, {5, 3}, {-5, -3}, {9, -1}, {-1, 9}};
    BothPaths([&] {
        std::mt19937 rng(11);
        for (ULONG bpp : AllDepths()) {
            for (const Shift& shift : shifts) {
                for (bool complexClip : {false, true}) {
                    GuardedSurface s(bpp, 29, 17, bpp == 4);
                    s.Randomize(rng);
                    const GuardedSurface before = s;
                    GuardedSurface expected = s;
                    RECTL trg{4 + shift.dx, 3 + shift.dy, 4 + shift.dx + 19, 3 + shift.dy + 11};
                    POINTL src{4, 3};
                    // The rectangles tile the surface, so the expected picture is the same with or
                    // without this clip. They still matter: with a shift of (0,2), row 5 is in the
                    // first rectangle and is also the source of row 7 in the later ones, so
                    // copying piece by piece could read changed pixels.
                    TestClip clip =
                        ComplexClip({RECTL{0, 0, 29, 6}, RECTL{0, 6, 12, 17}, RECTL{12, 6, 29, 17}},
                                    RECTL{0, 0, 29, 17});
                    for (LONG y = trg.top; y < trg.bottom; ++y)
                        for (LONG x = trg.left; x < trg.right; ++x)
                            if (x >= 0 && y >= 0 && x < 29 && y < 17)
                                expected.Set(x, y,
                                             before.Get(src.x + x - trg.left, src.y + y - trg.top));
                    ASSERT_TRUE(eng::CopyBits(Callbacks(), s.so(), s.so(),
                                              complexClip ? &clip.co : nullptr, nullptr, &trg,
                                              &src));
                    ASSERT_EQ(FirstDifference(s, expected), "")
                        << bpp << " bpp, shift " << shift.dx << "," << shift.dy;
                }
            }
        }
    });
}

// A 1-bit surface that is its own mask, shifted by one pixel: the mask too is read as it was.
TEST(EngBlt, AMaskSharingTheTargetIsReadFirst) {
    BothPaths([&] {
        std::mt19937 rng(13);
        GuardedSurface s(1, 20, 4);
        s.Randomize(rng);
        const GuardedSurface before = s;
        GuardedSurface expected = s;
        // Target column x uses mask bit x - 1, which is itself a target pixel. Take a row starting
        // 1, 1, 1: clearing column 1 first would make its bit read 0 and leave column 2 set,
        // although the original mask says to clear it.
        RECTL trg{1, 0, 20, 4};
        POINTL maskPt{0, 0};
        for (LONG y = 0; y < 4; ++y)
            for (LONG x = 1; x < 20; ++x)
                if (before.Get(x - 1, y))
                    expected.Set(x, y, 0);
        TestBrush black = SolidBrush(0);
        ASSERT_TRUE(eng::BitBlt(Callbacks(), s.so(), nullptr, s.so(), nullptr, nullptr, &trg,
                                nullptr, &maskPt, &black.bo, nullptr, eng::kTextRop));
        EXPECT_EQ(FirstDifference(s, expected), "");
    });
}

// ---- Patterns ---------------------------------------------------------------------------------

TEST(EngBlt, PatternsRepeatFromTheBrushOriginWithANonNegativeModulo) {
    GuardedSurface pattern(8, 3, 2);
    const ULONG values[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (LONG y = 0; y < 2; ++y)
        for (LONG x = 0; x < 3; ++x)
            pattern.Set(x, y, values[y][x]);
    // Origins (-1, -1) and (-4, -3) are the same phase: pattern((x + 1) mod 3, (y + 1) mod 2).
    const std::vector<std::vector<ULONG>> want = {{5, 6, 4, 5}, {2, 3, 1, 2}, {5, 6, 4, 5}};
    // The third origin (2, 1) has the same phase too. Pixel (0, 0) gives -2 and -1, which C++'s %
    // leaves negative, while the non-negative modulo gives 1 and 1, hence pattern value 5 in the
    // first corner.
    for (POINTL origin : {POINTL{-1, -1}, POINTL{-4, -3}, POINTL{2, 1}}) {
        GuardedSurface s(8, 4, 3);
        s.Fill(0);
        TestBrush brush = PatternBrush(s.so(), pattern.so());
        ASSERT_TRUE(eng::Paint(Callbacks(), s.so(), nullptr, &brush.bo, &origin, 13));
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 4; ++x)
                EXPECT_EQ(s.Get(x, y), want[static_cast<size_t>(y)][static_cast<size_t>(x)])
                    << "origin " << origin.x << "," << origin.y << " at " << x << "," << y;
        EXPECT_EQ(brush.realizations, 1); // realised once, through BRUSHOBJ_pvGetRbrush
    }
}

TEST(EngBlt, PatternRealisationTranslatesAndRejectsForeignRealisations) {
    // A 1-bit pattern realised for a 16-bit target through a table.
    GuardedSurface pattern(1, 2, 1);
    pattern.Set(0, 0, 0);
    pattern.Set(1, 0, 1);
    std::vector<ULONG> table = {0x1111, 0xF800};
    XLATEOBJ xlate = TableXlate(table);
    GuardedSurface s(16, 4, 1);
    s.Fill(0);
    TestBrush brush = PatternBrush(s.so(), pattern.so(), &xlate);
    // The brush keeps the realisation made during this call, with the table's 16-bit values in it.
    // The two-pixel pattern then repeats, so column 2 shows the first entry again.
    ASSERT_TRUE(eng::Paint(Callbacks(), s.so(), nullptr, &brush.bo, nullptr, 13));
    EXPECT_EQ(s.Get(0, 0), 0x1111u);
    EXPECT_EQ(s.Get(1, 0), 0xF800u);
    EXPECT_EQ(s.Get(2, 0), 0x1111u);

    // The same realisation on an 8-bit target, or someone else's block, is refused untouched.
    GuardedSurface other(8, 4, 1);
    other.Fill(9);
    const GuardedSurface before = other;
    EXPECT_FALSE(eng::Paint(Callbacks(), other.so(), nullptr, &brush.bo, nullptr, 13));
    unsigned long long foreign[4] = {0x1234, 8, 8, 0};
    // In the driver interface 0xFFFFFFFF as the solid colour marks a brush that is not solid, so
    // the engine has to turn to pvRbrush, where it finds a block it did not make.
    TestBrush stranger = SolidBrush(0xFFFFFFFFu);
    stranger.bo.pvRbrush = foreign;
    EXPECT_FALSE(eng::Paint(Callbacks(), other.so(), nullptr, &stranger.bo, nullptr, 13));
    EXPECT_EQ(FirstDifference(other, before), "");
}

// ---- MIX ------------------------------------------------------------------------------------

TEST(EngBlt, MixCodesFollowTheirTruthTables) {
    // The named codes over the four (pattern, destination) pairs of a 1-bit surface.
    struct Named {
        MIX mix;
        ULONG result[4]; // for (p, d) = (0,0), (0,1), (1,0), (1,1)
    };
    const Named named[] = {
        {1, {0, 0, 0, 0}},      // black
        {6, {1, 0, 1, 0}},      // not destination
        {7, {0, 1, 1, 0}},      // xor
        {13, {0, 0, 1, 1}},     // copy the brush
        {16, {1, 1, 1, 1}},     // white
        {0x0D07, {0, 1, 1, 0}}, // the high byte is ignored
    };
    BothPaths([&] {
        for (const Named& n : named) {
            for (int i = 0; i < 4; ++i) {
                // The index i encodes the pair as 2 * pattern + destination, so i = 2 paints a 1
                // over a 0. That is also the order of the result columns.
                GuardedSurface s(1, 3, 1);
                s.Fill(static_cast<ULONG>(i & 1));
                TestBrush brush = SolidBrush(static_cast<ULONG>(i >> 1));
                ASSERT_TRUE(eng::Paint(Callbacks(), s.so(), nullptr, &brush.bo, nullptr, n.mix));
                EXPECT_EQ(s.Get(1, 0), n.result[i]) << "mix " << n.mix << " case " << i;
            }
        }
        // Every code at 8 bits against the model of its ROP3.
        std::mt19937 rng(3);
        for (ULONG r2 = 1; r2 <= 16; ++r2) {
            GuardedSurface s(8, 5, 2);
            s.Randomize(rng);
            GuardedSurface expected = s;
            const ULONG color = static_cast<ULONG>(rng()) & 0xFF;
            // A mix code minus one is a four-entry truth table in which bit 2 * p + d holds the
            // result. Code 7 gives 6, binary 0110, which is set where exactly one of the two is 1:
            // an XOR.
            const ULONG t = r2 - 1;
            for (LONG y = 0; y < 2; ++y)
                for (LONG x = 0; x < 5; ++x) {
                    ULONG v = 0;
                    const ULONG d = expected.Get(x, y);
                    for (ULONG b = 0; b < 8; ++b)
                        v |= ((t >> (2 * ((color >> b) & 1) + ((d >> b) & 1))) & 1u) << b;
                    expected.Set(x, y, v);
                }
            TestBrush brush = SolidBrush(color);
            ASSERT_TRUE(eng::Paint(Callbacks(), s.so(), nullptr, &brush.bo, nullptr, r2));
            EXPECT_EQ(FirstDifference(s, expected), "") << "R2 " << r2;
        }
    });
}

// ---- Stretch ---------------------------------------------------------------------------------

TEST(EngBlt, StretchPicksTheSourcePixelUnderEachTargetCentre) {
    // Source columns of each target column: floor(((2i + 1) * sw) / (2 * dw)).
    struct Stretch {
        LONG sw, dw;
        std::vector<LONG> columns;
    };
    const Stretch cases[] = {
        {3, 7, {0, 0, 1, 1, 1, 2, 2}}, // up
        {7, 3, {1, 3, 5}},             // down
        {4, 4, {0, 1, 2, 3}},          // same size: a plain blit
        {5, 2, {1, 3}},
    };
    for (const Stretch& c : cases) {
        for (bool vertical : {false, true}) {
            // The source has one extra pixel at each end with its own value, so a read outside the
            // rectangle shows up as 10 or 11 + sw. Running the same figures along rows and then
            // columns checks both axes.
            GuardedSurface source(8, vertical ? 1 : c.sw + 2, vertical ? c.sw + 2 : 1);
            for (LONG i = 0; i < c.sw + 2; ++i)
                source.Set(vertical ? 0 : i, vertical ? i : 0, static_cast<ULONG>(10 + i));
            GuardedSurface target(8, vertical ? 2 : c.dw + 3, vertical ? c.dw + 3 : 2);
            target.Fill(0);
            // Source rectangle starts at 1, the target at 2.
            RECTL srcRect = vertical ? RECTL{0, 1, 1, 1 + c.sw} : RECTL{1, 0, 1 + c.sw, 1};
            RECTL trg = vertical ? RECTL{1, 2, 2, 2 + c.dw} : RECTL{2, 1, 2 + c.dw, 2};
            ASSERT_TRUE(eng::AnyBlt(Callbacks(), target.so(), source.so(), nullptr, nullptr,
                                    nullptr, &trg, &srcRect, nullptr, nullptr, nullptr, 0xCCCC));
            for (LONG i = 0; i < c.dw; ++i) {
                const ULONG got = vertical ? target.Get(1, 2 + i) : target.Get(2 + i, 1);
                EXPECT_EQ(got, static_cast<ULONG>(10 + 1 + c.columns[static_cast<size_t>(i)]))
                    << c.sw << " -> " << c.dw << (vertical ? " rows" : " columns") << ", " << i;
            }
            // This pixel lies just before the target rectangle, to the left in one layout and
            // above in the other, so it must keep the fill value.
            EXPECT_EQ(vertical ? target.Get(1, 1) : target.Get(1, 1), 0u);
        }
    }
}

// ---- Transparent colour and translation ---------------------------------------------------------

TEST(EngBlt, TransparentColourIsComparedBeforeTranslation) {
    GuardedSurface source(4, 4, 1);
    const ULONG values[] = {3, 5, 3, 7};
    for (LONG x = 0; x < 4; ++x)
        source.Set(x, 0, values[x]);
    std::vector<ULONG> table(16, 0);
    table[3] = 0x1F;   // the transparent value translates to something else...
    table[5] = 0xF800; // ...the others to these
    table[7] = 3;      // ...and one translates to the transparent value itself
    XLATEOBJ xlate = TableXlate(table);
    GuardedSurface target(16, 4, 1);
    target.Fill(0x4242);
    RECTL trg{0, 0, 4, 1}, src{0, 0, 4, 1};
    TestClip none;
    // Comparing after translation would get this row wrong: pixels 0 and 2 would be drawn as 0x1F,
    // and pixel 3 would be dropped because its 7 translates to 3.
    ASSERT_TRUE(eng::TransparentBlt(Callbacks(), target.so(), source.so(), &none.co, &xlate, &trg,
                                    &src, 3));
    EXPECT_EQ(target.Get(0, 0), 0x4242u);
    EXPECT_EQ(target.Get(1, 0), 0xF800u);
    EXPECT_EQ(target.Get(2, 0), 0x4242u);
    EXPECT_EQ(target.Get(3, 0), 3u);
}

TEST(EngBlt, TableTranslationGivesZeroBeyondTheTable) {
    GuardedSurface source(8, 3, 1);
    source.Set(0, 0, 0);
    source.Set(1, 0, 1);
    // The value 200 is far past the two-entry table and must come out as 0, not as whatever lies
    // behind the table in memory.
    source.Set(2, 0, 200);
    std::vector<ULONG> table = {0xAA0000, 0x00BB00};
    XLATEOBJ xlate = TableXlate(table);
    GuardedSurface target(24, 3, 1);
    target.Fill(0x777777);
    RECTL trg{0, 0, 3, 1};
    POINTL at{0, 0};
    BothPaths([&] {
        ASSERT_TRUE(
            eng::CopyBits(Callbacks(), target.so(), source.so(), nullptr, &xlate, &trg, &at));
        EXPECT_EQ(target.Get(0, 0), 0xAA0000u);
        EXPECT_EQ(target.Get(1, 0), 0x00BB00u);
        EXPECT_EQ(target.Get(2, 0), 0u);
    });
}

// ---- Records that cannot be used ----------------------------------------------------------------

TEST(EngBlt, UnusableRecordsFailWithoutDrawing) {
    GuardedSurface target(8, 6, 4);
    target.Fill(1);
    const GuardedSurface before = target;
    GuardedSurface source(8, 6, 4);
    GuardedSurface mask8(8, 6, 4);
    RECTL trg{0, 0, 6, 4};
    POINTL at{0, 0};
    TestBrush brush = SolidBrush(5);
    const auto& cb = Callbacks();

    // These records are copies of the surface header that still refer to the target's own pixels,
    // so a stray write through rle or narrow would show in the comparison with before.
    SURFOBJ rle = *target.so();
    rle.iBitmapFormat = BMF_8RLE;
    SURFOBJ narrow = *target.so();
    narrow.lDelta = 3; // rows shorter than six pixels
    SURFOBJ noBits = *target.so();
    noBits.pvScan0 = nullptr;
    TestClip badClip;
    // The defined complexities are 0, 1 and 3, so 2 names no kind of clip and the call must fail
    // rather than draw unclipped.
    badClip.co.iDComplexity = 2;

    EXPECT_FALSE(eng::Paint(cb, nullptr, nullptr, &brush.bo, nullptr, 13));
    EXPECT_FALSE(eng::Paint(cb, &rle, nullptr, &brush.bo, nullptr, 13));
    EXPECT_FALSE(eng::Paint(cb, &narrow, nullptr, &brush.bo, nullptr, 13));
    EXPECT_FALSE(eng::Paint(cb, &noBits, nullptr, &brush.bo, nullptr, 13));
    // Valid mix codes run from 1 to 16, so 0 and 17 are the nearest values outside on either side.
    EXPECT_FALSE(eng::Paint(cb, target.so(), nullptr, &brush.bo, nullptr, 0));
    EXPECT_FALSE(eng::Paint(cb, target.so(), nullptr, &brush.bo, nullptr, 17));
    EXPECT_FALSE(eng::Paint(cb, target.so(), nullptr, nullptr, nullptr, 13));
    EXPECT_FALSE(eng::Paint(cb, target.so(), &badClip.co, &brush.bo, nullptr, 13));
    EXPECT_FALSE(eng::BitBlt(cb, target.so(), nullptr, nullptr, nullptr, nullptr, &trg, &at,
                             nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_FALSE(eng::BitBlt(cb, target.so(), source.so(), nullptr, nullptr, nullptr, &trg, nullptr,
                             nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_FALSE(eng::BitBlt(cb, target.so(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &brush.bo, nullptr, 0xF0F0));
    // This code has different bytes and so depends on the mask, which must be 1 bit deep. The
    // brush and the mask point are valid, leaving the 8-bit mask as the reason to fail.
    EXPECT_FALSE(eng::BitBlt(cb, target.so(), nullptr, mask8.so(), nullptr, nullptr, &trg, nullptr,
                             &at, &brush.bo, nullptr, 0xAAF0));
    EXPECT_FALSE(eng::AnyBlt(cb, target.so(), source.so(), nullptr, nullptr, nullptr, &trg, nullptr,
                             nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_FALSE(
        eng::TransparentBlt(cb, target.so(), source.so(), nullptr, nullptr, &trg, nullptr, 0));
    // This check must precede the calls below, because the first of them succeeds and changes the
    // target.
    EXPECT_EQ(FirstDifference(target, before), "");

    // An operation that reads no source ignores a missing or broken one; an empty target draws
    // nothing and succeeds.
    EXPECT_TRUE(eng::BitBlt(cb, target.so(), &rle, nullptr, nullptr, nullptr, &trg, nullptr,
                            nullptr, nullptr, nullptr, 0x5555));
    // The code 0x55 inverts the destination, so the fill value 1 becomes 0xFE.
    EXPECT_EQ(target.Get(0, 0), 0xFEu);
    RECTL empty{3, 3, 3, 9};
    EXPECT_TRUE(eng::BitBlt(cb, target.so(), nullptr, nullptr, nullptr, nullptr, &empty, nullptr,
                            nullptr, &brush.bo, nullptr, 0xF0F0));
}

// ---- Icons -------------------------------------------------------------------------------------

TEST(EngBlt, IconRecipeClearsThroughTheMaskThenInvertsWithTheImage) {
    // Four pixels: mask 0 / image red (opaque), mask 0 / image 0 (black), mask 1 / image 0
    // (transparent), mask 1 / image blue (inverts the screen's colour).
    for (ULONG bpp : AllDepths()) {
        SCOPED_TRACE(::testing::Message() << bpp << " bpp");
        GuardedSurface andMask(1, 4, 1);
        const ULONG maskBits[] = {0, 0, 1, 1};
        GuardedSurface image(bpp, 4, 1);
        // The colours are cut to the depth so that they can be stored and compared exactly. At 1
        // bpp red and blue both become 1 and the screen 0; at 2 bpp they are 1, 3 and 2.
        const ULONG red = 0x5u & DepthMask(bpp), blue = 0x3u & DepthMask(bpp);
        const ULONG imageBits[] = {red, 0, 0, blue};
        for (LONG x = 0; x < 4; ++x) {
            andMask.Set(x, 0, maskBits[x]);
            image.Set(x, 0, imageBits[x]);
        }
        GuardedSurface target(bpp, 6, 2);
        const ULONG screen = 0x6u & DepthMask(bpp);
        target.Fill(screen);
        // The table widens each mask bit to a full pixel, 0 or all ones, so that one step can
        // clear or keep every bit of the screen pixel.
        std::vector<ULONG> maskTable = {0, eng::AllOnes(Format(bpp))};
        XLATEOBJ maskXlate = TableXlate(maskTable);
        RECTL trg{1, 1, 5, 2};
        POINTL at{0, 0};
        // The mask step must run before the image step. In the opposite order pixel 1 would first
        // take the image and then be cleared to 0 by its mask bit, losing the red.
        ASSERT_TRUE(eng::BitBlt(Callbacks(), target.so(), andMask.so(), nullptr, nullptr,
                                &maskXlate, &trg, &at, nullptr, nullptr, nullptr,
                                eng::kIconMaskRop));
        ASSERT_TRUE(eng::BitBlt(Callbacks(), target.so(), image.so(), nullptr, nullptr, nullptr,
                                &trg, &at, nullptr, nullptr, nullptr, eng::kIconImageRop));
        EXPECT_EQ(target.Get(1, 1), red);
        EXPECT_EQ(target.Get(2, 1), 0u);
        EXPECT_EQ(target.Get(3, 1), screen);
        // Here the mask kept the screen and the image then flips its bits: at 8 bpp, 6 XOR 3 gives
        // 5.
        EXPECT_EQ(target.Get(4, 1), screen ^ blue);
        EXPECT_EQ(target.Get(0, 1), screen);
        EXPECT_EQ(target.Get(5, 1), screen);
    }
}

} // namespace
