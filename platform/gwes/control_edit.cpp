// Edit controls of one line: typing (digits only with ES_NUMBER, up to the length limit),
// deleting, a selection made by the pen or the shifted arrows, and a caret that blinks on a
// timer while the control has the focus. Every change of the text is reported to the parent:
// EN_UPDATE before it shows, EN_CHANGE after.
#include <algorithm>

#include "boot.h"
#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

constexpr UINT_PTR kCaretTimer = 0xCA;
constexpr UINT kCaretBlinkMs = 500;
// The caret stops blinking, shown, after this many blinks without typing or the pen: an idle
// field leaves the display (and the handheld's battery) alone.
constexpr int kBlinksWhileIdle = 10;
// Room between the field's edge and its text.
constexpr LONG kMargin = 2;
// What an edit control takes when no limit was set.
constexpr size_t kDefaultLimit = 0x7FFFFFFE;

struct EditState {
    HFONT font = nullptr;
    std::u16string text;
    size_t anchor = 0; // where the selection started
    size_t caret = 0;  // where it ends; the caret stands here
    size_t limit = kDefaultLimit;
    LONG scroll = 0; // pixels of the text scrolled out to the left
    bool focused = false;
    bool caretOn = false;
    int blinks = 0; // since the last input
    bool modified = false;
    bool tracking = false;
    WCHAR password = 0;
};

DWORD StyleOf(HWND edit) {
    return static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE));
}

size_t SelStart(const EditState& s) {
    return std::min(s.anchor, s.caret);
}
size_t SelEnd(const EditState& s) {
    return std::max(s.anchor, s.caret);
}

// What the field shows: the text, or its password characters.
std::u16string Shown(const EditState& s) {
    return s.password ? std::u16string(s.text.size(), s.password) : s.text;
}

// The x of the place before character `index`, in text pixels.
LONG XOf(const std::vector<LONG>& ends, size_t index) {
    return index == 0 ? 0 : ends[index - 1];
}

// The place nearest to a text x.
size_t PlaceAt(const std::vector<LONG>& ends, LONG x) {
    for (size_t i = 0; i < ends.size(); ++i) {
        const LONG start = XOf(ends, i);
        if (x < (start + ends[i]) / 2 + ((start + ends[i]) % 2))
            return i;
    }
    return ends.size();
}

RECT TextArea(HWND edit) {
    RECT client{};
    GetClientRect(edit, &client);
    return RECT{client.left + kMargin, client.top, client.right - kMargin, client.bottom};
}

// Scrolls so that the caret shows.
void KeepCaretInView(HWND edit, EditState& s) {
    const RECT area = TextArea(edit);
    const LONG width = std::max<LONG>(1, area.right - area.left);
    const std::vector<LONG> ends = Advances(s.font, Shown(s));
    const LONG x = XOf(ends, s.caret);
    if (x - s.scroll > width - 1)
        s.scroll = x - width + 1;
    if (x < s.scroll)
        s.scroll = std::max<LONG>(0, x - width / 3);
    const LONG total = ends.empty() ? 0 : ends.back();
    if (total - s.scroll < width - 1)
        s.scroll = std::max<LONG>(0, total - width + 1);
}

void Redraw(HWND edit, EditState& s) {
    KeepCaretInView(edit, s);
    InvalidateRect(edit, nullptr, FALSE);
}

// Mirrors the text into the window's own record, where the window manager reads it for other
// threads and for GetWindowText.
void Mirror(HWND edit, const EditState& s) {
    DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.text.c_str()));
}

void Changed(HWND edit, EditState& s) {
    s.modified = true;
    Mirror(edit, s);
    NotifyParent(edit, EN_UPDATE);
    Redraw(edit, s);
    NotifyParent(edit, EN_CHANGE);
}

// The caret shows and blinks again (after input or when the focus comes).
void WakeCaret(HWND edit, EditState& s) {
    s.caretOn = true;
    s.blinks = 0;
    if (s.focused)
        SetTimer(edit, kCaretTimer, kCaretBlinkMs, nullptr);
}

void Select(HWND edit, EditState& s, size_t anchor, size_t caret) {
    s.anchor = std::min(anchor, s.text.size());
    s.caret = std::min(caret, s.text.size());
    WakeCaret(edit, s);
    Redraw(edit, s);
}

