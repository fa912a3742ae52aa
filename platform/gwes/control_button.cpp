// Buttons: push and default push buttons, check boxes and radio buttons (plain and automatic),
// group boxes and owner-drawn buttons. A button is pressed by the pen (it goes down inside and
// is lifted inside) or by the space key while it has the focus; the press is reported to the
// parent with BN_CLICKED, after an automatic check box or radio button has changed its state.
#include <algorithm>

#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

// The box of a check box and the circle of a radio button.
constexpr LONG kMarkSize = 13;
constexpr LONG kMarkGap = 4;

struct ButtonState {
    HFONT font = nullptr;
    UINT check = BST_UNCHECKED;
    bool pushed = false;   // shown pressed
    bool tracking = false; // the pen went down on the button and has not lifted
    bool spaceDown = false;
    bool focused = false;
    DoubleTap taps;
};

DWORD StyleOf(HWND button) {
    return static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE));
}

DWORD TypeOf(HWND button) {
    return StyleOf(button) & BS_TYPEMASK;
}

bool IsPush(DWORD type) {
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}
bool IsCheck(DWORD type) {
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
           type == BS_AUTO3STATE;
}
bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

std::u16string TextOf(HWND button) {
    WCHAR text[512] = {};
    const int length = GetWindowTextW(button, text, 512);
    return std::u16string(text, static_cast<size_t>(std::max(length, 0)));
}

void DrawText(HDC dc, const std::u16string& text, RECT area, UINT format, bool enabled) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format | DT_NOPREFIX);
}

void PaintOwnerDrawn(HWND button, HDC dc, const ButtonState& state, const RECT& client) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetWindowLongW(button, GWL_ID));
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                     (IsWindowEnabled(button) ? 0 : ODS_DISABLED);
    item.hwndItem = button;
    item.hDC = dc;
    item.rcItem = client;
    SendMessageW(GetParent(button), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

void PaintPush(HWND button, HDC dc, const ButtonState& state, RECT client, DWORD type) {
    const bool enabled = IsWindowEnabled(button);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    FillSolid(dc, client, GetSysColor(state.pushed ? COLOR_WINDOWFRAME : COLOR_BTNFACE));
    FrameSolid(dc, client, frame);
    if (type == BS_DEFPUSHBUTTON)
        FrameSolid(dc, RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1},
                   frame);
    const std::u16string text = TextOf(button);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, state.pushed ? GetSysColor(COLOR_BTNFACE)
                                  : GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT area = client;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (state.focused)
        DrawFocusFrame(dc,
                       RECT{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3});
}

