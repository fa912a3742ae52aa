// GWES's side of the input drivers: the sample callback the touch driver reports pen samples to
// and the key callback the keyboard driver reports key events to. GWES keeps the pen's and the
// keys' state and a log of what arrived, hands the input on to the windows as messages
// (input_routing.cpp), and logs the pen and key messages that applications take from their
// queues. The host reads all four logs.
#include <array>
#include <deque>
#include <mutex>

#include "boot.h"
#include "gwes.h"
#include "process.h"

namespace gwes {
namespace {

// How many records each log keeps (the oldest go first).
constexpr size_t kLogDepth = 4096;

struct InputState {
    std::mutex lock; // guards everything below; nothing is called with it held
    std::deque<PenRecord> pens;
    std::deque<KeyRecord> keys;
    std::deque<AppPenRecord> appPens;
    std::deque<AppKeyRecord> appKeys;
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

// A signed 16-bit coordinate of a pen message's lParam.
LONG Coordinate(WORD word) {
    return static_cast<SHORT>(word);
}

} // namespace

BOOL APIENTRY TouchSampleCallback(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    {
        InputState& input = Input();
        std::lock_guard guard(input.lock);
        Append(input.pens, PenRecord{flags, x, y});
        if (flags & TouchSampleIgnore)
            return TRUE;
        input.penDown = (flags & TouchSampleDownFlag) != 0;
        if (flags & TouchSampleValidFlag)
            input.penPosition = POINT{x, y};
    }
    RoutePenSample(flags, x, y);
    return TRUE;
}

BOOL APIENTRY KeyEventCallback(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    {
        InputState& input = Input();
        std::lock_guard guard(input.lock);
        Append(input.keys, KeyRecord{keyCode, flags});
        // The virtual key is the low byte of the key code; the rest says nothing about its state.
        input.keyDown[keyCode & 0xFF] = (flags & KeyStateDownFlag) != 0;
    }
    RouteKeyEvent(keyCode, flags);
    return TRUE;
}

BOOL APIENTRY KeyEventCallbackEx(UINT32 keyCode, UINT32 /*scanCode*/, KEY_STATE_FLAGS flags,
                                 UINT32 /*eventTick*/) {
    return KeyEventCallback(keyCode, flags);
}

void ResetInputState() {
    {
        InputState& input = Input();
        std::lock_guard guard(input.lock);
        input.penDown = false;
        input.penPosition = POINT{0, 0};
        input.keyDown.fill(false);
    }
    ResetPenRouting();
}

void NoteTakenMessage(const MSG& msg) {
    const bool pen =
        msg.message == WM_LBUTTONDOWN || msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP;
    const bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR;
    if (!pen && !key)
        return;
    // The shell's own windows run in GWES.EXE: what they take is not a program's input.
    if (kernel::CurrentThread()->process == GwesProcess())
        return;
    const DWORD thread = GetCurrentThreadId();
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    if (pen) {
        const POINT client{Coordinate(LOWORD(msg.lParam)), Coordinate(HIWORD(msg.lParam))};
        Append(input.appPens,
               AppPenRecord{msg.message, msg.hwnd, msg.wParam, msg.pt, client, thread});
    } else {
        const UINT virtualKey = msg.message == WM_CHAR ? 0 : static_cast<UINT>(msg.wParam & 0xFF);
        Append(input.appKeys,
               AppKeyRecord{msg.message, msg.hwnd, msg.wParam, virtualKey, msg.lParam, thread});
    }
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

std::vector<AppPenRecord> AppPenLog() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return {input.appPens.begin(), input.appPens.end()};
}

std::vector<AppKeyRecord> AppKeyLog() {
    InputState& input = Input();
    std::lock_guard guard(input.lock);
    return {input.appKeys.begin(), input.appKeys.end()};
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
    input.appPens.clear();
    input.appKeys.clear();
}

} // namespace gwes
