// The platform's message queues and system parameters (the window manager comes with GWES).
#pragma once

#include "wintypes.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_USER 0x0400
#define WM_APP 0x8000

// Virtual-key codes of the keys a handheld has: the arrows and the action key of the
// navigation control, the text keys of the input panel, and the application buttons.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_APP1 0xC1
#define VK_APP2 0xC2
#define VK_APP3 0xC3
#define VK_APP4 0xC4
#define VK_APP5 0xC5
#define VK_APP6 0xC6

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Every thread has a message queue. Posting to a thread that has ended fails with
// ERROR_INVALID_PARAMETER.
PLATFORM_API BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Blocks until a message within [filterMin, filterMax] (0, 0 takes all) arrives; returns 0 for
// WM_QUIT, -1 on error, non-zero otherwise.
PLATFORM_API BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
PLATFORM_API BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
PLATFORM_API void PostQuitMessage(int exitCode);

#define SPI_GETWORKAREA 48
#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
// SPI_GETOEMINFO and SPI_GETPLATFORMTYPE copy UTF-16 text into `param` with `uiParam` the
// buffer size in bytes; they fail when it does not fit.
PLATFORM_API BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID param, UINT winIni);

// ---- Message boxes --------------------------------------------------------------------------
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_APPLMODAL 0x00000000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a message box and returns the button chosen. Every box is logged for the host; it is
// answered by a person in the emulator's window, by a queued answer, or by its first button.
PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- System metrics -------------------------------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
PLATFORM_API int GetSystemMetrics(int index);

// ==== Window manager: classes, windows, messages, painting, menus ============================
// Windows belong to the thread that created them and go when it ends. Values kept per window
// (GetWindowLongW) are pointer-sized on this host, as window procedures and pointers are; on
// the device they are 32 bits wide, like its pointers.

typedef WORD ATOM;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTATOM(i) MAKEINTRESOURCEW(i)
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---- Window classes -------------------------------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_NOCLOSE 0x0200
#define CS_PARENTDC 0x0080
#define CS_GLOBALCLASS 0x4000

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
// The device's 40 bytes (4 + 9 pointer-sized fields at 4 bytes) become, with 8-byte pointers and
// natural alignment: style, padding, the procedure, the two extra sizes, six pointers.
static_assert(sizeof(WNDCLASSW) == 8 + sizeof(void*) + 8 + 6 * sizeof(void*));
typedef WNDCLASSW* LPWNDCLASSW;

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// A class belongs to the process that registered it; a second class of the same name in that
// process fails with ERROR_CLASS_ALREADY_EXISTS. Returns the class atom, 0 on failure.
PLATFORM_API ATOM RegisterClassW(const WNDCLASSW* windowClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
PLATFORM_API BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// The class of the calling process (else a class of the platform) by name or atom.
PLATFORM_API BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, LPWNDCLASSW windowClass);
// Copies the window's class name; returns its length in characters, 0 on failure.
PLATFORM_API int GetClassNameW(HWND window, LPWSTR className, int maxCount);

// ---- Window styles --------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_STATICEDGE 0x00020000L
// The window is not activated when it is created or shown, nor by a tap.
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_NODRAG 0x40000000L
// The navigation bar shows an OK button for the window, which sends it IDOK.
#define WS_EX_CAPTIONOKBTN 0x80000000L

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define HWND_TOP (reinterpret_cast<HWND>(static_cast<intptr_t>(0)))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))

// ---- Messages -------------------------------------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202

// Pen messages: the pen going down (WM_LBUTTONDOWN), moving while down (WM_MOUSEMOVE) and
// lifting (WM_LBUTTONUP) reach the window that holds the pen (SetCapture; the window the pen
// went down on holds it until the lift), else the window under the pen: the topmost visible
// top-level window there (none when that one is disabled), then its deepest visible, enabled
// child. A tap brings its window's top-level window to the foreground. lParam is the point in
// the receiving window's client coordinates, x in the low word and y in the high word, each a
// signed 16-bit value; wParam holds MK_LBUTTON while the pen is down; MSG::pt is the point on
// the screen.
#define MK_LBUTTON 0x0001
// Key messages: WM_KEYDOWN and WM_KEYUP go to the focus window (else the foreground window)
// with the virtual key in wParam. lParam: the repeat count in bits 0-15 (1), the previous key
// state in bit 30 (1 when the key was down before: a repeat for WM_KEYDOWN, always for
// WM_KEYUP), the transition state in bit 31 (0 for WM_KEYDOWN, 1 for WM_KEYUP). The two bits
// are the flags below in HIWORD(lParam).
#define KF_REPEAT 0x4000
#define KF_UP 0x8000

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
// WM_SIZE
#define SIZE_RESTORED 0

