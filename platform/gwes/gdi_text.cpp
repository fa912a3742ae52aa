// Text: fonts of device contexts, ExtTextOutW (a 1-bit glyph mask blitted with the text colour
// through DrvBitBlt, ROP4 0xAAF0, after a DrvPaint of an opaque background), DrawTextW's lines,
// alignment and word breaks, extents and metrics.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "eng_text.h"
#include "gdi.h"

namespace gwes {

// Draws and measures text with the font selected in a device context. Each public call holds the
// display lock and opens a text::Font from the context's LOGFONTW. ExtTextOutW and DrawTextW then
// describe one string in a TextJob, and DrawString paints its background, renders a mask and blits
// it. DrawTextW first splits its text into lines and calls DrawString once per line, restoring the
// target in between because DrawString narrows its clip. The measuring calls need only the font,
// so they work without resolving a target.
std::shared_ptr<FontObject> DefaultFont() {
    auto font = std::make_shared<FontObject>();
    // By the LOGFONT convention a negative height gives the character height, without internal
    // leading; a positive one would give the cell height.
    font->logFont.lfHeight = -12;
    font->logFont.lfWeight = FW_NORMAL;
    const char16_t face[] = u"Tahoma";
    // sizeof includes the terminating zero, 7 characters in all, which OpenFontOf looks for.
    std::memcpy(font->logFont.lfFaceName, face, sizeof face);
    return font;
}

} // namespace gwes

using namespace gwes;

