// Text on memory device contexts: where ExtTextOutW draws (glyphs in the text colour, opaque
// backgrounds, clipping), extents and metrics, and DrawTextW's measuring, alignment, word
// breaks and prefixes.
#include "gdi_test_support.h"

using namespace gdi_test;

namespace {

// At 32 bits the pixel values are plain 0x00RRGGBB numbers, which the constants below rely on.
const Format k32 = AllFormats()[7];
constexpr ULONG kWhite = 0x00FFFFFF;
// A pixel value, not a COLORREF: the text colour RGB(255, 0, 0) is stored as this number.
constexpr ULONG kRed = 0x00FF0000;
constexpr ULONG kBlue = 0x000000FF;

// The box of the pixels that differ from `background` (empty when none).
RECT Changed(const Canvas& canvas, ULONG background) {
    // Starts inside out, so if no pixel differs left stays at the width and right at 0. That is
    // why left < right tells whether anything was drawn.
    RECT box{canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.At(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                // Right and bottom lie one past the last changed pixel, as usual for a RECT, so
                // they compare directly with position plus extent.
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// The caller owns the font and must select another one before deleting it. Negative heights give
// the character height, without internal leading.
HFONT MakeFont(LONG height, LONG weight = FW_NORMAL, BYTE underline = 0) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfUnderline = underline;
    return CreateFontIndirectW(&lf);
}

TEST(GdiText, ExtTextOutDrawsGlyphsInTheTextColourInsideTheCell) {
    Canvas canvas(k32, 80, 30);
    ASSERT_TRUE(canvas.Valid());
    HDC dc = canvas.dc();
    canvas.Fill(kWhite);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    // A capital, a small letter and one with a descender, so the ink reaches both above and below
    // the baseline region.
    const std::u16string text = u"Hxg";
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), 3, &extent));
    ASSERT_TRUE(ExtTextOutW(dc, 10, 5, 0, nullptr, text.c_str(), 3, nullptr));
    const RECT ink = Changed(canvas, kWhite);
    ASSERT_LT(ink.left, ink.right) << "something was drawn";
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + extent.cx);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 5 + extent.cy);
    // Only the two pure colours may appear, so blended edge pixels would fail here.
    for (ULONG v : canvas.Pixels())
        ASSERT_TRUE(v == kWhite || v == kRed);

    // Opaque: the whole cell is background or glyph.
    canvas.Fill(0);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 255));
    ASSERT_TRUE(ExtTextOutW(dc, 10, 5, 0, nullptr, text.c_str(), 3, nullptr));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            // The measured extent placed at (10, 5), with the right and bottom edges excluded.
            // Outside it the zero fill must be untouched.
            const bool cell = x >= 10 && x < 10 + extent.cx && y >= 5 && y < 5 + extent.cy;
            const ULONG v = canvas.At(x, y);
            if (cell)
                ASSERT_TRUE(v == kBlue || v == kRed) << x << "," << y;
            else
                ASSERT_EQ(v, 0u) << x << "," << y;
        }
}

TEST(GdiText, OpaqueAndClippedRectangles) {
    Canvas canvas(k32, 80, 30);
    HDC dc = canvas.dc();
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    // The background mode stays transparent to show that ETO_OPAQUE alone fills the rectangle.
    SetBkMode(dc, TRANSPARENT);
    canvas.Fill(0);
    // The text starts at x=10 and the rectangle ends at 14, so four columns of the first glyph's
    // cell are left. The fill covers the full height, not just the text's cell.
    const RECT rect{0, 0, 14, 30};
    ASSERT_TRUE(ExtTextOutW(dc, 10, 5, ETO_OPAQUE | ETO_CLIPPED, &rect, u"WWWW", 4, nullptr));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 80; ++x) {
            const ULONG v = canvas.At(x, y);
            if (x < 14)
                ASSERT_TRUE(v == kBlue || v == kRed) << x << "," << y;
            else
                ASSERT_EQ(v, 0u) << x << "," << y;
        }
    EXPECT_NE(Changed(canvas, kBlue).right, 0) << "glyphs inside the rectangle";
}

TEST(GdiText, ExtentsAddUpAndWidthsMoveGlyphs) {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE ab{}, a{}, b{}, none{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"ab", 2, &ab));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"a", 1, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"b", 1, &b));
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"", 0, &none));
    // Widths simply add up, so no kerning is applied between the two characters.
    EXPECT_EQ(ab.cx, a.cx + b.cx);
    EXPECT_EQ(none.cx, 0);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(ab.cy, tm.tmHeight);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // A negative count has to be refused, while the count of 0 above succeeds with no width.
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"a", -1, &a));

    HFONT big = MakeFont(-30, FW_BOLD);
    HGDIOBJ old = SelectObject(dc, big);
    TEXTMETRICW bigTm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &bigTm));
    EXPECT_GT(bigTm.tmHeight, tm.tmHeight);
    EXPECT_GE(bigTm.tmWeight, FW_BOLD);
    SelectObject(dc, old);
    DeleteObject(big);
    DeleteDC(dc);

    // Widths given per character place each glyph.
    Canvas canvas(k32, 120, 20);
    canvas.Fill(kWhite);
    SetBkMode(canvas.dc(), TRANSPARENT);
    // Each entry is the distance to the next glyph's origin, so the second "l" starts at x=60.
    // With the font's own widths both would sit near the left edge.
    const int dx[2] = {60, 10};
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), 0, 0, 0, nullptr, u"ll", 2, dx));
    const RECT ink = Changed(canvas, kWhite);
    EXPECT_GE(ink.right, 60);
    EXPECT_LT(ink.left, 10);
}

