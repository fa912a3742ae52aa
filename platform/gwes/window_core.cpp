// The window manager's records: window classes, windows in their tree and z-order, their
// geometry, styles, values and texts, and where a window's device context draws.
//
// A window belongs to the thread that created it, a class to the process that registered it.
// Their owners' ends are noticed lazily: whenever the manager is locked, the windows of ended
// threads and the classes of ended processes are dropped without any message, since the code
// of their procedures may be gone with the process's modules.
#include <algorithm>
#include <cstring>

#include "pphost.h"
#include "window.h"

namespace gwes {
namespace {

// The navigation bar of the Pocket PC (at the top) and the task bar of older handhelds (at the
// bottom) take this many rows of the screen.
constexpr LONG kShellBarHeight = 26;
// Counted in UTF-16 units without the terminator.
constexpr int kMostClassNameLength = 255;

// The manager is built on the first call and never deleted, so a thread that still calls in while
// the program exits does not meet a destroyed one.
WindowManager& Manager() {
    static auto* manager = new WindowManager;
    return *manager;
}

// Keeps the low 16 bits of both values, so a position of -5 travels as 0xFFFB and the receiver
// must read the halves as signed to get it back.
LPARAM MakeLParam(LONG low, LONG high) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high)));
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// Unlinks a window and its descendants and forgets them (no messages).
void RemoveWindowLocked(WindowManager& manager, HWND handle) {
    // An unknown handle is simply ignored, so callers may pass one that has already gone along
    // with its parent.
    Window* window = FindWindowLocked(manager, handle);
    if (!window)
        return;
    // A copy, because the recursive calls erase themselves from window->children while this loop
    // runs.
    const std::vector<HWND> children = window->children;
    for (HWND child : children)
        RemoveWindowLocked(manager, child);
    if (Window* parent = FindWindowLocked(manager, window->parent))
        std::erase(parent->children, handle);
    // A child is not in this list, so for it the erase finds nothing.
    std::erase(manager.topLevel, handle);
    // Windows owned by this one live on without an owner; otherwise they would keep a handle that
    // no longer names a window.
    for (auto& [other, record] : manager.windows) {
        if (record->owner == handle)
            record->owner = nullptr;
    }
    if (manager.foreground == handle)
        manager.foreground = nullptr;
    if (manager.focus == handle)
        manager.focus = nullptr;
    if (manager.capture == handle) {
        manager.capture = nullptr;
        manager.captureByPen = false;
    }
    {
        // The kernel lock is taken while the manager's lock is held, here and in PurgeEndedLocked.
        // Taking them in the opposite order elsewhere could deadlock.
        std::lock_guard guard(kernel::Lock());
        kernel::KillWindowTimersLocked(window->threadId, handle);
    }
    // UnregisterClassW refuses a class while this count is above zero, so it must fall exactly
    // once for a removed window.
    --window->windowClass->windows;
    // Destroys the record, so `window` must not be used after this line.
    manager.windows.erase(handle);
}

// Works in two steps: under the kernel lock it only notes which windows belong to ended threads,
// and it removes them once that lock is released. RemoveWindowLocked changes the map being walked
// here and takes the kernel lock itself.
void PurgeEndedLocked(WindowManager& manager) {
    std::vector<HWND> ended;
    {
        std::lock_guard guard(kernel::Lock());
        for (const auto& [handle, window] : manager.windows) {
            // The record holds its thread weakly, so a thread object that is already gone counts
            // as ended, just like one marked so.
            const auto thread = window->thread.lock();
            if (!thread || thread->ended)
                ended.push_back(handle);
        }
        // Dropping a class from the list does not free it while windows still use it, since their
        // records share ownership. RemoveWindowLocked can therefore still lower its window count
        // below.
        std::erase_if(manager.classes, [](const std::shared_ptr<WindowClass>& windowClass) {
            // Process id 0 marks the platform's own classes, which have no process to outlive.
            if (windowClass->processId == 0)
                return false;
            const auto process = windowClass->process.lock();
            return !process || process->ended;
        });
    }
    // A child may have been removed together with its parent earlier in this loop; its second
    // removal does nothing.
    for (HWND handle : ended)
        RemoveWindowLocked(manager, handle);
}

// Compares without regard to case; `b` must not be null.
bool SameText(const std::u16string& a, LPCWSTR b) {
    return _wcsicmp(a.c_str(), b) == 0;
}

// A class the process sees by name or atom: its own first, then the platform's.
std::shared_ptr<WindowClass> FindClassLocked(WindowManager& manager, DWORD processId,
                                             LPCWSTR name) {
    if (!name)
        return nullptr;
    // A pointer value below 0x10000 is an atom in disguise and must not be read as a string.
    const bool byAtom = IS_INTRESOURCE(name);
    // Means something only when byAtom is set; for a real string it is just the low bits of an
    // address.
    const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    auto matches = [&](const std::shared_ptr<WindowClass>& c) {
        return byAtom ? c->atom == atom : SameText(c->name, name);
    };
    // Because the process's own classes are searched first, one registered under a platform
    // class's name hides that class for this process only.
    for (const auto& c : manager.classes) {
        if (c->processId == processId && matches(c))
            return c;
    }
    for (const auto& c : manager.classes) {
        if (c->processId == 0 && matches(c))
            return c;
    }
    return nullptr;
}

// Atoms are handed out in turn and reused only when no class holds them. The range 0xC000 to
// 0xFFFF has 0x4000 values, so that many tries go once round it; 0 means that all of them are
// taken.
ATOM NextAtomLocked(WindowManager& manager) {
    for (int tries = 0; tries < 0x4000; ++tries) {
        const ATOM atom = manager.nextAtom;
        // After 0xFFFF the counter goes back to 0xC000, which keeps it in the range for string
        // atoms and away from 0, the failure value.
        manager.nextAtom = manager.nextAtom == 0xFFFF ? 0xC000 : manager.nextAtom + 1;
        if (std::none_of(manager.classes.begin(), manager.classes.end(),
                         [&](const auto& c) { return c->atom == atom; }))
            return atom;
    }
    return 0;
}

