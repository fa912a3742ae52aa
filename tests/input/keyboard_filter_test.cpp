// ZEPKeyboard between a stand-in display filter and a recording keyboard driver, without a
// boot: key events without the display filter's key entry, and the calls it passes straight
// through.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "filter_test_support.h"
#include "input_fakes.h"
#include "keybddi.h"
#include "pphost.h"
#include "windows.h"

namespace {

using namespace input_fakes;
using namespace input_testing;

std::vector<std::vector<UINT32>> gGweKeys;
// Neither TRUE nor FALSE, so a test can tell that the result came from GweKeyEvent and was not
// made up on the way.
constexpr BOOL kGweKeyResult = 88;

BOOL APIENTRY GweKeyEvent(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    gGweKeys.push_back({keyCode, flags});
    return kGweKeyResult;
}

// A missing export is reported by name, but the null still goes back to the caller: EXPECT_NE does
// not end the function, and ASSERT_NE cannot be used in one that returns a value.
template <class Entry>
Entry Filter(LPCWSTR name) {
    const auto entry = ExportOf<Entry>(ZEP_FILE_KEYBOARD_FILTER, name);
    EXPECT_NE(entry, nullptr) << host::ToUtf8(name);
    return entry;
}

class KeyboardFilterTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        gGweKeys.clear();
        InstallInputModule("RecKeybd.dll");
        InstallInputModule("fake-display/ZEPVideo.dll", "Fakes");
        DisplayConfig kept;
        InitDisplayConfig(kept);
        kept.Flags = CFG_KEEP_AFTER_RESET;
        SaveConfigList(kept, nullptr, 0, -1);
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_DRIVER_NAME, REG_SZ,
                      ZEP_FILE_KEYBOARD_FILTER);
        // The filter takes the name of the driver it loads behind itself from this value, while
        // the driver name above points at the filter.
        WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_KEYBOARD_DRIVER, ZEP_VALUE_OLD_DRIVER_NAME,
                      REG_SZ, u"RecKeybd.dll");
        video_ = LoadLibraryW(u"\\Fakes\\ZEPVideo.dll");
        ASSERT_NE(video_, nullptr);
        video = ExportOf<FakeVideoControlEntry>(u"ZEPVideo.dll", kFakeVideoControlExport)();
        filter_ = LoadLibraryW(ZEP_FILE_KEYBOARD_FILTER);
        ASSERT_NE(filter_, nullptr);
    }
    // Also runs after a fatal failure in SetUp, hence the null checks. The filter goes first,
    // while the modules it calls are still loaded.
    void TearDown() override {
        if (filter_)
            FreeLibrary(filter_);
        // The device driver ZEPKeyboard loaded on this thread, which it never gives back itself.
        if (const HMODULE module = GetModuleHandleW(u"RecKeybd.dll"))
            FreeLibrary(module);
        if (video_)
            FreeLibrary(video_);
        ImageTest::TearDown();
    }

    // Looks for the control record only after the filter's entry has run, because that call is
    // what loads RecKeybd.dll. If the driver was not loaded, device stays null.
    BOOL Initialize() {
        const BOOL started =
            Filter<PFN_KeybdDriverInitialize>(u"KeybdDriverInitialize")(GweKeyEvent);
        const auto control =
            ExportOf<KeyboardDriverControlEntry>(u"RecKeybd.dll", kKeyboardDriverControlExport);
        device = control ? control() : nullptr;
        return started;
    }

    HMODULE video_ = nullptr;
    HMODULE filter_ = nullptr;
    FakeVideoControl* video = nullptr;
    KeyboardDriverControl* device = nullptr;
};

TEST_F(KeyboardFilterTest, WithoutAKeyEntryKeyEventsGoToGweUnchanged) {
    video->offerTranslateKey = false;
    ASSERT_EQ(Initialize(), TRUE);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->callback, nullptr);
    // The driver holds a callback of the filter's own, so the report below really travels through
    // the filter.
    EXPECT_NE(device->callback, GweKeyEvent);
    const auto report =
        ExportOf<KeyboardDriverReportEntry>(u"RecKeybd.dll", kKeyboardDriverReportExport);
    EXPECT_EQ(report(0x00AB0025, KeyStateDownFlag), kGweKeyResult);
    ASSERT_EQ(gGweKeys.size(), 1u);
    EXPECT_EQ(gGweKeys[0], (std::vector<UINT32>{0x00AB0025, KeyStateDownFlag}));
}

TEST_F(KeyboardFilterTest, OtherEntriesPassStraightThroughWithTheirResults) {
    ASSERT_EQ(Initialize(), TRUE);
    KBDI_AUTOREPEAT_INFO info{};
    KEY_STATE keys{};
    BYTE conversion[4] = {};
    UINT32 count = 0, characters[2] = {};
    KEY_STATE_FLAGS shifts[2] = {};
    // Each row expects the driver's own result and the very arguments of the caller; buffers are
    // compared by address, so a copy made on the way would fail.
    const struct {
        const char* entry;
        std::function<BOOL()> call;
        BOOL result;
        std::vector<intptr_t> args;
    } cases[] = {
        {"KeybdDriverGetInfo",
         [&] { return Filter<PFN_KeybdDriverGetInfo>(u"KeybdDriverGetInfo")(1, &info); },
         kGetInfoResult,
         {1, Arg(&info)}},
        {"KeybdDriverSetMode",
         [&] { return Filter<PFN_KeybdDriverSetMode>(u"KeybdDriverSetMode")(2, &info); },
         kKeybdSetModeResult,
         {2, Arg(&info)}},
        {"KeybdDriverInitStates",
         [&] {
             return Filter<PFN_KeybdDriverInitStates>(u"KeybdDriverInitStates")(keys, conversion);
         },
         kInitStatesResult,
         {Arg(keys), Arg(conversion)}},
        {"KeybdDriverVKeyToUnicode",
         [&] {
             return Filter<PFN_KeybdDriverVKeyToUnicode>(u"KeybdDriverVKeyToUnicode")(
                 0x00120041, KeyStateDownFlag, keys, conversion, 2, &count, shifts, characters);
         },
         kVKeyToUnicodeResult,
         {0x00120041, KeyStateDownFlag, Arg(keys), Arg(conversion), 2, Arg(&count), Arg(shifts),
          Arg(characters)}},
        {"KeybdDriverPowerHandler",
         [&] {
             // No result is taken from this call; the -1 on both sides only fills the column, and
             // the recorded argument is the real check.
             Filter<PFN_KeybdDriverPowerHandler>(u"KeybdDriverPowerHandler")(TRUE);
             return -1;
         },
         -1,
         {TRUE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Cleared so that a call which never reaches the driver leaves entry null, instead of
        // passing on the record of the row before.
        device->lastCall = {};
        EXPECT_EQ(c.call(), c.result);
        ASSERT_NE(device->lastCall.entry, nullptr);
        EXPECT_STREQ(device->lastCall.entry, c.entry);
        // Only as many slots as the row lists are compared, two for KeybdDriverGetInfo and eight
        // for KeybdDriverVKeyToUnicode.
        std::vector<intptr_t> args(std::begin(device->lastCall.args),
                                   std::begin(device->lastCall.args) + c.args.size());
        EXPECT_EQ(args, c.args);
    }
}

} // namespace
