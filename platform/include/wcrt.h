// The platform's wide-string C runtime for UTF-16 text (`WCHAR` is `char16_t`).
//
// These overload the C library's names for `char16_t`, so device code calls them exactly as it
// would on the handheld. `swprintf` is the platform's form without a buffer size; new code
// should prefer `_snwprintf`, which never writes past `count` units.
#pragma once

#include <cstdarg>

#include "wintypes.h"

PLATFORM_API size_t wcslen(const WCHAR* s);
PLATFORM_API size_t wcsnlen(const WCHAR* s, size_t max);
PLATFORM_API WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// Copies at most `count` units; pads with NULs when `src` is shorter (C rules: no terminator
// is written when `src` has `count` or more units).
PLATFORM_API WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);
PLATFORM_API WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
PLATFORM_API WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);
PLATFORM_API int wcscmp(const WCHAR* a, const WCHAR* b);
PLATFORM_API int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
// Case-insensitive compares fold with `towlower` before comparing.
PLATFORM_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
PLATFORM_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
PLATFORM_API WCHAR* wcschr(const WCHAR* s, WCHAR c);
PLATFORM_API WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
PLATFORM_API WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
PLATFORM_API size_t wcsspn(const WCHAR* s, const WCHAR* accept);
PLATFORM_API size_t wcscspn(const WCHAR* s, const WCHAR* reject);
PLATFORM_API WCHAR* wcspbrk(const WCHAR* s, const WCHAR* accept);
PLATFORM_API WCHAR* _wcsdup(const WCHAR* s); // free with free()
PLATFORM_API WCHAR* _wcslwr(WCHAR* s);
PLATFORM_API WCHAR* _wcsupr(WCHAR* s);
PLATFORM_API WCHAR towlower(WCHAR c);
PLATFORM_API WCHAR towupper(WCHAR c);
PLATFORM_API int iswspace(WCHAR c);
PLATFORM_API int iswdigit(WCHAR c);
PLATFORM_API int iswalpha(WCHAR c);
// Tokenizer with one hidden cursor per thread, as the platform's C runtime keeps it.
PLATFORM_API WCHAR* wcstok(WCHAR* s, const WCHAR* delimiters);

// Formatted print. Conversions: %s (wide text), %S (narrow text), %c, %d, %i, %u, %x, %X, %o,
// %p, %%, with flags "-+ 0#", width and precision (also "*"), and the size prefixes h, l, ll,
// I64. `swprintf` returns the units written without the NUL.
PLATFORM_API int swprintf(WCHAR* buffer, const WCHAR* format, ...);
PLATFORM_API int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
// Writes at most `count` units. Returns the units written, or -1 when the text (without its
// NUL) did not fit; the buffer is always NUL-terminated when `count` > 0.
PLATFORM_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
PLATFORM_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// Formatted scan with the C rules. Conversions: %d, %i, %u, %x, %X, %s, %c, %n, %%, with
// width, "*" suppression and the size prefixes h, l. Returns the number of fields assigned, or
// EOF (-1) when the input ends before the first conversion.
PLATFORM_API int swscanf(const WCHAR* input, const WCHAR* format, ...);

PLATFORM_API long wcstol(const WCHAR* s, WCHAR** end, int base);
PLATFORM_API unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
PLATFORM_API int _wtoi(const WCHAR* s);
PLATFORM_API long _wtol(const WCHAR* s);

// Code pages for the conversions between 8-bit text and UTF-16.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// The device's 8-bit code page is Windows-1252 (CP_ACP, CP_OEMCP). With `cchWide` or
// `cbMulti` of 0 the calls return the size needed. A length of -1 includes the NUL.
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int cbMulti,
                                     LPWSTR wide, int cchWide);
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide,
                                     LPSTR multi, int cbMulti, LPCSTR defaultChar,
                                     LPBOOL usedDefault);
