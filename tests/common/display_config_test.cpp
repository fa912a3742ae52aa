// The configuration record: layout, text form writer and reader, field tokenizer.
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DisplayConfig.h"
#include "pphost.h"
#include "record_test_support.h"

namespace {

using common_tests::kRecordIntegers;
using common_tests::SetInteger;

// Checks the text form of a configuration record, in which a name, fourteen integers, a reserved
// text and two more integers are separated by bars. Most tests send a record through Format, a
// text through Parse, or one through both, and compare all bytes of the result. Buffers are filled
// with a known pattern first, so that a field left unset or a write outside the record shows. The
// last tests turn to NextField, the tokenizer, which keeps its place in the text between calls.
std::u16string Format(const DisplayConfig& config) {
    WCHAR text[CONFIG_TEXT_CHARS];
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_TRUE(FormatDisplayConfig(text, config));
    return text;
}

// Takes the text by value because the parser wants a writable buffer. The 0xA5 fill proves that
// fields absent from the text are set by the parser and do not merely happen to be zero.
DisplayConfig Parse(std::u16string text) {
    DisplayConfig config;
    std::memset(&config, 0xA5, sizeof config);
    EXPECT_TRUE(ParseDisplayConfig(config, text.data()));
    return config;
}

DisplayConfig Initial() {
    DisplayConfig config;
    InitDisplayConfig(config);
    return config;
}

// Covers the units behind each text's NUL too, so the parser must leave them zero for a record to
// match one built from InitDisplayConfig.
bool SameRecord(const DisplayConfig& a, const DisplayConfig& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record whose every byte is known, inside a buffer whose guard bytes must stay untouched.
struct GuardedRecord {
    // A multiple of the array's alignment of 8, so the record that starts right behind the front
    // guard is aligned as well.
    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kFill = 0xCD;
    alignas(8) unsigned char bytes[kGuard + sizeof(DisplayConfig) + kGuard];

    // Fills the record along with the guards, so the parser gets no help from memory that is
    // already zero.
    GuardedRecord() { std::memset(bytes, kFill, sizeof bytes); }
    DisplayConfig& record() { return *reinterpret_cast<DisplayConfig*>(bytes + kGuard); }
    bool guardsIntact() const {
        // Walks both guards at once: i = 0 looks at the very first and the very last byte, and i =
        // 63 at the two bytes next to the record.
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kFill || bytes[sizeof bytes - 1 - i] != kFill)
                return false;
        return true;
    }
};

TEST(DisplayConfig, InitialStateIsSize164AndAllZero) {
    DisplayConfig config;
    std::memset(&config, 0xFF, sizeof config);
    InitDisplayConfig(config);
    // The size follows from the fields: 4 bytes for Size, 64 for 32 name units, 56 for fourteen
    // integers, 32 for 16 reserved units and 8 for the last two integers make 164.
    EXPECT_EQ(config.Size, 164u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&config);
    for (size_t i = sizeof config.Size; i < sizeof config; ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(DisplayConfig, FormatsEveryFieldInOrder) {
    DisplayConfig config = Initial();
    std::u16string name = u"Landscape 480";
    std::copy(name.begin(), name.end(), config.Name);
    config.Width = 480;
    config.Height = 360;
    config.Rotation = 90;
    config.Flags = 1;
    config.TextEmphasis = 50;
    EXPECT_EQ(Format(config), u"Landscape 480|480|360|90|1|0|50|0|0|0|0|0|0|0|0||0|0");
    EXPECT_EQ(Format(Initial()), u"|0|0|0|0|0|0|0|0|0|0|0|0|0|0||0|0");

    // Each integer in its own place, negative values and flag bits as signed decimal.
    LONG* integers[] = {&config.Width,         &config.Height,       &config.Rotation,
                        &config.Reserved1,     &config.TextEmphasis, &config.Reserved2,
                        &config.Output,        &config.OutputWidth,  &config.OutputHeight,
                        &config.Reserved3,     &config.Reserved4,    &config.OutputBitsPerPixel,
                        &config.OutputRefresh, &config.Reserved5,    &config.Reserved6};
    // Gives each integer a different value, so two swapped fields cannot cancel out. Flags is not
    // in the table, which is why the expected text has it between -3 and -4.
    for (size_t i = 0; i < std::size(integers); ++i)
        *integers[i] = -static_cast<LONG>(i + 1);
    // The high bit makes the number negative in text: -2147483648 + 73 is -2147483575.
    config.Flags = 0x80000049u;
    std::u16string reserved = u"Rsv";
    std::copy(reserved.begin(), reserved.end(), config.ReservedText);
    EXPECT_EQ(Format(config),
              u"Landscape 480|-1|-2|-3|-2147483575|-4|-5|-6|-7|-8|-9|-10|-11|-12|-13|Rsv|-14|-15");
}

TEST(DisplayConfig, LongestRecordFitsTheTextBuffer) {
    DisplayConfig config = Initial();
    std::fill_n(config.Name, CONFIG_NAME_CHARS - 1, u'N');
    std::fill_n(config.ReservedText, CONFIG_RESERVED_TEXT_CHARS - 1, u'R');
    for (size_t i = 0; i < kRecordIntegers; ++i)
        SetInteger(config, i, INT32_MIN);
    config.Reserved5 = config.Reserved6 = INT32_MIN;
    std::u16string text = Format(config);
    // Texts of 31 and 15 units, sixteen integers of 11 characters each and 17 separators add up to
    // 239, so the buffer needs room for 240 units with the NUL. A new or longer field changes this
    // sum.
    EXPECT_EQ(text.size(), 239u);
    EXPECT_TRUE(SameRecord(Parse(text), config));
}

// A record that arrives in binary may hold texts without a NUL: the writer stops at the end of
// the field and never shows the bytes that follow it.
TEST(DisplayConfig, FormatStopsAtTheEndOfUnterminatedTexts) {
    DisplayConfig config = Initial();
    // Fills the last unit too, leaving no NUL. The writer is still expected to give 31 characters,
    // not 32, the most that a terminated name can hold.
    std::fill(std::begin(config.Name), std::end(config.Name), u'A');
    std::fill(std::begin(config.ReservedText), std::end(config.ReservedText), u'C');
    // Letters in the integers that follow, so that reading past a field would show.
    config.Width = 0x00420042;
    // Lies directly behind the reserved text and would read as DD, as Width would read as BB
    // behind the name. Both must appear only as numbers, here 4456516.
    config.Reserved5 = 0x00440044;
    std::u16string text = Format(config);
    EXPECT_EQ(text, std::u16string(31, u'A') + u"|4325442|0|0|0|0|0|0|0|0|0|0|0|0|0|" +
                        std::u16string(15, u'C') + u"|4456516|0");
}

struct ParseCase {
    const char* label;
    std::u16string text;
    std::u16string name;
    std::vector<LONG> leading; // Width, Height, Rotation, Flags, ... as far as given
};

// CTest lists each case by its label, not by the bytes of the record.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.label;
}

class ParseCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCases, FillsTheGivenFieldsAndLeavesTheRestInitial) {
    const ParseCase& c = GetParam();
    DisplayConfig expected = Initial();
    std::copy(c.name.begin(), c.name.end(), expected.Name);
    // Integers beyond the given ones keep the zero from Initial, which is what the parser must
    // produce for fields missing from the text.
    for (size_t i = 0; i < c.leading.size(); ++i)
        SetInteger(expected, i, c.leading[i]); // Flags included
    DisplayConfig parsed = Parse(c.text);
    EXPECT_TRUE(SameRecord(parsed, expected)) << host::ToUtf8(Format(parsed));
}

// Neighbouring separators are not merged, so A||360 leaves the width 0 and puts 360 in the height.
// A number skips leading blanks, takes a sign and stops at the first other character: 12abc gives
// 12 and x gives 0. A name of 40 characters is cut to 31 without shifting the fields, so the 5
// behind it is still the width.
INSTANTIATE_TEST_SUITE_P(
    DisplayConfig, ParseCases,
    ::testing::Values(
        ParseCase{"FirstFields", u"Landscape|480|360|90|1", u"Landscape", {480, 360, 90, 1}},
        ParseCase{"EmptyFieldIsZero", u"A||360", u"A", {0, 360}},
        ParseCase{"TrailingSeparatorGivesNoField", u"A|480|", u"A", {480, 0}},
        ParseCase{"EmptyName", u"|480", u"", {480}},
        ParseCase{"NameAlone", u"Just a name", u"Just a name", {}},
        ParseCase{"EmptyText", u"", u"", {}}, ParseCase{"OnlySeparators", u"|||", u"", {0, 0}},
        ParseCase{"NumberUpToFirstNonDigit", u"A|12abc|x", u"A", {12, 0}},
        ParseCase{"SignsAndBlanks", u"A| -5|+7|  12 |-0", u"A", {-5, 7, 12, 0}},
        ParseCase{
            "FlagsAsSignedDecimal", u"F|0|0|0|73|0|0|0|0|0|0|0|0|0|0||0|0", u"F", {0, 0, 0, 73}},
        ParseCase{"FlagsHighBit", u"F|0|0|0|-2147483648", u"F", {0, 0, 0, INT32_MIN}},
        ParseCase{"ExtremeIntegers", u"X|2147483647|-2147483648", u"X", {INT32_MAX, INT32_MIN}},
        ParseCase{"NameCutTo31",
                  u"0123456789012345678901234567890123456789|5",
                  u"0123456789012345678901234567890",
                  {5}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return param.param.label; });

TEST(DisplayConfig, ParsesTheLastFieldsAndIgnoresExtraOnes) {
    // The values 17 and 18 have no field to go to; they must be dropped without disturbing
    // Reserved6, which stays 16.
    std::u16string text = u"N|1|2|3|4|5|6|7|8|9|10|11|12|13|14|Reserved text|15|16|17|18";
    DisplayConfig parsed = Parse(text);
    EXPECT_EQ(std::u16string(parsed.ReservedText), u"Reserved text");
    EXPECT_EQ(parsed.OutputRefresh, 14);
    EXPECT_EQ(parsed.Reserved5, 15);
    EXPECT_EQ(parsed.Reserved6, 16);
}

TEST(DisplayConfig, FreshRecordAndFlagsSurviveTheTextForm) {
    EXPECT_TRUE(SameRecord(Parse(Format(Initial())), Initial()));
    DisplayConfig config = Initial();
    // 0x49 is 73 in the text and must come back as the same bits.
    config.Flags = 0x49;
    std::u16string text = Format(config);
    EXPECT_EQ(text, u"|0|0|0|73|0|0|0|0|0|0|0|0|0|0||0|0");
    EXPECT_EQ(Parse(text).Flags, 0x49u);
}

// Random texts that respect the limits: any character but "|" and NUL, surrogate pairs whole.
std::u16string RandomText(std::mt19937& random, size_t maxUnits) {
    std::u16string text;
    size_t length = std::uniform_int_distribution<size_t>(0, maxUnits)(random);
    while (text.size() < length) {
        int kind = std::uniform_int_distribution<int>(0, 9)(random);
        // A pair is added only where two units are left, so the text never grows past its length
        // or ends in half a pair. With one unit left the draw falls through to a plain character.
        if (kind == 0 && text.size() + 2 <= length) {
            text +=
                static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDBFF)(random));
            text +=
                static_cast<char16_t>(std::uniform_int_distribution<int>(0xDC00, 0xDFFF)(random));
            continue;
        }
        // The upper range ends at 0xD7FF, just below the surrogates, so no lone half can come from
        // here.
        char16_t c =
            kind < 6
                ? static_cast<char16_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(random))
                : static_cast<char16_t>(std::uniform_int_distribution<int>(0x80, 0xD7FF)(random));
        // A bar would split the field when read back. It is skipped, and the loop draws again
        // because the text has not grown.
        if (c != u'|')
            text += c;
    }
    return text;
}

