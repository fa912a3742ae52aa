// Command bars: the strip at the top of a window that holds its menu bar on handhelds without
// the Pocket PC shell.
#pragma once

#include "windows.h"

// ---- Tab controls (class WC_TABCONTROLW) ----------------------------------------------------
// A row of tabs along the top of the control; a tap or the left and right keys select one, and
// the parent hears of it through WM_NOTIFY (TCN_SELCHANGING, then TCN_SELCHANGE).
#define WC_TABCONTROLW u"SysTabControl32"
#define TCS_BOTTOM 0x0002

#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008

struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
// The device's 28 bytes: three 32-bit fields, the text pointer, two ints, the item's value.
static_assert(sizeof(TCITEMW) == 12 + 4 + sizeof(void*) + 8 + sizeof(LPARAM));
typedef TCITEMW* LPTCITEMW;

#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)

#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)

// The height of every command bar, in pixels.
#define CMDBAR_HEIGHT 26

// Creates a command bar: a visible child window of `parent` with id `id`, across the top of
// the parent's client area. Null when the parent is not a window.
PLATFORM_API HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
// Inserts a menu bar at button position `button`, loaded from the menu resource `menuId` of
// `instance` (null: the program's module). False when the module holds no such menu.
PLATFORM_API BOOL CommandBar_InsertMenubar(HWND bar, HINSTANCE instance, WORD menuId, WORD button);
// As CommandBar_InsertMenubar with the resource given by name or number; with a null
// `instance`, `menuName` is the handle of a menu the caller made. The bar owns the menu from
// then on and destroys it with itself.
PLATFORM_API BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPWSTR menuName,
                                             WORD button);
// The menu of the menu bar at button position `button`, null when there is none.
PLATFORM_API HMENU CommandBar_GetMenu(HWND bar, WORD button);
// Shows or hides the bar; returns whether it was visible before.
PLATFORM_API BOOL CommandBar_Show(HWND bar, BOOL show);
PLATFORM_API int CommandBar_Height(HWND bar);
PLATFORM_API void CommandBar_Destroy(HWND bar);
PLATFORM_API BOOL CommandBar_IsVisible(HWND bar);
