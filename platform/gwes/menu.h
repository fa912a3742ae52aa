// What the menu files share (menu.cpp keeps the menus, menu_track.cpp shows and tracks them),
// and what the host may read of an open menu.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace gwes {

// One item of a menu as it is when the menu opens.
struct MenuItemView {
    UINT type = MFT_STRING; // MFT_*
    UINT state = 0;         // MFS_*
    UINT id = 0;
    HMENU submenu = nullptr;
    std::u16string text;
    ULONG_PTR data = 0;
};
// The menu's items in order; false when the handle is not a menu.
bool SnapshotMenu(HMENU menu, std::vector<MenuItemView>& items);

// The menus being tracked, the top one first: their windows, where each item lies on the
// screen (separators included) and the item selected (-1: none). Empty while no menu is open.
struct OpenMenuLevel {
    HMENU menu = nullptr;
    HWND window = nullptr;
    RECT rect{}; // the window on the screen
    std::vector<RECT> items;
    std::vector<UINT> ids;    // each item's command id (0 for separators and submenus)
    std::vector<UINT> states; // each item's MFS_* state
    int selected = -1;
};
PLATFORM_API std::vector<OpenMenuLevel> OpenMenus();

} // namespace gwes