TEST(GdiText, UnderlinedFontsDrawALineUnderTheText) {
    Canvas plain(k32, 60, 30), underlined(k32, 60, 30);
    // Same height and weight in both fonts, so the underline is the one attribute that differs.
    HFONT normal = MakeFont(-16);
    HFONT line = MakeFont(-16, FW_NORMAL, 1);
    SelectObject(plain.dc(), normal);
    SelectObject(underlined.dc(), line);
    for (Canvas* c : {&plain, &underlined}) {
        c->Fill(kWhite);
        SetBkMode(c->dc(), TRANSPARENT);
        ASSERT_TRUE(ExtTextOutW(c->dc(), 2, 2, 0, nullptr, u"ooo", 3, nullptr));
    }
    // The underline is a full row of text-coloured pixels under "ooo"; plain text has none.
    auto fullRow = [](const Canvas& c) {
        for (int y = 0; y < c.height(); ++y) {
            int run = 0;
            for (int x = 0; x < c.width(); ++x) {
                // Black is the default text colour, 0 as a pixel value. Any other pixel ends the
                // run, so gaps between letters reset it.
                run = c.At(x, y) == 0 ? run + 1 : 0;
                // The limit must be longer than any horizontal stroke in "ooo", which the check on
                // the plain canvas confirms, yet shorter than the underline.
                if (run >= 15)
                    return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(fullRow(plain));
    EXPECT_TRUE(fullRow(underlined));
    // The canvases outlive the fonts, so a stock font is selected before the two are deleted.
    SelectObject(plain.dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(underlined.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(normal);
    DeleteObject(line);
}

TEST(GdiText, DrawTextMeasuresAlignsAndBreaks) {
    Canvas canvas(k32, 100, 60);
    HDC dc = canvas.dc();
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE word{};
    GetTextExtentPoint32W(dc, u"Word", 4, &word);

    // DT_CALCRECT draws nothing and grows the rectangle from its top left corner, so an empty one
    // at (5, 5) is enough.
    RECT calc{5, 5, 5, 5};
    EXPECT_EQ(DrawTextW(dc, u"Word", -1, &calc, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
    EXPECT_EQ(calc.right - calc.left, word.cx);
    EXPECT_EQ(calc.bottom - calc.top, tm.tmHeight);
    // A prefix mark takes no room; without prefix processing it is a character.
    RECT prefixed{0, 0, 0, 0};
    DrawTextW(dc, u"&Word", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(prefixed.right, word.cx);
    RECT literal{0, 0, 0, 0};
    DrawTextW(dc, u"&Word", -1, &literal, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_GT(literal.right, word.cx);

    // Word breaks: three words that do not fit side by side make three lines.
    SIZE three{};
    GetTextExtentPoint32W(dc, u"Word Word", 9, &three);
    // One pixel less than "Word Word" needs, so each line can hold just one word.
    RECT narrow{0, 0, three.cx - 1, 0};
    EXPECT_EQ(DrawTextW(dc, u"Word Word Word", -1, &narrow, DT_CALCRECT | DT_WORDBREAK),
              3 * tm.tmHeight);
    RECT lines{0, 0, 100, 0};
    // The pair \r\n counts as a single break; counted as two it would give four lines.
    EXPECT_EQ(DrawTextW(dc, u"a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);

    // The expected places follow from the box (10, 10, 90, 50) used in the loop, 80 wide and 40
    // high. A cell 30 wide would be centred at 10 + 50 / 2 = 35.
    struct Case {
        UINT format;
        LONG left; // where the text's cell starts
        LONG top;
    } cases[] = {
        {DT_LEFT | DT_SINGLELINE, 10, 10},
        {DT_RIGHT | DT_SINGLELINE, 90 - word.cx, 10},
        {DT_CENTER | DT_SINGLELINE, 10 + (80 - word.cx) / 2, 10},
        {DT_VCENTER | DT_SINGLELINE, 10, 10 + (40 - tm.tmHeight) / 2},
        {DT_BOTTOM | DT_SINGLELINE, 10, 50 - tm.tmHeight},
    };
    for (const Case& c : cases) {
        // The same text drawn by ExtTextOutW at the expected place gives the same pixels.
        Canvas expected(k32, 100, 60);
        expected.Fill(kWhite);
        SetBkMode(expected.dc(), TRANSPARENT);
        ExtTextOutW(expected.dc(), c.left, c.top, 0, nullptr, u"Word", 4, nullptr);
        canvas.Fill(kWhite);
        RECT box{10, 10, 90, 50};
        EXPECT_GT(DrawTextW(dc, u"Word", 4, &box, c.format), 0);
        // Comparing whole canvases also catches stray pixels outside the expected cell.
        EXPECT_EQ(canvas.Pixels(), expected.Pixels()) << std::hex << c.format;
    }
    // Text is clipped to the rectangle unless DT_NOCLIP.
    canvas.Fill(kWhite);
    // Only 3 pixels wide, less than the word, so clipping shows as ink that ends by x=13.
    RECT tiny{10, 10, 13, 50};
    DrawTextW(dc, u"Word", 4, &tiny, DT_LEFT);
    EXPECT_LE(Changed(canvas, kWhite).right, 13);
    // Cleared again, so that ink beyond x=13 can come only from the call with DT_NOCLIP.
    canvas.Fill(kWhite);
    DrawTextW(dc, u"Word", 4, &tiny, DT_LEFT | DT_NOCLIP);
    EXPECT_GT(Changed(canvas, kWhite).right, 13);
}

} // namespace
