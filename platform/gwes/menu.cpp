// Menus: lists of items (strings, separators, owner-drawn items, submenus) with their ids,
// states and data. A menu belongs to the process that made it; the menus of ended processes
// are dropped when the next menu is made. Showing and tracking them is menu_track.cpp's.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "menu.h"
#include "window.h"

namespace {

// One entry of a menu. A non-null submenu, not a bit in type, is what marks an item as opening
// another menu.
struct MenuItem {
    UINT type = MFT_STRING; // MFT_*
    UINT state = 0;         // MFS_*
    UINT id = 0;
    // Kept as a handle and looked up at each use, because the menu it names can be destroyed while
    // this item still refers to it.
    HMENU submenu = nullptr;
    std::u16string text;
    // For an owner-drawn item this holds the pointer the caller passed in place of text, stored as
    // a plain value and never dereferenced here.
    ULONG_PTR data = 0;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    // Weak, so that a forgotten menu does not keep its process object alive; NewMenu tests it when
    // it sweeps.
    std::weak_ptr<kernel::Process> process;
};

struct Menus {
    // Guards the table, its menus and nextHandle. NewMenu takes the kernel lock while holding this
    // one, so taking them in the opposite order elsewhere could deadlock.
    std::mutex lock;
    std::unordered_map<HMENU, Menu> menus;
    uintptr_t nextHandle = 0x20000000;
};

Menus& TheMenus() {
    static auto* menus = new Menus;
    return *menus;
}

// The caller's flag bits that may be stored as an item's type. Others, such as MF_POPUP and
// MF_BYPOSITION, steer the call and are masked away.
constexpr UINT kTypeFlags =
    MFT_OWNERDRAW | MFT_SEPARATOR | MFT_RADIOCHECK | MFT_MENUBREAK | MFT_MENUBARBREAK;
// Serves twice: as the failure result of CheckMenuItem and EnableMenuItem, and as AppendMenuW's
// position past the end of the list.
constexpr UINT kNotFound = 0xFFFFFFFFu;

// The caller must hold the menus' lock for as long as it uses the pointer. Adding other menus
// leaves it valid, but erasing this one does not.
Menu* FindMenuLocked(Menus& menus, HMENU handle) {
    auto it = menus.menus.find(handle);
    return it == menus.menus.end() ? nullptr : &it->second;
}

// Where an item is: its menu and index; by command the submenus are searched too.
struct ItemPlace {
    Menu* menu = nullptr;
    size_t index = 0;
    // Valid only while menu is non-null and its list is unchanged, as inserting or erasing shifts
    // the indices.
    MenuItem* Item() const { return &menu->items[index]; }
};

// Searches depth first, in two passes per menu. With a submenu item of id 7 at index 0 and a
// command of id 7 at index 1, and no 7 inside the submenu, the result is index 1. A nested call
// finishes both its passes before the outer loop moves on, so a match inside a submenu wins over
// later items of the outer menu.
ItemPlace FindByCommandLocked(Menus& menus, Menu& menu, UINT id, int depth) {
    for (size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        if (!item.submenu && item.id == id && !(item.type & MFT_SEPARATOR))
            return ItemPlace{&menu, i};
        // Menus can be put into each other: the depth bounds a cycle.
        if (item.submenu && depth < 32) {
            // A handle whose menu has been destroyed yields null here, and the search simply
            // carries on.
            if (Menu* sub = FindMenuLocked(menus, item.submenu)) {
                ItemPlace found = FindByCommandLocked(menus, *sub, id, depth + 1);
                if (found.menu)
                    return found;
            }
        }
    }
    // A submenu item is found by its id when no command item has it.
    for (size_t i = 0; i < menu.items.size(); ++i) {
        if (menu.items[i].submenu && menu.items[i].id == id)
            return ItemPlace{&menu, i};
    }
    return ItemPlace{};
}

// By position only the named menu is consulted; by command the place returned may lie in a
// submenu, so callers must edit place.menu and not the menu they named. An unknown handle and a
// missing item both give an empty place.
ItemPlace FindItemLocked(Menus& menus, HMENU handle, UINT item, bool byPosition) {
    Menu* menu = FindMenuLocked(menus, handle);
    if (!menu)
        return ItemPlace{};
    if (byPosition)
        return item < menu->items.size() ? ItemPlace{menu, item} : ItemPlace{};
    return FindByCommandLocked(menus, *menu, item, 0);
}

HMENU NewMenu(bool popup) {
    const auto process = kernel::CurrentThread()->process;
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    {
        std::lock_guard kernelGuard(kernel::Lock());
        // Drops a menu when its process object is gone or is marked as ended, which frees handles
        // before a new one is chosen.
        std::erase_if(menus.menus, [](const auto& entry) {
            const auto owner = entry.second.process.lock();
            return !owner || owner->ended;
        });
    }
    HMENU handle;
    // After the counter wraps, old menus may still hold the low handles, so values in use are
    // passed over.
    do {
        handle = reinterpret_cast<HMENU>(menus.nextHandle);
        // Handles run from 0x20000000 to 0x2FFFFFFC in steps of 4: after 0x2FFFFFFC is given out
        // the next candidate is 0x20000000, so a handle is never null.
        menus.nextHandle = menus.nextHandle >= 0x2FFFFFFC ? 0x20000000 : menus.nextHandle + 4;
    } while (menus.menus.contains(handle));
    Menu& menu = menus.menus[handle];
    menu.popup = popup;
    menu.process = process;
    return handle;
}

// Erases the menu before descending, so a cycle ends by itself: with A and B inside each other, A
// goes, then B, and the second visit to A finds nothing.
void DestroyMenuLocked(Menus& menus, HMENU handle, int depth) {
    auto it = menus.menus.find(handle);
    if (it == menus.menus.end())
        return;
    // The handles are copied out first because erasing the entry destroys its items.
    std::vector<HMENU> submenus;
    for (const MenuItem& item : it->second.items)
        if (item.submenu)
            submenus.push_back(item.submenu);
    menus.menus.erase(it);
    if (depth < 32)
        for (HMENU submenu : submenus)
            DestroyMenuLocked(menus, submenu, depth + 1);
}

// The item an insertion describes; false for a submenu that is not a menu.
bool MakeItem(Menus& menus, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem, MenuItem& item) {
    item.type = flags & kTypeFlags;
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (flags & MF_POPUP) {
        // With MF_POPUP the id argument carries the submenu's handle, so the item's own id stays 0
        // until SetMenuItemInfoW gives it one.
        item.submenu = reinterpret_cast<HMENU>(idNewItem);
        if (!FindMenuLocked(menus, item.submenu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return false;
        }
    } else {
        item.id = static_cast<UINT>(idNewItem);
    }
    // Owner-drawn is tested first, since newItem is then an arbitrary value that must not be read
    // as a string. Ordinary text is copied, and a null pointer leaves it empty.
    if (item.type & MFT_OWNERDRAW)
        item.data = reinterpret_cast<ULONG_PTR>(newItem);
    else if (!(item.type & MFT_SEPARATOR) && newItem)
        item.text = newItem;
    return true;
}

} // namespace

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU handle) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    // Checked here because DestroyMenuLocked ignores unknown handles silently, as its recursion
    // needs.
    if (!FindMenuLocked(menus, handle)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    DestroyMenuLocked(menus, handle, 0);
    return TRUE;
}

