// The dialog manager and the standard controls of the window manager: dialogs made from
// templates (modal and modeless), the keyboard interface of dialogs, and the static, button,
// edit, list box and combo box controls with their messages and notifications.
#pragma once

#include "winuser.h"

// ---- Messages of dialogs and controls ---------------------------------------------------------
#define WM_CANCELMODE 0x001F
#define WM_NEXTDLGCTL 0x0028
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_GETDLGCODE 0x0087
#define WM_INITDIALOG 0x0110
#define WM_VSCROLL 0x0115
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138

// WM_VSCROLL requests (the low word of wParam).
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
#define SB_THUMBPOSITION 4
#define SB_TOP 6
#define SB_BOTTOM 7

// Every WM_NOTIFY starts with this record; lParam points at it.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
// The device's 12 bytes: a handle, the id and the code, each 32 bits there.
static_assert(sizeof(NMHDR) == 2 * sizeof(void*) + 8);
typedef NMHDR* LPNMHDR;

// WM_HELP: what the help is asked for, the record in lParam.
#define HELPINFO_WINDOW 0x0001
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD dwContextId;
    POINT MousePos;
};
// The device's 28 bytes: three 32-bit fields, the handle, the context id and the point.
static_assert(sizeof(HELPINFO) == 12 + 4 + sizeof(void*) + 4 + 8 + (sizeof(void*) - 4));
typedef HELPINFO* LPHELPINFO;

// ---- Owner-drawn controls -------------------------------------------------------------------
// The menu's type, the actions and states and both records are in winuser.h.
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5

// ---- Dialogs --------------------------------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
// A dialog that is a child of another window (an editor's page): it takes part in its parent's
// keyboard interface.
#define DS_CONTROL 0x400L
#define DS_CENTER 0x800L

// WM_GETDLGCODE answers: what keys a control keeps for itself, and what kind it is.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// The default button of a dialog. DM_GETDEFID answers MAKELONG(id, DC_HASDEFID), or 0 when the
// dialog has none.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// A dialog procedure answers TRUE for a message it handled (the answer to the sender is then
// DWL_MSGRESULT) and FALSE to leave it to the dialog manager; WM_INITDIALOG: TRUE gives the
// focus to the control in wParam. WM_CTLCOLOR* are answered with the brush itself, which is
// why the answer is pointer-sized on this host (32 bits on the device, as its pointers are).
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialogs from a template in memory or a dialog resource (RT_DIALOG) of `instance`, laid out in
// the dialog units of the template's font: a horizontal unit is a quarter of the font's average
// character width, a vertical unit an eighth of its height. A top-level dialog is placed
// relative to its owner's client area (DS_ABSALIGN: the screen; DS_CENTER: centred on the work
// area). The controls are made in template order, which is also the order of Tab; then
// WM_INITDIALOG goes to the dialog procedure with `param`.
//
// The modeless forms return the dialog (shown when the template has WS_VISIBLE), or null when
// the template is missing or malformed, or a window cannot be made.
PLATFORM_API HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                             HWND owner, DLGPROC proc, LPARAM param);
PLATFORM_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner,
                                     DLGPROC proc, LPARAM param);
// The modal forms show the dialog, disable the owner and run their own message loop (with
// IsDialogMessageW) until EndDialog; they return EndDialog's result, or -1 when the dialog
// could not be made. A WM_QUIT that arrives meanwhile ends the loop and is posted again.
PLATFORM_API int DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                         HWND owner, DLGPROC proc, LPARAM param);
PLATFORM_API int DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                 LPARAM param);
// Ends a modal dialog with `result` (the dialog is hidden at once and destroyed by its loop).
// False for a window that is not a modal dialog.
PLATFORM_API BOOL EndDialog(HWND dialog, int result);
// The dialog manager's own handling of a dialog's messages: the class procedure of dialogs.
PLATFORM_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles a message meant for the dialog or one of its controls: Tab and Shift+Tab move among
// the WS_TABSTOP controls, the arrows within a WS_GROUP group (checking an automatic radio
// button), Enter presses the focused push button or the default one, Escape IDCANCEL. Other
// messages are translated and dispatched. False for a message of another window.
PLATFORM_API BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

#define ERROR_CONTROL_ID_NOT_FOUND 1421L

// The child with that id (searched among the direct children only), or null.
PLATFORM_API HWND GetDlgItem(HWND dialog, int id);
PLATFORM_API int GetDlgCtrlID(HWND control);
PLATFORM_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
PLATFORM_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// The control's text read as a decimal number: blanks around it are allowed, a sign only with
// `isSigned`. `translated` is FALSE (and the answer 0) for a text that is no such number or
// does not fit.
PLATFORM_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
PLATFORM_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// 0 when there is no such control.
PLATFORM_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                         LPARAM lParam);
PLATFORM_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
PLATFORM_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other buttons with ids first ... last.
PLATFORM_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// The next (or previous) control that Tab or an arrow key reaches from `control`: visible,
// enabled, with WS_TABSTOP or within the WS_GROUP group of `control`, wrapping round.
PLATFORM_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
PLATFORM_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog units of the dialog's font to pixels.
PLATFORM_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The system font's base units: the average character width in the low word, the height in the
// high word.
PLATFORM_API LONG GetDialogBaseUnits();

// ---- Static controls (class "STATIC") ------------------------------------------------------
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
// Taps are reported to the parent (STN_CLICKED, STN_DBLCLK).
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

// ---- Buttons (class "BUTTON") ---------------------------------------------------------------
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
#define BS_CENTER 0x00000300L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// ---- Edit controls (class "EDIT"): one line of text ----------------------------------------
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
// Only digits can be typed.
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// ---- List boxes (class "LISTBOX") -----------------------------------------------------------
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_HASSTRINGS 0x0040L
#define LBS_NOINTEGRALHEIGHT 0x0100L

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- Combo boxes (class "COMBOBOX") ---------------------------------------------------------
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L

#ifndef CB_ERR
#define CB_ERR (-1)
#endif
#define CB_OKAY 0
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#ifndef CB_ADDSTRING
#define CB_ADDSTRING 0x0143
#endif
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
