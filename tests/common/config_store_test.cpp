// The configuration store: registry layout, selection, bad stored values.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "ProductNames.h"
#include "device_fixture.h"
#include "pphost.h"
#include "record_test_support.h"
#include "registry_test_support.h"

namespace {

using common_tests::Number;
using common_tests::RawValue;
using common_tests::SetNumber;
using common_tests::SetRaw;
using common_tests::SetText;
using common_tests::Text;
using common_tests::Values;

// Checks how display configurations are kept in the registry: the key's default value holds the
// default record as text, Config1, Config2 and so on hold the list, and CurrentConfig holds the
// selection as a one-based number. Most tests put values in place with the registry helpers or
// StoreList, read them back through Load and CurrentName, and compare whole records. The save
// tests go the other way and compare the raw values left under the key. The tests count on
// starting without the key, since the first one writes nothing and expects it to be missing.
DisplayConfig Named(const std::u16string& name, LONG width = 0, DWORD flags = 0) {
    DisplayConfig config;
    InitDisplayConfig(config);
    std::copy(name.begin(), name.end(), config.Name);
    config.Width = width;
    config.Flags = flags;
    return config;
}

// Uses the product's own writer, so a stored or expected text has the form that SaveConfigList
// produces.
std::u16string FormatText(const DisplayConfig& config) {
    WCHAR text[CONFIG_TEXT_CHARS];
    FormatDisplayConfig(text, config);
    return text;
}

// Compares the characters behind a text's NUL as well, so both records must start from
// InitDisplayConfig, as Named does, or equal texts could still differ.
bool SameRecord(const DisplayConfig& a, const DisplayConfig& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What LoadConfigList delivered, with the list copied out and freed.
struct Loaded {
    DisplayConfig defaults;
    std::vector<DisplayConfig> list;
    // No test expects -99, so a count or selection that LoadConfigList fails to write shows up as
    // a mismatch.
    int count = -99;
    int selected = -99;
    // The copied vector is empty both for a null list and for a list without entries; this flag
    // tells the two apart.
    bool listWasNull = false;
};

// Starts each output with a wrong value, so that a test sees only what LoadConfigList itself
// wrote. The call has to report success even where the key or its values are missing or malformed.
Loaded Load() {
    Loaded loaded;
    // A byte of the default record that the load leaves alone keeps 0xA5 and fails the later
    // record comparison.
    std::memset(&loaded.defaults, 0xA5, sizeof loaded.defaults);
    DisplayConfig* list = reinterpret_cast<DisplayConfig*>(&loaded); // must be overwritten
    EXPECT_TRUE(LoadConfigList(&loaded.defaults, &list, &loaded.count, &loaded.selected));
    loaded.listWasNull = list == nullptr;
    if (list) {
        loaded.list.assign(list, list + loaded.count);
        // The caller owns the list and releases it as one local block; LocalFree returns null on
        // success. The entries must be copied out before this.
        EXPECT_EQ(LocalFree(list), nullptr);
    }
    return loaded;
}

// Stored entries are named User1, User2 and so on while the defaults have no name, so an empty
// result means that the default configuration is in force.
std::u16string CurrentName() {
    DisplayConfig config;
    EXPECT_TRUE(GetCurrentConfig(&config));
    return config.Name;
}

// A key's values by name: a restore may put them back in another order.
std::vector<RawValue> Sorted(std::vector<RawValue> values) {
    std::sort(values.begin(), values.end(),
              [](const RawValue& a, const RawValue& b) { return a.name < b.name; });
    return values;
}

// Numbers entries from 1 and builds the number from a single character, so it works for at most 9
// entries. Entry 2 becomes Config2 with the name User2 and the width 200.
void StoreList(int entries) {
    for (int i = 1; i <= entries; ++i)
        SetText(ZEP_KEY_CONFIGS, (u"Config" + std::u16string(1, u'0' + i)).c_str(),
                FormatText(Named(u"User" + std::u16string(1, u'0' + i), i * 100)));
}

using ConfigStore = testing_support::ImageTest;

// A missing key is no error: both readers succeed and deliver the initial record. GetCurrentConfig
// still needs somewhere to write and returns false for null.
TEST_F(ConfigStore, MissingKeyGivesTheInitialDefaultAndNoList) {
    Loaded loaded = Load();
    DisplayConfig initial;
    InitDisplayConfig(initial);
    EXPECT_TRUE(SameRecord(loaded.defaults, initial));
    EXPECT_TRUE(loaded.listWasNull);
    EXPECT_EQ(loaded.count, 0);
    EXPECT_EQ(loaded.selected, -1);

    DisplayConfig current;
    std::memset(&current, 0xA5, sizeof current);
    EXPECT_TRUE(GetCurrentConfig(&current));
    EXPECT_TRUE(SameRecord(current, initial));
    EXPECT_FALSE(GetCurrentConfig(nullptr));
    EXPECT_FALSE(CurrentConfigKeepsCanvas());
}

TEST_F(ConfigStore, LoadsDefaultListAndSelection) {
    // Gives an empty name and four numbers only; the fields after the flags value 65 must come
    // back as zero in the formatted text below.
    SetText(ZEP_KEY_CONFIGS, nullptr, u"|640|480|90|65");
    StoreList(2);
    // The stored number counts from 1, so 2 selects Config2 and is reported as index 1.
    SetNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, 2);
    Loaded loaded = Load();
    EXPECT_EQ(FormatText(loaded.defaults), u"|640|480|90|65|0|0|0|0|0|0|0|0|0|0||0|0");
    ASSERT_EQ(loaded.count, 2);
    EXPECT_TRUE(SameRecord(loaded.list[0], Named(u"User1", 100)));
    EXPECT_TRUE(SameRecord(loaded.list[1], Named(u"User2", 200)));
    EXPECT_EQ(loaded.selected, 1);
    EXPECT_EQ(CurrentName(), u"User2");

    // Every output may be omitted.
    EXPECT_TRUE(LoadConfigList(nullptr, nullptr, nullptr, nullptr));
    int count = 0;
    EXPECT_TRUE(LoadConfigList(nullptr, nullptr, &count, nullptr));
    EXPECT_EQ(count, 2);
}

// A default value that exists but holds no text gives the same record as a missing one, and does
// not stop the list from being read.
TEST_F(ConfigStore, EmptyDefaultValueLeavesTheInitialRecord) {
    SetText(ZEP_KEY_CONFIGS, nullptr, u"");
    StoreList(1);
    Loaded loaded = Load();
    DisplayConfig initial;
    InitDisplayConfig(initial);
    EXPECT_TRUE(SameRecord(loaded.defaults, initial));
    EXPECT_EQ(loaded.count, 1);
}

TEST_F(ConfigStore, ListEndsAtTheFirstGapAndTheSaveKeepsTheRestAfterIt) {
    StoreList(4);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZEP_KEY_CONFIGS, 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegDeleteValueW(key, u"Config3");
    RegCloseKey(key);

    Loaded loaded = Load();
    ASSERT_EQ(loaded.count, 2);
    // The value beyond the gap was not read, so it is not the save's to drop: it follows the
    // list under the next number.
    ASSERT_TRUE(SaveConfigList(loaded.defaults, loaded.list.data(), loaded.count, loaded.selected));
    std::vector<std::u16string> names;
    for (const RawValue& value : Sorted(Values(ZEP_KEY_CONFIGS)))
        names.push_back(value.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"", u"Config1", u"Config2", u"Config3",
                                                  u"CurrentConfig"}));
    EXPECT_EQ(std::u16string(Load().list.at(2).Name), u"User4");
}

