// The registry as REGEDIT4 text: the image's `Registry.reg` and the .reg files people import
// and export.
//
// Export writes every key depth-first in creation order, each as a section of its full path
// followed by its values in creation order; a root gets a section only when it holds values,
// since roots always exist. The text is UTF-8 with "\n" line ends. Every value is written in a
// form that reads back to the same type and bytes: a quoted text only when that is exact,
// `dword:` only for four bytes, `hex(N):` otherwise. Import takes that and what people and
// registry editors write (see ImportRegistryText in pphost.h).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

#include "kernel.h"
#include "pphost.h"
#include "registry.h"

namespace {

using namespace kernel::registry;

// ---- Text codecs ----------------------------------------------------------------------------

bool IsHigh(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLow(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Appends UTF-16 text as UTF-8; an unpaired surrogate (only possible in text quoted into an
// error message) becomes U+FFFD.
void AppendUtf8(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHigh(text[i]) || IsLow(text[i])) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Strict UTF-8 to UTF-16: overlong forms, encoded surrogates, values past U+10FFFF and cut
// sequences fail, reporting the offset of the bad byte.
bool DecodeUtf8(std::string_view in, std::u16string& out, size_t& badOffset) {
    out.clear();
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        size_t extra;
        char32_t c;
        char32_t least;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            badOffset = i;
            return false;
        }
        if (in.size() - i <= extra) {
            badOffset = i;
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80) {
                badOffset = i;
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            badOffset = i;
            return false;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return true;
}

// ---- Export ---------------------------------------------------------------------------------

// Hex lists wrap once a line would pass this column, continuing after ",\" on a line
// indented by two spaces, as registry editors write them.
constexpr size_t kHexWrapColumn = 76;

void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    while (!text.empty()) {
        size_t plain = text.find_first_of(u"\\\"");
        AppendUtf8(out, text.substr(0, plain));
        if (plain == std::u16string_view::npos)
            break;
        out += '\\';
        out += static_cast<char>(text[plain]);
        text.remove_prefix(plain + 1);
    }
    out += '"';
}

// The text of a REG_SZ when writing it quoted reads back the same bytes: whole UTF-16 units,
// one NUL and that at the end, no control character and no unpaired surrogate.
std::optional<std::u16string> QuotableText(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    std::u16string text(data.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (text.back() != u'\0')
        return std::nullopt;
    text.pop_back();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x20)
            return std::nullopt;
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1]))
            ++i;
        else if (IsHigh(c) || IsLow(c))
            return std::nullopt;
    }
    return text;
}

void AppendHexByte(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

void AppendValue(std::string& out, const Value& value) {
    std::string line;
    if (value.name.empty())
        line = "@";
    else
        AppendQuoted(line, value.name);
    line += '=';
    if (value.type == REG_SZ) {
        if (auto text = QuotableText(value.data)) {
            AppendQuoted(line, *text);
            out += line + '\n';
            return;
        }
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[9];
        DWORD number = static_cast<DWORD>(value.data[0]) | (value.data[1] << 8) |
                       (value.data[2] << 16) | (static_cast<DWORD>(value.data[3]) << 24);
        std::snprintf(digits, sizeof digits, "%08x", number);
        out += line + "dword:" + digits + '\n';
        return;
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
        line += prefix;
    }
    bool lineHasBytes = false;
    for (size_t i = 0; i < value.data.size(); ++i) {
        bool last = i + 1 == value.data.size();
        if (lineHasBytes && line.size() + (last ? 2 : 3) > kHexWrapColumn) {
            out += line + "\\\n";
            line = "  ";
        }
        AppendHexByte(line, value.data[i]);
        if (!last)
            line += ',';
        lineHasBytes = true;
    }
    out += line + '\n';
}

void AppendSection(std::string& out, const std::string& path, const Key& key) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& value : key.values)
        AppendValue(out, value);
    out += '\n';
}

// ---- Import ---------------------------------------------------------------------------------

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

std::u16string_view Trim(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Reads 1 to 8 hex digits that make up all of `text`.
std::optional<DWORD> ParseHexNumber(std::u16string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    DWORD number = 0;
    for (char16_t c : text) {
        int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = (number << 4) | static_cast<DWORD>(digit);
    }
    return number;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (towlower(text[i]) != towlower(prefix[i]))
            return false;
    }
    return true;
}

class Importer {
  public:
    explicit Importer(std::string* error) : error_(error) {}

    bool Run(std::u16string_view text);

  private:
    bool Fail(size_t line, std::string_view what) {
        if (error_)
            *error_ = "line " + std::to_string(line + 1) + ": " + std::string(what);
        return false;
    }
    bool FailAt(size_t line, std::string_view what, std::u16string_view text) {
        std::string message(what);
        message += ": ";
        constexpr size_t kShown = 80;
        AppendUtf8(message, text.substr(0, kShown));
        if (text.size() > kShown)
            message += "...";
        return Fail(line, message);
    }

