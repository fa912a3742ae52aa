// The shell's special folders. An item list names a folder by its path: one item holding a
// marker and the UTF-16 path with its NUL, then the empty item that ends every list. Lists are
// allocated on the local heap.
#include <cstring>
#include <string_view>

#include "shlobj.h"

namespace {

constexpr DWORD kFolderItemMarker = 0x444C4F46; // "FOLD"

struct Folder {
    int csidl;
    const char16_t* path;
};
constexpr Folder kFolders[] = {
    {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"\\My Documents"},
    {CSIDL_STARTUP, u"\\Windows\\StartUp"},
    {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
};

// The item's header: its size, then the marker.
constexpr size_t kHeaderBytes = sizeof(USHORT) + sizeof(DWORD);

} // namespace

HRESULT SHGetSpecialFolderLocation(HWND /*owner*/, int folder, LPITEMIDLIST* list) {
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    const Folder* found = nullptr;
    for (const Folder& known : kFolders)
        if (known.csidl == folder)
            found = &known;
    if (!found)
        return E_INVALIDARG;
    const std::u16string_view path(found->path);
    const size_t itemBytes = kHeaderBytes + (path.size() + 1) * sizeof(char16_t);
    auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, itemBytes + sizeof(USHORT)));
    if (!bytes)
        return E_OUTOFMEMORY;
    const auto size = static_cast<USHORT>(itemBytes);
    std::memcpy(bytes, &size, sizeof size);
    std::memcpy(bytes + sizeof size, &kFolderItemMarker, sizeof kFolderItemMarker);
    std::memcpy(bytes + kHeaderBytes, path.data(), path.size() * sizeof(char16_t));
    // The path's NUL and the ending empty item are zero already.
    *list = reinterpret_cast<LPITEMIDLIST>(bytes);
    return S_OK;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPWSTR path) {
    if (!list || !path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(list);
    USHORT size = 0;
    DWORD marker = 0;
    std::memcpy(&size, bytes, sizeof size);
    if (size < kHeaderBytes + sizeof(char16_t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(&marker, bytes + sizeof size, sizeof marker);
    const size_t units = (size - kHeaderBytes) / sizeof(char16_t);
    if (marker != kFolderItemMarker || units > MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(path, bytes + kHeaderBytes, units * sizeof(char16_t));
    path[units - 1] = u'\0';
    return TRUE;
}

void ILFree(LPITEMIDLIST list) {
    if (list)
        LocalFree(list);
}