// Stores a class for a process, or for the platform when processId is 0. It does not look for
// duplicates or check the name, so callers do that first, and lpszClassName must be a real string
// rather than an atom.
ATOM AddClassLocked(WindowManager& manager, const WNDCLASSW& info, DWORD processId,
                    std::weak_ptr<kernel::Process> process) {
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->atom = NextAtomLocked(manager);
    if (windowClass->atom == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    windowClass->name = info.lpszClassName;
    windowClass->info = info;
    // The caller's string may vanish after the call, so the stored structure points at the
    // record's own copy. The record stays at one address on the heap, which keeps this pointer
    // good as long as the record lives and its name is unchanged.
    windowClass->info.lpszClassName = windowClass->name.c_str();
    // The menu name is not copied, so the caller's pointer is dropped rather than kept beyond the
    // call.
    windowClass->info.lpszMenuName = nullptr;
    windowClass->processId = processId;
    windowClass->process = std::move(process);
    manager.classes.push_back(windowClass);
    return windowClass->atom;
}

bool ValidClassName(LPCWSTR name) {
    if (!name)
        return false;
    // An atom cannot name a new class, and it must be turned away before wcsnlen would read it as
    // an address.
    if (IS_INTRESOURCE(name))
        return false;
    // Reads at most 256 units: a name of 255 gives 255 and passes, while a longer one gives 256
    // and fails without being scanned to its end.
    const size_t length = wcsnlen(name, kMostClassNameLength + 1);
    return length > 0 && length <= kMostClassNameLength;
}

// The siblings list a window lives in.
std::vector<HWND>& SiblingsLocked(WindowManager& manager, Window& window) {
    // Only the parent matters here. An owned window has no parent and so lives in the top-level
    // list beside its owner.
    if (Window* parent = FindWindowLocked(manager, window.parent))
        return parent->children;
    return manager.topLevel;
}

// Places a window in its siblings' z-order after `insertAfter` (or HWND_TOP / HWND_BOTTOM).
void PlaceInZOrderLocked(WindowManager& manager, Window& window, HWND insertAfter) {
    // The topmost bit changes only on windows without a parent. It has to be set before the move
    // to the top, because RaiseLocked reads it to choose the place: HWND_NOTOPMOST thus ends above
    // the ordinary windows but below the topmost ones.
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        if (window.parent == nullptr) {
            if (insertAfter == HWND_TOPMOST)
                window.exStyle |= WS_EX_TOPMOST;
            else
                window.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        }
        insertAfter = HWND_TOP;
    }
    // A null insertAfter equals HWND_TOP and lands here as well. RaiseLocked keeps topmost windows
    // in front and brings owned windows along, which a plain insert would not do.
    if (insertAfter == HWND_TOP && window.parent == nullptr) {
        RaiseLocked(manager, window.handle);
        return;
    }
    auto& siblings = SiblingsLocked(manager, window);
    // The window leaves the list before its new place is searched, so it is never listed twice and
    // the iterator found below is not invalidated by the erase.
    std::erase(siblings, window.handle);
    if (insertAfter == HWND_TOP) {
        siblings.insert(siblings.begin(), window.handle);
    } else if (insertAfter == HWND_BOTTOM) {
        siblings.push_back(window.handle);
    } else {
        auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
        // With siblings A, B, C, placing C after A gives A, C, B. If insertAfter is not among the
        // siblings, the window goes to the front.
        siblings.insert(it == siblings.end() ? siblings.begin() : std::next(it), window.handle);
    }
}

} // namespace

// Marks a window and its descendants for a full repaint. The handles are gathered under the lock
// and invalidated after it is released, because InvalidateFrame takes the manager's lock itself.
void InvalidateTree(HWND handle) {
    std::vector<HWND> tree{handle};
    {
        LockedManager manager;
        // Walks by index because the vector grows during the loop: children are appended behind
        // the windows still to be looked at, and an iterator would not survive the growth.
        for (size_t i = 0; i < tree.size(); ++i) {
            if (Window* window = FindWindowLocked(*manager, tree[i]))
                tree.insert(tree.end(), window->children.begin(), window->children.end());
        }
    }
    for (HWND window : tree) {
        InvalidateFrame(window);
        InvalidateRect(window, nullptr, TRUE);
    }
}

namespace {

// Top-level windows and their descendants, depth first in z-order.
template <class Visit>
void WalkLocked(WindowManager& manager, const std::vector<HWND>& list, Visit& visit) {
    for (HWND handle : list) {
        Window* window = FindWindowLocked(manager, handle);
        // When `visit` returns false, the window's descendants are skipped too.
        if (window && visit(*window))
            WalkLocked(manager, window->children, visit);
    }
}

// The deepest visible window under a screen point, starting with the windows of `list`.
Window* HitLocked(WindowManager& manager, const std::vector<HWND>& list, POINT point) {
    // The list runs from top to bottom, so the first visible window containing the point hides
    // those after it. Disabled windows count here, unlike in PenWindowLocked.
    for (HWND handle : list) {
        Window* window = FindWindowLocked(manager, handle);
        if (!window || !(window->style & WS_VISIBLE))
            continue;
        const RECT r = ScreenRectLocked(manager, *window);
        if (point.x < r.left || point.x >= r.right || point.y < r.top || point.y >= r.bottom)
            continue;
        // If the child found lies under the point only where its parent's frame or edge cuts it
        // off, the parent itself is the answer.
        if (Window* child = HitLocked(manager, window->children, point)) {
            // A child counts only where it lies inside its parent's client area.
            const POINT origin = ClientOriginLocked(manager, *window);
            const RECT client = ClientRectOf(*window);
            if (point.x - origin.x < client.right && point.y - origin.y < client.bottom &&
                point.x >= origin.x && point.y >= origin.y)
                return child;
        }
        return window;
    }
    return nullptr;
}

// Right and bottom edges are outside: a rectangle from 0 to 240 contains 239 but not 240, so
// adjoining windows never share a point.
bool Contains(const RECT& r, POINT point) {
    return point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom;
}

// The deepest visible, enabled descendant of `window` under a screen point that lies in the
// window (the window itself when none is). Children count only inside its client area.
Window* DeepestEnabledLocked(WindowManager& manager, Window& window, POINT point) {
    // A point on the frame or a scroll bar belongs to the window itself, so its children are not
    // even tried.
    const POINT origin = ClientOriginLocked(manager, window);
    const RECT client = ClientRectOf(window);
    if (!Contains(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom},
                  point))
        return &window;
    // Hidden and disabled children are passed over, which lets the point reach a sibling below
    // them or the window itself. Once a usable child contains the point, the search goes down into
    // it and does not come back to its siblings.
    for (HWND handle : window.children) {
        Window* child = FindWindowLocked(manager, handle);
        if (child && (child->style & WS_VISIBLE) && !(child->style & WS_DISABLED) &&
            Contains(ScreenRectLocked(manager, *child), point))
            return DeepestEnabledLocked(manager, *child, point);
    }
    return &window;
}