TEST(DisplayConfig, RandomRecordsSurviveWriteAndRead) {
    for (unsigned seed = 1; seed <= 500; ++seed) {
        std::mt19937 random(seed);
        DisplayConfig config = Initial();
        std::u16string name = RandomText(random, CONFIG_NAME_CHARS - 1);
        std::u16string reserved = RandomText(random, CONFIG_RESERVED_TEXT_CHARS - 1);
        std::copy(name.begin(), name.end(), config.Name);
        std::copy(reserved.begin(), reserved.end(), config.ReservedText);
        std::uniform_int_distribution<LONG> any(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<LONG> small(-1000, 1000);
        // Mixes full-range numbers with small ones, so that both long and short digit runs and
        // both signs appear.
        for (size_t i = 0; i < kRecordIntegers; ++i)
            SetInteger(config, i, random() % 2 ? any(random) : small(random));
        config.Reserved5 = any(random);
        config.Reserved6 = small(random);
        DisplayConfig read = Parse(Format(config));
        ASSERT_TRUE(SameRecord(read, config))
            << "seed " << seed << ": " << host::ToUtf8(Format(config));
    }
}

TEST(DisplayConfig, LongTextsAreCutToTheirFieldsInsideTheRecord) {
    GuardedRecord guarded;
    // Both texts are far longer than their fields. The excess has to be skipped up to the next
    // separator, or the numbers behind it would land in the wrong places.
    std::u16string text = std::u16string(300, u'n') + u"|1|2|3|4|5|6|7|8|9|10|11|12|13|14|" +
                          std::u16string(300, u'r') + u"|15|16";
    EXPECT_TRUE(ParseDisplayConfig(guarded.record(), text.data()));
    EXPECT_TRUE(guarded.guardsIntact());
    EXPECT_EQ(std::u16string(guarded.record().Name), std::u16string(31, u'n'));
    EXPECT_EQ(std::u16string(guarded.record().ReservedText), std::u16string(15, u'r'));
    EXPECT_EQ(guarded.record().Width, 1);
    EXPECT_EQ(guarded.record().Reserved6, 16);
}

TEST(DisplayConfig, CutNeverSplitsASurrogatePair) {
    // 30 letters and a pair: the pair would straddle the 31-character limit.
    std::u16string text = std::u16string(30, u'x') + u"\U0001F600";
    DisplayConfig parsed = Parse(text);
    // The text has 32 units and a plain cut at 31 would keep the first half of the pair, so the
    // parser gives up both halves and ends at 30.
    EXPECT_EQ(std::u16string(parsed.Name), std::u16string(30, u'x'));
    // A pair that ends exactly at the limit is kept.
    text = std::u16string(29, u'x') + u"\U0001F600" + u"tail";
    // Here 29 letters and the two units of the pair make exactly 31, so only the tail is lost.
    EXPECT_EQ(std::u16string(Parse(text).Name), std::u16string(29, u'x') + u"\U0001F600");
}

// Texts of any length and content parse into a record inside its bounds, whose texts are
// terminated in their fields, and which the text form then reproduces exactly.
TEST(DisplayConfig, AnyTextParsesIntoASoundRecord) {
    // Four bars make separators frequent. The two surrogate units are drawn one at a time, so
    // unpaired halves occur as well as whole pairs.
    const char16_t alphabet[] = u"||||0123456789-+ \t\nab\xD83D\xDE00\xFFFF";
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        // Every fourth seed allows up to 2000 units, far beyond the longest regular text; the
        // others stay at 120 or fewer.
        size_t length = std::uniform_int_distribution<size_t>(0, seed % 4 ? 120 : 2000)(random);
        std::u16string text;
        for (size_t i = 0; i < length; ++i) {
            if (random() % 8 == 0)
                text +=
                    static_cast<char16_t>(std::uniform_int_distribution<int>(1, 0xFFFF)(random));
            else
                text += alphabet[random() % (std::size(alphabet) - 1)];
        }
        GuardedRecord guarded;
        std::u16string copy = text;
        ASSERT_TRUE(ParseDisplayConfig(guarded.record(), copy.data()));
        ASSERT_TRUE(guarded.guardsIntact()) << "seed " << seed;
        const DisplayConfig& parsed = guarded.record();
        // A length below the field's size means that a NUL was found inside the field.
        ASSERT_LT(wcsnlen(parsed.Name, CONFIG_NAME_CHARS), CONFIG_NAME_CHARS) << "seed " << seed;
        ASSERT_LT(wcsnlen(parsed.ReservedText, CONFIG_RESERVED_TEXT_CHARS),
                  CONFIG_RESERVED_TEXT_CHARS)
            << "seed " << seed;
        ASSERT_EQ(parsed.Size, 164u);
        // What the parser accepted must be stable: writing it out and reading it again may not cut
        // or change anything further.
        ASSERT_TRUE(SameRecord(Parse(Format(parsed)), parsed)) << "seed " << seed;
    }
}