// Values that are there but cannot be read as a configuration text: each is skipped without
// ending the list, and a save keeps its bytes (after the list) while the list round-trips.
struct UnreadableCase {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<BYTE> TextBytes(const std::u16string& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(WCHAR));
}

class UnreadableCases : public testing_support::ImageTest,
                        public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableCases, AreSkippedAndKeptBySaves) {
    const UnreadableCase& c = GetParam();
    StoreList(3);
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, u"Config2", c.type, c.data.data(),
                       static_cast<DWORD>(c.data.size())));
    ASSERT_TRUE(SetNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, 2));

    Loaded loaded = Load();
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(std::u16string(loaded.list[0].Name), u"User1");
    EXPECT_EQ(std::u16string(loaded.list[1].Name), u"User3");
    EXPECT_EQ(loaded.selected, 1);

    // Editing the list (one entry more) and saving: the list comes back as saved, and the
    // unreadable value is still there, byte for byte, after it.
    loaded.list.push_back(Named(u"Added", 640));
    ASSERT_TRUE(SaveConfigList(loaded.defaults, loaded.list.data(), 3, loaded.selected));
    Loaded again = Load();
    ASSERT_EQ(again.count, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameRecord(again.list[i], loaded.list[i])) << "entry " << i;
    EXPECT_EQ(again.selected, 1);
    const std::vector<RawValue> values = Values(ZEP_KEY_CONFIGS);
    EXPECT_NE(std::find(values.begin(), values.end(), RawValue{u"Config4", c.type, c.data}),
              values.end());

    // A shorter list keeps it too, right after the list.
    ASSERT_TRUE(SaveConfigList(again.defaults, again.list.data(), 1, 0));
    EXPECT_EQ(Load().count, 1);
    const std::vector<RawValue> shorter = Values(ZEP_KEY_CONFIGS);
    EXPECT_NE(std::find(shorter.begin(), shorter.end(), RawValue{u"Config2", c.type, c.data}),
              shorter.end());
    EXPECT_EQ(shorter.size(), 4u); // default, Config1, Config2, CurrentConfig
}

