// The device's game library (gx.dll) over the display driver's game-information escape, on the
// device models: the panel's geometry or a refusal, the frame buffer a game writes, the library's
// states and its default keys; and Bricks.exe drawing at every depth, on the panel and on the
// wide canvas.
#include <cstring>

#include "gx_test_support.h"
#include "winddi.h"

namespace {

using namespace gx_testing;

class DeviceLibraryTest : public GameTest {};

int Escape(int code, int inputSize, const void* input, int outputSize, void* output) {
    HDC screen = GetDC(nullptr);
    const int result = ExtEscape(screen, code, inputSize, static_cast<LPCSTR>(input), outputSize,
                                 static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

// The escape and the library's properties per model, with the device's drivers and behind the
// display filter (which hands the escape on): the panel in its own orientation, rows top-down,
// the stride of its video memory; refused where the panel lies in memory the processor cannot
// address. A game's first pixel is the first byte of video memory.
TEST_F(DeviceLibraryTest, PropertiesComeFromTheDriversGameInformation) {
    const struct {
        const char* model;
        bool canvas;
        GXDisplayProperties expected; // all zero: refused
    } cases[] = {
        {"default", false, {240, 320, 2, 480, 16, 0xA0}},
        {"default", true, {240, 320, 2, 480, 16, 0xA0}},
        {"mono1", false, {240, 320, 0, 32, 1, 0x20}},
        {"grey2", false, {240, 320, 0, 60, 2, 0x20}},
        {"palette4", false, {240, 320, 0, 120, 4, 0x10}},
        {"rgb24", false, {240, 320, 3, 720, 24, 0x120}},
        {"rgb32", true, {240, 320, 4, 960, 32, 0x120}},
        {"landscape", false, {320, 240, 2, 640, 16, 0xA0}},
        {"basic", false, {240, 320, 2, 480, 16, 0xA0}}, // without the power escapes
        {"palette8", false, {}},
        {"palette8", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.canvas ? ", display filter" : ""));
        UseModel(c.model);
        if (c.canvas)
            BootCanvas(0, 0, 0, 0);
        else
            BootDevice();
        // Nothing else draws on the panel while the test writes and reads it.
        host::UseManualClock(true);
        ASSERT_TRUE(host::WaitDeviceIdle(10000));
        const bool refused = c.expected.cxWidth == 0;
        const ULONG asked = GX_ESCAPE_GAME_INFORMATION;
        EXPECT_EQ(Escape(QUERYESCSUPPORT, sizeof asked, &asked, 0, nullptr), refused ? 0 : 1);
        GXGameInformation info{};
        info.size = sizeof info;
        EXPECT_EQ(
            Escape(static_cast<int>(GX_ESCAPE_GAME_INFORMATION), 0, nullptr, sizeof info, &info),
            refused ? 0 : 1);
        if (!refused) {
            EXPECT_EQ(info.frameBuffer, HwGetDisplay()->videoMemory);
            // A record the caller says is shorter is refused.
            GXGameInformation short_{};
            short_.size = sizeof short_ - 1;
            EXPECT_EQ(Escape(static_cast<int>(GX_ESCAPE_GAME_INFORMATION), 0, nullptr,
                             sizeof short_, &short_),
                      0);
        }

        Load(u"gx.dll");
        const GXDisplayProperties p = library_.GetDisplayProperties();
        EXPECT_TRUE(SameProperties(p, c.expected)) << Describe(p);
        EXPECT_EQ(library_.OpenDisplay(nullptr, GX_FULLSCREEN), refused ? 0 : 1);
        BYTE* pixels = static_cast<BYTE*>(library_.BeginDraw());
        EXPECT_EQ(pixels, refused ? nullptr : HwGetDisplay()->videoMemory);
        if (pixels) {
            // The pixel at the panel's centre, written in full bytes, turns white.
            const LONG bytes = p.cbxPitch > 0 ? p.cbxPitch : 1;
            BYTE* at =
                pixels + static_cast<ptrdiff_t>(p.cyHeight / 2) * p.cbyPitch +
                (p.cbxPitch > 0 ? (p.cxWidth / 2) * p.cbxPitch : (p.cxWidth / 2) * p.cBPP / 8);
            std::memset(at, 0xFF, bytes);
            EXPECT_EQ(PanelPixel(p.cxWidth / 2, p.cyHeight / 2) & 0xFFFFFF, 0xFFFFFFu);
            EXPECT_EQ(library_.EndDraw(), 1);
        }
        library_.CloseDisplay();
        Unload();
        host::WaitDeviceIdle(10000);
        host::UseManualClock(false);
        host::Shutdown();
    }
}

// The library's states, call by call: one display at a time, drawing only while open and not
// suspended, input held until given back; a window that is not one is refused.
TEST_F(DeviceLibraryTest, OpenDrawSuspendAndInputStates) {
    BootDevice();
    Load(u"gx.dll");
    enum Call {
        Open,
        OpenBadWindow,
        Close,
        Begin,
        End,
        Suspend,
        Resume,
        OpenIn,
        CloseIn,
        Viewport,
        Dram
    };
    const struct {
        const char* what;
        Call call;
        bool result; // non-zero (a pointer for Begin)
    } steps[] = {
        {"draw while closed", Begin, false},
        {"end while closed", End, false},
        {"suspend while closed", Suspend, false},
        {"open for a window that is none", OpenBadWindow, false},
        {"open", Open, true},
        {"open again", Open, false},
        {"end without a draw phase", End, false},
        {"begin", Begin, true},
        {"suspend", Suspend, true},
        {"end: the suspension ended the draw phase", End, false},
        {"draw while suspended", Begin, false},
        {"resume", Resume, true},
        {"begin again", Begin, true},
        {"end", End, true},
        {"give back input not taken", CloseIn, false},
        {"take input", OpenIn, true},
        {"give it back", CloseIn, true},
        {"viewport: nothing to limit on a panel written directly", Viewport, false},
        {"video memory, not a buffer in memory", Dram, false},
        {"close", Close, true},
        {"close again", Close, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        bool result = false;
        switch (s.call) {
        case Open:
            result = library_.OpenDisplay(nullptr, 0);
            break;
        case OpenBadWindow:
            result = library_.OpenDisplay(reinterpret_cast<HWND>(uintptr_t{0x7654}), 0);
            break;
        case Close:
            result = library_.CloseDisplay();
            break;
        case Begin:
            result = library_.BeginDraw() != nullptr;
            break;
        case End:
            result = library_.EndDraw();
            break;
        case Suspend:
            result = library_.Suspend();
            break;
        case Resume:
            result = library_.Resume();
            break;
        case OpenIn:
            result = library_.OpenInput();
            break;
        case CloseIn:
            result = library_.CloseInput();
            break;
        case Viewport:
            result = library_.SetViewport(0, 100, 0, 0);
            break;
        case Dram:
            result = library_.IsDisplayDRAMBuffer();
            break;
        }
        EXPECT_EQ(result, s.result);
    }
}

// The default keys are the hardware buttons: the pad (turned a quarter for landscape play), its
// action button as start and the application buttons as A to C, each at its own place below
// the screen.
TEST_F(DeviceLibraryTest, DefaultKeysAreTheHardwareButtons) {
    BootDevice();
    Load(u"gx.dll");
    const struct {
        int options;
        short up, down, left, right;
    } cases[] = {
        {GX_NORMALKEYS, VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT},
        {GX_LANDSCAPEKEYS, VK_RIGHT, VK_LEFT, VK_UP, VK_DOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const GXKeyList keys = library_.GetDefaultKeys(c.options);
        EXPECT_EQ(keys.vkUp, c.up);
        EXPECT_EQ(keys.vkDown, c.down);
        EXPECT_EQ(keys.vkLeft, c.left);
        EXPECT_EQ(keys.vkRight, c.right);
        EXPECT_EQ(keys.vkA, VK_APP1);
        EXPECT_EQ(keys.vkB, VK_APP2);
        EXPECT_EQ(keys.vkC, VK_APP3);
        EXPECT_EQ(keys.vkStart, VK_RETURN);
        const POINT points[] = {keys.ptUp, keys.ptDown, keys.ptLeft, keys.ptRight,
                                keys.ptA,  keys.ptB,    keys.ptC,    keys.ptStart};
        for (size_t i = 0; i < std::size(points); ++i) {
            EXPECT_GE(points[i].y, 320) << i; // below the screen
            for (size_t j = 0; j < i; ++j)
                EXPECT_FALSE(points[i].x == points[j].x && points[i].y == points[j].y) << i << j;
        }
    }
}

// Bricks.exe at every depth, through the device's library on the panel and on a panel-sized
// canvas: its white bat lies on the panel's bottom tenth, the screen above is its dark
// background. Where the panel cannot be written the game gives up (exit code 2) unless it plays
// on the canvas.
TEST_F(DeviceLibraryTest, BricksPlaysAtEveryDepth) {
    const char* const models[] = {"default",  "mono1",    "grey2", "grey4", "palette2",
                                  "palette4", "palette8", "rgb24", "rgb32"};
    for (const char* modelName : models) {
        for (const bool canvas : {false, true}) {
            SCOPED_TRACE(std::string(modelName) + (canvas ? ", -canvas" : ""));
            UseModel(modelName);
            if (canvas)
                BootCanvas(0, 0, 0, 0);
            else
                BootDevice();
            // The game's canvas is refreshed only at the end of its frames: nothing draws while
            // the panel is read.
            host::UseManualClock(true);
            std::u16string commandLine = canvas ? u"-canvas" : u"";
            PROCESS_INFORMATION info{};
            ASSERT_TRUE(CreateProcessW(u"Bricks.exe", commandLine.data(), nullptr, nullptr, FALSE,
                                       0, nullptr, nullptr, nullptr, &info));
            const bool refused = !canvas && std::string(modelName) == "palette8";
            if (refused) {
                ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
                DWORD code = 0;
                GetExitCodeProcess(info.hProcess, &code);
                EXPECT_EQ(code, 2u);
            } else {
                EXPECT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
                EXPECT_TRUE(host::WaitDeviceIdle(10000));
                EXPECT_EQ(PanelPixel(120, 289), 0xFFFFFFu); // the bat
                const uint32_t background = PanelPixel(120, 200);
                EXPECT_EQ(background & 0xFFFF00, 0u) << std::hex << background;
                EXPECT_LT(background & 0xFF, 0x40u) << std::hex << background;
                TerminateProcess(info.hProcess, 0);
                EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
            }
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
            host::WaitDeviceIdle(10000);
            host::UseManualClock(false);
            host::Shutdown();
        }
    }
}

} // namespace