// Climbs the parent links from `handle`. A window is not its own descendant, and owner links are
// not followed, so an owned dialog is not a descendant of its owner.
bool IsDescendantLocked(WindowManager& manager, HWND ancestor, HWND handle) {
    Window* window = FindWindowLocked(manager, handle);
    while (window && window->parent) {
        if (window->parent == ancestor)
            return true;
        window = FindWindowLocked(manager, window->parent);
    }
    return false;
}

} // namespace

// Taking the lock may remove windows and classes. A Window pointer from an earlier lock must
// therefore not be reused; look the handle up again and expect null.
LockedManager::LockedManager() : manager_(Manager()), lock_(manager_.lock) {
    PurgeEndedLocked(manager_);
}

// The pointer belongs to the manager's map and may be used only while the lock is held and the
// window has not been removed.
Window* FindWindowLocked(WindowManager& manager, HWND handle) {
    if (!handle)
        return nullptr;
    auto it = manager.windows.find(handle);
    return it == manager.windows.end() ? nullptr : it->second.get();
}

// A window is visible only when it and its ancestors have WS_VISIBLE, so a child with the bit set
// under a hidden parent is not. The owner plays no part.
bool VisibleLocked(WindowManager& manager, const Window& window) {
    const Window* at = &window;
    while (at) {
        if (!(at->style & WS_VISIBLE))
            return false;
        // A top-level window has a null parent, for which the lookup gives null and ends the
        // climb.
        at = FindWindowLocked(manager, at->parent);
    }
    return true;
}

// Finds the window that should receive the pen. The first visible top-level window under the point
// decides alone.
Window* PenWindowLocked(WindowManager& manager, POINT point) {
    for (HWND handle : manager.topLevel) {
        Window* window = FindWindowLocked(manager, handle);
        if (!window || !(window->style & WS_VISIBLE) ||
            !Contains(ScreenRectLocked(manager, *window), point))
            continue;
        // A disabled top-level window swallows the point: the answer is null, not the window
        // beneath it, so input does not fall through a window blocked by a dialog.
        if (window->style & WS_DISABLED)
            return nullptr;
        return DeepestEnabledLocked(manager, *window, point);
    }
    return nullptr;
}

// Climbs parents only; an owned window is itself top-level and is returned as it is.
Window* TopLevelOfLocked(WindowManager& manager, Window& window) {
    Window* at = &window;
    while (Window* parent = FindWindowLocked(manager, at->parent))
        at = parent;
    return at;
}

// Gives the thickness of the frame on the four sides, the one source for client sizes, client
// origins and frame repaints. For WS_CAPTION with WS_VSCROLL the result is left 1, top 27, right
// 14 and bottom 1.
RECT NonClientInsets(DWORD style, DWORD exStyle) {
    RECT insets{0, 0, 0, 0};
    auto grow = [&](LONG by) {
        insets.left += by;
        insets.top += by;
        insets.right += by;
        insets.bottom += by;
    };
    // WS_CAPTION consists of the WS_BORDER and WS_DLGFRAME bits together, so the whole mask is
    // compared, and it comes before the tests for the single bits.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        grow(1);
        insets.top += kShellBarHeight;
    } else if (style & WS_DLGFRAME) {
        grow(3);
    } else if (style & WS_BORDER) {
        grow(1);
    }
    // The client edge and the scroll bars add to whichever frame was chosen above; a captioned
    // window with a client edge has insets of 3, 29, 3 and 3.
    if (exStyle & WS_EX_CLIENTEDGE)
        grow(2);
    if (style & WS_VSCROLL)
        insets.right += 13;
    if (style & WS_HSCROLL)
        insets.bottom += 13;
    return insets;
}

// The result starts at 0,0, so right and bottom are the client's width and height. A captioned
// window of 240 by 100 has a client area of 238 by 72; one smaller than its frame gets 0 instead
// of a negative size.
RECT ClientRectOf(const Window& window) {
    const RECT insets = NonClientInsets(window.style, window.exStyle);
    return RECT{0, 0, std::max<LONG>(0, Width(window.rect) - insets.left - insets.right),
                std::max<LONG>(0, Height(window.rect) - insets.top - insets.bottom)};
}

// Calls ScreenRectLocked, which calls back here for the parent, so the two climb the tree together
// until a window has no parent.
POINT ClientOriginLocked(WindowManager& manager, const Window& window) {
    const RECT screen = ScreenRectLocked(manager, window);
    const RECT insets = NonClientInsets(window.style, window.exStyle);
    return POINT{screen.left + insets.left, screen.top + insets.top};
}

// A record's rect is relative to its parent's client area, or to the screen for a top-level
// window. With a parent at 0,26 that has a one-pixel border, the client origin is 1,27, and a
// child at 10,20 appears at 11,47.
RECT ScreenRectLocked(WindowManager& manager, const Window& window) {
    RECT r = window.rect;
    if (const Window* parent = FindWindowLocked(manager, window.parent)) {
        const POINT origin = ClientOriginLocked(manager, *parent);
        r.left += origin.x;
        r.right += origin.x;
        r.top += origin.y;
        r.bottom += origin.y;
    }
    return r;
}

