// The platform's registry.
//
// One tree of keys per device, kept in memory; the host saves it into the device image as a
// REGEDIT4 text file (see pphost.h). Key paths use "\" between names; one leading and one
// trailing "\" are ignored. A key name is 1 to 255 characters, a value name 0 to 255 (the
// empty or null name is the key's unnamed value); neither may hold a control character
// (below U+0020) or an unpaired surrogate, so that every name can be written to the text file
// and read back (ERROR_INVALID_PARAMETER otherwise). Keys lie at most 512 levels below their
// root. Names compare without regard to case and keep the case they were created with.
// Values and subkeys enumerate in creation order; setting an existing value replaces it where
// it stands. A value is stored as the exact bytes given, with its type (any number), up to
// 1 MiB (1048576 bytes; more is ERROR_INVALID_PARAMETER).
//
// Opened keys are handles; the four predefined roots always exist, are always open, and
// closing one does nothing. A handle whose key has been deleted fails every call except
// RegCloseKey with ERROR_KEY_DELETED. The calls return their error code (ERROR_SUCCESS when
// they succeed) and leave the last error alone. All calls may be made from any thread.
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

// Opens an existing key; a null or empty `subKey` opens `key` itself again. ERROR_FILE_NOT_FOUND
// when the key does not exist; `*result` is null on failure. `options` and `access` are not
// checked.
PLATFORM_API LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access,
                                PHKEY result);
// Opens a key, creating every missing key along the path; `*disposition` (optional) tells
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Keys carry no class: `keyClass` is ignored.
PLATFORM_API LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                  DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES attributes,
                                  PHKEY result, LPDWORD disposition);
// ERROR_INVALID_HANDLE when `key` is not an open key handle.
PLATFORM_API LONG RegCloseKey(HKEY key);
// Writes the registry into the open device image (when there is one) before returning;
// ERROR_CANTWRITE when the image could not be written.
PLATFORM_API LONG RegFlushKey(HKEY key);
// Reads a value. With `data` null only the type and the size are reported. When the value is
// larger than `*dataSize` nothing is copied, `*dataSize` becomes the size needed and the
// result is ERROR_MORE_DATA. A null `name` (or "") is the unnamed value. `type` is reported
// whenever the value exists. ERROR_FILE_NOT_FOUND for a missing value; ERROR_INVALID_PARAMETER
// when `data` is given without `dataSize`.
PLATFORM_API LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type,
                                   LPBYTE data, LPDWORD dataSize);
// Creates or replaces a value with `dataSize` bytes of `data` (null only when `dataSize` is 0).
PLATFORM_API LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                 const BYTE* data, DWORD dataSize);
// ERROR_FILE_NOT_FOUND when the value does not exist.
PLATFORM_API LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes a key with its whole subtree; an empty `subKey` deletes `key` itself. A root cannot
// be deleted (ERROR_ACCESS_DENIED); a missing key is ERROR_FILE_NOT_FOUND.
PLATFORM_API LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Enumerates values by position. `*nameLength` is in characters: on entry the buffer's size
// with room for the NUL, on return the name's length without it (also when the name does not
// fit, so the caller can size a buffer). ERROR_MORE_DATA when the name or the data do not fit:
// a name that does not fit is not written, and nothing of the data is copied then; the type
// and `*dataSize` are reported as by RegQueryValueExW. ERROR_NO_MORE_ITEMS past the end.
PLATFORM_API LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
// Enumerates subkeys by position, with the name rules of RegEnumValueW. Keys have no class: a
// given class buffer receives "" and `*classLength` 0. `lastWrite` receives the host time of
// the key's last change.
PLATFORM_API LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                                FILETIME* lastWrite);
// Counts of subkeys and values, the longest subkey and value names in characters (without the
// NUL) and the largest value in bytes. Every output is optional; class and security sizes are 0.
PLATFORM_API LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                                   LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                                   LPDWORD values, LPDWORD maxValueNameLength,
                                   LPDWORD maxValueLength, LPDWORD securityDescriptor,
                                   FILETIME* lastWrite);