// Every field NextField returns, until it returns null (at most 64).
std::vector<std::u16string> Fields(std::u16string text, const char16_t* delimiters) {
    std::vector<std::u16string> fields;
    // The first call passes the text and later ones pass null to go on from the remembered place.
    // The limit of 64 turns a scan that never ends into a failed comparison instead of a hang.
    for (WCHAR* field = NextField(text.data(), delimiters); field && fields.size() < 64;
         field = NextField(nullptr, delimiters))
        fields.emplace_back(field);
    return fields;
}

TEST(NextField, SplitsFieldsByTheRulesOfTheTextForm) {
    struct Case {
        std::u16string text;
        const char16_t* delimiters;
        std::vector<std::u16string> fields;
    };
    // Each character of the delimiter text separates on its own. Empty fields are kept, but a
    // separator at the very end opens no further field, so || gives two fields and not three. An
    // empty text still gives one empty field.
    const Case cases[] = {
        {u"a|b|c", u"|", {u"a", u"b", u"c"}},
        {u"A||360", u"|", {u"A", u"", u"360"}},
        {u"A|480|", u"|", {u"A", u"480"}},
        {u"|480", u"|", {u"", u"480"}},
        {u"||", u"|", {u"", u""}},
        {u"single", u"|", {u"single"}},
        {u"", u"|", {u""}},
        {u"a,b;c;;d", u",;", {u"a", u"b", u"c", u"", u"d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fields(c.text, c.delimiters), c.fields) << host::ToUtf8(c.text);
}

TEST(NextField, ContinuesAScanUntilItEnds) {
    std::u16string text = u"x|y";
    EXPECT_EQ(std::u16string(NextField(text.data(), u"|")), u"x");
    EXPECT_EQ(text[1], u'\0'); // the separator that ended the field
    EXPECT_EQ(std::u16string(NextField(nullptr, u"|")), u"y");
    EXPECT_EQ(NextField(nullptr, u"|"), nullptr);
    // Asking again after the end must keep giving null and not restart or run past the text.
    EXPECT_EQ(NextField(nullptr, u"|"), nullptr);
}

TEST(NextField, ParsingLeavesAnOpenScanAlone) {
    std::u16string outer = u"one|two";
    std::u16string config = u"Name|1|2";
    EXPECT_EQ(std::u16string(NextField(outer.data(), u"|")), u"one");
    DisplayConfig parsed;
    // The parser splits its own text while the outer scan is still open. If it moved the place
    // NextField remembers, the next call could not return two.
    ParseDisplayConfig(parsed, config.data());
    EXPECT_EQ(std::u16string(NextField(nullptr, u"|")), u"two");
}

} // namespace
