// The manager's model of the stored configurations and the commands that change it: loading,
// the two entry lists (the editor's selector and the order view's list, always alike),
// selecting, New, Copy, Rename, Delete, moving, Apply and Exit, and the name prompt.
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ConfigStore.h"
#include "DeviceHelpers.h"
#include "DriverChain.h"
#include "DriverClient.h"
#include "Manager.h"
#include "ShellHelpers.h"
#include "VideoProtocol.h"

namespace manager {
namespace {

constexpr int kNameChars = 31;
// The pen style of dots (the focus of a move button).
constexpr int kDottedPen = 2;

// The order view's move buttons.
constexpr int kUp = 6002;
constexpr int kDown = 6003;
constexpr int kToEnd = 6006;
constexpr int kToTop = 6007;

HWND Selector() {
    return GetDlgItem(State().EditorView, kSelector);
}
HWND OrderList() {
    return GetDlgItem(State().OrderView, kOrderList);
}

void LoadName(DisplayConfig& record, UINT stringId) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1] = {};
    LoadStringW(State().LanguageLibrary, stringId, text, ZEP_MAX_LIBRARY_STRING + 1);
    std::memset(record.Name, 0, sizeof record.Name);
    for (int i = 0; i < 30 && text[i]; ++i)
        record.Name[i] = text[i];
}

// Both lists: insert `name` at `position` (-1: the end) with item data `data`.
void InsertEntry(int position, const WCHAR* name, int data) {
    const auto at = static_cast<WPARAM>(position);
    const LRESULT inSelector =
        SendMessageW(Selector(), CB_INSERTSTRING, at, reinterpret_cast<LPARAM>(name));
    SendMessageW(Selector(), CB_SETITEMDATA, static_cast<WPARAM>(inSelector), data);
    const LRESULT inList =
        SendMessageW(OrderList(), LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(name));
    SendMessageW(OrderList(), LB_SETITEMDATA, static_cast<WPARAM>(inList), data);
}

void RemoveEntry(int position) {
    SendMessageW(Selector(), CB_DELETESTRING, static_cast<WPARAM>(position), 0);
    SendMessageW(OrderList(), LB_DELETESTRING, static_cast<WPARAM>(position), 0);
}

int MessageFromStrings(UINT text, UINT caption, UINT flags) {
    return MessageBoxFromStrings(State().MainWindow, State().LanguageLibrary, text, caption,
                                 flags | MB_SETFOREGROUND);
}

// ---- The text prompt --------------------------------------------------------------------------

struct TextPrompt {
    WCHAR Text[128];
    WCHAR Caption[128];
    WCHAR Prompt[1024];
    WCHAR OkLabel[32];
    WCHAR CancelLabel[32];
};

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* prompt = reinterpret_cast<TextPrompt*>(GetWindowLongW(dialog, DWL_USER));
    switch (message) {
    case WM_INITDIALOG: {
        prompt = reinterpret_cast<TextPrompt*>(lParam);
        SetWindowLongW(dialog, DWL_USER, lParam);
        if (prompt->OkLabel[0])
            SetDlgItemTextW(dialog, 1, prompt->OkLabel);
        else
            SetTextFromString(dialog, 1, State().LanguageLibrary, 43249);
        if (prompt->CancelLabel[0])
            SetDlgItemTextW(dialog, 2, prompt->CancelLabel);
        else
            SetTextFromString(dialog, 2, State().LanguageLibrary, 43250);
        SetWindowTextW(dialog, prompt->Caption);
        SetDlgItemTextW(dialog, 2109, prompt->Prompt);
        SetDlgItemTextW(dialog, 2110, prompt->Text);
        SendDlgItemMessageW(dialog, 2110, EM_SETSEL, 0, -1);
        ShowInputPanel(TRUE);
        return TRUE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            SetFocus(GetDlgItem(dialog, 2110));
            return TRUE;
        }
        return FALSE;
    case WM_SETFOCUS:
        SetFocus(GetDlgItem(dialog, 2110));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            GetDlgItemTextW(dialog, 2110, prompt->Text, 128);
            ShowInputPanel(FALSE);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            ShowInputPanel(FALSE);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void CopyText(WCHAR* out, size_t size, const WCHAR* text) {
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i)
        out[i] = text[i];
    out[i] = 0;
}