// WM_CREATE and WM_NCCREATE carry this record in lParam.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
// The device's 48 bytes: four pointers, five 32-bit fields, two pointers, one 32-bit field.
static_assert(sizeof(CREATESTRUCTW) == 4 * sizeof(void*) + 24 + 2 * sizeof(void*) + 8);
typedef CREATESTRUCTW* LPCREATESTRUCTW;

// ---- Windows --------------------------------------------------------------------------------
// Creates a window: WM_NCCREATE (FALSE fails the creation), WM_CREATE (-1 fails it and destroys
// the window), then WM_SIZE and WM_MOVE. WS_CHILD needs a parent, and `menu` is then the child's
// id; a parent given to another window makes it the window's owner. CW_USEDEFAULT places a
// top-level window on the work area (a child at 0, 0 with no size). A new top-level window is
// placed above its siblings, a child below them. A visible top-level window is activated unless
// it has WS_EX_NOACTIVATE.
PLATFORM_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                  int x, int y, int width, int height, HWND parent, HMENU menu,
                                  HINSTANCE instance, LPVOID param);
inline HWND CreateWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                          int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                          LPVOID param) {
    return CreateWindowExW(0, className, windowName, style, x, y, width, height, parent, menu,
                           instance, param);
}
// Only the window's own thread may destroy it. Owned windows go first; then WM_DESTROY goes to
// the window and down to its children, and WM_NCDESTROY comes back up, children first.
PLATFORM_API BOOL DestroyWindow(HWND window);
PLATFORM_API BOOL IsWindow(HWND window);
// A child's parent; for a top-level window its owner.
PLATFORM_API HWND GetParent(HWND window);

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Siblings in z-order (top first), the owner, or the topmost child.
PLATFORM_API HWND GetWindow(HWND window, UINT command);

// Window rectangles are in screen coordinates; client rectangles start at 0, 0.
PLATFORM_API BOOL GetWindowRect(HWND window, LPRECT rect);
PLATFORM_API BOOL GetClientRect(HWND window, LPRECT rect);
PLATFORM_API BOOL ClientToScreen(HWND window, LPPOINT point);
PLATFORM_API BOOL ScreenToClient(HWND window, LPPOINT point);
// Maps `count` points from one window's client coordinates to another's (null: the screen).
// Returns the horizontal offset in the low word and the vertical in the high word.
PLATFORM_API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// Positions are in the parent's client coordinates for a child, else in screen coordinates.
// A change of position sends WM_MOVE, a change of size WM_SIZE with the new client size.
PLATFORM_API BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height,
                               UINT flags);
PLATFORM_API BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
// Returns whether the window was visible before.
PLATFORM_API BOOL ShowWindow(HWND window, int command);
// True when the window and all its ancestors are visible.
PLATFORM_API BOOL IsWindowVisible(HWND window);
// Returns whether the window was disabled before.
PLATFORM_API BOOL EnableWindow(HWND window, BOOL enable);
PLATFORM_API BOOL IsWindowEnabled(HWND window);
PLATFORM_API BOOL IsChild(HWND parent, HWND window);

#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
// A dialog's own values, in its window's extra bytes, one pointer-sized value each.
#define DWL_MSGRESULT 0
#define DWL_DLGPROC (static_cast<int>(sizeof(LONG_PTR)))
#define DWL_USER (static_cast<int>(2 * sizeof(LONG_PTR)))
// The extra bytes a dialog's class gives each window.
#define DLGWINDOWEXTRA (static_cast<int>(3 * sizeof(LONG_PTR)))
// A non-negative index reads the pointer-sized value at that byte offset of the window's extra
// bytes (WNDCLASSW::cbWndExtra). Setting returns the previous value; 0 with the error set on
// failure.
PLATFORM_API LONG_PTR GetWindowLongW(HWND window, int index);
PLATFORM_API LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);

// SetWindowTextW sends WM_SETTEXT. GetWindowTextW and GetWindowTextLengthW send WM_GETTEXT and
// WM_GETTEXTLENGTH to a window of the calling thread and read another thread's window as it is,
// without waiting for that thread.
PLATFORM_API BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Copies at most maxCount - 1 characters and a NUL; returns the characters copied.
PLATFORM_API int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
PLATFORM_API int GetWindowTextLengthW(HWND window);
// A top-level window by class (null: any) and title (null: any), both without regard to case.
PLATFORM_API HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Returns the id of the window's thread, and its process's id in `processId`.
PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
// The deepest visible window under a point of the screen.
PLATFORM_API HWND WindowFromPoint(POINT point);
// The child of `parent` (hidden and disabled ones included, the topmost first) that contains a
// point of the parent's client coordinates; the parent itself when none does; null when the
// point lies outside the parent's client area or the parent does not exist.
PLATFORM_API HWND ChildWindowFromPoint(HWND parent, POINT point);

