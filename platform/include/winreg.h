// The platform's registry.
//
// Keys and values live in memory; the host saves them into the device image as a REGEDIT4
// text file (see pphost.h). Key names compare without regard to case. Values and subkeys
// enumerate in creation order. `RegDeleteKeyW` removes the key with its whole subtree.
#pragma once

#include "wintypes.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

// Longest key name and value name in characters, without the NUL.
#define REG_MAX_KEY_NAME 255
#define REG_MAX_VALUE_NAME 255

PLATFORM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                                PHKEY result);
PLATFORM_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                  DWORD options, REGSAM access,
                                  LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                  LPDWORD disposition);
PLATFORM_API LONG RegCloseKey(HKEY key);
PLATFORM_API LONG RegFlushKey(HKEY key);
// Reads a value. With `data` null only the type and the size are reported. When the value is
// larger than `*dataSize` nothing is copied, `*dataSize` becomes the size needed and the
// result is ERROR_MORE_DATA. A null `name` (or "") is the unnamed value.
PLATFORM_API LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataSize);
PLATFORM_API LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD dataSize);
PLATFORM_API LONG RegDeleteValueW(HKEY key, LPCWSTR name);
PLATFORM_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Enumerates values by position. `*nameLength` is in characters: on entry the buffer's size
// with room for the NUL, on return the name's length without it. ERROR_MORE_DATA when the name
// or the data do not fit (nothing of the data is copied then); ERROR_NO_MORE_ITEMS past the end.
PLATFORM_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
PLATFORM_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                                FILETIME* lastWrite);
PLATFORM_API LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength,
                                   LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyLength,
                                   LPDWORD maxClassLength, LPDWORD values,
                                   LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                                   LPDWORD securityDescriptor, FILETIME* lastWrite);
