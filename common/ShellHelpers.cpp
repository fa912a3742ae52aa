// Shell integration helpers.
#include "ShellHelpers.h"

#include <algorithm>
#include <cstdio>

#include "aygshell.h"
#include "commctrl.h"
#include "shlobj.h"

namespace {

// Wraps the shell, input panel and window calls that differ between devices, so callers need not
// know which are present. The shell and core libraries are loaded on first use and their handles
// kept in one shared record; entry points are looked up by name at each call. Where the shell
// library or an export is missing, dialogs are centred by hand and menu bars become command bars,
// while the input panel calls report FALSE. The shortcut, folder, helper window and rectangle
// functions stand apart from that shared state.
constexpr WCHAR kShellLibrary[] = u"aygshell.dll";
constexpr WCHAR kCoreLibrary[] = u"coredll.dll";
constexpr WCHAR kTranscriberName[] = u"Transcriber";
constexpr WCHAR kShortcutExtension[] = u".lnk";
// Units in ".lnk" without its NUL; it must change together with the extension text, because the
// shortcut code steps back this far from the end of a name.
constexpr size_t kExtensionLength = 4;
// The target of a shortcut is at most this many bytes in the ANSI code page.
constexpr int kMostTargetBytes = MAX_PATH - 1;
// Menu item texts are read up to this many units, the NUL included.
constexpr UINT kMenuTextUnits = 100;
constexpr UINT kCommandBarId = 1;
// Position of the menu on a command bar. Creation inserts the menu here and later lookups ask for
// it here, so both must use the same value.
constexpr WORD kMenuButton = 0;
constexpr DWORD kHelperClassStyle = 0x208;

typedef BOOL(WINAPI* PFN_SipShowIM)(DWORD flags);
typedef BOOL(WINAPI* PFN_SipEnumIM)(IMENUMPROC callback);

// Module-wide state, set on first use and kept for the life of the module.
struct Bindings {
    bool shellLooked = false;
    HMODULE shell = nullptr;
    bool coreLooked = false;
    HMODULE core = nullptr;
    bool transcriberAsked = false;
    bool transcriber = false;
    CLSID transcriberClass{};
};
Bindings gBindings;

// Gives the shell library, or null on systems below major version 3 or when loading fails. Null is
// an ordinary answer that sends callers to their fallback.
HMODULE ShellLibrary() {
    if (!gBindings.shellLooked) {
        // Set before the attempt, so a failed load is remembered too and not repeated at every
        // call.
        gBindings.shellLooked = true;
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (GetVersionExW(&version) && version.dwMajorVersion >= 3)
            gBindings.shell = LoadLibraryW(kShellLibrary);
    }
    return gBindings.shell;
}

HMODULE CoreLibrary() {
    if (!gBindings.coreLooked) {
        gBindings.coreLooked = true;
        gBindings.core = LoadLibraryW(kCoreLibrary);
    }
    return gBindings.core;
}

// The export's type is taken on trust from the template argument, so it must match the real
// signature. Null covers both a missing library and a missing export.
template <class Entry>
Entry ShellEntry(LPCWSTR name) {
    const HMODULE shell = ShellLibrary();
    return shell ? reinterpret_cast<Entry>(GetProcAddressW(shell, name)) : nullptr;
}

template <class Entry>
Entry CoreEntry(LPCWSTR name) {
    const HMODULE core = CoreLibrary();
    return core ? reinterpret_cast<Entry>(GetProcAddressW(core, name)) : nullptr;
}

// Enumeration callback: returning 1 asks for the next input method, 0 stops at the first match.
// The result travels through the shared record, since the callback has no context argument.
int CALLBACK FindTranscriber(IMENUMINFO* info) {
    if (_wcsicmp(info->szName, kTranscriberName) != 0)
        return 1;
    gBindings.transcriber = true;
    gBindings.transcriberClass = info->clsid;
    return 0;
}

LRESULT CALLBACK HelperWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// Lets the shell size the dialog to full screen where it can; otherwise the dialog keeps its size
// and is centred by its parent's client size. `doneButton` matters only on the shell path.
BOOL InitDialogShell(HWND dialog, BOOL doneButton) {
    if (const auto initDialog = ShellEntry<PFN_SHInitDialog>(u"SHInitDialog")) {
        SHINITDLGINFO info{};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = dialog;
        info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | (doneButton ? SHIDIF_DONEBUTTON : 0);
        return initDialog(&info);
    }
    RECT parent{};
    RECT window{};
    GetClientRect(GetParent(dialog), &parent);
    GetWindowRect(dialog, &window);
    // Half the spare width, never below 0: a 200-wide dialog in a 240-wide parent gets x = 20,
    // while a 300-wide one would get -30 and is placed at 0, keeping its left edge reachable.
    const LONG x =
        std::max<LONG>(0, ((parent.right - parent.left) - (window.right - window.left)) / 2);
    const LONG y =
        std::max<LONG>(0, ((parent.bottom - parent.top) - (window.bottom - window.top)) / 2);
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return TRUE;
}

HWND CreateMenuBarShell(HINSTANCE instance, HWND parent, HINSTANCE resourceInstance, UINT menuId,
                        RECT* rect, HMENU* menu) {
    // Both outputs are cleared first, so a caller sees an empty rectangle and a null menu when no
    // bar can be made.
    if (rect)
        *rect = RECT{};
    if (menu)
        *menu = nullptr;
    if (const auto createMenuBar = ShellEntry<PFN_SHCreateMenuBar>(u"SHCreateMenuBar")) {
        SHMENUBARINFO info{};
        info.cbSize = sizeof info;
        info.hwndParent = parent;
        info.dwFlags = 0;
        info.nToolBarId = menuId;
        info.hInstRes = resourceInstance;
        info.nBmpId = 0;
        info.cBmpImages = 0;
        // A failing shell call is not final: control falls through to the command bar below.
        if (createMenuBar(&info)) {
            if (menu)
                *menu = reinterpret_cast<HMENU>(SendMessageW(info.hwndMB, SHCMBM_GETMENU, 0, 0));
            if (rect)
                GetClientRect(parent, rect);
            return info.hwndMB;
        }
    }
    const HWND bar = CommandBar_Create(instance, parent, kCommandBarId);
    if (!bar)
        return nullptr;
    CommandBar_InsertMenubar(bar, resourceInstance, static_cast<WORD>(menuId), kMenuButton);
    CommandBar_Show(bar, TRUE);
    if (menu)
        *menu = CommandBar_GetMenu(bar, kMenuButton);
    if (rect) {
        // Unlike the shell path, which gives the parent's client rectangle, this is the window
        // rectangle in screen coordinates with its top moved down past the bar.
        GetWindowRect(parent, rect);
        rect->top += CommandBar_Height(bar);
    }
    return bar;
}

void DestroyMenuBar(HWND bar) {
    if (bar)
        DestroyWindow(bar);
}

HMENU GetMenuBarMenu(HWND bar) {
    if (ShellLibrary()) {
        // A bar made where the shell's menu bar could not be is a command bar, which does not
        // answer the shell's message: its menu is asked for as a command bar's.
        if (const auto menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0)))
            return menu;
    }
    return CommandBar_GetMenu(bar, kMenuButton);
}

