// The keyboard's scan thread: waits for the keyboard's interrupt, reads every queued key event
// from the port, keeps the state of every key and reports each event with its state flags;
// a key held down repeats, on the device clock, after the initial delay.
#include <mutex>

#include "keyboard.h"
#include "pphw.h"

namespace keyboard {
namespace {

// A repeat more than this far behind the clock (the clock was moved on in one go) starts afresh
// instead of catching up.
constexpr INT32 kMostRepeatLag = 1000;

struct Scanner {
    std::mutex lock; // guards every field; never held while calling the sink
    KeySink sink = nullptr;
    bool on = true;
    bool down[COUNT_VKEYS] = {};
    INT32 initialDelay = kDefaultInitialDelay;
    INT32 rate = kDefaultRepeatRate;
    bool repeating = false; // the last key that went down is still held
    UINT32 repeatKey = 0;
    DWORD nextRepeat = 0; // device tick of its next repeat
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE stop = nullptr; // manual reset: the thread ends
};

Scanner gScanner;

// Ticks from `now` until `tick` (negative once it has passed), across the counter's wrap.
INT32 TicksUntil(DWORD tick, DWORD now) {
    return static_cast<INT32>(tick - now);
}

// How long the scan thread may sleep before the next repeat is due (kernel waits' units).
DWORD RepeatTimeout() {
    std::lock_guard guard(gScanner.lock);
    if (!gScanner.repeating || !gScanner.on || gScanner.rate <= 0)
        return INFINITE;
    const INT32 left = TicksUntil(gScanner.nextRepeat, GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

void Repeat() {
    KeySink sink;
    UINT32 key;
    DWORD now;
    {
        std::lock_guard guard(gScanner.lock);
        if (!gScanner.repeating || !gScanner.on || gScanner.rate <= 0)
            return;
        now = GetTickCount();
        if (TicksUntil(gScanner.nextRepeat, now) > 0)
            return;
        const DWORD interval = static_cast<DWORD>(1000 / gScanner.rate);
        gScanner.nextRepeat = -TicksUntil(gScanner.nextRepeat, now) > kMostRepeatLag
                                  ? now + interval
                                  : gScanner.nextRepeat + interval;
        key = gScanner.repeatKey;
        sink = gScanner.sink;
    }
    if (sink)
        sink(key, key, KeyStateDownFlag | KeyStatePrevDownFlag, now);
}

void Handle(const HwKeyEvent& event) {
    const UINT32 key = event.virtualKey & 0xFFFF;
    KEY_STATE_FLAGS flags = 0;
    KeySink sink;
    DWORD now;
    {
        std::lock_guard guard(gScanner.lock);
        if (!gScanner.on)
            return;
        now = GetTickCount();
        bool& down = gScanner.down[key % COUNT_VKEYS];
        const bool wasDown = down;
        down = event.down != FALSE;
        if (down)
            flags |= KeyStateDownFlag;
        if (wasDown)
            flags |= KeyStatePrevDownFlag;
        if (down && !wasDown) {
            gScanner.repeating = true;
            gScanner.repeatKey = key;
            gScanner.nextRepeat = now + static_cast<DWORD>(gScanner.initialDelay);
        } else if (!down && gScanner.repeating && gScanner.repeatKey == key) {
            gScanner.repeating = false;
        }
        sink = gScanner.sink;
    }
    if (sink)
        sink(key, key, flags, now);
}

DWORD WINAPI ScanThread(LPVOID stopEvent) {
    const HANDLE stop = stopEvent;
    for (;;) {
        const HANDLE waits[2] = {stop, HwKeyInterrupt()};
        const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, RepeatTimeout());
        if (woken == WAIT_TIMEOUT) {
            Repeat();
            continue;
        }
        if (woken != WAIT_OBJECT_0 + 1)
            return 0; // stopped (or the wait failed)
        HwKeyEvent event;
        while (HwReadKey(&event)) {
            // Once stopped, no further event reaches the sink.
            if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
                return 0;
            Handle(event);
        }
    }
}

void ForgetKeysLocked() {
    for (bool& down : gScanner.down)
        down = false;
    gScanner.repeating = false;
}

} // namespace

bool StartScanning(KeySink sink) {
    {
        std::lock_guard guard(gScanner.lock);
        gScanner.sink = sink;
        if (gScanner.thread)
            return true;
        ForgetKeysLocked();
    }
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    const HANDLE thread =
        stop ? CreateThread(nullptr, 0, ScanThread, stop, CREATE_SUSPENDED, &threadId) : nullptr;
    if (!thread) {
        if (stop)
            CloseHandle(stop);
        std::lock_guard guard(gScanner.lock);
        gScanner.sink = nullptr;
        return false;
    }
    {
        std::lock_guard guard(gScanner.lock);
        gScanner.thread = thread;
        gScanner.threadId = threadId;
        gScanner.stop = stop;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    ResumeThread(thread);
    return true;
}

void StopScanning() {
    HANDLE thread, stop;
    DWORD threadId;
    {
        std::lock_guard guard(gScanner.lock);
        thread = gScanner.thread;
        stop = gScanner.stop;
        threadId = gScanner.threadId;
        gScanner.thread = gScanner.stop = nullptr;
        gScanner.threadId = 0;
        gScanner.sink = nullptr;
        ForgetKeysLocked();
    }
    if (!thread)
        return;
    SetEvent(stop);
    // The scan thread itself (a sink that stops the driver) cannot wait for its own end; its
    // handles then stay with the process.
    if (threadId == GetCurrentThreadId())
        return;
    if (WaitForSingleObject(thread, INFINITE) != WAIT_OBJECT_0)
        return; // the caller is being ended; the thread goes with the process
    CloseHandle(thread);
    CloseHandle(stop);
}

void SetKeyboardPower(bool on) {
    std::lock_guard guard(gScanner.lock);
    gScanner.on = on;
    // Keys pressed while the keyboard is off are never seen; it starts again with every key up.
    if (!on)
        ForgetKeysLocked();
}

bool SetAutoRepeat(INT32 initialDelay, INT32 rate) {
    if (initialDelay < kMinInitialDelay || initialDelay > kMaxInitialDelay ||
        rate < kMinRepeatRate || rate > kMaxRepeatRate)
        return false;
    std::lock_guard guard(gScanner.lock);
    gScanner.initialDelay = initialDelay;
    gScanner.rate = rate;
    return true;
}

void AutoRepeat(INT32& initialDelay, INT32& rate) {
    std::lock_guard guard(gScanner.lock);
    initialDelay = gScanner.initialDelay;
    rate = gScanner.rate;
}

} // namespace keyboard
