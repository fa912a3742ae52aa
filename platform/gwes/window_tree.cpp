// The window tree for the host: read under the window lock, then each control's own state
// asked of it by message. A menu bar's titles, an open menu's items and a list box's rows follow
// their window as lines of their own, so that the host finds them as it finds controls.
#include "window_tree.h"

#include <algorithm>

#include "aygshell.h"
#include "controls.h"
#include "menu.h"
#include "window.h"

namespace gwes {
namespace {

void AddLocked(WindowManager& manager, HWND handle, int depth, std::vector<WindowLine>& lines) {
    Window* window = FindWindowLocked(manager, handle);
    if (!window)
        return;
    WindowLine line;
    line.window = handle;
    line.depth = depth;
    line.className = window->windowClass->name;
    line.text = window->text;
    line.id = window->parent ? window->id : 0;
    line.rect = ScreenRectLocked(manager, *window);
    line.visible = VisibleLocked(manager, *window);
    line.enabled = !(window->style & WS_DISABLED);
    line.focus = manager.focus == handle;
    lines.push_back(std::move(line));
    for (HWND child : window->children)
        AddLocked(manager, child, depth + 1, lines);
}

// The shell's menu bar class (aygshell): the bar answers SHCMBM_GETMENU with its menu.
constexpr char16_t kMenuBarClass[] = u"menu_worker";

// A menu bar's titles, each a line below the bar: its text, its position, the screen rectangle.
void AddTitles(const WindowLine& bar, std::vector<WindowLine>& out) {
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(bar.window, SHCMBM_GETMENU, 0, 0));
    HDC dc = menu ? GetDC(bar.window) : nullptr;
    if (!dc)
        return;
    RECT client{};
    GetClientRect(bar.window, &client);
    for (const MenuBarTitle& title : MenuBarTitles(dc, client, menu)) {
        WindowLine line;
        line.depth = bar.depth + 1;
        line.className = u"title";
        line.text = title.text;
        line.id = title.index;
        line.rect = RECT{bar.rect.left + title.rect.left, bar.rect.top + title.rect.top,
                         bar.rect.left + title.rect.right, bar.rect.top + title.rect.bottom};
        line.visible = bar.visible;
        line.enabled = !title.grayed;
        out.push_back(std::move(line));
    }
    ReleaseDC(bar.window, dc);
}

// An open menu's items (separators left out), each a line below the menu's window: its text, its
// command id, its rectangle, and whether it is greyed or checked.
void AddItems(const WindowLine& window, const OpenMenuLevel& level, std::vector<WindowLine>& out) {
    std::vector<MenuItemView> items;
    if (!SnapshotMenu(level.menu, items))
        return;
    for (size_t i = 0; i < items.size() && i < level.items.size(); ++i) {
        if (items[i].type & MFT_SEPARATOR)
            continue;
        WindowLine line;
        line.depth = window.depth + 1;
        line.className = u"item";
        line.text = items[i].text;
        line.id = static_cast<LONG_PTR>(items[i].id);
        line.rect = level.items[i];
        line.visible = window.visible;
        line.enabled = !(items[i].state & MFS_GRAYED);
        if (items[i].state & MFS_CHECKED)
            line.checked = BST_CHECKED;
        out.push_back(std::move(line));
    }
}

// A list box's rows that show (the rows scrolled into view), each a line below the list: its
// text, its index, its rectangle on the screen.
void AddRows(const WindowLine& list, std::vector<WindowLine>& out) {
    const auto count = SendMessageW(list.window, LB_GETCOUNT, 0, 0);
    RECT client{};
    GetClientRect(list.window, &client);
    for (LRESULT i = std::max<LRESULT>(0, SendMessageW(list.window, LB_GETTOPINDEX, 0, 0));
         i < count; ++i) {
        RECT row{};
        if (SendMessageW(list.window, LB_GETITEMRECT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&row)) == LB_ERR ||
            row.top >= client.bottom)
            break;
        const auto length = SendMessageW(list.window, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::u16string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
        SendMessageW(list.window, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::char_traits<char16_t>::length(text.c_str()));
        POINT origin{0, 0};
        ClientToScreen(list.window, &origin);
        const LONG dx = origin.x;
        const LONG dy = origin.y;
        WindowLine line;
        line.depth = list.depth + 1;
        line.className = u"row";
        line.text = std::move(text);
        line.id = i;
        line.rect = RECT{row.left + dx, row.top + dy, row.right + dx,
                         std::min(row.bottom, client.bottom) + dy};
        line.visible = list.visible;
        line.enabled = list.enabled;
        out.push_back(std::move(line));
    }
}

} // namespace

std::vector<WindowLine> WindowTree() {
    std::vector<WindowLine> lines;
    {
        LockedManager manager;
        for (HWND top : manager->topLevel)
            AddLocked(*manager, top, 0, lines);
    }
    for (WindowLine& line : lines) {
        const HWND w = line.window;
        if (controls::IsClass(w, controls::kButtonClass)) {
            const DWORD type = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & BS_TYPEMASK;
            if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX &&
                type != BS_OWNERDRAW)
                line.checked = static_cast<UINT>(SendMessageW(w, BM_GETCHECK, 0, 0));
        } else if (controls::IsClass(w, controls::kListBoxClass)) {
            line.selected = static_cast<int>(SendMessageW(w, LB_GETCURSEL, 0, 0));
        } else if (controls::IsClass(w, controls::kComboBoxClass)) {
            line.selected = static_cast<int>(SendMessageW(w, CB_GETCURSEL, 0, 0));
        } else if (controls::IsClass(w, WC_TABCONTROLW)) {
            line.selected = static_cast<int>(SendMessageW(w, TCM_GETCURSEL, 0, 0));
        }
    }
    const std::vector<OpenMenuLevel> open = OpenMenus();
    std::vector<WindowLine> all;
    for (WindowLine& line : lines) {
        const WindowLine window = line;
        all.push_back(std::move(line));
        if (window.className == kMenuBarClass)
            AddTitles(window, all);
        if (window.window && controls::IsClass(window.window, controls::kListBoxClass))
            AddRows(window, all);
        for (const OpenMenuLevel& level : open)
            if (level.window == window.window)
                AddItems(window, level, all);
    }
    return all;
}

} // namespace gwes