// Asks for a configuration name, `initial` shown first; true with the accepted name in `name`
// (at most 31 characters), false when the user cancelled.
bool AskName(const WCHAR* initial, WCHAR* name) {
    ManagerState& s = State();
    TextPrompt prompt{};
    LoadStringW(s.LanguageLibrary, 43020, prompt.Caption, 128);
    LoadStringW(s.LanguageLibrary, 43021, prompt.Prompt, 1024);
    CopyText(prompt.Text, 128, initial);
    for (;;) {
        if (DialogBoxParamW(s.DialogLibrary, MAKEINTRESOURCEW(149), s.MainWindow, PromptProc,
                            reinterpret_cast<LPARAM>(&prompt)) != IDOK)
            return false;
        TrimWhitespace(prompt.Text);
        UINT problem = 0;
        if (!prompt.Text[0]) {
            problem = 43271;
        } else if (wcschr(prompt.Text, u'|')) {
            problem = 43270;
        } else if (wcscmp(prompt.Text, initial) != 0) {
            for (int i = 0; i < ConfigCount() && !problem; ++i)
                if (wcscmp(prompt.Text, s.Configs[static_cast<size_t>(i)].Name) == 0)
                    problem = 43273;
        }
        if (!problem) {
            CopyText(name, kNameChars + 1, prompt.Text);
            return true;
        }
        MessageFromStrings(problem, 43008, MB_OK | MB_ICONHAND);
    }
}

// ---- Moving -----------------------------------------------------------------------------------

int Selected() {
    return static_cast<int>(SendMessageW(OrderList(), LB_GETCURSEL, 0, 0));
}
int Count() {
    return static_cast<int>(SendMessageW(OrderList(), LB_GETCOUNT, 0, 0));
}

int TargetOf(int button, int s, int c) {
    switch (button) {
    case kUp:
        return s > 2 ? s - 1 : -1;
    case kDown:
        return s > 1 && s < c - 1 ? s + 1 : -1;
    case kToEnd:
        return s > 1 && s < c - 1 ? c - 1 : -1;
    case kToTop:
        return s > 2 ? 2 : -1;
    default:
        return -1;
    }
}

void Move(int button) {
    const int s = Selected();
    const int target = TargetOf(button, s, Count());
    if (s < 0 || target < 0 || target == s)
        return;
    const int k =
        static_cast<int>(SendMessageW(OrderList(), LB_GETITEMDATA, static_cast<WPARAM>(s), 0));
    const WCHAR* name = State().Configs[static_cast<size_t>(k)].Name;
    RemoveEntry(s);
    InsertEntry(target, name, k);
    SendMessageW(OrderList(), LB_SETCURSEL, static_cast<WPARAM>(target), 0);
    SendMessageW(Selector(), CB_SETCURSEL, static_cast<WPARAM>(target), 0);
    UpdateMoveButtons();
    State().Dirty = true;
}

