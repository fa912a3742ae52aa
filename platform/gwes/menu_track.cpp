// Showing and tracking popup menus. A tracked menu is a stack of levels, the menu itself and the
// submenus opened from it, each a topmost window of the platform's menu class made on the
// calling thread. That thread runs the menu's own message loop until the user chooses or
// cancels: while it runs, the top level's window holds the pen and takes every key of the device,
// and the thread's other messages (painting, sent messages, timers) are handled as usual. One
// menu is tracked on the device at a time.
//
// Levels are changed only by the tracking thread, under the tracking lock, so that the host can
// read them; the tracking thread reads them without it. Nothing is sent, posted or drawn with the
// lock held.
#include <algorithm>
#include <mutex>

#include "menu.h"
#include "window.h"

namespace gwes {
namespace {

constexpr char16_t kMenuClass[] = u"MenuPopup";
constexpr LONG kBorder = 1;
constexpr LONG kCheckColumn = 16; // left of an item's text: its check mark
constexpr LONG kArrowColumn = 16; // right of an item's text: a submenu's arrow
constexpr LONG kAcceleratorGap = 12;
constexpr LONG kRowPadding = 3; // above and below a row's text
constexpr LONG kSeparatorHeight = 7;
constexpr LONG kLeastWidth = 40;

struct Item : MenuItemView {
    RECT rect{}; // client coordinates of its level's window
};

struct Level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::vector<Item> items;
    RECT screen{};
    int selected = -1;
};

struct Tracker {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<Level> levels;
    bool done = false;
    UINT chosen = 0;
};

struct Tracking {
    std::mutex lock; // guards `tracker` and what the host reads of its levels
    Tracker* tracker = nullptr;
};

Tracking& Active() {
    static auto* tracking = new Tracking;
    return *tracking;
}

// The tracker of the calling thread's menu, for its windows' painting.
thread_local Tracker* tTracker = nullptr;

bool Notifies(const Tracker& tracker) {
    return !(tracker.flags & TPM_NONOTIFY);
}

bool Selectable(const Item& item) {
    return !(item.type & MFT_SEPARATOR);
}

bool Enabled(const Item& item) {
    return Selectable(item) && !(item.state & MFS_GRAYED);
}

// "&File" shows as "File": the accelerator's mark is not drawn on this device.
std::u16string WithoutMarks(std::u16string_view text) {
    std::u16string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] != u'&')
            continue;
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// An item's text and, after a tab, its accelerator's.
std::pair<std::u16string, std::u16string> TextParts(const Item& item) {
    const size_t tab = item.text.find(u'\t');
    if (tab == std::u16string::npos)
        return {WithoutMarks(item.text), {}};
    return {WithoutMarks(item.text.substr(0, tab)), WithoutMarks(item.text.substr(tab + 1))};
}

