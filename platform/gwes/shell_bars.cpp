// The shell's own windows, drawn through the GDI like any window: the desktop under every
// window, and the navigation bar across the top of a Pocket PC (the task bar at the bottom of
// older handhelds) with the Start flag, the foreground window's title, the clock and the
// button that answers for the foreground window (OK when it asks for one, else close). A tap
// on the Start flag opens the start menu: the shortcuts of the start menu's folder and of its
// programs folder, each starting its program, and Help, which asks the foreground window for
// its help (WM_HELP, as the device's shell asks for it). They
// run on a thread of GWES.EXE with a message loop of its own, so they paint when their thread
// finds nothing else to do, as programs' windows do.
//
// Menu bars and command bars draw their menus' titles with `PaintMenuBar`.
#include <algorithm>
#include <atomic>
#include <cwchar>

#include "boot.h"
#include "windlg.h"
#include "window.h"

namespace gwes {
namespace {

constexpr char16_t kDesktopClass[] = u"DesktopExplorerWindow";
constexpr char16_t kTaskBarClass[] = u"HHTaskBar";
constexpr LONG kBarHeight = 26;
constexpr LONG kButtonWidth = 26; // the OK / close button at the bar's right end
constexpr LONG kClockWidth = 44;
constexpr UINT_PTR kClockTimer = 1;
constexpr LONG kStartWidth = 28; // the Start flag at the bar's left end

// The start menu's folders, in the order the menu lists them; the programs folder's own
// folders follow it.
constexpr const char16_t* kStartMenuFolders[] = {u"\\Windows\\Start Menu",
                                                 u"\\Windows\\Start Menu\\Programs"};
constexpr char16_t kShortcutExtension[] = u".lnk";
constexpr UINT kStartHelp = 0xF000; // the menu's Help; shortcuts are 1, 2 ...

// Written by the shell's thread before its windows exist, read by the GDI's callers.
std::atomic<HWND> gTaskBar{nullptr};
// The clock's text as last painted; the shell's thread alone paints the bar and keeps its timer.
std::u16string gClockShown;

HFONT BarFont(bool bold) {
    LOGFONTW font{};
    font.lfHeight = -13;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    wcsncpy(font.lfFaceName, u"Tahoma", LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

// Text in a rectangle of the bar, in one colour over what is there.
void BarText(HDC dc, std::u16string_view text, RECT rect, UINT format, COLORREF color, bool bold) {
    HFONT font = BarFont(bold);
    HGDIOBJ old = SelectObject(dc, font);
    SetTextColor(dc, color);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect,
              format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The clock's text: the device's local time as hours and minutes.
std::u16string ClockText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char16_t text[8];
    _snwprintf(text, 8, u"%d:%02d", now.wHour, now.wMinute);
    return text;
}

// Milliseconds until the clock's minute turns.
UINT UntilNextMinute() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return static_cast<UINT>((60 - now.wSecond) * 1000 - now.wMilliseconds);
}

struct BarLayout {
    RECT title;
    RECT clock;
    RECT button;
};

BarLayout LayoutOf(HWND bar) {
    RECT client{};
    GetClientRect(bar, &client);
    const LONG right = client.right;
    BarLayout layout;
    layout.button = RECT{right - kButtonWidth, 0, right, kBarHeight};
    layout.clock = RECT{layout.button.left - kClockWidth, 0, layout.button.left - 4, kBarHeight};
    layout.title = RECT{kStartWidth, 0, layout.clock.left - 4, kBarHeight};
    return layout;
}

// What the bar's button does for the foreground window: 0 none, IDOK or WM_CLOSE.
enum class Button { None, Ok, Close };

Button ButtonFor(HWND foreground) {
    if (!foreground || foreground == gTaskBar.load())
        return Button::None;
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(foreground, GWL_EXSTYLE));
    return (exStyle & WS_EX_CAPTIONOKBTN) ? Button::Ok : Button::Close;
}

void PaintStartFlag(HDC dc) {
    const RECT quarters[4] = {{5, 6, 12, 13}, {13, 6, 20, 13}, {5, 14, 12, 21}, {13, 14, 20, 21}};
    const COLORREF colors[4] = {RGB(230, 40, 30), RGB(40, 180, 60), RGB(40, 90, 230),
                                RGB(250, 210, 20)};
    for (int i = 0; i < 4; ++i)
        Fill(dc, quarters[i], colors[i]);
}

void PaintTaskBar(HWND bar) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(bar, &paint);
    if (!dc)
        return;
    const BarLayout layout = LayoutOf(bar);
    RECT client{};
    GetClientRect(bar, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_ACTIVECAPTION));
    PaintStartFlag(dc);
    const COLORREF text = GetSysColor(COLOR_CAPTIONTEXT);
    const HWND foreground = GetForegroundWindow();
    if (foreground && foreground != bar) {
        char16_t title[128] = {};
        const int length = GetWindowTextW(foreground, title, 128);
        BarText(dc, std::u16string_view(title, static_cast<size_t>(std::max(length, 0))),
                layout.title, DT_LEFT, text, true);
    }
    gClockShown = ClockText();
    BarText(dc, gClockShown, layout.clock, DT_RIGHT, text, false);
    switch (ButtonFor(foreground)) {
    case Button::Ok: {
        // A white rounded box with "ok" in the caption's colour.
        HBRUSH white = CreateSolidBrush(text);
        HGDIOBJ oldBrush = SelectObject(dc, white);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        RoundRect(dc, layout.button.left + 1, 5, layout.button.right - 2, kBarHeight - 5, 6, 6);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(white);
        BarText(dc, u"ok", layout.button, DT_CENTER, GetSysColor(COLOR_ACTIVECAPTION), true);
        break;
    }
    case Button::Close:
        BarText(dc, u"\u00D7", layout.button, DT_CENTER, text, true);
        break;
    case Button::None:
        break;
    }
    EndPaint(bar, &paint);
}