// Moves a top-level window as far up as its kind allows and then its owned windows above it.
// Children and unknown handles are left alone.
void RaiseLocked(WindowManager& manager, HWND handle) {
    Window* window = FindWindowLocked(manager, handle);
    if (!window || window->parent)
        return;
    auto& list = manager.topLevel;
    std::erase(list, handle);
    auto position = list.begin();
    // A topmost window goes to the very front, any other just before the first window that is not
    // topmost. With T topmost and the order T, A, B, raising B gives T, B, A; if only topmost
    // windows are left, the place is the end.
    if (!(window->exStyle & WS_EX_TOPMOST)) {
        position = std::find_if(list.begin(), list.end(), [&](HWND other) {
            const Window* w = FindWindowLocked(manager, other);
            return w && !(w->exStyle & WS_EX_TOPMOST);
        });
    }
    list.insert(position, handle);
    // Owned windows stay above their owner, in their order: raise the lowest first.
    std::vector<HWND> owned;
    // Collected before any is raised, since the recursive calls reorder the very list that is
    // walked here.
    for (HWND other : list) {
        const Window* w = FindWindowLocked(manager, other);
        if (w && w->owner == handle)
            owned.push_back(other);
    }
    // With P above Q among the owned windows, Q is raised first and P after it, which leaves P
    // above Q again.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        RaiseLocked(manager, *it);
}

// May be called repeatedly: a platform class that already exists keeps its record, and its atom is
// returned. The empty process reference goes with id 0, which the purge leaves alone.
ATOM RegisterSystemClass(const WNDCLASSW& info) {
    LockedManager manager;
    if (auto existing = FindClassLocked(*manager, 0, info.lpszClassName))
        return existing->atom;
    return AddClassLocked(*manager, info, 0, {});
}

RECT CurrentWorkArea() {
    const LONG width = GetSystemMetrics(SM_CXSCREEN);
    const LONG height = GetSystemMetrics(SM_CYSCREEN);
    // Without a usable screen size there is nothing to compute from, so the work area the system
    // already reports is returned and not overwritten.
    if (width <= 0 || height <= 0) {
        RECT area{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        return area;
    }
    // On a screen of 240 by 320, version 3 and later gives rows 26 to 320, older versions rows 0
    // to 294.
    const RECT area = host::CurrentSystemInfo().majorVersion >= 3
                          ? RECT{0, kShellBarHeight, width, height}
                          : RECT{0, 0, width, height - kShellBarHeight};
    kernel::SetWorkArea(area);
    return area;
}

// Computes where drawing for a window may land. The origin and the rectangles are in screen
// coordinates. False means that the window is unknown; a hidden window gives true with an empty
// list, so its drawing goes nowhere.
bool WindowDrawingArea(HWND handle, bool wholeWindow, POINT& origin, std::vector<RECT>& visible) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window)
        return false;
    const RECT screen = ScreenRectLocked(*manager, *window);
    RECT area = screen;
    if (wholeWindow) {
        origin = POINT{screen.left, screen.top};
    } else {
        origin = ClientOriginLocked(*manager, *window);
        const RECT client = ClientRectOf(*window);
        area = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    // Emptied before the visibility test, so a hidden window does not keep the caller's earlier
    // rectangles.
    visible.clear();
    if (!VisibleLocked(*manager, *window))
        return true;
    Region region(area);
    auto cut = [&](const Window& other) {
        // Hidden windows cover nothing. A visible one takes away its whole frame: an area from 0
        // to 100 across, with a window of equal height over 50 to 150, keeps 0 to 50.
        if (other.style & WS_VISIBLE)
            region = Region::Combine(region, Region(ScreenRectLocked(*manager, other)), RGN_DIFF);
    };
    // Children are always cut out, as this device clips every window's drawing to leave its
    // children and the siblings above it alone.
    for (HWND child : window->children)
        if (const Window* c = FindWindowLocked(*manager, child))
            cut(*c);
    // Up the tree: inside each ancestor's client area, below the siblings above each level.
    const Window* at = window;
    // Each round cuts away the windows above the current one, clips to the parent's client area
    // and then repeats the same for the parent, ending after the top-level list.
    for (;;) {
        const Window* parent = FindWindowLocked(*manager, at->parent);
        const std::vector<HWND>& siblings = parent ? parent->children : manager->topLevel;
        for (HWND sibling : siblings) {
            // Siblings are ordered from top to bottom, so those after this window lie below it and
            // cover nothing of it.
            if (sibling == at->handle)
                break;
            if (const Window* s = FindWindowLocked(*manager, sibling))
                cut(*s);
        }
        if (!parent)
            break;
        const POINT parentOrigin = ClientOriginLocked(*manager, *parent);
        const RECT client = ClientRectOf(*parent);
        region =
            region.Intersected(RECT{parentOrigin.x, parentOrigin.y, parentOrigin.x + client.right,
                                    parentOrigin.y + client.bottom});
        at = parent;
    }
    visible.assign(region.Rects().begin(), region.Rects().end());
    return true;
}

} // namespace gwes

using namespace gwes;

