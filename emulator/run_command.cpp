// ppcemu run: drives the booted device through a script of steps, one a line.
//
// The whole script is read and checked before the device boots, so that a mistake on any line
// stops it before anything ran: the step's line number is reported and the exit code is 2.
// A step that fails while the device runs (a program that cannot start, a file that cannot be
// written) stops the script there with exit code 1.
//
// The expectations (expect-pen, expect-key) compare the last pen or key message that an
// application took from its queue with what the script names, once the device is at rest. Each
// prints a line, whether it holds or not; a failed one does not stop the script, but the run
// then ends with exit code 3 (unless a step failed: 1).
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "DisplayConfig.h"
#include "VideoInterface.h"
#include "boot.h" // GWES: what the device's applications took from their queues
#include "device_run.h"
#include "device_screens.h"
#include "emulator.h"
#include "pphost.h"
#include "script.h"
#include "window_tree.h" // GWES: the window tree
#include "windows.h"

namespace emu {
namespace {

constexpr const char* kRunUsage = "usage: ppcemu run SCRIPT [--out DIR]   (SCRIPT - reads stdin)\n";

// How long a launched program may take to reach its message loop (or end).
constexpr DWORD kLaunchSettleMs = 10000;
// How long a step waits for the boot that a reset during it started (real time).
constexpr DWORD kResetBootMs = 60000;
// The longest wait a script may ask for: an hour.
constexpr long long kLongestWaitMs = 3600000;
// Screen points of an expectation: what a pen message's 16-bit coordinates can carry.
constexpr long long kFarthestPoint = 32767;
// The exit code of a run whose steps all ran but where an expectation failed.
constexpr int kExpectationFailed = 3;

// The keys a script names: the direction pad and its action button, the hardware application
// buttons and a few keys of the keyboard. Any other key: one letter or digit, or its
// virtual-key code in hex (0x41).
struct NamedKey {
    const char* name;
    UINT virtualKey;
};
constexpr NamedKey kKeys[] = {
    {"left", 0x25},  {"up", 0x26},     {"right", 0x27},  {"down", 0x28},
    {"enter", 0x0D}, {"action", 0x0D}, {"escape", 0x1B}, {"space", 0x20},
    {"tab", 0x09},   {"back", 0x08},   {"app1", 0xC1},   {"app2", 0xC2},
    {"app3", 0xC3},  {"app4", 0xC4},   {"app5", 0xC5},   {"app6", 0xC6},
};

// The bytes of output the display filter fills for an escape; 0 for one without output or not
// the filter's own.
int OutputBytesOf(ULONG code) {
    const video::EscapeSpec* spec = video::FindEscape(code);
    return spec ? static_cast<int>(spec->OutputBytes) : 0;
}

// ---- Reading the script ---------------------------------------------------------------------

// A whole number in decimal (with an optional sign) or in hex after 0x, within [low, high].
std::optional<long long> ParseNumber(const std::string& text, long long low, long long high) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int base = 10;
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at == text.size())
        return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > (1LL << 40))
            return std::nullopt; // far outside every range a step takes
    }
    if (negative)
        value = -value;
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// The words of a line up to a comment: a word that starts with # ends the line.
std::vector<std::string> WordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        if (word[0] == '#')
            break;
        words.push_back(word);
    }
    return words;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<UINT> KeyOfName(const std::string& name) {
    const std::string lower = Lower(name);
    for (const auto& key : kKeys)
        if (lower == key.name)
            return key.virtualKey;
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= '0' && c <= '9')
            return static_cast<UINT>(c);
        if (lower[0] >= 'a' && lower[0] <= 'z')
            return static_cast<UINT>(lower[0] - 'a' + 'A');
    }
    if (lower.size() > 2 && lower.compare(0, 2, "0x") == 0)
        if (const auto code = ParseNumber(lower, 1, 0xFE))
            return static_cast<UINT>(*code);
    return std::nullopt;
}

// Reads one step; the error says what is wrong with it.
class StepReader {
  public:
    StepReader(std::vector<std::string> words, LONG panelWidth, LONG panelHeight)
        : words_(std::move(words)), panelWidth_(panelWidth), panelHeight_(panelHeight) {}

