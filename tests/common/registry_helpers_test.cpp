// Registry value helpers and the installation directory.
#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "registry_test_support.h"

namespace {

using common_tests::KeyExists;
using common_tests::Number;
using common_tests::RawValue;
using common_tests::SetRaw;
using common_tests::SetText;
using common_tests::Text;
using common_tests::Values;

// Runs the registry value helpers against a test image's registry and compares what they leave
// behind byte for byte. The support header's raw routines store the starting values and list a key
// afterwards by calling the registry API directly, so the helpers are checked from the outside.
// Reading is driven by a table of records, each run as its own test on a guarded buffer; writing,
// deleting, copying and the installation directory have separate tests. Several tests use the same
// key and one expects it to be missing at first, so they rely on the fixture starting each test
// with a fresh registry.
constexpr WCHAR kKey[] = u"Software\\Quilmar\\Helper Test";
// Fills the caller's buffer before the call. Where a case expects this byte afterwards, the helper
// must not have written there. It differs from 0 so that zero filling by the helper shows up.
constexpr BYTE kUntouched = 0x5A;
// Surrounds the buffer. It differs from kUntouched, so a buffer byte copied over its edge is
// noticed too.
constexpr BYTE kGuard = 0xEE;

// The length comes from the view, so no NUL is added. A case that wants one counts it in:
// {u"DDI.DLL", 8} gives 7 characters and the literal's NUL, 16 bytes.
std::vector<BYTE> TextBytes(std::u16string_view text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(WCHAR));
}

// `prefix` followed by `fill` up to `size` bytes.
std::vector<BYTE> Filled(std::vector<BYTE> prefix, size_t size, BYTE fill) {
    // The fill byte is used only for growth; a prefix longer than size would be cut instead.
    prefix.resize(size, fill);
    return prefix;
}

struct ReadCase {
    const char* label;
    // When false, the value is not created, and type and data are ignored.
    bool stored;
    DWORD type;
    std::vector<BYTE> data;
    // Null means the caller offers no default.
    const char16_t* defaultText;
    // In bytes, not characters; 0 is a valid case.
    DWORD bufferSize;
    bool result;
    std::vector<BYTE> buffer; // what the buffer holds afterwards
};

// CTest lists each case by its label, not by the bytes of the record.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.label;
}

class ReadCases : public testing_support::ImageTest,
                  public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCases, ReadsTheValueOrTheDefaultInsideTheBuffer) {
    const ReadCase& c = GetParam();
    if (c.stored) {
        ASSERT_TRUE(SetRaw(kKey, u"Value", c.type, c.data.data(), DWORD(c.data.size())));
    }
    // The block is 32 guard bytes, the buffer, then 32 guard bytes. With a buffer size of 0 the
    // pointer still refers to real memory, the rear guard, so even a single written byte is
    // detected.
    constexpr size_t kSlack = 32;
    std::vector<BYTE> memory(kSlack + c.bufferSize + kSlack, kGuard);
    std::fill_n(memory.begin() + kSlack, c.bufferSize, kUntouched);
    BYTE* buffer = memory.data() + kSlack;

    // The comparison with FALSE turns the BOOL into a bool, so any nonzero result counts as
    // success.
    EXPECT_EQ(ReadRegValue(HKEY_LOCAL_MACHINE, kKey, u"Value", c.defaultText, c.bufferSize,
                           buffer) != FALSE,
              c.result);
    // The whole buffer is compared, including what follows the text. A stored value is expected to
    // zero the tail, while a default leaves the bytes after its NUL as they were: "DDI.DLL" takes
    // 16 of 128 bytes and the other 112 stay 0x5A.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + c.bufferSize), c.buffer);
    EXPECT_TRUE(
        std::all_of(memory.begin(), memory.begin() + kSlack, [](BYTE b) { return b == kGuard; }));
    EXPECT_TRUE(
        std::all_of(memory.end() - kSlack, memory.end(), [](BYTE b) { return b == kGuard; }));
}

// 64 units are 128 bytes, exactly the buffer size of the cases that use it. Stored with a NUL they
// become 130 bytes and no longer fit.
const std::u16string k64Units(64, u'x');

