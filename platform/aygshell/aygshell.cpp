// aygshell.dll, the Pocket PC shell library: full-screen dialogs with the navigation bar's OK
// button, and menu bars across the bottom of the screen, whose titles drop their menus upwards
// when tapped.
//
// Handhelds before platform version 3 have no Pocket PC shell: there the library refuses to
// load, so that programs take their other paths as they would on such a device.
#include <mutex>
#include <string>
#include <vector>

#include "aygshell.h"
#include "sipapi.h"

namespace {

constexpr char16_t kMenuBarClass[] = u"menu_worker";

// The library's module handle: the instance of the menu bar class.
HINSTANCE gInstance = nullptr;

// A title of the bar: the menu item's position, its place and its text as shown.
struct Title {
    int index;
    RECT rect;
    std::u16string text;
    bool grayed;
};

// The titles of the menu's items, left to right ("&File" shows as "File").
std::vector<Title> TitlesOf(HDC dc, const RECT& client, HMENU menu) {
    std::vector<Title> titles;
    const int count = menu ? GetMenuItemCount(menu) : 0;
    LONG x = 6;
    for (int i = 0; i < count && x < client.right; ++i) {
        char16_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_TYPE | MIIM_STATE;
        item.dwTypeData = text;
        item.cch = 64;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item) ||
            (item.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            continue;
        std::u16string title;
        for (const char16_t* c = text; *c; ++c)
            if (*c != u'&' || c[1] == u'&')
                title += *c;
        SIZE size{};
        GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
        const RECT place{x, 1, x + size.cx + 12, client.bottom};
        titles.push_back(Title{i, place, std::move(title), (item.fState & MFS_GRAYED) != 0});
        x = place.right;
    }
    return titles;
}

HMENU MenuOf(HWND bar) {
    return reinterpret_cast<HMENU>(GetWindowLongW(bar, GWL_USERDATA));
}

// The title whose menu is open, by the bar's window: -1 while none is.
constexpr int kNoTitle = -1;
std::mutex gOpenLock;
std::vector<std::pair<HWND, int>> gOpen;

int OpenTitle(HWND bar) {
    std::lock_guard guard(gOpenLock);
    for (const auto& [window, index] : gOpen)
        if (window == bar)
            return index;
    return kNoTitle;
}

void SetOpenTitle(HWND bar, int index) {
    {
        std::lock_guard guard(gOpenLock);
        std::erase_if(gOpen, [&](const auto& entry) { return entry.first == bar; });
        if (index != kNoTitle)
            gOpen.emplace_back(bar, index);
    }
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
}

// The bar: the menu colour, a line along its top, and the titles of the menu's items left to
// right, the one whose menu is open pressed.
void PaintBar(HWND bar) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    if (!dc)
        return;
    RECT client{};
    GetClientRect(bar, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, client.right, 0);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SetBkMode(dc, TRANSPARENT);
    const int open = OpenTitle(bar);
    for (const Title& title : TitlesOf(dc, client, MenuOf(bar))) {
        const bool pressed = title.index == open;
        if (pressed)
            FillRect(dc, &title.rect, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(title.grayed ? COLOR_GRAYTEXT
                                     : pressed    ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT));
        RECT place = title.rect;
        DrawTextW(dc, title.text.c_str(), static_cast<int>(title.text.size()), &place,
                  DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    EndPaint(bar, &paint);
}

// The pen went down on the bar: a title's menu opens above the bar, tracked for the bar's
// owner, which gets the commands; a title without a menu sends its own command.
void TapBar(HWND bar, POINT point) {
    const HMENU menu = MenuOf(bar);
    RECT client{};
    GetClientRect(bar, &client);
    HDC dc = GetDC(bar);
    const auto titles = TitlesOf(dc, client, menu);
    ReleaseDC(bar, dc);
    const HWND owner = GetParent(bar);
    for (const Title& title : titles) {
        const RECT& r = title.rect;
        if (title.grayed || point.x < r.left || point.x >= r.right || point.y < r.top ||
            point.y >= r.bottom)
            continue;
        const HMENU submenu = GetSubMenu(menu, title.index);
        if (!submenu) {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_ID;
            if (GetMenuItemInfoW(menu, static_cast<UINT>(title.index), TRUE, &item))
                PostMessageW(owner, WM_COMMAND, static_cast<WORD>(item.wID), 0);
            return;
        }
        SetOpenTitle(bar, title.index);
        POINT at{r.left, 0};
        ClientToScreen(bar, &at);
        TPMPARAMS params{sizeof params, r};
        MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&params.rcExclude), 2);
        TrackPopupMenuEx(submenu, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_VERTICAL, at.x, at.y, owner,
                         &params);
        SetOpenTitle(bar, kNoTitle);
        return;
    }
}

