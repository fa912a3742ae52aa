// keybddr.dll and a driver with only the extended entry: key events from the keyboard's port
// reach the callback with the key state flags; held keys repeat on the device clock; the
// driver's information, modes and characters.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "keybddi.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace {

// Shift, Caps Lock and Control serve below as indexes into the KEY_STATE array, while the left
// arrow is injected as a key and is also the layout test's example of a key without a character.
constexpr UINT kVkShift = 0x10;
constexpr UINT kVkCapital = 0x14;
constexpr UINT kVkControl = 0x11;
constexpr UINT kVkLeft = 0x25;

// One callback call. The two-argument callback leaves scanCode and tick at 0, so those fields mean
// something only for events that came through OnKeyEx.
struct Event {
    UINT32 keyCode;
    UINT32 scanCode;
    KEY_STATE_FLAGS flags;
    UINT32 tick;
};

// Handover from the thread that calls the callback to the test's thread. The lock guards both
// events and threadId, and threadId holds the caller of the latest event.
struct Received {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;
    DWORD threadId = 0;
};
// Global because neither callback signature carries a context pointer. It therefore outlives each
// test, and SetUp has to empty it.
Received gReceived;

// Runs on whichever thread the driver calls from, so the recorded id identifies the thread that
// KeyboardOffDropsKeys later waits for.
void Note(const Event& event) {
    std::lock_guard guard(gReceived.lock);
    gReceived.events.push_back(event);
    gReceived.threadId = GetCurrentThreadId();
    gReceived.changed.notify_all();
}

BOOL APIENTRY OnKey(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    Note({keyCode, 0, flags, 0});
    return TRUE;
}

BOOL APIENTRY OnKeyEx(UINT32 keyCode, UINT32 scanCode, KEY_STATE_FLAGS flags, UINT32 tick) {
    Note({keyCode, scanCode, flags, tick});
    return TRUE;
}

// The events received once there are at least `count` (real time, at most 10 s).
std::vector<Event> WaitForEvents(size_t count) {
    std::unique_lock lock(gReceived.lock);
    // The result of the wait is ignored on purpose: after a timeout the shorter list is returned
    // and the caller's size check fails. The list may also be longer than `count`. It is copied
    // under the lock, so callers read it without locking.
    gReceived.changed.wait_for(lock, std::chrono::seconds(10),
                               [&] { return gReceived.events.size() >= count; });
    return gReceived.events;
}

// The down flag gives the key's new state and the previous-down flag its state before the event. A
// release of a key that was never down therefore carries neither flag, which is 0.
constexpr KEY_STATE_FLAGS kDown = KeyStateDownFlag;
constexpr KEY_STATE_FLAGS kHeld = KeyStateDownFlag | KeyStatePrevDownFlag;
constexpr KEY_STATE_FLAGS kUp = KeyStatePrevDownFlag;

class KeyboardDriverTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        {
            // Emptied before the driver is loaded, so that events left by an earlier test cannot
            // satisfy a wait in this one.
            std::lock_guard guard(gReceived.lock);
            gReceived.events.clear();
            gReceived.threadId = 0;
        }
        HwKeyEvent stale;
        // Drains the port until it has nothing more to give. A key left there would otherwise be
        // read by the new driver and shift every expected event by one.
        while (HwReadKey(&stale)) {
        }
        module_ = LoadLibraryW(u"keybddr.dll");
        ASSERT_NE(module_, nullptr);
        initialize = Entry<PFN_KeybdDriverInitialize>(u"KeybdDriverInitialize");
        getInfo = Entry<PFN_KeybdDriverGetInfo>(u"KeybdDriverGetInfo");
        setMode = Entry<PFN_KeybdDriverSetMode>(u"KeybdDriverSetMode");
        initStates = Entry<PFN_KeybdDriverInitStates>(u"KeybdDriverInitStates");
        toUnicode = Entry<PFN_KeybdDriverVKeyToUnicode>(u"KeybdDriverVKeyToUnicode");
        power = Entry<PFN_KeybdDriverPowerHandler>(u"KeybdDriverPowerHandler");
    }
    void TearDown() override {
        // The last free stops the driver's thread: keybddr.dll has no disable entry.
        if (module_)
            FreeLibrary(module_);
        // Some tests switch to the manual clock. Going back comes after the library is freed, when
        // the driver's thread no longer waits on that clock.
        host::UseManualClock(false);
        ImageTest::TearDown();
    }

    // Looks up an export and casts it to the wanted signature. ASSERT macros need a function
    // returning void, so a missing entry is recorded with EXPECT and a null pointer is returned.
    template <class Fn>
    Fn Entry(LPCWSTR name) {
        auto entry = reinterpret_cast<Fn>(GetProcAddressW(module_, name));
        EXPECT_NE(entry, nullptr) << host::ToUtf8(name);
        return entry;
    }

    HMODULE module_ = nullptr;
    PFN_KeybdDriverInitialize initialize = nullptr;
    PFN_KeybdDriverGetInfo getInfo = nullptr;
    PFN_KeybdDriverSetMode setMode = nullptr;
    PFN_KeybdDriverInitStates initStates = nullptr;
    PFN_KeybdDriverVKeyToUnicode toUnicode = nullptr;
    PFN_KeybdDriverPowerHandler power = nullptr;
};