// The cases sit on the edges of the buffer. An 8-byte buffer holds 4 units, so the default
// "abcdefghij" becomes "abc" and a NUL. Text or binary data that fills the buffer loses its last
// whole unit to a NUL: 64 units become 63, and 5 bytes in a 5-byte buffer have bytes 2 and 3
// zeroed while the odd fifth byte stays. A REG_DWORD that fills its 4 bytes is left intact, since
// a NUL would destroy half of the number.
INSTANTIATE_TEST_SUITE_P(
    RegistryHelpers, ReadCases,
    ::testing::Values(
        ReadCase{"MissingWithDefault",
                 false,
                 0,
                 {},
                 u"DDI.DLL",
                 128,
                 true,
                 Filled(TextBytes({u"DDI.DLL", 8}), 128, kUntouched)},
        ReadCase{"MissingWithoutDefault",
                 false,
                 0,
                 {},
                 nullptr,
                 128,
                 false,
                 Filled({}, 128, kUntouched)},
        ReadCase{"StoredText", true, REG_SZ, TextBytes({u"ZEPVideo.dll", 13}), u"DDI.DLL", 128,
                 true, Filled(TextBytes(u"ZEPVideo.dll"), 128, 0)},
        ReadCase{"TooLongTakesTheDefault", true, REG_SZ, TextBytes({k64Units.c_str(), 65}),
                 u"DDI.DLL", 128, true, Filled(TextBytes({u"DDI.DLL", 8}), 128, kUntouched)},
        ReadCase{"TooLongWithoutDefault", true, REG_SZ, TextBytes({k64Units.c_str(), 65}), nullptr,
                 128, false, Filled({}, 128, kUntouched)},
        ReadCase{
            "DefaultCutToTheBuffer", false, 0, {}, u"abcdefghij", 8, true, TextBytes({u"abc", 4})},
        ReadCase{"DefaultIntoNoBuffer", false, 0, {}, u"abc", 0, true, {}},
        ReadCase{"FillsTheBufferWithoutNul", true, REG_BINARY, TextBytes(k64Units), nullptr, 128,
                 true, Filled(TextBytes(std::u16string(63, u'x')), 128, 0)},
        ReadCase{"OddSize",
                 true,
                 REG_SZ,
                 {'a', 0, 'b', 0, 'c'},
                 nullptr,
                 16,
                 true,
                 Filled({'a', 0, 'b', 0, 'c'}, 16, 0)},
        ReadCase{"OddSizeFillingTheBuffer",
                 true,
                 REG_SZ,
                 {'a', 0, 'b', 0, 'c'},
                 nullptr,
                 5,
                 true,
                 {'a', 0, 0, 0, 'c'}},
        ReadCase{"Number",
                 true,
                 REG_DWORD,
                 {0xFE, 0xFF, 0xFF, 0xFF},
                 nullptr,
                 4,
                 true,
                 {0xFE, 0xFF, 0xFF, 0xFF}},
        ReadCase{"NumberIntoATextBuffer",
                 true,
                 REG_DWORD,
                 {'A', 0, 'B', 0},
                 nullptr,
                 16,
                 true,
                 Filled(TextBytes(u"AB"), 16, 0)},
        ReadCase{"BinaryFillingTheBufferIsTerminated",
                 true,
                 REG_BINARY,
                 {'A', 0, 'B', 0},
                 nullptr,
                 4,
                 true,
                 {'A', 0, 0, 0}}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return param.param.label; });

using RegistryHelpers = testing_support::ImageTest;

TEST_F(RegistryHelpers, ReadsTheUnnamedValue) {
    SetText(kKey, nullptr, u"unnamed");
    WCHAR text[16];
    // A null value name addresses the key's unnamed value. The array starts uninitialized, so the
    // comparison below also depends on the helper ending the text with a NUL.
    EXPECT_TRUE(ReadRegValue(HKEY_LOCAL_MACHINE, kKey, nullptr, nullptr, sizeof text, text));
    EXPECT_EQ(std::u16string(text), u"unnamed");
}

TEST_F(RegistryHelpers, WritesNumbersAndTextsWithTheirSizes) {
    // Neither of the last two levels exists yet, so the first write has to create the whole path.
    constexpr WCHAR kNested[] = u"Software\\Quilmar\\Helper Test\\New\\Deeper";
    DWORD minusTwo = static_cast<DWORD>(-2);
    const char16_t multi[] = u"a\0bc\0"; // two texts and the empty one that ends them
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"Number", REG_DWORD, &minusTwo));
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"Empty", REG_SZ, u""));
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"Text", REG_SZ, u"abc"));
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"Multi", REG_MULTI_SZ, multi));
    // Null data is accepted: it is stored as an empty text, a lone NUL, or as the number 0.
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"NullText", REG_SZ, nullptr));
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"NullNumber", REG_DWORD, nullptr));
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, nullptr, REG_SZ, u"unnamed"));
    // The 6 units are a, NUL, b, c, NUL and the literal's own NUL. The helper gets no length, so
    // it must find the end at the double NUL and not stop after "a".
    RawValue multiValue{u"Multi", REG_MULTI_SZ, TextBytes({multi, 6})};
    // The order matters: values are listed in enumeration order, expected here to be the order in
    // which they were written.
    std::vector<RawValue> expected = {
        Number(u"Number", minusTwo), Text(u"Empty", u""),      Text(u"Text", u"abc"), multiValue,
        Text(u"NullText", u""),      Number(u"NullNumber", 0), Text(u"", u"unnamed")};
    EXPECT_EQ(Values(kNested), expected);

    LONG readBack = 0;
    EXPECT_TRUE(
        ReadRegValue(HKEY_LOCAL_MACHINE, kNested, u"Number", nullptr, sizeof readBack, &readBack));
    // 0xFFFFFFFE read into a signed LONG gives -2 again.
    EXPECT_EQ(readBack, -2);

    // Rewriting replaces the value.
    EXPECT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kNested, u"Text", REG_SZ, u"longer text"));
    // Index 2 also checks that a rewritten value keeps its place in the enumeration.
    EXPECT_EQ(Values(kNested)[2], Text(u"Text", u"longer text"));
}