LRESULT CALLBACK MenuBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintBar(bar);
        return 0;
    case WM_LBUTTONDOWN:
        TapBar(bar, POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))});
        return 0;
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongW(bar, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    case SHCMBM_GETMENU:
        return GetWindowLongW(bar, GWL_USERDATA);
    case WM_DESTROY: {
        std::lock_guard guard(gOpenLock);
        std::erase_if(gOpen, [&](const auto& entry) { return entry.first == bar; });
    }
        // The bar owns its menu.
        if (const auto menu = reinterpret_cast<HMENU>(GetWindowLongW(bar, GWL_USERDATA))) {
            SetWindowLongW(bar, GWL_USERDATA, 0);
            DestroyMenu(menu);
        }
        return 0;
    default:
        return DefWindowProcW(bar, message, wParam, lParam);
    }
}

// The menu bar class of the calling process. A class left behind by an earlier load of the
// library (with a procedure at another address) is replaced.
bool RegisterMenuBarClass() {
    WNDCLASSW existing{};
    if (GetClassInfoW(gInstance, kMenuBarClass, &existing)) {
        if (existing.lpfnWndProc == MenuBarProc)
            return true;
        if (!UnregisterClassW(kMenuBarClass, gInstance))
            return false;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MenuBarProc;
    windowClass.hInstance = gInstance;
    windowClass.lpszClassName = kMenuBarClass;
    return RegisterClassW(&windowClass) != 0;
}

RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

} // namespace

MODULE_EXPORT BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version) || version.dwMajorVersion < 3)
        return FALSE;
    gInstance = reinterpret_cast<HINSTANCE>(module);
    return TRUE;
}

MODULE_EXPORT BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) {
    if (!info || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!(info->dwMask & SHIDIM_FLAGS))
        return TRUE;
    const HWND dialog = info->hDlg;
    const DWORD flags = info->dwFlags;
    auto exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    if (flags & SHIDIF_DONEBUTTON)
        exStyle |= WS_EX_CAPTIONOKBTN;
    else
        exStyle &= ~static_cast<DWORD>(WS_EX_CAPTIONOKBTN);
    SetWindowLongW(dialog, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    if (flags & SHIDIF_SIPDOWN)
        SipShowIM(SIPF_OFF);
    RECT area{};
    if (flags & SHIDIF_SIZEDLGFULLSCREEN) {
        area = WorkArea();
    } else if (flags & SHIDIF_SIZEDLG) {
        SIPINFO sip{};
        sip.cbSize = sizeof sip;
        if (!SipGetInfo(&sip))
            return FALSE;
        area = sip.rcVisibleDesktop;
    } else {
        return TRUE;
    }
    return SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left,
                        area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

MODULE_EXPORT BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO info) {
    if (!info || info->cbSize != sizeof(SHMENUBARINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hwndMB = nullptr;
    if (!IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    HMENU menu = nullptr;
    if (info->dwFlags & SHCMBF_EMPTYBAR) {
        // A bar without a menu.
    } else if (info->dwFlags & SHCMBF_HMENU) {
        menu = reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(info->nToolBarId));
        if (!IsMenu(menu)) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
    } else {
        menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId));
        if (!menu)
            return FALSE;
    }
    // A menu the bar loaded itself goes again when the bar cannot be made.
    auto fail = [&] {
        if (menu && !(info->dwFlags & SHCMBF_HMENU))
            DestroyMenu(menu);
        return FALSE;
    };
    if (!RegisterMenuBarClass())
        return fail();
    // Across the bottom of the screen (of the work area while no display is up).
    LONG width = GetSystemMetrics(SM_CXSCREEN);
    LONG bottom = GetSystemMetrics(SM_CYSCREEN);
    LONG left = 0;
    if (width <= 0 || bottom <= 0) {
        const RECT area = WorkArea();
        left = area.left;
        width = area.right - area.left;
        bottom = area.bottom;
    }
    const DWORD style = WS_POPUP | (info->dwFlags & SHCMBF_HIDDEN ? 0 : WS_VISIBLE);
    const HWND bar = CreateWindowExW(WS_EX_NOACTIVATE, kMenuBarClass, nullptr, style, left,
                                     bottom - SH_MENUBAR_HEIGHT, width, SH_MENUBAR_HEIGHT,
                                     info->hwndParent, nullptr, gInstance, menu);
    if (!bar)
        return fail();
    info->hwndMB = bar;
    return TRUE;
}
