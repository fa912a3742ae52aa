// The editor's pages: the display page (orientation, virtual size, scaling, text emphasis) and
// the options page (three switches); building them, switching between them, showing a record
// on them and collecting them back into it, and the procedure that serves them.
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "DriverClient.h"
#include "Manager.h"
#include "ManagerOutput.h"
#include "ShellHelpers.h"
#include "commctrl.h"

namespace manager {
namespace {

enum Control : int {
    kPageHeading = 6205,
    kPicture0 = 2133, // ... 2136
    kRadio0 = 2137,   // 2138, 2139, 2140: 90, 180, 270
    kWidthLabel = 6201,
    kWidth = 6202,
    kHeightLabel = 6203,
    kHeight = 6204,
    kModeNote = 2092,
    kScale = 6214,
    kEmphasisLabel = 2113,
    kEmphasis = 2114,
    kArrowPan = 2138, // options page
    kHidePad = 6407,
    kKeep = 2131,
    kExplanation = 2098,
    kInputField = 2103,
    kInformation = 6802,
};

// The self-posted notification that shows the input panel once the focus has settled.
constexpr WORD kShowPanel = 1025;

HWND Page(int index) {
    return State().Pages[index];
}

HWND Item(int page, int id) {
    return GetDlgItem(Page(page), id);
}

struct TextId {
    int control;
    UINT text;
};

void SetTexts(HWND page, const TextId* texts, size_t count) {
    for (size_t i = 0; i < count; ++i)
        SetTextFromString(page, texts[i].control, State().LanguageLibrary, texts[i].text);
}

// The panel's bitmaps for the four orientation pictures.
void LoadPictures(HWND page) {
    int width = 0;
    int height = 0;
    GetPanelSize(&width, &height);
    int ids[4] = {173, 174, 175, 176};
    if (width == 240 && height == 320) {
        const int portrait[4] = {166, 171, 167, 169};
        std::memcpy(ids, portrait, sizeof ids);
    } else if (width == 640 && height == 240) {
        const int clamshell[4] = {165, 172, 168, 170};
        std::memcpy(ids, clamshell, sizeof ids);
    }
    for (int i = 0; i < 4; ++i)
        if (HBITMAP bitmap = LoadBitmapW(State().DialogLibrary, MAKEINTRESOURCEW(ids[i])))
            SendDlgItemMessageW(page, kPicture0 + i, STM_SETIMAGE, IMAGE_BITMAP,
                                reinterpret_cast<LPARAM>(bitmap));
}

bool SameIgnoringCase(const WCHAR* a, const WCHAR* b) {
    return _wcsicmp(a, b) == 0;
}

std::u16string FieldText(int id, int chars) {
    WCHAR text[64] = {};
    GetDlgItemTextW(Page(0), id, text, chars + 1);
    return text;
}

// Scaling is offered only while the virtual screen has a size of its own in one direction.
void UpdateScaling() {
    const WCHAR* native = State().DefaultSizeText;
    const bool own = !SameIgnoringCase(FieldText(kWidth, 39).c_str(), native) ||
                     !SameIgnoringCase(FieldText(kHeight, 39).c_str(), native);
    EnableWindow(Item(0, kScale), own);
    const bool scaled = own && IsDlgButtonChecked(Page(0), kScale) == BST_CHECKED;
    EnableWindow(Item(0, kEmphasisLabel), scaled);
    EnableWindow(Item(0, kEmphasis), scaled);
}

void SetSizeField(int id, LONG value) {
    if (value == 0) {
        SetDlgItemTextW(Page(0), id, State().DefaultSizeText);
    } else {
        WCHAR text[16];
        _snwprintf(text, 16, u"%d", static_cast<int>(value));
        SetDlgItemTextW(Page(0), id, text);
    }
    UpdateScaling();
}

bool Turned() {
    return IsDlgButtonChecked(Page(0), kRadio0 + 1) == BST_CHECKED ||
           IsDlgButtonChecked(Page(0), kRadio0 + 3) == BST_CHECKED;
}

void FillSizeList(int id, int base) {
    const HWND page = Page(0);
    WCHAR kept[20] = {};
    GetDlgItemTextW(page, id, kept, 20);
    SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageW(page, id, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(State().DefaultSizeText));
    for (int half = 3;; ++half) {
        const int value = base * half / 2;
        WCHAR text[16];
        _snwprintf(text, 16, u"%d", value);
        SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (value > 2000)
            break;
    }
    SetDlgItemTextW(page, id, kept);
}

void FillSizeLists() {
    int width = 0;
    int height = 0;
    GetPanelSize(&width, &height);
    const bool turned = Turned();
    FillSizeList(kWidth, turned ? height : width);
    FillSizeList(kHeight, turned ? width : height);
}

// Only digits in a number field; text emphasis at most 100.
void CheckNumber(HWND page, int id) {
    WCHAR text[40] = {};
    GetDlgItemTextW(page, id, text, 40);
    for (const WCHAR* c = text; *c; ++c) {
        if (*c < u'0' || *c > u'9') {
            MessageBoxFromStrings(State().MainWindow, State().LanguageLibrary, 43269, 43009,
                                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
            SetDlgItemTextW(page, id, u"");
            return;
        }
    }
    if (id == kEmphasis && text[0] && wcstol(text, nullptr, 10) > 100)
        SetDlgItemTextW(page, id, u"100");
}

bool IsPanelField(int id) {
    return id == kWidth || id == kHeight || id == kEmphasis || id == kInputField;
}

void SelectedTextToField(HWND page, int id) {
    const LRESULT at = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
    WCHAR text[64] = {};
    if (at >= 0 && SendDlgItemMessageW(page, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(at), 0) < 64)
        SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(at),
                            reinterpret_cast<LPARAM>(text));
    SetDlgItemTextW(page, id, text);
    UpdateScaling();
}

// Reads a size field: the panel's own extent (0) for the native word, else the number typed,
// 0 again when it is not larger than the panel along it.
LONG ReadSize(int id, LONG previous, ULONG panelExtent) {
    const std::u16string text = FieldText(id, 39);
    if (SameIgnoringCase(text.c_str(), State().DefaultSizeText))
        return 0;
    LONG value = previous;
    if (!text.empty() && text[0] >= u'0' && text[0] <= u'9')
        value = static_cast<LONG>(wcstol(text.c_str(), nullptr, 10));
    return static_cast<ULONG>(value) <= panelExtent ? 0 : value;
}

} // namespace

bool BuildPages() {
    ManagerState& s = State();
    const HWND tabs = GetDlgItem(s.EditorView, kTabs);
    const UINT titles[] = {42592, 42593};
    const int templates[2][2] = {{2200, 2300}, {2201, 2301}};
    for (int i = 0; i < 2; ++i) {
        WCHAR title[ZEP_MAX_LIBRARY_STRING + 1] = {};
        LoadStringW(s.LanguageLibrary, titles[i], title, ZEP_MAX_LIBRARY_STRING + 1);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
        s.Pages[i] =
            CreateDialogParamW(s.DialogLibrary, MAKEINTRESOURCEW(templates[i][s.Landscape ? 1 : 0]),
                               tabs, PageProc, 0);
        if (!s.Pages[i])
            return false;
    }
    const TextId page0[] = {{kPageHeading, 42628}, {kWidthLabel, 42625}, {kHeightLabel, 42626},
                            {kModeNote, 42539},    {kScale, 42532},      {kEmphasisLabel, 42531}};
    SetTexts(s.Pages[0], page0, std::size(page0));
    LoadPictures(s.Pages[0]);
    LoadStringW(s.LanguageLibrary, 42627, s.DefaultSizeText, 32);
    SendDlgItemMessageW(s.Pages[0], kWidth, CB_LIMITTEXT, 4, 0);
    SendDlgItemMessageW(s.Pages[0], kHeight, CB_LIMITTEXT, 4, 0);
    SendDlgItemMessageW(s.Pages[0], kEmphasis, CB_LIMITTEXT, 3, 0);
    for (const char16_t* value : {u"0", u"25", u"50", u"75", u"100"})
        SendDlgItemMessageW(s.Pages[0], kEmphasis, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(value));
    const TextId page1[] = {
        {kArrowPan, 42661}, {kHidePad, 42662}, {kKeep, 42663}, {kExplanation, 42664}};
    SetTexts(s.Pages[1], page1, std::size(page1));
    // The output page, only with the plug-in.
    s.PluginLoaded = LoadExtInterface(&s.Ext) != FALSE;
    if (s.PluginLoaded) {
        WCHAR title[ZEP_MAX_LIBRARY_STRING + 1] = {};
        LoadStringW(s.LanguageLibrary, 42594, title, ZEP_MAX_LIBRARY_STRING + 1);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        SendMessageW(tabs, TCM_INSERTITEMW, 2, reinterpret_cast<LPARAM>(&item));
        s.Pages[2] = CreateDialogParamW(
            s.DialogLibrary, MAKEINTRESOURCEW(s.Landscape ? 2302 : 2202), tabs, PageProc, 0);
        if (!s.Pages[2])
            return false;
        BuildOutputPage();
    }
    return true;
}

void ShowPage(int page) {
    ManagerState& s = State();
    if (page == s.CurrentPage || page < 0 || page > 3 || !s.Pages[page])
        return;
    RECT client{};
    GetClientRect(GetDlgItem(s.EditorView, kTabs), &client);
    SetWindowPos(s.Pages[page], HWND_TOP, 8, 24, client.right - 12, client.bottom - 28,
                 SWP_SHOWWINDOW);
    s.CurrentPage = page;
}

void ShowRecord(const DisplayConfig& r, int index) {
    const HWND page = Page(0);
    const int radio = r.Rotation == 90 ? 1 : r.Rotation == 180 ? 2 : r.Rotation == 270 ? 3 : 0;
    CheckRadioButton(page, kRadio0, kRadio0 + 3, kRadio0 + radio);
    SetSizeField(kWidth, r.Width);
    SetSizeField(kHeight, r.Height);
    FillSizeLists();
    CheckDlgButton(page, kScale, (r.Flags & CFG_ZOOM) ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemInt(page, kEmphasis, static_cast<UINT>(r.TextEmphasis), TRUE);
    const bool editable = index != kDisabledEntry;
    for (int i = 0; i < 4; ++i) {
        EnableWindow(GetDlgItem(page, kPicture0 + i), editable);
        EnableWindow(GetDlgItem(page, kRadio0 + i), editable);
    }
    EnableWindow(GetDlgItem(page, kWidth), editable);
    EnableWindow(GetDlgItem(page, kHeight), editable);
    UpdateScaling();
    const HWND options = Page(1);
    CheckDlgButton(options, kArrowPan, (r.Flags & CFG_ARROW_PAN) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(options, kHidePad, (r.Flags & CFG_HIDE_NAV_PAD) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(options, kKeep, (r.Flags & CFG_KEEP_AFTER_RESET) ? BST_CHECKED : BST_UNCHECKED);
    for (int id :
         {static_cast<int>(kArrowPan), static_cast<int>(kHidePad), static_cast<int>(kKeep)})
        EnableWindow(GetDlgItem(options, id), editable);
    ShowOutputRecord(r, index);
}

void SetDisplaySizeField(int id, LONG value) {
    SetSizeField(id, value);
}

void CollectInto(DisplayConfig* r) {
    if (!r)
        return;
    const DisplayConfig before = *r;
    const HWND page = Page(0);
    r->Rotation = 0;
    for (int i = 1; i < 4; ++i)
        if (IsDlgButtonChecked(page, kRadio0 + i) == BST_CHECKED)
            r->Rotation = 90 * i;
    int width = 0;
    int height = 0;
    GetPanelSize(&width, &height);
    const bool turned = r->Rotation == 90 || r->Rotation == 270;
    r->Width = ReadSize(kWidth, r->Width, static_cast<ULONG>(turned ? height : width));
    r->Height = ReadSize(kHeight, r->Height, static_cast<ULONG>(turned ? width : height));
    auto flag = [&](DWORD bit, bool on) { r->Flags = on ? (r->Flags | bit) : (r->Flags & ~bit); };
    flag(CFG_ZOOM, IsDlgButtonChecked(page, kScale) == BST_CHECKED);
    const std::u16string emphasis = FieldText(kEmphasis, 39);
    if (emphasis.empty()) {
        r->TextEmphasis = 0;
    } else {
        const auto value = static_cast<ULONG>(wcstol(emphasis.c_str(), nullptr, 10));
        r->TextEmphasis = static_cast<LONG>(value > 100 ? 100 : value);
    }
    const HWND options = Page(1);
    flag(CFG_ARROW_PAN, IsDlgButtonChecked(options, kArrowPan) == BST_CHECKED);
    flag(CFG_HIDE_NAV_PAD, IsDlgButtonChecked(options, kHidePad) == BST_CHECKED);
    flag(CFG_KEEP_AFTER_RESET, IsDlgButtonChecked(options, kKeep) == BST_CHECKED);
    CollectOutput(r);
    if (std::memcmp(&before, r, sizeof before) != 0)
        State().Dirty = true;
}

INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    const HWND control = reinterpret_cast<HWND>(lParam);
    if (page == State().Pages[2] && OutputCommand(id, code))
        return TRUE;
    if (IsPanelField(id)) {
        if (code == CBN_SETFOCUS) {
            PostMessageW(page, WM_COMMAND, MAKELONG(id, kShowPanel), lParam);
        } else if (code == kShowPanel) {
            if (!SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0))
                ShowInputPanel(TRUE);
        } else if (code == CBN_KILLFOCUS || code == CBN_DROPDOWN) {
            ShowInputPanel(FALSE);
        } else if (code == CBN_EDITUPDATE && id != kInputField) {
            CheckNumber(page, id);
        } else if (code == CBN_SELENDOK && id != kInputField) {
            SelectedTextToField(page, id);
        }
        return TRUE;
    }
    if (code != BN_CLICKED && code != STN_CLICKED)
        return FALSE;
    if (page == Page(0) && id >= kPicture0 && id < kPicture0 + 4) {
        CheckRadioButton(page, kRadio0, kRadio0 + 3, kRadio0 + (id - kPicture0));
        FillSizeLists();
    } else if (id >= kRadio0 && id < kRadio0 + 4) {
        // On the options page this is check box 2138; it refills the lists all the same.
        FillSizeLists();
    } else if (id == kScale) {
        const bool on = IsDlgButtonChecked(page, kScale) == BST_CHECKED;
        EnableWindow(GetDlgItem(page, kEmphasisLabel), on);
        EnableWindow(GetDlgItem(page, kEmphasis), on);
    } else if (id == kKeep) {
        if (IsDlgButtonChecked(page, kKeep) == BST_CHECKED)
            MessageBoxFromStrings(State().MainWindow, State().LanguageLibrary, 43277, 43009,
                                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    } else if (id == kInformation) {
        MessageBoxFromStrings(State().MainWindow, State().LanguageLibrary, 43272, 43010,
                              MB_OK | MB_SETFOREGROUND);
    } else {
        return FALSE;
    }
    return TRUE;
}

} // namespace manager