namespace {

// Underline and strikeout are not passed on: DrawString adds them to the mask itself.
std::shared_ptr<const text::Font> OpenFontOf(const FontObject& object) {
    const LOGFONTW& lf = object.logFont;
    text::FontDesc desc;
    desc.height = lf.lfHeight;
    desc.weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    desc.italic = lf.lfItalic != 0;
    size_t length = 0;
    // Bounded by LF_FACESIZE, since a name that fills the array has no terminating zero.
    while (length < LF_FACESIZE && lf.lfFaceName[length] != 0)
        ++length;
    desc.faceName.assign(lf.lfFaceName, length);
    return text::OpenFont(desc);
}

struct Drawing {
    // Declared first, so the lock is taken before the context is looked up and released only after
    // the target is destroyed.
    GdiLock lock{DisplayLock()};
    Target target;
    bool ok = false;
    explicit Drawing(HDC hdc) {
        DeviceContext* dc = FindDC(hdc);
        ok = dc != nullptr && ResolveTarget(*dc, target);
    }
    // Needs a resolved target, so callers test `ok` first.
    DCState& State() { return target.dc->state; }
};

// A MIX holds the foreground mix in its low byte and the background mix in the next; both are set
// to plain copying.
constexpr MIX kCopyPen = R2_COPYPEN | (R2_COPYPEN << 8);

// Text positions are kept where sums of positions and extents cannot overflow.
LONG ClampCoord(LONG v) {
    constexpr LONG kLimit = 1 << 26;
    return std::clamp(v, -kLimit, kLimit);
}

// Sets mask pixels [x0, x1) of a row, cut to the mask.
void MaskRow(SURFOBJ* mask, LONG y, LONG x0, LONG x1) {
    // Line decorations are placed by the font's metrics, while the mask may be cut to a small
    // visible part, so rows and columns outside it are expected.
    if (y < 0 || y >= mask->sizlBitmap.cy)
        return;
    x0 = std::max<LONG>(x0, 0);
    x1 = std::min<LONG>(x1, mask->sizlBitmap.cx);
    for (LONG x = x0; x < x1; ++x)
        WritePixel(mask, x, y, 1);
}

// One string to draw at one place. The font, LOGFONTW, string and rectangles are borrowed, so the
// caller must keep them alive until DrawString returns.
struct TextJob {
    const text::Font* font = nullptr;
    const LOGFONTW* logFont = nullptr;
    LONG x = 0;
    LONG y = 0; // the top of the cell
    std::u16string_view string;
    std::vector<LONG> advances;    // empty: the font's
    const RECTL* clip = nullptr;   // ETO_CLIPPED
    const RECTL* opaque = nullptr; // ETO_OPAQUE
    // Pixels under the string (relative to x) to underline as a prefix mark; empty when none.
    LONG markFrom = 0;
    LONG markTo = 0;
};

BOOL DrawString(Drawing& d, const TextJob& job) {
    Target& target = d.target;
    if (job.clip != nullptr) {
        std::vector<RECTL> kept;
        for (const RECTL& r : target.clip) {
            const RECTL part = RectIntersect(r, *job.clip);
            if (!RectEmpty(part))
                kept.push_back(part);
        }
        target.clip = std::move(kept);
    }
    const text::FontMetrics metrics = text::GetMetrics(*job.font);
    const LONG width = job.advances.empty()
                           ? text::GetTextExtent(*job.font, job.string).cx
                           : std::accumulate(job.advances.begin(), job.advances.end(), LONG{0});
    const RECTL cell{job.x, job.y, AddSat(job.x, width), AddSat(job.y, metrics.height)};

    BrushRecord background;
    background.SetSolid(TargetColor(target, d.State().bkColor));
    if (job.opaque != nullptr && !RectEmpty(*job.opaque)) {
        if (!DdiPaint(target, *job.opaque, background, kCopyPen))
            return FALSE;
    }
    const bool cellCovered =
        job.opaque != nullptr && RectEqual(RectIntersect(*job.opaque, cell), cell);
    // An opaque cell is painted with the glyphs in one blit when the glyphs stay inside it;
    // otherwise (and whenever there is nothing to blit) it is painted first.
    bool cellPending = d.State().bkMode == OPAQUE && !cellCovered && !RectEmpty(cell);
    const auto paintCell = [&] {
        cellPending = false;
        return DdiPaint(target, cell, background, kCopyPen);
    };
    if (job.string.empty() || target.clip.empty())
        return cellPending ? paintCell() : TRUE;

    // The mask covers the cell and the glyphs' ink, cut to what can be seen.
    const LONG baseline = job.y + metrics.ascent;
    RECTL box = cell;
    const RECTL ink = text::GetInkBounds(*job.font, job.string);
    const LONG slack = job.advances.empty() ? 0 : metrics.maxCharWidth;
    if (!RectEmpty(ink))
        box = RectUnion(box, RECTL{AddSat(job.x, ink.left - slack), AddSat(baseline, ink.top),
                                   AddSat(job.x, ink.right + slack), AddSat(baseline, ink.bottom)});
    if (cellPending && !RectEqual(box, cell) && !paintCell())
        return FALSE;
    box = RectIntersect(box, RectBounds(target.clip));
    if (RectEmpty(box))
        return cellPending ? paintCell() : TRUE;
    SurfacePtr mask = MakeSurface(BMF_1BPP, box.right - box.left, box.bottom - box.top);
    if (!mask)
        return FALSE;
    const LONG originX = job.x - box.left;
    const LONG baselineY = baseline - box.top;
    if (!text::DrawTextMask(*job.font, job.string, mask.get(), originX, baselineY, job.advances))
        return FALSE;
    const LONG thickness = std::max<LONG>(1, metrics.height / 16);
    auto line = [&](LONG top, LONG from, LONG to) {
        for (LONG i = 0; i < thickness; ++i)
            MaskRow(mask.get(), top + i, originX + from, originX + to);
    };
    if (job.logFont->lfUnderline)
        line(baselineY + std::max<LONG>(1, metrics.descent / 3), 0, width);
    if (job.logFont->lfStrikeOut)
        line(baselineY - metrics.ascent / 3, 0, width);
    if (job.markTo > job.markFrom)
        line(baselineY + std::max<LONG>(1, metrics.descent / 3), job.markFrom, job.markTo);

    if (cellPending) {
        // The mask as a two-colour source: its 0 bits in the background colour, its ink in the
        // text colour, over exactly the cell's visible part.
        Source glyphs;
        glyphs.surface = mask.get();
        glyphs.xlate.SetTable(
            {TargetColor(target, d.State().bkColor), TargetColor(target, d.State().textColor)});
        return DdiBitBlt(target, box, &glyphs, POINTL{0, 0}, nullptr, POINTL{0, 0}, nullptr,
                         eng::kOpaqueTextRop, false);
    }
    BrushRecord brush;
    brush.SetSolid(TargetColor(target, d.State().textColor));
    return DdiBitBlt(target, box, nullptr, POINTL{0, 0}, mask.get(), POINTL{0, 0}, &brush,
                     eng::kTextRop);
}

} // namespace

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR string, UINT count,
                 const int* dx) {
    Drawing d(hdc);
    // A null string is accepted with a count of 0, which lets a caller just fill an opaque
    // rectangle.
    if (!d.ok || (string == nullptr && count > 0))
        return FALSE;
    constexpr UINT kMaxCount = 1u << 20;
    if (count > kMaxCount)
        return FALSE;
    // Kept in a local for the whole call, because the job holds only a raw pointer to the font.
    auto font = OpenFontOf(*d.State().font);
    if (!font)
        return FALSE;
    TextJob job;
    job.font = font.get();
    job.logFont = &d.State().font->logFont;
    job.x = ClampCoord(x);
    job.y = ClampCoord(y);
    job.string = std::u16string_view(string ? string : u"", count);
    if (dx != nullptr)
        job.advances.assign(dx, dx + count);
    // Declared outside the conditions because job.clip and job.opaque may both point to it until
    // DrawString returns.
    RECTL ordered{};
    if (rect != nullptr)
        ordered = RectOrdered(ClampCoord(rect->left), ClampCoord(rect->top),
                              ClampCoord(rect->right), ClampCoord(rect->bottom));
    if (rect != nullptr && (options & ETO_CLIPPED))
        job.clip = &ordered;
    if (rect != nullptr && (options & ETO_OPAQUE))
        job.opaque = &ordered;
    return DrawString(d, job);
}

