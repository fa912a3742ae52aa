// Shell integration helpers shared by the product's programs and drivers: full-screen dialogs
// and menu bars where the Pocket PC shell library exists and their older forms where it does
// not, the input panel, shortcut files, special folders and hidden helper windows.
//
// The shell library is looked for once per module, on the first call of a shell helper, and
// only on platform version 3 or later; the core library once, on the first call of an
// input-panel helper. Missing libraries and entries select the fallbacks. Call from one thread.
#pragma once

#include "sipapi.h"
#include "windows.h"

// Makes a dialog full screen (with the navigation bar's OK button when `doneButton`) through
// the shell library; without it, centres the dialog in its parent's client area (clamped at 0,
// 0), keeping its size and z-order. Returns the shell's result, or TRUE after centring.
BOOL InitDialogShell(HWND dialog, BOOL doneButton);

// Creates the menu bar of `parent` from the menu resource `menuId` of `resourceInstance`: a
// shell menu bar, else a command bar (id 1) with the menu at button 0. `rect` (optional)
// receives the area left for the parent's contents (the parent's client rectangle under a shell
// menu bar; its window rectangle without the command bar's height otherwise), `menu` (optional)
// the bar's menu. Returns the bar, or null when no bar could be made (outputs then empty).
HWND CreateMenuBarShell(HINSTANCE instance, HWND parent, HINSTANCE resourceInstance, UINT menuId,
                        RECT* rect, HMENU* menu);
// Destroys a bar made by CreateMenuBarShell; null does nothing.
void DestroyMenuBar(HWND bar);
// The bar's menu: asked from a shell menu bar, else the command bar's menu at button 0.
HMENU GetMenuBarMenu(HWND bar);
// The submenu of the first top-level item of the bar's menu whose text equals `caption`
// (case matters), or null.
HMENU FindSubMenu(HWND bar, LPCWSTR caption);

// The result of the core library's "SipShowIM" (shown with 1, hidden with 0), or 0 when it is
// not available.
BOOL ShowInputPanel(BOOL show);
// The result of the core library's "SipEnumIM", or 0 when it is not available.
BOOL EnumInputMethods(IMENUMPROC callback);
// True when an input method named "Transcriber" (in any case) exists. Asked once; later calls
// give the first answer.
BOOL IsTranscriberInstalled();

// Writes a shortcut file: `path` with ".lnk" added unless it ends so (the extension is written
// in lower case), holding "<bytes>#<target>" in the ANSI code page without line end or NUL.
// False when either text is missing or empty, the path or the target is too long, or the text
// was not written whole (what was written stays).
BOOL CreateShortcut(LPCWSTR path, LPCWSTR target);
// The path of a special folder (CSIDL_PROGRAMS 2, CSIDL_STARTUP 7, CSIDL_STARTMENU 11) into
// `path` of MAX_PATH characters. True when it was obtained.
BOOL GetSpecialFolder(int folder, LPWSTR path);

// Registers a window class (style 0x208, the given procedure or one that leaves everything to
// the default procedure, the instance and the name; a class of that name that exists already
// is used as it is) and creates a hidden top-level window of it that is never activated
// (`exStyle` plus WS_EX_NOACTIVATE), with the given title, style WS_DLGFRAME and the default
// place and size. Returns the window, or null.
HWND CreateHelperWindow(HINSTANCE instance, LPCWSTR className, LPCWSTR title, DWORD exStyle,
                        WNDPROC proc);

// Moves `rect` (without resizing it) into `bounds`: left and top edges first, then right and
// bottom, so a rectangle larger than the bounds ends aligned to their right and bottom edges.
// The result goes to `out` (which may be `rect`). Returns TRUE.
BOOL KeepRectInside(RECT* out, const RECT* rect, const RECT* bounds);

// Frees the libraries the helpers hold and forgets them and the Transcriber answer, as a fresh
// load of the module would start. For tests, which run many devices in one module.
void ForgetShellHelperState();
