// The platform's wide-string C runtime and its text conversions.
//
// Where the host has an independent implementation of the same rule, the tests compare with
// it: glibc's Unicode case tables, its printf for integer conversions and iconv for UTF-8 and
// Windows-1252.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <iterator>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pphost.h"
#include "windows.h"

namespace {

using std::u16string;

// The tests run the platform's string, character, tokenising, print, scan, number and conversion
// functions, either over tables of inputs with fixed answers or against results worked out by the
// host. For the host's codecs, small helpers turn 16-bit text into bytes and back. Output buffers
// are often filled with this guard value first, so that a write past the expected end shows up as
// a changed unit. Error codes and output flags are likewise preset before a call where a stale
// value could pass for a result.
constexpr WCHAR kGuard = 0xCCCC;

// Converts with the host's iconv; empty when iconv rejects the input.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view input) {
    iconv_t cd = iconv_open(to, from);
    // A codec the host does not have gives the same empty result as input that the codec rejects.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four output bytes per input byte, plus four, leave ample room for the conversions used here.
    std::string output(input.size() * 4 + 4, '\0');
    // iconv takes a non-const pointer to its input although it only reads it.
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        return std::nullopt;
    // Cuts the unused tail. A one-byte input gets an 8-byte buffer; if two bytes are written, 6
    // are left over and the result has length 2.
    output.resize(output.size() - outLeft);
    return output;
}

// The bytes are in the host's order, which matches the "UTF-16LE" named to iconv on a
// little-endian host.
std::string BytesOf(const u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
}

// Copies the bytes instead of casting the pointer, so their alignment does not matter. An odd last
// byte would be dropped.
u16string UnitsOf(const std::string& bytes) {
    u16string text(bytes.size() / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(WCHAR));
    return text;
}

// Turns each char into one unit without decoding, so it is right for ASCII alone.
u16string Widen(std::string_view ascii) {
    return u16string(ascii.begin(), ascii.end());
}

// ---- Strings --------------------------------------------------------------------------------

TEST(WcrtStrings, LengthCopyAndConcatenate) {
    EXPECT_EQ(wcslen(u""), 0u);
    EXPECT_EQ(wcslen(u"abc"), 3u);
    // Has no NUL, so wcsnlen must stop at its limit of 3.
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(wcsnlen(unterminated, 3), 3u);
    EXPECT_EQ(wcsnlen(u"ab", 5), 2u);

    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(wcscpy(buffer, u"abc"), buffer);
    EXPECT_EQ(u16string(buffer), u"abc");
    EXPECT_EQ(wcscat(buffer, u"de"), buffer);
    EXPECT_EQ(u16string(buffer), u"abcde");
    // "abcde" and its NUL fill units 0 to 5, so unit 6 must be untouched.
    EXPECT_EQ(buffer[6], kGuard);
    // wcsncat appends at most `count` units and always terminates.
    EXPECT_EQ(wcsncat(buffer, u"fghij", 2), buffer);
    // Five units plus two and the NUL fill the buffer of eight exactly.
    EXPECT_EQ(u16string(buffer), u"abcdefg");
    EXPECT_EQ(wcsncat(buffer, u"", 5), buffer);
    EXPECT_EQ(u16string(buffer), u"abcdefg");
}

TEST(WcrtStrings, WcsncpyPadsShortSourcesAndLeavesLongOnesUnterminated) {
    WCHAR buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    EXPECT_EQ(wcsncpy(buffer, u"ab", 4), buffer);
    // Compared with an explicit length because the NULs are part of the result: two units are
    // copied, two are padding, and the last two lie beyond the count.
    EXPECT_EQ(u16string(buffer, 6), (u16string{u'a', u'b', 0, 0, kGuard, kGuard}));

    std::fill(std::begin(buffer), std::end(buffer), kGuard);
    // The source is longer than the count, so four units are copied and no NUL is added.
    wcsncpy(buffer, u"abcdef", 4);
    EXPECT_EQ(u16string(buffer, 6), (u16string{u'a', u'b', u'c', u'd', kGuard, kGuard}));
}

// C promises only the sign of a comparison, not its size, so results are reduced to -1, 0 or 1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(WcrtStrings, CompareAsUnsignedUnits) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int sign;
    };
    // U+FFFF must sort after 'a'; compared as signed 16-bit values it would be -1 and sort before
    // it.
    const Case cases[] = {
        {u"abc", u"abc", 0}, {u"abc", u"abd", -1}, {u"ab", u"abc", -1},  {u"abc", u"ab", 1},
        {u"", u"", 0},       {u"\uFFFF", u"a", 1}, {u"\u00E9", u"z", 1}, {u"A", u"a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(wcscmp(c.a, c.b)), c.sign) << host::ToUtf8(c.a) << " " << host::ToUtf8(c.b);
        // Swapping the operands must swap the sign.
        EXPECT_EQ(Sign(wcscmp(c.b, c.a)), -c.sign);
    }
    EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
    EXPECT_EQ(wcsncmp(u"ab", u"ab", 10), 0);
    // With a count of 0 nothing is compared, so the strings are equal.
    EXPECT_EQ(wcsncmp(u"x", u"y", 0), 0);
}