INSTANTIATE_TEST_SUITE_P(
    ConfigStore, UnreadableCases,
    ::testing::Values(UnreadableCase{"Number", REG_DWORD, {0x41, 0, 0x42, 0}},
                      UnreadableCase{"Binary", REG_BINARY, TextBytes(u"Bin|480|640")},
                      UnreadableCase{"LongerThanTheRecordsText", REG_SZ,
                                     TextBytes(u"Long|480|640" + std::u16string(250, u'x'))}),
    [](const ::testing::TestParamInfo<UnreadableCase>& param) { return param.param.label; });

// A save that cannot be completed (the registry's bounds reached, the device image's file not
// writable) reports it and leaves the key exactly as it was, or absent when it was.
TEST_F(ConfigStore, AFailedSaveReportsItAndChangesNothing) {
    std::vector<DisplayConfig> list = {Named(u"A", 1), Named(u"B", 2)};
    const DisplayConfig defaults = Named(u"", 640, CFG_ZOOM);

    // The image's file cannot be replaced: its temporary name is taken by a folder.
    std::filesystem::create_directory(imageFolder() / "Registry.reg.tmp");
    EXPECT_FALSE(SaveConfigList(defaults, list.data(), 2, 0));
    EXPECT_FALSE(common_tests::KeyExists(ZEP_KEY_CONFIGS));
    std::filesystem::remove(imageFolder() / "Registry.reg.tmp");

    StoreList(3);
    ASSERT_TRUE(SetNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, 3));
    const std::vector<RawValue> before = Values(ZEP_KEY_CONFIGS);
    std::filesystem::create_directory(imageFolder() / "Registry.reg.tmp");
    EXPECT_FALSE(SaveConfigList(defaults, list.data(), 2, 0));
    EXPECT_EQ(Sorted(Values(ZEP_KEY_CONFIGS)), Sorted(before));
    std::filesystem::remove(imageFolder() / "Registry.reg.tmp");

    // Any one registry write of the save failing (the key's creation, a value, a deletion):
    // refused whole, the key as it was.
    std::vector<DisplayConfig> three = {Named(u"X", 7), Named(u"Y", 8), Named(u"Z", 9)};
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE(n);
        host::StartCountingCalls();
        host::FailNthCall(host::FailureSite::RegistryWrite, n);
        const BOOL saved = SaveConfigList(defaults, list.data(), 1, 0);
        const bool failed = host::FailuresAt(host::FailureSite::RegistryWrite) > 0;
        host::StopCountingCalls();
        if (!failed) {
            EXPECT_TRUE(saved); // past the save's last write
            break;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(Sorted(Values(ZEP_KEY_CONFIGS)), Sorted(before));
        ASSERT_LT(n, 50u);
    }
    ASSERT_TRUE(SaveConfigList(defaults, three.data(), 3, 2));
    const std::vector<RawValue> saved = Values(ZEP_KEY_CONFIGS);

    // The registry's size bound: a list whose texts do not all fit is refused whole.
    // Filled to within a few bytes: values of halving sizes until not even 64 bytes fit.
    std::vector<BYTE> filler(512 * 1024);
    int filled = 0;
    for (DWORD size = static_cast<DWORD>(filler.size()); size >= 64;) {
        const std::u16string name = u"F" +
                                    std::u16string(1, static_cast<char16_t>(u'A' + filled % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + filled / 26));
        if (SetRaw(u"Software\\Filler", name.c_str(), REG_BINARY, filler.data(), size))
            ++filled;
        else
            size /= 2;
    }
    std::vector<DisplayConfig> many(40, Named(u"Many entries", 480, CFG_ZOOM));
    EXPECT_FALSE(SaveConfigList(defaults, many.data(), static_cast<int>(many.size()), 0));
    EXPECT_EQ(Sorted(Values(ZEP_KEY_CONFIGS)), Sorted(saved));
}