// Uses FindDC without ResolveTarget, since measuring touches no surface. A count of 0 is valid,
// even with a null string; a negative one fails.
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR string, int count, LPSIZE size) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || size == nullptr || count < 0 || (string == nullptr && count > 0))
        return FALSE;
    auto font = OpenFontOf(*dc->state.font);
    if (!font)
        return FALSE;
    *size = text::GetTextExtent(
        *font, std::u16string_view(string ? string : u"", static_cast<size_t>(count)));
    return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW tm) {
    GdiLock lock(DisplayLock());
    DeviceContext* dc = FindDC(hdc);
    if (dc == nullptr || tm == nullptr)
        return FALSE;
    auto font = OpenFontOf(*dc->state.font);
    if (!font)
        return FALSE;
    const text::FontMetrics m = text::GetMetrics(*font);
    // Underline and strikeout are reported from the LOGFONTW, as the opened font knows nothing of
    // them.
    const LOGFONTW& lf = dc->state.font->logFont;
    *tm = TEXTMETRICW{};
    tm->tmHeight = m.height;
    tm->tmAscent = m.ascent;
    tm->tmDescent = m.descent;
    tm->tmInternalLeading = m.internalLeading;
    tm->tmExternalLeading = m.externalLeading;
    tm->tmAveCharWidth = m.aveCharWidth;
    tm->tmMaxCharWidth = m.maxCharWidth;
    tm->tmWeight = m.weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = u' ';
    tm->tmLastChar = u'\xFFFC';
    tm->tmDefaultChar = u'?';
    tm->tmBreakChar = u' ';
    tm->tmItalic = m.italic ? 1 : 0;
    tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    // The pitch bit is set for variable-pitch fonts; every DejaVu font is TrueType (0x04).
    const bool fixed = m.aveCharWidth == m.maxCharWidth;
    // A font counts as fixed-pitch when its average and maximum widths agree. That gives 0x04 |
    // 0x30 = 0x34, against 0x01 | 0x04 | 0x20 = 0x25 for a variable one.
    tm->tmPitchAndFamily =
        static_cast<BYTE>((fixed ? 0 : 0x01) | 0x04 | (fixed ? FF_MODERN : FF_SWISS));
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

// ---- DrawTextW ----------------------------------------------------------------------------------

namespace {

// One output line after prefixes are removed and breaks applied; markFrom indexes this line's
// text, not the whole string.
struct Line {
    std::u16string text;
    LONG markFrom = -1; // index of the prefixed character, or -1
};

// Removes prefix marks: "&&" is one "&", "&x" marks x (the last mark counts).
std::u16string StripPrefixes(std::u16string_view in, LONG& mark) {
    std::u16string out;
    mark = -1;
    for (size_t i = 0; i < in.size(); ++i) {
        // "&File && E&xit" becomes "File & Exit" with mark 8, the x. A lone "&" at the very end
        // has nothing to mark and is kept as text.
        if (in[i] == u'&' && i + 1 < in.size()) {
            ++i;
            if (in[i] != u'&')
                mark = static_cast<LONG>(out.size());
        }
        out.push_back(in[i]);
    }
    return out;
}

LONG Extent(const text::Font& font, std::u16string_view s) {
    return text::GetTextExtent(font, s).cx;
}

// Breaks a paragraph into lines no wider than `width` at spaces (a word wider than the line
// stays whole on its own line).
void BreakWords(const text::Font& font, const std::u16string& paragraph, LONG width,
                std::vector<std::u16string>& lines) {
    // With every character 1 wide and a width of 6, "aaa bb cc" gives "aaa bb" (6 fits, 9 does
    // not) and then "cc". An empty paragraph gives one empty line.
    size_t start = 0;
    while (true) {
        size_t end = start;
        size_t lastFit = std::u16string::npos;
        while (end <= paragraph.size()) {
            const size_t space = paragraph.find(u' ', end);
            const size_t wordEnd = space == std::u16string::npos ? paragraph.size() : space;
            // Measures the whole candidate line from `start`, not word by word. The lastFit test
            // accepts the first word whatever its width; without it an overlong word would never
            // be placed.
            if (Extent(font, std::u16string_view(paragraph).substr(start, wordEnd - start)) >
                    width &&
                lastFit != std::u16string::npos)
                break;
            lastFit = wordEnd;
            if (wordEnd == paragraph.size())
                break;
            end = wordEnd + 1;
        }
        lines.push_back(paragraph.substr(start, lastFit - start));
        if (lastFit >= paragraph.size())
            return;
        start = lastFit;
        // The spaces at a break belong to neither line. Skipping them also guarantees progress,
        // since a break always falls on a space; if only spaces remain, no further line is added.
        while (start < paragraph.size() && paragraph[start] == u' ')
            ++start;
        if (start >= paragraph.size())
            return;
    }
}

} // namespace

int DrawTextW(HDC hdc, LPCWSTR string, int count, LPRECT rect, UINT format) {
    // Measuring needs only the device context's font; drawing needs its target too.
    Drawing d(hdc);
    // Looked up again because d.ok is also false for a context whose target cannot be resolved,
    // and DT_CALCRECT must still work there.
    DeviceContext* dc = FindDC(hdc);
    const bool calcOnly = (format & DT_CALCRECT) != 0;
    if (dc == nullptr || rect == nullptr || string == nullptr || (!d.ok && !calcOnly))
        return 0;
    size_t length = 0;
    if (count < 0) {
        while (string[length] != 0)
            ++length;
    } else {
        length = static_cast<size_t>(count);
    }
    auto font = OpenFontOf(*dc->state.font);
    if (!font)
        return 0;
    const text::FontMetrics metrics = text::GetMetrics(*font);
    const LONG lineHeight = metrics.height + metrics.externalLeading;

    LONG mark = -1;
    std::u16string all(string, length);
    // Tabs are expanded before prefixes are stripped, so `mark` counts positions in the final
    // text: for "a\t&b" it is 9.
    if (format & DT_EXPANDTABS) {
        std::u16string expanded;
        for (char16_t c : all)
            expanded.append(c == u'\t' ? std::u16string(8, u' ') : std::u16string(1, c));
        all = std::move(expanded);
    }
    if (!(format & DT_NOPREFIX))
        all = StripPrefixes(all, mark);

    const RECTL area{ClampCoord(rect->left), ClampCoord(rect->top), ClampCoord(rect->right),
                     ClampCoord(rect->bottom)};
    std::vector<Line> lines;
    const LONG width = area.right - area.left;
    if (format & DT_SINGLELINE) {
        Line line;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == u'\r' || all[i] == u'\n') {
                // Dropping a character ahead of the marked one shifts the mark left by one: in
                // "a\nb" with mark 2, the mark becomes 1 and still points to b.
                if (mark > static_cast<LONG>(line.text.size()))
                    --mark;
                continue;
            }
            line.text.push_back(all[i]);
        }
        line.markFrom = mark;
        lines.push_back(std::move(line));
    } else {
        // `start` may equal the size, so even an empty text yields one line.
        size_t start = 0;
        LONG consumed = 0; // characters of `all` before the current paragraph
        while (start <= all.size()) {
            size_t end = all.find(u'\n', start);
            if (end == std::u16string::npos)
                end = all.size();
            std::u16string paragraph = all.substr(start, end - start);
            if (!paragraph.empty() && paragraph.back() == u'\r')
                paragraph.pop_back();
            std::vector<std::u16string> pieces;
            if (format & DT_WORDBREAK)
                BreakWords(*font, paragraph, width, pieces);
            else
                pieces.push_back(paragraph);
            // The prefix mark is kept on the line that holds its character.
            size_t searchFrom = 0;
            for (auto& piece : pieces) {
                Line line;
                // BreakWords drops only spaces between pieces, so each is found again in order.
                // Searching from the end of the previous piece keeps repeated words, as in "go
                // go", from matching the first one twice.
                const size_t at = paragraph.find(piece, searchFrom);
                const LONG offset = static_cast<LONG>(at == std::u16string::npos ? 0 : at);
                searchFrom = at == std::u16string::npos ? searchFrom : at + piece.size();
                const LONG local = mark - consumed - offset;
                if (mark >= 0 && local >= 0 && local < static_cast<LONG>(piece.size()))
                    line.markFrom = local;
                line.text = std::move(piece);
                lines.push_back(std::move(line));
            }
            // Counts the line feed and any carriage return removed from the paragraph, to stay in
            // step with `mark`. For "ab\r\ncd" with mark 5, consumed becomes 4 and the mark falls
            // on index 1 of "cd".
            consumed += static_cast<LONG>(end - start) + 1;
            if (end == all.size())
                break;
            start = end + 1;
        }
    }

    const LONG textHeight = lineHeight * static_cast<LONG>(lines.size());
    LONG top = area.top;
    // Vertical alignment applies to a single line only. A 16-pixel line in a 40-pixel rectangle
    // starts 12 down when centred and 24 down at the bottom; a line taller than the rectangle
    // starts above it.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = area.top + (area.bottom - area.top - textHeight) / 2;
        else if (format & DT_BOTTOM)
            top = area.bottom - textHeight;
    }
    // Only the right and bottom edges are rewritten, so the rectangle shrinks or grows to the
    // widest line and the total height; nothing is drawn.
    if (calcOnly) {
        LONG widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, Extent(*font, line.text));
        rect->right = AddSat(area.left, widest);
        rect->bottom = AddSat(area.top, textHeight);
        return textHeight;
    }
    // The edges are sorted, so a rectangle given with swapped edges still clips to the area it
    // spans.
    const RECTL clip = RectOrdered(area.left, area.top, area.right, area.bottom);
    LONG y = top;
    for (const Line& line : lines) {
        const LONG lineWidth = Extent(*font, line.text);
        LONG x = area.left;
        // A line wider than the rectangle gets a negative offset here and sticks out equally on
        // both sides, where the clip cuts it unless DT_NOCLIP is set.
        if (format & DT_CENTER)
            x = area.left + (width - lineWidth) / 2;
        else if (format & DT_RIGHT)
            x = area.right - lineWidth;
        TextJob job;
        job.font = font.get();
        job.logFont = &dc->state.font->logFont;
        job.x = x;
        job.y = y;
        job.string = line.text;
        job.clip = (format & DT_NOCLIP) ? nullptr : &clip;
        if (line.markFrom >= 0) {
            const std::u16string_view view(line.text);
            // The mark runs from the width of the text before the character to the width including
            // it: with 7-pixel characters, index 2 is underlined from 14 to 21.
            job.markFrom = Extent(*font, view.substr(0, static_cast<size_t>(line.markFrom)));
            job.markTo = Extent(*font, view.substr(0, static_cast<size_t>(line.markFrom) + 1));
        }
        // DrawString cuts the target's clip to the job's, so each line gets the original target
        // back.
        Target saved = d.target;
        const BOOL ok = DrawString(d, job);
        d.target = std::move(saved);
        if (!ok)
            return 0;
        y += lineHeight;
    }
    // For these alignments the result is the distance from the rectangle's top to the end of the
    // text: 12 + 16 = 28 for the centred line above.
    if (format & (DT_VCENTER | DT_BOTTOM))
        return (top - area.top) + textHeight;
    return textHeight;
}