// Returns the submenu of the first item whose text equals `caption` exactly, case included. A
// matching item that opens no submenu also gives null.
HMENU FindSubMenu(HWND bar, LPCWSTR caption) {
    const HMENU menu = GetMenuBarMenu(bar);
    if (!menu || !caption)
        return nullptr;
    // There is no item count: the loop ends when the query fails for the position after the last
    // item.
    for (UINT position = 0;; ++position) {
        WCHAR text[kMenuTextUnits] = {};
        // Filled afresh for each item because the query overwrites the record, including the `cch`
        // that tells it the buffer size.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = kMenuTextUnits;
        if (!GetMenuItemInfoW(menu, position, TRUE, &info))
            return nullptr;
        // Separators and owner-drawn items carry no text to compare, so their type is checked
        // first.
        if (!(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)) && wcscmp(text, caption) == 0)
            return info.hSubMenu;
    }
}

BOOL ShowInputPanel(BOOL show) {
    const auto showIM = CoreEntry<PFN_SipShowIM>(u"SipShowIM");
    return showIM ? showIM(show ? SIPF_ON : SIPF_OFF) : FALSE;
}

BOOL EnumInputMethods(IMENUMPROC callback) {
    const auto enumIM = CoreEntry<PFN_SipEnumIM>(u"SipEnumIM");
    return enumIM ? enumIM(callback) : FALSE;
}

// Enumerates once and keeps the answer, negative or not; an input method added later goes
// unnoticed until ForgetShellHelperState clears the record.
BOOL IsTranscriberInstalled() {
    if (!gBindings.transcriberAsked) {
        gBindings.transcriberAsked = true;
        EnumInputMethods(FindTranscriber);
    }
    return gBindings.transcriber ? TRUE : FALSE;
}

