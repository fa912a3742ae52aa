// The dialog manager: dialogs made from templates (in memory, or a module's RT_DIALOG resource),
// laid out in the dialog units of their font; their class procedure (DefDlgProcW), the modal
// loop, and the keyboard interface of dialogs.
//
// The keyboard interface sees a dialog with the dialogs inside it (DS_CONTROL children, and the
// pages a tab control holds) as one list of controls in template order: Tab walks the
// WS_TABSTOP controls of that list, the arrows walk the WS_GROUP group of the focused control
// among its siblings.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "boot.h"
#include "controls.h"
#include "window.h"

namespace gwes::controls {
namespace {

// ---- Templates --------------------------------------------------------------------------------

struct NameOrNumber {
    WORD number = 0; // with `text` empty: 0 none, else the number
    std::u16string text;
    bool IsNumber() const { return text.empty() && number != 0; }
};

struct ItemTemplate {
    DLGITEMTEMPLATE header{};
    NameOrNumber windowClass;
    NameOrNumber title;
};

struct DialogTemplate {
    DLGTEMPLATE header{};
    NameOrNumber menu;
    NameOrNumber windowClass;
    std::u16string title;
    WORD points = 0;
    std::u16string face;
    std::vector<ItemTemplate> items;
};

// Reads a template, never past `size` bytes.
class TemplateReader {
  public:
    TemplateReader(const BYTE* bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::optional<DialogTemplate> Read() {
        DialogTemplate t;
        if (!Copy(&t.header, sizeof t.header))
            return std::nullopt;
        if (!Name(t.menu) || !Name(t.windowClass) || !Text(t.title))
            return std::nullopt;
        if (t.header.style & DS_SETFONT) {
            if (!Copy(&t.points, sizeof t.points) || !Text(t.face))
                return std::nullopt;
        }
        for (WORD i = 0; i < t.header.cdit; ++i) {
            ItemTemplate item;
            at_ = (at_ + 3) & ~size_t{3};
            if (!Copy(&item.header, sizeof item.header) || !Name(item.windowClass) ||
                !Name(item.title))
                return std::nullopt;
            WORD extra = 0;
            if (!Copy(&extra, sizeof extra) || extra > size_ - std::min(size_, at_))
                return std::nullopt;
            at_ += extra;
            t.items.push_back(std::move(item));
        }
        return t;
    }

  private:
    bool Copy(void* out, size_t n) {
        if (at_ > size_ || size_ - at_ < n)
            return false;
        std::memcpy(out, bytes_ + at_, n);
        at_ += n;
        return true;
    }
    bool Unit(char16_t& c) {
        WORD w = 0;
        if (!Copy(&w, sizeof w))
            return false;
        c = static_cast<char16_t>(w);
        return true;
    }
    bool Text(std::u16string& text) {
        for (char16_t c; Unit(c);) {
            if (c == 0)
                return true;
            text.push_back(c);
        }
        return false;
    }
    bool Name(NameOrNumber& name) {
        char16_t first = 0;
        if (!Unit(first))
            return false;
        if (first == 0)
            return true;
        if (first == 0xFFFF) {
            char16_t number = 0;
            if (!Unit(number))
                return false;
            name.number = static_cast<WORD>(number);
            return true;
        }
        name.text.push_back(first);
        return Text(name.text);
    }

    const BYTE* bytes_;
    size_t size_;
    size_t at_ = 0;
};

const char16_t* ClassOfAtom(WORD atom) {
    switch (atom) {
    case 0x80:
        return kButtonClass;
    case 0x81:
        return kEditClass;
    case 0x82:
        return kStaticClass;
    case 0x83:
        return kListBoxClass;
    case 0x85:
        return kComboBoxClass;
    default:
        return nullptr;
    }
}

// ---- Dialogs' own state -----------------------------------------------------------------------

struct DialogInfo {
    HFONT font = nullptr;
    bool ownsFont = false;
    SIZE base{4, 8};      // the font's average character width and height
    HWND focus = nullptr; // the control that had the focus when the dialog lost it
    int defaultId = 0;    // set by DM_SETDEFID; 0: the template's default push button
    bool modal = false;
    bool ended = false;
    int result = 0;
    HWND disabledOwner = nullptr; // the owner a modal dialog disabled
    // The controls in template order, which the keyboard interface follows (the z-order may
    // differ: group boxes lie below the controls they frame).
    std::vector<HWND> controls;
};

struct Dialogs {
    std::mutex lock;
    std::unordered_map<HWND, DialogInfo> info;
};

Dialogs& TheDialogs() {
    static auto* dialogs = new Dialogs;
    return *dialogs;
}

std::optional<DialogInfo> InfoOf(HWND dialog) {
    Dialogs& d = TheDialogs();
    std::lock_guard guard(d.lock);
    auto it = d.info.find(dialog);
    if (it == d.info.end())
        return std::nullopt;
    return it->second;
}

template <class Change>
void ChangeInfo(HWND dialog, Change change) {
    Dialogs& d = TheDialogs();
    std::lock_guard guard(d.lock);
    auto it = d.info.find(dialog);
    if (it != d.info.end())
        change(it->second);
}

SIZE BaseUnitsOf(HFONT font) {
    constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE base{4, 8};
    HDC dc = CreateCompatibleDC(nullptr);
    {
        SelectedFont selected(dc, font);
        SIZE extent{};
        TEXTMETRICW metrics{};
        if (GetTextExtentPoint32W(dc, kAlphabet, 52, &extent) && GetTextMetricsW(dc, &metrics)) {
            base.cx = (extent.cx / 26 + 1) / 2;
            base.cy = metrics.tmHeight;
        }
    }
    DeleteDC(dc);
    return base;
}

LONG ScaleX(LONG units, const SIZE& base) {
    return (units * base.cx + (units >= 0 ? 2 : -2)) / 4;
}
LONG ScaleY(LONG units, const SIZE& base) {
    return (units * base.cy + (units >= 0 ? 4 : -4)) / 8;
}

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
}

// ---- The keyboard interface -------------------------------------------------------------------

bool IsControlDialog(HWND window) {
    return IsDialog(window) && (StyleOf(window) & DS_CONTROL);
}

// The children of a window in template order (a dialog's), else in z-order.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    const auto info = InfoOf(parent);
    if (!info)
        return children;
    // The template's controls first, in their order; children made later after them.
    std::vector<HWND> ordered;
    for (HWND control : info->controls)
        if (std::find(children.begin(), children.end(), control) != children.end())
            ordered.push_back(control);
    for (HWND child : children)
        if (std::find(ordered.begin(), ordered.end(), child) == ordered.end())
            ordered.push_back(child);
    return ordered;
}

// The controls of a dialog in template order, the controls of the dialogs inside it in place.
void CollectControls(HWND parent, std::vector<HWND>& out) {
    for (HWND child : ChildrenOf(parent)) {
        if (IsControlDialog(child)) {
            CollectControls(child, out);
            continue;
        }
        out.push_back(child);
        if (IsClass(child, WC_TABCONTROLW))
            CollectControls(child, out);
    }
}

// The control of the list that is, or holds, `window`.
HWND ControlHolding(const std::vector<HWND>& controls, HWND window) {
    for (HWND at = window; at; at = GetParent(at)) {
        if (std::find(controls.begin(), controls.end(), at) != controls.end())
            return at;
        if (!(StyleOf(at) & WS_CHILD))
            break;
    }
    return nullptr;
}

// Shown and enabled within its dialog (the dialog itself may still be hidden: WM_INITDIALOG
// names its first control before it shows).
bool Reachable(HWND control) {
    if (!IsWindowEnabled(control))
        return false;
    for (HWND at = control; at && (StyleOf(at) & WS_CHILD); at = GetParent(at))
        if (!(StyleOf(at) & WS_VISIBLE))
            return false;
    return true;
}

// Gives the focus to a control that Tab or an arrow reached; a field's text is selected whole.
void FocusControl(HWND control) {
    if (!control)
        return;
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
}

bool IsPushButton(HWND control) {
    if (!IsClass(control, kButtonClass))
        return false;
    const DWORD type = StyleOf(control) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool IsRadioButton(HWND control) {
    if (!IsClass(control, kButtonClass))
        return false;
    const DWORD type = StyleOf(control) & BS_TYPEMASK;
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// The siblings of `control` in its WS_GROUP group, in template order.
std::vector<HWND> GroupOf(HWND control) {
    const std::vector<HWND> siblings = ChildrenOf(GetParent(control));
    const auto at = std::find(siblings.begin(), siblings.end(), control);
    if (at == siblings.end())
        return {control};
    auto first = at;
    while (first != siblings.begin() && !(StyleOf(*first) & WS_GROUP))
        --first;
    auto last = at + 1;
    while (last != siblings.end() && !(StyleOf(*last) & WS_GROUP))
        ++last;
    return std::vector<HWND>(first, last);
}

// The default push button's id: DM_SETDEFID's, else the first BS_DEFPUSHBUTTON's; 0 for none.
int DefaultIdOf(HWND dialog) {
    if (const auto info = InfoOf(dialog); info && info->defaultId != 0)
        return info->defaultId;
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    for (HWND control : controls)
        if (IsClass(control, kButtonClass) && (StyleOf(control) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return GetDlgCtrlID(control);
    return 0;
}

// Presses button `id` for the keyboard: the dialog hears BN_CLICKED unless the button is there
// and disabled.
void PressForKeyboard(HWND dialog, int id) {
    const HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button))
        return;
    SendMessageW(dialog, WM_COMMAND, MAKELONG(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// The keys the dialog manager takes; false leaves the message to its window.
bool DialogKey(HWND dialog, const MSG& msg) {
    const HWND focus = GetFocus();
    const LRESULT code =
        focus ? SendMessageW(focus, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) : 0;
    if (code & DLGC_WANTALLKEYS)
        return false;
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    const HWND current = focus ? ControlHolding(controls, focus) : nullptr;
    switch (msg.wParam) {
    case VK_TAB:
        if (code & DLGC_WANTTAB)
            return false;
        FocusControl(GetNextDlgTabItem(dialog, current, KeyIsDown(VK_SHIFT) ? TRUE : FALSE));
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        if (code & DLGC_WANTARROWS)
            return false;
        if (!current)
            return true;
        const bool back = msg.wParam == VK_LEFT || msg.wParam == VK_UP;
        const HWND next = GetNextDlgGroupItem(dialog, current, back ? TRUE : FALSE);
        if (next && next != current) {
            FocusControl(next);
            if (IsRadioButton(next) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(next, BM_CLICK, 0, 0);
        }
        return true;
    }
    case VK_RETURN: {
        int id = DefaultIdOf(dialog);
        if (current && IsPushButton(current))
            id = GetDlgCtrlID(current);
        PressForKeyboard(dialog, id != 0 ? id : IDOK);
        return true;
    }
    case VK_ESCAPE:
        PressForKeyboard(dialog, IDCANCEL);
        return true;
    default:
        return false;
    }
}

bool IsInside(HWND ancestor, HWND window) {
    return window == ancestor || IsChild(ancestor, window);
}

// Where a top-level dialog goes: relative to its owner's client area, the screen, or centred on
// the work area.
POINT DialogOrigin(const DialogTemplate& t, HWND owner, SIZE size, const POINT& place) {
    if (t.header.style & DS_CENTER) {
        const RECT work = CurrentWorkArea();
        return POINT{work.left + (work.right - work.left - size.cx) / 2,
                     work.top + (work.bottom - work.top - size.cy) / 2};
    }
    POINT origin = place;
    if (owner && !(t.header.style & DS_ABSALIGN))
        ClientToScreen(owner, &origin);
    return origin;
}

HFONT FontOf(const DialogTemplate& t, bool& owned) {
    owned = false;
    if (!(t.header.style & DS_SETFONT))
        return DefaultFont();
    LOGFONTW logFont{};
    // Points at the display's 96 pixels per inch.
    logFont.lfHeight = -((static_cast<LONG>(t.points) * 96 + 36) / 72);
    logFont.lfWeight = FW_NORMAL;
    const size_t n = std::min<size_t>(t.face.size(), LF_FACESIZE - 1);
    std::copy_n(t.face.begin(), n, logFont.lfFaceName);
    HFONT font = CreateFontIndirectW(&logFont);
    if (!font)
        return DefaultFont();
    owned = true;
    return font;
}

HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                        LPARAM param) {
    RegisterControlClasses();
    bool ownsFont = false;
    const HFONT font = FontOf(t, ownsFont);
    const SIZE base = BaseUnitsOf(font);
    const DWORD style = t.header.style;
    const DWORD exStyle = t.header.dwExtendedStyle;
    const RECT insets = NonClientInsets(style, exStyle);
    const SIZE size{ScaleX(t.header.cx, base) + insets.left + insets.right,
                    ScaleY(t.header.cy, base) + insets.top + insets.bottom};
    POINT place{ScaleX(t.header.x, base), ScaleY(t.header.y, base)};
    if (!(style & WS_CHILD))
        place = DialogOrigin(t, owner, size, place);
    const char16_t* className =
        t.windowClass.text.empty() ? kDialogClass : t.windowClass.text.c_str();
    const HWND dialog = CreateWindowExW(exStyle, className, t.title.c_str(),
                                        style & ~static_cast<DWORD>(WS_VISIBLE), place.x, place.y,
                                        size.cx, size.cy, owner, nullptr, instance, nullptr);
    if (!dialog) {
        if (ownsFont)
            DeleteObject(font);
        return nullptr;
    }
    {
        Dialogs& d = TheDialogs();
        std::lock_guard guard(d.lock);
        // Dialogs dropped with their threads had no WM_NCDESTROY: their records go now.
        std::erase_if(d.info, [&](const auto& entry) {
            return entry.first != dialog && !IsWindow(entry.first);
        });
        DialogInfo& info = d.info[dialog];
        info.font = font;
        info.ownsFont = ownsFont;
        info.base = base;
    }
    SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (style & DS_SETFONT)
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const ItemTemplate& item : t.items) {
        const DLGITEMTEMPLATE& h = item.header;
        const char16_t* itemClass = item.windowClass.IsNumber()
                                        ? ClassOfAtom(item.windowClass.number)
                                        : item.windowClass.text.c_str();
        LPCWSTR title =
            item.title.IsNumber() ? MAKEINTRESOURCEW(item.title.number) : item.title.text.c_str();
        const LONG x = ScaleX(h.x, base);
        const LONG y = ScaleY(h.y, base);
        const HWND control =
            itemClass
                ? CreateWindowExW(h.dwExtendedStyle, itemClass, title, h.style | WS_CHILD, x, y,
                                  ScaleX(h.x + h.cx, base) - x, ScaleY(h.y + h.cy, base) - y,
                                  dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(h.id)),
                                  instance, nullptr)
                : nullptr;
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ChangeInfo(dialog, [&](DialogInfo& info) { info.controls.push_back(control); });
    }
    // A group box frames the controls inside it: it lies below them all, so that they show
    // and take the pen.
    for (HWND control : ChildrenOf(dialog))
        if (IsClass(control, kButtonClass) && (StyleOf(control) & BS_TYPEMASK) == BS_GROUPBOX)
            SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    const HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    const LRESULT focusFirst =
        SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dialog))
        return nullptr;
    const bool topLevel = !(style & WS_CHILD);
    if (focusFirst && first && topLevel)
        ChangeInfo(dialog, [&](DialogInfo& info) { info.focus = first; });
    if (style & WS_VISIBLE) {
        ShowWindow(dialog, SW_SHOW);
        if (focusFirst && first && topLevel && GetForegroundWindow() == dialog)
            FocusControl(first);
    }
    return dialog;
}

// The bytes of a dialog resource, and their size.
std::optional<std::pair<const BYTE*, size_t>> TemplateResource(HINSTANCE instance, LPCWSTR name) {
    HRSRC resource = FindResourceW(instance, name, RT_DIALOG);
    if (!resource)
        return std::nullopt;
    HGLOBAL data = LoadResource(instance, resource);
    const auto* bytes = static_cast<const BYTE*>(LockResource(data));
    if (!bytes)
        return std::nullopt;
    return std::pair{bytes, static_cast<size_t>(SizeofResource(instance, resource))};
}

std::optional<DialogTemplate> ParseTemplate(const BYTE* bytes, size_t size) {
    if (!bytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    auto t = TemplateReader(bytes, size).Read();
    if (!t)
        SetLastError(ERROR_INVALID_PARAMETER);
    return t;
}

// The modal loop: shows the dialog, keeps its owner disabled, and runs until EndDialog.
int RunModal(HWND dialog, HWND owner) {
    HWND ownerTop = owner ? TopLevelOf(owner) : nullptr;
    const bool disable = ownerTop && IsWindowEnabled(ownerTop);
    ChangeInfo(dialog, [&](DialogInfo& info) {
        info.modal = true;
        info.disabledOwner = disable ? ownerTop : nullptr;
    });
    if (disable)
        EnableWindow(ownerTop, FALSE);
    ShowWindow(dialog, SW_SHOW);
    if (const auto info = InfoOf(dialog); info && info->focus && GetFocus() != info->focus)
        FocusControl(info->focus);
    UpdateWindow(dialog);
    for (;;) {
        const auto info = InfoOf(dialog);
        if (!info || info->ended || !IsWindow(dialog))
            break;
        MSG msg{};
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0)
            break;
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    const auto info = InfoOf(dialog);
    const int result = info && info->ended ? info->result : -1;
    if (disable && IsWindow(ownerTop))
        EnableWindow(ownerTop, TRUE);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

LRESULT EraseDialog(HWND dialog, HDC dc) {
    RECT client{};
    GetClientRect(dialog, &client);
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(
        dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
    if (!brush || GetObjectType(brush) != OBJ_BRUSH)
        brush = GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &client, brush);
    return 1;
}

// The focus comes back to the dialog: to the control that had it, else the first of Tab.
void RestoreFocus(HWND dialog) {
    const auto info = InfoOf(dialog);
    HWND target = info ? info->focus : nullptr;
    if (!target || !IsWindow(target) || !IsInside(dialog, target) || !Reachable(target))
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (target && GetFocus() != target)
        FocusControl(target);
}

// The messages whose answer is the dialog procedure's own, not DWL_MSGRESULT.
bool AnswersDirectly(UINT message) {
    switch (message) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

LRESULT DefaultDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return EraseDialog(dialog, reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return 0;
    case WM_CLOSE:
        PressForKeyboard(dialog, IDCANCEL);
        return 0;
    case WM_SETFOCUS:
        RestoreFocus(dialog);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus && IsChild(dialog, focus))
                ChangeInfo(dialog, [&](DialogInfo& info) { info.focus = focus; });
        } else if (!(StyleOf(dialog) & WS_CHILD)) {
            RestoreFocus(dialog);
        }
        return 0;
    case WM_SETFONT:
        ChangeInfo(dialog, [&](DialogInfo& info) { info.font = reinterpret_cast<HFONT>(wParam); });
        return 0;
    case WM_GETFONT: {
        const auto info = InfoOf(dialog);
        return info ? reinterpret_cast<LRESULT>(info->font) : 0;
    }
    case DM_GETDEFID: {
        const int id = DefaultIdOf(dialog);
        return id ? MAKELONG(static_cast<WORD>(id), DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
        ChangeInfo(dialog, [&](DialogInfo& info) { info.defaultId = static_cast<int>(wParam); });
        return TRUE;
    case WM_NEXTDLGCTL: {
        HWND target = nullptr;
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else {
            std::vector<HWND> controls;
            CollectControls(dialog, controls);
            target = GetNextDlgTabItem(dialog, ControlHolding(controls, GetFocus()),
                                       wParam ? TRUE : FALSE);
        }
        FocusControl(target);
        return 0;
    }
    case WM_HELP: {
        // A page hands the request on to the dialog that holds it, a dialog of a program to the
        // window that owns it: the program's main window gives the help.
        const HWND up =
            (StyleOf(dialog) & WS_CHILD) ? GetParent(dialog) : GetWindow(dialog, GW_OWNER);
        return up ? SendMessageW(up, message, wParam, lParam) : 0;
    }
    case WM_NCDESTROY: {
        std::optional<DialogInfo> info;
        {
            Dialogs& d = TheDialogs();
            std::lock_guard guard(d.lock);
            auto it = d.info.find(dialog);
            if (it != d.info.end()) {
                info = it->second;
                d.info.erase(it);
            }
        }
        if (info && info->ownsFont)
            DeleteObject(info->font);
        if (info && info->modal && !info->ended && info->disabledOwner)
            EnableWindow(info->disabledOwner, TRUE);
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

} // namespace

bool IsDialog(HWND window) {
    Dialogs& d = TheDialogs();
    std::lock_guard guard(d.lock);
    return d.info.contains(window);
}

void CheckInGroup(HWND button) {
    for (HWND other : GroupOf(button))
        if (IsRadioButton(other))
            SendMessageW(other, BM_SETCHECK, other == button ? BST_CHECKED : BST_UNCHECKED, 0);
}

ATOM RegisterDialogClass() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.lpszClassName = kDialogClass;
    return RegisterSystemClass(windowClass);
}

} // namespace gwes::controls

using namespace gwes::controls;

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before the dialog procedure is set (the window's creation) its extra bytes hold 0.
    const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongW(dialog, DWL_DLGPROC));
    if (proc) {
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        if (handled)
            return AnswersDirectly(message) ? handled : GetWindowLongW(dialog, DWL_MSGRESULT);
        if (!IsWindow(dialog))
            return 0;
    }
    return DefaultDialogMessage(dialog, message, wParam, lParam);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM param) {
    // A template in memory carries no size: it is read as far as its own fields say.
    const auto t = ParseTemplate(reinterpret_cast<const BYTE*>(dialogTemplate), SIZE_MAX / 2);
    return t ? CreateFromTemplate(instance, *t, owner, proc, param) : nullptr;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    const auto bytes = TemplateResource(instance, templateName);
    if (!bytes) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto t = ParseTemplate(bytes->first, bytes->second);
    return t ? CreateFromTemplate(instance, *t, owner, proc, param) : nullptr;
}

int DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                            DLGPROC proc, LPARAM param) {
    const HWND dialog = CreateDialogIndirectParamW(instance, dialogTemplate, owner, proc, param);
    return dialog ? RunModal(dialog, owner) : -1;
}

int DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc,
                    LPARAM param) {
    const HWND dialog = CreateDialogParamW(instance, templateName, owner, proc, param);
    return dialog ? RunModal(dialog, owner) : -1;
}