// The pen: while a window holds it, every pen message goes to that window wherever the pen is.
// SetCapture returns the window that held it before; GetCapture answers the window holding it
// when that window belongs to the calling thread (else null); ReleaseCapture lets go of a pen
// held by a window of the calling thread.
PLATFORM_API HWND SetCapture(HWND window);
PLATFORM_API BOOL ReleaseCapture();
PLATFORM_API HWND GetCapture();

// One window of the device is in the foreground: it receives WM_ACTIVATE (WA_ACTIVE), comes
// to the top of the z-order, and the one before receives WM_ACTIVATE (WA_INACTIVE).
PLATFORM_API HWND GetForegroundWindow();
PLATFORM_API BOOL SetForegroundWindow(HWND window);
// The foreground window when it belongs to the calling thread.
PLATFORM_API HWND GetActiveWindow();
PLATFORM_API HWND SetActiveWindow(HWND window);
// Focus moves with WM_KILLFOCUS and WM_SETFOCUS; the focus window's top-level window is
// activated. GetFocus answers null when the focus is with another thread's window.
PLATFORM_API HWND SetFocus(HWND window);
PLATFORM_API HWND GetFocus();

// The screen-alignment procedure: draws a target at each of the touch driver's calibration
// points in turn and reads where the pen touched it; once every point is read it gives the
// driver the new calibration and keeps the raw readings in the registry for the next boot.
// FALSE, with the calibration and the registry unchanged, when no touch driver runs, when a
// read fails (the driver refused it or it was aborted) or when the driver refuses the set. The
// screen shows again what it showed before.
PLATFORM_API BOOL TouchCalibrate();

// ---- Messages to windows --------------------------------------------------------------------
// A window of the calling thread gets the message at once. A window of another thread gets it
// when that thread next takes or dispatches a message; the sender waits for the result and
// meanwhile handles the messages sent to its own windows. 0 when the window or its thread is
// gone.
PLATFORM_API LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Like SendMessageW, but does not wait for a window of another thread.
PLATFORM_API BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread (null: the calling thread; HWND_BROADCAST: every
// top-level window).
PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure of the message's window. A thread's message loop also runs the
// window manager's own work here: messages sent from other threads, and WM_PAINT for its
// windows once nothing else is queued (the window manager wakes a waiting loop with WM_NULL).
PLATFORM_API LRESULT DispatchMessageW(const MSG* msg);
// Posts WM_CHAR for a WM_KEYDOWN of a key that types a character, ahead of the key and pen
// messages waiting in the queue (so before that key's WM_KEYUP); true when it did.
PLATFORM_API BOOL TranslateMessage(const MSG* msg);
PLATFORM_API LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
PLATFORM_API LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);

// ---- Painting -------------------------------------------------------------------------------
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
// The device's 64 bytes: the device context handle, then 60 bytes without pointers.
static_assert(sizeof(PAINTSTRUCT) == sizeof(void*) + 60 + (sizeof(void*) - 4));
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// Adds the rectangle (null: the whole client area) to the window's update region (null window:
// every top-level window). A visible window with an update region gets WM_PAINT once its
// thread's queue holds nothing else.
PLATFORM_API BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
PLATFORM_API BOOL ValidateRect(HWND window, const RECT* rect);
// The bounds of the update region; false when it is empty.
PLATFORM_API BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window has an update region.
PLATFORM_API BOOL UpdateWindow(HWND window);
// Takes the update region (rcPaint: its bounds), erases with WM_ERASEBKGND when asked, and
// returns a device context of the window that draws only inside the region taken.
PLATFORM_API HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
PLATFORM_API BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// The region forms of InvalidateRect and ValidateRect (client coordinates; null: the whole
// client area).
PLATFORM_API BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
PLATFORM_API BOOL ValidateRgn(HWND window, HRGN region);
// Copies the update region into `region`; returns its type (NULLREGION when there is none).
PLATFORM_API int GetUpdateRgn(HWND window, HRGN region, BOOL erase);

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
// Invalidates (RDW_INVALIDATE, with RDW_ERASE; RDW_FRAME: the frame too) or validates
// (RDW_VALIDATE) the rectangle, the region or, with neither, the whole client area, in the
// window and, with RDW_ALLCHILDREN, its descendants; RDW_UPDATENOW then paints them at once,
// RDW_ERASENOW erases them at once.
PLATFORM_API BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);

