// Combo boxes: a field with a button that drops down a list. CBS_DROPDOWNLIST shows the chosen
// item in the field; CBS_DROPDOWN has an edit field (child id 1001) that the user may also type
// into. The height a template gives a combo box is that of the field and the dropped list
// together; the control itself keeps the field's height.
//
// The dropped-down list is a list box of its own, a pop-up window that takes no activation
// and holds the pen while it shows: a tap on an item chooses it, a tap anywhere else closes
// the list. Notifications to the parent: CBN_DROPDOWN before the list shows; CBN_SELCHANGE
// when the selection moves; when the list closes with a choice CBN_SELENDOK, without one
// CBN_SELENDCANCEL, then CBN_CLOSEUP; CBN_EDITUPDATE and CBN_EDITCHANGE when the user changes
// the edit field's text; CBN_SETFOCUS and CBN_KILLFOCUS.
#include <algorithm>

#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

constexpr LONG kButtonWidth = 15;
// The key that drops a combo box's list down and closes it again.
constexpr WPARAM kDropKey = 0x73; // F4

struct ComboState {
    HFONT font = nullptr;
    ItemList list;
    HWND edit = nullptr;
    HWND dropped = nullptr; // the list while it shows
    int selectionAtDrop = -1;
    LONG droppedHeight = 0; // the template's height: field and list
    bool focused = false;
    bool quiet = false; // the program sets the field's text: the parent is not told
};

DWORD StyleOf(HWND combo) {
    return static_cast<DWORD>(GetWindowLongW(combo, GWL_STYLE));
}

bool HasEdit(HWND combo) {
    return (StyleOf(combo) & 0x3) == CBS_DROPDOWN || (StyleOf(combo) & 0x3) == CBS_SIMPLE;
}

LONG FieldHeight(const ComboState& s) {
    return LineHeight(s.font) + 8;
}

LONG ItemHeight(const ComboState& s) {
    return LineHeight(s.font) + 2;
}

void Layout(HWND combo, ComboState& s) {
    RECT r{};
    GetWindowRect(combo, &r);
    const LONG height = FieldHeight(s);
    if (r.bottom - r.top != height)
        SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (s.edit) {
        RECT client{};
        GetClientRect(combo, &client);
        MoveWindow(s.edit, 2, 2, std::max<LONG>(0, client.right - kButtonWidth - 3),
                   std::max<LONG>(0, client.bottom - 4), TRUE);
    }
}

// Puts a text into the edit field without telling the parent.
void SetFieldText(HWND /*combo*/, ComboState& s, const std::u16string& text) {
    if (!s.edit)
        return;
    s.quiet = true;
    SetWindowTextW(s.edit, text.c_str());
    s.quiet = false;
}

// The selection's text goes into the field (an edit field, or the field drawn by the combo box).
void ShowSelection(HWND combo, ComboState& s) {
    const std::u16string text = s.list.Valid(s.list.selection)
                                    ? s.list.items[static_cast<size_t>(s.list.selection)].text
                                    : std::u16string();
    if (s.edit) {
        SetFieldText(combo, s, text);
        SendMessageW(s.edit, EM_SETSEL, 0, -1);
    } else {
        DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    InvalidateRect(combo, nullptr, FALSE);
}

void SetSelection(HWND combo, ComboState& s, int index) {
    s.list.selection = s.list.Valid(index) ? index : -1;
    if (s.dropped)
        SendMessageW(s.dropped, LB_SETCURSEL, static_cast<WPARAM>(s.list.selection), 0);
    ShowSelection(combo, s);
}

void Notify(HWND combo, WORD code) {
    NotifyParent(combo, code);
}

void CloseUp(HWND combo, ComboState& s, bool chosen) {
    if (!s.dropped)
        return;
    const HWND list = s.dropped;
    s.dropped = nullptr;
    ReleaseCapture();
    DestroyWindow(list);
    if (!chosen && s.list.selection != s.selectionAtDrop)
        SetSelection(combo, s, s.selectionAtDrop);
    Notify(combo, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    Notify(combo, CBN_CLOSEUP);
    InvalidateRect(combo, nullptr, FALSE);
}

// The dropped list's place on the screen: below the field, or above it when it would leave the
// screen there.
RECT DroppedPlace(HWND combo, const ComboState& s) {
    RECT field{};
    GetWindowRect(combo, &field);
    const LONG rows = std::max(1, s.list.Count());
    const LONG room =
        std::max<LONG>(ItemHeight(s) + 2, s.droppedHeight - (field.bottom - field.top));
    const LONG height = std::min<LONG>(rows * ItemHeight(s) + 2, room);
    const LONG screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (field.bottom + height > screenHeight && field.top - height >= 0)
        return RECT{field.left, field.top - height, field.right, field.top};
    return RECT{field.left, field.bottom, field.right, field.bottom + height};
}

void DropDown(HWND combo, ComboState& s) {
    if (s.dropped)
        return;
    Notify(combo, CBN_DROPDOWN);
    const RECT place = DroppedPlace(combo, s);
    const RECT field = [&] {
        RECT r{};
        GetWindowRect(combo, &r);
        return r;
    }();
    const LONG rows = (place.bottom - place.top - 2) / ItemHeight(s);
    const DWORD scroll = s.list.Count() > rows ? WS_VSCROLL : 0;
    HWND owner = TopLevelOf(combo);
    const HWND list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kListBoxClass, nullptr,
                                      WS_POPUP | WS_BORDER | scroll, place.left, place.top,
                                      field.right - field.left, place.bottom - place.top, owner,
                                      nullptr, nullptr, nullptr);
    if (!list)
        return;
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), FALSE);
    for (const Item& item : s.list.items)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(s.list.selection), 0);
    SendMessageW(list, kListOwnedByCombo, reinterpret_cast<WPARAM>(combo), 0);
    s.dropped = list;
    s.selectionAtDrop = s.list.selection;
    ShowWindow(list, SW_SHOWNA);
    SetCapture(list);
    InvalidateRect(combo, nullptr, FALSE);
}

