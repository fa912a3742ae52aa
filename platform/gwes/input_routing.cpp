// Pen and keys to the windows: the samples and key events the drivers report become pen and key
// messages posted to the windows' threads.
//
// The pen is routed on the thread of the driver that reports it, holding the routing lock, which
// is taken before the window lock and the kernel lock; nothing waits for a window's thread.
#include <mutex>

#include "boot.h"
#include "window.h"

namespace gwes {
namespace {

struct PenRouting {
    std::mutex lock; // serialises the samples; guards the fields
    bool down = false;
    POINT last{0, 0}; // the pixel of the last message, while down
};

// Never destroyed: a driver's thread may still report while the host program exits.
PenRouting& Routing() {
    static auto* routing = new PenRouting;
    return *routing;
}

// The pixel a quarter pixel lies on: pixel p spans the quarter pixels 4p - 2 ... 4p + 1, its
// centre on 4p, where the calibration puts it. Floor division, so negative values round the
// same way.
LONG PixelOf(INT32 quarterPixels) {
    return static_cast<LONG>((int64_t{quarterPixels} + 2) >> 2);
}

LPARAM PointParam(LONG x, LONG y) {
    return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(x, y)));
}

// Where a pen message goes: the window and its thread, and the point in its client area.
struct PenTarget {
    HWND window = nullptr;
    DWORD threadId = 0;
    POINT client{0, 0};
};

// The window that holds the pen, else (`underPen`) the window under it.
PenTarget TargetLocked(WindowManager& manager, POINT point, bool underPen) {
    Window* window = FindWindowLocked(manager, manager.capture);
    if (!window && underPen)
        window = PenWindowLocked(manager, point);
    if (!window)
        return {};
    const POINT origin = ClientOriginLocked(manager, *window);
    return {window->handle, window->threadId, POINT{point.x - origin.x, point.y - origin.y}};
}

void Post(const PenTarget& target, UINT message, WPARAM wParam, POINT screen) {
    if (!target.window)
        return;
    MSG msg{};
    msg.hwnd = target.window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = PointParam(target.client.x, target.client.y);
    msg.time = kernel::Now();
    msg.pt = screen;
    kernel::PostToThreadQueue(target.threadId, msg);
}

// The pen goes down at `point`: the window under it (unless one holds the pen already) takes the
// pen and, when the tap may activate it, comes to the foreground first.
void PenDown(POINT point) {
    HWND tapped = nullptr;
    {
        LockedManager manager;
        if (!FindWindowLocked(*manager, manager->capture))
            if (Window* window = PenWindowLocked(*manager, point))
                tapped = window->handle;
    }
    if (tapped)
        ActivateByTap(tapped);
    PenTarget target;
    {
        LockedManager manager;
        if (!FindWindowLocked(*manager, manager->capture)) {
            // The window may have gone while it was activated: look again.
            if (Window* window = PenWindowLocked(*manager, point)) {
                manager->capture = window->handle;
                manager->captureByPen = true;
            }
        }
        target = TargetLocked(*manager, point, false);
    }
    Post(target, WM_LBUTTONDOWN, MK_LBUTTON, point);
}

void PenMove(POINT point) {
    PenTarget target;
    {
        LockedManager manager;
        target = TargetLocked(*manager, point, true);
    }
    Post(target, WM_MOUSEMOVE, MK_LBUTTON, point);
}

void PenUp(POINT point) {
    PenTarget target;
    {
        LockedManager manager;
        target = TargetLocked(*manager, point, true);
        if (manager->captureByPen) {
            manager->capture = nullptr;
            manager->captureByPen = false;
        }
    }
    Post(target, WM_LBUTTONUP, 0, point);
}

} // namespace

void RoutePenSample(TOUCH_PANEL_SAMPLE_FLAGS flags, INT32 x, INT32 y) {
    if ((flags & TouchSampleIgnore) || !(flags & TouchSampleIsCalibratedFlag))
        return;
    PenRouting& routing = Routing();
    std::lock_guard guard(routing.lock);
    const bool down = (flags & TouchSampleDownFlag) != 0;
    if (!(flags & TouchSampleValidFlag)) {
        // No position: a lift still ends the stroke where the pen last was.
        if (routing.down && !down) {
            routing.down = false;
            PenUp(routing.last);
        }
        return;
    }
    const POINT point{PixelOf(x), PixelOf(y)};
    if (down && !routing.down) {
        routing.down = true;
        routing.last = point;
        PenDown(point);
    } else if (down) {
        if (point.x == routing.last.x && point.y == routing.last.y)
            return;
        routing.last = point;
        PenMove(point);
    } else if (routing.down) {
        routing.down = false;
        PenUp(point);
    }
}

void ResetPenRouting() {
    PenRouting& routing = Routing();
    std::lock_guard guard(routing.lock);
    routing.down = false;
    routing.last = POINT{0, 0};
    LockedManager manager;
    if (manager->captureByPen) {
        manager->capture = nullptr;
        manager->captureByPen = false;
    }
}

void RouteKeyEvent(UINT32 keyCode, KEY_STATE_FLAGS flags) {
    const UINT virtualKey = keyCode & 0xFF;
    if (virtualKey == 0)
        return;
    HWND window = nullptr;
    DWORD threadId = 0;
    {
        LockedManager manager;
        const Window* target = FindWindowLocked(*manager, manager->menuKeys);
        if (!target)
            target = FindWindowLocked(*manager, manager->focus);
        if (!target)
            target = FindWindowLocked(*manager, manager->foreground);
        if (!target)
            return;
        window = target->handle;
        threadId = target->threadId;
    }
    const bool down = (flags & KeyStateDownFlag) != 0;
    WORD high = 0;
    if (!down)
        high = KF_UP | KF_REPEAT; // a key going up was down before
    else if (flags & KeyStatePrevDownFlag)
        high = KF_REPEAT;
    MSG msg{};
    msg.hwnd = window;
    msg.message = down ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = virtualKey;
    msg.lParam = static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(1, high)));
    msg.time = kernel::Now();
    kernel::PostToThreadQueue(threadId, msg);
}

} // namespace gwes
