// The platform's wide-string C runtime for UTF-16 text: string functions, case mapping,
// tokenising, formatted print and scan, and number parsing.
//
// Everything works on 16-bit units, as the device's runtime does: a surrogate pair is two
// units to every function here. Integers keep the device's 32-bit arithmetic where the result
// is a device integer (scanned fields, `wcstol`), whatever the host's `long` is.
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "wcrt.h"

namespace {

// ---- Case mapping ---------------------------------------------------------------------------
// Simple (one unit to one unit) mappings for ASCII, Latin-1, Latin Extended-A, the modern Greek
// letters (U+0386-U+03CE) and the basic Cyrillic letters (U+0400-U+045F). All of them lie
// below this bound; every unit at or above it is its own lower and upper case.
constexpr char16_t kCaseTableEnd = 0x0460;

struct CaseTables {
    std::array<char16_t, kCaseTableEnd> lower;
    std::array<char16_t, kCaseTableEnd> upper;

    constexpr void Pair(char16_t capital, char16_t small) {
        lower[capital] = small;
        upper[small] = capital;
    }
};

constexpr CaseTables BuildCaseTables() {
    CaseTables t{};
    for (char16_t c = 0; c < kCaseTableEnd; ++c) {
        t.lower[c] = c;
        t.upper[c] = c;
    }
    // ASCII and Latin-1 keep capitals 0x20 below their small letters; U+00D7 is the
    // multiplication sign, not a letter.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        t.Pair(c, c + 0x20);
    for (char16_t c = 0x00C0; c <= 0x00DE; ++c) {
        if (c != 0x00D7)
            t.Pair(c, c + 0x20);
    }
    t.Pair(0x0178, 0x00FF);
    // Latin Extended-A alternates capital and small letter, with the phase shifted by the
    // letters that have no partner in the block (U+0130-U+0131, U+0138, U+0149, U+017F).
    for (char16_t c = 0x0100; c < 0x0130; c += 2)
        t.Pair(c, c + 1);
    for (char16_t c = 0x0132; c < 0x0138; c += 2)
        t.Pair(c, c + 1);
    for (char16_t c = 0x0139; c < 0x0149; c += 2)
        t.Pair(c, c + 1);
    for (char16_t c = 0x014A; c < 0x0178; c += 2)
        t.Pair(c, c + 1);
    for (char16_t c = 0x0179; c < 0x017F; c += 2)
        t.Pair(c, c + 1);
    // Greek: the accented capitals sit apart from the plain ones; U+03A2 is unassigned.
    t.Pair(0x0386, 0x03AC);
    for (char16_t c = 0x0388; c <= 0x038A; ++c)
        t.Pair(c, c + 0x25);
    t.Pair(0x038C, 0x03CC);
    t.Pair(0x038E, 0x03CD);
    t.Pair(0x038F, 0x03CE);
    for (char16_t c = 0x0391; c <= 0x03AB; ++c) {
        if (c != 0x03A2)
            t.Pair(c, c + 0x20);
    }
    // Cyrillic.
    for (char16_t c = 0x0400; c < 0x0410; ++c)
        t.Pair(c, c + 0x50);
    for (char16_t c = 0x0410; c < 0x0430; ++c)
        t.Pair(c, c + 0x20);
    // Letters whose simple mapping goes one way only: their partner maps back to another
    // letter (U+0130 lowers to "i", whose capital is "I").
    t.upper[0x00B5] = 0x039C; // micro sign -> capital mu
    t.lower[0x0130] = u'i';   // capital I with dot above
    t.upper[0x0131] = u'I';   // dotless i
    t.upper[0x017F] = u'S';   // long s
    t.upper[0x03C2] = 0x03A3; // final sigma
    return t;
}

constexpr CaseTables kCase = BuildCaseTables();

// ---- Search helpers -------------------------------------------------------------------------
bool InSet(const WCHAR* set, WCHAR c) {
    for (; *set != 0; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// Compares up to `count` units after folding each with `fold`; -1, 0 or 1.
template <class Fold>
int CompareFolded(const WCHAR* a, const WCHAR* b, size_t count, Fold fold) {
    for (size_t i = 0; i < count; ++i) {
        const WCHAR x = fold(a[i]);
        const WCHAR y = fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

WCHAR SameUnit(WCHAR c) {
    return c;
}

// ---- Integer parsing ------------------------------------------------------------------------
int DigitValue(WCHAR c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    return INT_MAX;
}

struct ParsedInteger {
    size_t used = 0; // units consumed; 0 when there were no digits
    bool negative = false;
    bool overflow = false; // the magnitude did not fit in 32 bits (it has wrapped)
    uint32_t magnitude = 0;
};

// Reads an optional sign, the base's prefix and digits from at most `limit` units of `s`.
// Base 0 picks 16 after "0x", 8 after "0", else 10; base 16 accepts the "0x" prefix. The prefix
// counts only when a hex digit follows it, so "0x" alone reads as the number 0.
ParsedInteger ParseInteger(const WCHAR* s, size_t limit, int base) {
    ParsedInteger result;
    size_t i = 0;
    if (i < limit && (s[i] == u'+' || s[i] == u'-')) {
        result.negative = s[i] == u'-';
        ++i;
    }
    if ((base == 0 || base == 16) && i < limit && s[i] == u'0') {
        if (i + 2 < limit && (s[i + 1] == u'x' || s[i + 1] == u'X') && DigitValue(s[i + 2]) < 16) {
            base = 16;
            i += 2;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0)
        base = 10;
    const size_t firstDigit = i;
    for (; i < limit; ++i) {
        const int digit = DigitValue(s[i]);
        if (digit >= base)
            break;
        const uint64_t next =
            uint64_t{result.magnitude} * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        result.overflow |= next > UINT32_MAX;
        result.magnitude = static_cast<uint32_t>(next);
    }
    if (i == firstDigit)
        return ParsedInteger{};
    result.used = i;
    return result;
}

// ---- Formatting -----------------------------------------------------------------------------
// The output of every print function: counts all units formatted and stores those that fit.
struct FormatOut {
    WCHAR* buffer;
    size_t capacity;
    size_t size = 0;

    void Put(WCHAR c) {
        if (size < capacity)
            buffer[size] = c;
        ++size;
    }
    void Repeat(WCHAR c, size_t n) {
        for (size_t i = size; i < capacity && i - size < n; ++i)
            buffer[i] = c;
        size += n;
    }
};

// A va_list that helpers can share by reference on every host ABI.
struct Args {
    va_list list;
};

enum class SizePrefix { None, Short, Long, LongLong };

struct FieldFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    size_t width = 0;
    int precision = -1; // -1: none given
    SizePrefix size = SizePrefix::None;
};

// Widths and precisions saturate instead of overflowing.
constexpr int kFieldLimit = INT_MAX;

int ReadCount(const WCHAR*& f) {
    int value = 0;
    for (; *f >= u'0' && *f <= u'9'; ++f)
        value = value > (kFieldLimit - 9) / 10 ? kFieldLimit : value * 10 + (*f - u'0');
    return value;
}

// Pads a field of `length` units to the width, around `emit` which writes the field itself.
template <class Emit>
void PutField(FormatOut& out, const FieldFormat& field, size_t length, Emit emit) {
    const size_t pad = field.width > length ? field.width - length : 0;
    if (!field.left)
        out.Repeat(field.zero ? u'0' : u' ', pad);
    emit();
    if (field.left)
        out.Repeat(u' ', pad);
}

void PutInteger(FormatOut& out, const FieldFormat& field, uint64_t magnitude, bool negative,
                bool isSigned, unsigned base, bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    size_t count = 0;
    for (uint64_t v = magnitude; v != 0; v /= base)
        digits[count++] = digitSet[v % base];
    // The precision is the minimum digit count; the value 0 with precision 0 has no digits.
    const size_t minimum = field.precision < 0 ? 1 : static_cast<size_t>(field.precision);
    size_t zeros = minimum > count ? minimum - count : 0;
    if (field.alternate && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0'))
        zeros = 1;
    WCHAR prefix[2];
    size_t prefixLength = 0;
    if (isSigned && (negative || field.plus || field.space))
        prefix[prefixLength++] = negative ? u'-' : field.plus ? u'+' : u' ';
    if (field.alternate && base == 16 && magnitude != 0) {
        prefix[prefixLength++] = u'0';
        prefix[prefixLength++] = upper ? u'X' : u'x';
    }
    const size_t length = prefixLength + zeros + count;
    const size_t pad = field.width > length ? field.width - length : 0;
    // Zero padding goes between the sign or prefix and the digits; a precision turns it off.
    const bool zeroPad = field.zero && !field.left && field.precision < 0;
    if (!field.left && !zeroPad)
        out.Repeat(u' ', pad);
    for (size_t i = 0; i < prefixLength; ++i)
        out.Put(prefix[i]);
    if (zeroPad)
        out.Repeat(u'0', pad);
    out.Repeat(u'0', zeros);
    while (count > 0)
        out.Put(static_cast<WCHAR>(digits[--count]));
    if (field.left)
        out.Repeat(u' ', pad);
}

// Wide text up to its NUL; a precision bounds the units read, so the text need not end.
void PutWideText(FormatOut& out, const FieldFormat& field, const WCHAR* text) {
    static constexpr WCHAR kNull[] = u"(null)";
    if (text == nullptr)
        text = kNull;
    const size_t length =
        field.precision < 0 ? wcslen(text) : wcsnlen(text, static_cast<size_t>(field.precision));
    PutField(out, field, length, [&] {
        for (size_t i = 0; i < length; ++i)
            out.Put(text[i]);
    });
}

// Narrow text in the device's code page; the precision counts bytes.
void PutNarrowText(FormatOut& out, const FieldFormat& field, const char* text) {
    if (text == nullptr)
        text = "(null)";
    size_t length = 0;
    while ((field.precision < 0 || length < static_cast<size_t>(field.precision)) &&
           text[length] != 0)
        ++length;
    PutField(out, field, length, [&] {
        for (size_t i = 0; i < length; ++i)
            out.Put(kernel::Cp1252ToWide(static_cast<unsigned char>(text[i])));
    });
}

void PutSigned(FormatOut& out, const FieldFormat& field, Args& args) {
    int64_t value = 0;
    switch (field.size) {
    case SizePrefix::None:
        value = va_arg(args.list, int);
        break;
    case SizePrefix::Short:
        value = static_cast<short>(va_arg(args.list, int));
        break;
    case SizePrefix::Long: // the device's long is 32 bits: LONG
        value = va_arg(args.list, int32_t);
        break;
    case SizePrefix::LongLong:
        value = va_arg(args.list, long long);
        break;
    }
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    PutInteger(out, field, magnitude, negative, true, 10, false);
}

void PutUnsigned(FormatOut& out, const FieldFormat& field, Args& args, unsigned base, bool upper) {
    uint64_t value = 0;
    switch (field.size) {
    case SizePrefix::None:
        value = va_arg(args.list, unsigned);
        break;
    case SizePrefix::Short:
        value = static_cast<unsigned short>(va_arg(args.list, unsigned));
        break;
    case SizePrefix::Long: // the device's unsigned long is 32 bits: ULONG, DWORD
        value = va_arg(args.list, uint32_t);
        break;
    case SizePrefix::LongLong:
        value = va_arg(args.list, unsigned long long);
        break;
    }
    PutInteger(out, field, value, false, false, base, upper);
}

// Reads flags, width, precision and size prefix after a '%'; `f` ends on the conversion.
FieldFormat ReadFieldFormat(const WCHAR*& f, Args& args) {
    FieldFormat field;
    for (;; ++f) {
        if (*f == u'-')
            field.left = true;
        else if (*f == u'+')
            field.plus = true;
        else if (*f == u' ')
            field.space = true;
        else if (*f == u'0')
            field.zero = true;
        else if (*f == u'#')
            field.alternate = true;
        else
            break;
    }
    if (*f == u'*') {
        ++f;
        // A negative width from the arguments means a left-justified field.
        const int width = va_arg(args.list, int);
        if (width < 0)
            field.left = true;
        field.width = static_cast<size_t>(width < 0 ? -int64_t{width} : int64_t{width});
    } else {
        field.width = static_cast<size_t>(ReadCount(f));
    }
    if (*f == u'.') {
        ++f;
        if (*f == u'*') {
            ++f;
            const int precision = va_arg(args.list, int);
            field.precision = precision < 0 ? -1 : precision;
        } else {
            field.precision = ReadCount(f);
        }
    }
    if (*f == u'h') {
        field.size = SizePrefix::Short;
        ++f;
    } else if (*f == u'l') {
        ++f;
        field.size = SizePrefix::Long;
        if (*f == u'l') {
            field.size = SizePrefix::LongLong;
            ++f;
        }
    } else if (*f == u'I' && f[1] == u'6' && f[2] == u'4') {
        field.size = SizePrefix::LongLong;
        f += 3;
    }
    return field;
}

// The one formatting core behind every print function.
void Format(FormatOut& out, const WCHAR* format, va_list list) {
    Args args;
    va_copy(args.list, list);
    const WCHAR* f = format;
    while (*f != 0) {
        if (*f != u'%') {
            out.Put(*f++);
            continue;
        }
        const WCHAR* start = f++;
        FieldFormat field = ReadFieldFormat(f, args);
        const WCHAR conversion = *f;
        if (conversion != 0)
            ++f;
        switch (conversion) {
        case u'%':
            out.Put(u'%');
            break;
        case u's':
            if (field.size == SizePrefix::Short)
                PutNarrowText(out, field, va_arg(args.list, const char*));
            else
                PutWideText(out, field, va_arg(args.list, const WCHAR*));
            break;
        case u'S':
            if (field.size == SizePrefix::Long)
                PutWideText(out, field, va_arg(args.list, const WCHAR*));
            else
                PutNarrowText(out, field, va_arg(args.list, const char*));
            break;
        case u'c':
        case u'C': {
            const int value = va_arg(args.list, int);
            const bool narrow = conversion == u'C' ? field.size != SizePrefix::Long
                                                   : field.size == SizePrefix::Short;
            const WCHAR unit = narrow ? kernel::Cp1252ToWide(static_cast<unsigned char>(value))
                                      : static_cast<WCHAR>(value);
            PutField(out, field, 1, [&] { out.Put(unit); });
            break;
        }
        case u'd':
        case u'i':
            PutSigned(out, field, args);
            break;
        case u'u':
            PutUnsigned(out, field, args, 10, false);
            break;
        case u'x':
            PutUnsigned(out, field, args, 16, false);
            break;
        case u'X':
            PutUnsigned(out, field, args, 16, true);
            break;
        case u'o':
            PutUnsigned(out, field, args, 8, false);
            break;
        case u'p': {
            // Upper-case hex, zero-filled to the width of a pointer.
            const auto address = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
            field.alternate = false;
            if (field.precision < 0)
                field.precision = static_cast<int>(2 * sizeof(void*));
            PutInteger(out, field, address, false, false, 16, true);
            break;
        }
        default:
            // Unknown (or unfinished) conversions are copied as they stand; their argument, if
            // any, is not read, since its type is unknown.
            for (const WCHAR* c = start; c != f; ++c)
                out.Put(*c);
            break;
        }
    }
    va_end(args.list);
}

int ResultLength(size_t size) {
    return size > static_cast<size_t>(INT_MAX) ? -1 : int(size);
}

// ---- Scanning -------------------------------------------------------------------------------
const WCHAR* SkipBlanks(const WCHAR* p) {
    while (*p != 0 && iswspace(*p))
        ++p;
    return p;
}

template <class Signed, class Unsigned>
void StoreInteger(Args& args, bool isSigned, uint32_t value) {
    if (isSigned)
        *va_arg(args.list, Signed*) = static_cast<Signed>(static_cast<int32_t>(value));
    else
        *va_arg(args.list, Unsigned*) = static_cast<Unsigned>(value);
}

void StoreInteger(Args& args, SizePrefix size, bool isSigned, uint32_t value) {
    switch (size) {
    case SizePrefix::Short:
        StoreInteger<short, unsigned short>(args, isSigned, value);
        break;
    case SizePrefix::Long: // LONG* and DWORD*, as the device's 32-bit long
        StoreInteger<int32_t, uint32_t>(args, isSigned, value);
        break;
    default:
        StoreInteger<int, unsigned>(args, isSigned, value);
        break;
    }
}

int Scan(const WCHAR* input, const WCHAR* format, va_list list) {
    Args args;
    va_copy(args.list, list);
    const WCHAR* p = input;
    const WCHAR* f = format;
    int assigned = 0;
    bool converted = false; // a conversion (suppressed or not) has completed
    // Running out of input before the first conversion is reported as EOF.
    auto inputFailure = [&] { return converted ? assigned : EOF; };
    constexpr int kScanning = INT_MIN; // no failure yet
    int result = kScanning;
    while (result == kScanning && *f != 0) {
        if (iswspace(*f)) {
            f = SkipBlanks(f);
            p = SkipBlanks(p);
            continue;
        }
        if (*f != u'%' || f[1] == u'%') {
            // A literal (or "%%", which like a conversion skips blanks first) must match.
            if (*f == u'%') {
                p = SkipBlanks(p);
                ++f;
            }
            if (*p == 0)
                result = inputFailure();
            else if (*p != *f)
                result = assigned;
            else {
                ++p;
                ++f;
            }
            continue;
        }
        ++f;
        const bool suppress = *f == u'*';
        if (suppress)
            ++f;
        const int widthValue = ReadCount(f);
        const size_t width = widthValue > 0 ? static_cast<size_t>(widthValue) : SIZE_MAX;
        SizePrefix size = SizePrefix::None;
        if (*f == u'h') {
            size = SizePrefix::Short;
            ++f;
        } else if (*f == u'l') {
            size = SizePrefix::Long;
            ++f;
        }
        const WCHAR conversion = *f;
        if (conversion != 0)
            ++f;
        if (size == SizePrefix::Short && (conversion == u'c' || conversion == u's')) {
            result = assigned; // narrow targets are not supported
            continue;
        }
        switch (conversion) {
        case u'n':
            if (!suppress)
                StoreInteger(args, size, true, static_cast<uint32_t>(p - input));
            break;
        case u'c': {
            const size_t count = width == SIZE_MAX ? 1 : width;
            if (wcsnlen(p, count) < count) {
                result = inputFailure();
                break;
            }
            if (!suppress) {
                std::memcpy(va_arg(args.list, WCHAR*), p, count * sizeof(WCHAR));
                ++assigned;
            }
            p += count;
            converted = true;
            break;
        }
        case u's': {
            p = SkipBlanks(p);
            if (*p == 0) {
                result = inputFailure();
                break;
            }
            size_t count = 0;
            while (count < width && p[count] != 0 && !iswspace(p[count]))
                ++count;
            if (!suppress) {
                WCHAR* target = va_arg(args.list, WCHAR*);
                std::memcpy(target, p, count * sizeof(WCHAR));
                target[count] = 0;
                ++assigned;
            }
            p += count;
            converted = true;
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X': {
            p = SkipBlanks(p);
            if (*p == 0) {
                result = inputFailure();
                break;
            }
            const int base = conversion == u'i'                         ? 0
                             : conversion == u'd' || conversion == u'u' ? 10
                                                                        : 16;
            const ParsedInteger number = ParseInteger(p, width, base);
            if (number.used == 0) {
                result = assigned; // no digits: a matching failure
                break;
            }
            // The device accumulates in 32 bits, so a long field wraps instead of saturating.
            const uint32_t value = number.negative ? 0u - number.magnitude : number.magnitude;
            if (!suppress) {
                const bool isSigned = conversion == u'd' || conversion == u'i';
                StoreInteger(args, size, isSigned, value);
                ++assigned;
            }
            p += number.used;
            converted = true;
            break;
        }
        default:
            // Unknown conversions stop the scan: the type of their argument is unknown.
            result = assigned;
            break;
        }
    }
    va_end(args.list);
    return result == kScanning ? assigned : result;
}

thread_local WCHAR* tTokenCursor = nullptr;

} // namespace

// ---- Strings --------------------------------------------------------------------------------
size_t wcslen(const WCHAR* s) {
    const WCHAR* end = s;
    while (*end != 0)
        ++end;
    return static_cast<size_t>(end - s);
}

size_t wcsnlen(const WCHAR* s, size_t max) {
    size_t length = 0;
    while (length < max && s[length] != 0)
        ++length;
    return length;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
    size_t i = 0;
    while ((dst[i] = src[i]) != 0)
        ++i;
    return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i] != 0; ++i)
        dst[i] = src[i];
    for (; i < count; ++i)
        dst[i] = 0;
    return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
    wcscpy(dst + wcslen(dst), src);
    return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count) {
    WCHAR* end = dst + wcslen(dst);
    size_t i = 0;
    for (; i < count && src[i] != 0; ++i)
        end[i] = src[i];
    end[i] = 0;
    return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    return CompareFolded(a, b, SIZE_MAX, SameUnit);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count) {
    return CompareFolded(a, b, count, SameUnit);
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return CompareFolded(a, b, SIZE_MAX, [](WCHAR c) { return towlower(c); });
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count) {
    return CompareFolded(a, b, count, [](WCHAR c) { return towlower(c); });
}

WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c)
            return const_cast<WCHAR*>(s);
        if (*s == 0)
            return nullptr;
    }
}

WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c)
            found = s;
        if (*s == 0)
            return const_cast<WCHAR*>(found);
    }
}

WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle) {
    if (*needle == 0)
        return const_cast<WCHAR*>(haystack);
    for (; *haystack != 0; ++haystack) {
        size_t i = 0;
        while (needle[i] != 0 && haystack[i] == needle[i])
            ++i;
        if (needle[i] == 0)
            return const_cast<WCHAR*>(haystack);
    }
    return nullptr;
}

size_t wcsspn(const WCHAR* s, const WCHAR* accept) {
    size_t i = 0;
    while (s[i] != 0 && InSet(accept, s[i]))
        ++i;
    return i;
}

size_t wcscspn(const WCHAR* s, const WCHAR* reject) {
    size_t i = 0;
    while (s[i] != 0 && !InSet(reject, s[i]))
        ++i;
    return i;
}

WCHAR* wcspbrk(const WCHAR* s, const WCHAR* accept) {
    const WCHAR* hit = s + wcscspn(s, accept);
    return *hit != 0 ? const_cast<WCHAR*>(hit) : nullptr;
}

WCHAR* _wcsdup(const WCHAR* s) {
    if (s == nullptr)
        return nullptr;
    const size_t bytes = (wcslen(s) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy != nullptr)
        std::memcpy(copy, s, bytes);
    return copy;
}

