// Command bars: a child window across the top of its parent's client area that holds menu bars
// at button positions. The bar owns the menus it holds and destroys them with itself. A tap on a
// title drops its menu below the bar, tracked for the bar's parent, which gets the commands; a
// title without a menu sends its own command.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "commctrl.h"
#include "window.h"

namespace {

// CommandBarClass registers this name and IsCommandBar compares against it, so a bar is recognised
// only while both use the same text.
constexpr char16_t kClassName[] = u"CommandBar";

struct BarMenus {
    std::mutex lock;
    std::unordered_map<HWND, std::vector<std::pair<WORD, HMENU>>> menus; // by button position
    std::unordered_map<HWND, int> open; // the title whose menu is dropped, by bar
};

// Allocated on first use and never freed, so the map and its lock stay usable while other statics
// are being destroyed at exit.
BarMenus& Bars() {
    static auto* bars = new BarMenus;
    return *bars;
}

// The menu of the bar's first button position, or null.
HMENU FirstMenu(HWND bar) {
    BarMenus& bars = Bars();
    std::lock_guard guard(bars.lock);
    auto it = bars.menus.find(bar);
    if (it == bars.menus.end() || it->second.empty())
        return nullptr;
    // Entries stand in insertion order, so the lowest position has to be searched for: menus
    // inserted at 3 and then at 1 yield the one at 1.
    auto first = std::min_element(it->second.begin(), it->second.end(),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    return first->second;
}

int OpenTitle(HWND bar) {
    BarMenus& bars = Bars();
    std::lock_guard guard(bars.lock);
    auto it = bars.open.find(bar);
    return it == bars.open.end() ? -1 : it->second;
}

void SetOpenTitle(HWND bar, int index) {
    {
        BarMenus& bars = Bars();
        std::lock_guard guard(bars.lock);
        if (index < 0)
            bars.open.erase(bar);
        else
            bars.open[bar] = index;
    }
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
}

// The pen went down on the bar at a point of its client area.
void TapBar(HWND bar, POINT point) {
    const HMENU menu = FirstMenu(bar);
    RECT client{};
    GetClientRect(bar, &client);
    HDC dc = GetDC(bar);
    const auto titles = gwes::MenuBarTitles(dc, client, menu);
    ReleaseDC(bar, dc);
    const HWND parent = GetParent(bar);
    for (const gwes::MenuBarTitle& title : titles) {
        const RECT& r = title.rect;
        if (title.grayed || point.x < r.left || point.x >= r.right || point.y < r.top ||
            point.y >= r.bottom)
            continue;
        const HMENU submenu = GetSubMenu(menu, title.index);
        if (!submenu) {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_ID;
            if (GetMenuItemInfoW(menu, static_cast<UINT>(title.index), TRUE, &item))
                PostMessageW(parent, WM_COMMAND, static_cast<WORD>(item.wID), 0);
            return;
        }
        SetOpenTitle(bar, title.index);
        POINT at{r.left, client.bottom};
        ClientToScreen(bar, &at);
        TPMPARAMS params{sizeof params, r};
        MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&params.rcExclude), 2);
        TrackPopupMenuEx(submenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL, at.x, at.y, parent,
                         &params);
        SetOpenTitle(bar, -1);
        return;
    }
}

LRESULT CALLBACK CommandBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        if (HDC dc = BeginPaint(bar, &paint)) {
            RECT client{};
            GetClientRect(bar, &client);
            gwes::PaintMenuBar(dc, client, FirstMenu(bar), OpenTitle(bar));
        }
        EndPaint(bar, &paint);
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        TapBar(bar, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        return 0;
    }
    if (message == WM_NCDESTROY) {
        std::vector<std::pair<WORD, HMENU>> menus;
        {
            BarMenus& bars = Bars();
            std::lock_guard guard(bars.lock);
            auto it = bars.menus.find(bar);
            if (it != bars.menus.end()) {
                menus = std::move(it->second);
                bars.menus.erase(it);
            }
            bars.open.erase(bar);
        }
        for (const auto& [button, menu] : menus)
            DestroyMenu(menu);
    }
    return DefWindowProcW(bar, message, wParam, lParam);
}