    std::variant<Action, std::string> Read() {
        const std::string& verb = words_[0];
        if (verb == "tap") {
            if (auto error = Count(2, 2))
                return *error;
            LONG x, y;
            if (auto error = PanelPoint(1, &x, &y))
                return *error;
            return Tap{x, y};
        }
        if (verb == "drag") {
            const size_t given = words_.size() - 1;
            if (given < 4 || given % 2 != 0)
                return "drag takes two or more points (X Y pairs), not " + std::to_string(given) +
                       " number" + (given == 1 ? "" : "s");
            Drag drag;
            for (size_t at = 1; at < words_.size(); at += 2) {
                POINT point;
                if (auto error = PanelPoint(at, &point.x, &point.y))
                    return *error;
                drag.points.push_back(point);
            }
            return drag;
        }
        if (verb == "hold") {
            if (auto error = Count(3, 3))
                return *error;
            Hold hold;
            if (auto error = PanelPoint(1, &hold.x, &hold.y))
                return *error;
            const auto ms = ParseNumber(words_[3], 0, kLongestWaitMs);
            if (!ms)
                return "bad number " + words_[3] + " (milliseconds, 0 to 3600000)";
            hold.milliseconds = static_cast<DWORD>(*ms);
            return hold;
        }
        if (verb == "key") {
            if (auto error = Count(2, 2))
                return *error;
            const auto key = KeyOfName(words_[1]);
            if (!key)
                return UnknownKey(words_[1]);
            if (words_[2] != "down" && words_[2] != "up")
                return "a key goes down or up, not " + words_[2];
            return Key{*key, words_[2] == "down"};
        }
        if (verb == "escape") {
            if (words_.size() < 2)
                return "escape needs a code";
            const auto code = ParseNumber(words_[1], 0, 0xFFFFFFFFLL);
            if (!code)
                return "bad escape code " + words_[1];
            Escape escape{static_cast<ULONG>(*code), {}};
            for (size_t i = 2; i < words_.size(); ++i) {
                // A 32-bit value, signed or not: 0xFFFFFFFF and -1 are the same input.
                const auto value = ParseNumber(words_[i], INT32_MIN, UINT32_MAX);
                if (!value)
                    return "bad number " + words_[i] + " (32-bit integers)";
                escape.input.push_back(static_cast<int32_t>(static_cast<uint32_t>(*value)));
            }
            return escape;
        }
        if (verb == "launch") {
            if (words_.size() < 2)
                return "launch needs a program";
            Launch launch{words_[1], {}};
            for (size_t i = 2; i < words_.size(); ++i)
                launch.arguments += (i > 2 ? " " : "") + words_[i];
            return launch;
        }
        if (verb == "answer") {
            if (auto error = Count(1, 1))
                return *error;
            if (const auto id = emu::ButtonId(Lower(words_[1])))
                return Answer{*id};
            return "unknown button " + words_[1] + " (ok, cancel, abort, retry, ignore, yes, no)";
        }
        if (verb == "hold-boxes") {
            if (auto error = Count(1, 1))
                return *error;
            if (words_[1] != "on" && words_[1] != "off")
                return "hold-boxes takes on or off, not " + words_[1];
            return HoldBoxes{words_[1] == "on"};
        }
        if (verb == "wait") {
            if (auto error = Count(1, 1))
                return *error;
            const auto ms = ParseNumber(words_[1], 0, kLongestWaitMs);
            if (!ms)
                return "bad number " + words_[1] + " (milliseconds, 0 to 3600000)";
            return Wait{static_cast<DWORD>(*ms)};
        }
        if (verb == "screenshot") {
            if (auto error = Count(1, 1))
                return *error;
            const std::string& name = words_[1];
            if (name == "." || name == ".." || name.find('/') != std::string::npos)
                return "a screenshot's name is a plain file name, not " + name;
            return Screenshot{name};
        }
        if (verb == "expect-pen") {
            if (auto error = Count(2, 2))
                return *error;
            const auto x = ParseNumber(words_[1], -kFarthestPoint, kFarthestPoint);
            const auto y = ParseNumber(words_[2], -kFarthestPoint, kFarthestPoint);
            if (!x || !y)
                return "bad point " + words_[1] + " " + words_[2] +
                       " (screen pixels, -32767 to 32767)";
            return ExpectPen{static_cast<LONG>(*x), static_cast<LONG>(*y)};
        }
        if (verb == "expect-key") {
            if (auto error = Count(1, 1))
                return *error;
            const auto key = KeyOfName(words_[1]);
            if (!key)
                return UnknownKey(words_[1]);
            return ExpectKey{*key, words_[1]};
        }
        if (verb == "windows") {
            if (auto error = Count(0, 0))
                return *error;
            return Windows{};
        }
        if (verb == "type") {
            if (words_.size() < 2)
                return "type needs a text";
            Type type;
            for (size_t i = 1; i < words_.size(); ++i)
                type.text += (i > 1 ? " " : "") + words_[i];
            for (const char c : type.text)
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ')
                    return "type takes letters, digits and blanks, not " + std::string(1, c);
            return type;
        }
        return "unknown step " + verb +
               " (tap, drag, hold, key, escape, launch, answer, hold-boxes, wait, screenshot, "
               "expect-pen, expect-key, windows, type)";
    }

