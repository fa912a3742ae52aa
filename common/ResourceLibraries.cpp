// Loading the language library, the dialog library and the output plug-in, and putting library
// texts into windows, combo boxes, menus and message boxes.
#include "ResourceLibraries.h"

#include "ProductNames.h"
#include "RegistryHelpers.h"

namespace {

// A string of the library, or false when it is missing.
bool LoadLibraryString(HINSTANCE library, UINT id, WCHAR (&text)[ZEP_MAX_LIBRARY_STRING + 1]) {
    if (library == nullptr)
        return false;
    // LoadStringW returns the number of characters copied, so an empty string counts as missing
    // just like an absent id. A text longer than ZEP_MAX_LIBRARY_STRING characters is cut, not
    // refused.
    return LoadStringW(library, id, text, ZEP_MAX_LIBRARY_STRING + 1) > 0;
}

// The child of `parent` with control id `id`, or null.
HWND FindControl(HWND parent, int id) {
    // Walks the direct children only, in sibling order: a control nested in another child window
    // is not found, and of two with the same id the first wins.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongW(child, GWL_ID) == id)
            return child;
    }
    return nullptr;
}

} // namespace

// The low byte of the system language id picks the library, so regional variants share one: 0x0409
// and 0x0809 both give 9. If that library does not load, the fixed name is tried, and null comes
// back only when both fail.
HINSTANCE LoadStringLibrary() {
    WCHAR name[MAX_PATH];
    _snwprintf(name, MAX_PATH, ZEP_FORMAT_STRING_LIBRARY, ZEP_STRING_LIBRARY_PREFIX,
               static_cast<unsigned>(GetSystemDefaultLangID() & 0xFF));
    // _snwprintf writes no NUL when the text fills the buffer.
    name[MAX_PATH - 1] = u'\0';
    if (HINSTANCE library = LoadLibraryW(name))
        return library;
    return LoadLibraryW(ZEP_FILE_STRING_LIBRARY);
}

// ReadRegValue already supplies the default name for a missing value. The last load covers a value
// that is empty or names a library that does not load.
HINSTANCE LoadDialogLibrary() {
    // 1023 bytes hold 511 characters; ReadRegValue terminates what it reads.
    WCHAR name[ZEP_DIALOG_RESOURCE_BYTES / sizeof(WCHAR) + 1] = {};
    if (ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_PRODUCT, ZEP_VALUE_DIALOG_RESOURCE,
                     ZEP_FILE_DIALOG_LIBRARY, ZEP_DIALOG_RESOURCE_BYTES, name) &&
        name[0] != u'\0') {
        if (HINSTANCE library = LoadLibraryW(name))
            return library;
    }
    return LoadLibraryW(ZEP_FILE_DIALOG_LIBRARY);
}

// On success the plug-in stays loaded and `library` receives the handle for a later FreeLibrary.
// On every failure `*library`, if given, is null.
BOOL LoadExtInterface(ExtInterface* table, HMODULE* library) {
    if (library != nullptr)
        *library = nullptr;
    if (table == nullptr)
        return FALSE;
    WCHAR name[ZEP_EXTERNAL_INTERFACE_BYTES / sizeof(WCHAR)] = {};
    if (!ReadRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_PRODUCT, ZEP_VALUE_EXTERNAL_INTERFACE,
                      ZEP_FILE_EXTERNAL_INTERFACE, ZEP_EXTERNAL_INTERFACE_BYTES, name) ||
        name[0] == u'\0')
        return FALSE;
    HMODULE module = LoadLibraryW(name);
    if (module == nullptr)
        return FALSE;
    auto entry =
        reinterpret_cast<ExtGetInterfaceProc>(GetProcAddressW(module, ZEP_EXT_GET_INTERFACE));
    // The module is released both when the export is missing and when the plug-in declines to fill
    // the table.
    if (entry == nullptr || !entry(table)) {
        FreeLibrary(module);
        return FALSE;
    }
    if (library != nullptr)
        *library = module;
    return TRUE;
}

BOOL SetTextFromString(HWND window, int controlId, HINSTANCE library, UINT stringId) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1];
    if (!LoadLibraryString(library, stringId, text))
        return FALSE;
    // Control id 0 stands for the window itself.
    HWND target = controlId != 0 ? FindControl(window, controlId) : window;
    return target != nullptr && SetWindowTextW(target, text);
}

BOOL AddComboString(HWND dialog, int controlId, HINSTANCE library, UINT stringId) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1];
    if (!LoadLibraryString(library, stringId, text))
        return FALSE;
    HWND combo = FindControl(dialog, controlId);
    if (combo == nullptr)
        return FALSE;
    // The result is the new item's index, so 0 is a success; errors are negative.
    return SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)) >= 0;
}

BOOL AppendMenuString(HMENU menu, UINT commandId, HINSTANCE library, UINT stringId) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1];
    if (!LoadLibraryString(library, stringId, text))
        return FALSE;
    return AppendMenuW(menu, MF_STRING, commandId, text);
}

BOOL SetMenuItemString(HMENU menu, HINSTANCE library, UINT item, BOOL byPosition, UINT stringId) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1];
    if (!LoadLibraryString(library, stringId, text))
        return FALSE;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // Only type and text are replaced; the item's command id, state and submenu stay.
    info.fMask = MIIM_TYPE;
    info.fType = MFT_STRING;
    info.dwTypeData = text;
    return SetMenuItemInfoW(menu, item, byPosition, &info);
}

// Returns 0 without showing a box if either text is missing; otherwise the result is
// MessageBoxW's, whose button ids are nonzero.
int MessageBoxFromStrings(HWND owner, HINSTANCE library, UINT textId, UINT captionId, UINT flags) {
    WCHAR text[ZEP_MAX_LIBRARY_STRING + 1];
    WCHAR caption[ZEP_MAX_LIBRARY_STRING + 1];
    if (!LoadLibraryString(library, textId, text) ||
        !LoadLibraryString(library, captionId, caption))
        return 0;
    return MessageBoxW(owner, text, caption, flags);
}
