// The controls sample (Controls.exe): a dialog with one standard control of each kind, filled
// with a few items, to try the dialog manager and the controls with the pen and the keys. It
// shows the input panel while its name field has the focus, and ends with OK or Cancel, with the
// dialog's result as its exit code.
#include <initializer_list>

#include "commctrl.h"
#include "sipapi.h"
#include "windows.h"

namespace {

constexpr int kDialog = 100;

void Fill(HWND dialog) {
    for (const char16_t* text :
         {u"Landscape VGA", u"Portrait VGA", u"Office", u"Games", u"Maps", u"Reading", u"Slides"})
        SendDlgItemMessageW(dialog, 109, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageW(dialog, 109, LB_SETCURSEL, 0, 0);
    for (const char16_t* text : {u"Wide Canvas off", u"Default configuration", u"Landscape VGA"})
        SendDlgItemMessageW(dialog, 110, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageW(dialog, 110, CB_SETCURSEL, 1, 0);
    for (const char16_t* text : {u"Native", u"360", u"480", u"640"})
        SendDlgItemMessageW(dialog, 111, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SetDlgItemTextW(dialog, 111, u"Native");
    SendDlgItemMessageW(dialog, 111, CB_LIMITTEXT, 4, 0);
    const HWND tabs = GetDlgItem(dialog, 112);
    int index = 0;
    for (const char16_t* title : {u"Display", u"Options", u"Output"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(title);
        SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                     reinterpret_cast<LPARAM>(&item));
    }
    CheckRadioButton(dialog, 105, 108, 105);
}

INT_PTR CALLBACK SampleProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        Fill(dialog);
        // The work area, below the navigation bar.
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        SetWindowPos(dialog, nullptr, work.left, work.top, work.right - work.left,
                     work.bottom - work.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        // The name field brings up the input panel, as a handheld's programs do for typing.
        if (LOWORD(wParam) == 102 &&
            (HIWORD(wParam) == EN_SETFOCUS || HIWORD(wParam) == EN_KILLFOCUS)) {
            SipShowIM(HIWORD(wParam) == EN_SETFOCUS ? SIPF_ON : SIPF_OFF);
            return TRUE;
        }
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            DestroyWindow(dialog);
            PostQuitMessage(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    const HWND dialog =
        CreateDialogParamW(instance, MAKEINTRESOURCEW(kDialog), nullptr, SampleProc, 0);
    if (!dialog)
        return -1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}