  private:
    static std::string UnknownKey(const std::string& name) {
        return "unknown key " + name +
               " (left, right, up, down, enter, action, escape, space, tab, back, app1 to app6, "
               "a letter, a digit or 0xVK)";
    }

    // Between `least` and `most` arguments after the step's word.
    std::optional<std::string> Count(size_t least, size_t most) const {
        const size_t given = words_.size() - 1;
        if (given >= least && given <= most)
            return std::nullopt;
        return words_[0] + " takes " + std::to_string(least) + " argument" +
               (least == 1 ? "" : "s") + ", not " + std::to_string(given);
    }

    std::optional<std::string> PanelPoint(size_t at, LONG* x, LONG* y) const {
        const auto px = ParseNumber(words_[at], 0, panelWidth_ - 1);
        const auto py = ParseNumber(words_[at + 1], 0, panelHeight_ - 1);
        if (px && py) {
            *x = static_cast<LONG>(*px);
            *y = static_cast<LONG>(*py);
            return std::nullopt;
        }
        return "bad point " + words_[at] + " " + words_[at + 1] + " (panel pixels, 0 0 to " +
               std::to_string(panelWidth_ - 1) + " " + std::to_string(panelHeight_ - 1) + ")";
    }

    std::vector<std::string> words_;
    LONG panelWidth_;
    LONG panelHeight_;
};

// Every step of the script, or the first line that is wrong.
bool ReadScript(std::istream& in, const char* command, Script* script) {
    const host::DeviceModel model = host::CurrentDeviceModel();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        script->text += line + "\n";
        auto words = WordsOf(line);
        if (words.empty())
            continue;
        auto read = StepReader(std::move(words), model.panelWidth, model.panelHeight).Read();
        if (const auto* error = std::get_if<std::string>(&read)) {
            std::fprintf(stderr, "ppcemu %s: %s, line %d: %s\n", command, script->name.c_str(),
                         number, error->c_str());
            return false;
        }
        script->steps.push_back(Step{number, std::get<Action>(std::move(read))});
    }
    return true;
}

// ---- Running it -----------------------------------------------------------------------------

void RunStroke(const Drag& drag) {
    POINT at = drag.points.front();
    PenSample(at.x, at.y, true);
    std::this_thread::sleep_for(kSampleGap);
    for (size_t i = 1; i < drag.points.size(); ++i) {
        for (const POINT point : StrokePiece(at, drag.points[i])) {
            PenSample(point.x, point.y, true);
            std::this_thread::sleep_for(kSampleGap);
        }
        at = drag.points[i];
    }
    PenSample(at.x, at.y, false);
}

// The pen held still is sampled all along, as a digitiser keeps reporting it: a sample at once
// and one every sample gap until the time is up, then the lift.
void RunHold(const Hold& hold) {
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(hold.milliseconds);
    for (auto next = start; next <= end; next += kSampleGap) {
        std::this_thread::sleep_until(next);
        PenSample(hold.x, hold.y, true);
    }
    std::this_thread::sleep_until(end);
    PenSample(hold.x, hold.y, false);
}

