// The Pocket PC shell library "aygshell.dll": full-screen dialogs and menu bars. The library
// exists on platform versions 3 and later only; programs load it by name and find its entries
// with GetProcAddressW.
#pragma once

#include "windows.h"

// ---- Dialogs --------------------------------------------------------------------------------
#define SHIDIM_FLAGS 0x0001

#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
// The device's 12 bytes: a 32-bit mask, the dialog's handle, 32-bit flags; here the handle is
// 8 bytes wide and aligned.
static_assert(sizeof(SHINITDLGINFO) == 8 + sizeof(void*) + 8);
typedef SHINITDLGINFO* PSHINITDLGINFO;

// SHIDIF_SIZEDLGFULLSCREEN sizes the dialog to the work area, SHIDIF_SIZEDLG to the work area
// above the input panel when it shows; SHIDIF_DONEBUTTON gives the dialog the navigation bar's
// OK button (WS_EX_CAPTIONOKBTN), which it loses otherwise; SHIDIF_SIPDOWN hides the input
// panel.
typedef BOOL(WINAPI* PFN_SHInitDialog)(PSHINITDLGINFO info);

// ---- Menu bars ------------------------------------------------------------------------------
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
// nToolBarId holds the handle of a menu the caller made (menu handles fit in 32 bits).
#define SHCMBF_HMENU 0x0010

struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
};
// The device's 32 bytes (eight 32-bit fields) become, with the three handles 8 bytes wide and
// aligned: size and padding, parent, flags and id, instance, the two bitmap fields, the bar.
static_assert(sizeof(SHMENUBARINFO) == 8 + sizeof(void*) + 8 + sizeof(void*) + 8 + sizeof(void*));
typedef SHMENUBARINFO* PSHMENUBARINFO;

// Creates a menu bar for `hwndParent`: a window across the bottom of the screen, owned by the
// parent, showing the menu resource `nToolBarId` of `hInstRes` (or the menu handle given with
// SHCMBF_HMENU, which the bar owns from then on). False when the menu cannot be loaded. The bar
// goes into `hwndMB`. cbSize must be sizeof(SHMENUBARINFO).
typedef BOOL(WINAPI* PFN_SHCreateMenuBar)(PSHMENUBARINFO info);

// A menu bar answers this message with its menu.
#define SHCMBM_GETMENU (WM_USER + 402)
static_assert(SHCMBM_GETMENU == 0x0592);

// The height of a menu bar, in pixels.
#define SH_MENUBAR_HEIGHT 26