// ---- Timers ---------------------------------------------------------------------------------
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// WM_TIMER comes from the thread's queue once the timer's interval has passed on the device
// clock (GetTickCount), after the messages posted before it, and again each interval after it
// was taken; a timer never has more than one WM_TIMER waiting. wParam is the timer's id, lParam
// its procedure, which DispatchMessageW calls instead of the window's. A window's timer runs on
// the window's thread and goes with the window; a timer without a window gets a new id and runs
// on the calling thread. Setting a timer that exists replaces it. Intervals below 10 ms count
// as 10 ms. Returns the id (1 for a window's timer of id 0), 0 on failure.
PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
// False when there is no such timer.
PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);

// ---- System colours -------------------------------------------------------------------------
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
// The colours of the device's standard scheme; 0 for an index it does not have.
PLATFORM_API DWORD GetSysColor(int index);
// A stock solid brush of the system colour (DeleteObject leaves it alone); null for an index
// the device does not have. A class's background may also be given as (HBRUSH)(index + 1).
PLATFORM_API HBRUSH GetSysColorBrush(int index);

// ---- Menus ----------------------------------------------------------------------------------
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_UNCHECKED 0x00000000L
#define MF_BYCOMMAND 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_OWNERDRAW 0x00000100L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

#define MFT_STRING MF_STRING
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE 0x00000080L
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT 0x00001000L

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020

struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
};
// The device's 44 bytes: five 32-bit fields, five pointer-sized ones, the length. cbSize
// carries sizeof(MENUITEMINFOW).
static_assert(sizeof(MENUITEMINFOW) == 24 + 5 * sizeof(void*) + 8);
typedef MENUITEMINFOW* LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

// Menus belong to the process that made them and go when it ends. Their handles fit in 32
// bits, as on the device.
PLATFORM_API HMENU CreateMenu();
PLATFORM_API HMENU CreatePopupMenu();
// Destroys the menu and its submenus.
PLATFORM_API BOOL DestroyMenu(HMENU menu);
PLATFORM_API BOOL IsMenu(HMENU menu);
// Inserts before the item at `position` (MF_BYPOSITION; past the end appends) or before the
// item with that command id (searched in submenus too). MF_POPUP: `idNewItem` is the submenu;
// MF_OWNERDRAW: `newItem` is kept as the item's data; MF_SEPARATOR: no text.
PLATFORM_API BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem,
                              LPCWSTR newItem);
PLATFORM_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
// Removes an item; DeleteMenu also destroys its submenu.
PLATFORM_API BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
PLATFORM_API BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
PLATFORM_API HMENU GetSubMenu(HMENU menu, int position);
// -1 for a handle that is not a menu.
PLATFORM_API int GetMenuItemCount(HMENU menu);
// MIIM_TYPE copies a string item's text into dwTypeData (at most cch - 1 characters and a NUL)
// and sets cch to the text's length; with a null dwTypeData only the length is given.
PLATFORM_API BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
PLATFORM_API BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// Return the previous state (MF_CHECKED or MF_UNCHECKED; MF_GRAYED, MF_DISABLED or MF_ENABLED),
// or 0xFFFFFFFF when there is no such item.
PLATFORM_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
PLATFORM_API UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);

// ---- Showing and tracking menus -------------------------------------------------------------
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_INITMENUPOPUP 0x0117
#define ERROR_POPUP_ALREADY_ACTIVE 1446L

#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
static_assert(sizeof(TPMPARAMS) == 20);
typedef TPMPARAMS* LPTPMPARAMS;

// Owner-drawn items: WM_MEASUREITEM asks the owner for an item's size, WM_DRAWITEM has it draw
// the item; both carry their record in lParam and are answered TRUE when the owner handled them.
#define ODT_MENU 1
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010

struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
// The device's 24 bytes: five 32-bit fields and the item's data.
static_assert(sizeof(MEASUREITEMSTRUCT) == 20 + (sizeof(void*) - 4) + sizeof(void*));
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem; // the menu's window for a menu item
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
// The device's 48 bytes: five 32-bit fields, two handles, the rectangle, the item's data.
static_assert(sizeof(DRAWITEMSTRUCT) ==
              20 + (sizeof(void*) - 4) + 2 * sizeof(void*) + 16 + sizeof(void*));
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