TEST(WcrtStrings, CaseInsensitiveCompareFoldsToLowerCase) {
    struct Case {
        const WCHAR* a;
        const WCHAR* b;
        int sign;
    };
    const Case cases[] = {
        {u"Hello", u"hELLO", 0},
        {u"\u00C4\u00D6\u00DC", u"\u00E4\u00F6\u00FC", 0}, // Latin-1
        {u"\u0160\u017D", u"\u0161\u017E", 0},             // Latin Extended-A
        {u"\u0391\u0392\u0393", u"\u03B1\u03B2\u03B3", 0}, // Greek
        {u"\u041F\u0420\u0418", u"\u043F\u0440\u0438", 0}, // Cyrillic
        {u"a", u"B", -1},
        // '_' lies between the ASCII capitals and small letters: folding to lower case puts
        // it before every letter.
        {u"_", u"A", -1},
        {u"abc", u"ABCD", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.sign)
            << host::ToUtf8(c.a) << " " << host::ToUtf8(c.b);
        EXPECT_EQ(Sign(_wcsicmp(c.b, c.a)), -c.sign);
    }
    EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcy", 3), 0);
    EXPECT_LT(_wcsnicmp(u"ABCx", u"abcy", 4), 0);
    // The count exceeds both strings, so the comparison has to stop at the NUL.
    EXPECT_EQ(_wcsnicmp(u"Ab", u"aB", 8), 0);
}

TEST(WcrtStrings, Search) {
    // Positions: commas at 1 and 5, the semicolon at 3, the terminator at 6.
    const WCHAR* s = u"a,b;c,";
    EXPECT_EQ(wcschr(s, u','), s + 1);
    EXPECT_EQ(wcschr(s, u'z'), nullptr);
    EXPECT_EQ(wcschr(s, u'\0'), s + 6); // the terminator can be found
    EXPECT_EQ(wcsrchr(s, u','), s + 5);
    EXPECT_EQ(wcsrchr(s, u'z'), nullptr);
    EXPECT_EQ(wcsrchr(s, u'\0'), s + 6);

    EXPECT_EQ(wcsstr(s, u""), s);
    EXPECT_EQ(wcsstr(s, u";c"), s + 3);
    EXPECT_EQ(wcsstr(s, u"c,x"), nullptr);
    const WCHAR* repeated = u"aaab";
    // The match at position 0 fails on its third unit, and the search must restart at 1, inside
    // the part already matched, to find "aab".
    EXPECT_EQ(wcsstr(repeated, u"aab"), repeated + 1);
    EXPECT_EQ(wcsstr(u"", u"a"), nullptr);

    EXPECT_EQ(wcsspn(u"  \tab", u" \t"), 3u);
    EXPECT_EQ(wcsspn(u"ab", u""), 0u);
    EXPECT_EQ(wcscspn(u"abc;d", u";,"), 3u);
    // No unit of the set occurs, so the result is the length of the whole string.
    EXPECT_EQ(wcscspn(u"abc", u";"), 3u);
    EXPECT_EQ(wcspbrk(s, u";x"), s + 3);
    EXPECT_EQ(wcspbrk(s, u"xyz"), nullptr);
}

