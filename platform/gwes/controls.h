// What the dialog manager and the standard controls (control_*.cpp, dialog*.cpp) share.
//
// A control runs on the thread of the window that made it, as every window does; its state is
// a heap object whose address is the first value of the window's extra bytes, made at
// WM_NCCREATE and freed at WM_NCDESTROY (or, for a window dropped with its thread, later). Only the
// control's own procedure touches it (other threads reach it through SendMessageW, which runs on
// the owning thread), so it needs no lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commctrl.h"
#include "windows.h"

namespace gwes::controls {

inline constexpr char16_t kButtonClass[] = u"BUTTON";
inline constexpr char16_t kEditClass[] = u"EDIT";
inline constexpr char16_t kStaticClass[] = u"STATIC";
inline constexpr char16_t kListBoxClass[] = u"LISTBOX";
inline constexpr char16_t kComboBoxClass[] = u"COMBOBOX";
inline constexpr char16_t kDialogClass[] = u"Dialog";

// The id of a drop-down combo box's edit field, as the platform gives it.
inline constexpr int kComboEditId = 1001;

// Registers the dialog class and the standard control classes (idempotent). The boot calls it
// before any program runs; the dialog manager calls it too, for devices made without a boot.
void RegisterControlClasses();
ATOM RegisterStaticClass();
ATOM RegisterButtonClass();
ATOM RegisterEditClass();
ATOM RegisterListBoxClass();
ATOM RegisterComboBoxClass();
ATOM RegisterTabClass();
ATOM RegisterDialogClass();

// The top-level window a window belongs to (itself when it is top-level).
HWND TopLevelOf(HWND window);

// The class name of a window, upper-cased; empty when it is not a window.
std::u16string ClassOf(HWND window);
bool IsClass(HWND window, const char16_t* className);

// ---- State ------------------------------------------------------------------------------------
// The states are owned by a registry of the platform, not by the windows: a window whose thread
// ended goes without WM_NCDESTROY, and its state is then freed by the registry, when the next
// state is made.
void KeepState(HWND window, std::shared_ptr<void> state);
void ForgetState(HWND window);

template <class State>
State* StateOf(HWND window) {
    return reinterpret_cast<State*>(GetWindowLongW(window, 0));
}
template <class State>
State* MakeState(HWND window) {
    auto state = std::make_shared<State>();
    State* raw = state.get();
    KeepState(window, std::move(state));
    SetWindowLongW(window, 0, reinterpret_cast<LONG_PTR>(raw));
    return raw;
}
template <class State>
void DropState(HWND window) {
    SetWindowLongW(window, 0, 0);
    ForgetState(window);
}

// ---- Notifications ----------------------------------------------------------------------------
// WM_COMMAND to the control's parent: the id in the low word, the code in the high word.
void NotifyParent(HWND control, WORD code);
// A second tap within the device's double-tap time and a few pixels of the first.
class DoubleTap {
  public:
    // Takes a pen going down; true when it completes a double tap.
    bool Down(POINT at);

  private:
    DWORD time_ = 0;
    POINT at_{};
    bool armed_ = false;
};

// Statics and group boxes take no pen: they hand its messages to their parent, in its client
// coordinates, so that a dialog hears of a tap on its text. True when the message was one of
// the pen's.
bool PassPenToParent(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

// Left and top inclusive, right and bottom exclusive.
inline bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// The pen's point of a pen message, in the receiving window's client coordinates.
inline POINT PenPoint(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// ---- Drawing ----------------------------------------------------------------------------------
// The font a control draws with when its parent gave it none (WM_SETFONT).
HFONT DefaultFont();
// The brush the parent chooses with WM_CTLCOLOR* (it may also set the context's colours), else
// the default: the window colour, black text.
HBRUSH ControlBrush(HWND control, HDC dc, UINT message);
void FillSolid(HDC dc, const RECT& rect, COLORREF colour);
// A one-pixel frame along the inside of `rect`.
void FrameSolid(HDC dc, const RECT& rect, COLORREF colour);
// A dotted frame, every other pixel, along the inside of `rect`: the focus.
void DrawFocusFrame(HDC dc, const RECT& rect);
// A triangle pointing down (a drop-down button) or up, centred in `rect`.
void DrawArrow(HDC dc, const RECT& rect, bool down, COLORREF colour);
// The height of a line of text in the font.
LONG LineHeight(HFONT font);
// The advance from the start of `text` to the end of each character (entry i: after i + 1).
std::vector<LONG> Advances(HFONT font, const std::u16string& text);

// Holds a font selected into a context for the scope.
class SelectedFont {
  public:
    SelectedFont(HDC dc, HFONT font)
        : dc_(dc), old_(SelectObject(dc, font ? font : DefaultFont())) {}
    ~SelectedFont() { SelectObject(dc_, old_); }
    SelectedFont(const SelectedFont&) = delete;
    SelectedFont& operator=(const SelectedFont&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};

// ---- Items of list boxes and combo boxes ------------------------------------------------------
struct Item {
    std::u16string text;
    LPARAM data = 0;
};

// The list of a list box or a combo box and its single selection.
struct ItemList {
    std::vector<Item> items;
    int selection = -1;
    bool sorted = false;

    int Count() const { return static_cast<int>(items.size()); }
    bool Valid(int index) const { return index >= 0 && index < Count(); }
    // Adds at its sorted place (sorted lists, ignoring case) or at the end; returns its index.
    int Add(const std::u16string& text);
    // Inserts at `index` (-1: the end); returns the index, or -1 when `index` lies beyond it.
    int Insert(int index, const std::u16string& text);
    // Returns the count left, or -1.
    int Remove(int index);
    // The first item after `start` (wrapping round; -1: from the first) whose text starts with
    // (`exact`: is) `text`, ignoring case; -1 when none.
    int Find(int start, const std::u16string& text, bool exact) const;
};

// Copies an item's text into `buffer`; returns its length, or `error` for a bad index.
LRESULT CopyItemText(const ItemList& list, int index, LPARAM buffer, LRESULT error);

// ---- Private messages between a combo box and its dropped-down list --------------------------
// To a list box: it is the list of the combo box in wParam; it keeps the pen until it closes.
inline constexpr UINT kListOwnedByCombo = WM_USER + 0x3A0;
// From the list box to its combo box: the item in wParam was picked (-1: the list was left).
inline constexpr UINT kComboListPicked = WM_USER + 0x3A1;
// From the list box to its combo box: the selection moved to the item in wParam.
inline constexpr UINT kComboListMoved = WM_USER + 0x3A2;

// ---- The dialog manager (dialog.cpp) ----------------------------------------------------------
// The window is a dialog (of the dialog class).
bool IsDialog(HWND window);
// Auto radio buttons: checks `button` and clears the other radio buttons of its group.
void CheckInGroup(HWND button);

} // namespace gwes::controls