// Shows a popup menu at (x, y) of the screen and tracks it on the calling thread until the
// user chooses an item or cancels: the pen (a tap on an item, or a drag released on it; a tap
// outside the menus cancels) and the keys (up and down move, right opens a submenu, left
// closes one, the action key chooses, Escape closes a level). The menu goes where the
// alignment flags put it, kept on the screen and, with `params`, off its rcExclude (sideways
// first, or above or below first with TPM_VERTICAL). The owner gets WM_INITMENUPOPUP before
// each menu shows and WM_COMMAND (posted) for the choice, unless TPM_NONOTIFY; owner-drawn
// items are measured and drawn by the owner. Returns the chosen command (0: cancelled) with
// TPM_RETURNCMD, else TRUE; FALSE on failure (ERROR_POPUP_ALREADY_ACTIVE while another menu is
// tracked anywhere on the device). What lay under the menu is painted again when it closes.
PLATFORM_API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner,
                                   LPTPMPARAMS params);
PLATFORM_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                 const RECT* reserved2);

// ==== Resources: types, strings, pictures, menus and dialog templates =========================
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

// String tables hold strings in blocks of 16: resource RT_STRING number n + 1 holds the
// strings 16n ... 16n + 15, each as its length in characters, its characters and a NUL (a
// missing string has length 0).
//
// Copies string `id` into `buffer` (at most bufferMax - 1 characters and a NUL) and returns
// the characters copied; 0 when the string is missing (the buffer then holds an empty text).
// With bufferMax 0, `buffer` receives a read-only pointer to the string itself (LPCWSTR*,
// terminated) and the call returns its length.
PLATFORM_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// Bitmaps: a bitmap resource is a packed device-independent bitmap (BITMAPINFOHEADER, colour
// table, bits bottom-up). LoadBitmapW makes a DIB section of the same format and pixels.
PLATFORM_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);

// Icons: a group icon resource (RT_GROUP_ICON) lists its images, each an RT_ICON resource: a
// header of twice the image's height, the colour table, the colour bits and the 1-bit AND mask,
// rows bottom-up:
//   group header: WORD reserved (0), WORD type (1), WORD count
//   entry (14 bytes): BYTE width, BYTE height, BYTE colour count, BYTE reserved, WORD planes,
//                     WORD bits per pixel, DWORD bytes of the image, WORD RT_ICON number
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_DEFAULTSIZE 0x0040
// Loads a bitmap, or an icon with the group's image nearest to width x height (0 x 0: the
// system's icon size, SM_CXICON x SM_CYICON). The icon keeps its image's own size. Files
// (LR_LOADFROMFILE) are not supported.
PLATFORM_API HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height,
                               UINT flags);
// An icon at the system's icon size (the nearest image of the group).
PLATFORM_API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);

// Menus: a menu resource is a header (WORD version 0, WORD header bytes 0) and the items depth
// first. A popup is WORD flags (MF_POPUP and the item's MF_ flags) and its text, followed by
// its own items; any other item is WORD flags, WORD command id and its text (MF_SEPARATOR:
// empty text). MF_END marks the last item of each level. Texts are NUL-terminated UTF-16.
#define MF_END 0x00000080L
// A new menu bar with the resource's items; null when the resource is missing or malformed.
PLATFORM_API HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// Dialog templates (RT_DIALOG) are stored in this layout, read by the dialog manager:
//   DLGTEMPLATE (18 bytes, below)
//   menu:   name-or-number    class: name-or-number    title: NUL-terminated text
//   when style has DS_SETFONT: WORD point size, NUL-terminated face name
//   then `cdit` items, each starting on a 4-byte boundary (counted from the template's start):
//     DLGITEMTEMPLATE (18 bytes, below)
//     class: name-or-number (0x80 button, 0x81 edit, 0x82 static, 0x83 list box,
//            0x84 scroll bar, 0x85 combo box)
//     title: name-or-number (a number names a resource, such as a static control's bitmap)
//     WORD bytes of creation data, then those bytes
// A name-or-number is WORD 0 (none), WORD 0xFFFF followed by a WORD number, or a
// NUL-terminated UTF-16 text. Positions and sizes are in dialog units.
#define DS_SETFONT 0x40L
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit; // number of items
    short x;
    short y;
    short cx;
    short cy;
};
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

// Combo box: appends a text to the list; returns its index, or CB_ERR.
#ifndef CB_ADDSTRING
#define CB_ADDSTRING 0x0143
#endif
#ifndef CB_ERR
#define CB_ERR (-1)
#endif
