// List boxes with one selected item: chosen by the pen (a double tap is reported too) or the
// arrow keys, scrolled by the keys, by dragging past the edges and by the scroll bar. With
// LBS_NOTIFY the parent hears LBN_SELCHANGE when the user changes the selection and
// LBN_DBLCLK for a double tap. A list box also serves as the dropped-down list of a combo box,
// which it then tells of every choice instead of its parent.
#include <algorithm>

#include "boot.h"
#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

constexpr LONG kScrollBarWidth = 13;

struct ListState {
    HFONT font = nullptr;
    ItemList list;
    int top = 0;
    LONG itemHeight = 0; // 0: the font's line height and a little room
    bool focused = false;
    bool tracking = false;
    bool scrollBar = false; // drawn inside the client area, along its right edge
    int selectionAtDown = -1;
    HWND combo = nullptr; // the combo box whose dropped-down list this is
    DoubleTap taps;
};

DWORD StyleOf(HWND list) {
    return static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE));
}

LONG ItemHeight(const ListState& s) {
    return s.itemHeight > 0 ? s.itemHeight : LineHeight(s.font) + 2;
}

RECT RowsArea(HWND list, const ListState& s) {
    RECT client{};
    GetClientRect(list, &client);
    if (s.scrollBar)
        client.right = std::max(client.left, client.right - kScrollBarWidth);
    return client;
}

int VisibleRows(HWND list, const ListState& s) {
    const RECT rows = RowsArea(list, s);
    return std::max<int>(1, static_cast<int>((rows.bottom - rows.top) / ItemHeight(s)));
}

int LastTop(HWND list, const ListState& s) {
    return std::max(0, s.list.Count() - VisibleRows(list, s));
}

void SetTop(HWND list, ListState& s, int top) {
    top = std::clamp(top, 0, LastTop(list, s));
    if (top != s.top) {
        s.top = top;
        InvalidateRect(list, nullptr, FALSE);
    }
}

void ShowItem(HWND list, ListState& s, int index) {
    if (!s.list.Valid(index))
        return;
    if (index < s.top)
        SetTop(list, s, index);
    else if (index >= s.top + VisibleRows(list, s))
        SetTop(list, s, index - VisibleRows(list, s) + 1);
}

void Select(HWND list, ListState& s, int index) {
    if (index != -1 && !s.list.Valid(index))
        index = -1;
    if (s.list.selection != index) {
        s.list.selection = index;
        InvalidateRect(list, nullptr, FALSE);
    }
    ShowItem(list, s, index);
}

// The user changed the selection.
void Chosen(HWND list, ListState& s) {
    if (s.combo)
        SendMessageW(s.combo, kComboListMoved, static_cast<WPARAM>(s.list.selection), 0);
    else if (StyleOf(list) & LBS_NOTIFY)
        NotifyParent(list, LBN_SELCHANGE);
}

void PaintScrollBar(HDC dc, HWND list, const ListState& s) {
    RECT client{};
    GetClientRect(list, &client);
    const RECT bar{client.right - kScrollBarWidth, client.top, client.right, client.bottom};
    FillSolid(dc, bar, GetSysColor(COLOR_SCROLLBAR));
    const RECT up{bar.left, bar.top, bar.right, bar.top + kScrollBarWidth};
    const RECT down{bar.left, bar.bottom - kScrollBarWidth, bar.right, bar.bottom};
    for (const RECT& button : {up, down}) {
        FillSolid(dc, button, GetSysColor(COLOR_BTNFACE));
        FrameSolid(dc, button, GetSysColor(COLOR_WINDOWFRAME));
    }
    DrawArrow(dc, up, false, GetSysColor(COLOR_BTNTEXT));
    DrawArrow(dc, down, true, GetSysColor(COLOR_BTNTEXT));
    const int count = s.list.Count();
    const int rows = VisibleRows(list, s);
    const LONG track = down.top - up.bottom;
    if (count > rows && track > 4) {
        const LONG length = std::max<LONG>(6, track * rows / count);
        const LONG start = up.bottom + (track - length) * s.top / std::max(1, count - rows);
        const RECT thumb{bar.left, start, bar.right, start + length};
        FillSolid(dc, thumb, GetSysColor(COLOR_BTNFACE));
        FrameSolid(dc, thumb, GetSysColor(COLOR_WINDOWFRAME));
    }
}

