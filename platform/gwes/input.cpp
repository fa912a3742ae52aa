// GWES's side of the input drivers: the sample callback the touch driver reports pen samples to
// and the key callback the keyboard driver reports key events to. GWES keeps the pen's and the
// keys' state and a log of what arrived, which the host can read; handing the input on to
// windows belongs to the window manager.
#include <array>
#include <deque>
#include <mutex>

#include "boot.h"

namespace gwes {
namespace {

// How many samples and key events the logs keep (the oldest go first).
constexpr size_t kLogDepth = 4096;

struct InputState {
    std::mutex lock; // guards everything below
    std::deque<PenRecord> pens;
    std::deque<KeyRecord> keys;
    bool penDown = false;
    POINT penPosition{0, 0};
    std::array<bool, COUNT_VKEYS> keyDown{};
};

// Never destroyed: a driver's thread may still report while the host program exits.
InputState& Input() {
    static auto* state = new InputState;
    return *state;
}

template <class Record>
void Append(std::deque<Record>& log, const Record& record) {
    if (log.size() == kLogDepth)
        log.pop_front();
    log.push_back(record);
}

} // namespace

BOOL APIENTRY TouchSampleCallback(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    Append(input.pens, PenRecord{flags, x, y});
    if (flags & TouchSampleIgnore)
        return TRUE;
    input.penDown = (flags & TouchSampleDownFlag) != 0;
    if (flags & TouchSampleValidFlag)
        input.penPosition = POINT{x, y};
    return TRUE;
}

BOOL APIENTRY KeyEventCallback(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    Append(input.keys, KeyRecord{keyCode, flags});
    // The virtual key is the low byte of the key code; the rest says nothing about its state.
    input.keyDown[keyCode & 0xFF] = (flags & KeyStateDownFlag) != 0;
    return TRUE;
}

BOOL APIENTRY KeyEventCallbackEx(UINT32 keyCode, UINT32 /*scanCode*/, KEY_STATE_FLAGS flags,
                                 UINT32 /*eventTick*/) {
    return KeyEventCallback(keyCode, flags);
}

void ResetInputState() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    input.penDown = false;
    input.penPosition = POINT{0, 0};
    input.keyDown.fill(false);
}

std::vector<PenRecord> PenLog() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return {input.pens.begin(), input.pens.end()};
}

std::vector<KeyRecord> KeyLog() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return {input.keys.begin(), input.keys.end()};
}

bool PenIsDown() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return input.penDown;
}

POINT PenPosition() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return input.penPosition;
}

bool KeyIsDown(UINT virtualKey) {
    if (virtualKey >= COUNT_VKEYS)
        return false;
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return input.keyDown[virtualKey];
}

void ForgetInputLogs() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    input.pens.clear();
    input.keys.clear();
}

} // namespace gwes
