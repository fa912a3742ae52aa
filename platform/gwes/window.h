// What the window manager's files (window_*.cpp, menu.cpp, commandbar.cpp, shell_*.cpp) share,
// and what the rest of GWES asks of it.
//
// Windows, classes and the foreground and focus live in one record guarded by the window lock.
// Nothing is called with that lock held: window procedures, the GDI and the kernel's message
// queues are reached only after it is released (the kernel lock may be taken inside it, never
// the other way round; the GDI may call in here holding the display lock).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi.h"
#include "process.h"

namespace gwes {

struct WindowClass {
    ATOM atom = 0;
    std::u16string name;
    WNDCLASSW info{};    // lpszClassName points at `name`; lpszMenuName is not kept
    DWORD processId = 0; // 0: a class of the platform, seen by every process
    std::weak_ptr<kernel::Process> process;
    int windows = 0; // live windows of the class
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;      // children only
    HWND owner = nullptr;       // top-level windows only
    std::vector<HWND> children; // z-order, top first
    // The window's rectangle: in its parent's client coordinates for a child, else on the
    // screen.
    RECT rect{};
    std::u16string text;
    LONG_PTR id = 0; // a child's id
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    DWORD threadId = 0;
    DWORD processId = 0;
    std::weak_ptr<kernel::Thread> thread;
    Region update; // client coordinates
    bool erase = false;
    // The non-client area (border, caption, edges, scroll bars' place) waits to be drawn by the
    // window manager, which does so when it paints the window.
    bool frame = false;
    bool destroying = false;
};

struct WindowManager {
    std::mutex lock;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel; // z-order, top first: the topmost band, then the others
    std::vector<std::shared_ptr<WindowClass>> classes;
    HWND foreground = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;    // the window that holds the pen (SetCapture, or a pen-down)
    bool captureByPen = false; // ... taken by the pen going down: it lets go at the lift
    HWND menuKeys = nullptr;   // while a menu is tracked: its window takes every key
    uintptr_t nextHandle = 0x00010000;
    ATOM nextAtom = 0xC000;
};

// The manager, locked, with the windows of ended threads and the classes of ended processes
// already gone (they are dropped without messages: their code may be unloaded).
class LockedManager {
  public:
    LockedManager();
    WindowManager* operator->() { return &manager_; }
    WindowManager& operator*() { return manager_; }
    void unlock() { lock_.unlock(); }

  private:
    WindowManager& manager_;
    std::unique_lock<std::mutex> lock_;
};

// ---- Lookups (window lock held) ---------------------------------------------------------------
Window* FindWindowLocked(WindowManager& manager, HWND handle);
// The window, its parent and its ancestors are all visible.
bool VisibleLocked(WindowManager& manager, const Window& window);
// The top-level window a window belongs to (itself when it is top-level).
Window* TopLevelOfLocked(WindowManager& manager, Window& window);
// The window the pen lands on at a screen point: the topmost visible top-level window that
// contains it, then its deepest visible, enabled child there. Null when no window contains the
// point or that top-level window is disabled (it takes no pen).
Window* PenWindowLocked(WindowManager& manager, POINT point);
// Client area insets that the window's styles give it (borders, caption, scroll bars).
RECT NonClientInsets(DWORD style, DWORD exStyle);
// The screen position of the window's client area's origin, and of its window rectangle.
POINT ClientOriginLocked(WindowManager& manager, const Window& window);
RECT ScreenRectLocked(WindowManager& manager, const Window& window);
RECT ClientRectOf(const Window& window);

// ---- Classes ----------------------------------------------------------------------------------
// Registers a class of the platform, which every process sees after its own classes. Returns
// its atom (that of the existing class when one of the name is registered already).
ATOM RegisterSystemClass(const WNDCLASSW& windowClass);

// ---- Messages (window_messages.cpp) -----------------------------------------------------------
// Runs the messages other threads have sent to the calling thread's windows. True when there
// were any.
bool DeliverSentMessages();
// Makes the thread's message loop come back to the window manager: a WM_NULL is queued for it,
// unless one is queued already.
void WakeWindowThread(DWORD threadId);
// Delivers a message to a window of the calling thread, or queues it for another thread's
// window without waiting.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Adds a screen area to the update regions of every visible window it meets, except `skip` and
// its descendants (the windows uncovered when `skip` moves or hides), and wakes their threads.
void InvalidateScreenArea(const RECT& area, HWND skip);

// ---- Activation and focus (window_focus.cpp) --------------------------------------------------
// Brings a top-level window to the foreground (WM_ACTIVATE to it and to the previous one) and,
// with `takeFocus`, gives it the focus unless one of its windows has it already.
void ActivateWindow(HWND topLevel, bool takeFocus);
// After `leaving` stops being visible: the foreground and the focus leave it and its windows;
// its owner, or the topmost other window that may be activated, comes to the foreground.
void ActivateAnotherWindow(HWND leaving);
// Moves a top-level window to the top of its band of the z-order, its owned windows above it.
void RaiseLocked(WindowManager& manager, HWND topLevel);
// A tap on a window: its top-level window comes to the foreground with the focus, unless it
// is there already or may not be activated (WS_EX_NOACTIVATE, disabled, hidden).
void ActivateByTap(HWND window);

// ---- Device contexts of windows -----------------------------------------------------------------
// Where a device context of the window draws: the screen position of its client area's origin
// (or of the window rectangle's, with `wholeWindow`) and the parts of that area that are
// visible on the screen (screen coordinates): inside the ancestors' client areas, without the
// child windows, the siblings above it and the windows above its top-level window. False when
// the window does not exist; a hidden window has nothing visible.
bool WindowDrawingArea(HWND window, bool wholeWindow, POINT& origin, std::vector<RECT>& visible);

// ---- Painting ---------------------------------------------------------------------------------
// Adds the whole client area of the window and its descendants to their update regions, and
// has their frames drawn again.
void InvalidateTree(HWND window);
// Has the window's frame drawn again when it has one (its thread is woken for it).
void InvalidateFrame(HWND window);
// Draws the window's frame when it waits to be drawn (window_frame.cpp). Call without the lock.
void DrawFrameIfDue(HWND window);

// ---- The shell (shell_bars.cpp) -----------------------------------------------------------------
// Starts the shell's thread in GWES.EXE (the desktop and the navigation or task bar) and waits
// until its windows have painted. False when they could not be made.
bool StartShell();
// The foreground window or its title changed: the navigation bar shows them again.
void ShellForegroundChanged();
// The titles a bar of the menu shows, left to right: the item's position in the menu, its place
// in the bar, its text as shown and whether it is greyed (command bars).
struct MenuBarTitle {
    int index = 0;
    RECT rect{};
    std::u16string text;
    bool grayed = false;
};
std::vector<MenuBarTitle> MenuBarTitles(HDC dc, const RECT& bar, HMENU menu);
// Draws the bar of the menu's titles over the bar's background; the title of item `open` (-1:
// none) shows pressed while its menu is open.
void PaintMenuBar(HDC dc, const RECT& bar, HMENU menu, int open = -1);

// ---- Work area ----------------------------------------------------------------------------------
// The part of the screen programs' windows take: below the navigation bar on the Pocket PC,
// above the task bar on older handhelds. Updated from the screen in force whenever it is asked
// for. Call without the window lock (it reads the display's size).
RECT CurrentWorkArea();

} // namespace gwes