void RunEscape(const Escape& escape) {
    const int outputBytes = OutputBytesOf(escape.code);
    // Whole 32-bit values, zero beyond what the escape writes.
    std::vector<int32_t> output(static_cast<size_t>(outputBytes + 3) / 4);
    const int inputBytes = static_cast<int>(escape.input.size() * sizeof(int32_t));
    const int result = ScreenEscape(escape.code, inputBytes ? escape.input.data() : nullptr,
                                    inputBytes, outputBytes ? output.data() : nullptr, outputBytes);
    std::printf("escape %lu result %d\n", static_cast<unsigned long>(escape.code), result);
    if (outputBytes == 0 || result <= 0)
        return;
    std::printf("escape %lu output", static_cast<unsigned long>(escape.code));
    for (const int32_t value : output)
        std::printf(" %ld", static_cast<long>(value));
    std::printf("\n");
    if (escape.code == video::kEscapeFrameBufferName) {
        std::u16string name(reinterpret_cast<const char16_t*>(output.data()),
                            static_cast<size_t>(outputBytes) / sizeof(char16_t));
        name.resize(name.find(u'\0') == std::u16string::npos ? name.size() : name.find(u'\0'));
        std::printf("escape %lu name %s\n", static_cast<unsigned long>(escape.code),
                    host::ToUtf8(name).c_str());
    }
}

const char* MessageName(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
        return "WM_LBUTTONDOWN";
    case WM_MOUSEMOVE:
        return "WM_MOUSEMOVE";
    case WM_LBUTTONUP:
        return "WM_LBUTTONUP";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_KEYUP:
        return "WM_KEYUP";
    default:
        return "a message";
    }
}

std::string Hex(UINT value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Checks an expectation once the device is at rest and prints a line; true when it holds.
bool CheckPen(const ExpectPen& expected, int line) {
    SettlePanel();
    const auto log = gwes::AppPenLog();
    std::string received = "none";
    bool holds = false;
    if (!log.empty()) {
        const gwes::AppPenRecord& last = log.back();
        holds = last.screen.x == expected.x && last.screen.y == expected.y;
        received = std::string(MessageName(last.message)) + " at " + std::to_string(last.screen.x) +
                   " " + std::to_string(last.screen.y) + " (client " +
                   std::to_string(last.client.x) + " " + std::to_string(last.client.y) + ")";
    }
    std::printf("line %d: expect-pen %ld %ld: %s, received %s\n", line,
                static_cast<long>(expected.x), static_cast<long>(expected.y),
                holds ? "ok" : "FAILED", received.c_str());
    return holds;
}

bool CheckKey(const ExpectKey& expected, int line) {
    SettlePanel();
    const auto log = gwes::AppKeyLog();
    // The character a key down gives (WM_CHAR) does not count: the key's own messages do.
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const gwes::AppKeyRecord& r) {
        return r.message == WM_KEYDOWN || r.message == WM_KEYUP;
    });
    std::string received = "none";
    bool holds = false;
    if (last != log.rend()) {
        holds = last->virtualKey == expected.virtualKey;
        received = std::string(MessageName(last->message)) + " " + Hex(last->virtualKey);
    }
    std::printf("line %d: expect-key %s (%s): %s, received %s\n", line, expected.name.c_str(),
                Hex(expected.virtualKey).c_str(), holds ? "ok" : "FAILED", received.c_str());
    return holds;
}

// The window tree, one window a line, indented by its depth: class, text, control id, the
// rectangle on the screen and the state.
void PrintWindows() {
    host::WaitDeviceIdle(kLaunchSettleMs);
    std::printf("windows\n");
    for (const gwes::WindowLine& w : gwes::WindowTree()) {
        std::string line(static_cast<size_t>(2 * (w.depth + 1)), ' ');
        line += host::ToUtf8(w.className) + " \"" + host::ToUtf8(w.text) + "\" id " +
                std::to_string(w.id) + " [" + std::to_string(w.rect.left) + " " +
                std::to_string(w.rect.top) + " " + std::to_string(w.rect.right) + " " +
                std::to_string(w.rect.bottom) + "]";
        line += w.visible ? " visible" : " hidden";
        line += w.enabled ? " enabled" : " disabled";
        if (w.checked)
            line += *w.checked == BST_CHECKED         ? " checked"
                    : *w.checked == BST_INDETERMINATE ? " indeterminate"
                                                      : " unchecked";
        if (w.selected)
            line += " selected " + std::to_string(*w.selected);
        if (w.focus)
            line += " focus";
        std::printf("%s\n", line.c_str());
    }
}