BOOL IsMenu(HMENU handle) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    return FindMenuLocked(menus, handle) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU handle, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    Menu* menu = FindMenuLocked(menus, handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item;
    if (!MakeItem(menus, flags, idNewItem, newItem, item))
        return FALSE;
    if (flags & MF_BYPOSITION) {
        // A position past the end appends: with 3 items, position 10 becomes 3.
        const size_t at = std::min<size_t>(position, menu->items.size());
        menu->items.insert(menu->items.begin() + static_cast<ptrdiff_t>(at), std::move(item));
        return TRUE;
    }
    // By command the new item goes in front of the one found, in whichever menu holds that one.
    const ItemPlace place = FindByCommandLocked(menus, *menu, position, 0);
    if (!place.menu) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    place.menu->items.insert(place.menu->items.begin() + static_cast<ptrdiff_t>(place.index),
                             std::move(item));
    return TRUE;
}

BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
    // MF_BYPOSITION is forced on; without it kNotFound would be searched for as a command id
    // instead of being clamped to the end.
    return InsertMenuW(handle, kNotFound,
                       (flags & ~static_cast<UINT>(MF_BYPOSITION)) | MF_BYPOSITION, idNewItem,
                       newItem);
}

namespace {

BOOL Remove(HMENU handle, UINT position, UINT flags, bool destroySubmenu) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    const ItemPlace place = FindItemLocked(menus, handle, position, flags & MF_BYPOSITION);
    if (!place.menu) {
        SetLastError(FindMenuLocked(menus, handle) ? ERROR_MENU_ITEM_NOT_FOUND
                                                   : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Read before the erase, after which the same index would name the following item or none.
    const HMENU submenu = place.Item()->submenu;
    place.menu->items.erase(place.menu->items.begin() + static_cast<ptrdiff_t>(place.index));
    if (destroySubmenu && submenu)
        DestroyMenuLocked(menus, submenu, 0);
    return TRUE;
}

} // namespace

BOOL RemoveMenu(HMENU handle, UINT position, UINT flags) {
    // The submenu survives and can be used again through its handle, whereas DeleteMenu destroys
    // it with everything below it.
    return Remove(handle, position, flags, false);
}

BOOL DeleteMenu(HMENU handle, UINT position, UINT flags) {
    return Remove(handle, position, flags, true);
}

// Null covers an unknown menu, a position out of range and an item without a submenu alike; the
// last error is not set.
HMENU GetSubMenu(HMENU handle, int position) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    Menu* menu = FindMenuLocked(menus, handle);
    if (!menu || position < 0 || static_cast<size_t>(position) >= menu->items.size())
        return nullptr;
    return menu->items[static_cast<size_t>(position)].submenu;
}