// ---- Classes --------------------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* info) {
    if (!info || !info->lpfnWndProc || !ValidClassName(info->lpszClassName) ||
        info->cbWndExtra < 0 || info->cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto process = kernel::CurrentThread()->process;
    LockedManager manager;
    // Only this process's classes are compared, so a name may match a platform class or another
    // process's class without error.
    for (const auto& c : manager->classes) {
        if (c->processId == process->id && SameText(c->name, info->lpszClassName)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    return AddClassLocked(*manager, *info, process->id, process);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE /*instance*/) {
    const DWORD processId = kernel::CurrentThread()->process->id;
    LockedManager manager;
    auto windowClass = FindClassLocked(*manager, processId, className);
    // The lookup may fall back to a platform class, which a process may not unregister; it is
    // reported as if it did not exist.
    if (!windowClass || windowClass->processId != processId) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (windowClass->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase(manager->classes, windowClass);
    return TRUE;
}

BOOL GetClassInfoW(HINSTANCE /*instance*/, LPCWSTR className, LPWNDCLASSW info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD processId = kernel::CurrentThread()->process->id;
    LockedManager manager;
    auto windowClass = FindClassLocked(*manager, processId, className);
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *info = windowClass->info;
    // The copied lpszClassName points into the class record, so it is good only while that record
    // lives; lpszMenuName is null, as the class does not keep it.
    return TRUE;
}

namespace {

// The window a call names, when its other arguments are usable too; otherwise null with the
// call's error: an unknown window first, then a bad argument.
Window* WindowForCall(WindowManager& manager, HWND handle, bool argumentsUsable) {
    // The error is set only on failure. When both the handle and the arguments are bad, the
    // handle's error wins.
    Window* window = FindWindowLocked(manager, handle);
    if (!window || !argumentsUsable) {
        SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window;
}

} // namespace

int GetClassNameW(HWND handle, LPWSTR className, int maxCount) {
    LockedManager manager;
    Window* window = WindowForCall(*manager, handle, className && maxCount > 0);
    if (!window)
        return 0;
    const std::u16string& name = window->windowClass->name;
    // maxCount is at least 1 here, so the subtraction cannot wrap round. For a name of 6 units and
    // maxCount 4, 3 units and the terminator are written and 3 is returned.
    const size_t count = std::min(name.size(), static_cast<size_t>(maxCount - 1));
    std::copy_n(name.begin(), count, className);
    className[count] = u'\0';
    return static_cast<int>(count);
}

// ---- Creation and destruction ---------------------------------------------------------------

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // Creation has three stages: the record is built and linked under the lock, the window's
    // procedure may refuse it through WM_NCCREATE and WM_CREATE, and only then is it sized, moved
    // and shown. The messages go out without the lock, because the procedure may call back into
    // the functions here.
    kernel::CheckAlive();
    const auto& self = kernel::CurrentThread();
    const RECT work = CurrentWorkArea();
    HWND handle = nullptr;
    CREATESTRUCTW create{};
    {
        LockedManager manager;
        auto windowClass = FindClassLocked(*manager, self->process->id, className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        const bool child = (style & WS_CHILD) != 0;
        Window* parentWindow = FindWindowLocked(*manager, parent);
        // A parent that is given but unknown fails for any style, while a null parent is wrong
        // only for a child.
        if (parent && !parentWindow) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (child && !parentWindow) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        auto window = std::make_unique<Window>();
        if (child) {
            window->parent = parent;
            // For a child the menu argument carries its control id, not a menu.
            window->id = reinterpret_cast<LONG_PTR>(menu);
            // A default x sets y to 0 as well, whatever the caller passed for y; width and height
            // are paired in the same way.
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (width == CW_USEDEFAULT)
                width = height = 0;
        } else {
            // Without WS_CHILD the parent argument names an owner. An owner must be top-level, so
            // a control passed here is replaced by the window at the top of its tree.
            window->owner =
                parentWindow ? TopLevelOfLocked(*manager, *parentWindow)->handle : nullptr;
            // A default x takes the work area's corner for both coordinates and ignores y; a
            // default y alone keeps the caller's x.
            if (x == CW_USEDEFAULT) {
                x = work.left;
                y = work.top;
            } else if (y == CW_USEDEFAULT) {
                y = work.top;
            }
            if (width == CW_USEDEFAULT) {
                width = work.right - work.left;
                height = work.bottom - work.top;
            } else if (height == CW_USEDEFAULT) {
                height = work.bottom - work.top;
            }
        }
        // Negative sizes become 0, so the rectangle never has its right edge left of its left
        // edge.
        width = std::max(width, 0);
        height = std::max(height, 0);
        window->windowClass = windowClass;
        window->proc = windowClass->info.lpfnWndProc;
        window->instance = instance;
        // The window stays hidden until WM_CREATE has accepted it.
        window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
        window->exStyle = exStyle;
        window->rect = RECT{x, y, x + width, y + height};
        // The extra bytes start as zeros; GetWindowLongW and SetWindowLongW reach them by byte
        // offset.
        window->extra.assign(static_cast<size_t>(windowClass->info.cbWndExtra), 0);
        window->threadId = self->id;
        window->processId = self->process->id;
        window->thread = self;
        // Handles go up in steps of 4 and start again at 0x00010000 near the top of the range.
        // Handles still in use are skipped, so a live window never shares its handle with a new
        // one.
        do {
            handle = reinterpret_cast<HWND>(manager->nextHandle);
            manager->nextHandle =
                manager->nextHandle >= 0x0FFFFFFC ? 0x00010000 : manager->nextHandle + 4;
        } while (manager->windows.contains(handle));
        window->handle = handle;
        // Counted under the same lock that found the class, so it cannot be unregistered between
        // the lookup and the window's entry in the map.
        ++windowClass->windows;
        // From here on the map owns the record and the local `window` is empty. parentWindow stays
        // good, as the map holds pointers and the records themselves do not move.
        manager->windows.emplace(handle, std::move(window));
        if (child) {
            parentWindow->children.push_back(handle); // below its siblings
        } else {
            manager->topLevel.push_back(handle);
            RaiseLocked(*manager, handle);
        }
        // Filled in the structure's own order, height before width and y before x. It carries the
        // resolved position and size but the caller's full style, including the WS_VISIBLE bit
        // that the record still lacks.
        create = CREATESTRUCTW{
            param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
            windowName, className, exStyle};
    }

    // A refusal at this stage gets WM_NCDESTROY alone, without WM_DESTROY, since WM_CREATE never
    // reached the procedure.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        SendMessageW(handle, WM_NCDESTROY, 0, 0);
        LockedManager manager;
        RemoveWindowLocked(*manager, handle);
        return nullptr;
    }
    // Only -1 means refusal here. The procedure has seen WM_CREATE by now, so the window goes
    // through the full destruction.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    RECT client{};
    RECT rect{};
    {
        // The record is looked up afresh, because the handlers may have destroyed, moved or
        // resized the window since the lock was released.
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window)
            return nullptr; // destroyed while it was being created
        client = ClientRectOf(*window);
        const RECT insets = NonClientInsets(window->style, window->exStyle);
        rect = RECT{window->rect.left + insets.left, window->rect.top + insets.top, 0, 0};
    }
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
    SendMessageW(handle, WM_MOVE, 0, MakeLParam(rect.left, rect.top));
    // Tests the caller's style, as the record's own bit was cleared for creation.
    if (style & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    // The handlers for the size, move and show messages may have destroyed the window, in which
    // case the caller gets null.
    return IsWindow(handle) ? handle : nullptr;
}

namespace {

// WM_DESTROY down the tree, WM_NCDESTROY back up, then the records go.
void DestroyTree(HWND handle) {
    // Sent before the children are listed, so children that the handler creates or destroys are
    // accounted for.
    SendMessageW(handle, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        LockedManager manager;
        if (Window* window = FindWindowLocked(*manager, handle)) {
            children = window->children;
            for (HWND child : children)
                if (Window* c = FindWindowLocked(*manager, child))
                    c->destroying = true;
        }
    }
    for (HWND child : children)
        DestroyTree(child);
    SendMessageW(handle, WM_NCDESTROY, 0, 0);
    // The lock is taken only after the last message, so the procedure can still use the handle
    // during WM_NCDESTROY.
    LockedManager manager;
    RemoveWindowLocked(*manager, handle);
}

} // namespace

// Hides the window, destroys the windows it owns, repaints what it covered, hands on the
// activation and only then takes down its tree. Only the thread that created the window may do
// this; another gets ERROR_ACCESS_DENIED.
BOOL DestroyWindow(HWND handle) {
    const DWORD self = GetCurrentThreadId();
    std::vector<HWND> owned;
    RECT screen{};
    bool wasVisible = false;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->threadId != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A repeated call during the destruction, for instance from a WM_DESTROY handler, succeeds
        // without doing anything, which stops endless recursion.
        if (window->destroying)
            return TRUE;
        window->destroying = true;
        for (HWND other : manager->topLevel) {
            const Window* w = FindWindowLocked(*manager, other);
            // Only this thread's owned windows go too. Those of other threads remain and lose
            // their owner in RemoveWindowLocked.
            if (w && w->owner == handle && w->threadId == self)
                owned.push_back(other);
        }
        // Both values are read before WS_VISIBLE is cleared, since afterwards the window would
        // always count as hidden.
        wasVisible = VisibleLocked(*manager, *window);
        screen = ScreenRectLocked(*manager, *window);
        window->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Runs without the lock, because each of these calls takes it anew and sends messages.
    for (HWND window : owned)
        DestroyWindow(window);
    if (wasVisible)
        InvalidateScreenArea(screen, handle);
    ActivateAnotherWindow(handle);
    DestroyTree(handle);
    return TRUE;
}

BOOL IsWindow(HWND handle) {
    LockedManager manager;
    return FindWindowLocked(*manager, handle) != nullptr;
}

HWND GetParent(HWND handle) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A child has a parent and other windows at most an owner. Null for a plain top-level window
    // is not a failure, and no error is set then.
    return window->parent ? window->parent : window->owner;
}

HWND GetWindow(HWND handle, UINT command) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (command == GW_OWNER)
        return window->owner;
    if (command == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    const auto& siblings = SiblingsLocked(*manager, *window);
    // A live window is in its siblings list from creation to removal, so `at` points at it and the
    // list is not empty; the cases below rely on both.
    const auto at = std::find(siblings.begin(), siblings.end(), handle);
    switch (command) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        // Next means lower in the z-order, previous means higher; the ends of the list give null.
        return std::next(at) == siblings.end() ? nullptr : *std::next(at);
    case GW_HWNDPREV:
        return at == siblings.begin() ? nullptr : *std::prev(at);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

BOOL IsChild(HWND parent, HWND handle) {
    LockedManager manager;
    return IsDescendantLocked(*manager, parent, handle) ? TRUE : FALSE;
}

// ---- Geometry -------------------------------------------------------------------------------

BOOL GetWindowRect(HWND handle, LPRECT rect) {
    LockedManager manager;
    Window* window = WindowForCall(*manager, handle, rect != nullptr);
    if (!window)
        return FALSE;
    *rect = ScreenRectLocked(*manager, *window);
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
    LockedManager manager;
    Window* window = WindowForCall(*manager, handle, rect != nullptr);
    if (!window)
        return FALSE;
    *rect = ClientRectOf(*window);
    return TRUE;
}

namespace {

// Adds the client origin of `handle` times `sign` to the point.
BOOL ShiftByClientOrigin(HWND handle, LPPOINT point, LONG sign) {
    // With a client origin of 1,27 and sign 1, the point 10,20 becomes 11,47; sign -1 turns it
    // back.
    LockedManager manager;
    Window* window = WindowForCall(*manager, handle, point != nullptr);
    if (!window)
        return FALSE;
    const POINT origin = ClientOriginLocked(*manager, *window);
    point->x += sign * origin.x;
    point->y += sign * origin.y;
    return TRUE;
}

} // namespace

BOOL ClientToScreen(HWND handle, LPPOINT point) {
    return ShiftByClientOrigin(handle, point, 1);
}

BOOL ScreenToClient(HWND handle, LPPOINT point) {
    return ShiftByClientOrigin(handle, point, -1);
}

// Moves points from one window's client coordinates to another's, a null handle standing for the
// screen. The whole shift is found first, so an unknown window leaves the points untouched.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT shift{0, 0};
    {
        LockedManager manager;
        // Adding the first origin goes to the screen, subtracting the second goes into the target:
        // origins of 11,47 and 1,27 give a shift of 10,20.
        for (auto [handle, sign] : {std::pair{from, 1}, std::pair{to, -1}}) {
            if (!handle)
                continue;
            Window* window = FindWindowLocked(*manager, handle);
            if (!window) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            const POINT origin = ClientOriginLocked(*manager, *window);
            shift.x += sign * origin.x;
            shift.y += sign * origin.y;
        }
    }
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += shift.x;
        points[i].y += shift.y;
    }
    // A shift of zero is a proper result and looks like the failure value, so the error is cleared
    // to let callers tell them apart.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(shift.x), static_cast<WORD>(shift.y));
}

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    RECT oldScreen{};
    RECT client{};
    POINT clientPosition{};
    bool wasVisible = false;
    bool nowVisible = false;
    bool moved = false;
    bool sized = false;
    bool activate = false;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Taken before anything changes, to know later what area was uncovered and whether the
        // window disappeared.
        wasVisible = VisibleLocked(*manager, *window);
        oldScreen = ScreenRectLocked(*manager, *window);
        RECT rect = window->rect;
        if (!(flags & SWP_NOMOVE)) {
            rect = RECT{x, y, x + Width(rect), y + Height(rect)};
        }
        // Builds on the left and top set just above, so a move and a resize in one call combine
        // correctly.
        if (!(flags & SWP_NOSIZE)) {
            rect.right = rect.left + std::max(width, 0);
            rect.bottom = rect.top + std::max(height, 0);
        }
        moved = rect.left != window->rect.left || rect.top != window->rect.top;
        sized = Width(rect) != Width(window->rect) || Height(rect) != Height(window->rect);
        window->rect = rect;
        if (!(flags & SWP_NOZORDER))
            PlaceInZOrderLocked(*manager, *window, insertAfter);
        // When both flags are given, the hide test comes second and wins.
        if (flags & SWP_SHOWWINDOW)
            window->style |= WS_VISIBLE;
        if (flags & SWP_HIDEWINDOW)
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        nowVisible = VisibleLocked(*manager, *window);
        client = ClientRectOf(*window);
        const RECT insets = NonClientInsets(window->style, window->exStyle);
        clientPosition = POINT{rect.left + insets.left, rect.top + insets.top};
        // Only a visible top-level window is activated, and not one whose style or whose caller
        // forbids it.
        activate = !(flags & SWP_NOACTIVATE) && !window->parent && nowVisible &&
                   !(window->exStyle & WS_EX_NOACTIVATE);
    }
    // A request that touches the z-order counts as a change even if the order ends up the same, as
    // the order is not compared.
    const bool changed = moved || sized || !(flags & SWP_NOZORDER) || wasVisible != nowVisible;
    if (!(flags & SWP_NOREDRAW) && changed) {
        // The old area is repainted by the windows around it; the window itself is skipped because
        // InvalidateTree repaints it in full when it is visible.
        if (wasVisible)
            InvalidateScreenArea(oldScreen, handle);
        if (nowVisible)
            InvalidateTree(handle);
    }
    // The values sent were captured under the lock. A handler may change or destroy the window
    // meanwhile, so the remaining steps use only the handle.
    if (moved)
        SendMessageW(handle, WM_MOVE, 0, MakeLParam(clientPosition.x, clientPosition.y));
    if (sized)
        SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
    if (wasVisible && !nowVisible)
        ActivateAnotherWindow(handle);
    if (activate)
        ActivateWindow(handle, true);
    return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(handle, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL ShowWindow(HWND handle, int command) {
    // SW_MINIMIZE hides the window just as SW_HIDE does; every other command shows it.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    bool wasShown = false;
    bool wasVisible = false;
    bool nowVisible = false;
    bool activate = false;
    RECT screen{};
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasShown = (window->style & WS_VISIBLE) != 0;
        wasVisible = VisibleLocked(*manager, *window);
        screen = ScreenRectLocked(*manager, *window);
        if (show)
            window->style |= WS_VISIBLE;
        else
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        nowVisible = VisibleLocked(*manager, *window);
        activate = show && !window->parent && command != SW_SHOWNA &&
                   command != SW_SHOWNOACTIVATE && !(window->exStyle & WS_EX_NOACTIVATE);
    }
    // Depends on the window's own bit, whereas the repaints below depend on real visibility.
    // Showing a child of a hidden parent sends this message but draws nothing.
    if (wasShown != show)
        SendMessageW(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!wasVisible && nowVisible)
        InvalidateTree(handle);
    if (wasVisible && !nowVisible) {
        InvalidateScreenArea(screen, handle);
        ActivateAnotherWindow(handle);
    }
    if (activate)
        ActivateWindow(handle, true);
    // Reports whether the window's own bit was set before the call, not whether it could be seen.
    return wasShown ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    return window && VisibleLocked(*manager, *window) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    bool wasDisabled = false;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (enable)
            window->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            window->style |= WS_DISABLED;
    }
    // Nothing changes when an enabled window is enabled or a disabled one disabled, so no
    // WM_ENABLE is sent. Either way the result tells whether the window was disabled before.
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    SendMessageW(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    // Only the window's own bit counts, so a control in a disabled dialog still reports itself as
    // enabled.
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

// ---- Values -----------------------------------------------------------------------------------

LONG_PTR GetWindowLongW(HWND handle, int index) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->instance);
    case GWL_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(window->parent ? window->parent : window->owner);
    case GWL_ID:
        return window->id;
    case GWL_STYLE:
        // Goes through the signed LONG, so a style with the top bit set, such as WS_POPUP, comes
        // back negative.
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWL_USERDATA:
        return window->userData;
    default: {
        LONG_PTR value = 0;
        // Other indexes are byte offsets into the extra bytes, and the whole value must fit. If
        // LONG_PTR has 8 bytes and the window 16 extra ones, offsets 0 to 8 work and 9 fails.
        if (index < 0 || static_cast<size_t>(index) + sizeof value > window->extra.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Copied bytewise because the offset need not be aligned for a LONG_PTR.
        std::memcpy(&value, window->extra.data() + index, sizeof value);
        return value;
    }
    }
}