void Paint(HWND list, ListState& s) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(list, &paint);
    if (!dc) {
        EndPaint(list, &paint);
        return;
    }
    const RECT rows = RowsArea(list, s);
    const HBRUSH brush = ControlBrush(list, dc, WM_CTLCOLORLISTBOX);
    FillRect(dc, &rows, brush);
    const COLORREF text = GetTextColor(dc);
    SelectedFont selected(dc, s.font);
    SetBkMode(dc, TRANSPARENT);
    const LONG height = ItemHeight(s);
    const bool enabled = IsWindowEnabled(list);
    for (int i = s.top; i < s.list.Count(); ++i) {
        const LONG y = rows.top + (i - s.top) * height;
        if (y >= rows.bottom)
            break;
        RECT row{rows.left, y, rows.right, y + height};
        const bool chosen = i == s.list.selection;
        if (chosen)
            FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                         : chosen ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                  : text);
        const std::u16string& item = s.list.items[static_cast<size_t>(i)].text;
        RECT area{row.left + 2, row.top, row.right - 2, row.bottom};
        DrawTextW(dc, item.c_str(), static_cast<int>(item.size()), &area,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (chosen && s.focused)
            DrawFocusFrame(dc, row);
    }
    if (s.scrollBar)
        PaintScrollBar(dc, list, s);
    EndPaint(list, &paint);
}

int RowAt(HWND list, const ListState& s, POINT at) {
    const RECT rows = RowsArea(list, s);
    if (at.y < rows.top)
        return s.top - 1;
    return s.top + static_cast<int>((at.y - rows.top) / ItemHeight(s));
}

// A tap on the scroll bar: the arrows scroll by a line, the track above or below the thumb by
// a page.
void TapScrollBar(HWND list, ListState& s, POINT at) {
    RECT client{};
    GetClientRect(list, &client);
    const int rows = VisibleRows(list, s);
    if (at.y < client.top + kScrollBarWidth)
        SetTop(list, s, s.top - 1);
    else if (at.y >= client.bottom - kScrollBarWidth)
        SetTop(list, s, s.top + 1);
    else if (at.y < (client.top + client.bottom) / 2)
        SetTop(list, s, s.top - rows);
    else
        SetTop(list, s, s.top + rows);
}

void PenDown(HWND list, ListState& s, POINT at) {
    RECT client{};
    GetClientRect(list, &client);
    if (s.combo && !Inside(client, at)) {
        // A tap outside a dropped-down list closes it without a choice.
        SendMessageW(s.combo, kComboListPicked, static_cast<WPARAM>(-1), 0);
        return;
    }
    if (!s.combo && GetFocus() != list)
        SetFocus(list);
    if (s.scrollBar && at.x >= client.right - kScrollBarWidth) {
        TapScrollBar(list, s, at);
        return;
    }
    const bool twice = s.taps.Down(at);
    const int row = RowAt(list, s, at);
    s.tracking = true;
    s.selectionAtDown = s.list.selection;
    if (s.list.Valid(row))
        Select(list, s, row);
    if (s.list.selection != s.selectionAtDown) {
        Chosen(list, s);
        s.selectionAtDown = s.list.selection;
    }
    if (twice && s.list.Valid(row) && !s.combo && (StyleOf(list) & LBS_NOTIFY))
        NotifyParent(list, LBN_DBLCLK);
}

void PenMove(HWND list, ListState& s, POINT at) {
    if (!s.tracking)
        return;
    // Dragging past the top or the bottom scrolls the list along.
    const int row = std::clamp(RowAt(list, s, at), 0, std::max(0, s.list.Count() - 1));
    if (s.list.Valid(row))
        Select(list, s, row);
    if (s.list.selection != s.selectionAtDown) {
        Chosen(list, s);
        s.selectionAtDown = s.list.selection;
    }
}

void PenUp(HWND list, ListState& s, POINT at) {
    if (!s.tracking)
        return;
    s.tracking = false;
    RECT client{};
    GetClientRect(list, &client);
    if (s.combo && Inside(RowsArea(list, s), at) && s.list.Valid(RowAt(list, s, at)))
        SendMessageW(s.combo, kComboListPicked, static_cast<WPARAM>(s.list.selection), 0);
}

