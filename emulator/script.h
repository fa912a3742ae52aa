// Scripts of steps (`ppcemu run`, `ppcemu window --script`): reading them, running them on the
// booted device, and the pen and key input that both the steps and the window give the device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wintypes.h"

namespace emu {

// ---- Pen and keys ---------------------------------------------------------------------------

// A stroke's samples lie at most this many panel pixels apart; the steps send them this far
// apart in time, about what a digitiser reports for a quick stroke. A pen held still is
// sampled at the same rate.
constexpr LONG kDragStepPixels = 4;
constexpr auto kSampleGap = std::chrono::milliseconds(10);

// One raw digitiser sample over panel pixel (x, y): the pen down there, or its lift there.
void PenSample(LONG x, LONG y, bool down);

// The points of a stroke's straight piece from `from` to `to`: at most kDragStepPixels apart on
// either axis, evenly spread, `to` included and `from` left out (it was sampled already).
std::vector<POINT> StrokePiece(POINT from, POINT to);

// The virtual key a script names (left, enter, app1, a letter, a digit, 0x41 ...); none for an
// unknown name.
std::optional<UINT> KeyOf(const std::string& name);
// The name a script gives a virtual key: its word (left, enter, app1 ...), the lower-case
// letter or the digit, else 0xVK.
std::string KeyName(UINT virtualKey);

// ---- Steps ----------------------------------------------------------------------------------

struct Tap {
    LONG x, y;
};
// A stroke through two or more points, straight between each.
struct Drag {
    std::vector<POINT> points;
};
// The pen down on one point for a while, sampled all along, then lifted.
struct Hold {
    LONG x, y;
    DWORD milliseconds;
};
struct Key {
    UINT virtualKey;
    bool down;
};
struct Escape {
    ULONG code;
    std::vector<int32_t> input;
};
struct Launch {
    std::string program;
    std::string arguments;
};
struct Answer {
    int button;
};
// Boxes without an answer wait on the screen (on), or take their first button (off).
struct HoldBoxes {
    bool hold;
};
struct Wait {
    DWORD milliseconds;
};
struct Screenshot {
    std::string name;
};
// The last pen message an application took was at (x, y) of the screen.
struct ExpectPen {
    LONG x, y;
};
// The last key message (down or up) an application took was for this virtual key.
struct ExpectKey {
    UINT virtualKey;
    std::string name;
};
// Prints the window tree.
struct Windows {};
// Types a text as key presses: letters (capitals with the shift key), digits and blanks.
struct Type {
    std::string text;
};
using Action = std::variant<Tap, Drag, Hold, Key, Escape, Launch, Answer, HoldBoxes, Wait,
                            Screenshot, ExpectPen, ExpectKey, Windows, Type>;

struct Step {
    int line;
    Action action;
};

// A script read whole: its steps, and its text as it was read (for a recording to start with).
struct Script {
    std::string name; // the file's name, "stdin" for "-"
    std::vector<Step> steps;
    std::string text;
};

// Reads a script file ("-": the standard input) against the image's panel. Nothing, with a
// message naming the line, when a step is wrong (`*exitCode` 2) or the file cannot be read
// (`*exitCode` 1). `command` names the command in messages.
std::optional<Script> ReadScriptFile(const std::string& file, const char* command, int* exitCode);

// Runs the steps on the booted device, screenshots into `out`, printing what they report.
// 0 when all ran and held, 1 when a step failed (the script stops there), 3 when all ran but
// an expectation failed. `drawing`, when given, is held while a step draws on the calling
// thread (an escape whose refresh the display filter runs there).
int RunScript(const Script& script, const std::filesystem::path& out,
              std::mutex* drawing = nullptr);

} // namespace emu