// The selection as stored, the index LoadConfigList reports with three (or no) entries, and
// the configuration in force.
struct SelectionCase {
    const char* label;
    std::vector<BYTE> stored; // empty = missing
    // The type does not decide how the value is read, only its size does: the cases store numbers
    // as binary and even as a string.
    DWORD type;
    int entries;
    // The stored number minus one, not limited to the list, so callers must check it against the
    // count before indexing.
    int index;
    // Empty stands for the default configuration, which StoreList's names can never match.
    const char16_t* current;
};

// CTest lists each case by its label, not by the bytes of the record.
void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<BYTE> Bytes(std::initializer_list<int> bytes) {
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}
// Lays the number out low byte first, as REG_DWORD data is stored: 5 becomes 05 00 00 00.
std::vector<BYTE> Dword(DWORD number) {
    return {BYTE(number), BYTE(number >> 8), BYTE(number >> 16), BYTE(number >> 24)};
}

class SelectionCases : public testing_support::ImageTest,
                       public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionCases, ReportsTheIndexAndTheConfigurationInForce) {
    const SelectionCase& c = GetParam();
    SetText(ZEP_KEY_CONFIGS, nullptr, FormatText(Named(u"", 0, CFG_ZOOM)));
    StoreList(c.entries);
    // An empty vector means that no value is written at all, so a value present with zero bytes
    // needs its own test further down.
    if (!c.stored.empty()) {
        ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, c.type, c.stored.data(),
                           static_cast<DWORD>(c.stored.size())));
    }
    Loaded loaded = Load();
    EXPECT_EQ(loaded.count, c.entries);
    EXPECT_EQ(loaded.selected, c.index);
    EXPECT_EQ(CurrentName(), c.current);
}

INSTANTIATE_TEST_SUITE_P(
    ConfigStore, SelectionCases,
    ::testing::Values(
        SelectionCase{"Missing", {}, REG_DWORD, 3, -1, u""},
        SelectionCase{"Zero", Dword(0), REG_DWORD, 3, -1, u""},
        SelectionCase{"First", Dword(1), REG_DWORD, 3, 0, u"User1"},
        SelectionCase{"Last", Dword(3), REG_DWORD, 3, 2, u"User3"},
        SelectionCase{"BeyondTheList", Dword(5), REG_DWORD, 3, 4, u""},
        SelectionCase{"Disabled", Dword(DWORD(-1)), REG_DWORD, 3, -2, u""},
        SelectionCase{"DisabledWithoutEntries", Dword(DWORD(-1)), REG_DWORD, 0, -1, u""},
        SelectionCase{"SafetyPath", Dword(DWORD(-2)), REG_DWORD, 3, -3, u""},
        SelectionCase{"AnyValueWithoutEntries", Dword(2), REG_DWORD, 0, -1, u""},
        SelectionCase{"Largest", Dword(0x7FFFFFFF), REG_DWORD, 3, 0x7FFFFFFE, u""},
        SelectionCase{"Smallest", Dword(0x80000000u), REG_DWORD, 3, INT32_MAX, u""},
        SelectionCase{"TwoBytes", Bytes({2, 0}), REG_DWORD, 3, 1, u"User2"},
        SelectionCase{"OneByte", Bytes({3}), REG_DWORD, 3, 2, u"User3"},
        SelectionCase{"EightBytesCountAsMissing", Bytes({1, 0, 0, 0, 0, 0, 0, 0}), REG_DWORD, 3, -1,
                      u""},
        // Only a number is a selection: the text "1" (4 bytes with its NUL,
        // which would read as 0x31) or a binary value counts as missing.
        SelectionCase{"ShortStringCountsAsMissing", Bytes({'1', 0, 0, 0}), REG_SZ, 3, -1, u""},
        SelectionCase{"BinaryCountsAsMissing", Dword(2), REG_BINARY, 3, -1, u""},
        SelectionCase{"LongStringCountsAsMissing", Bytes({'1', 0, '2', 0, 0, 0}), REG_SZ, 3, -1,
                      u""}),
    [](const ::testing::TestParamInfo<SelectionCase>& param) { return param.param.label; });

