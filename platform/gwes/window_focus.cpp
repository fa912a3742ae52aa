// The foreground window and the focus. One top-level window of the device is in the
// foreground; the focus is with it or one of its descendants. Changes are told with
// WM_ACTIVATE and WM_KILLFOCUS / WM_SETFOCUS; a window of another thread hears of them when
// its thread next pumps, without the caller waiting.
#include "window.h"

namespace gwes {
namespace {

// Climbs the `parent` links from `handle`, so a window counts as inside itself and an unknown
// handle is inside nothing. Owner links are not followed: a dialog is not inside the window that
// owns it.
bool InsideLocked(WindowManager& manager, HWND ancestor, HWND handle) {
    Window* window = FindWindowLocked(manager, handle);
    while (window) {
        if (window->handle == ancestor)
            return true;
        window = FindWindowLocked(manager, window->parent);
    }
    return false;
}

// Moves the focus; returns the window that had it.
HWND MoveFocus(HWND target) {
    HWND previous;
    {
        LockedManager manager;
        previous = manager->focus;
        // Setting the focus where it already is sends no messages.
        if (previous == target)
            return previous;
        manager->focus = target;
    }
    // Both messages go out after the lock is released, because NotifyWindow runs the procedure of
    // a window of the calling thread on the spot, and that procedure may call back into the window
    // manager. By then `focus` already holds the new target, so a WM_KILLFOCUS handler that asks
    // for the focus does not find the old window.
    if (previous)
        NotifyWindow(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(target), 0);
    if (target)
        NotifyWindow(target, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

// May `window` come to the foreground on its own (not by an explicit request)?
bool ActivatableLocked(WindowManager& manager, const Window& window) {
    return !window.parent && !window.destroying && VisibleLocked(manager, window) &&
           !(window.style & WS_DISABLED) && !(window.exStyle & WS_EX_NOACTIVATE);
}

// A top-level window, the windows it owns and all their descendants: what moves up with it.
std::vector<HWND> RaisedTree(HWND handle) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window)
        return {};
    // A child handle is accepted too: the tree is built from its top-level window.
    const HWND topLevel = TopLevelOfLocked(*manager, *window)->handle;
    std::vector<HWND> tree{topLevel};
    for (HWND other : manager->topLevel) {
        const Window* w = FindWindowLocked(*manager, other);
        // Owned windows stand in the top-level list themselves and are in nobody's `children`, so
        // the descent below would miss them.
        if (w && w->owner == topLevel)
            tree.push_back(other);
    }
    // The vector grows while it is walked, hence the index instead of iterators, which an
    // insertion could invalidate. With A owning B, and A having children C and D, the list goes
    // from {A, B} to {A, B, C, D}, then takes the children of B, C and D.
    for (size_t i = 0; i < tree.size(); ++i)
        if (const Window* w = FindWindowLocked(*manager, tree[i]))
            tree.insert(tree.end(), w->children.begin(), w->children.end());
    return tree;
}

// The visible parts of the windows' client areas, on the screen.
std::vector<Region> VisibleAreas(const std::vector<HWND>& windows) {
    std::vector<Region> areas;
    for (HWND handle : windows) {
        POINT origin{};
        std::vector<RECT> visible;
        Region area;
        if (WindowDrawingArea(handle, false, origin, visible))
            for (const RECT& r : visible)
                area = Region::Combine(area, Region(r), RGN_OR);
        // A window without a drawing area still adds an empty region, so that entry i belongs to
        // windows[i]; ActivateWindow compares two such lists by index.
        areas.push_back(std::move(area));
    }
    return areas;
}

// Adds a screen area to the window's update region.
void InvalidateScreenRegion(HWND handle, const Region& area) {
    if (area.Empty())
        return;
    POINT origin{0, 0};
    if (!ClientToScreen(handle, &origin))
        return;
    for (RECTL r : area.Rects()) {
        // From screen to client coordinates: with the client origin at (10, 30), the screen
        // rectangle (15, 40, 50, 60) becomes (5, 10, 40, 30).
        const RECT client{r.left - origin.x, r.top - origin.y, r.right - origin.x,
                          r.bottom - origin.y};
        InvalidateRect(handle, &client, TRUE);
    }
}

} // namespace

void ActivateWindow(HWND topLevel, bool takeFocus) {
    HWND previous;
    // What shows of the window's tree before it comes up: only what it uncovers is painted
    // again afterwards.
    const std::vector<HWND> tree = RaisedTree(topLevel);
    // Has to be measured before RaiseLocked changes the order. The same `tree` serves for the
    // second measurement, which keeps the two lists parallel.
    const std::vector<Region> before = VisibleAreas(tree);
    bool raised = false;
    {
        LockedManager manager;
        // Looked up under this lock because the window may have gone since RaisedTree released its
        // own.
        Window* window = FindWindowLocked(*manager, topLevel);
        if (!window)
            return;
        topLevel = TopLevelOfLocked(*manager, *window)->handle;
        previous = manager->foreground;
        manager->foreground = topLevel;
        // A copy of the order, compared after the raise: a window that was already in its place
        // causes no repainting.
        const std::vector<HWND> order = manager->topLevel;
        RaiseLocked(*manager, topLevel);
        raised = manager->topLevel != order;
    }
    if (raised) {
        const std::vector<Region> after = VisibleAreas(tree);
        for (size_t i = 0; i < tree.size(); ++i) {
            InvalidateFrame(tree[i]);
            // If columns 0 to 60 of a window 100 wide showed before and all of it shows now, only
            // 60 to 100 are invalidated.
            InvalidateScreenRegion(tree[i], Region::Combine(after[i], before[i], RGN_DIFF));
        }
    }
    // Activating the window that is already in the foreground skips the messages, but the focus is
    // still checked below.
    if (previous != topLevel) {
        // The captions of both windows change colour; the navigation bar shows the new title.
        InvalidateFrame(topLevel);
        if (previous)
            InvalidateFrame(previous);
        ShellForegroundChanged();
        if (previous)
            NotifyWindow(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(topLevel));
        NotifyWindow(topLevel, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
    if (!takeFocus)
        return;
    bool inside;
    {
        LockedManager manager;
        // Read only now, since a WM_ACTIVATE handler run by NotifyWindow may have set the focus
        // itself. A focus already somewhere in the window's tree stays there.
        inside = manager->focus && InsideLocked(*manager, topLevel, manager->focus);
    }
    if (!inside)
        MoveFocus(topLevel);
}

void ActivateByTap(HWND handle) {
    HWND topLevel = nullptr;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window)
            return;
        Window* top = TopLevelOfLocked(*manager, *window);
        // A tap in the foreground window changes nothing here, not even the focus. Unlike
        // SetForegroundWindow, a tap respects WS_DISABLED and WS_EX_NOACTIVATE.
        if (top->handle == manager->foreground || !ActivatableLocked(*manager, *top))
            return;
        topLevel = top->handle;
    }
    ActivateWindow(topLevel, true);
}

void ActivateAnotherWindow(HWND leaving) {
    bool focusInside = false;
    bool wasForeground = false;
    HWND next = nullptr;
    {
        LockedManager manager;
        focusInside = manager->focus && InsideLocked(*manager, leaving, manager->focus);
        // The foreground is a top-level window, so when `leaving` is a child this is false and at
        // most the focus is dropped.
        wasForeground = manager->foreground && InsideLocked(*manager, leaving, manager->foreground);
        if (wasForeground) {
            const Window* window = FindWindowLocked(*manager, manager->foreground);
            const Window* owner = window ? FindWindowLocked(*manager, window->owner) : nullptr;
            // The owner comes first, so that closing a dialog leads back to the window it belongs
            // to; otherwise the first other window in the top-level order that may be activated is
            // taken.
            if (owner && ActivatableLocked(*manager, *owner)) {
                next = owner->handle;
            } else {
                for (HWND candidate : manager->topLevel) {
                    const Window* w = FindWindowLocked(*manager, candidate);
                    if (w && candidate != manager->foreground && ActivatableLocked(*manager, *w)) {
                        next = candidate;
                        break;
                    }
                }
            }
        }
    }
    // The focus is cleared before the next window comes up; ActivateWindow then finds none inside
    // that window and gives it the focus.
    if (focusInside)
        MoveFocus(nullptr);
    if (!wasForeground)
        return;
    if (next) {
        ActivateWindow(next, true);
        return;
    }
    HWND previous;
    {
        LockedManager manager;
        // Read again, because the WM_KILLFOCUS handler may have changed the foreground since the
        // lock was released.
        previous = manager->foreground;
        manager->foreground = nullptr;
    }
    if (previous) {
        ShellForegroundChanged();
        NotifyWindow(previous, WM_ACTIVATE, WA_INACTIVE, 0);
    }
}

} // namespace gwes