TEST_F(RegistryHelpers, WriteFailsOnlyWithoutAKey) {
    HKEY closed = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &closed, &disposition),
              ERROR_SUCCESS);
    // The handle value is kept but its key is closed, so the helper cannot create "Sub" below it
    // and must report failure.
    RegCloseKey(closed);
    EXPECT_FALSE(WriteRegValue(closed, u"Sub", u"Value", REG_SZ, u"x"));
}

TEST_F(RegistryHelpers, DeleteNeedsTheKeyButNotTheValue) {
    EXPECT_FALSE(DeleteRegValue(HKEY_LOCAL_MACHINE, kKey, u"Value"));
    SetText(kKey, u"Value", u"v");
    SetText(kKey, u"Other", u"o");
    // The key exists by now, and a value that is already absent counts as deleted.
    EXPECT_TRUE(DeleteRegValue(HKEY_LOCAL_MACHINE, kKey, u"Missing"));
    EXPECT_TRUE(DeleteRegValue(HKEY_LOCAL_MACHINE, kKey, u"Value"));
    EXPECT_EQ(Values(kKey), (std::vector<RawValue>{Text(u"Other", u"o")}));
}

// Makes comparisons independent of enumeration order, which differs after a copy because the
// destination already held "Text" and "Own".
std::map<std::u16string, RawValue> ByName(const std::vector<RawValue>& values) {
    std::map<std::u16string, RawValue> map;
    for (const RawValue& value : values)
        map[value.name] = value;
    return map;
}

TEST_F(RegistryHelpers, CopiesEveryValueThatFitsAndKeepsTheDestinationsOwn) {
    constexpr WCHAR kSource[] = u"Software\\Quilmar\\Copy Source";
    constexpr WCHAR kDestination[] = u"Software\\Quilmar\\Copy Destination";
    std::vector<BYTE> fits(1024, 0x11);
    // One byte above the 1024 that are still copied.
    std::vector<BYTE> tooBig(1025, 0x22);
    DWORD number = 0x12345678;
    std::u16string longName(255, u'n');
    SetText(kSource, nullptr, u"default");
    SetText(kSource, u"Text", u"new");
    SetRaw(kSource, u"Number", REG_DWORD, &number, sizeof number);
    SetRaw(kSource, u"Fits", REG_BINARY, fits.data(), DWORD(fits.size()));
    SetRaw(kSource, u"TooBig", REG_BINARY, tooBig.data(), DWORD(tooBig.size()));
    SetRaw(kSource, u"Empty", REG_BINARY, "", 0);
    SetText(kSource, longName.c_str(), u"long name");
    // Present on both sides, so the copy must replace "old" with "new".
    SetText(kDestination, u"Text", u"old");
    SetText(kDestination, u"Own", u"stays");

    // The destination comes first, then the source.
    CopyRegValues(HKEY_LOCAL_MACHINE, kDestination, HKEY_LOCAL_MACHINE, kSource);
    auto expected = ByName(Values(kSource));
    expected.erase(u"TooBig");
    expected[u"Own"] = Text(u"Own", u"stays");
    EXPECT_EQ(ByName(Values(kDestination)), expected);
    // Seven source values, less "TooBig", plus "Own". The fixed count catches a failed setup call,
    // which would otherwise shorten both sides alike.
    EXPECT_EQ(expected.size(), 7u);

    // Nothing happens without a source; the destination is not even created.
    CopyRegValues(HKEY_LOCAL_MACHINE, u"Software\\Quilmar\\Copy Elsewhere", HKEY_LOCAL_MACHINE,
                  u"Software\\Quilmar\\No Such Key");
    EXPECT_FALSE(KeyExists(u"Software\\Quilmar\\Copy Elsewhere"));
}

TEST_F(RegistryHelpers, InstallDirIsReadFromTheApplicationKey) {
    constexpr WCHAR kAppKey[] = u"SOFTWARE\\Apps\\Quilmar Wide Canvas 2.01";
    WCHAR directory[ZEP_INSTALL_DIR_BYTES / sizeof(WCHAR)];
    EXPECT_FALSE(GetInstallDir(directory));
    SetText(kAppKey, u"InstallDir", u"\\Program Files\\Wide Canvas");
    EXPECT_TRUE(GetInstallDir(directory));
    EXPECT_EQ(std::u16string(directory), u"\\Program Files\\Wide Canvas");
    // 63 characters fit, 64 do not.
    SetText(kAppKey, u"InstallDir", std::u16string(63, u'd'));
    EXPECT_TRUE(GetInstallDir(directory));
    EXPECT_EQ(std::u16string(directory), std::u16string(63, u'd'));
    // With its NUL this is 65 units, or 130 bytes. The result must be failure, not a shortened
    // path.
    SetText(kAppKey, u"InstallDir", std::u16string(64, u'd'));
    EXPECT_FALSE(GetInstallDir(directory));
}

} // namespace