TEST_F(ConfigStore, EmptyCurrentConfigValueCountsAsZero) {
    StoreList(2);
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG, REG_BINARY, "", 0));
    EXPECT_EQ(Load().selected, -1);
}

TEST_F(ConfigStore, SaveWritesExactlyTheLayout) {
    std::vector<DisplayConfig> list = {Named(u"A", 1), Named(u"B", 2), Named(u"C", 3)};
    DisplayConfig defaults = Named(u"", 640, CFG_ZOOM);
    EXPECT_TRUE(SaveConfigList(defaults, list.data(), 3, 1));
    std::vector<RawValue> expected = {
        Text(u"", FormatText(defaults)), Text(u"Config1", FormatText(list[0])),
        Text(u"Config2", FormatText(list[1])), Text(u"Config3", FormatText(list[2])),
        Number(u"CurrentConfig", 2)};
    EXPECT_EQ(Values(ZEP_KEY_CONFIGS), expected);

    EXPECT_TRUE(SaveConfigList(defaults, nullptr, 0, -2));
    expected = {Text(u"", FormatText(defaults)), Number(u"CurrentConfig", DWORD(-1))};
    EXPECT_EQ(Values(ZEP_KEY_CONFIGS), expected);

    // A value the store does not own stays as it is.
    SetText(ZEP_KEY_CONFIGS, u"Other", u"x");
    EXPECT_TRUE(SaveConfigList(defaults, list.data(), 1, 0));
    expected = {Text(u"", FormatText(defaults)), Number(u"CurrentConfig", 1), Text(u"Other", u"x"),
                Text(u"Config1", FormatText(list[0]))};
    EXPECT_EQ(Values(ZEP_KEY_CONFIGS), expected);
}

TEST_F(ConfigStore, SaveReplacesOnlyItsOwnKey) {
    // The save replaces only its own key: its neighbours under the product key stay.
    SetText(ZEP_KEY_PRODUCT, ZEP_VALUE_DIALOG_RESOURCE, u"ZEPDialogs.dll");
    SetText(ZEP_KEY_SAMPLE_CONFIGS, u"Config1", u"Sample");
    DisplayConfig defaults = Named(u"");
    SaveConfigList(defaults, nullptr, 0, -1);
    EXPECT_EQ(Values(ZEP_KEY_PRODUCT),
              (std::vector<RawValue>{Text(ZEP_VALUE_DIALOG_RESOURCE, u"ZEPDialogs.dll")}));
    EXPECT_EQ(Values(ZEP_KEY_SAMPLE_CONFIGS).size(), 1u);
}

TEST_F(ConfigStore, RandomListsSurviveSaveAndLoad) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // Between 0 and 8 entries, so the empty list is covered too.
        int count = static_cast<int>(random() % 9);
        std::vector<DisplayConfig> list;
        for (int i = 0; i < count; ++i) {
            DisplayConfig config = Named(u"Config " + std::u16string(1, u'A' + i));
            for (size_t k = 0; k < common_tests::kRecordIntegers; ++k)
                common_tests::SetInteger(config, k, static_cast<LONG>(random()));
            // SetInteger reaches only the integers ahead of the reserved text; this text and the
            // two integers behind it are filled by hand.
            config.ReservedText[0] = u'r';
            config.Reserved5 = static_cast<LONG>(random());
            config.Reserved6 = -static_cast<LONG>(random() % 1000);
            list.push_back(config);
        }
        DisplayConfig defaults = Named(u"", static_cast<LONG>(random() % 2000), random() % 128);
        // Draws from -2 up to the last index, so three entries give -2 to 2. An empty list must
        // use -1, because a load without entries reports -1 whatever was saved.
        int selected = count == 0 ? -1 : static_cast<int>(random() % (count + 2)) - 2;
        SaveConfigList(defaults, list.data(), count, selected);

        Loaded loaded = Load();
        ASSERT_TRUE(SameRecord(loaded.defaults, defaults)) << "seed " << seed;
        ASSERT_EQ(loaded.count, count) << "seed " << seed;
        ASSERT_EQ(loaded.listWasNull, count == 0) << "seed " << seed;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(SameRecord(loaded.list[i], list[i])) << "seed " << seed << " entry " << i;
        ASSERT_EQ(loaded.selected, selected) << "seed " << seed;
    }
}