TEST(WcrtStrings, DuplicateAndChangeCaseInPlace) {
    const WCHAR* source = u"Stra\u00DFe \u00FF \u0436";
    WCHAR* copy = _wcsdup(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(u16string(copy), source);
    // Sharp s has no one-unit capital and stays as it is.
    EXPECT_EQ(_wcsupr(copy), copy);
    // U+00FF has its capital outside Latin-1, at U+0178. Lowering the text again below gives back
    // the source.
    EXPECT_EQ(u16string(copy), u"STRA\u00DFE \u0178 \u0416");
    EXPECT_EQ(_wcslwr(copy), copy);
    EXPECT_EQ(u16string(copy), u"stra\u00DFe \u00FF \u0436");
    // The copy belongs to the caller and is released with free.
    std::free(copy);
    EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

// ---- Characters -----------------------------------------------------------------------------

// Inside the covered blocks the mappings are Unicode's simple ones (glibc's tables are the
// model); everything else maps to itself.
TEST(WcrtCharacters, CaseMappingMatchesUnicodeInTheCoveredBlocksOnly) {
    // A separate locale object gives access to the Unicode tables without changing the process's
    // own locale.
    locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(unicode, static_cast<locale_t>(nullptr));
    auto covered = [](unsigned c) {
        return c < 0x180 || (c >= 0x386 && c <= 0x3CE) || (c >= 0x400 && c < 0x460);
    };
    // The counter is wider than a WCHAR: a 16-bit one would wrap to 0 and never reach the limit.
    for (unsigned c = 0; c < 0x10000; ++c) {
        const auto unit = static_cast<WCHAR>(c);
        const unsigned lower = covered(c) ? towlower_l(c, unicode) : c;
        const unsigned upper = covered(c) ? towupper_l(c, unicode) : c;
        ASSERT_EQ(static_cast<unsigned>(towlower(unit)), lower) << std::hex << c;
        ASSERT_EQ(static_cast<unsigned>(towupper(unit)), upper) << std::hex << c;
        // A unit counts as a letter exactly when it has a case counterpart. Sharp s, which maps to
        // itself both ways, is therefore not one.
        ASSERT_EQ(iswalpha(unit) != 0, lower != c || upper != c) << std::hex << c;
    }
    freelocale(unicode);
}

TEST(WcrtCharacters, BlanksAndDigitsAreTheAsciiOnes) {
    const u16string blanks = u" \t\n\v\f\r";
    for (unsigned c = 0; c < 0x10000; ++c) {
        const auto unit = static_cast<WCHAR>(c);
        // Other Unicode spaces, such as U+00A0, must not count as blanks.
        ASSERT_EQ(iswspace(unit) != 0, blanks.find(unit) != u16string::npos) << std::hex << c;
        ASSERT_EQ(iswdigit(unit) != 0, c >= '0' && c <= '9') << std::hex << c;
    }
    EXPECT_TRUE(iswalpha(u'q'));
    EXPECT_FALSE(iswalpha(u'5'));
    EXPECT_FALSE(iswalpha(u'_'));
}

// ---- Tokenising -----------------------------------------------------------------------------

std::vector<u16string> Tokens(WCHAR* text, const WCHAR* delimiters) {
    std::vector<u16string> tokens;
    for (WCHAR* t = wcstok(text, delimiters); t != nullptr; t = wcstok(nullptr, delimiters))
        tokens.emplace_back(t);
    return tokens;
}

TEST(WcrtTokenise, SkipsDelimiterRunsAndNeverReturnsEmptyTokens) {
    WCHAR text[] = u",,alpha, beta,,gamma,";
    // The second argument is a set of single delimiters, so a run of commas and blanks in any mix
    // separates tokens once.
    EXPECT_EQ(Tokens(text, u", "), (std::vector<u16string>{u"alpha", u"beta", u"gamma"}));
    EXPECT_EQ(wcstok(nullptr, u", "), nullptr); // stays at the end

    WCHAR onlyDelimiters[] = u";;;";
    EXPECT_TRUE(Tokens(onlyDelimiters, u";").empty());
    WCHAR empty[] = u"";
    EXPECT_TRUE(Tokens(empty, u";").empty());
    WCHAR whole[] = u"whole";
    EXPECT_EQ(Tokens(whole, u";"), std::vector<u16string>{u"whole"});

    // The delimiters may change from call to call.
    WCHAR pairs[] = u"a=b;c=d";
    // "=" ends "a", ";" ends "b", "=" ends "c", and "d" runs to the end of the text, after which
    // the result is null.
    EXPECT_EQ(u16string(wcstok(pairs, u"=")), u"a");
    EXPECT_EQ(u16string(wcstok(nullptr, u";")), u"b");
    EXPECT_EQ(u16string(wcstok(nullptr, u"=")), u"c");
    EXPECT_EQ(u16string(wcstok(nullptr, u"=")), u"d");
    EXPECT_EQ(wcstok(nullptr, u"="), nullptr);
}

TEST(WcrtTokenise, EachThreadHasItsOwnCursor) {
    WCHAR mine[] = u"a b c";
    ASSERT_EQ(u16string(wcstok(mine, u" ")), u"a");
    std::thread other([] {
        EXPECT_EQ(wcstok(nullptr, u" "), nullptr); // a new thread has no string yet
        WCHAR theirs[] = u"x y";
        EXPECT_EQ(Tokens(theirs, u" "), (std::vector<u16string>{u"x", u"y"}));
    });
    // Joined before this thread continues, so the other thread's tokenising falls between two
    // steps of this one.
    other.join();
    EXPECT_EQ(u16string(wcstok(nullptr, u" ")), u"b");
    EXPECT_EQ(u16string(wcstok(nullptr, u" ")), u"c");
}

// ---- Formatted print ------------------------------------------------------------------------

struct PrintCase {
    u16string expected;
    // A lambda without captures converts to this pointer type, so each row can make its own
    // variadic call with arguments of its own types.
    int (*print)(WCHAR* buffer);
};

TEST(WcrtPrint, Conversions) {
    // The "h" prefix keeps the low 16 bits of the argument: 70000 prints as 70000 - 65536 = 4464,
    // and -1 as %hu prints as 65535.
    const PrintCase cases[] = {
        {u"05", [](WCHAR* b) { return swprintf(b, u"%2.2X", 5); }},
        {u"ABC", [](WCHAR* b) { return swprintf(b, u"%2.2X", 0xABC); }},
        {u"ab12", [](WCHAR* b) { return swprintf(b, u"%s%d", u"ab", 12); }},
        {u"x=-3;name=\u00E9t\u00E9;",
         [](WCHAR* b) { return swprintf(b, u"x=%d;%s=%s;", -3, u"name", u"\u00E9t\u00E9"); }},
        {u"(null)|(null)",
         [](WCHAR* b) {
             // The casts give the variadic call real pointers of the two text types; both print as
             // "(null)".
             return swprintf(b, u"%s|%S", static_cast<const WCHAR*>(nullptr),
                             static_cast<const char*>(nullptr));
         }},
        // Narrow text is in the device's code page.
        {u"caf\u00E9 \u20AC5",
         [](WCHAR* b) {
             // The literal is split because a hex escape takes every hex digit after it: written
             // together, the 5 would join the \x80.
             return swprintf(b, u"%S %hs", "caf\xE9",
                             "\x80"
                             "5");
         }},
        {u"wide", [](WCHAR* b) { return swprintf(b, u"%ls", u"wide"); }},
        {u"A\u20AC\u00E9", [](WCHAR* b) { return swprintf(b, u"%c%c%C", u'A', 0x20AC, 0xE9); }},
        {u"x  |  y|", [](WCHAR* b) { return swprintf(b, u"%-3c|%3c|", u'x', u'y'); }},
        {u"   ab|ab   |", [](WCHAR* b) { return swprintf(b, u"%5s|%-5s|", u"ab", u"ab"); }},
        {u"ab|   abc|abcdef",
         [](WCHAR* b) {
             // "%.2s" cuts to "ab"; width 6 and precision 3 from the arguments give three blanks
             // and "abc"; a negative precision counts as none, so the whole text prints.
             return swprintf(b, u"%.2s|%*.*s|%.*s", u"abcdef", 6, 3, u"abcdef", -1, u"abcdef");
         }},
        // A negative width from the arguments left-justifies.
        {u"7   |", [](WCHAR* b) { return swprintf(b, u"%*d|", -4, 7); }},
        {u"000ab", [](WCHAR* b) { return swprintf(b, u"%05s", u"ab"); }},
        {u"100%", [](WCHAR* b) { return swprintf(b, u"%d%%", 100); }},
        {u"0000000000001234",
         [](WCHAR* b) { return swprintf(b, u"%p", reinterpret_cast<void*>(0x1234)); }},
        // "l" names the device's 32-bit LONG; "ll" and "I64" 64 bits.
        {u"-2147483648|4294967295|-9223372036854775808",
         [](WCHAR* b) {
             return swprintf(b, u"%ld|%lu|%lld", LONG{INT32_MIN}, DWORD{UINT32_MAX}, LLONG_MIN);
         }},
        {u"-5|18446744073709551615|FFFFFFFFFFFFFFFF",
         [](WCHAR* b) { return swprintf(b, u"%I64d|%I64u|%I64X", -5LL, ULLONG_MAX, ULLONG_MAX); }},
        {u"4464|65535", [](WCHAR* b) { return swprintf(b, u"%hd|%hu", 70000, -1); }},
        // Unknown or unfinished conversions are copied and read no argument.
        {u"%q %5k|3", [](WCHAR* b) { return swprintf(b, u"%q %5k|%d", 3); }},
        {u"50%", [](WCHAR* b) { return swprintf(b, u"%d%", 50); }},
        {u"", [](WCHAR* b) { return swprintf(b, u""); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        WCHAR buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), kGuard);
        const int length = cases[i].print(buffer);
        EXPECT_EQ(u16string(buffer), cases[i].expected) << "case " << i;
        // The returned length counts units without the NUL.
        EXPECT_EQ(length, static_cast<int>(cases[i].expected.size())) << "case " << i;
    }
}

// Every combination of flags, width and precision for the integer conversions agrees with the
// host's printf, which follows the same C rules.
TEST(WcrtPrint, IntegerConversionsAgreeWithTheHostPrintf) {
    // 11 flag sets, 4 widths and 6 precisions make 264 directives. Each runs 113 checks: 8
    // conversions by 8 values, then 20, 24 and 5 for the sized ones.
    const char* flagSets[] = {"", "-", "+", " ", "0", "#", "-+", "+0", " 0#", "-#0", "0#"};
    const char* widths[] = {"", "1", "6", "12"};
    const char* precisions[] = {"", ".", ".0", ".1", ".4", ".12"};
    const int values[] = {0, 1, -1, 7, 255, -4096, INT_MAX, INT_MIN};
    const long long wideValues[] = {0, -1, 0x123456789LL, LLONG_MAX, LLONG_MIN};
    // The platform gets the first format and the host the second, since the two differ where a
    // size prefix means something else on the host. A failed ASSERT leaves this lambda but not the
    // loops around it.
    auto check = [](const std::string& narrow, const std::string& model, auto value) {
        char expected[128];
        const int expectedLength = std::snprintf(expected, sizeof expected, model.c_str(), value);
        WCHAR actual[128];
        const int length = swprintf(actual, Widen(narrow).c_str(), value);
        ASSERT_EQ(u16string(actual), Widen(expected)) << narrow << " of " << value;
        ASSERT_EQ(length, expectedLength) << narrow << " of " << value;
    };
    for (const char* flags : flagSets) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                const std::string directive = std::string("%") + flags + width + precision;
                for (const char* conversion : {"d", "i", "u", "x", "X", "o", "hd", "hx"}) {
                    for (int value : values)
                        check(directive + conversion, directive + conversion, value);
                }
                for (const char* conversion : {"llx", "llo", "lld", "llu"}) {
                    for (long long value : wideValues)
                        check(directive + conversion, directive + conversion, value);
                }
                // The device's long is 32 bits: "%ld" of a LONG prints as "%d" of an int.
                for (const char* conversion : {"ld", "lu", "lx"}) {
                    // Adding 1 to the pointer skips the "l", so "ld" is modelled by "d".
                    for (int value : values)
                        check(directive + conversion, directive + (conversion + 1), value);
                }
                for (long long value : wideValues)
                    check(directive + "I64d", directive + "lld", value);
            }
        }
    }
}