LONG TextWidth(HDC dc, const std::u16string& text) {
    SIZE size{};
    if (!text.empty())
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

bool Overlap(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECT At(LONG x, LONG y, LONG width, LONG height) {
    return RECT{x, y, x + width, y + height};
}

SIZE ScreenSize() {
    return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Moves a rectangle onto the screen, as far as it fits.
RECT OntoScreen(RECT r, SIZE screen) {
    const LONG width = r.right - r.left;
    const LONG height = r.bottom - r.top;
    const LONG x = std::max<LONG>(0, std::min(r.left, screen.cx - width));
    const LONG y = std::max<LONG>(0, std::min(r.top, screen.cy - height));
    return At(x, y, width, height);
}

bool OnScreen(const RECT& r, SIZE screen) {
    return r.left >= 0 && r.top >= 0 && r.right <= screen.cx && r.bottom <= screen.cy;
}

// Where the top menu goes: at (x, y) as the alignment flags say, on the screen, and off the
// exclusion rectangle when it can be: beside it first (above or below it first with
// TPM_VERTICAL), on the side the alignment points to before the other.
RECT PlaceTop(SIZE size, UINT flags, POINT at, const RECT* exclude, SIZE screen) {
    LONG x = at.x;
    if (flags & TPM_RIGHTALIGN)
        x -= size.cx;
    else if (flags & TPM_CENTERALIGN)
        x -= size.cx / 2;
    LONG y = at.y;
    if (flags & TPM_BOTTOMALIGN)
        y -= size.cy;
    else if (flags & TPM_VCENTERALIGN)
        y -= size.cy / 2;
    const RECT placed = OntoScreen(At(x, y, size.cx, size.cy), screen);
    if (!exclude || !Overlap(placed, *exclude))
        return placed;
    const bool leftward = (flags & TPM_RIGHTALIGN) != 0;
    const bool upward = (flags & TPM_BOTTOMALIGN) != 0;
    const RECT right = At(exclude->right, placed.top, size.cx, size.cy);
    const RECT left = At(exclude->left - size.cx, placed.top, size.cx, size.cy);
    const RECT below = At(placed.left, exclude->bottom, size.cx, size.cy);
    const RECT above = At(placed.left, exclude->top - size.cy, size.cx, size.cy);
    const RECT sideways[] = {leftward ? left : right, leftward ? right : left};
    const RECT vertical[] = {upward ? above : below, upward ? below : above};
    std::vector<RECT> tries;
    const bool verticalFirst = (flags & TPM_VERTICAL) != 0;
    for (const RECT& r : verticalFirst ? vertical : sideways)
        tries.push_back(r);
    for (const RECT& r : verticalFirst ? sideways : vertical)
        tries.push_back(r);
    for (const RECT& r : tries)
        if (OnScreen(r, screen))
            return r;
    return placed;
}

// Where a submenu goes: right of its parent's item, or left of the parent when the right
// has no room; kept on the screen.
RECT PlaceSubmenu(SIZE size, const RECT& parent, const RECT& itemOnScreen, SIZE screen) {
    RECT r = At(parent.right - kBorder, itemOnScreen.top - kBorder, size.cx, size.cy);
    if (r.right > screen.cx)
        r = At(parent.left - size.cx + kBorder, r.top, size.cx, size.cy);
    return OntoScreen(r, screen);
}

// The items of a menu with their places and the size of its window; owner-drawn items are
// measured by the owner.
SIZE LayOut(const Tracker& tracker, std::vector<Item>& items) {
    HDC dc = GetDC(nullptr);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const LONG rowHeight = metrics.tmHeight + 2 * kRowPadding;
    LONG width = kLeastWidth - 2 * kBorder;
    std::vector<LONG> heights;
    for (Item& item : items) {
        LONG itemWidth = 0;
        LONG itemHeight = rowHeight;
        if (item.type & MFT_SEPARATOR) {
            itemHeight = kSeparatorHeight;
        } else if (item.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
            SendMessageW(tracker.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
            itemWidth = kCheckColumn + static_cast<LONG>(measure.itemWidth);
            if (measure.itemHeight > 0)
                itemHeight = static_cast<LONG>(measure.itemHeight);
        } else {
            const auto [text, accelerator] = TextParts(item);
            itemWidth = kCheckColumn + TextWidth(dc, text) + kArrowColumn;
            if (!accelerator.empty())
                itemWidth += kAcceleratorGap + TextWidth(dc, accelerator);
        }
        width = std::max(width, itemWidth);
        heights.push_back(itemHeight);
    }
    ReleaseDC(nullptr, dc);
    LONG y = kBorder;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].rect = RECT{kBorder, y, kBorder + width, y + heights[i]};
        y += heights[i];
    }
    return SIZE{width + 2 * kBorder, y + kBorder};
}

// ---- Drawing ----------------------------------------------------------------------------------

void Fill(HDC dc, const RECT& r, int colour) {
    FillRect(dc, &r, GetSysColorBrush(colour));
}

void DrawCheck(HDC dc, const RECT& column, bool radio, COLORREF colour) {
    const LONG cx = (column.left + column.right) / 2;
    const LONG cy = (column.top + column.bottom) / 2;
    if (radio) {
        HBRUSH brush = CreateSolidBrush(colour);
        HPEN pen = CreatePen(PS_SOLID, 1, colour);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
        return;
    }
    // A tick two pixels thick.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (LONG d = 0; d < 2; ++d) {
        const POINT tick[] = {{cx - 4, cy - 1 + d}, {cx - 2, cy + 1 + d}, {cx + 3, cy - 4 + d}};
        Polyline(dc, tick, 3);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void DrawArrow(HDC dc, const RECT& column, COLORREF colour) {
    const LONG cx = (column.left + column.right) / 2;
    const LONG cy = (column.top + column.bottom) / 2;
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const POINT arrow[] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
    Polygon(dc, arrow, 3);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void DrawItem(const Tracker& tracker, const Level& level, size_t index, HDC dc) {
    const Item& item = level.items[index];
    const bool selected = static_cast<int>(index) == level.selected && Selectable(item);
    const RECT& r = item.rect;
    if (item.type & MFT_SEPARATOR) {
        Fill(dc, r, COLOR_MENU);
        const LONG y = (r.top + r.bottom) / 2;
        Fill(dc, RECT{r.left + 2, y, r.right - 2, y + 1}, COLOR_BTNSHADOW);
        return;
    }
    if (item.type & MFT_OWNERDRAW) {
        UINT state = 0;
        if (selected)
            state |= ODS_SELECTED;
        if (item.state & MFS_GRAYED)
            state |= ODS_GRAYED | ODS_DISABLED;
        if (item.state & MFS_CHECKED)
            state |= ODS_CHECKED;
        DRAWITEMSTRUCT draw{ODT_MENU,     0,  item.id, ODA_DRAWENTIRE, state,
                            level.window, dc, r,       item.data};
        if (!SendMessageW(tracker.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw)))
            Fill(dc, r, selected ? COLOR_HIGHLIGHT : COLOR_MENU);
        return;
    }
    Fill(dc, r, selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    const COLORREF colour = GetSysColor((item.state & MFS_GRAYED) ? COLOR_GRAYTEXT
                                        : selected                ? COLOR_HIGHLIGHTTEXT
                                                                  : COLOR_MENUTEXT);
    if (item.state & MFS_CHECKED)
        DrawCheck(dc, RECT{r.left, r.top, r.left + kCheckColumn, r.bottom},
                  (item.type & MFT_RADIOCHECK) != 0, colour);
    if (item.submenu)
        DrawArrow(dc, RECT{r.right - kArrowColumn, r.top, r.right, r.bottom}, colour);
    const auto [text, accelerator] = TextParts(item);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    RECT place{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (!accelerator.empty())
        DrawTextW(dc, accelerator.c_str(), static_cast<int>(accelerator.size()), &place,
                  DT_RIGHT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void PaintLevel(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    const Tracker* tracker = tTracker;
    const auto level = tracker ? std::find_if(tracker->levels.begin(), tracker->levels.end(),
                                              [&](const Level& l) { return l.window == window; })
                               : std::vector<Level>::const_iterator{};
    if (dc && tracker && level != tracker->levels.end()) {
        RECT client{};
        GetClientRect(window, &client);
        // A one-pixel frame around the items.
        Fill(dc, RECT{0, 0, client.right, kBorder}, COLOR_WINDOWFRAME);
        Fill(dc, RECT{0, client.bottom - kBorder, client.right, client.bottom}, COLOR_WINDOWFRAME);
        Fill(dc, RECT{0, 0, kBorder, client.bottom}, COLOR_WINDOWFRAME);
        Fill(dc, RECT{client.right - kBorder, 0, client.right, client.bottom}, COLOR_WINDOWFRAME);
        Fill(dc, RECT{kBorder, kBorder, client.right - kBorder, client.bottom - kBorder},
             COLOR_MENU);
        for (size_t i = 0; i < level->items.size(); ++i)
            DrawItem(*tracker, *level, i, dc);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintLevel(window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting covers the whole window
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

ATOM MenuClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MenuProc;
    windowClass.lpszClassName = kMenuClass;
    return RegisterSystemClass(windowClass);
}

// ---- Tracking ---------------------------------------------------------------------------------

void Redraw(const Level& level, int index) {
    if (index >= 0 && static_cast<size_t>(index) < level.items.size())
        InvalidateRect(level.window, &level.items[static_cast<size_t>(index)].rect, FALSE);
}

// Opens a level for `menu`: the owner prepares it (WM_INITMENUPOPUP), its items are laid out and
// its window shows. `parentItem` is the item of the level above that opens it (-1 for the top).
bool OpenLevel(Tracker& tracker, HMENU menu, int parentItem, POINT at, const RECT* exclude) {
    if (Notifies(tracker))
        SendMessageW(tracker.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELONG(parentItem < 0 ? 0 : parentItem, FALSE));
    Level level;
    level.menu = menu;
    std::vector<MenuItemView> views;
    if (!SnapshotMenu(menu, views)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    for (MenuItemView& view : views) {
        Item item;
        static_cast<MenuItemView&>(item) = std::move(view);
        level.items.push_back(std::move(item));
    }
    const SIZE size = LayOut(tracker, level.items);
    const SIZE screen = ScreenSize();
    if (parentItem < 0) {
        level.screen = PlaceTop(size, tracker.flags, at, exclude, screen);
    } else {
        const Level& parent = tracker.levels.back();
        RECT item = parent.items[static_cast<size_t>(parentItem)].rect;
        item = RECT{item.left + parent.screen.left, item.top + parent.screen.top,
                    item.right + parent.screen.left, item.bottom + parent.screen.top};
        level.screen = PlaceSubmenu(size, parent.screen, item, screen);
    }
    const ATOM atom = MenuClass();
    if (atom == 0)
        return false;
    level.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, MAKEINTATOM(atom), nullptr,
                                   WS_POPUP, level.screen.left, level.screen.top, size.cx, size.cy,
                                   nullptr, nullptr, nullptr, nullptr);
    if (!level.window)
        return false;
    const HWND window = level.window;
    if (parentItem < 0) {
        // The top level takes the pen and the keys before anyone can see it open.
        SetCapture(window);
        LockedManager manager;
        manager->menuKeys = window;
    }
    {
        std::lock_guard guard(Active().lock);
        tracker.levels.push_back(std::move(level));
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return true;
}

void CloseLevelsAbove(Tracker& tracker, size_t keep) {
    while (tracker.levels.size() > keep) {
        const HWND window = tracker.levels.back().window;
        {
            std::lock_guard guard(Active().lock);
            tracker.levels.pop_back();
        }
        DestroyWindow(window);
    }
}

void SetSelected(Tracker& tracker, size_t levelIndex, int index) {
    Level& level = tracker.levels[levelIndex];
    if (level.selected == index)
        return;
    const int previous = level.selected;
    {
        std::lock_guard guard(Active().lock);
        level.selected = index;
    }
    Redraw(level, previous);
    Redraw(level, index);
}

// Selects an item of a level, closing the submenus below that level; a submenu item opens its
// submenu when `open` (with its first item selected when `selectFirst`).
void Select(Tracker& tracker, size_t levelIndex, int index, bool open, bool selectFirst) {
    Level& level = tracker.levels[levelIndex];
    const bool same = level.selected == index;
    const bool submenuOpen = tracker.levels.size() > levelIndex + 1;
    if (!(same && submenuOpen))
        CloseLevelsAbove(tracker, levelIndex + 1);
    SetSelected(tracker, levelIndex, index);
    if (index < 0 || !open)
        return;
    const Item& item = tracker.levels[levelIndex].items[static_cast<size_t>(index)];
    if (!item.submenu || !Enabled(item))
        return;
    if (tracker.levels.size() == levelIndex + 1 &&
        !OpenLevel(tracker, item.submenu, index, POINT{}, nullptr))
        return;
    if (selectFirst && tracker.levels.size() > levelIndex + 1) {
        const Level& sub = tracker.levels[levelIndex + 1];
        for (size_t i = 0; i < sub.items.size(); ++i)
            if (Selectable(sub.items[i])) {
                SetSelected(tracker, levelIndex + 1, static_cast<int>(i));
                break;
            }
    }
}

void Finish(Tracker& tracker, UINT chosen) {
    tracker.done = true;
    tracker.chosen = chosen;
}

// The deepest level under a point of the screen, and its item there (-1: none).
std::pair<int, int> Hit(const Tracker& tracker, POINT point) {
    for (size_t l = tracker.levels.size(); l-- > 0;) {
        const Level& level = tracker.levels[l];
        if (!Inside(level.screen, point))
            continue;
        const POINT client{point.x - level.screen.left, point.y - level.screen.top};
        for (size_t i = 0; i < level.items.size(); ++i)
            if (Inside(level.items[i].rect, client))
                return {static_cast<int>(l), Selectable(level.items[i]) ? static_cast<int>(i) : -1};
        return {static_cast<int>(l), -1};
    }
    return {-1, -1};
}

void OnPen(Tracker& tracker, const MSG& msg) {
    const auto [level, item] = Hit(tracker, msg.pt);
    switch (msg.message) {
    case WM_LBUTTONDOWN:
        if (level < 0) {
            Finish(tracker, 0); // a tap outside the menus cancels
            return;
        }
        Select(tracker, static_cast<size_t>(level), item, true, false);
        return;
    case WM_MOUSEMOVE:
        if (level >= 0)
            Select(tracker, static_cast<size_t>(level), item, true, false);
        return;
    case WM_LBUTTONUP:
        if (level >= 0 && item >= 0) {
            const Item& chosen =
                tracker.levels[static_cast<size_t>(level)].items[static_cast<size_t>(item)];
            if (Enabled(chosen) && !chosen.submenu)
                Finish(tracker, chosen.id);
        }
        return;
    default:
        return;
    }
}

void OnKey(Tracker& tracker, WPARAM key) {
    const size_t deepest = tracker.levels.size() - 1;
    Level& level = tracker.levels[deepest];
    const int count = static_cast<int>(level.items.size());
    const Item* selected =
        level.selected >= 0 ? &level.items[static_cast<size_t>(level.selected)] : nullptr;
    switch (key) {
    case VK_UP:
    case VK_DOWN: {
        if (count == 0)
            return;
        const int step = key == VK_DOWN ? 1 : count - 1;
        int index = level.selected;
        for (int tries = 0; tries < count; ++tries) {
            index = index < 0 ? (key == VK_DOWN ? 0 : count - 1) : (index + step) % count;
            if (Selectable(level.items[static_cast<size_t>(index)])) {
                Select(tracker, deepest, index, false, false);
                return;
            }
        }
        return;
    }
    case VK_RIGHT:
        if (selected && selected->submenu)
            Select(tracker, deepest, level.selected, true, true);
        return;
    case VK_LEFT:
        if (deepest > 0)
            CloseLevelsAbove(tracker, deepest);
        return;
    case VK_RETURN:
        if (!selected || !Enabled(*selected))
            return;
        if (selected->submenu)
            Select(tracker, deepest, level.selected, true, true);
        else
            Finish(tracker, selected->id);
        return;
    case VK_ESCAPE:
        if (deepest > 0)
            CloseLevelsAbove(tracker, deepest);
        else
            Finish(tracker, 0);
        return;
    default:
        return;
    }
}

bool IsPen(UINT message) {
    return message == WM_LBUTTONDOWN || message == WM_MOUSEMOVE || message == WM_LBUTTONUP;
}

// Makes the tracker the device's one tracked menu; false when another menu is tracked.
bool Claim(Tracker& tracker) {
    std::lock_guard guard(Active().lock);
    if (Active().tracker)
        return false;
    Active().tracker = &tracker;
    return true;
}

// Ends the tracking however the loop left: the windows go, the pen and the keys are let go.
struct TrackingScope {
    Tracker& tracker;
    ~TrackingScope() {
        // The menu's windows go even when the thread is terminated meanwhile.
        const kernel::UnwindHold hold;
        {
            LockedManager manager;
            const bool held =
                !tracker.levels.empty() && manager->capture == tracker.levels.front().window;
            if (held) {
                manager->capture = nullptr;
                manager->captureByPen = false;
            }
            manager->menuKeys = nullptr;
        }
        tTracker = nullptr;
        CloseLevelsAbove(tracker, 0);
        std::lock_guard guard(Active().lock);
        Active().tracker = nullptr;
    }
};

} // namespace

std::vector<OpenMenuLevel> OpenMenus() {
    std::vector<OpenMenuLevel> open;
    std::lock_guard guard(Active().lock);
    if (!Active().tracker)
        return open;
    for (const Level& level : Active().tracker->levels) {
        OpenMenuLevel view;
        view.menu = level.menu;
        view.window = level.window;
        view.rect = level.screen;
        view.selected = level.selected;
        for (const Item& item : level.items) {
            view.items.push_back(
                RECT{item.rect.left + level.screen.left, item.rect.top + level.screen.top,
                     item.rect.right + level.screen.left, item.rect.bottom + level.screen.top});
            view.ids.push_back((item.submenu || (item.type & MFT_SEPARATOR)) ? 0 : item.id);
            view.states.push_back(item.state);
        }
        open.push_back(std::move(view));
    }
    return open;
}

} // namespace gwes

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    using namespace gwes;
    kernel::CheckAlive();
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (params && params->cbSize != sizeof(TPMPARAMS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SIZE screen = ScreenSize();
    if (screen.cx <= 0 || screen.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER); // no display to show it on
        return FALSE;
    }
    Tracker tracker;
    tracker.owner = owner;
    tracker.flags = flags;
    if (!Claim(tracker)) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    bool quit = false;
    int quitCode = 0;
    {
        TrackingScope scope{tracker};
        tTracker = &tracker;
        if (!OpenLevel(tracker, menu, -1, POINT{x, y}, params ? &params->rcExclude : nullptr))
            return FALSE;
        while (!tracker.done) {
            MSG msg;
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got <= 0) {
                // A quit ends the menu and is left for the thread's own loop.
                quit = got == 0;
                quitCode = static_cast<int>(msg.wParam);
                Finish(tracker, 0);
                break;
            }
            if (IsPen(msg.message)) {
                OnPen(tracker, msg);
            } else if (msg.message == WM_KEYDOWN) {
                OnKey(tracker, msg.wParam);
            } else if (msg.message != WM_KEYUP && msg.message != WM_CHAR) {
                DispatchMessageW(&msg);
            }
            if (!IsWindow(owner))
                Finish(tracker, 0);
        }
    }
    if (quit)
        PostQuitMessage(quitCode);
    if (tracker.chosen && !(flags & TPM_RETURNCMD) && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(tracker.chosen)), 0);
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(tracker.chosen);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int /*reserved*/, HWND owner,
                    const RECT* /*reserved2*/) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