WCHAR* _wcslwr(WCHAR* s) {
    for (WCHAR* p = s; *p != 0; ++p)
        *p = towlower(*p);
    return s;
}

WCHAR* _wcsupr(WCHAR* s) {
    for (WCHAR* p = s; *p != 0; ++p)
        *p = towupper(*p);
    return s;
}

// ---- Characters -----------------------------------------------------------------------------
WCHAR towlower(WCHAR c) {
    return c < kCaseTableEnd ? kCase.lower[c] : c;
}

WCHAR towupper(WCHAR c) {
    return c < kCaseTableEnd ? kCase.upper[c] : c;
}

int iswspace(WCHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

int iswdigit(WCHAR c) {
    return c >= u'0' && c <= u'9';
}

int iswalpha(WCHAR c) {
    return towlower(c) != c || towupper(c) != c;
}

WCHAR* wcstok(WCHAR* s, const WCHAR* delimiters) {
    static constexpr WCHAR kNoDelimiters[] = u"";
    if (delimiters == nullptr)
        delimiters = kNoDelimiters;
    WCHAR* p = s != nullptr ? s : tTokenCursor;
    if (p == nullptr)
        return nullptr;
    p += wcsspn(p, delimiters);
    if (*p == 0) {
        tTokenCursor = p;
        return nullptr;
    }
    WCHAR* token = p;
    p += wcscspn(p, delimiters);
    if (*p != 0)
        *p++ = 0;
    tTokenCursor = p;
    return token;
}

// ---- Formatted print ------------------------------------------------------------------------
int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = vswprintf(buffer, format, args);
    va_end(args);
    return result;
}

