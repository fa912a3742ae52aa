// Conversions between the platform's UTF-16 text and 8-bit text: the device's code page
// (Windows-1252) and UTF-8, for device code (`MultiByteToWideChar`, `WideCharToMultiByte`)
// and for the host (`host::ToUtf8`, `host::FromUtf8`).
//
// Every decoder turns what it cannot read into U+FFFD and goes on, so a conversion never stops
// part way: an unpaired surrogate is one replaced unit, and an ill-formed UTF-8 sequence is
// replaced once per maximal subpart (the longest prefix that could still have begun a valid
// sequence), which keeps the bytes after it in step.
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "codepage.h"
#include "pphost.h"
#include "wcrt.h"
#include "winbase.h"

namespace kernel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80-0x9F; the undefined bytes keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

struct Decoded {
    char32_t codePoint;
    size_t used; // units consumed, at least 1
    bool valid;
};

// Decodes the code point at the front of `s` (`n` >= 1 bytes).
Decoded DecodeUtf8(const unsigned char* s, size_t n) {
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return {lead, 1, true};
    size_t trail = 0;
    char32_t codePoint = 0;
    // The range of the first trail byte excludes overlong forms (E0, F0), surrogates (ED) and
    // code points past U+10FFFF (F4); later trail bytes are any continuation byte.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        codePoint = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        codePoint = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {kReplacement, 1, false};
    }
    size_t i = 1;
    for (; i <= trail; ++i) {
        if (i >= n || s[i] < low || s[i] > high)
            return {kReplacement, i, false};
        codePoint = (codePoint << 6) | (s[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {codePoint, i, true};
}

// Decodes the code point at the front of `s` (`n` >= 1 units).
Decoded DecodeUtf16(const char16_t* s, size_t n) {
    const char16_t unit = s[0];
    if (unit < 0xD800 || unit > 0xDFFF)
        return {unit, 1, true};
    if (unit <= 0xDBFF && n >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF)
        return {0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (s[1] - 0xDC00), 2,
                true};
    return {kReplacement, 1, false};
}

// Output that counts everything put and stores what fits, so one pass both sizes and fills.
template <class Unit>
struct BoundedOut {
    Unit* buffer;
    size_t capacity;
    size_t size = 0;
    void put(Unit unit) {
        if (size < capacity)
            buffer[size] = unit;
        ++size;
    }
};

template <class Unit>
struct StringOut {
    std::basic_string<Unit>& text;
    void put(Unit unit) { text.push_back(unit); }
};

template <class Out>
void EncodeUtf8(char32_t codePoint, Out& out) {
    if (codePoint < 0x80) {
        out.put(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.put(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.put(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.put(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.put(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.put(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.put(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.put(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

template <class Out>
void EncodeUtf16(char32_t codePoint, Out& out) {
    if (codePoint < 0x10000) {
        out.put(static_cast<char16_t>(codePoint));
    } else {
        codePoint -= 0x10000;
        out.put(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.put(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    }
}

// Returns whether any unit had to be replaced.
template <class Out>
bool Utf16ToUtf8(const char16_t* s, size_t n, Out& out) {
    bool replaced = false;
    for (size_t i = 0; i < n;) {
        const Decoded d = DecodeUtf16(s + i, n - i);
        replaced |= !d.valid;
        EncodeUtf8(d.codePoint, out);
        i += d.used;
    }
    return replaced;
}

template <class Out>
void Utf8ToUtf16(const unsigned char* s, size_t n, Out& out) {
    for (size_t i = 0; i < n;) {
        const Decoded d = DecodeUtf8(s + i, n - i);
        EncodeUtf16(d.codePoint, out);
        i += d.used;
    }
}

bool KnownCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == 1252 || codePage == CP_UTF8;
}

// The result of a conversion into a caller's buffer of `capacity` units (0: only measure).
template <class Unit>
int Finish(const BoundedOut<Unit>& out) {
    if (out.size > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (out.capacity != 0 && out.size > out.capacity) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(out.size);
}

} // namespace

WCHAR Cp1252ToWide(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<WCHAR>(byte);
}

int WideToCp1252(char32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}

} // namespace kernel

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR multi, int cbMulti, LPWSTR wide,
                        int cchWide) {
    if (!kernel::KnownCodePage(codePage) || multi == nullptr || cbMulti == 0 || cbMulti < -1 ||
        cchWide < 0 || (cchWide > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = cbMulti == -1 ? std::strlen(multi) + 1 : static_cast<size_t>(cbMulti);
    const auto* bytes = reinterpret_cast<const unsigned char*>(multi);
    kernel::BoundedOut<WCHAR> out{wide, static_cast<size_t>(cchWide)};
    if (codePage == CP_UTF8) {
        kernel::Utf8ToUtf16(bytes, length, out);
    } else {
        for (size_t i = 0; i < length; ++i)
            out.put(kernel::Cp1252ToWide(bytes[i]));
    }
    return kernel::Finish(out);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR wide, int cchWide, LPSTR multi,
                        int cbMulti, LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!kernel::KnownCodePage(codePage) || wide == nullptr || cchWide == 0 || cchWide < -1 ||
        cbMulti < 0 || (cbMulti > 0 && multi == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = cchWide == -1 ? wcslen(wide) + 1 : static_cast<size_t>(cchWide);
    kernel::BoundedOut<char> out{multi, static_cast<size_t>(cbMulti)};
    bool replaced = false;
    if (codePage == CP_UTF8) {
        // UTF-8 can encode every code point; only unpaired surrogates are replaced (by U+FFFD),
        // and that is what `usedDefault` reports.
        replaced = kernel::Utf16ToUtf8(wide, length, out);
    } else {
        const char fallback = defaultChar != nullptr ? defaultChar[0] : '?';
        for (size_t i = 0; i < length;) {
            // A surrogate pair is one character, so it becomes one default character.
            const kernel::Decoded d = kernel::DecodeUtf16(wide + i, length - i);
            const int byte = d.valid ? kernel::WideToCp1252(d.codePoint) : -1;
            if (byte < 0)
                replaced = true;
            out.put(byte < 0 ? fallback : static_cast<char>(byte));
            i += d.used;
        }
    }
    if (usedDefault != nullptr)
        *usedDefault = replaced ? TRUE : FALSE;
    return kernel::Finish(out);
}

namespace host {

std::string ToUtf8(std::u16string_view text) {
    std::string result;
    result.reserve(text.size());
    kernel::StringOut<char> out{result};
    kernel::Utf16ToUtf8(text.data(), text.size(), out);
    return result;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    kernel::StringOut<char16_t> out{result};
    kernel::Utf8ToUtf16(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
    return result;
}

} // namespace host