TEST_F(KeyboardDriverTest, KeysFromThePortReachTheCallbackWithTheirStateFlags) {
    ASSERT_TRUE(initialize(OnKey));
    host::InjectKey(kVkLeft, true);
    host::InjectKey(kVkLeft, true); // the port reports it down again
    host::InjectKey(kVkLeft, false);
    host::InjectKey('B', false); // up without down
    const auto events = WaitForEvents(4);
    ASSERT_EQ(events.size(), 4u);
    // The left arrow goes from up to down, stays down on the second report, then goes up. 'B' goes
    // from up to up, hence flags of 0.
    const Event expected[] = {
        {kVkLeft, 0, kDown, 0}, {kVkLeft, 0, kHeld, 0}, {kVkLeft, 0, kUp, 0}, {'B', 0, 0, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].keyCode, expected[i].keyCode) << i;
        EXPECT_EQ(events[i].flags, expected[i].flags) << i;
    }
}

TEST_F(KeyboardDriverTest, DriverWithOnlyTheExtendedEntryReportsFourArguments) {
    const auto name = "KeybdEx.dll";
    // The driver is not part of the fresh image, so it is copied into the image's Windows folder
    // before being loaded by its bare name.
    std::filesystem::copy_file(std::filesystem::path(DEVICE_TEST_MODULE_FOLDER) / name,
                               host::ImageFolder() / "root" / "Windows" / name);
    const HMODULE ex = LoadLibraryW(u"KeybdEx.dll");
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(GetProcAddressW(ex, u"KeybdDriverInitialize"), nullptr);
    const auto initializeEx = reinterpret_cast<PFN_KeybdDriverInitializeEx>(
        GetProcAddressW(ex, u"KeybdDriverInitializeEx"));
    ASSERT_NE(initializeEx, nullptr);
    // With the clock under manual control, time stands still after the advance, so the tick read
    // here must equal the one in the first event exactly.
    host::UseManualClock(true);
    host::AdvanceClock(1234);
    const DWORD now = GetTickCount();
    ASSERT_TRUE(initializeEx(OnKeyEx));
    host::InjectKey('Q', true);
    host::InjectKey('Q', false);
    const auto events = WaitForEvents(2);
    // Freed before the assertions, since a failing ASSERT leaves the test at once and would skip
    // it. The events are a copy and stay valid.
    FreeLibrary(ex);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].keyCode, UINT32{'Q'});
    EXPECT_EQ(events[0].scanCode, UINT32{'Q'});
    EXPECT_EQ(events[0].flags, kDown);
    EXPECT_EQ(events[0].tick, now);
    EXPECT_EQ(events[1].flags, kUp);
}

// The first repeat is due 500 ms after the press and later ones every 1000 / rate ms. At rate 10,
// one move of 800 ms covers 500, 600, 700 and 800, which makes 4 repeats; at rate 20, moves of 500
// and 50 make 2.
struct RepeatCase {
    const char* name;
    INT32 rate;                  // repeats a second (the delay stays 500 ms)
    std::vector<DWORD> advances; // device clock moves, one after the other
    size_t repeats;              // repeats they bring
};