// The image for a move button in its state, drawn 10 x 7 at the middle of the button.
void DrawMoveButton(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    const RECT& r = item.rcItem;
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool pressed = item.itemState & ODS_SELECTED;
    HPEN pen = nullptr;
    if (disabled)
        pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    else if (!pressed && (item.itemState & ODS_FOCUS))
        pen = CreatePen(kDottedPen, 0, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen ? pen : GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush =
        SelectObject(dc, GetStockObject(!disabled && pressed ? BLACK_BRUSH : LTGRAY_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (pen)
        DeleteObject(pen);
    struct Images {
        int button, normal, pressed, disabled;
    };
    constexpr Images kImages[] = {{kUp, 1002, 1004, 1006},
                                  {kDown, 1003, 1005, 1007},
                                  {kToEnd, 103, 105, 104},
                                  {kToTop, 108, 106, 107}};
    for (const Images& images : kImages) {
        if (static_cast<int>(item.CtlID) != images.button)
            continue;
        const int id = disabled ? images.disabled : pressed ? images.pressed : images.normal;
        HBITMAP bitmap = LoadBitmapW(State().Instance, MAKEINTRESOURCEW(id));
        if (!bitmap)
            return;
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, bitmap);
        BitBlt(dc, (r.right - r.left - 10) / 2, (r.bottom - r.top - 7) / 2, 10, 7, source, 0, 0,
               SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(bitmap);
    }
}

} // namespace

DisplayConfig* RecordOf(int index) {
    ManagerState& s = State();
    if (index == kDisabledEntry)
        return &s.DisabledConfig;
    if (index == kDefaultEntry)
        return &s.DefaultConfig;
    return index >= 0 && index < ConfigCount() ? &s.Configs[static_cast<size_t>(index)] : nullptr;
}

void LoadConfigs() {
    ManagerState& s = State();
    s.Configs.clear();
    DisplayConfig* stored = nullptr;
    int count = 0;
    if (LoadConfigList(&s.DefaultConfig, &stored, &count, &s.CurrentIndex))
        s.Configs.assign(stored, stored + (stored ? count : 0));
    else
        InitDisplayConfig(s.DefaultConfig);
    if (stored)
        LocalFree(stored);
    if (!s.DriverActiveAtStart)
        s.CurrentIndex = kDisabledEntry;
}

void FillLists() {
    ManagerState& s = State();
    InitDisplayConfig(s.DisabledConfig);
    LoadName(s.DisabledConfig, 42561);
    InsertEntry(-1, s.DisabledConfig.Name, kDisabledEntry);
    LoadName(s.DefaultConfig, 42562);
    InsertEntry(-1, s.DefaultConfig.Name, kDefaultEntry);
    for (int i = 0; i < ConfigCount(); ++i)
        InsertEntry(-1, s.Configs[static_cast<size_t>(i)].Name, i);
    ShowEntry(s.CurrentIndex);
}

void UpdateMoveButtons() {
    const int s = Selected();
    const int c = Count();
    for (int button : {kUp, kDown, kToEnd, kToTop})
        EnableWindow(GetDlgItem(State().OrderView, button), TargetOf(button, s, c) >= 0);
}

void ShowEntry(int index) {
    ManagerState& s = State();
    if (index < kDisabledEntry || index >= ConfigCount())
        index = s.DriverActiveAtStart ? kDefaultEntry : kDisabledEntry;
    const DisplayConfig* record = RecordOf(index);
    s.CurrentIndex = index;
    if (s.ListMenu)
        for (UINT command : {4204u, 4203u, 4202u})
            EnableMenuItem(s.ListMenu, command,
                           MF_BYCOMMAND | (index >= 0 ? MF_ENABLED : MF_GRAYED));
    const LRESULT found =
        SendMessageW(Selector(), CB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(record->Name));
    if (found >= 0) {
        SendMessageW(OrderList(), LB_SETCURSEL, static_cast<WPARAM>(found), 0);
        UpdateMoveButtons();
        SendMessageW(Selector(), CB_SETCURSEL, static_cast<WPARAM>(found), 0);
        ShowRecord(*record, index);
    }
    InvalidateRect(s.EditorView, nullptr, TRUE);
}

void Collect() {
    const int index = State().CurrentIndex;
    if (index != kDisabledEntry)
        CollectInto(RecordOf(index));
}

void SelectionChangedByUser(int index) {
    Collect();
    if (index != State().CurrentIndex) {
        ShowEntry(index);
        State().Dirty = true;
    }
}

void NewConfig(bool copy) {
    ManagerState& s = State();
    Collect();
    WCHAR name[kNameChars + 1] = {};
    if (!AskName(u"", name))
        return;
    const int n = ConfigCount();
    const DisplayConfig source = copy && s.CurrentIndex >= 0
                                     ? s.Configs[static_cast<size_t>(s.CurrentIndex)]
                                     : s.DefaultConfig;
    s.Configs.push_back(source);
    std::memset(s.Configs[static_cast<size_t>(n)].Name, 0,
                sizeof s.Configs[static_cast<size_t>(n)].Name);
    CopyText(s.Configs[static_cast<size_t>(n)].Name, kNameChars + 1, name);
    InsertEntry(-1, s.Configs[static_cast<size_t>(n)].Name, n);
    SendMessageW(OrderList(), LB_SETCURSEL, static_cast<WPARAM>(Count() - 1), 0);
    ShowEntry(n);
    s.Dirty = true;
}

void RenameConfig() {
    ManagerState& s = State();
    const auto p = static_cast<int>(SendMessageW(Selector(), CB_GETCURSEL, 0, 0));
    if (p < 0)
        return;
    const auto k =
        static_cast<int>(SendMessageW(Selector(), CB_GETITEMDATA, static_cast<WPARAM>(p), 0));
    if (k < 0 || k >= ConfigCount())
        return;
    WCHAR initial[128] = {};
    SendMessageW(Selector(), CB_GETLBTEXT, static_cast<WPARAM>(p),
                 reinterpret_cast<LPARAM>(initial));
    WCHAR name[kNameChars + 1] = {};
    if (!AskName(initial, name))
        return;
    if (_wcsicmp(name, s.Configs[static_cast<size_t>(k)].Name) == 0)
        return;
    RemoveEntry(p);
    InsertEntry(p, name, k);
    SendMessageW(Selector(), CB_SETCURSEL, static_cast<WPARAM>(p), 0);
    SendMessageW(OrderList(), LB_SETCURSEL, static_cast<WPARAM>(p), 0);
    std::memset(s.Configs[static_cast<size_t>(k)].Name, 0,
                sizeof s.Configs[static_cast<size_t>(k)].Name);
    CopyText(s.Configs[static_cast<size_t>(k)].Name, kNameChars + 1, name);
    s.Dirty = true;
}

void DeleteConfig() {
    ManagerState& s = State();
    const auto p = static_cast<int>(SendMessageW(Selector(), CB_GETCURSEL, 0, 0));
    if (p < 0)
        return;
    const auto k =
        static_cast<int>(SendMessageW(Selector(), CB_GETITEMDATA, static_cast<WPARAM>(p), 0));
    if (k < 0 || k >= ConfigCount())
        return;
    WCHAR format[ZEP_MAX_LIBRARY_STRING + 1] = {};
    WCHAR caption[ZEP_MAX_LIBRARY_STRING + 1] = {};
    if (!LoadStringW(s.LanguageLibrary, 43267, format, ZEP_MAX_LIBRARY_STRING + 1) ||
        !LoadStringW(s.LanguageLibrary, 43009, caption, ZEP_MAX_LIBRARY_STRING + 1))
        return;
    WCHAR question[ZEP_MAX_LIBRARY_STRING + 64] = {};
    _snwprintf(question, ZEP_MAX_LIBRARY_STRING + 63, format,
               s.Configs[static_cast<size_t>(k)].Name);
    if (MessageBoxW(s.MainWindow, question, caption,
                    MB_YESNO | MB_ICONEXCLAMATION | MB_SETFOREGROUND) != IDYES)
        return;
    RemoveEntry(p);
    ShowEntry(kDefaultEntry);
    s.Dirty = true;
}

void Apply() {
    ManagerState& s = State();
    Collect();
    // The records in the order of the lists.
    {
        const int c = static_cast<int>(SendMessageW(Selector(), CB_GETCOUNT, 0, 0));
        std::vector<DisplayConfig> ordered;
        int selected = s.CurrentIndex;
        for (int position = 2; position < c; ++position) {
            const auto k = static_cast<int>(
                SendMessageW(Selector(), CB_GETITEMDATA, static_cast<WPARAM>(position), 0));
            ordered.push_back(s.Configs[static_cast<size_t>(k)]);
            if (k == s.CurrentIndex)
                selected = position - 2;
            SendMessageW(Selector(), CB_SETITEMDATA, static_cast<WPARAM>(position), position - 2);
            SendMessageW(OrderList(), LB_SETITEMDATA, static_cast<WPARAM>(position), position - 2);
        }
        s.Configs = std::move(ordered);
        if (s.CurrentIndex >= 0)
            s.CurrentIndex = selected;
    }
    const bool off = s.CurrentIndex == kDisabledEntry;
    const DisplayConfig* effective = RecordOf(s.CurrentIndex);
    if (!effective)
        return;
    const DisplayConfig& e = *effective;
    auto ask = [&](UINT text) {
        return MessageFromStrings(text, 43009, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
    };
    if (e.Flags & CFG_KEEP_AFTER_RESET) {
        if (!ask(43277))
            return;
    } else if (e.Flags & CFG_ZOOM) {
        if (!ask(43264))
            return;
    }
    int panelWidth = 0;
    int panelHeight = 0;
    GetPanelSize(&panelWidth, &panelHeight);
    const auto w = static_cast<ULONG>(e.Width);
    const auto h = static_cast<ULONG>(e.Height);
    const bool turned = e.Rotation != 0 && e.Rotation != 180;
    const auto alongWidth = static_cast<ULONG>(turned ? panelHeight : panelWidth);
    const auto alongHeight = static_cast<ULONG>(turned ? panelWidth : panelHeight);
    if (((w != 0 && w < alongWidth) || (h != 0 && h < alongHeight)) && !ask(43265))
        return;
    if (s.CurrentIndex >= 0) {
        if (!s.TranscriberAsked) {
            s.TranscriberAsked = true;
            s.TranscriberInstalled = IsTranscriberInstalled() != FALSE;
        }
        if (s.TranscriberInstalled && !IsNotJornada5xx() && !ask(43268))
            return;
    }
    const bool reset =
        off ? s.DriverActiveAtStart : (!s.DriverActiveAtStart || ConfigNeedsReset(e));
    if (reset && !ask(43266))
        return;
    if (reset) {
        if (off) {
            SwapDriver(DISPLAY_DRIVER_ENTRY, FALSE);
            SwapDriver(TOUCH_DRIVER_ENTRY, FALSE);
            SwapDriver(KEYBOARD_DRIVER_ENTRY, FALSE);
        } else {
            EnableDriverChain();
        }
    }
    if (SaveConfigList(s.DefaultConfig, s.Configs.data(), ConfigCount(), s.CurrentIndex)) {
        s.Dirty = false;
        if (reset)
            SoftReset(TRUE);
    }
    if (s.DriverActiveAtStart) {
        HDC screen = GetDC(nullptr);
        ExtEscape(screen, static_cast<int>(video_protocol::kEscapeReloadConfig), 0, nullptr, 0,
                  nullptr);
        ReleaseDC(nullptr, screen);
    }
}

void Exit() {
    ManagerState& s = State();
    Collect();
    if (s.Dirty)
        MessageFromStrings(43274, 43009, MB_YESNO | MB_ICONEXCLAMATION);
    s.Configs.clear();
    DestroyWindow(s.MainWindow);
}

INT_PTR CALLBACK OrderViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            SetFocus(GetDlgItem(view, kOrderList));
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kOrderList && HIWORD(wParam) == LBN_SELCHANGE) {
            const int at = Selected();
            if (at >= 0)
                SelectionChangedByUser(static_cast<int>(
                    SendMessageW(OrderList(), LB_GETITEMDATA, static_cast<WPARAM>(at), 0)));
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED) {
            Move(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_DRAWITEM:
        DrawMoveButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace manager
