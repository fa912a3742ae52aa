// Timers: SetTimer and KillTimer. The timers live in the owning thread's message queue, which
// makes their WM_TIMER on the device clock; a window's timers go with the window.
#include "window.h"

namespace {

// The thread that runs a window's timers: the window's own. 0 when there is no such window.
DWORD TimerThread(HWND window) {
    if (!window)
        return GetCurrentThreadId();
    gwes::LockedManager manager;
    const gwes::Window* record = gwes::FindWindowLocked(*manager, window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return record->threadId;
}

} // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    const DWORD thread = TimerThread(window);
    if (thread == 0)
        return 0;
    if (!kernel::SetQueueTimer(thread, window, id, elapse, proc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A window's timer of id 0 exists like any other; the call still answers with a non-zero
    // value, since 0 is its failure.
    return id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    const DWORD thread = TimerThread(window);
    if (thread == 0)
        return FALSE;
    if (!kernel::KillQueueTimer(thread, window, id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