class KeyRepeatTest : public KeyboardDriverTest,
                      public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(KeyRepeatTest, HeldKeyRepeatsAfterTheDelayAtTheRate) {
    const RepeatCase& c = GetParam();
    KBDI_AUTOREPEAT_INFO info{500, c.rate, 0, 0};
    // The rate is set and the clock stopped before the driver starts, so the press is timed with
    // both already in force.
    ASSERT_TRUE(setMode(KBDI_AUTOREPEAT_INFO_ID, &info));
    host::UseManualClock(true);
    ASSERT_TRUE(initialize(OnKey));
    host::InjectKey(kVkLeft, true);
    // The press must have been delivered before the clock moves, otherwise the delay would start
    // from a later time and fewer repeats would fall due.
    ASSERT_EQ(WaitForEvents(1).size(), 1u);
    size_t expected = 1;
    // The driver's thread waits for the repeat's time before the clock moves.
    ASSERT_TRUE(host::WaitDeviceIdle(10000));
    for (DWORD advance : c.advances)
        host::AdvanceClock(advance);
    expected += c.repeats;
    WaitForEvents(expected);
    // The release marks the end of the sequence. A surplus repeat ahead of it would make the list
    // too long or take the last place, where kUp is expected, so the cases with no repeats are
    // checked too.
    host::InjectKey(kVkLeft, false);
    const auto events = WaitForEvents(expected + 1);
    ASSERT_EQ(events.size(), expected + 1);
    EXPECT_EQ(events.front().flags, kDown);
    for (size_t i = 1; i < expected; ++i)
        EXPECT_EQ(events[i].flags, kHeld) << i;
    EXPECT_EQ(events.back().flags, kUp);
}

