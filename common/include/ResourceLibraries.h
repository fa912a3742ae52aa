// The product's run-time libraries: the language library (texts, chosen by the device's
// language), the dialog library (templates, menu bar, pictures; named in the registry) and the
// optional output plug-in (named in the registry), and the helpers that put library texts into
// windows, combo boxes, menus and message boxes.
//
// The helpers load a string of at most ZEP_MAX_LIBRARY_STRING characters; when it is missing
// they change nothing and return false (0). None shows an error of its own.
#pragma once

#include "winddi.h"
#include "windows.h"

// ---- Library names -----------------------------------------------------------------------
// The language library: "%s%2.2X.DLL" printed from the prefix and the low 8 bits of the
// device's language ("ZEPString09.DLL" for English); the fallback for every language.
inline constexpr WCHAR ZEP_STRING_LIBRARY_PREFIX[] = u"ZEPString";
inline constexpr WCHAR ZEP_FORMAT_STRING_LIBRARY[] = u"%s%2.2X.DLL";
inline constexpr WCHAR ZEP_FILE_STRING_LIBRARY[] = u"ZEPString.DLL";
// The dialog library: "DialogResource" (read into 1023 bytes), else this default.
inline constexpr WCHAR ZEP_FILE_DIALOG_LIBRARY[] = u"ZEPUserInterface.DLL";
inline constexpr DWORD ZEP_DIALOG_RESOURCE_BYTES = 1023;
// The output plug-in: "ExternalInterface" (read into 128 bytes), else this default; its entry.
inline constexpr WCHAR ZEP_FILE_EXTERNAL_INTERFACE[] = u"ZEPExternal.DLL";
inline constexpr DWORD ZEP_EXTERNAL_INTERFACE_BYTES = 128;
inline constexpr WCHAR ZEP_EXT_GET_INTERFACE[] = u"ExtGetInterface";
// The longest text the helpers load, in characters.
inline constexpr int ZEP_MAX_LIBRARY_STRING = 1023;

// ---- Output plug-in ----------------------------------------------------------------------
// A mode the plug-in offers (20 bytes, little-endian, no pointers).
struct OutputMode {
    LONG Width;
    LONG Height;
    LONG BitsPerPixel;
    LONG Refresh; // hertz for output 1; for outputs 2 and above 30 means NTSC, else PAL
    LONG Flags;   // OUTPUT_MODE_*
};
static_assert(sizeof(OutputMode) == 20);
inline constexpr LONG OUTPUT_MODE_USABLE = 0x01;
inline constexpr LONG OUTPUT_MODE_MONITOR = 0x04;    // offered for output 1
inline constexpr LONG OUTPUT_MODE_TELEVISION = 0x18; // offered for outputs 2 and above
// Names in the list of outputs are 64 UTF-16 units each, terminated.
inline constexpr int OUTPUT_NAME_CHARS = 64;
typedef WCHAR OutputName[OUTPUT_NAME_CHARS];

struct ExtInterface;
// Opens the external output with the current configuration's values (`reserved` 0); returns
// its device context, or null.
typedef HDC (*ExtOpenOutputProc)(LPVOID reserved, LONG output, LONG width, LONG height,
                                 LONG bitsPerPixel, LONG reserved3, LONG refresh);
typedef void (*ExtCloseOutputProc)(HDC output);
// Attaches the plug-in to the display filter (`reserved` 0): fills the filter's block; `version`
// is the display driver interface version 0x20001. Non-zero on success.
typedef BOOL (*ExtAttachProc)(LPVOID reserved, LPVOID block, ULONG version,
                              const ENGCALLBACKS* callbacks);
// Lists the outputs: `names` receives an array from the local heap (the caller frees it with
// LocalFree); returns the count. Entry n is output n + 1.
typedef int (*ExtListOutputsProc)(OutputName** names, ExtInterface* table);
// Lists the modes: `modes` receives an array from the local heap; returns the count.
typedef int (*ExtListModesProc)(OutputMode** modes);

// The plug-in's table of entries, filled by its "ExtGetInterface". On the device its six slots
// are 32-bit, at byte offsets 0 to 20; here every slot is pointer-sized, in the same order.
struct ExtInterface {
    ExtOpenOutputProc OpenOutput;   // device offset 0: called by the display filter
    ExtCloseOutputProc CloseOutput; // 4: display filter
    FARPROC Reserved;               // 8: never called
    ExtAttachProc Attach;           // 12: display filter
    ExtListOutputsProc ListOutputs; // 16: manager
    ExtListModesProc ListModes;     // 20: manager
};
static_assert(sizeof(ExtInterface) == 6 * sizeof(void*));
// The plug-in's export: fills the table and returns non-zero.
typedef BOOL (*ExtGetInterfaceProc)(ExtInterface* table);

// ---- Loading -----------------------------------------------------------------------------
// The language library for the device's language, else "ZEPString.DLL"; null when neither
// loads.
HINSTANCE LoadStringLibrary();
// The library named by "DialogResource", else "ZEPUserInterface.DLL"; null when neither loads.
HINSTANCE LoadDialogLibrary();
// Loads the plug-in named by "ExternalInterface" (default "ZEPExternal.DLL") and lets it fill
// `table`. True when it did: the library then stays loaded for the life of the process and
// `library` (optional) receives it. A library without the export, or whose export returns 0,
// is unloaded again.
BOOL LoadExtInterface(ExtInterface* table, HMODULE* library = nullptr);

// ---- Texts from a library ----------------------------------------------------------------
// Sets the text of control `controlId` of `window`, or of `window` itself when the id is 0.
BOOL SetTextFromString(HWND window, int controlId, HINSTANCE library, UINT stringId);
// Appends the text to the list of combo box `controlId` of `dialog`; false also when the combo
// box does not take it.
BOOL AddComboString(HWND dialog, int controlId, HINSTANCE library, UINT stringId);
// Appends a plain text item with `commandId` to `menu`.
BOOL AppendMenuString(HMENU menu, UINT commandId, HINSTANCE library, UINT stringId);
// Replaces the text of an item (by command id, or by position when `byPosition`).
BOOL SetMenuItemString(HMENU menu, HINSTANCE library, UINT item, BOOL byPosition, UINT stringId);
// Shows a message box with text `textId` and caption `captionId`; returns its result, or 0
// without showing anything when either string is missing.
int MessageBoxFromStrings(HWND owner, HINSTANCE library, UINT textId, UINT captionId, UINT flags);
