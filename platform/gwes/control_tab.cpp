// Tab controls: a row of tabs along the top of a body in which the program places its pages
// (child windows of the tab control). A tap on a tab or the left and right keys select it; the
// parent is asked first with TCN_SELCHANGING (an answer of TRUE keeps the tab) and told after
// with TCN_SELCHANGE, both through WM_NOTIFY. TCM_SETCURSEL selects without telling.
#include <algorithm>

#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

constexpr LONG kTabPadding = 6;

struct Tab {
    std::u16string text;
    LPARAM data = 0;
};

struct TabState {
    HFONT font = nullptr;
    std::vector<Tab> tabs;
    int selection = -1;
    bool focused = false;
};

int Count(const TabState& s) {
    return static_cast<int>(s.tabs.size());
}

LONG RowHeight(const TabState& s) {
    return LineHeight(s.font) + 7;
}

// The tabs' rectangles, left to right, each as wide as its text and some room.
std::vector<RECT> TabRects(const TabState& s) {
    std::vector<RECT> rects;
    LONG x = 0;
    const LONG height = RowHeight(s);
    for (const Tab& tab : s.tabs) {
        const std::vector<LONG> ends = Advances(s.font, tab.text);
        const LONG width = (ends.empty() ? 0 : ends.back()) + 2 * kTabPadding;
        rects.push_back(RECT{x, 0, x + width, height});
        x += width - 1;
    }
    return rects;
}

bool Notify(HWND control, UINT code) {
    NMHDR header{};
    header.hwndFrom = control;
    header.idFrom = static_cast<UINT_PTR>(GetWindowLongW(control, GWL_ID));
    header.code = code;
    const HWND parent = GetParent(control);
    return parent &&
           SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The user chose tab `index`.
void Choose(HWND control, TabState& s, int index) {
    if (index < 0 || index >= Count(s) || index == s.selection)
        return;
    if (Notify(control, TCN_SELCHANGING))
        return;
    s.selection = index;
    InvalidateRect(control, nullptr, FALSE);
    Notify(control, TCN_SELCHANGE);
}

void Paint(HWND control, TabState& s) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    if (!dc) {
        EndPaint(control, &paint);
        return;
    }
    RECT client{};
    GetClientRect(control, &client);
    const HBRUSH brush = ControlBrush(control, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &client, brush);
    const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
    const LONG row = RowHeight(s);
    // The body, its top edge broken by the selected tab.
    FrameSolid(dc, RECT{client.left, row - 1, client.right, client.bottom}, frame);
    SelectedFont selected(dc, s.font);
    SetBkMode(dc, TRANSPARENT);
    const std::vector<RECT> rects = TabRects(s);
    const bool enabled = IsWindowEnabled(control);
    for (int i = 0; i < Count(s); ++i) {
        const bool chosen = i == s.selection;
        RECT tab = rects[static_cast<size_t>(i)];
        if (!chosen)
            tab.top += 2;
        FillSolid(dc, tab, GetSysColor(chosen ? COLOR_WINDOW : COLOR_BTNFACE));
        FrameSolid(dc, tab, frame);
        if (chosen)
            FillSolid(dc, RECT{tab.left + 1, tab.bottom - 1, tab.right - 1, tab.bottom},
                      GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        const std::u16string& text = s.tabs[static_cast<size_t>(i)].text;
        RECT area = tab;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (chosen && s.focused)
            DrawFocusFrame(dc, RECT{tab.left + 2, tab.top + 2, tab.right - 2, tab.bottom - 2});
    }
    EndPaint(control, &paint);
}

LRESULT CALLBACK TabProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    TabState* s = StateOf<TabState>(control);
    const auto index = static_cast<int>(wParam);
    switch (message) {
    case WM_NCCREATE:
        MakeState<TabState>(control);
        return DefWindowProcW(control, message, wParam, lParam);
    case WM_NCDESTROY:
        DropState<TabState>(control);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(control, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || index < 0)
            return -1;
        Tab tab;
        if ((item->mask & TCIF_TEXT) && item->pszText)
            tab.text = item->pszText;
        if (item->mask & TCIF_PARAM)
            tab.data = item->lParam;
        const int at = std::min(index, Count(*s));
        s->tabs.insert(s->tabs.begin() + at, tab);
        // The first tab is selected; a tab put before the selected one moves the selection on.
        if (s->selection < 0)
            s->selection = 0;
        else if (at <= s->selection)
            ++s->selection;
        InvalidateRect(control, nullptr, FALSE);
        return at;
    }
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (!item || index < 0 || index >= Count(*s))
            return FALSE;
        Tab& tab = s->tabs[static_cast<size_t>(index)];
        if (message == TCM_SETITEMW) {
            if ((item->mask & TCIF_TEXT) && item->pszText)
                tab.text = item->pszText;
            if (item->mask & TCIF_PARAM)
                tab.data = item->lParam;
            InvalidateRect(control, nullptr, FALSE);
            return TRUE;
        }
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            const size_t n = std::min(tab.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(tab.text.begin(), n, item->pszText);
            item->pszText[n] = u'\0';
        }
        if (item->mask & TCIF_PARAM)
            item->lParam = tab.data;
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (index < 0 || index >= Count(*s))
            return FALSE;
        s->tabs.erase(s->tabs.begin() + index);
        if (s->selection == index)
            s->selection = -1;
        else if (s->selection > index)
            --s->selection;
        InvalidateRect(control, nullptr, FALSE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->selection = -1;
        InvalidateRect(control, nullptr, FALSE);
        return TRUE;
    case TCM_GETITEMCOUNT:
        return Count(*s);
    case TCM_GETCURSEL:
        return s->selection;
    case TCM_SETCURSEL: {
        if (index < 0 || index >= Count(*s))
            return -1;
        const int previous = s->selection;
        s->selection = index;
        InvalidateRect(control, nullptr, FALSE);
        return previous;
    }
    case TCM_GETITEMRECT: {
        const std::vector<RECT> rects = TabRects(*s);
        if (index < 0 || index >= Count(*s) || !lParam)
            return FALSE;
        *reinterpret_cast<RECT*>(lParam) = rects[static_cast<size_t>(index)];
        return TRUE;
    }
    case TCM_ADJUSTRECT: {
        // Between the control's rectangle (TRUE: from the body) and the body's.
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r)
            return 0;
        const LONG row = RowHeight(*s);
        if (wParam) {
            r->left -= 2;
            r->right += 2;
            r->top -= row + 1;
            r->bottom += 2;
        } else {
            r->left += 2;
            r->right -= 2;
            r->top += row + 1;
            r->bottom -= 2;
        }
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const POINT at = PenPoint(lParam);
        const std::vector<RECT> rects = TabRects(*s);
        for (int i = 0; i < Count(*s); ++i) {
            if (Inside(rects[static_cast<size_t>(i)], at)) {
                if ((GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) && GetFocus() != control)
                    SetFocus(control);
                Choose(control, *s, i);
                break;
            }
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_LEFT)
            Choose(control, *s, s->selection - 1);
        else if (wParam == VK_RIGHT)
            Choose(control, *s, s->selection + 1);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(control, nullptr, FALSE);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(control, *s);
        return 0;
    default:
        return DefWindowProcW(control, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterTabClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TabProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = WC_TABCONTROLW;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
