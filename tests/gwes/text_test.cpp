// Fonts, metrics and text masks with FreeType and the DejaVu fonts.
#include "eng_test_support.h"
#include "eng_text.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

namespace text = gwes::text;
namespace eng = gwes::eng;
using engtest::Callbacks;
using engtest::GuardedSurface;

// Callers name only what differs from an upright sans face of weight 400. The result is null when
// no font file can serve the request, so the tests that depend on a particular font assert it
// before they dereference it.
std::shared_ptr<const text::Font> Open(LONG height, LONG weight = 400, bool italic = false,
                                       std::u16string face = u"Tahoma") {
    text::FontDesc desc;
    desc.height = height;
    desc.weight = weight;
    desc.italic = italic;
    desc.faceName = std::move(face);
    return text::OpenFont(desc);
}

// A rendered mask as rows of booleans.
struct Mask {
    // Pixels are read as bits[y][x], row first; there are height rows of width entries each.
    LONG width, height;
    std::vector<std::vector<bool>> bits;
    RECTL Box() const { // the box of the set pixels
        // The box starts inside out, so the first set pixel replaces all four sides. Right and
        // bottom are exclusive: a lone pixel at (3, 4) gives {3, 4, 4, 5}. A mask without ink
        // keeps the inverted start value, so a caller that indexes the row bottom - 1 must have
        // ink, or it would read row -1.
        RECTL box{width, height, 0, 0};
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                if (bits[y][x])
                    box = RECTL{std::min(box.left, x), std::min(box.top, y),
                                std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
        return box;
    }
    size_t Count() const {
        size_t n = 0;
        for (const auto& row : bits)
            n += static_cast<size_t>(std::count(row.begin(), row.end(), true));
        return n;
    }
};

// Draws s into a cleared surface of 1 bit per pixel, with the pen starting at originX and the
// glyphs standing on row baseline, and copies the pixels out. Empty advances leave the steps to
// the font; otherwise they replace its widths.
Mask Render(const text::Font& font, std::u16string_view s, LONG width, LONG height, LONG originX,
            LONG baseline, const std::vector<LONG>& advances = {}) {
    GuardedSurface surface(1, width, height);
    surface.Fill(0);
    EXPECT_TRUE(text::DrawTextMask(font, s, surface.so(), originX, baseline, advances));
    Mask mask{width, height, {}};
    for (LONG y = 0; y < height; ++y) {
        mask.bits.emplace_back();
        for (LONG x = 0; x < width; ++x)
            mask.bits.back().push_back(surface.Get(x, y) != 0);
    }
    // Nothing outside the mask's pixels changed.
    GuardedSurface untouched(1, width, height);
    untouched.Fill(0);
    // The second surface receives the same pixels through Set, so the two agree at every pixel of
    // the mask. A difference that remains was therefore written outside of it.
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x)
            untouched.Set(x, y, surface.Get(x, y));
    EXPECT_EQ(engtest::FirstDifference(surface, untouched), "");
    return mask;
}

TEST(Text, MetricsFollowTheRequestedHeight) {
    const auto character = Open(-20);
    ASSERT_NE(character, nullptr);
    const text::FontMetrics m = text::GetMetrics(*character);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    // The 20 asked for is the height without the internal leading: a cell that came out 24 high
    // would have a leading of 4.
    EXPECT_EQ(m.internalLeading, m.height - 20); // negative: the character height
    EXPECT_GT(m.internalLeading, 0);
    EXPECT_GT(m.ascent, m.descent);
    EXPECT_GT(m.descent, 0);
    EXPECT_GT(m.aveCharWidth, 5);
    EXPECT_GT(m.maxCharWidth, m.aveCharWidth);

    const auto cell = Open(24);
    ASSERT_NE(cell, nullptr);
    const text::FontMetrics c = text::GetMetrics(*cell);
    EXPECT_EQ(c.height, 24); // positive: the cell height
    EXPECT_EQ(c.ascent + c.descent, 24);
    // With a positive height the leading is part of the 24, so the characters themselves must come
    // out smaller.
    EXPECT_LT(c.height - c.internalLeading, 24);

    const auto fallback = Open(0);
    ASSERT_NE(fallback, nullptr);
    // Height 0 asks for the default size, which has a character height of 12, as -12 would
    // request.
    EXPECT_EQ(text::GetMetrics(*fallback).height - text::GetMetrics(*fallback).internalLeading, 12);
    EXPECT_EQ(text::GetTextExtent(*character, u"Ab").cy, m.height);
}