// Moves the selection by a key: in the dropped list, or in the closed field (where the move is
// a choice made at once).
void OnKey(HWND combo, ComboState& s, WPARAM key) {
    const int count = s.list.Count();
    if (key == kDropKey || (key == VK_SPACE && !s.edit)) {
        if (s.dropped)
            CloseUp(combo, s, true);
        else
            DropDown(combo, s);
        return;
    }
    if (s.dropped && key == VK_RETURN) {
        CloseUp(combo, s, true);
        return;
    }
    if (s.dropped && key == VK_ESCAPE) {
        CloseUp(combo, s, false);
        return;
    }
    if (count == 0)
        return;
    const int current = s.list.selection;
    int next = current;
    switch (key) {
    case VK_UP:
    case VK_PRIOR:
        next = current < 0 ? 0 : std::max(0, current - 1);
        break;
    case VK_DOWN:
    case VK_NEXT:
        next = current < 0 ? 0 : std::min(count - 1, current + 1);
        break;
    case VK_HOME:
        next = 0;
        break;
    case VK_END:
        next = count - 1;
        break;
    default:
        return;
    }
    if (next == current)
        return;
    SetSelection(combo, s, next);
    Notify(combo, CBN_SELCHANGE);
    if (!s.dropped)
        Notify(combo, CBN_SELENDOK);
}

void Paint(HWND combo, ComboState& s) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(combo, &paint);
    if (!dc) {
        EndPaint(combo, &paint);
        return;
    }
    RECT client{};
    GetClientRect(combo, &client);
    const bool enabled = IsWindowEnabled(combo);
    const HBRUSH brush = ControlBrush(combo, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    FillRect(dc, &client, brush);
    FrameSolid(dc, client, GetSysColor(COLOR_WINDOWFRAME));
    const RECT button{client.right - kButtonWidth, client.top, client.right, client.bottom};
    FillSolid(dc, RECT{button.left + 1, button.top + 1, button.right - 1, button.bottom - 1},
              GetSysColor(s.dropped ? COLOR_WINDOWFRAME : COLOR_BTNFACE));
    FillSolid(dc, RECT{button.left, button.top, button.left + 1, button.bottom},
              GetSysColor(COLOR_WINDOWFRAME));
    DrawArrow(dc, button, true,
              GetSysColor(s.dropped ? COLOR_BTNFACE
                          : enabled ? COLOR_BTNTEXT
                                    : COLOR_GRAYTEXT));
    if (!s.edit) {
        SelectedFont selected(dc, s.font);
        RECT field{client.left + 2, client.top + 2, button.left - 1, client.bottom - 2};
        const bool highlight = s.focused && !s.dropped;
        if (highlight)
            FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!enabled    ? COLOR_GRAYTEXT
                                     : highlight ? COLOR_HIGHLIGHTTEXT
                                                 : COLOR_WINDOWTEXT));
        if (s.list.Valid(s.list.selection)) {
            const std::u16string& text = s.list.items[static_cast<size_t>(s.list.selection)].text;
            RECT area{field.left + 2, field.top, field.right, field.bottom};
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                      DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (highlight)
            DrawFocusFrame(dc, field);
    }
    EndPaint(combo, &paint);
}

