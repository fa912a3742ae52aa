// The editor's output page, present only with the output plug-in: the external output the
// plug-in offers and one of the modes the device can show on it. A chosen mode fixes the
// virtual screen's size on the display page.
#include <cstring>
#include <iterator>

#include "Manager.h"
#include "ManagerOutput.h"

namespace manager {
namespace {

enum Control : int {
    kOutputLabel = 6600,
    kOutputs = 6601,
    kModeLabel = 6607,
    kModes = 6608,
    kNoModes = 2099,
    kSearch = 2100,
    kWidth = 6202, // display page
    kHeight = 6204,
    kModeNote = 2092,
};

HWND OutputPage() {
    return State().Pages[2];
}

LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageW(OutputPage(), id, message, wParam, lParam);
}

// "%dx%d, %s, %d Hz" for the monitor output, "%dx%d, %s, NTSC|PAL" for a television output.
void Describe(int output, LONG width, LONG height, LONG bits, LONG refresh, WCHAR* text,
              size_t size) {
    struct Depth {
        LONG bits;
        UINT text;
    };
    constexpr Depth kDepths[] = {{1, 43776},  {2, 43777},  {4, 43778}, {8, 43779},
                                 {16, 43780}, {24, 43781}, {32, 43782}};
    WCHAR depth[ZEP_MAX_LIBRARY_STRING + 1] = {};
    for (const Depth& d : kDepths)
        if (d.bits == bits)
            LoadStringW(State().LanguageLibrary, d.text, depth, ZEP_MAX_LIBRARY_STRING + 1);
    if (output == 1)
        _snwprintf(text, size - 1, u"%dx%d, %s, %d Hz", static_cast<int>(width),
                   static_cast<int>(height), depth, static_cast<int>(refresh));
    else
        _snwprintf(text, size - 1, u"%dx%d, %s, %s", static_cast<int>(width),
                   static_cast<int>(height), depth, refresh == 30 ? u"NTSC" : u"PAL");
}

// Asks the plug-in for its modes until it gives a list; shows the note and the search button
// while it reports none. True when the list is there.
bool CheckModes() {
    ManagerState& s = State();
    if (!s.ModesListed && s.Ext.ListModes) {
        OutputMode* modes = nullptr;
        const int count = s.Ext.ListModes(&modes);
        if (modes) {
            s.ModeList.assign(modes, modes + (count > 0 ? count : 0));
            s.ModeCount = static_cast<int>(s.ModeList.size());
            s.ModesListed = true;
            LocalFree(modes);
        }
    }
    const bool none = s.ModeCount == 0;
    ShowWindow(GetDlgItem(OutputPage(), kNoModes), none ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(OutputPage(), kSearch), none ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(OutputPage(), kOutputs), !none);
    EnableWindow(GetDlgItem(OutputPage(), kModes), !none);
    return s.ModesListed;
}

void FillModes() {
    ManagerState& s = State();
    if (!s.ModesListed) {
        EnableWindow(GetDlgItem(OutputPage(), kModes), FALSE);
        return;
    }
    const auto output = static_cast<int>(Send(kOutputs, CB_GETCURSEL));
    Send(kModes, CB_RESETCONTENT);
    if (output < 1) {
        EnableWindow(GetDlgItem(OutputPage(), kModes), FALSE);
        return;
    }
    HDC screen = GetDC(nullptr);
    const int depth = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(nullptr, screen);
    int added = 0;
    for (int i = 0; i < s.ModeCount; ++i) {
        const OutputMode& m = s.ModeList[static_cast<size_t>(i)];
        if (!(m.Flags & OUTPUT_MODE_USABLE) || m.BitsPerPixel != depth)
            continue;
        if (output == 1 ? !(m.Flags & OUTPUT_MODE_MONITOR) : !(m.Flags & OUTPUT_MODE_TELEVISION))
            continue;
        WCHAR text[ZEP_MAX_LIBRARY_STRING + 64] = {};
        Describe(output, m.Width, m.Height, m.BitsPerPixel, m.Refresh, text, std::size(text));
        const LRESULT at = Send(kModes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        Send(kModes, CB_SETITEMDATA, static_cast<WPARAM>(at), i);
        ++added;
    }
    EnableWindow(GetDlgItem(OutputPage(), kModes), added > 0);
}

void RefreshModes() {
    FillModes();
    Send(kModes, CB_SETCURSEL, static_cast<WPARAM>(-1));
    EnableWindow(GetDlgItem(OutputPage(), kModes),
                 State().CurrentIndex != kDisabledEntry && Send(kOutputs, CB_GETCURSEL) > 0);
}

void TakeOverModeSize() {
    ManagerState& s = State();
    const HWND display = s.Pages[0];
    const auto at = Send(kModes, CB_GETCURSEL);
    if (at >= 0 && s.ModesListed) {
        const auto i = static_cast<size_t>(Send(kModes, CB_GETITEMDATA, static_cast<WPARAM>(at)));
        SetDisplaySizeField(kWidth, s.ModeList[i].Width);
        SetDisplaySizeField(kHeight, s.ModeList[i].Height);
        EnableWindow(GetDlgItem(display, kWidth), FALSE);
        EnableWindow(GetDlgItem(display, kHeight), FALSE);
        ShowWindow(GetDlgItem(display, kModeNote), SW_SHOW);
        return;
    }
    const bool editable = s.CurrentIndex != kDisabledEntry;
    EnableWindow(GetDlgItem(display, kWidth), editable);
    EnableWindow(GetDlgItem(display, kHeight), editable);
    ShowWindow(GetDlgItem(display, kModeNote), SW_HIDE);
}

void OutputChosen(WORD code) {
    RefreshModes();
    if (Send(kOutputs, CB_GETCURSEL) > 0 && Send(kModes, CB_GETCOUNT) > 0)
        Send(kModes, CB_SETCURSEL, 0);
    TakeOverModeSize();
    if (code == CBN_SELENDOK)
        TakeOverModeSize();
}

} // namespace

bool BuildOutputPage() {
    ManagerState& s = State();
    const HWND page = OutputPage();
    SetTextFromString(page, kOutputLabel, s.LanguageLibrary, 42688);
    SetTextFromString(page, kModeLabel, s.LanguageLibrary, 42694);
    SetTextFromString(page, kNoModes, s.LanguageLibrary, 42702);
    SetTextFromString(page, kSearch, s.LanguageLibrary, 42703);
    Send(kOutputs, CB_RESETCONTENT);
    AddComboString(page, kOutputs, s.LanguageLibrary, 42689);
    if (s.Ext.ListOutputs) {
        OutputName* names = nullptr;
        const int count = s.Ext.ListOutputs(&names, &s.Ext);
        for (int i = 0; names && i < count; ++i) {
            names[i][OUTPUT_NAME_CHARS - 1] = 0;
            Send(kOutputs, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
        }
        if (names)
            LocalFree(names);
    }
    Send(kModes, CB_RESETCONTENT);
    CheckModes();
    return true;
}

void ShowOutputRecord(const DisplayConfig& r, int index) {
    if (!OutputPage())
        return;
    Send(kOutputs, CB_SETCURSEL, static_cast<WPARAM>(r.Output));
    RefreshModes();
    if (r.Output != 0) {
        WCHAR text[ZEP_MAX_LIBRARY_STRING + 64] = {};
        Describe(r.Output, r.OutputWidth, r.OutputHeight, r.OutputBitsPerPixel, r.OutputRefresh,
                 text, std::size(text));
        const LRESULT found = Send(kModes, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(text));
        if (found >= 0)
            Send(kModes, CB_SETCURSEL, static_cast<WPARAM>(found));
    }
    EnableWindow(GetDlgItem(OutputPage(), kOutputs), index != kDisabledEntry);
    TakeOverModeSize();
}

void CollectOutput(DisplayConfig* r) {
    if (!OutputPage() || !r)
        return;
    ManagerState& s = State();
    r->Output = static_cast<LONG>(Send(kOutputs, CB_GETCURSEL));
    const auto at = Send(kModes, CB_GETCURSEL);
    if (at >= 0 && s.ModesListed) {
        const OutputMode& m =
            s.ModeList[static_cast<size_t>(Send(kModes, CB_GETITEMDATA, static_cast<WPARAM>(at)))];
        r->OutputWidth = m.Width;
        r->OutputHeight = m.Height;
        r->OutputBitsPerPixel = m.BitsPerPixel;
        r->OutputRefresh = m.Refresh;
    } else {
        r->OutputWidth = r->OutputHeight = r->OutputBitsPerPixel = r->OutputRefresh = 0;
    }
}

bool OutputCommand(int id, WORD code) {
    if (id == kSearch) {
        if (CheckModes())
            OutputChosen(code);
        return true;
    }
    if (id == kOutputs && (code == CBN_SELENDOK || code == 0)) {
        OutputChosen(code);
        return true;
    }
    if (id == kModes && code == CBN_SELENDOK) {
        TakeOverModeSize();
        return true;
    }
    return false;
}

} // namespace manager