// Types a text: each character a key going down and up, capitals with the shift key held.
void RunType(const Type& type) {
    for (const char c : type.text) {
        const bool capital = c >= 'A' && c <= 'Z';
        UINT key = static_cast<UINT>(c);
        if (c >= 'a' && c <= 'z')
            key = static_cast<UINT>(c - 'a' + 'A');
        else if (c == ' ')
            key = VK_SPACE;
        if (capital)
            host::InjectKey(VK_SHIFT, true);
        host::InjectKey(key, true);
        host::InjectKey(key, false);
        // The program reads the shift key's state when it takes the key: the shift key is let
        // go only once it has.
        host::WaitDeviceIdle(kLaunchSettleMs);
        if (capital) {
            host::InjectKey(VK_SHIFT, false);
            host::WaitDeviceIdle(kLaunchSettleMs);
        }
    }
}

// Runs one step; false, with a message, when it failed. Input steps end once the device is at
// rest again, so that the next step sees what the input did (a pan, a zoom, a program it
// started).
bool RunStep(const Action& action, const std::filesystem::path& out, std::mutex* drawing) {
    if (const auto* tap = std::get_if<Tap>(&action)) {
        PenSample(tap->x, tap->y, true);
        std::this_thread::sleep_for(kSampleGap);
        PenSample(tap->x, tap->y, false);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* drag = std::get_if<Drag>(&action)) {
        RunStroke(*drag);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* hold = std::get_if<Hold>(&action)) {
        RunHold(*hold);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* key = std::get_if<Key>(&action)) {
        host::InjectKey(key->virtualKey, key->down);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* escape = std::get_if<Escape>(&action)) {
        // An escape's refresh draws on this thread.
        std::unique_lock guard =
            drawing ? std::unique_lock(*drawing) : std::unique_lock<std::mutex>();
        RunEscape(*escape);
    } else if (const auto* launch = std::get_if<Launch>(&action)) {
        const bool started = LaunchProgram(host::FromUtf8(launch->program),
                                           host::FromUtf8(launch->arguments), kLaunchSettleMs);
        // What the program started in turn (a launcher's control program) runs to its end too.
        host::WaitDeviceIdle(kLaunchSettleMs);
        return started;
    } else if (const auto* answer = std::get_if<Answer>(&action)) {
        // The box waiting on the screen, else the next one, has that button pressed; what the
        // answer lets its program do runs before the next step.
        host::QueueMessageBoxAnswer(answer->button);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* boxes = std::get_if<HoldBoxes>(&action)) {
        host::HoldMessageBoxes(boxes->hold);
        host::WaitDeviceIdle(kLaunchSettleMs);
    } else if (const auto* wait = std::get_if<Wait>(&action)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait->milliseconds));
    } else if (std::holds_alternative<Windows>(action)) {
        PrintWindows();
    } else if (const auto* type = std::get_if<Type>(&action)) {
        RunType(*type);
    } else if (const auto* screenshot = std::get_if<Screenshot>(&action)) {
        return WriteScreens(out, screenshot->name + "-", true);
    }
    return true;
}

// Prints the message boxes shown since `*seen` of them were printed.
void PrintNewMessageBoxes(size_t* seen) {
    const auto boxes = host::MessageBoxes();
    for (; *seen < boxes.size(); ++*seen) {
        const auto& box = boxes[*seen];
        std::printf("message box \"%s\": \"%s\" answered %d\n", host::ToUtf8(box.caption).c_str(),
                    host::ToUtf8(box.text).c_str(), box.answer);
    }
}

} // namespace