using namespace gwes;

HWND GetForegroundWindow() {
    LockedManager manager;
    return manager->foreground;
}

// An explicit request, so ActivatableLocked is not asked. For a child, its top-level window comes
// up.
BOOL SetForegroundWindow(HWND handle) {
    if (!IsWindow(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ActivateWindow(handle, true);
    return TRUE;
}

HWND GetActiveWindow() {
    const DWORD self = GetCurrentThreadId();
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, manager->foreground);
    // A foreground window of another thread is reported as null, unlike in GetForegroundWindow.
    return window && window->threadId == self ? window->handle : nullptr;
}

HWND SetActiveWindow(HWND handle) {
    const DWORD self = GetCurrentThreadId();
    HWND previous;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window || window->threadId != self) {
            SetLastError(window ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        const Window* active = FindWindowLocked(*manager, manager->foreground);
        // Taken before the activation replaces it. Null is also returned on success, when the
        // foreground window was not one of this thread's.
        previous = active && active->threadId == self ? active->handle : nullptr;
    }
    ActivateWindow(handle, true);
    return previous;
}

HWND SetFocus(HWND handle) {
    if (!handle)
        return MoveFocus(nullptr);
    bool activate;
    HWND topLevel;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        topLevel = TopLevelOfLocked(*manager, *window)->handle;
        activate = manager->foreground != topLevel;
    }
    // `takeFocus` is false so that the focus goes straight to `handle`, without the top-level
    // window getting WM_SETFOCUS in between.
    if (activate)
        ActivateWindow(topLevel, false);
    return MoveFocus(handle);
}

HWND GetFocus() {
    const DWORD self = GetCurrentThreadId();
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, manager->focus);
    return window && window->threadId == self ? window->handle : nullptr;
}

HWND SetCapture(HWND handle) {
    LockedManager manager;
    if (!FindWindowLocked(*manager, handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const HWND previous = manager->capture;
    manager->capture = handle;
    manager->captureByPen = false;
    return previous;
}

BOOL ReleaseCapture() {
    const DWORD self = GetCurrentThreadId();
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, manager->capture);
    // A capture held by another thread's window is left in place, and the call still returns TRUE.
    if (window && window->threadId == self) {
        manager->capture = nullptr;
        manager->captureByPen = false;
    }
    return TRUE;
}

HWND GetCapture() {
    const DWORD self = GetCurrentThreadId();
    LockedManager manager;
    const Window* window = FindWindowLocked(*manager, manager->capture);
    return window && window->threadId == self ? window->handle : nullptr;
}