// Focus arrives or leaves the combo box as a whole (itself or its edit field).
void FocusChanged(HWND combo, ComboState& s, bool focused, HWND other) {
    if (!focused && other && (other == combo || other == s.edit || other == s.dropped))
        return;
    if (s.focused == focused)
        return;
    s.focused = focused;
    if (!focused)
        CloseUp(combo, s, false);
    InvalidateRect(combo, nullptr, FALSE);
    Notify(combo, focused ? CBN_SETFOCUS : CBN_KILLFOCUS);
}

LRESULT OnComboMessage(HWND combo, ComboState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto index = static_cast<int>(wParam);
    const auto text = [&] {
        const auto* chars = reinterpret_cast<LPCWSTR>(lParam);
        return std::u16string(chars ? chars : u"");
    };
    switch (message) {
    case CB_ADDSTRING:
        return s.list.Add(text());
    case CB_INSERTSTRING: {
        const int at = s.list.Insert(index, text());
        return at < 0 ? CB_ERR : at;
    }
    case CB_DELETESTRING: {
        const bool wasSelected = index == s.list.selection;
        const int left = s.list.Remove(index);
        if (wasSelected && left >= 0 && !s.edit)
            ShowSelection(combo, s);
        return left < 0 ? CB_ERR : left;
    }
    case CB_RESETCONTENT:
        s.list.items.clear();
        s.list.selection = -1;
        if (!s.edit)
            ShowSelection(combo, s);
        return CB_OKAY;
    case CB_GETCOUNT:
        return s.list.Count();
    case CB_GETCURSEL:
        return s.list.selection;
    case CB_SETCURSEL:
        SetSelection(combo, s, index);
        return s.list.Valid(index) ? index : CB_ERR;
    case CB_GETLBTEXT:
        return CopyItemText(s.list, index, lParam, CB_ERR);
    case CB_GETLBTEXTLEN:
        return CopyItemText(s.list, index, 0, CB_ERR);
    case CB_FINDSTRING:
        return s.list.Find(index, text(), false);
    case CB_FINDSTRINGEXACT:
        return s.list.Find(index, text(), true);
    case CB_SELECTSTRING: {
        const int found = s.list.Find(index, text(), false);
        if (found >= 0)
            SetSelection(combo, s, found);
        return found;
    }
    case CB_GETITEMDATA:
        return s.list.Valid(index) ? s.list.items[static_cast<size_t>(index)].data : CB_ERR;
    case CB_SETITEMDATA:
        if (!s.list.Valid(index))
            return CB_ERR;
        s.list.items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case CB_SHOWDROPDOWN:
        if (wParam)
            DropDown(combo, s);
        else
            CloseUp(combo, s, false);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return s.dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
        if (auto* out = reinterpret_cast<RECT*>(lParam)) {
            GetWindowRect(combo, out);
            out->bottom = out->top + std::max<LONG>(s.droppedHeight, out->bottom - out->top);
        }
        return TRUE;
    }
    case CB_LIMITTEXT:
        if (!s.edit)
            return CB_ERR;
        SendMessageW(s.edit, EM_LIMITTEXT, wParam, 0);
        return TRUE;
    case CB_GETEDITSEL:
        return s.edit ? SendMessageW(s.edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!s.edit)
            return CB_ERR;
        SendMessageW(s.edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<short>(HIWORD(lParam)));
        return TRUE;
    default:
        return DefWindowProcW(combo, message, wParam, lParam);
    }
}