    bool Section(size_t line, std::u16string_view text);
    bool ValueLine(size_t& line, std::u16string_view text);
    // Reads a quoted text starting at `text[pos]` (a '"'); leaves `pos` after the closing one.
    std::optional<std::u16string> Quoted(std::u16string_view text, size_t& pos) const;

    std::string* error_;
    std::vector<std::u16string_view> lines_;
    bool inSection_ = false; // a section line was read
    Key* current_ = nullptr; // null after "[-KEY]": its values are ignored
};

bool Importer::Run(std::u16string_view text) {
    for (size_t start = 0;;) {
        size_t end = text.find(u'\n', start);
        lines_.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
        if (end == std::u16string_view::npos)
            break;
        start = end + 1;
    }
    size_t line = 0;
    while (line < lines_.size() && Trim(lines_[line]).empty())
        ++line;
    if (line == lines_.size() || (Trim(lines_[line]) != u"REGEDIT4" &&
                                  Trim(lines_[line]) != u"Windows Registry Editor Version 5.00"))
        return Fail(std::min(line, lines_.size() - 1),
                    "expected the header REGEDIT4 or Windows Registry Editor Version 5.00");
    for (++line; line < lines_.size(); ++line) {
        std::u16string_view trimmed = Trim(lines_[line]);
        if (trimmed.empty() || trimmed.front() == u';')
            continue;
        if (trimmed.front() == u'[') {
            if (!Section(line, trimmed))
                return false;
        } else if (trimmed.front() == u'"' || trimmed.front() == u'@') {
            if (!ValueLine(line, trimmed))
                return false;
        } else {
            return FailAt(line, "not a section, value or comment", trimmed);
        }
    }
    return true;
}

bool Importer::Section(size_t line, std::u16string_view text) {
    if (text.back() != u']' || text.size() < 3)
        return FailAt(line, "a section must be [KEY] or [-KEY]", text);
    std::u16string_view path = text.substr(1, text.size() - 2);
    bool remove = path.front() == u'-';
    if (remove)
        path.remove_prefix(1);
    size_t cut = path.find(u'\\');
    Key* root = RootNamed(path.substr(0, cut));
    if (!root)
        return FailAt(line, "unknown root key", path.substr(0, cut));
    std::vector<std::u16string_view> names;
    if (cut != std::u16string_view::npos && SplitPath(path.substr(cut + 1), names) != ERROR_SUCCESS)
        return FailAt(line, "invalid key name", path);
    inSection_ = true;
    if (remove) {
        if (names.empty())
            return FailAt(line, "a root key cannot be deleted", path);
        if (Key* key = FindPath(*root, names))
            DeleteKey(*key);
        current_ = nullptr;
        return true;
    }
    bool created = false;
    if (CreatePath(*root, names, current_, created) != ERROR_SUCCESS) {
        current_ = nullptr;
        return FailAt(line, "key lies too deep", path);
    }
    return true;
}

std::optional<std::u16string> Importer::Quoted(std::u16string_view text, size_t& pos) const {
    std::u16string out;
    for (++pos; pos < text.size(); ++pos) {
        char16_t c = text[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\') {
            if (++pos == text.size() || (text[pos] != u'\\' && text[pos] != u'"'))
                return std::nullopt;
            c = text[pos];
        }
        out += c;
    }
    return std::nullopt;
}