// The entries of a folder (shortcuts, or folders when `folders`), sorted by name ignoring case.
std::vector<std::u16string> FolderEntries(const std::u16string& folder, bool folders) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::u16string name = found.cFileName;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const size_t extension = std::char_traits<char16_t>::length(kShortcutExtension);
        if (folders ? isFolder
                    : !isFolder && name.size() > extension &&
                          _wcsicmp(name.c_str() + name.size() - extension, kShortcutExtension) == 0)
            names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    });
    return names;
}

// The start menu's shortcuts, as device paths, in the menu's order.
std::vector<std::u16string> StartMenuShortcuts() {
    std::vector<std::u16string> folders(std::begin(kStartMenuFolders), std::end(kStartMenuFolders));
    for (const auto& below : FolderEntries(kStartMenuFolders[1], true))
        folders.push_back(std::u16string(kStartMenuFolders[1]) + u"\\" + below);
    std::vector<std::u16string> shortcuts;
    for (const auto& folder : folders)
        for (const auto& name : FolderEntries(folder, false))
            shortcuts.push_back(folder + u"\\" + name);
    return shortcuts;
}

// Starts the program of a shortcut file; false when it is no shortcut or does not start.
bool RunShortcut(const std::u16string& path) {
    const auto bytes = ReadSmallFile(path);
    const auto commandLine = bytes ? ShortcutCommandLine(*bytes) : std::nullopt;
    if (!commandLine)
        return false;
    std::u16string line = *commandLine; // CreateProcessW may write into its command line
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

// The start menu, below the navigation bar (above a task bar at the bottom), tracked on the
// shell's thread until the user chooses or cancels.
void OpenStartMenu(HWND bar) {
    // The window the user was working in: the one Help is for.
    const HWND foreground = GetForegroundWindow();
    const std::vector<std::u16string> shortcuts = StartMenuShortcuts();
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return;
    for (size_t i = 0; i < shortcuts.size(); ++i) {
        std::u16string name = shortcuts[i].substr(shortcuts[i].rfind(u'\\') + 1);
        name.resize(name.size() - std::char_traits<char16_t>::length(kShortcutExtension));
        AppendMenuW(menu, MF_STRING, i + 1, name.c_str());
    }
    if (!shortcuts.empty())
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    const bool helpable = foreground && foreground != bar && IsWindowEnabled(foreground);
    AppendMenuW(menu, MF_STRING | (helpable ? 0 : MF_GRAYED), kStartHelp, u"Help");
    RECT place{};
    GetWindowRect(bar, &place);
    const bool top = place.top == 0;
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        menu, TPM_RETURNCMD | TPM_LEFTALIGN | (top ? TPM_TOPALIGN : TPM_BOTTOMALIGN), place.left,
        top ? place.bottom : place.top, bar, nullptr));
    DestroyMenu(menu);
    if (chosen == kStartHelp && IsWindow(foreground)) {
        HELPINFO help{};
        help.cbSize = sizeof help;
        help.iContextType = HELPINFO_WINDOW;
        help.hItemHandle = foreground;
        SendMessageW(foreground, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    } else if (chosen >= 1 && chosen <= shortcuts.size()) {
        // A shortcut whose program does not start leaves nothing behind; the menu is gone.
        RunShortcut(shortcuts[chosen - 1]);
    }
}

LRESULT CALLBACK TaskBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintTaskBar(bar);
        return 0;
    case WM_TIMER: {
        if (wParam != kClockTimer)
            return 0;
        // Only a clock whose text changed is painted again (a held wall clock never turns).
        if (ClockText() != gClockShown) {
            const BarLayout layout = LayoutOf(bar);
            InvalidateRect(bar, &layout.clock, TRUE);
        }
        SetTimer(bar, kClockTimer, UntilNextMinute(), nullptr);
        return 0;
    }
    case WM_LBUTTONUP: {
        const POINT at{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        const BarLayout layout = LayoutOf(bar);
        if (at.x >= 0 && at.x < kStartWidth) {
            OpenStartMenu(bar);
            return 0;
        }
        if (at.x < layout.button.left || at.x >= layout.button.right)
            return 0;
        const HWND foreground = GetForegroundWindow();
        switch (ButtonFor(foreground)) {
        case Button::Ok:
            PostMessageW(foreground, WM_COMMAND, IDOK, 0);
            break;
        case Button::Close:
            PostMessageW(foreground, WM_CLOSE, 0, 0);
            break;
        case Button::None:
            break;
        }
        return 0;
    }
    default:
        return DefWindowProcW(bar, message, wParam, lParam);
    }
}