// Replaces the selection with `typed`, as far as the limit lets it; false when nothing fits.
bool ReplaceSelection(HWND edit, EditState& s, std::u16string typed) {
    const size_t start = SelStart(s);
    const size_t end = SelEnd(s);
    const size_t kept = s.text.size() - (end - start);
    if (kept + typed.size() > s.limit) {
        typed.resize(s.limit > kept ? s.limit - kept : 0);
        NotifyParent(edit, EN_MAXTEXT);
        if (typed.empty())
            return false;
    }
    s.text.replace(start, end - start, typed);
    s.anchor = s.caret = start + typed.size();
    WakeCaret(edit, s);
    Changed(edit, s);
    return true;
}

void OnChar(HWND edit, EditState& s, WCHAR c) {
    const DWORD style = StyleOf(edit);
    if (style & ES_READONLY)
        return;
    if (c == VK_BACK) {
        if (SelStart(s) == SelEnd(s)) {
            if (s.caret == 0)
                return;
            s.anchor = s.caret - 1;
        }
        ReplaceSelection(edit, s, u"");
        return;
    }
    if (c < 0x20)
        return; // tab, return, escape: the dialog's, not the field's
    if ((style & ES_NUMBER) && (c < u'0' || c > u'9'))
        return;
    if (style & ES_UPPERCASE && c >= u'a' && c <= u'z')
        c = static_cast<WCHAR>(c - 32);
    if (style & ES_LOWERCASE && c >= u'A' && c <= u'Z')
        c = static_cast<WCHAR>(c + 32);
    ReplaceSelection(edit, s, std::u16string(1, c));
}

void OnKey(HWND edit, EditState& s, WPARAM key) {
    const bool shift = KeyIsDown(VK_SHIFT);
    auto move = [&](size_t to) { Select(edit, s, shift ? s.anchor : to, to); };
    switch (key) {
    case VK_LEFT:
        if (!shift && SelStart(s) != SelEnd(s))
            move(SelStart(s));
        else
            move(s.caret > 0 ? s.caret - 1 : 0);
        break;
    case VK_RIGHT:
        if (!shift && SelStart(s) != SelEnd(s))
            move(SelEnd(s));
        else
            move(std::min(s.caret + 1, s.text.size()));
        break;
    case VK_HOME:
        move(0);
        break;
    case VK_END:
        move(s.text.size());
        break;
    case VK_DELETE:
        if (StyleOf(edit) & ES_READONLY)
            break;
        if (SelStart(s) == SelEnd(s)) {
            if (s.caret >= s.text.size())
                break;
            s.anchor = s.caret + 1;
        }
        ReplaceSelection(edit, s, u"");
        break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RETURN:
    case VK_ESCAPE:
    case 0x73: // F4
        // The field of a combo box: these keys move the combo box's selection or drop its list.
        if (const HWND parent = GetParent(edit); parent && IsClass(parent, kComboBoxClass))
            SendMessageW(parent, WM_KEYDOWN, key, 0);
        break;
    default:
        break;
    }
}

size_t PlaceOfPen(HWND edit, EditState& s, LPARAM lParam) {
    const RECT area = TextArea(edit);
    const POINT at = PenPoint(lParam);
    return PlaceAt(Advances(s.font, Shown(s)), at.x - area.left + s.scroll);
}