int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) {
    if (buffer == nullptr || format == nullptr)
        return -1;
    FormatOut out{buffer, SIZE_MAX};
    Format(out, format, args);
    buffer[out.size] = 0;
    return ResultLength(out.size);
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return result;
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
    if (buffer == nullptr)
        count = 0;
    if (format == nullptr) {
        if (count > 0)
            buffer[0] = 0;
        return -1;
    }
    FormatOut out{buffer, count};
    Format(out, format, args);
    if (out.size < count) {
        buffer[out.size] = 0;
        return ResultLength(out.size);
    }
    // The text and its NUL did not fit: keep what fits, still terminated.
    if (count > 0)
        buffer[count - 1] = 0;
    return -1;
}

// ---- Formatted scan -------------------------------------------------------------------------
int swscanf(const WCHAR* input, const WCHAR* format, ...) {
    if (input == nullptr || format == nullptr)
        return EOF;
    va_list args;
    va_start(args, format);
    const int result = Scan(input, format, args);
    va_end(args);
    return result;
}

// ---- Numbers --------------------------------------------------------------------------------
long wcstol(const WCHAR* s, WCHAR** end, int base) {
    if (base < 0 || base == 1 || base > 36) {
        if (end != nullptr)
            *end = const_cast<WCHAR*>(s);
        errno = EINVAL;
        return 0;
    }
    const WCHAR* p = SkipBlanks(s);
    const ParsedInteger number = ParseInteger(p, SIZE_MAX, base);
    if (end != nullptr)
        *end = const_cast<WCHAR*>(number.used == 0 ? s : p + number.used);
    // Saturate to the device's 32-bit long.
    if (number.negative) {
        if (number.overflow || number.magnitude > uint32_t{1} << 31) {
            errno = ERANGE;
            return INT32_MIN;
        }
        return -static_cast<long>(number.magnitude);
    }
    if (number.overflow || number.magnitude > uint32_t{INT32_MAX}) {
        errno = ERANGE;
        return INT32_MAX;
    }
    return static_cast<long>(number.magnitude);
}

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
    if (base < 0 || base == 1 || base > 36) {
        if (end != nullptr)
            *end = const_cast<WCHAR*>(s);
        errno = EINVAL;
        return 0;
    }
    const WCHAR* p = SkipBlanks(s);
    const ParsedInteger number = ParseInteger(p, SIZE_MAX, base);
    if (end != nullptr)
        *end = const_cast<WCHAR*>(number.used == 0 ? s : p + number.used);
    // Saturate to the device's 32-bit unsigned long; a minus sign negates modulo 2^32.
    if (number.overflow) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    return number.negative ? uint32_t{0} - number.magnitude : number.magnitude;
}

int _wtoi(const WCHAR* s) {
    return static_cast<int>(wcstol(s, nullptr, 10));
}

long _wtol(const WCHAR* s) {
    return wcstol(s, nullptr, 10);
}
