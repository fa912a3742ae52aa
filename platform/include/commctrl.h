// Command bars: the strip at the top of a window that holds its menu bar on handhelds without
// the Pocket PC shell.
#pragma once

#include "windows.h"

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