TEST_F(ConfigStore, KeepsCanvasFollowsTheConfigurationInForce) {
    std::vector<DisplayConfig> list = {Named(u"Keep", 480, CFG_KEEP_AFTER_RESET | CFG_ZOOM),
                                       Named(u"Lose", 480, CFG_ZOOM | CFG_ARROW_PAN)};
    // A valid selection uses the entry's own flag and ignores the default's. Selections -1, -2 and
    // 7, which is past the two entries, fall back to the default's flag.
    const struct {
        DWORD defaultFlags;
        int selected;
        bool keeps;
    } cases[] = {{0, 0, true},
                 {0, 1, false},
                 {CFG_KEEP_AFTER_RESET, -1, true},
                 {0, -1, false},
                 {CFG_KEEP_AFTER_RESET, -2, true},
                 {0, -2, false},
                 {0, 7, false}};
    for (const auto& c : cases) {
        SaveConfigList(Named(u"", 0, c.defaultFlags), list.data(), 2, c.selected);
        EXPECT_EQ(CurrentConfigKeepsCanvas() != FALSE, c.keeps) << "selected " << c.selected;
    }
}

// Stored texts that are not what the writer makes: no NUL, odd sizes, too long, not a string.
TEST_F(ConfigStore, BadStoredTextsAreReadInsideTheirBuffer) {
    // 512 bytes without a NUL: the text is cut to 255 characters.
    std::u16string full = u"Full|320|240|";
    full.resize(256, u'x');
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, u"Config1", REG_SZ, full.data(), 512));
    // An odd size: the half character at the end is dropped.
    std::u16string odd = u"Odd|640|48";
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, u"Config2", REG_SZ, odd.data(),
                       static_cast<DWORD>(odd.size() * 2 - 1)));
    // A number is not a text: skipped.
    ASSERT_TRUE(SetNumber(ZEP_KEY_CONFIGS, u"Config3", 0x00420041));
    // Nothing at all: an entry whose record is initial.
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, u"Config4", REG_SZ, "", 0));
    // More than 512 bytes: unreadable, skipped; the list goes on after it.
    std::u16string tooLong(256, u'x');
    ASSERT_TRUE(SetText(ZEP_KEY_CONFIGS, u"Config5", tooLong));
    ASSERT_TRUE(SetText(ZEP_KEY_CONFIGS, u"Config6", u"Seen"));
    // The default: a string without a NUL, odd size.
    std::u16string defaults = u"|800|600";
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, nullptr, REG_SZ, defaults.data(),
                       static_cast<DWORD>(defaults.size() * 2 + 1)));

    Loaded loaded = Load();
    EXPECT_EQ(loaded.defaults.Width, 800);
    EXPECT_EQ(loaded.defaults.Height, 600);
    ASSERT_EQ(loaded.count, 4);
    EXPECT_EQ(std::u16string(loaded.list[0].Name), u"Full");
    EXPECT_EQ(loaded.list[0].Width, 320);
    EXPECT_EQ(loaded.list[0].Height, 240);
    EXPECT_EQ(std::u16string(loaded.list[1].Name), u"Odd");
    EXPECT_EQ(loaded.list[1].Width, 640);
    EXPECT_EQ(loaded.list[1].Height, 4);
    DisplayConfig initial;
    InitDisplayConfig(initial);
    EXPECT_TRUE(SameRecord(loaded.list[2], initial));
    EXPECT_EQ(std::u16string(loaded.list[3].Name), u"Seen");

    // A default value that is not a string leaves the initial default.
    ASSERT_TRUE(SetRaw(ZEP_KEY_CONFIGS, nullptr, REG_BINARY, defaults.data(),
                       static_cast<DWORD>(defaults.size() * 2)));
    EXPECT_TRUE(SameRecord(Load().defaults, initial));
}

} // namespace