LRESULT CALLBACK ComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboState* s = StateOf<ComboState>(combo);
    switch (message) {
    case WM_NCCREATE: {
        ComboState* made = MakeState<ComboState>(combo);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        made->list.sorted = (create->style & CBS_SORT) != 0;
        made->droppedHeight = create->cy;
        DefWindowProcW(combo, message, wParam, lParam);
        // The combo box's text is that of its field: it starts empty.
        DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        return TRUE;
    }
    case WM_CREATE: {
        // WS_VSCROLL is for the dropped list, which scrolls when it must: the field has none.
        const auto style = static_cast<DWORD>(GetWindowLongW(combo, GWL_STYLE));
        if (style & WS_VSCROLL)
            SetWindowLongW(combo, GWL_STYLE,
                           static_cast<LONG>(style & ~static_cast<DWORD>(WS_VSCROLL)));
        if (HasEdit(combo)) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            s->edit = CreateWindowExW(0, kEditClass, nullptr,
                                      WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0, combo,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kComboEditId)),
                                      create->hInstance, nullptr);
            if (!s->edit)
                return -1;
        }
        Layout(combo, *s);
        return 0;
    }
    case WM_NCDESTROY:
        DropState<ComboState>(combo);
        return 0;
    case WM_DESTROY:
        if (s->dropped) {
            ReleaseCapture();
            DestroyWindow(s->dropped);
            s->dropped = nullptr;
        }
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (s->edit)
            SendMessageW(s->edit, WM_SETFONT, wParam, lParam);
        Layout(combo, *s);
        if (LOWORD(lParam))
            InvalidateRect(combo, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SIZE:
        if (s->edit) {
            RECT client{};
            GetClientRect(combo, &client);
            MoveWindow(s->edit, 2, 2, std::max<LONG>(0, client.right - kButtonWidth - 3),
                       std::max<LONG>(0, client.bottom - 4), TRUE);
        }
        return 0;
    case WM_SETTEXT: {
        const auto* chars = reinterpret_cast<LPCWSTR>(lParam);
        const std::u16string text(chars ? chars : u"");
        if (s->edit) {
            SetFieldText(combo, *s, text);
            return TRUE;
        }
        const int found = s->list.Find(-1, text, true);
        if (found < 0)
            return CB_ERR;
        SetSelection(combo, *s, found);
        return TRUE;
    }
    case WM_COMMAND:
        if (s->edit && reinterpret_cast<HWND>(lParam) == s->edit) {
            switch (HIWORD(wParam)) {
            case EN_UPDATE: {
                // The field's text is the combo box's: copied before the parent hears of it.
                WCHAR text[1024] = {};
                GetWindowTextW(s->edit, text, 1024);
                DefWindowProcW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
                if (!s->quiet)
                    Notify(combo, CBN_EDITUPDATE);
                break;
            }
            case EN_CHANGE:
                if (!s->quiet)
                    Notify(combo, CBN_EDITCHANGE);
                break;
            case EN_SETFOCUS:
                FocusChanged(combo, *s, true, nullptr);
                break;
            case EN_KILLFOCUS:
                FocusChanged(combo, *s, false, GetFocus());
                break;
            default:
                break;
            }
        }
        return 0;
    case kComboListMoved:
        if (static_cast<int>(wParam) != s->list.selection) {
            s->list.selection = static_cast<int>(wParam);
            ShowSelection(combo, *s);
            Notify(combo, CBN_SELCHANGE);
        }
        return 0;
    case kComboListPicked:
        if (static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) != s->list.selection) {
            s->list.selection = static_cast<int>(wParam);
            ShowSelection(combo, *s);
            Notify(combo, CBN_SELCHANGE);
        }
        CloseUp(combo, *s, static_cast<int>(wParam) >= 0);
        return 0;
    case WM_SETFOCUS:
        if (s->edit) {
            SetFocus(s->edit);
            SendMessageW(s->edit, EM_SETSEL, 0, -1);
        } else {
            FocusChanged(combo, *s, true, nullptr);
        }
        return 0;
    case WM_KILLFOCUS:
        if (!s->edit)
            FocusChanged(combo, *s, false, reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_GETDLGCODE:
        return s->dropped ? DLGC_WANTALLKEYS | DLGC_WANTARROWS : DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        OnKey(combo, *s, wParam);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != combo && GetFocus() != s->edit)
            SetFocus(combo);
        if (s->dropped)
            CloseUp(combo, *s, true);
        else
            DropDown(combo, *s);
        return 0;
    }
    case WM_ENABLE:
        if (s->edit)
            EnableWindow(s->edit, wParam ? TRUE : FALSE);
        if (!wParam)
            CloseUp(combo, *s, false);
        InvalidateRect(combo, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(combo, *s);
        return 0;
    default:
        return OnComboMessage(combo, *s, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterComboBoxClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = ComboProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = kComboBoxClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