// Writes a shortcut file holding the target's byte length, "#" and the target, replacing an
// existing file. The extension is added when `path` lacks it.
BOOL CreateShortcut(LPCWSTR path, LPCWSTR target) {
    if (!path || !*path || !target || !*target)
        return FALSE;
    const size_t length = wcslen(path);
    const bool hasExtension = length >= kExtensionLength &&
                              _wcsicmp(path + length - kExtensionLength, kShortcutExtension) == 0;
    const size_t nameLength = hasExtension ? length : length + kExtensionLength;
    // Equality is refused as well, because the NUL needs the last unit of the buffer.
    if (nameLength >= MAX_PATH)
        return FALSE;
    WCHAR name[MAX_PATH] = {};
    wcscpy(name, path);
    if (!hasExtension)
        wcscat(name, kShortcutExtension);
    // Lowercases the extension alone: "Note.LNK" becomes "Note.lnk".
    _wcslwr(name + nameLength - kExtensionLength);

    char ansi[kMostTargetBytes + 1] = {};
    const int converted =
        WideCharToMultiByte(CP_ACP, 0, target, -1, ansi, sizeof ansi, nullptr, nullptr);
    if (converted <= 0)
        return FALSE; // the target does not fit
    char text[sizeof ansi + 16] = {};
    // `converted` counts the NUL, hence the minus one: \Windows\calc.exe converts to 18 bytes and
    // gives "17#\Windows\calc.exe". The 16 extra bytes of `text` hold the number and the "#".
    const int textLength = std::snprintf(text, sizeof text, "%d#%s", converted - 1, ansi);
    if (textLength <= 0 || static_cast<size_t>(textLength) >= sizeof text)
        return FALSE;

    const HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // Starts at 0 so that a failed write, whose own result is not looked at, still fails the
    // length comparison at the end.
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(textLength), &written, nullptr);
    CloseHandle(file);
    return written == static_cast<DWORD>(textLength) ? TRUE : FALSE;
}

// `path` must have room for MAX_PATH units, as the shell call is given no size.
BOOL GetSpecialFolder(int folder, LPWSTR path) {
    if (!path)
        return FALSE;
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !list)
        return FALSE;
    const BOOL found = SHGetPathFromIDList(list, path);
    // The item list belongs to the caller of the shell, so it is released whether or not a path
    // was found.
    ILFree(list);
    return found;
}

// Creates a top-level window without WS_VISIBLE, so it stays hidden until shown. When the class
// name is already registered, that class keeps its own procedure and `proc` has no effect.
HWND CreateHelperWindow(HINSTANCE instance, LPCWSTR className, LPCWSTR title, DWORD exStyle,
                        WNDPROC proc) {
    WNDCLASSW windowClass{};
    windowClass.style = kHelperClassStyle;
    windowClass.lpfnWndProc = proc ? proc : HelperWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass); // a class of that name that exists already is used
    return CreateWindowExW(exStyle | WS_EX_NOACTIVATE, className, title, WS_DLGFRAME, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                           nullptr);
}

// Shifts a copy of `rect` into `bounds` without resizing it, so `out` may be the same rectangle as
// `rect`. With bounds 0 to 100, a span of 90 to 130 becomes 60 to 100.
BOOL KeepRectInside(RECT* out, const RECT* rect, const RECT* bounds) {
    RECT moved = *rect;
    if (moved.left < bounds->left) {
        moved.right += bounds->left - moved.left;
        moved.left = bounds->left;
    }
    if (moved.top < bounds->top) {
        moved.bottom += bounds->top - moved.top;
        moved.top = bounds->top;
    }
    // Right and bottom are settled after left and top, so they win when the rectangle is larger
    // than the bounds: it ends flush there and extends past the opposite edge.
    if (moved.right > bounds->right) {
        moved.left -= moved.right - bounds->right;
        moved.right = bounds->right;
    }
    if (moved.bottom > bounds->bottom) {
        moved.top -= moved.bottom - bounds->bottom;
        moved.bottom = bounds->bottom;
    }
    *out = moved;
    return TRUE;
}

// Returns the record to its initial state, so the next call repeats the version check, the loading
// and the input method search.
void ForgetShellHelperState() {
    if (gBindings.shell)
        FreeLibrary(gBindings.shell);
    gBindings = Bindings{};
}
