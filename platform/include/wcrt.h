// The platform's wide-string C runtime for UTF-16 text (`WCHAR` is `char16_t`).
//
// These overload the C library's names for `char16_t`, so device code calls them exactly as it
// would on the handheld. `swprintf` is the platform's form without a buffer size; new code
// should prefer `_snwprintf`, which never writes past `count` units.
#pragma once

#include <cstdarg>
#include <cstdio> // EOF
// The C library's wide-string declarations come first, so that the standard library's
// `using ::wcstol` and the like see only the C functions, not the UTF-16 overloads below
// (otherwise `&std::wcstol` in <string> becomes ambiguous).
#include <cstdlib>
#include <cwchar>
#include <cwctype>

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
// Compares return -1, 0 or 1, comparing units as unsigned 16-bit values.
// Case-insensitive compares fold with `towlower` before comparing.
PLATFORM_API int _wcsicmp(const WCHAR* a, const WCHAR* b);
PLATFORM_API int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
// The search for a character finds the terminating NUL too; an empty needle finds the start.
PLATFORM_API WCHAR* wcschr(const WCHAR* s, WCHAR c);
PLATFORM_API WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
PLATFORM_API WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
PLATFORM_API size_t wcsspn(const WCHAR* s, const WCHAR* accept);
PLATFORM_API size_t wcscspn(const WCHAR* s, const WCHAR* reject);
PLATFORM_API WCHAR* wcspbrk(const WCHAR* s, const WCHAR* accept);
PLATFORM_API WCHAR* _wcsdup(const WCHAR* s); // free with free()
PLATFORM_API WCHAR* _wcslwr(WCHAR* s);
PLATFORM_API WCHAR* _wcsupr(WCHAR* s);
// Simple one-unit case mappings for ASCII, Latin-1, Latin Extended-A, modern Greek
// (U+0386-U+03CE) and basic Cyrillic (U+0400-U+045F); every other unit is unchanged.
PLATFORM_API WCHAR towlower(WCHAR c);
PLATFORM_API WCHAR towupper(WCHAR c);
// The six ASCII blanks: space, \t, \n, \v, \f, \r.
PLATFORM_API int iswspace(WCHAR c);
PLATFORM_API int iswdigit(WCHAR c); // '0'-'9'
// Letters that have another case (so "ß" is not one).
PLATFORM_API int iswalpha(WCHAR c);
// Tokenizer with one hidden cursor per thread, as the platform's C runtime keeps it. Skips
// leading delimiters and never returns an empty token; null once the text is used up.
PLATFORM_API WCHAR* wcstok(WCHAR* s, const WCHAR* delimiters);

// Formatted print. Conversions: %s (wide text; %hs narrow), %S (narrow text; %lS wide), %c (a
// WCHAR passed as int; %hc and %C a narrow one), %d, %i, %u, %x, %X, %o, %p (upper-case hex
// padded to the pointer's width), %%, with flags "-+ 0#", width and precision (also "*"), and
// the size prefixes h (short), l (the device's 32-bit long: LONG, DWORD), ll and I64 (64 bits);
// the argument is read as the device type the prefix names. Narrow text is in the device's code
// page. A null text pointer prints
// "(null)"; a precision on text bounds the units read, so an unterminated field is safe. The
// '0' flag pads text too. Unknown conversions are copied as they stand and read no argument.
// `swprintf` returns the units written without the NUL (-1 for a null buffer or format).
PLATFORM_API int swprintf(WCHAR* buffer, const WCHAR* format, ...);
PLATFORM_API int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
// Writes at most `count` units, the NUL included. Returns the units written without the NUL,
// or -1 when the text and its NUL did not fit: the buffer then holds the first `count` - 1
// units and a NUL (when `count` > 0).
PLATFORM_API int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
PLATFORM_API int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// Formatted scan with the C rules. Conversions: %d, %i, %u, %x, %X (%x and %i take "0x"), %s
// (non-blanks into a WCHAR buffer, NUL added), %c (exactly the width, 1 by default, no NUL),
// %n, %%, with width, "*" suppression and the size prefixes h (short*) and l (LONG* or DWORD*: 32
// bits, as the device's long). Blanks in the format match any run of blanks, none included; other
// characters must match. Integers accumulate in 32 bits and wrap, as on the device. Unknown
// conversions end the scan. Returns the number of fields assigned, or EOF (-1) when the input ends
// before the first conversion.
PLATFORM_API int swscanf(const WCHAR* input, const WCHAR* format, ...);

// C rules (blanks, sign, base 0 or 16 prefixes), saturating to the device's 32-bit range with
// errno ERANGE; `end` is `s` when there are no digits.
PLATFORM_API long wcstol(const WCHAR* s, WCHAR** end, int base);
PLATFORM_API unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);
PLATFORM_API int _wtoi(const WCHAR* s);
PLATFORM_API long _wtol(const WCHAR* s);

// Code pages for the conversions between 8-bit text and UTF-16.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
// The device's 8-bit code page is Windows-1252 (CP_ACP, CP_OEMCP, 1252); CP_UTF8 is UTF-8.
// With `cchWide` or `cbMulti` of 0 the calls return the size needed. A length of -1 includes
// the NUL. Too small an output fails with 0 and ERROR_INSUFFICIENT_BUFFER. Invalid UTF-8 and
// unpaired surrogates become U+FFFD; a wide character without a Windows-1252 byte becomes
// `defaultChar[0]` (or '?') and sets `*usedDefault` (for UTF-8, `*usedDefault` reports replaced
// surrogates). `flags` are accepted and ignored.
PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multi, int cbMulti,
                                     LPWSTR wide, int cchWide);
PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWide,
                                     LPSTR multi, int cbMulti, LPCSTR defaultChar,
                                     LPBOOL usedDefault);