void PaintMark(HWND button, HDC dc, const ButtonState& state, const RECT& client, DWORD type) {
    const bool enabled = IsWindowEnabled(button);
    const bool left = (StyleOf(button) & BS_LEFTTEXT) != 0;
    const LONG top = (client.bottom - kMarkSize) / 2;
    const LONG markLeft = left ? client.right - kMarkSize : 0;
    const RECT mark{markLeft, top, markLeft + kMarkSize, top + kMarkSize};
    const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    const COLORREF paper = GetSysColor(state.pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    if (IsRadio(type)) {
        HBRUSH brush = CreateSolidBrush(paper);
        HPEN pen = CreatePen(PS_SOLID, 1, ink);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
        if (state.check == BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(ink);
            SelectObject(dc, dot);
            Ellipse(dc, mark.left + 4, mark.top + 4, mark.right - 4, mark.bottom - 4);
            SelectObject(dc, brush);
            DeleteObject(dot);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pen);
    } else {
        FillSolid(dc, mark, paper);
        FrameSolid(dc, mark, ink);
        const COLORREF tick = state.check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : ink;
        if (state.check != BST_UNCHECKED) {
            // A tick: down from the left to the foot, then up to the right, two pixels thick.
            const LONG x0 = mark.left + 3;
            const LONG y0 = mark.top + 6;
            for (LONG i = 0; i < 3; ++i)
                FillSolid(dc, RECT{x0 + i, y0 + i, x0 + i + 1, y0 + i + 2}, tick);
            for (LONG i = 0; i < 5; ++i)
                FillSolid(dc, RECT{x0 + 3 + i, y0 + 1 - i, x0 + 4 + i, y0 + 3 - i}, tick);
        }
    }
    RECT text = client;
    if (left)
        text.right = mark.left - kMarkGap;
    else
        text.left = mark.right + kMarkGap;
    DrawText(dc, TextOf(button), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
    if (state.focused) {
        RECT focus = text;
        focus.left -= 1;
        DrawFocusFrame(dc, focus);
    }
}

void PaintGroup(HWND button, HDC dc, const RECT& client) {
    const std::u16string text = TextOf(button);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const LONG line = extent.cy / 2;
    const COLORREF ink = GetSysColor(COLOR_BTNSHADOW);
    FrameSolid(dc, RECT{client.left, client.top + line, client.right, client.bottom}, ink);
    if (!text.empty()) {
        const RECT label{client.left + 6, client.top, client.left + 10 + extent.cx,
                         client.top + extent.cy};
        FillRect(dc, &label, GetSysColorBrush(COLOR_WINDOW));
        DrawText(dc, text, RECT{label.left + 2, label.top, label.right, label.bottom},
                 DT_LEFT | DT_TOP | DT_SINGLELINE, IsWindowEnabled(button));
    }
}

void Paint(HWND button, ButtonState& state) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(button, &paint);
    if (!dc) {
        EndPaint(button, &paint);
        return;
    }
    RECT client{};
    GetClientRect(button, &client);
    const DWORD type = TypeOf(button);
    SelectedFont selected(dc, state.font);
    if (type == BS_OWNERDRAW) {
        PaintOwnerDrawn(button, dc, state, client);
    } else if (IsPush(type)) {
        PaintPush(button, dc, state, client, type);
    } else {
        const HBRUSH brush = ControlBrush(button, dc, WM_CTLCOLORBTN);
        FillRect(dc, &client, brush);
        if (type == BS_GROUPBOX)
            PaintGroup(button, dc, client);
        else
            PaintMark(button, dc, state, client, type);
    }
    EndPaint(button, &paint);
}

void SetPushed(HWND button, ButtonState& state, bool pushed) {
    if (state.pushed == pushed)
        return;
    state.pushed = pushed;
    InvalidateRect(button, nullptr, FALSE);
}

void SetCheck(HWND button, ButtonState& state, UINT check) {
    if (state.check == check)
        return;
    state.check = check;
    InvalidateRect(button, nullptr, FALSE);
}

// The press: automatic buttons change their state, then the parent hears of it.
void Click(HWND button, ButtonState& state) {
    switch (TypeOf(button)) {
    case BS_AUTOCHECKBOX:
        SetCheck(button, state, state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        break;
    case BS_AUTO3STATE:
        SetCheck(button, state, (state.check + 1) % 3);
        break;
    case BS_AUTORADIOBUTTON:
        CheckInGroup(button);
        break;
    default:
        break;
    }
    NotifyParent(button, BN_CLICKED);
}

LRESULT DialogCode(HWND button) {
    const DWORD type = TypeOf(button);
    if (type == BS_DEFPUSHBUTTON)
        return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    if (type == BS_PUSHBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    if (IsRadio(type))
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
    if (type == BS_GROUPBOX)
        return DLGC_STATIC;
    return DLGC_BUTTON;
}

LRESULT OnPen(HWND button, ButtonState& state, UINT message, LPARAM lParam) {
    RECT client{};
    GetClientRect(button, &client);
    const POINT at = PenPoint(lParam);
    switch (message) {
    case WM_LBUTTONDOWN:
        state.tracking = true;
        if (GetFocus() != button && (GetWindowLongW(button, GWL_STYLE) & WS_TABSTOP))
            SetFocus(button);
        SetCapture(button);
        SetPushed(button, state, true);
        if (state.taps.Down(at) && (StyleOf(button) & BS_NOTIFY))
            NotifyParent(button, BN_DOUBLECLICKED);
        break;
    case WM_MOUSEMOVE:
        if (state.tracking)
            SetPushed(button, state, Inside(client, at));
        break;
    case WM_LBUTTONUP:
        if (!state.tracking)
            break;
        state.tracking = false;
        ReleaseCapture();
        SetPushed(button, state, false);
        if (Inside(client, at))
            Click(button, state);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    ButtonState* state = StateOf<ButtonState>(button);
    switch (message) {
    case WM_NCCREATE:
        MakeState<ButtonState>(button);
        return DefWindowProcW(button, message, wParam, lParam);
    case WM_NCDESTROY:
        DropState<ButtonState>(button);
        return 0;
    case WM_SETFONT:
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(button, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT: {
        const LRESULT done = DefWindowProcW(button, message, wParam, lParam);
        InvalidateRect(button, nullptr, TRUE);
        return done;
    }
    case WM_ENABLE:
        InvalidateRect(button, nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(button, *state);
        return 0;
    case WM_GETDLGCODE:
        return DialogCode(button);
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(button, nullptr, FALSE);
        if (StyleOf(button) & BS_NOTIFY)
            NotifyParent(button, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        state->spaceDown = false;
        SetPushed(button, *state, state->tracking && state->pushed);
        InvalidateRect(button, nullptr, FALSE);
        if (StyleOf(button) & BS_NOTIFY)
            NotifyParent(button, BN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
        if (TypeOf(button) == BS_GROUPBOX) {
            PassPenToParent(button, message, wParam, lParam);
            return 0;
        }
        return OnPen(button, *state, message, lParam);
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && TypeOf(button) != BS_GROUPBOX) {
            state->spaceDown = true;
            SetPushed(button, *state, true);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && state->spaceDown) {
            state->spaceDown = false;
            SetPushed(button, *state, false);
            Click(button, *state);
        }
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(button))
            Click(button, *state);
        return 0;
    case BM_GETCHECK:
        return IsCheck(TypeOf(button)) || IsRadio(TypeOf(button)) ? state->check : BST_UNCHECKED;
    case BM_SETCHECK: {
        const DWORD type = TypeOf(button);
        UINT check = static_cast<UINT>(wParam);
        if (check > BST_INDETERMINATE ||
            (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE))
            check = BST_CHECKED;
        if (IsCheck(type) || IsRadio(type))
            SetCheck(button, *state, check);
        return 0;
    }
    case BM_GETSTATE:
        return state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        SetPushed(button, *state, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        const auto style = static_cast<DWORD>(GetWindowLongW(button, GWL_STYLE));
        SetWindowLongW(
            button, GWL_STYLE,
            static_cast<LONG>((style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF)));
        if (LOWORD(lParam))
            InvalidateRect(button, nullptr, TRUE);
        return 0;
    }
    default:
        return DefWindowProcW(button, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterButtonClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = ButtonProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = kButtonClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