INSTANTIATE_TEST_SUITE_P(Delays, KeyRepeatTest,
                         ::testing::Values(RepeatCase{"BeforeTheDelay", 20, {499}, 0},
                                           RepeatCase{"AtTheDelay", 20, {500}, 1},
                                           RepeatCase{"OneIntervalLater", 20, {500, 50}, 2},
                                           RepeatCase{"CaughtUpInOneGo", 10, {800}, 4},
                                           RepeatCase{"RateZeroNeverRepeats", 0, {5000}, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(KeyboardDriverTest, AutoRepeatSettingsAreReportedAndCheckedAgainstTheirRanges) {
    KBDI_AUTOREPEAT_INFO info{};
    // Read before anything is set, so these are the driver's defaults; the repeat cases rely on
    // the same 500 ms delay.
    ASSERT_TRUE(getInfo(KBDI_AUTOREPEAT_INFO_ID, &info));
    EXPECT_EQ(info.CurrentInitialDelay, 500);
    EXPECT_EQ(info.CurrentRepeatRate, 20);
    EXPECT_EQ(info.cInitialDelaysSelectable, -1);
    KBDI_AUTOREPEAT_SELECTIONS_INFO ranges{};
    ASSERT_TRUE(getInfo(KBDI_AUTOREPEAT_SELECTIONS_INFO_ID, &ranges));
    struct Case {
        INT32 delay, rate;
        bool taken;
    };
    // The limits come from the driver's own answer. Both ends are inclusive, and one step outside
    // either delay limit or above the highest rate is refused.
    const Case cases[] = {{ranges.MinInitialDelay, ranges.MinRepeatRate, true},
                          {ranges.MaxInitialDelay, ranges.MaxRepeatRate, true},
                          {ranges.MinInitialDelay - 1, 10, false},
                          {ranges.MaxInitialDelay + 1, 10, false},
                          {300, ranges.MaxRepeatRate + 1, false},
                          {300, -1, false},
                          {300, 10, true}};
    for (const Case& c : cases) {
        KBDI_AUTOREPEAT_INFO wanted{c.delay, c.rate, 0, 0};
        EXPECT_EQ(setMode(KBDI_AUTOREPEAT_INFO_ID, &wanted) != FALSE, c.taken)
            << c.delay << "," << c.rate;
    }
    ASSERT_TRUE(getInfo(KBDI_AUTOREPEAT_INFO_ID, &info));
    EXPECT_EQ(info.CurrentInitialDelay, 300); // the last accepted
    EXPECT_EQ(info.CurrentRepeatRate, 10);
    EXPECT_FALSE(setMode(KBDI_VKEY_TO_UNICODE_INFO_ID, &info));
    EXPECT_FALSE(getInfo(KBDI_AUTOREPEAT_INFO_ID, nullptr));
    EXPECT_FALSE(getInfo(17, &info));

    KBDI_VKEY_TO_UNICODE_INFO unicode{};
    ASSERT_TRUE(getInfo(KBDI_VKEY_TO_UNICODE_INFO_ID, &unicode));
    EXPECT_EQ(unicode.cMaxToUnicodeCharacters, 1u);
}

TEST_F(KeyboardDriverTest, KeysGiveTheCharactersOfTheUsLayout) {
    KEY_STATE state;
    // Filled with non-zero bytes first, so an entry that initStates failed to clear would show up
    // in the check.
    std::fill(std::begin(state), std::end(state), UINT8{0xFF});
    ASSERT_TRUE(initStates(state, nullptr));
    EXPECT_TRUE(std::all_of(std::begin(state), std::end(state), [](UINT8 b) { return b == 0; }));

    struct Case {
        UINT32 key;
        UINT modifier; // a key held down (0: none) or caps lock toggled (kVkCapital)
        KEY_STATE_FLAGS flags;
        UINT32 character; // 0: none
    };
    // Control turns a letter into its place in the alphabet, so 'Z' gives 26. The key 0x0141 keeps
    // its low byte 0x41, which is 'A'. Releases and the arrow key give no character, yet the call
    // still succeeds.
    const Case cases[] = {
        {'A', 0, kDown, u'a'},
        {'A', kVkShift, kDown, u'A'},
        {'A', kVkCapital, kDown, u'A'},
        {'Z', kVkControl, kDown, 26},
        {'1', kVkShift, kDown, u'!'},
        {'0', 0, kHeld, u'0'},
        {0xBA, kVkShift, kDown, u':'},
        {0xDE, 0, kDown, u'\''},
        {0x20, 0, kDown, u' '},
        {0x0D, 0, kDown, u'\r'},
        {0x6B, 0, kDown, u'+'},
        {kVkLeft, 0, kDown, 0},
        {'A', 0, kUp, 0},
        {0x0141, 0, kDown, u'a'}, // high bits are not the key
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the previous modifier does not carry over. Caps Lock
        // counts by its toggled flag, the other modifiers by being down.
        initStates(state, nullptr);
        if (c.modifier == kVkCapital)
            state[kVkCapital] = KeyStateToggledFlag;
        else if (c.modifier)
            state[c.modifier] = KeyStateDownFlag;
        // Starts at 99 so that a count of 0 must have been written by the driver.
        UINT32 count = 99, characters[2] = {};
        KEY_STATE_FLAGS shifts[2] = {};
        ASSERT_TRUE(toUnicode(c.key, c.flags, state, nullptr, 2, &count, shifts, characters));
        EXPECT_EQ(count, c.character ? 1u : 0u) << c.key;
        if (c.character) {
            EXPECT_EQ(characters[0], c.character) << c.key;
            EXPECT_EQ(shifts[0] & KeyStateDownFlag, KeyStateDownFlag);
        }
    }
    // Room for no characters is refused, and so is a null count. A null key state is accepted and
    // acts as no modifier held, giving a lower-case 'a', and the shift-state buffer may be null as
    // well.
    UINT32 count = 0, character = 0;
    EXPECT_FALSE(toUnicode('A', kDown, nullptr, nullptr, 0, &count, nullptr, &character));
    EXPECT_TRUE(toUnicode('A', kDown, nullptr, nullptr, 1, &count, nullptr, &character));
    EXPECT_EQ(character, UINT32{u'a'});
    EXPECT_FALSE(toUnicode('A', kDown, state, nullptr, 1, nullptr, nullptr, &character));
}

TEST_F(KeyboardDriverTest, KeyboardOffDropsKeys) {
    ASSERT_TRUE(initialize(OnKey));
    host::InjectKey('A', true);
    // Waiting for the press ensures that the driver holds 'A' as down before the power goes off,
    // and that the thread id has been recorded.
    ASSERT_EQ(WaitForEvents(1).size(), 1u);
    DWORD scanner;
    {
        std::lock_guard guard(gReceived.lock);
        scanner = gReceived.threadId;
    }
    // TRUE turns the keyboard off and FALSE turns it on again. Without the idle wait in between,
    // the two keys could still be unread when the power returns and would then be delivered.
    power(TRUE);
    host::InjectKey('A', false);
    host::InjectKey('C', true);
    ASSERT_TRUE(host::WaitThreadIdle(scanner, 10000)); // read and dropped
    power(FALSE);
    host::InjectKey('A', false);
    const auto events = WaitForEvents(2);
    // Two events in all: the first press and the last release. The release and the 'C' injected
    // while the keyboard was off must not appear.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].keyCode, UINT32{'A'});
    EXPECT_EQ(events[1].flags, 0u); // every key counted as up once the keyboard was off
}

} // namespace