TEST(WcrtPrint, BoundedPrintTruncatesTerminatesAndNeverWritesPastCount) {
    struct Case {
        size_t count;
        int result;
        u16string text;
    };
    // "abc456" is six units; with its NUL it needs seven.
    const Case cases[] = {
        {1, -1, u""}, {4, -1, u"abc"}, {6, -1, u"abc45"}, {7, 6, u"abc456"}, {12, 6, u"abc456"},
    };
    for (const Case& c : cases) {
        WCHAR buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), kGuard);
        EXPECT_EQ(_snwprintf(buffer, c.count, u"%s%d", u"abc", 456), c.result) << c.count;
        EXPECT_EQ(u16string(buffer), c.text) << c.count;
        // Units from the count onwards must still hold the guard.
        for (size_t i = c.count; i < std::size(buffer); ++i)
            ASSERT_EQ(buffer[i], kGuard) << "unit " << i << " written with count " << c.count;
    }

    WCHAR buffer[4] = {kGuard, kGuard, kGuard, kGuard};
    // With a count of 0 there is no room even for the NUL, so the buffer stays as it was.
    EXPECT_EQ(_snwprintf(buffer, 0, u"%d", 1), -1);
    EXPECT_EQ(buffer[0], kGuard);
    // A huge field is cut at the buffer, not written out.
    EXPECT_EQ(_snwprintf(buffer, 4, u"%2000000000d", 1), -1);
    EXPECT_EQ(u16string(buffer), u"   ");
    // A missing format fails like a truncated print but still leaves an empty string behind.
    EXPECT_EQ(_snwprintf(buffer, 4, nullptr), -1);
    EXPECT_EQ(buffer[0], 0);
}