ATOM CommandBarClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = CommandBarProc;
    windowClass.lpszClassName = kClassName;
    return gwes::RegisterSystemClass(windowClass);
}

// The name alone does not decide: a class with the same name but a nonzero process id is rejected.
// The record is read while the manager object is still in scope.
bool IsCommandBar(HWND window) {
    gwes::LockedManager manager;
    const gwes::Window* record = gwes::FindWindowLocked(*manager, window);
    return record && record->windowClass->processId == 0 && record->windowClass->name == kClassName;
}

} // namespace

HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
    RECT client{};
    if (!GetClientRect(parent, &client))
        return nullptr;
    const ATOM atom = CommandBarClass();
    if (atom == 0)
        return nullptr;
    // A client rectangle starts at 0,0, so its right edge is the width: a parent 240 pixels wide
    // gets a bar of 240. For a child window the menu argument carries the id.
    return CreateWindowExW(0, MAKEINTATOM(atom), nullptr, WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                           CMDBAR_HEIGHT, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           instance, nullptr);
}

// On TRUE the bar owns the menu and will destroy it; on FALSE a menu the caller passed in still
// belongs to the caller.
BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPWSTR menuName, WORD button) {
    if (!IsCommandBar(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // With an instance, a menu resource of that module; without, a menu the caller made.
    const HMENU menu = instance ? LoadMenuW(instance, menuName) : reinterpret_cast<HMENU>(menuName);
    if (!menu)
        return FALSE;
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    HMENU replaced = nullptr;
    {
        BarMenus& bars = Bars();
        std::lock_guard guard(bars.lock);
        auto& held = bars.menus[bar];
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const auto& entry) { return entry.first == button; });
        if (it != held.end()) {
            replaced = it->second;
            it->second = menu;
        } else {
            held.emplace_back(button, menu);
        }
    }
    // Inserting the same handle again at its own position must not destroy the menu the bar still
    // holds.
    if (replaced && replaced != menu)
        DestroyMenu(replaced);
    InvalidateRect(bar, nullptr, TRUE);
    return TRUE;
}

BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button) {
    if (!IsCommandBar(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A null instance is the program's own module.
    const HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(menuId));
    if (!menu)
        return FALSE;
    // The null instance makes the callee take the pointer as a menu handle instead of a resource
    // name.
    if (!CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), button)) {
        // Ownership did not pass to the bar, so the menu loaded above is released here.
        DestroyMenu(menu);
        return FALSE;
    }
    return TRUE;
}

// The menu stays the bar's property. A window without an entry simply yields null, with no last
// error set here.
HMENU CommandBar_GetMenu(HWND bar, WORD button) {
    BarMenus& bars = Bars();
    std::lock_guard guard(bars.lock);
    auto it = bars.menus.find(bar);
    if (it == bars.menus.end())
        return nullptr;
    for (const auto& [position, menu] : it->second)
        if (position == button)
            return menu;
    return nullptr;
}

BOOL CommandBar_Show(HWND bar, BOOL show) {
    if (!IsCommandBar(bar)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // ShowWindow reports whether the window was visible before, so showing a hidden bar returns
    // FALSE even when it works.
    return ShowWindow(bar, show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

int CommandBar_Height(HWND bar) {
    return IsCommandBar(bar) ? CMDBAR_HEIGHT : 0;
}

BOOL CommandBar_IsVisible(HWND bar) {
    return IsCommandBar(bar) && IsWindowVisible(bar);
}

void CommandBar_Destroy(HWND bar) {
    if (IsCommandBar(bar))
        DestroyWindow(bar);
}