bool Importer::ValueLine(size_t& line, std::u16string_view text) {
    const size_t first = line;
    std::u16string name;
    size_t pos = 0;
    if (text.front() == u'@') {
        pos = 1;
    } else {
        auto quoted = Quoted(text, pos);
        if (!quoted)
            return FailAt(line, "bad quoted value name (write \\ as \\\\ and \" as \\\")", text);
        name = std::move(*quoted);
    }
    if (!ValidValueName(name))
        return FailAt(line, "invalid value name", text);
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos == text.size() || text[pos] != u'=')
        return FailAt(line, "expected = after the value name", text);
    std::u16string_view data = Trim(text.substr(pos + 1));
    if (!inSection_)
        return Fail(line, "value outside a key section");

    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
    std::u16string joined; // a hex list with its continuation lines
    if (data == u"-") {
        if (current_)
            DeleteValue(*current_, name);
        return true;
    }
    if (!data.empty() && data.front() == u'"') {
        size_t end = 0;
        auto quoted = Quoted(data, end);
        if (!quoted || end != data.size())
            return FailAt(line, "bad quoted text (write \\ as \\\\ and \" as \\\")", text);
        quoted->push_back(u'\0');
        for (char16_t c : *quoted) {
            bytes.push_back(static_cast<BYTE>(c));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
    } else if (StartsWithNoCase(data, u"dword:")) {
        auto number = ParseHexNumber(Trim(data.substr(6)));
        if (!number)
            return FailAt(line, "dword: needs 1 to 8 hex digits", text);
        type = REG_DWORD;
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<BYTE>(*number >> shift));
    } else if (StartsWithNoCase(data, u"hex")) {
        std::u16string_view rest = data.substr(3);
        type = REG_BINARY;
        if (!rest.empty() && rest.front() == u'(') {
            size_t close = rest.find(u')');
            auto number = close == std::u16string_view::npos
                              ? std::nullopt
                              : ParseHexNumber(Trim(rest.substr(1, close - 1)));
            if (!number)
                return FailAt(line, "hex(N): needs a type of 1 to 8 hex digits", text);
            type = *number;
            rest.remove_prefix(close + 1);
        }
        rest = Trim(rest);
        if (rest.empty() || rest.front() != u':')
            return FailAt(line, "expected : after hex", text);
        joined = Trim(rest.substr(1));
        while (!joined.empty() && joined.back() == u'\\') {
            joined.pop_back();
            if (++line == lines_.size())
                return Fail(first, "hex list continues past the end of the file");
            joined += Trim(lines_[line]);
        }
        for (size_t i = 0; i < joined.size();) {
            size_t digits = 0;
            unsigned byte = 0;
            while (i < joined.size() && digits < 2 && HexDigit(joined[i]) >= 0) {
                byte = (byte << 4) | static_cast<unsigned>(HexDigit(joined[i++]));
                ++digits;
            }
            if (digits == 0)
                return FailAt(first, "bad hex byte list", joined.substr(i));
            if (bytes.size() == kMaxValueSize)
                return Fail(first, "value larger than 1 MiB");
            bytes.push_back(static_cast<BYTE>(byte));
            while (i < joined.size() && IsBlank(joined[i]))
                ++i;
            if (i < joined.size() && joined[i++] != u',')
                return FailAt(first, "hex bytes must be separated by commas", joined.substr(i - 1));
            while (i < joined.size() && IsBlank(joined[i]))
                ++i;
        }
    } else {
        return FailAt(line, "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)",
                      text);
    }
    if (current_ && SetValue(*current_, name, type, bytes) != ERROR_SUCCESS)
        return Fail(first, "value larger than 1 MiB");
    return true;
}

// Decodes a file's bytes: UTF-16LE or UTF-16BE after their byte-order mark, otherwise UTF-8
// (its byte-order mark skipped).
bool DecodeFile(std::string_view bytes, std::u16string& text, std::string* error) {
    auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        bool little = bytes[0] == '\xFF';
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) {
            if (error)
                *error = "UTF-16 text with an odd number of bytes";
            return false;
        }
        text.resize(bytes.size() / 2);
        for (size_t i = 0; i < text.size(); ++i) {
            auto b0 = static_cast<unsigned char>(bytes[2 * i]);
            auto b1 = static_cast<unsigned char>(bytes[2 * i + 1]);
            text[i] = static_cast<char16_t>(little ? (b0 | (b1 << 8)) : ((b0 << 8) | b1));
        }
        return true;
    }
    if (starts("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    size_t bad = 0;
    if (!DecodeUtf8(bytes, text, bad)) {
        if (error) {
            auto line =
                std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(bad), '\n');
            *error = "line " + std::to_string(line + 1) + ": text is not valid UTF-8";
        }
        return false;
    }
    return true;
}

} // namespace

namespace host {

std::string RegistryText() {
    std::string out = "REGEDIT4\n\n";
    std::lock_guard guard(TreeMutex());
    struct Pending {
        const Key* key;
        std::string path;
    };
    std::vector<Pending> stack;
    for (size_t i = 0; i < kRootCount; ++i) {
        const Key& root = Root(i);
        std::string rootPath;
        AppendUtf8(rootPath, root.name);
        if (!root.values.empty())
            AppendSection(out, rootPath, root);
        // Depth-first, a key before its subkeys, subkeys in creation order.
        for (auto it = root.subkeys.rbegin(); it != root.subkeys.rend(); ++it)
            stack.push_back({it->get(), rootPath});
        while (!stack.empty()) {
            Pending next = std::move(stack.back());
            stack.pop_back();
            next.path += '\\';
            AppendUtf8(next.path, next.key->name);
            AppendSection(out, next.path, *next.key);
            for (auto it = next.key->subkeys.rbegin(); it != next.key->subkeys.rend(); ++it)
                stack.push_back({it->get(), next.path});
        }
    }
    return out;
}

bool ImportRegistryText(std::string_view text, std::string* error) {
    std::u16string decoded;
    if (!DecodeFile(text, decoded, error))
        return false;
    std::lock_guard guard(TreeMutex());
    return Importer(error).Run(decoded);
}

bool ImportRegistryFile(const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) {
        if (error)
            *error = "cannot open " + file.string();
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string bytes = std::move(buffer).str();
    if (in.bad()) {
        if (error)
            *error = "cannot read " + file.string();
        return false;
    }
    return ImportRegistryText(bytes, error);
}

bool ExportRegistryFile(const std::filesystem::path& file) {
    // Written beside the target and renamed over it, so that a reader sees the old file or the
    // new one, never a part.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    std::string text = RegistryText();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code failed;
    std::filesystem::rename(temporary, file, failed);
    if (failed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

void ClearRegistry() {
    std::lock_guard guard(TreeMutex());
    Clear();
}

} // namespace host