TEST(WcrtPrint, PrecisionLimitedTextNeverReadsPastItsField) {
    // Fields of a record are not terminated; a precision bounds the read (the sanitizer build
    // would catch a read past the array).
    const WCHAR wideField[4] = {u'a', u'b', u'c', u'd'};
    const char narrowField[3] = {'x', 'y', 'z'};
    WCHAR buffer[16];
    // Three punctuation units, four wide units and three narrow ones make 10.
    EXPECT_EQ(_snwprintf(buffer, 16, u"[%.4s|%.3hs]", wideField, narrowField), 10);
    EXPECT_EQ(u16string(buffer), u"[abcd|xyz]");
}

// ---- Formatted scan -------------------------------------------------------------------------

TEST(WcrtScan, IntegerFields) {
    struct Case {
        const WCHAR* input;
        const WCHAR* format;
        int result;
        int a, b, c; // the three fields after the scan (-99: not assigned)
    };
    constexpr int kUnset = -99;
    // Integer fields wrap, unlike those of wcstol: 4294967301 - 4294967296 = 5, and -2147483649
    // becomes 2147483647. The result is EOF when the input is empty or all blanks before the first
    // field, but 0 when the first text does not fit, which includes a lone sign.
    const Case cases[] = {
        {u"  -12abc", u"%d", 1, -12, kUnset, kUnset},
        {u"abc", u"%d", 0, kUnset, kUnset, kUnset},
        {u"+7", u"%d", 1, 7, kUnset, kUnset},
        {u"", u"%d", EOF, kUnset, kUnset, kUnset},
        {u" \t\n", u"%d", EOF, kUnset, kUnset, kUnset},
        {u"-", u"%d", 0, kUnset, kUnset, kUnset},
        {u"12 34", u"%d%d", 2, 12, 34, kUnset},
        {u"12,x", u"%d,%d", 1, 12, kUnset, kUnset},
        {u"12", u"%d %d", 1, 12, kUnset, kUnset}, // input ends after a conversion: not EOF
        {u"x = 5", u"x =%d", 1, 5, kUnset, kUnset},
        {u"x=5", u"x = %d", 1, 5, kUnset, kUnset}, // blanks in the format may match none
        {u"y=5", u"x=%d", 0, kUnset, kUnset, kUnset},
        {u"", u"x%d", EOF, kUnset, kUnset, kUnset},
        {u"1234", u"%2d%d", 2, 12, 34, kUnset},
        {u"-123", u"%2d%d", 2, -1, 23, kUnset}, // the sign counts towards the width
        {u"ff 0x1F 0X", u"%x %X %x", 3, 255, 31, 0},
        {u"-0x10 010 9", u"%i %i %i", 3, -16, 8, 9},
        {u"4294967295 4294967301", u"%u %d", 2, -1, 5, kUnset}, // 32-bit arithmetic wraps
        {u"-2147483649", u"%d", 1, INT_MAX, kUnset, kUnset},
        {u"5 6", u"%*d %d", 1, 6, kUnset, kUnset},
        {u"7", u"%*d %d", 0, kUnset, kUnset, kUnset}, // a suppressed field is a conversion
        {u"100 %7", u"%d%%%d", 2, 100, 7, kUnset},
        {u"100x", u"%d%%", 1, 100, kUnset, kUnset},
        {u" 12abc", u"%d%n", 1, 12, 3, kUnset}, // %n stores the units read, uncounted
        {u"5", u"%q%d", 0, kUnset, kUnset, kUnset},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // All three start at the marker value, so a field the scan must not assign shows up if it
        // is written.
        int a = kUnset, b = kUnset, d = kUnset;
        EXPECT_EQ(swscanf(c.input, c.format, &a, &b, &d), c.result) << "case " << i;
        EXPECT_EQ(a, c.a) << "case " << i;
        EXPECT_EQ(b, c.b) << "case " << i;
        EXPECT_EQ(d, c.c) << "case " << i;
    }
}