BOOL EndDialog(HWND dialog, int result) {
    HWND owner = nullptr;
    bool modal = false;
    ChangeInfo(dialog, [&](DialogInfo& info) {
        modal = info.modal;
        if (!modal)
            return;
        info.ended = true;
        info.result = result;
        owner = info.disabledOwner;
    });
    if (!modal) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The owner comes back first, so that it takes the foreground when the dialog goes.
    if (owner)
        EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
    // Wakes the loop, which may wait for a message.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || !msg->hwnd || !IsInside(dialog, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN && DialogKey(dialog, *msg))
        return TRUE;
    if (msg->message == WM_CHAR &&
        (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        const HWND focus = GetFocus();
        const LRESULT code =
            focus ? SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg))
                  : 0;
        if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)))
            return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (static_cast<int>(GetWindowLongW(child, GWL_ID)) == id)
            return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND control) {
    return static_cast<int>(GetWindowLongW(control, GWL_ID));
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    if (text && maxCount > 0)
        text[0] = u'\0';
    const HWND control = GetDlgItem(dialog, id);
    if (!control)
        return 0;
    return static_cast<UINT>(GetWindowTextW(control, text, maxCount));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    const HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated)
        *translated = FALSE;
    WCHAR text[64] = {};
    const HWND control = GetDlgItem(dialog, id);
    if (!control || GetWindowTextW(control, text, 64) <= 0)
        return 0;
    const std::u16string_view s(text);
    size_t at = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (at < s.size() && blank(s[at]))
        ++at;
    bool negative = false;
    if (isSigned && at < s.size() && (s[at] == u'-' || s[at] == u'+'))
        negative = s[at++] == u'-';
    const size_t digits = at;
    unsigned long long value = 0;
    while (at < s.size() && s[at] >= u'0' && s[at] <= u'9') {
        value = value * 10 + static_cast<unsigned>(s[at++] - u'0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    if (at == digits)
        return 0;
    while (at < s.size() && blank(s[at]))
        ++at;
    if (at != s.size())
        return 0;
    if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return 0;
    if (translated)
        *translated = TRUE;
    return negative ? static_cast<UINT>(0u - static_cast<UINT>(value)) : static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    WCHAR text[16];
    std::u16string digits;
    const bool negative = isSigned && static_cast<int>(value) < 0;
    unsigned long long magnitude =
        negative ? 0ull - static_cast<long long>(static_cast<int>(value)) : value;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        digits.insert(digits.begin(), u'-');
    std::copy(digits.begin(), digits.end(), text);
    text[digits.size()] = u'\0';
    return SetDlgItemTextW(dialog, id, text);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    const HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    bool found = false;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(child);
        if (id < first || id > last)
            continue;
        found = found || id == check;
        SendMessageW(child, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return found ? TRUE : FALSE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> controls;
    CollectControls(dialog, controls);
    const int n = static_cast<int>(controls.size());
    if (n == 0)
        return nullptr;
    const auto found = std::find(controls.begin(), controls.end(), control);
    const int start = found == controls.end() ? (previous ? 0 : n - 1)
                                              : static_cast<int>(found - controls.begin());
    const int step = previous ? -1 : 1;
    for (int k = 1; k <= n; ++k) {
        const HWND next = controls[static_cast<size_t>(((start + step * k) % n + n) % n)];
        if ((StyleOf(next) & WS_TABSTOP) && Reachable(next))
            return next;
    }
    return found == controls.end() ? nullptr : control;
}

HWND GetNextDlgGroupItem(HWND /*dialog*/, HWND control, BOOL previous) {
    if (!control)
        return nullptr;
    const std::vector<HWND> group = GroupOf(control);
    const int n = static_cast<int>(group.size());
    const int start =
        static_cast<int>(std::find(group.begin(), group.end(), control) - group.begin());
    const int step = previous ? -1 : 1;
    for (int k = 1; k < n; ++k) {
        const HWND next = group[static_cast<size_t>(((start + step * k) % n + n) % n)];
        if (Reachable(next))
            return next;
    }
    return control;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    const auto info = InfoOf(dialog);
    if (!info || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = ScaleX(rect->left, info->base);
    rect->right = ScaleX(rect->right, info->base);
    rect->top = ScaleY(rect->top, info->base);
    rect->bottom = ScaleY(rect->bottom, info->base);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    const SIZE base = BaseUnitsOf(DefaultFont());
    return MAKELONG(static_cast<WORD>(base.cx), static_cast<WORD>(base.cy));
}