TEST(Text, AnIIsASolidVerticalBarStandingOnTheBaseline) {
    const auto font = Open(-40);
    ASSERT_NE(font, nullptr);
    // The pen starts at column 10 and the baseline is row 45, which leaves room on every side, so
    // the box below is that of an uncut glyph.
    const Mask mask = Render(*font, u"I", 60, 60, 10, 45);
    const RECTL box = mask.Box();
    // Every pixel of the box is set: one solid bar.
    EXPECT_EQ(mask.Count(), static_cast<size_t>((box.right - box.left) * (box.bottom - box.top)));
    EXPECT_EQ(box.bottom, 45); // the last row is the one above the baseline
    // DejaVu Sans capitals are 0.729 em tall.
    EXPECT_GE(box.bottom - box.top, 28);
    // At a character height of 40 that is 0.729 x 40 = 29.16 rows; the range 28 to 30 leaves about
    // a pixel for rounding.
    EXPECT_LE(box.bottom - box.top, 30);
    EXPECT_GE(box.right - box.left, 3);
    EXPECT_LE(box.right - box.left, 8);
    // Ink bounds are relative to the pen and the baseline, with y growing downwards. A bar whose
    // top row is 16 in the mask has ink.top = 16 - 45 = -29, and a glyph standing on the baseline
    // has bottom 0.
    const RECTL ink = text::GetInkBounds(*font, u"I");
    EXPECT_EQ(ink.left + 10, box.left);
    EXPECT_EQ(ink.top + 45, box.top);
    EXPECT_EQ(ink.bottom, 0);
}

TEST(Text, FaceNamesWeightAndSlantChooseTheFile) {
    struct Choice {
        std::u16string face;
        LONG weight;
        bool italic;
        const char* file;
    };
    // The rows 599 and 600 pin the limit at which a bold file is chosen. An empty face falls back
    // to the sans files, and "courier" shows that neither the full name nor its case is needed.
    const Choice choices[] = {
        {u"Tahoma", 400, false, "DejaVuSans.ttf"},
        {u"MS Sans Serif", 400, false, "DejaVuSans.ttf"},
        {u"", 700, false, "DejaVuSans-Bold.ttf"},
        {u"Tahoma", 599, true, "DejaVuSans-Oblique.ttf"},
        {u"Courier New", 400, false, "DejaVuSansMono.ttf"},
        {u"courier", 600, true, "DejaVuSansMono-BoldOblique.ttf"},
        {u"Times New Roman", 400, false, "DejaVuSerif.ttf"},
        {u"Times New Roman", 400, true, "DejaVuSerif-Italic.ttf"},
    };
    for (const Choice& c : choices) {
        const auto font = Open(-12, c.weight, c.italic, c.face);
        ASSERT_NE(font, nullptr);
        // Only the file name is compared, because the folder depends on where the fonts are
        // installed.
        EXPECT_EQ(text::FontFile(*font).filename().string(), c.file);
    }
    const auto regular = Open(-16), bold = Open(-16, 700);
    EXPECT_GT(text::GetTextExtent(*bold, u"Hello, World").cx,
              text::GetTextExtent(*regular, u"Hello, World").cx);
    // A monospaced face steps every character alike.
    const auto mono = Open(-20, 400, false, u"Courier New");
    EXPECT_EQ(text::GetTextExtent(*mono, u"iiii").cx, text::GetTextExtent(*mono, u"MMMM").cx);
    // The two widths may be rounded separately, so a difference of one pixel is accepted.
    EXPECT_NEAR(text::GetTextExtent(*mono, u"M").cx, text::GetMetrics(*mono).aveCharWidth, 1);
}