LONG_PTR SetWindowLongW(HWND handle, int index, LONG_PTR value) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    // GWL_HWNDPARENT can be read but has no case here, so an attempt to set it ends in the default
    // branch with ERROR_INVALID_PARAMETER.
    switch (index) {
    case GWL_WNDPROC:
        if (value == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWL_HINSTANCE:
        previous = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(value);
        break;
    case GWL_ID:
        previous = window->id;
        window->id = value;
        break;
    case GWL_STYLE:
        previous = static_cast<LONG>(window->style);
        // Only stores the bits: nothing is repainted and no message is sent. The client area
        // follows at once, since it is computed from the style whenever it is asked for.
        window->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        break;
    case GWL_USERDATA:
        previous = window->userData;
        window->userData = value;
        break;
    default: {
        if (index < 0 || static_cast<size_t>(index) + sizeof value > window->extra.size()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        std::memcpy(&previous, window->extra.data() + index, sizeof previous);
        std::memcpy(window->extra.data() + index, &value, sizeof value);
        break;
    }
    }
    // The previous value may well be 0, which is also the failure result; a cleared error tells
    // the caller that the call succeeded.
    SetLastError(0);
    return previous;
}

// ---- Texts ------------------------------------------------------------------------------------

BOOL SetWindowTextW(HWND handle, LPCWSTR text) {
    if (!IsWindow(handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window's procedure, so a control can handle the change itself.
    return SendMessageW(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND handle, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Leaves the caller with an empty string even if the window turns out to be unknown.
    text[0] = u'\0';
    std::u16string stored;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window of the calling thread is asked by message, so its procedure can give its own
        // answer. For another thread's window the stored text is read instead, which avoids
        // waiting for a thread that may not be handling messages.
        if (window->threadId == GetCurrentThreadId()) {
            // Released before sending, since the procedure may call functions that take this lock.
            manager.unlock();
            return static_cast<int>(SendMessageW(handle, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                                 reinterpret_cast<LPARAM>(text)));
        }
        stored = window->text;
    }
    const size_t count = std::min(stored.size(), static_cast<size_t>(maxCount - 1));
    std::copy_n(stored.begin(), count, text);
    text[count] = u'\0';
    return static_cast<int>(count);
}

int GetWindowTextLengthW(HWND handle) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The same split as in GetWindowTextW, so length and text come from the same source.
    if (window->threadId == GetCurrentThreadId()) {
        manager.unlock();
        return static_cast<int>(SendMessageW(handle, WM_GETTEXTLENGTH, 0, 0));
    }
    return static_cast<int>(window->text.size());
}

// ---- Finding windows ----------------------------------------------------------------------------

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    LockedManager manager;
    // Searches top-level windows from the top of the z-order down and returns the first match. A
    // null class name or window name matches anything, and windows being destroyed are passed
    // over.
    for (HWND handle : manager->topLevel) {
        const Window* window = FindWindowLocked(*manager, handle);
        if (!window || window->destroying)
            continue;
        if (className) {
            const bool byAtom = IS_INTRESOURCE(className);
            if (byAtom ? window->windowClass->atom !=
                             static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))
                       : !SameText(window->windowClass->name, className))
                continue;
        }
        if (windowName && !SameText(window->text, windowName))
            continue;
        return handle;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, handle);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The process id is optional and is left untouched when the window is unknown.
    if (processId)
        *processId = window->processId;
    return window->threadId;
}