int GetMenuItemCount(HMENU handle) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    Menu* menu = FindMenuLocked(menus, handle);
    if (!menu) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(menu->items.size());
}

BOOL GetMenuItemInfoW(HMENU handle, UINT position, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    const ItemPlace place = FindItemLocked(menus, handle, position, byPosition);
    if (!place.menu) {
        SetLastError(FindMenuLocked(menus, handle) ? ERROR_MENU_ITEM_NOT_FOUND
                                                   : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    const MenuItem& item = *place.Item();
    if (info->fMask & MIIM_TYPE) {
        info->fType = item.type;
        if (item.type & MFT_OWNERDRAW) {
            // An owner-drawn item hands its stored value back in the pointer field itself; no
            // buffer is written and cch is left alone.
            info->dwTypeData = reinterpret_cast<LPWSTR>(item.data);
        } else if (item.type & MFT_SEPARATOR) {
            info->cch = 0;
        } else {
            // The test for cch above 0 also keeps cch - 1 from wrapping round to a huge count.
            if (info->dwTypeData && info->cch > 0) {
                // The text is cut to leave room for the terminator: "Open" with cch 3 copies "Op"
                // and a null.
                const size_t count = std::min<size_t>(item.text.size(), info->cch - 1);
                std::copy_n(item.text.begin(), count, info->dwTypeData);
                info->dwTypeData[count] = u'\0';
            }
            // Reports the full length without the terminator, even when the copy was cut or no
            // buffer was given, so a caller can measure first and then allocate one more.
            info->cch = static_cast<UINT>(item.text.size());
        }
    }
    if (info->fMask & MIIM_STATE)
        info->fState = item.state;
    if (info->fMask & MIIM_ID)
        info->wID = item.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = item.submenu;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = nullptr;
        info->hbmpUnchecked = nullptr;
    }
    if (info->fMask & MIIM_DATA)
        info->dwItemData = item.data;
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU handle, UINT position, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    const ItemPlace place = FindItemLocked(menus, handle, position, byPosition);
    if (!place.menu) {
        SetLastError(FindMenuLocked(menus, handle) ? ERROR_MENU_ITEM_NOT_FOUND
                                                   : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Tested before anything is written, so a failed call leaves the item unchanged. A null
    // submenu is accepted and detaches the present one without destroying it.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !FindMenuLocked(menus, info->hSubMenu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem& item = *place.Item();
    if (info->fMask & MIIM_TYPE) {
        item.type = info->fType & kTypeFlags;
        item.text.clear();
        if (item.type & MFT_OWNERDRAW)
            item.data = reinterpret_cast<ULONG_PTR>(info->dwTypeData);
        else if (!(item.type & MFT_SEPARATOR) && info->dwTypeData)
            item.text = info->dwTypeData;
    }
    if (info->fMask & MIIM_STATE)
        item.state = info->fState;
    if (info->fMask & MIIM_ID)
        item.id = info->wID;
    if (info->fMask & MIIM_SUBMENU)
        item.submenu = info->hSubMenu;
    // Comes after the type step, so for an owner-drawn item dwItemData replaces the value taken
    // from dwTypeData when both masks are set.
    if (info->fMask & MIIM_DATA)
        item.data = info->dwItemData;
    return TRUE;
}

DWORD CheckMenuItem(HMENU handle, UINT position, UINT flags) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    const ItemPlace place = FindItemLocked(menus, handle, position, flags & MF_BYPOSITION);
    if (!place.menu)
        return kNotFound;
    MenuItem& item = *place.Item();
    const DWORD previous = item.state & MFS_CHECKED;
    // Only the check mark changes; other state bits are kept. Flags without MF_CHECKED clear it.
    item.state = (item.state & ~static_cast<UINT>(MFS_CHECKED)) | (flags & MF_CHECKED);
    return previous;
}

UINT EnableMenuItem(HMENU handle, UINT position, UINT flags) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    const ItemPlace place = FindItemLocked(menus, handle, position, flags & MF_BYPOSITION);
    if (!place.menu)
        return kNotFound;
    MenuItem& item = *place.Item();
    // Returned to the caller as the earlier state, so it has to be read before the bits are
    // replaced.
    const UINT previous = item.state & MFS_GRAYED;
    item.state = (item.state & ~static_cast<UINT>(MFS_GRAYED)) |
                 (flags & static_cast<UINT>(MF_GRAYED | MF_DISABLED));
    return previous;
}

bool gwes::SnapshotMenu(HMENU handle, std::vector<MenuItemView>& items) {
    Menus& menus = TheMenus();
    std::lock_guard guard(menus.lock);
    Menu* menu = FindMenuLocked(menus, handle);
    if (!menu)
        return false;
    items.clear();
    for (const MenuItem& item : menu->items)
        items.push_back(
            MenuItemView{item.type, item.state, item.id, item.submenu, item.text, item.data});
    return true;
}