std::optional<int> ButtonId(std::string_view name) {
    struct NamedButton {
        std::string_view name;
        int id;
    };
    static constexpr NamedButton kButtons[] = {
        {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
        {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO},
    };
    for (const auto& button : kButtons)
        if (name == button.name)
            return button.id;
    return std::nullopt;
}

void PenSample(LONG x, LONG y, bool down) {
    const POINT raw = host::RawPointOfPanelPixel(x, y);
    host::InjectTouch(raw.x, raw.y, down);
}

std::vector<POINT> StrokePiece(POINT from, POINT to) {
    const LONG dx = to.x - from.x;
    const LONG dy = to.y - from.y;
    const LONG longest = std::max(std::abs(dx), std::abs(dy));
    const LONG samples = std::max<LONG>(1, (longest + kDragStepPixels - 1) / kDragStepPixels);
    std::vector<POINT> points;
    points.reserve(static_cast<size_t>(samples));
    for (LONG i = 1; i <= samples; ++i)
        points.push_back(POINT{from.x + dx * i / samples, from.y + dy * i / samples});
    return points;
}

std::optional<UINT> KeyOf(const std::string& name) {
    return KeyOfName(name);
}

std::string KeyName(UINT virtualKey) {
    // The first name of a key in the table is its own (enter before action).
    for (const auto& key : kKeys)
        if (key.virtualKey == virtualKey)
            return key.name;
    if ((virtualKey >= '0' && virtualKey <= '9'))
        return std::string(1, static_cast<char>(virtualKey));
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return std::string(1, static_cast<char>(virtualKey - 'A' + 'a'));
    return Hex(virtualKey);
}

std::optional<Script> ReadScriptFile(const std::string& file, const char* command, int* exitCode) {
    Script script;
    script.name = file == "-" ? "stdin" : file;
    bool read;
    if (file == "-") {
        read = ReadScript(std::cin, command, &script);
    } else {
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "ppcemu %s: cannot read %s\n", command, file.c_str());
            *exitCode = 1;
            return std::nullopt;
        }
        read = ReadScript(in, command, &script);
    }
    if (!read) {
        *exitCode = 2;
        return std::nullopt;
    }
    return script;
}

int RunScript(const Script& script, const std::filesystem::path& out, std::mutex* drawing) {
    size_t boxesSeen = host::MessageBoxes().size();
    int result = 0;
    int expectations = 0;
    int failed = 0;
    for (const Step& step : script.steps) {
        if (const auto* pen = std::get_if<ExpectPen>(&step.action)) {
            ++expectations;
            failed += CheckPen(*pen, step.line) ? 0 : 1;
            continue;
        }
        if (const auto* key = std::get_if<ExpectKey>(&step.action)) {
            ++expectations;
            failed += CheckKey(*key, step.line) ? 0 : 1;
            continue;
        }
        const int boots = host::BootCount();
        const bool done = RunStep(step.action, out, drawing);
        PrintNewMessageBoxes(&boxesSeen);
        // A step after which a program reset the device (the manager's Apply) ends once the
        // device has booted again and rests, so that the next step sees the new boot.
        host::WaitBooted(kResetBootMs);
        if (host::BootCount() != boots) {
            host::WaitDeviceIdle(kLaunchSettleMs);
            std::printf("the device was reset and booted again\n");
        }
        if (!done) {
            std::fprintf(stderr, "ppcemu: %s, line %d: the step failed\n", script.name.c_str(),
                         step.line);
            result = 1;
            break;
        }
    }
    if (failed > 0) {
        std::fprintf(stderr, "ppcemu: %s: %d of %d expectations failed\n", script.name.c_str(),
                     failed, expectations);
        if (result == 0)
            result = kExpectationFailed;
    }
    return result;
}

int RunCommand(const Args& args, const Layout& layout) {
    std::filesystem::path out = layout.defaultOut;
    std::string file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (file.empty() && !args[i].empty() && (args[i] == "-" || args[i][0] != '-')) {
            file = args[i];
        } else {
            std::fputs(kRunUsage, stderr);
            return 2;
        }
    }
    if (file.empty()) {
        std::fputs(kRunUsage, stderr);
        return 2;
    }
    int problem = 0;
    const auto script = ReadScriptFile(file, "run", &problem);
    if (!script)
        return problem;
    ApplySelectedConfig();
    if (!StartDevice())
        return 1;
    const int result = RunScript(*script, out);
    host::Shutdown();
    return result;
}

} // namespace emu