TEST(Text, ExtentIsTheSumOfTheAdvancesTheRendererSteps) {
    const auto font = Open(-30);
    ASSERT_NE(font, nullptr);
    std::vector<LONG> advances;
    // The optional vector receives one advance for each UTF-16 unit of the string.
    const SIZE av = text::GetTextExtent(*font, u"AV", &advances);
    ASSERT_EQ(advances.size(), 2u);
    // A and V are a pair that kerning would normally pull together, so an extent equal to the two
    // single widths shows that none is applied.
    EXPECT_EQ(av.cx, text::GetTextExtent(*font, u"A").cx + text::GetTextExtent(*font, u"V").cx);
    EXPECT_EQ(av.cx, advances[0] + advances[1]); // no kerning

    // A surrogate pair is one character; its second unit advances nothing.
    std::vector<LONG> pair;
    // The string has four units: a, the two halves of the pair, and b. The first half at index 1
    // carries the advance of the whole character.
    text::GetTextExtent(*font, u"a\U0001F600b", &pair);
    ASSERT_EQ(pair.size(), 4u);
    EXPECT_GT(pair[1], 0);
    EXPECT_EQ(pair[2], 0);

    // Two I's: the second bar is one advance to the right; given widths move it.
    const LONG step = text::GetTextExtent(*font, u"I").cx;
    // Finds the left edges of the bars along the lowest inked row: a set pixel counts when its
    // left neighbour is clear. The test for x == 0 comes first so that column -1 is never read.
    auto bars = [](const Mask& m) {
        std::vector<LONG> starts;
        const LONG row = m.Box().bottom - 1;
        for (LONG x = 0; x < m.width; ++x)
            if (m.bits[row][x] && (x == 0 || !m.bits[row][x - 1]))
                starts.push_back(x);
        return starts;
    };
    const auto natural = bars(Render(*font, u"II", 80, 40, 5, 32));
    ASSERT_EQ(natural.size(), 2u);
    EXPECT_EQ(natural[1] - natural[0], step);
    const auto spaced = bars(Render(*font, u"II", 80, 40, 5, 32, {25, 25}));
    ASSERT_EQ(spaced.size(), 2u);
    EXPECT_EQ(spaced[1] - spaced[0], 25);
    // Given widths set the distance to the next glyph only, so the first bar stays where it was.
    EXPECT_EQ(spaced[0], natural[0]);

    // Glyphs hanging off the mask are cut, not written elsewhere.
    const Mask cut = Render(*font, u"WWW", 20, 10, -7, 15);
    // The pen starts 7 pixels left of the mask and the baseline is below its last row, 9. A W
    // about 22 rows tall also reaches above row 0, and three of them run past column 19, so all
    // four edges cut. Render has already compared the surroundings.
    EXPECT_GT(cut.Count(), 0u);
    GuardedSurface eight(8, 10, 10);
    // Masks are drawn at 1 bit per pixel only; a surface of 8 is refused.
    EXPECT_FALSE(text::DrawTextMask(*font, u"W", eight.so(), 0, 8));
}