void Paint(HWND edit, EditState& s) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(edit, &paint);
    if (!dc) {
        EndPaint(edit, &paint);
        return;
    }
    RECT client{};
    GetClientRect(edit, &client);
    const DWORD style = StyleOf(edit);
    const bool enabled = IsWindowEnabled(edit);
    const HBRUSH brush = ControlBrush(
        edit, dc, (style & ES_READONLY) || !enabled ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    FillRect(dc, &client, brush);
    SelectedFont selected(dc, s.font);
    const std::u16string shown = Shown(s);
    const std::vector<LONG> ends = Advances(s.font, shown);
    const RECT area = TextArea(edit);
    const LONG height = LineHeight(s.font);
    const LONG top = std::max<LONG>(0, (client.bottom - height) / 2);
    const LONG x0 = area.left - s.scroll;
    IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    ExtTextOutW(dc, x0, top, 0, nullptr, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
    const size_t start = SelStart(s);
    const size_t end = SelEnd(s);
    if (start != end && (s.focused || (style & ES_NOHIDESEL))) {
        const RECT band{x0 + XOf(ends, start), top, x0 + XOf(ends, end), top + height};
        FillRect(dc, &band, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        const std::u16string part = shown.substr(start, end - start);
        ExtTextOutW(dc, band.left, top, 0, nullptr, part.c_str(), static_cast<UINT>(part.size()),
                    nullptr);
    }
    if (s.focused && s.caretOn) {
        const LONG x = x0 + XOf(ends, s.caret);
        const RECT caret{x, top, x + 1, top + height};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    EndPaint(edit, &paint);
}

LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    EditState* s = StateOf<EditState>(edit);
    switch (message) {
    case WM_NCCREATE: {
        EditState* made = MakeState<EditState>(edit);
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create->lpszName && !IS_INTRESOURCE(create->lpszName))
            made->text = create->lpszName;
        if (create->style & ES_PASSWORD)
            made->password = u'*';
        return DefWindowProcW(edit, message, wParam, lParam);
    }
    case WM_NCDESTROY:
        DropState<EditState>(edit);
        return 0;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            Redraw(edit, *s);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        s->text = text ? text : u"";
        s->anchor = s->caret = 0;
        s->scroll = 0;
        s->modified = false;
        Mirror(edit, *s);
        NotifyParent(edit, EN_UPDATE);
        Redraw(edit, *s);
        NotifyParent(edit, EN_CHANGE);
        return TRUE;
    }
    case WM_CHAR:
        OnChar(edit, *s, static_cast<WCHAR>(wParam));
        return 0;
    case WM_KEYDOWN:
        OnKey(edit, *s, wParam);
        return 0;
    case WM_GETDLGCODE: {
        // The field of a combo box whose list is down: every key closes or moves the list.
        const HWND parent = GetParent(edit);
        if (parent && IsClass(parent, kComboBoxClass) &&
            SendMessageW(parent, CB_GETDROPPEDSTATE, 0, 0))
            return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    }
    case WM_SETFOCUS:
        s->focused = true;
        WakeCaret(edit, *s);
        Redraw(edit, *s);
        NotifyParent(edit, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        KillTimer(edit, kCaretTimer);
        InvalidateRect(edit, nullptr, FALSE);
        NotifyParent(edit, EN_KILLFOCUS);
        return 0;
    case WM_TIMER:
        if (wParam == kCaretTimer) {
            if (++s->blinks > kBlinksWhileIdle && s->caretOn) {
                KillTimer(edit, kCaretTimer);
                return 0;
            }
            s->caretOn = !s->caretOn;
            InvalidateRect(edit, nullptr, FALSE);
        }
        return 0;
    case WM_ENABLE:
        InvalidateRect(edit, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != edit) {
            SetFocus(edit);
            // The field of a combo box takes the focus with all its text selected, so that
            // what is typed next replaces it.
            const HWND parent = GetParent(edit);
            if (parent && IsClass(parent, kComboBoxClass)) {
                Select(edit, *s, 0, s->text.size());
                return 0;
            }
        }
        const size_t at = PlaceOfPen(edit, *s, lParam);
        s->tracking = true;
        Select(edit, *s, KeyIsDown(VK_SHIFT) ? s->anchor : at, at);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking)
            Select(edit, *s, s->anchor, PlaceOfPen(edit, *s, lParam));
        return 0;
    case WM_LBUTTONUP:
        s->tracking = false;
        return 0;
    case EM_GETSEL: {
        const auto start = static_cast<DWORD>(SelStart(*s));
        const auto end = static_cast<DWORD>(SelEnd(*s));
        if (auto* out = reinterpret_cast<DWORD*>(wParam))
            *out = start;
        if (auto* out = reinterpret_cast<DWORD*>(lParam))
            *out = end;
        return MAKELONG(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF));
    }
    case EM_SETSEL: {
        const auto start = static_cast<int>(wParam);
        const auto end = static_cast<int>(lParam);
        if (start == -1) {
            Select(edit, *s, s->caret, s->caret); // no selection; the caret stays
            return 0;
        }
        const size_t size = s->text.size();
        const size_t from = start < 0 ? size : std::min<size_t>(static_cast<size_t>(start), size);
        const size_t to = end < 0 ? size : std::min<size_t>(static_cast<size_t>(end), size);
        Select(edit, *s, from, to);
        return 0;
    }
    case EM_REPLACESEL: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        ReplaceSelection(edit, *s, text ? text : u"");
        return 0;
    }
    case EM_LIMITTEXT:
        s->limit = wParam == 0 ? kDefaultLimit : static_cast<size_t>(wParam);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s->limit);
    case EM_GETMODIFY:
        return s->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
        s->modified = wParam != 0;
        return 0;
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(edit);
        SetWindowLongW(edit, GWL_STYLE,
                       static_cast<LONG>(wParam ? style | ES_READONLY
                                                : style & ~static_cast<DWORD>(ES_READONLY)));
        InvalidateRect(edit, nullptr, FALSE);
        return TRUE;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(edit, *s);
        return 0;
    default:
        return DefWindowProcW(edit, message, wParam, lParam);
    }
}

} // namespace

ATOM RegisterEditClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = EditProc;
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.lpszClassName = kEditClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls
