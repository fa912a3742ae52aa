// The input panel (SIP) of the core library: show or hide it, and list the input methods the
// device offers. The device always has its keyboard; more input methods are listed in the
// registry under HKEY_CLASSES_ROOT\CLSID\{class id}, each with the value "IsSIPInputMethod"
// = "1" and its name as the key's unnamed value.
#pragma once

#include "windows.h"

#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001

// What the enumeration callback receives for each input method: its name and its class id.
struct IMENUMINFO {
    WCHAR szName[MAX_PATH];
    CLSID clsid;
};
static_assert(sizeof(IMENUMINFO) == 536);
static_assert(offsetof(IMENUMINFO, clsid) == 260 * sizeof(WCHAR));
typedef IMENUMINFO* PIMENUMINFO;

// Returns non-zero to go on with the next input method, 0 to stop.
typedef int(CALLBACK* IMENUMPROC)(IMENUMINFO* info);

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};
// The device's 48 bytes: 44 bytes without pointers, then the pointer.
static_assert(sizeof(SIPINFO) == 44 + 4 + sizeof(void*));

// The input panel's height when it shows, in pixels.
#define SIP_PANEL_HEIGHT 80

// Shows (SIPF_ON) or hides (SIPF_OFF) the input panel. Platforms before version 3 have none:
// the call fails with ERROR_NOT_SUPPORTED.
PLATFORM_API BOOL SipShowIM(DWORD flags);
// Calls `callback` for each input method, the keyboard first, then those the registry lists,
// until it returns 0. True when the enumeration ran (also when the callback stopped it).
PLATFORM_API BOOL SipEnumIM(IMENUMPROC callback);
// Fills `info` (cbSize = sizeof(SIPINFO)): SIPF_ON in fdwFlags while the panel shows, the
// panel's rectangle, and the part of the work area above it.
PLATFORM_API BOOL SipGetInfo(SIPINFO* info);