HWND WindowFromPoint(POINT point) {
    LockedManager manager;
    // Disabled windows are found as well, so this can differ from the window that PenWindowLocked
    // picks for the same point.
    Window* window = HitLocked(*manager, manager->topLevel, point);
    return window ? window->handle : nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    LockedManager manager;
    Window* window = FindWindowLocked(*manager, parent);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The point is in the parent's client coordinates, the same system as the children's own
    // rectangles, so nothing has to be converted.
    if (!Contains(ClientRectOf(*window), point))
        return nullptr;
    for (HWND handle : window->children) {
        const Window* child = FindWindowLocked(*manager, handle);
        // Looks at direct children only and does not test whether they are visible or enabled; the
        // topmost one containing the point wins.
        if (child && Contains(child->rect, point))
            return handle;
    }
    return parent;
}

namespace gwes {

void InvalidateScreenArea(const RECT& area, HWND skip) {
    std::vector<std::pair<HWND, RECT>> hits;
    std::vector<HWND> frames;
    {
        LockedManager manager;
        auto visit = [&](Window& window) {
            if (window.handle == skip || !(window.style & WS_VISIBLE))
                return false;
            const POINT origin = ClientOriginLocked(*manager, window);
            const RECT client = ClientRectOf(window);
            // Uncovered parts of the frame are drawn again with it.
            const RECT whole = RectIntersect(area, ScreenRectLocked(*manager, window));
            const RECT clientOnScreen{origin.x, origin.y, origin.x + client.right,
                                      origin.y + client.bottom};
            if (!RectEmpty(whole) &&
                !Region::Combine(Region(whole), Region(clientOnScreen), RGN_DIFF).Empty())
                frames.push_back(window.handle);
            RECT hit = RectIntersect(area, clientOnScreen);
            if (!RectEmpty(hit)) {
                hit = RECT{hit.left - origin.x, hit.top - origin.y, hit.right - origin.x,
                           hit.bottom - origin.y};
                hits.emplace_back(window.handle, hit);
            }
            return true;
        };
        WalkLocked(*manager, manager->topLevel, visit);
    }
    for (HWND handle : frames)
        InvalidateFrame(handle);
    for (const auto& [handle, rect] : hits)
        InvalidateRect(handle, &rect, TRUE);
}

// Marks a window's frame for drawing and wakes its thread if the window can be seen.
void InvalidateFrame(HWND handle) {
    DWORD wake = 0;
    {
        LockedManager manager;
        Window* window = FindWindowLocked(*manager, handle);
        if (!window)
            return;
        const RECT insets = NonClientInsets(window->style, window->exStyle);
        // A window without border, caption or scroll bars has no frame to draw.
        if (insets.left == 0 && insets.top == 0 && insets.right == 0 && insets.bottom == 0)
            return;
        // Set for hidden windows too, so the mark is already there when they are shown; only the
        // wake-up depends on visibility.
        window->frame = true;
        if (VisibleLocked(*manager, *window))
            wake = window->threadId;
    }
    // Zero means that nobody needs waking. The call is made after the manager's lock has been
    // released.
    if (wake)
        WakeWindowThread(wake);
}

} // namespace gwes
