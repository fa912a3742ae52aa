// Injected failures on a booted device: the device boots with a configuration in force and
// the configurations are switched (saved and reloaded, the view turned and zoomed) while one
// call at one site (the heap, the graphics engine's allocations, shared memory, bitmaps, a
// registry write) fails. A first run counts the calls each site sees; then every one of them is
// failed once, in turn. Each failure must end in the safety path or a clear error: no crash, no
// leak (the address sanitizer's run checks), and never a half-written configuration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "VideoProtocol.h"
#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

using namespace video_protocol;
using host::FailureSite;

constexpr FailureSite kSites[] = {FailureSite::Heap, FailureSite::EngineMemory,
                                  FailureSite::SharedMemory, FailureSite::Bitmap,
                                  FailureSite::RegistryWrite};
const char* const kSiteNames[] = {"heap", "engine memory", "shared memory", "bitmap",
                                  "registry write"};

DisplayConfig Config(const char16_t* text) {
    std::u16string writable = text;
    DisplayConfig config;
    ParseDisplayConfig(config, writable.data());
    return config;
}

// The two configurations the run switches between: the same virtual size (a reload keeps the
// frame buffer's size), scaled and one to one with arrow panning; both kept over resets.
const DisplayConfig kList[2] = {Config(u"Scaled|480|640|0|65|0|50"),
                                Config(u"Panned|480|640|0|72|0|0")};

int Escape(ULONG code, const void* input, int inputSize, void* output, int outputSize) {
    HDC screen = GetDC(nullptr);
    if (!screen)
        return 0;
    const int result =
        ExtEscape(screen, static_cast<int>(code), inputSize, static_cast<LPCSTR>(input), outputSize,
                  static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

struct Outcome {
    bool booted = false;     // host::Boot's answer
    bool canvas = false;     // the display filter answered at the end
    bool safetyPath = false; // "CurrentConfig" holds the safety path's -2
    int refusals = 0;        // saves and escapes that reported a failure
};

// Boots with the first configuration in force, switches to the second (save, reload), turns
// the view, zooms, and switches back; then reads what is in force and shuts down.
Outcome RunScenario() {
    Outcome outcome;
    outcome.booted = host::Boot();
    host::WaitBooted(60000);
    DisplayConfig defaults;
    InitDisplayConfig(defaults);
    for (int selected : {1, 0}) {
        if (!SaveConfigList(defaults, kList, 2, selected))
            ++outcome.refusals;
        if (Escape(kEscapeReloadConfig, nullptr, 0, nullptr, 0) <= 0)
            ++outcome.refusals;
        for (LONG rotation : {180, 0}) {
            if (Escape(kEscapeSetRotation, &rotation, sizeof rotation, nullptr, 0) <= 0)
                ++outcome.refusals;
        }
        const LONG oneToOne = selected;
        if (Escape(kEscapeSetOneToOne, &oneToOne, sizeof oneToOne, nullptr, 0) <= 0)
            ++outcome.refusals;
    }
    // A picture drawn in a memory bitmap and copied onto the screen.
    if (HDC screen = GetDC(nullptr)) {
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 48);
        if (!memory || !bitmap) {
            ++outcome.refusals;
        } else {
            HGDIOBJ old = SelectObject(memory, bitmap);
            PatBlt(memory, 0, 0, 64, 48, BLACKNESS);
            BitBlt(screen, 100, 100, 64, 48, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
        }
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    host::WaitBooted(60000);
    host::WaitDeviceIdle(2000);
    BYTE identity[64] = {};
    outcome.canvas = Escape(kEscapeFilterPresent, nullptr, 0, identity, sizeof identity) > 0;
    host::Shutdown();
    int index = 0;
    LoadConfigList(nullptr, nullptr, nullptr, &index);
    outcome.safetyPath = index == -3;
    return outcome;
}

class FailureSweep : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        DisplayConfig defaults;
        InitDisplayConfig(defaults);
        ASSERT_TRUE(SaveConfigList(defaults, kList, 2, 0));
        ASSERT_TRUE(EnableDriverChain());
    }
    void TearDown() override {
        host::StopCountingCalls();
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Puts the configurations and the chain back as SetUp left them, for the next run.
    static void Restore() {
        DisplayConfig defaults;
        InitDisplayConfig(defaults);
        ASSERT_TRUE(SaveConfigList(defaults, kList, 2, 0));
        ASSERT_TRUE(EnableDriverChain());
    }
};

// The configurations as stored: both entries whole (a save never leaves part of a list), the
// selection one of the two or the safety path's.
void ExpectWholeConfigurations(const std::string& where) {
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = 0;
    LoadConfigList(nullptr, &list, &count, &selected);
    EXPECT_EQ(count, 2) << where;
    for (int i = 0; i < count && i < 2; ++i)
        EXPECT_EQ(std::memcmp(&list[i], &kList[i], sizeof kList[i]), 0) << where << ", entry " << i;
    EXPECT_TRUE(selected == 0 || selected == 1 || selected == -3) << where << ": " << selected;
    LocalFree(list);
}

TEST_F(FailureSweep, EveryFailureEndsInTheSafetyPathOrAClearError) {
    // The run without failures: the canvas comes up and every request is served.
    host::StartCountingCalls();
    const Outcome clean = RunScenario();
    host::StopCountingCalls();
    ASSERT_TRUE(clean.booted);
    ASSERT_TRUE(clean.canvas);
    ASSERT_FALSE(clean.safetyPath);
    ASSERT_EQ(clean.refusals, 0);
    unsigned calls[std::size(kSites)];
    for (size_t s = 0; s < std::size(kSites); ++s)
        calls[s] = host::CallsAt(kSites[s]);
    Restore();

    unsigned swept = 0;
    for (size_t s = 0; s < std::size(kSites); ++s) {
        for (unsigned n = 1; n <= calls[s]; ++n) {
            // FAILURE_SWEEP_ONLY=SITE:N (site as numbered in kSites) runs that one case alone.
            if (const char* only = std::getenv("FAILURE_SWEEP_ONLY");
                only && std::to_string(s) + ":" + std::to_string(n) != only)
                continue;
            const std::string where = std::string(kSiteNames[s]) + " call " + std::to_string(n);
            SCOPED_TRACE(where);
            if (std::getenv("FAILURE_SWEEP_VERBOSE"))
                std::fprintf(stderr, "%s of %u\n", where.c_str(), calls[s]);
            host::StartCountingCalls();
            host::FailNthCall(kSites[s], n);
            const Outcome outcome = RunScenario();
            const bool failed = host::FailuresAt(kSites[s]) > 0;
            host::StopCountingCalls();
            ++swept;
            // The failure is seen: the safety path, a refused request, a boot reported failed,
            // or (a failure the code has a way around) the canvas still in force.
            EXPECT_TRUE(outcome.safetyPath || outcome.refusals > 0 || !outcome.booted ||
                        outcome.canvas || !failed);
            // The canvas and the safety path exclude each other.
            EXPECT_FALSE(outcome.canvas && outcome.safetyPath);
            ExpectWholeConfigurations(where);
            Restore();
        }
    }
    std::printf("failure sweep: %u runs (heap %u, engine memory %u, shared memory %u, bitmap %u, "
                "registry write %u calls)\n",
                swept, calls[0], calls[1], calls[2], calls[3], calls[4]);
}

} // namespace