LRESULT CALLBACK DesktopProc(HWND desktop, UINT message, WPARAM wParam, LPARAM lParam) {
    // The desktop is its class's background, which DefWindowProcW erases with.
    return DefWindowProcW(desktop, message, wParam, lParam);
}

bool RegisterShellClasses() {
    WNDCLASSW desktop{};
    desktop.lpfnWndProc = DesktopProc;
    desktop.lpszClassName = kDesktopClass;
    desktop.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BACKGROUND + 1));
    WNDCLASSW bar{};
    bar.lpfnWndProc = TaskBarProc;
    bar.lpszClassName = kTaskBarClass;
    return RegisterSystemClass(desktop) != 0 && RegisterSystemClass(bar) != 0;
}

struct ShellStart {
    HANDLE ready = nullptr;
    bool started = false;
};

DWORD WINAPI ShellMain(LPVOID parameter) {
    auto* start = static_cast<ShellStart*>(parameter);
    const LONG width = GetSystemMetrics(SM_CXSCREEN);
    const LONG height = GetSystemMetrics(SM_CYSCREEN);
    const RECT work = CurrentWorkArea();
    const bool top = work.top > 0; // the Pocket PC's navigation bar; the task bar otherwise
    HWND desktop = nullptr;
    HWND bar = nullptr;
    if (RegisterShellClasses()) {
        desktop =
            CreateWindowExW(WS_EX_NOACTIVATE, kDesktopClass, u"Desktop", WS_POPUP | WS_VISIBLE, 0,
                            0, width, height, nullptr, nullptr, nullptr, nullptr);
        if (desktop)
            SetWindowPos(desktop, HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        bar = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, kTaskBarClass, nullptr,
                              WS_POPUP | WS_VISIBLE, 0, top ? 0 : height - kBarHeight, width,
                              kBarHeight, nullptr, nullptr, nullptr, nullptr);
    }
    gTaskBar = bar;
    start->started = desktop && bar;
    // The first painting is done before the boot goes on, so that the programs it starts draw
    // over a finished screen.
    if (desktop)
        UpdateWindow(desktop);
    if (bar) {
        UpdateWindow(bar);
        SetTimer(bar, kClockTimer, UntilNextMinute(), nullptr);
    }
    SetEvent(start->ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}

} // namespace

bool StartShell() {
    ShellStart start;
    start.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!start.ready)
        return false;
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, ShellMain, &start, 0, &id);
    if (thread) {
        WaitForSingleObject(start.ready, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(start.ready);
    return thread && start.started;
}

void ShellForegroundChanged() {
    const HWND bar = gTaskBar.load();
    if (bar && IsWindow(bar))
        InvalidateRect(bar, nullptr, TRUE);
}

std::vector<MenuBarTitle> MenuBarTitles(HDC dc, const RECT& bar, HMENU menu) {
    std::vector<MenuBarTitle> titles;
    const int count = menu ? GetMenuItemCount(menu) : 0;
    LONG x = bar.left + 6;
    HFONT font = BarFont(false);
    HGDIOBJ oldFont = SelectObject(dc, font);
    for (int i = 0; i < count && x < bar.right; ++i) {
        char16_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_TYPE | MIIM_STATE;
        item.dwTypeData = text;
        item.cch = 64;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item) ||
            (item.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
            continue;
        // "&File" shows as "File": the accelerator's mark is not drawn on this device.
        std::u16string title;
        for (const char16_t* c = text; *c; ++c)
            if (*c != u'&' || c[1] == u'&')
                title += *c;
        SIZE size{};
        GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &size);
        const RECT place{x, bar.top + 1, x + size.cx + 12, bar.bottom};
        titles.push_back(MenuBarTitle{i, place, std::move(title), (item.fState & MFS_GRAYED) != 0});
        x = place.right;
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    return titles;
}

void PaintMenuBar(HDC dc, const RECT& bar, HMENU menu, int open) {
    FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
    // A line along the top edge sets the bar off from the window above it.
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, bar.left, bar.top, nullptr);
    LineTo(dc, bar.right, bar.top);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    HFONT font = BarFont(false);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (MenuBarTitle& title : MenuBarTitles(dc, bar, menu)) {
        // The title whose menu is open shows pressed.
        const bool pressed = title.index == open;
        if (pressed)
            FillRect(dc, &title.rect, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(title.grayed ? COLOR_GRAYTEXT
                                     : pressed    ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT));
        DrawTextW(dc, title.text.c_str(), static_cast<int>(title.text.size()), &title.rect,
                  DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

} // namespace gwes