TEST(Text, MissingFontsFailAndPartialSetsSynthesiseStyles) {
    // Opened before the folders change, because its file is the one copied below and its use after
    // the change is part of the test.
    const auto system = Open(-12);
    ASSERT_NE(system, nullptr);
    const std::filesystem::path sans = text::FontFile(*system);
    std::string pattern = (std::filesystem::temp_directory_path() / "fonts-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the folder's name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    // The font folders are shared by the whole process. A failed ASSERT returns from the test at
    // once, so the destructor does the reset on every way out.
    struct Restore {
        ~Restore() { text::SetFontFolders({}); }
    } restore;

    text::SetFontFolders({folder});
    // The same description was opened as system a moment ago; a null result shows that a font
    // opened earlier is not handed out once the folders have changed.
    EXPECT_EQ(Open(-12), nullptr);
    EXPECT_EQ(Open(-12, 700, true, u"Courier New"), nullptr);
    EXPECT_NE(text::GetTextExtent(*system, u"still usable").cx, 0); // opened fonts live on

    std::filesystem::create_directories(folder / "nested");
    // The copy goes one level down, so finding it requires a search of subfolders as well.
    std::filesystem::copy_file(sans, folder / "nested" / "DejaVuSans.ttf");
    text::SetFontFolders({folder});
    const auto regular = Open(-30), bold = Open(-30, 700), italic = Open(-30, 400, true),
               mono = Open(-30, 400, false, u"Courier New");
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(italic, nullptr);
    ASSERT_NE(mono, nullptr);
    // With a single file present, weight, slant and the monospaced face all fall back to it; bold
    // and italic must then be produced from the regular outlines.
    for (const auto& f : {regular, bold, italic, mono})
        EXPECT_EQ(text::FontFile(*f).filename(), "DejaVuSans.ttf");
    EXPECT_GT(text::GetTextExtent(*bold, u"Hello").cx, text::GetTextExtent(*regular, u"Hello").cx);
    // The sheared I leans right: its top row starts further right than its bottom row.
    const Mask lean = Render(*italic, u"I", 60, 50, 10, 40);
    const RECTL box = lean.Box();
    // Gives the column of the first set pixel, or the row's width if there is none. Both rows
    // asked for below bound the box and so contain ink.
    auto firstSet = [&](LONG y) {
        return static_cast<LONG>(std::find(lean.bits[y].begin(), lean.bits[y].end(), true) -
                                 lean.bits[y].begin());
    };
    EXPECT_GE(firstSet(box.top) - firstSet(box.bottom - 1), 3);
    std::filesystem::remove_all(folder);
}

TEST(Text, ConcurrentRenderingGivesTheSameMasks) {
    const auto font = Open(-17, 700);
    ASSERT_NE(font, nullptr);
    const std::u16string line = u"The quick brown fox jumps over the lazy dog 0123456789";
    const Mask reference = Render(*font, line, 600, 30, 2, 22);
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so the counters need no lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const auto again = Open(-17, 700); // the cache hands out the same font
                GuardedSurface surface(1, 600, 30);
                surface.Fill(0);
                text::DrawTextMask(*again, line, surface.so(), 2, 22);
                for (LONG y = 0; y < 30; ++y)
                    for (LONG x = 0; x < 600; ++x)
                        if ((surface.Get(x, y) != 0) != reference.bits[y][x])
                            ++mismatches[t];
            }
        });
    }
    // The joins must come before the counters are read, and before the locals that the threads
    // refer to go away.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// The string's mask through the text recipe: the colour exactly where the glyphs are.
TEST(Text, TheTextRecipeColoursOnlyTheInk) {
    const auto font = Open(-14);
    ASSERT_NE(font, nullptr);
    eng::Bitmap mask;
    ASSERT_TRUE(mask.Create(BMF_1BPP, 40, 18));
    ASSERT_TRUE(text::DrawTextMask(*font, u"Hi!", mask.Surface(), 1, 14));
    GuardedSurface target(16, 50, 20);
    target.Fill(0xFFFF);
    // The target is 40 x 18, the size of the mask, so one mask pixel maps to one target pixel.
    RECTL trg{5, 1, 45, 19};
    POINTL at{0, 0};
    engtest::TestBrush color = engtest::SolidBrush(0x001F);
    ASSERT_TRUE(eng::BitBlt(Callbacks(), target.so(), nullptr, mask.Surface(), nullptr, nullptr,
                            &trg, nullptr, &at, &color.bo, nullptr, eng::kTextRop));
    const auto* bits = mask.Bits();
    size_t ink = 0;
    for (LONG y = 0; y < 20; ++y) {
        for (LONG x = 0; x < 50; ++x) {
            const bool inside = x >= 5 && x < 45 && y >= 1 && y < 19;
            const LONG mx = x - 5, my = y - 1;
            // Mask bits run from the highest to the lowest in each byte. For target (15, 3), mx =
            // 10 and my = 2: byte 2 * lDelta + 1, shifted right by 5. The check of inside comes
            // first, since outside the box the index could be negative.
            const bool set =
                inside && ((bits[my * mask.Surface()->lDelta + mx / 8] >> (7 - mx % 8)) & 1);
            ink += set;
            ASSERT_EQ(target.Get(x, y), set ? 0x001Fu : 0xFFFFu) << x << "," << y;
        }
    }
    // An empty mask would pass every pixel check above, so some ink is required.
    EXPECT_GT(ink, 20u);
}

} // namespace
