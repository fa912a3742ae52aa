// ZEPManager.exe: the program's entry, its one main window, the interface built from the
// language and dialog libraries (menu bar, editor view, order view), the view and help commands,
// the about box and the orderly end.
#include <algorithm>
#include <iterator>

#include "ConfigStore.h"
#include "DriverChain.h"
#include "Manager.h"
#include "ProcessHelpers.h"
#include "ShellHelpers.h"
#include "commctrl.h"

namespace manager {
namespace {

constexpr WCHAR kClassName[] = u"WCMANAGER";
constexpr WCHAR kHelpAnchor[] = u"Main_Contents";
constexpr WCHAR kVersionText[] = u"Quilmar Wide Canvas 2.01";
// The maker's web address that the about box shows as a link.
constexpr WCHAR kWebAddress[] = u"http://www.quilmar.example/widecanvas";

// Menu bar and its menus.
constexpr UINT kMenuBarId = 4000;
constexpr UINT kListMenuCaption = 4101;
constexpr UINT kViewMenuCaption = 4103;
constexpr UINT kHelpMenuCaption = 42504;

enum Command : UINT {
    kNew = 4201,
    kRename = 4202,
    kDelete = 4203,
    kCopy = 4204,
    kApply = 4205,
    kExit = 4206,
    kShowOrder = 40044,
    kShowEditor = 40043,
    kHelp = 4303,
    kAbout = 4302,
};

struct MenuText {
    UINT command;
    UINT text;
};
constexpr MenuText kListItems[] = {{kNew, 42498},    {kCopy, 42501},  {kRename, 42499},
                                   {kDelete, 42500}, {kApply, 42497}, {kExit, 42502}};
constexpr MenuText kViewItems[] = {{kShowOrder, 42508}, {kShowEditor, 42511}};
constexpr MenuText kHelpItems[] = {{kHelp, 42505}, {kAbout, 42506}};

// The rectangle the views fill: the main window's client area above the menu bar.
RECT gViewRect{};
// The about box's link: where it was drawn.
RECT gLinkArea{};

HMENU SubMenuTitled(HINSTANCE library, UINT captionId) {
    WCHAR caption[ZEP_MAX_LIBRARY_STRING + 1] = {};
    if (!LoadStringW(library, captionId, caption, ZEP_MAX_LIBRARY_STRING + 1))
        return nullptr;
    return FindSubMenu(State().MenuBar, caption);
}

void SetMenuTexts(HMENU menu, const MenuText* items, size_t count) {
    for (size_t i = 0; i < count; ++i)
        SetMenuItemString(menu, State().LanguageLibrary, items[i].command, FALSE, items[i].text);
}

INT_PTR CALLBACK EditorViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            SetFocus(GetDlgItem(view, kSelector));
            return TRUE;
        }
        return FALSE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom == static_cast<UINT_PTR>(kTabs) && header->code == TCN_SELCHANGE) {
            const auto page =
                static_cast<int>(SendDlgItemMessageW(view, kTabs, TCM_GETCURSEL, 0, 0));
            if (page >= 0)
                ShowPage(page);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kSelector && HIWORD(wParam) == CBN_SELENDOK) {
            const auto at = SendDlgItemMessageW(view, kSelector, CB_GETCURSEL, 0, 0);
            if (at >= 0)
                SelectionChangedByUser(
                    static_cast<int>(SendDlgItemMessageW(view, kSelector, CB_GETITEMDATA, at, 0)));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The views' template in the orientation of the device.
LPCWSTR Template(int portrait, int landscape) {
    return MAKEINTRESOURCEW(State().Landscape ? landscape : portrait);
}

bool BuildInterface() {
    ManagerState& s = State();
    s.LanguageLibrary = LoadStringLibrary();
    if (!s.LanguageLibrary)
        return false;
    s.DialogLibrary = LoadDialogLibrary();
    if (!s.DialogLibrary)
        return false;
    SetTextFromString(s.MainWindow, 0, s.LanguageLibrary, 41984);
    GetClientRect(s.MainWindow, &gViewRect);
    RECT rect{};
    s.MenuBar =
        CreateMenuBarShell(s.Instance, s.MainWindow, s.DialogLibrary, kMenuBarId, &rect, nullptr);
    if (s.MenuBar) {
        gViewRect = rect;
        // The views end where the menu bar begins.
        RECT bar{};
        GetWindowRect(s.MenuBar, &bar);
        POINT barTop{bar.left, bar.top};
        ScreenToClient(s.MainWindow, &barTop);
        if (barTop.y > gViewRect.top && barTop.y < gViewRect.bottom)
            gViewRect.bottom = barTop.y;
        if ((s.ListMenu = SubMenuTitled(s.DialogLibrary, kListMenuCaption)))
            SetMenuTexts(s.ListMenu, kListItems, std::size(kListItems));
        if ((s.ViewMenu = SubMenuTitled(s.DialogLibrary, kViewMenuCaption))) {
            SetMenuTexts(s.ViewMenu, kViewItems, std::size(kViewItems));
            EnableMenuItem(s.ViewMenu, kShowEditor, MF_BYCOMMAND | MF_GRAYED);
        }
        if (HMENU help = SubMenuTitled(s.LanguageLibrary, kHelpMenuCaption))
            SetMenuTexts(help, kHelpItems, std::size(kHelpItems));
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    s.Landscape = work.right - work.left > work.bottom - work.top;
    s.EditorView =
        CreateDialogParamW(s.DialogLibrary, Template(2000, 2001), s.MainWindow, EditorViewProc, 0);
    if (!s.EditorView)
        return false;
    SetTextFromString(s.EditorView, kHeading, s.LanguageLibrary, 42560);
    // The views are the main window's faces: the navigation bar shows its title for them too.
    SetTextFromString(s.EditorView, 0, s.LanguageLibrary, 41984);
    if (!BuildPages())
        return false;
    ShowPage(0);
    s.OrderView =
        CreateDialogParamW(s.DialogLibrary, Template(147, 148), s.MainWindow, OrderViewProc, 0);
    if (!s.OrderView)
        return false;
    SetTextFromString(s.OrderView, kHeading, s.LanguageLibrary, 42560);
    SetTextFromString(s.OrderView, 0, s.LanguageLibrary, 41984);
    // Both views cover the views' rectangle (in screen coordinates), the editor on top.
    POINT origin{gViewRect.left, gViewRect.top};
    ClientToScreen(s.MainWindow, &origin);
    const int width = gViewRect.right - gViewRect.left;
    const int height = gViewRect.bottom - gViewRect.top;
    SetWindowPos(s.EditorView, HWND_TOP, origin.x, origin.y, width, height, SWP_SHOWWINDOW);
    UpdateWindow(s.EditorView);
    SetWindowPos(s.OrderView, HWND_BOTTOM, origin.x, origin.y, width, height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // The editor view stays above the order view until the view menu exchanges them.
    SetWindowPos(s.EditorView, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
}

void SwitchView(bool toEditor) {
    ManagerState& s = State();
    if (s.ViewMenu) {
        EnableMenuItem(s.ViewMenu, toEditor ? kShowEditor : kShowOrder, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(s.ViewMenu, toEditor ? kShowOrder : kShowEditor, MF_BYCOMMAND | MF_ENABLED);
    }
    const HWND view = toEditor ? s.EditorView : s.OrderView;
    SetWindowPos(view, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(view);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    ManagerState& s = State();
    switch (message) {
    case WM_INITDIALOG: {
        InitDialogShell(dialog, TRUE);
        SetTextFromString(dialog, 0, s.LanguageLibrary, 43011);
        SetDlgItemTextW(dialog, 2088, kVersionText);
        SetTextFromString(dialog, 1, s.LanguageLibrary, 43249);
        // Button 1 centred in the client area, at its height and place; button 2 hidden.
        RECT client{};
        GetClientRect(dialog, &client);
        const HWND ok = GetDlgItem(dialog, 1);
        RECT r{};
        GetWindowRect(ok, &r);
        POINT top{r.left, r.top};
        ScreenToClient(dialog, &top);
        const int width = r.right - r.left;
        MoveWindow(ok, (client.right - width) / 2, top.y, width, r.bottom - r.top, TRUE);
        ShowWindow(GetDlgItem(dialog, 2), SW_HIDE);
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(dialog, &paint);
        RECT area{};
        GetWindowRect(GetDlgItem(dialog, 2132), &area);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
        LOGFONTW logFont{};
        logFont.lfHeight = -12 * GetDeviceCaps(dc, LOGPIXELSY) / 72;
        logFont.lfWeight = FW_NORMAL;
        logFont.lfUnderline = TRUE;
        const char16_t face[] = u"Ariel";
        std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
        HFONT font = CreateFontIndirectW(&logFont);
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT band{area.left, area.top, area.right, area.top + 20};
        RECT measured = band;
        DrawTextW(dc, kWebAddress, -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_CENTER);
        const LONG width = measured.right - measured.left;
        gLinkArea = RECT{band.left + (band.right - band.left - width) / 2, band.top,
                         band.left + (band.right - band.left + width) / 2, measured.bottom};
        DrawTextW(dc, kWebAddress, -1, &band, DT_SINGLELINE | DT_CENTER);
        SelectObject(dc, old);
        DeleteObject(font);
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_LBUTTONUP: {
        const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (at.x >= gLinkArea.left && at.x < gLinkArea.right && at.y >= gLinkArea.top &&
            at.y < gLinkArea.bottom)
            LaunchBrowser(kWebAddress);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ShowInputPanel(FALSE);
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

LRESULT OnCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    ManagerState& s = State();
    switch (LOWORD(wParam)) {
    case kNew:
        NewConfig(false);
        return 0;
    case kCopy:
        NewConfig(true);
        return 0;
    case kRename:
        RenameConfig();
        return 0;
    case kDelete:
        DeleteConfig();
        return 0;
    case kApply:
    case IDOK:
        Apply();
        return 0;
    case kExit:
        Exit();
        return 0;
    case kShowOrder:
        SwitchView(false);
        return 0;
    case kShowEditor:
        SwitchView(true);
        return 0;
    case kHelp:
        ShowHelp(kHelpAnchor);
        return 0;
    case kAbout:
        DialogBoxParamW(s.DialogLibrary, Template(2003, 155), window, AboutProc, 0);
        return 0;
    default:
        return s.EditorView ? SendMessageW(s.EditorView, WM_COMMAND, wParam, lParam) : 0;
    }
}

void TearDown() {
    ManagerState& s = State();
    for (HWND& page : s.Pages)
        if (page) {
            DestroyWindow(page);
            page = nullptr;
        }
    if (s.EditorView)
        DestroyWindow(s.EditorView);
    if (s.OrderView)
        DestroyWindow(s.OrderView);
    s.EditorView = s.OrderView = nullptr;
    DestroyMenuBar(s.MenuBar);
    s.MenuBar = nullptr;
    if (s.DialogLibrary)
        FreeLibrary(s.DialogLibrary);
    if (s.LanguageLibrary)
        FreeLibrary(s.LanguageLibrary);
    s.DialogLibrary = s.LanguageLibrary = nullptr;
    s.ModeList.clear();
    s.ModesListed = false;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        State().MainWindow = window;
        LoadConfigs();
        if (BuildInterface())
            FillLists();
        return 0;
    case WM_DESTROY:
        TearDown();
        PostQuitMessage(0);
        return 0;
    case WM_HELP:
        ShowHelp(kHelpAnchor);
        return 0;
    case WM_COMMAND:
        return OnCommand(window, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

ManagerState& State() {
    static ManagerState state;
    return state;
}

} // namespace manager

using namespace manager;

MODULE_EXPORT int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    if (HWND running = FindWindowW(kClassName, nullptr)) {
        SetForegroundWindow(running);
        return 0;
    }
    ManagerState& s = State();
    s.Instance = instance;
    s.DriverActiveAtStart = IsCanvasActive() != FALSE;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass))
        return 0;
    const HWND window =
        CreateWindowExW(0, kClassName, nullptr, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 0;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
