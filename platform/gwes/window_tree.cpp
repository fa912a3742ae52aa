// The window tree for the host: read under the window lock, then each control's own state
// asked of it by message.
#include "window_tree.h"

#include "controls.h"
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
    return lines;
}

} // namespace gwes