TEST(WcrtScan, TextFields) {
    WCHAR word[8];
    WCHAR chars[4];
    std::fill(std::begin(chars), std::end(chars), kGuard);
    // %s skips leading blanks and stops at the next one.
    EXPECT_EQ(swscanf(u"  hello world", u"%s", word), 1);
    EXPECT_EQ(u16string(word), u"hello");
    // A width bounds %s; %c reads exactly its width, blanks included, and adds no NUL.
    EXPECT_EQ(swscanf(u"abcdefgh", u"%3s%2c", word, chars), 2);
    EXPECT_EQ(u16string(word), u"abc");
    EXPECT_EQ(u16string(chars, 4), (u16string{u'd', u'e', kGuard, kGuard}));
    // Unlike %s, %c does not skip blanks, so it takes the space.
    EXPECT_EQ(swscanf(u" xy", u"%c", chars), 1);
    EXPECT_EQ(chars[0], u' ');
    // Too little input for a field assigns nothing.
    chars[0] = kGuard;
    // Two units are there but three are asked for, so the field fails as a whole and the two are
    // not stored.
    EXPECT_EQ(swscanf(u"ab", u"%3c", chars), EOF);
    EXPECT_EQ(chars[0], kGuard);
    EXPECT_EQ(swscanf(u"   ", u"%s", word), EOF);
    // The starred field reads "key:" without storing or counting it, so the result is 1.
    EXPECT_EQ(swscanf(u"key: value", u"%*s %s", word), 1);
    EXPECT_EQ(u16string(word), u"value");
}

TEST(WcrtScan, SizePrefixesStoreTheNamedTypes) {
    // The second element sits right behind the target and would be overwritten if %hd stored a
    // full int.
    short shorts[2] = {0x1111, 0x2222};
    unsigned short unsignedShort = 0;
    LONG signedLong = 0;
    DWORD unsignedLong = 0;
    EXPECT_EQ(swscanf(u"70000 -1 -5 -1", u"%hd %hu %ld %lx", &shorts[0], &unsignedShort,
                      &signedLong, &unsignedLong),
              4);
    EXPECT_EQ(shorts[0], static_cast<short>(70000 - 65536));
    EXPECT_EQ(shorts[1], 0x2222); // only the short was written
    EXPECT_EQ(unsignedShort, 0xFFFF);
    EXPECT_EQ(signedLong, -5);
    EXPECT_EQ(unsignedLong, 0xFFFFFFFFu); // the device's unsigned long is 32 bits
}

// ---- Numbers --------------------------------------------------------------------------------

TEST(WcrtNumbers, WcstolFollowsTheCRulesInTheDevicesRange) {
    struct Case {
        const WCHAR* text;
        int base;
        long value;
        // Units from the start of the text to the returned end, leading blanks included: "  42xyz"
        // gives 2 + 2 = 4.
        size_t used;
        bool outOfRange;
    };
    // Parsing stops at the first unit that is no digit of the base: "1012" in base 2 reads 101,
    // which is 5. Out-of-range numbers are clamped, but all their digits are still consumed. Bases
    // 1 and 37 are outside the accepted range and read nothing.
    const Case cases[] = {
        {u"  42xyz", 10, 42, 4, false},
        {u"-0x1A", 0, -26, 5, false},
        {u"0x1A", 16, 26, 4, false},
        {u"1A", 16, 26, 2, false},
        {u"017", 0, 15, 3, false},
        {u"0x", 16, 0, 1, false}, // a bare prefix is the number 0
        {u"0xg", 0, 0, 1, false},
        {u"z", 36, 35, 1, false},
        {u"1012", 2, 5, 3, false},
        {u"abc", 10, 0, 0, false}, // no digits: the end is the start
        {u"  -", 10, 0, 0, false},
        {u"2147483647", 10, INT32_MAX, 10, false},
        {u"2147483648", 10, INT32_MAX, 10, true},
        {u"-2147483648", 10, INT32_MIN, 11, false},
        {u"-2147483649", 10, INT32_MIN, 11, true},
        {u"99999999999999999999x", 10, INT32_MAX, 20, true},
        {u"12", 1, 0, 0, false},
        {u"12", 37, 0, 0, false},
    };
    for (const Case& c : cases) {
        WCHAR* end = nullptr;
        // A successful call does not reset errno, so it is cleared for each case.
        errno = 0;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << host::ToUtf8(c.text);
        EXPECT_EQ(end, c.text + c.used) << host::ToUtf8(c.text);
        EXPECT_EQ(errno == ERANGE, c.outOfRange) << host::ToUtf8(c.text);
    }
}

