// Resources of loaded modules: what the kernel's resource calls, the GDI's pictures, the menus
// and the dialog manager share. A module's resources are read in place, in its directory
// (MODULE_RESOURCE_DIRECTORY), for as long as the module is loaded.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace kernel {

// The directory a loaded module exports (a null handle: the calling process's program). Null
// when the module has none; null with ERROR_INVALID_HANDLE when the handle is not a loaded
// module. (The loader, module.cpp.)
const MODULE_RESOURCE_DIRECTORY* ModuleResourceDirectory(HMODULE module);

// A resource's bytes.
struct ResourceBytes {
    const BYTE* data = nullptr;
    DWORD size = 0;
};
// Finds a resource as FindResourceW does and gives its bytes; false (error set) when missing.
bool FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, ResourceBytes& bytes);

// The image of a group icon whose size is nearest to width x height (ties: more colours,
// then the first listed); false (error set) when the group or its image is missing or the
// group is malformed.
bool FindIconImage(HMODULE module, LPCWSTR name, int width, int height, ResourceBytes& image);

// ---- Dialog templates (layout: winuser.h) ---------------------------------------------------

struct DialogNameOrNumber {
    WORD number = 0; // when `text` is empty: 0 none, else the number
    std::u16string text;
};

struct DialogItem {
    DLGITEMTEMPLATE header{};
    DialogNameOrNumber className;
    DialogNameOrNumber title;
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    DLGTEMPLATE header{};
    DialogNameOrNumber menu;
    DialogNameOrNumber className;
    std::u16string title;
    WORD pointSize = 0; // with DS_SETFONT
    std::u16string face;
    std::vector<DialogItem> items;
};

// Reads a template of `size` bytes; false when it is malformed or runs past its end.
PLATFORM_API bool ReadDialogTemplate(const void* data, size_t size, DialogTemplate& out);
// Finds dialog resource `name` of a module and reads it; false (error set) when it is missing
// or malformed (ERROR_RESOURCE_DATA_NOT_FOUND).
PLATFORM_API bool LoadDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate& out);

} // namespace kernel
