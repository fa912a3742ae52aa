// The calls of the desktop platform (32-bit x86 Windows) that the product's desktop helper
// makes, declared here from what it needs. Built for Windows they bind to the system's
// libraries; built for this host they bind to the desktop stand-in (DesktopStandIn.cpp), which
// logs them.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define DESKTOP_API __declspec(dllimport)
#define DESKTOP_CALL __stdcall
#else
#define DESKTOP_API __attribute__((visibility("default")))
#define DESKTOP_CALL
#endif

extern "C" {

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef int BOOL;
typedef unsigned int UINT;
typedef uint8_t BYTE;
typedef const char* LPCSTR;
typedef struct DesktopKey* HKEY;
typedef struct DesktopWindow* HWND;
typedef struct DesktopInstance* HINSTANCE;
typedef void* HANDLE;

#define DESKTOP_HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define DESKTOP_KEY_QUERY_VALUE 0x0001u
#define DESKTOP_ERROR_SUCCESS 0
#define DESKTOP_INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define DESKTOP_MB_ICONERROR 0x00000010u
#define DESKTOP_SW_SHOWNORMAL 1

struct DesktopFileTime {
    DWORD low;
    DWORD high;
};
// The file search's record, laid out as the desktop platform fills it (320 bytes).
struct DesktopFindData {
    DWORD attributes;
    DesktopFileTime created, accessed, written;
    DWORD sizeHigh, sizeLow;
    DWORD reserved0, reserved1;
    char fileName[260];
    char alternateName[14];
};
static_assert(sizeof(DesktopFindData) == 320, "the platform's find record is 320 bytes");

DESKTOP_API LONG DESKTOP_CALL RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD access,
                                            HKEY* result);
DESKTOP_API LONG DESKTOP_CALL RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type,
                                               BYTE* data, DWORD* size);
DESKTOP_API LONG DESKTOP_CALL RegCloseKey(HKEY key);
DESKTOP_API HANDLE DESKTOP_CALL FindFirstFileA(LPCSTR pattern, DesktopFindData* data);
DESKTOP_API BOOL DESKTOP_CALL FindClose(HANDLE find);
DESKTOP_API int DESKTOP_CALL MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
DESKTOP_API HINSTANCE DESKTOP_CALL ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file,
                                                 LPCSTR parameters, LPCSTR folder, int show);
DESKTOP_API UINT DESKTOP_CALL WinExec(LPCSTR commandLine, UINT show);

} // extern "C"