TEST(WcrtNumbers, WcstoulAndTheShortForms) {
    struct Case {
        const WCHAR* text;
        int base;
        unsigned long value;
        bool outOfRange;
    };
    // A minus sign negates within 32 bits and is no range error: -0x10 gives 0xFFFFFFF0. When the
    // digits alone exceed the range, the result is the maximum whatever the sign.
    const Case cases[] = {
        {u"4294967295", 10, 0xFFFFFFFFul, false}, {u"4294967296", 10, 0xFFFFFFFFul, true},
        {u"-1", 10, 0xFFFFFFFFul, false},         {u"0xFFFFFFFF", 0, 0xFFFFFFFFul, false},
        {u"-0x10", 16, 0xFFFFFFF0ul, false},      {u"-99999999999", 10, 0xFFFFFFFFul, true},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(wcstoul(c.text, nullptr, c.base), c.value) << host::ToUtf8(c.text);
        EXPECT_EQ(errno == ERANGE, c.outOfRange) << host::ToUtf8(c.text);
    }
    EXPECT_EQ(_wtoi(u" -17z"), -17);
    // The base is always 10, so reading stops at the "x" after the 0.
    EXPECT_EQ(_wtoi(u"0x10"), 0);
    // Clamped to the largest 32-bit value, as with wcstol.
    EXPECT_EQ(_wtol(u"99999999999"), INT32_MAX);
    EXPECT_EQ(_wtol(u"x"), 0);
}

// ---- Conversions ----------------------------------------------------------------------------

TEST(WcrtConvert, Cp1252AgreesWithTheHostCodecOnEveryByte) {
    // The five bytes the code page leaves undefined stand for the C1 controls of their value.
    for (int byte = 0; byte < 256; ++byte) {
        const char narrow = static_cast<char>(byte);
        // The explicit length of 1 lets byte 0 be converted like the others.
        const auto model = Iconv("UTF-16LE", "CP1252", std::string_view(&narrow, 1));
        // When iconv rejects the byte, the unit of the same value is expected: 0x81 becomes
        // U+0081.
        const WCHAR expected = model ? UnitsOf(*model).at(0) : static_cast<WCHAR>(byte);
        WCHAR wide[2] = {kGuard, kGuard};
        ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, &narrow, 1, wide, 2), 1);
        ASSERT_EQ(wide[0], expected) << std::hex << byte;
        ASSERT_EQ(wide[1], kGuard);

        char back[2] = {'#', '#'};
        // Preset to TRUE so that the check below proves the call cleared it.
        BOOL usedDefault = TRUE;
        ASSERT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, 1, back, 2, nullptr, &usedDefault), 1);
        ASSERT_EQ(back[0], narrow) << std::hex << byte;
        ASSERT_FALSE(usedDefault);
    }
    WCHAR euro[2];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x80", -1, euro, 2), 2);
    EXPECT_EQ(u16string(euro), u"\u20AC");
    char narrowEuro[2];
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC", -1, narrowEuro, 2, nullptr, nullptr), 2);
    EXPECT_STREQ(narrowEuro, "\x80");
}

TEST(WcrtConvert, WideToCp1252AgreesWithTheHostCodecOnEveryUnit) {
    // The units that iconv rejects but the platform still maps, each to the byte of its own value.
    const u16string undefinedBytes = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (unsigned c = 1; c < 0x10000; ++c) {
        // A surrogate is not a character on its own; these are tested separately after the loop.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const u16string unit(1, static_cast<WCHAR>(c));
        const auto model = Iconv("CP1252", "UTF-16LE", BytesOf(unit));
        // There are three outcomes: the host's byte, the same value for the five undefined bytes,
        // or '?' with the default-used flag set.
        bool mappable = true;
        char expected = '?';
        if (model)
            expected = model->at(0);
        else if (undefinedBytes.find(unit[0]) != u16string::npos)
            expected = static_cast<char>(c);
        else
            mappable = false;
        char narrow = 0;
        // Starts as the opposite of the expected answer, so the call has to write the flag in both
        // directions.
        BOOL usedDefault = mappable;
        ASSERT_EQ(
            WideCharToMultiByte(CP_ACP, 0, unit.c_str(), 1, &narrow, 1, nullptr, &usedDefault), 1);
        ASSERT_EQ(narrow, expected) << std::hex << c;
        ASSERT_EQ(usedDefault != FALSE, !mappable) << std::hex << c;
    }
    // A surrogate pair is one character; a lone surrogate is one too.
    const WCHAR text[] = {u'a', 0x0100, u'b', 0xD83D, 0xDE00, u'c', 0xDC00, 0};
    char narrow[16];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, 16, "#", &usedDefault), 7);
    EXPECT_STREQ(narrow, "a#b#c#");
    EXPECT_TRUE(usedDefault);
}