void OnKey(HWND list, ListState& s, WPARAM key) {
    const int count = s.list.Count();
    if (count == 0)
        return;
    const int page = VisibleRows(list, s);
    const int current = s.list.selection;
    int next = current;
    switch (key) {
    case VK_UP:
        next = current < 0 ? 0 : std::max(0, current - 1);
        break;
    case VK_DOWN:
        next = current < 0 ? 0 : std::min(count - 1, current + 1);
        break;
    case VK_PRIOR:
        next = std::max(0, (current < 0 ? 0 : current) - page);
        break;
    case VK_NEXT:
        next = std::min(count - 1, (current < 0 ? 0 : current) + page);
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
    Select(list, s, next);
    Chosen(list, s);
}

LRESULT OnListMessage(HWND list, ListState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto index = static_cast<int>(wParam);
    const auto text = [&] {
        const auto* chars = reinterpret_cast<LPCWSTR>(lParam);
        return std::u16string(chars ? chars : u"");
    };
    switch (message) {
    case LB_ADDSTRING: {
        const int at = s.list.Add(text());
        InvalidateRect(list, nullptr, FALSE);
        return at;
    }
    case LB_INSERTSTRING: {
        const int at = s.list.Insert(index, text());
        InvalidateRect(list, nullptr, FALSE);
        return at < 0 ? LB_ERR : at;
    }
    case LB_DELETESTRING: {
        const int left = s.list.Remove(index);
        SetTop(list, s, s.top);
        InvalidateRect(list, nullptr, FALSE);
        return left < 0 ? LB_ERR : left;
    }
    case LB_RESETCONTENT:
        s.list.items.clear();
        s.list.selection = -1;
        s.top = 0;
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case LB_SETCURSEL:
        Select(list, s, index);
        return s.list.Valid(index) ? index : LB_ERR;
    case LB_GETCURSEL:
        return s.list.selection;
    case LB_GETSEL:
        return s.list.Valid(index) ? (index == s.list.selection ? 1 : 0) : LB_ERR;
    case LB_GETTEXT:
        return CopyItemText(s.list, index, lParam, LB_ERR);
    case LB_GETTEXTLEN:
        return CopyItemText(s.list, index, 0, LB_ERR);
    case LB_GETCOUNT:
        return s.list.Count();
    case LB_FINDSTRING:
        return s.list.Find(index, text(), false);
    case LB_FINDSTRINGEXACT:
        return s.list.Find(index, text(), true);
    case LB_SELECTSTRING: {
        const int found = s.list.Find(index, text(), false);
        if (found >= 0)
            Select(list, s, found);
        return found;
    }
    case LB_GETITEMDATA:
        return s.list.Valid(index) ? s.list.items[static_cast<size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
        if (!s.list.Valid(index))
            return LB_ERR;
        s.list.items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case LB_GETTOPINDEX:
        return s.top;
    case LB_SETTOPINDEX:
        if (!s.list.Valid(index) && !(index == 0 && s.list.Count() == 0))
            return LB_ERR;
        SetTop(list, s, index);
        return 0;
    case LB_GETITEMRECT: {
        if (!s.list.Valid(index))
            return LB_ERR;
        const RECT rows = RowsArea(list, s);
        const LONG y = rows.top + (index - s.top) * ItemHeight(s);
        if (auto* out = reinterpret_cast<RECT*>(lParam))
            *out = RECT{rows.left, y, rows.right, y + ItemHeight(s)};
        return 1;
    }
    case LB_SETITEMHEIGHT:
        if (LOWORD(lParam) == 0 || LOWORD(lParam) > 255)
            return LB_ERR;
        s.itemHeight = LOWORD(lParam);
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case LB_GETITEMHEIGHT:
        return ItemHeight(s);
    default:
        return DefWindowProcW(list, message, wParam, lParam);
    }
}

LRESULT CALLBACK ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    ListState* s = StateOf<ListState>(list);
    switch (message) {
    case WM_NCCREATE: {
        ListState* made = MakeState<ListState>(list);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        made->list.sorted = (create->style & LBS_SORT) != 0;
        return DefWindowProcW(list, message, wParam, lParam);
    }
    case WM_CREATE: {
        // The scroll bar is the list's own, drawn in its client area.
        const auto style = static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE));
        if (style & WS_VSCROLL) {
            s->scrollBar = true;
            SetWindowLongW(list, GWL_STYLE,
                           static_cast<LONG>(style & ~static_cast<DWORD>(WS_VSCROLL)));
        }
        return 0;
    }
    case WM_NCDESTROY:
        DropState<ListState>(list);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case kListOwnedByCombo:
        s->combo = reinterpret_cast<HWND>(wParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(list, nullptr, FALSE);
        if (StyleOf(list) & LBS_NOTIFY)
            NotifyParent(list, s->focused ? LBN_SETFOCUS : LBN_KILLFOCUS);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
        OnKey(list, *s, wParam);
        return 0;
    case WM_LBUTTONDOWN:
        PenDown(list, *s, PenPoint(lParam));
        return 0;
    case WM_MOUSEMOVE:
        PenMove(list, *s, PenPoint(lParam));
        return 0;
    case WM_LBUTTONUP:
        PenUp(list, *s, PenPoint(lParam));
        return 0;
    case WM_VSCROLL: {
        const int rows = VisibleRows(list, *s);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            SetTop(list, *s, s->top - 1);
            break;
        case SB_LINEDOWN:
            SetTop(list, *s, s->top + 1);
            break;
        case SB_PAGEUP:
            SetTop(list, *s, s->top - rows);
            break;
        case SB_PAGEDOWN:
            SetTop(list, *s, s->top + rows);
            break;
        case SB_THUMBPOSITION:
            SetTop(list, *s, static_cast<short>(HIWORD(wParam)));
            break;
        case SB_TOP:
            SetTop(list, *s, 0);
            break;
        case SB_BOTTOM:
            SetTop(list, *s, LastTop(list, *s));
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_SIZE:
        SetTop(list, *s, s->top);
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_ENABLE:
        InvalidateRect(list, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(list, *s);
        return 0;
    default:
        return OnListMessage(list, *s, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterListBoxClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = ListBoxProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = kListBoxClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
