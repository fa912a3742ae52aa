// The shell's special folders, named by CSIDL numbers and handed out as item lists.
#pragma once

#include "windows.h"

#define CSIDL_PROGRAMS 0x0002  // \Windows\Start Menu\Programs
#define CSIDL_PERSONAL 0x0005  // \My Documents
#define CSIDL_STARTUP 0x0007   // \Windows\StartUp
#define CSIDL_STARTMENU 0x000B // \Windows\Start Menu

struct SHITEMID {
    USHORT cb; // bytes of this item, cb included
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

// Gives a new item list for the folder in `*list` (free it with ILFree). E_INVALIDARG for a
// folder the device does not have.
PLATFORM_API HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
// Writes the folder's path (at most MAX_PATH characters with the NUL) into `path`.
PLATFORM_API BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path);
// Frees an item list the shell handed out.
PLATFORM_API void ILFree(LPITEMIDLIST list);