TEST(WcrtConvert, LengthsAndBufferSizes) {
    // A length of -1 counts the NUL; an explicit length adds none.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
    // A buffer size of 0 asks for the length needed: the three bytes form one unit, plus the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC", -1, nullptr, 0), 2);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
    // The explicit length of 2 covers one surrogate pair, which takes four bytes with no NUL
    // added.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, nullptr, 0, nullptr, nullptr), 4);

    WCHAR exact[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, exact, 4), 4);
    EXPECT_EQ(u16string(exact), u"abc");

    // Room for the letters but not the NUL that a length of -1 includes, so the call fails and
    // returns 0.
    WCHAR small[3];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[3];
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    SetLastError(ERROR_SUCCESS);
    // An explicit length of 0 is an error, not an empty conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, exact, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", -1, exact, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WcrtConvert, EveryCodePointRoundTripsThroughUtf8) {
    std::u32string all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogate values are not valid code points in UTF-32, and the host codec's result is
        // required below. That leaves 1,114,112 - 2,048 = 1,112,064 code points.
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(c);
    }
    const std::string utf32(reinterpret_cast<const char*>(all.data()), all.size() * 4);
    const auto utf8 = Iconv("UTF-8", "UTF-32LE", utf32);
    const auto utf16Bytes = Iconv("UTF-16LE", "UTF-32LE", utf32);
    ASSERT_TRUE(utf8 && utf16Bytes);
    const u16string utf16 = UnitsOf(*utf16Bytes);

    // Compared inside EXPECT_TRUE so that a mismatch does not print texts of several megabytes.
    EXPECT_TRUE(host::ToUtf8(utf16) == *utf8);
    EXPECT_TRUE(host::FromUtf8(*utf8) == utf16);

    // Sized to exactly the expected length. The text contains U+0000, so lengths are passed
    // explicitly and no NUL is added.
    std::string narrow(utf8->size(), '\0');
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                  narrow.data(), static_cast<int>(narrow.size()), nullptr,
                                  &usedDefault),
              static_cast<int>(utf8->size()));
    EXPECT_TRUE(narrow == *utf8);
    EXPECT_FALSE(usedDefault);
    u16string wide(utf16.size(), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8->data(), static_cast<int>(utf8->size()),
                                  wide.data(), static_cast<int>(wide.size())),
              static_cast<int>(utf16.size()));
    EXPECT_TRUE(wide == utf16);
}

TEST(WcrtConvert, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
    struct Case {
        std::string utf8;
        u16string expected;
    };
    // A sequence that starts well but is cut short, such as E2 82, becomes one replacement. Where
    // the second byte is not allowed after the lead byte, as in E0 9F 80, the lead byte and each
    // byte after it count separately, giving three.
    const Case cases[] = {
        {"\x80", u"\uFFFD"},
        {"a\xC0\x80"
         "b",
         u"a\uFFFD\uFFFDb"},                               // overlong lead byte
        {"\xE0\x9F\x80", u"\uFFFD\uFFFD\uFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xE2\x82", u"\uFFFD"},                           // cut short at the end
        {"\xE2\x82x\xF0\x9F\x98", u"\uFFFDx\uFFFD"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::FromUtf8(c.utf8), c.expected);
        WCHAR wide[8];
        const int length = MultiByteToWideChar(CP_UTF8, 0, c.utf8.data(),
                                               static_cast<int>(c.utf8.size()), wide, 8);
        // The conversion adds no NUL for an explicit length, so the string is built from the
        // returned count.
        EXPECT_EQ(u16string(wide, static_cast<size_t>(length)), c.expected);
    }
}

TEST(WcrtConvert, UnpairedSurrogatesBecomeReplacementCharacters) {
    // The last two units are a low surrogate followed by a high one: in that order they form no
    // pair, so each is replaced by itself.
    const u16string text = {u'a', 0xD800, u'b', 0xDC00, 0xD800};
    // The literal is split before the "b", a hex digit that would otherwise join the escape. Three
    // replacements of 3 bytes and two letters make 11 bytes.
    const std::string expected = "a\xEF\xBF\xBD"
                                 "b\xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(host::ToUtf8(text), expected);
    char narrow[16];
    BOOL usedDefault = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow,
                                  16, nullptr, &usedDefault),
              static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(narrow, expected.size()), expected);
    // Replacing a surrogate sets the flag in UTF-8 as well, while well-formed text leaves it
    // clear.
    EXPECT_TRUE(usedDefault);
}

} // namespace
