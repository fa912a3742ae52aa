// The registry as .reg text: the image's `Registry.reg` and the .reg files people import and
// export, read and written as the desktop registry editor reads and writes them.
//
// Export writes every key depth-first in creation order, each as a section of its full path
// followed by its values in creation order; a root gets a section only when it holds values,
// since roots always exist. Every value is written in a form that reads back to the same type
// and bytes: a quoted text only when that is exact, `dword:` only for four bytes, `hex(N):`
// otherwise, and `hex(N)raw:` for the string values the editor's forms cannot give back. The
// file is REGEDIT4 (UTF-8) unless a value needs the version 5 form (UTF-16); see RegistryText
// in pphost.h.
//
// Import runs under a journal of the tree's changes, so that a refused import leaves the
// registry as it found it.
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

// The data as UTF-16 units; null when its size is odd.
std::optional<std::u16string> Units(const std::vector<BYTE>& data) {
    if (data.size() % 2 != 0)
        return std::nullopt;
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

bool HasUnpairedSurrogate(std::u16string_view units) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1]))
            ++i;
        else if (IsHigh(units[i]) || IsLow(units[i]))
            return true;
    }
    return false;
}

// The text of a REG_SZ when writing it quoted reads back the same bytes: whole UTF-16 units,
// one NUL and that at the end, no control character and no unpaired surrogate.
std::optional<std::u16string> QuotableText(const std::vector<BYTE>& data) {
    auto text = Units(data);
    if (!text || text->empty() || text->back() != u'\0')
        return std::nullopt;
    text->pop_back();
    for (char16_t c : *text) {
        if (c < 0x20)
            return std::nullopt;
    }
    if (HasUnpairedSurrogate(*text))
        return std::nullopt;
    return text;
}

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// How a string value's hex data reads back. The editor ends the text of hex(1), hex(2) and
// hex(7) with a NUL when it has none, so only data that is empty or ends with a NUL unit comes
// back as it was; in a REGEDIT4 file the data is 8-bit text, which cannot hold an unpaired
// surrogate.
enum class StringForm { Regedit4, Version5, Raw };

StringForm FormOf(const Value& value) {
    auto units = Units(value.data);
    if (!units || (!units->empty() && units->back() != u'\0'))
        return StringForm::Raw;
    return HasUnpairedSurrogate(*units) ? StringForm::Version5 : StringForm::Regedit4;
}

void AppendHexByte(std::string& out, unsigned value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += kDigits[(value >> 4) & 0xF];
    out += kDigits[value & 0xF];
}

void AppendValue(std::string& out, const Value& value, bool version5) {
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
    std::string eightBit; // a string value's data in a REGEDIT4 file
    const std::vector<BYTE>* bytes = &value.data;
    bool raw = false;
    if (IsStringType(value.type)) {
        const StringForm form = FormOf(value);
        raw = form == StringForm::Raw;
        if (!raw && !version5) {
            AppendUtf8(eightBit, *Units(value.data));
            bytes = nullptr;
        }
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        char prefix[24];
        std::snprintf(prefix, sizeof prefix, "hex(%x)%s:", static_cast<unsigned>(value.type),
                      raw ? "raw" : "");
        line += prefix;
    }
    const size_t count = bytes ? bytes->size() : eightBit.size();
    bool lineHasBytes = false;
    for (size_t i = 0; i < count; ++i) {
        bool last = i + 1 == count;
        if (lineHasBytes && line.size() + (last ? 2 : 3) > kHexWrapColumn) {
            out += line + "\\\n";
            line = "  ";
        }
        AppendHexByte(line, bytes ? (*bytes)[i] : static_cast<unsigned char>(eightBit[i]));
        if (!last)
            line += ',';
        lineHasBytes = true;
    }
    out += line + '\n';
}

void AppendSection(std::string& out, const std::string& path, const Key& key, bool version5) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& value : key.values)
        AppendValue(out, value, version5);
    out += '\n';
}

// Calls `visit(key, path)` for every key that gets a section, in the file's order: depth-first,
// a key before its subkeys, subkeys in creation order; a root only when it holds values.
template <class Visit>
void ForEachSection(Visit&& visit) {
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
            visit(root, rootPath);
        for (auto it = root.subkeys.rbegin(); it != root.subkeys.rend(); ++it)
            stack.push_back({it->get(), rootPath});
        while (!stack.empty()) {
            Pending next = std::move(stack.back());
            stack.pop_back();
            next.path += '\\';
            AppendUtf8(next.path, next.key->name);
            visit(*next.key, next.path);
            for (auto it = next.key->subkeys.rbegin(); it != next.key->subkeys.rend(); ++it)
                stack.push_back({it->get(), next.path});
        }
    }
}

// Whether some value can be said only in a version 5 file.
bool NeedsVersion5() {
    std::vector<const Key*> pending;
    for (size_t i = 0; i < kRootCount; ++i)
        pending.push_back(&Root(i));
    while (!pending.empty()) {
        const Key* key = pending.back();
        pending.pop_back();
        for (const Value& value : key->values) {
            if (IsStringType(value.type) && FormOf(value) == StringForm::Version5)
                return true;
        }
        for (const auto& sub : key->subkeys)
            pending.push_back(sub.get());
    }
    return false;
}

// A version 5 file's bytes from the same text: UTF-16LE after a byte-order mark, "\r\n" line
// ends. The text is valid UTF-8, since names and quoted texts hold no unpaired surrogate.
std::string Version5Bytes(std::string_view utf8) {
    std::u16string text;
    size_t bad = 0;
    DecodeUtf8(utf8, text, bad);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + 2 * text.size() +
                  2 * static_cast<size_t>(std::count(text.begin(), text.end(), u'\n')));
    auto put = [&](char16_t c) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    };
    for (char16_t c : text) {
        if (c == u'\n')
            put(u'\r');
        put(c);
    }
    return bytes;
}

// ---- Import ---------------------------------------------------------------------------------

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view SkipBlanks(std::u16string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::u16string_view Trim(std::u16string_view text) {
    text = SkipBlanks(text);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// What may follow a value's data: nothing, or blanks and a ";" comment.
bool OnlyComment(std::u16string_view rest) {
    rest = SkipBlanks(rest);
    return rest.empty() || rest.front() == u';';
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

// Lines end with "\r\n", "\n" or a lone "\r".
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    for (size_t start = 0;;) {
        size_t end = text.find_first_of(u"\r\n", start);
        lines.push_back(text.substr(start, end == std::u16string_view::npos ? end : end - start));
        if (end == std::u16string_view::npos)
            return lines;
        start =
            end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
    }
}

// 8-bit text as the editor widens it: UTF-8 here, each byte that starts no valid sequence
// becoming U+FFFD, as a code page conversion replaces what it cannot read.
std::u16string WidenEightBit(std::span<const BYTE> bytes) {
    std::u16string out;
    std::u16string piece;
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t length = 1;
        auto lead = bytes[i];
        if (lead >= 0xC0 && lead < 0xE0)
            length = 2;
        else if (lead >= 0xE0 && lead < 0xF0)
            length = 3;
        else if (lead >= 0xF0)
            length = 4;
        length = std::min(length, bytes.size() - i);
        std::string_view sequence(reinterpret_cast<const char*>(bytes.data() + i), length);
        if (DecodeUtf8(sequence, piece, bad)) {
            out += piece;
            i += length;
        } else {
            out += u'\uFFFD';
            ++i;
        }
    }
    return out;
}

// Why a line was not taken. `fatal` problems fail the import in either mode: they are about
// the registry, not about the line.
struct Problem {
    std::string why;
    bool fatal = false;
};

Problem Quote(std::string_view why, std::u16string_view text) {
    std::string message(why);
    message += ": ";
    constexpr size_t kShown = 80;
    AppendUtf8(message, text.substr(0, kShown));
    if (text.size() > kShown)
        message += "...";
    return {message};
}

Problem BoundsProblem() {
    return {"the registry would pass its bounds (" + std::to_string(host::kRegistryMaxSize) +
                " bytes, " + std::to_string(host::kRegistryMaxPathLength) +
                " characters of key paths)",
            true};
}

class Importer {
  public:
    Importer(host::RegImportMode mode, std::vector<std::string>* warnings, std::string* error)
        : strict_(mode == host::RegImportMode::Strict), warnings_(warnings), error_(error) {}

    bool Run(std::u16string_view text);

  private:
    bool Fail(size_t line, std::string_view what) {
        if (error_)
            *error_ = "line " + std::to_string(line + 1) + ": " + std::string(what);
        return false;
    }

    std::optional<Problem> Section(std::u16string_view text);
    // Reads a value that starts on `line`; leaves `line` on the last line it took.
    std::optional<Problem> ValueLine(size_t& line, std::u16string_view text);
    std::optional<Problem> HexList(size_t& line, std::u16string_view list,
                                   std::vector<BYTE>& bytes) const;
    // Reads a quoted text starting at `text[pos]` (a '"'); leaves `pos` after the closing one.
    std::optional<std::u16string> Quoted(std::u16string_view text, size_t& pos) const;

    bool strict_;
    std::vector<std::string>* warnings_;
    std::string* error_;
    std::vector<std::u16string_view> lines_;
    bool version5_ = false;  // the header says so: string data in hex lists is UTF-16
    bool inSection_ = false; // a section line was read
    Key* current_ = nullptr; // null after "[-KEY]" or a section not taken: its values are ignored
};

bool Importer::Run(std::u16string_view text) {
    lines_ = SplitLines(text);
    size_t line = 0;
    while (line < lines_.size() && Trim(lines_[line]).empty())
        ++line;
    const std::u16string_view header = line < lines_.size() ? Trim(lines_[line]) : u"";
    if (header != u"REGEDIT4" && header != u"Windows Registry Editor Version 5.00")
        return Fail(std::min(line, lines_.size() - 1),
                    "expected the header REGEDIT4 or Windows Registry Editor Version 5.00");
    version5_ = header != u"REGEDIT4";
    for (++line; line < lines_.size(); ++line) {
        const std::u16string_view start = SkipBlanks(lines_[line]);
        if (start.empty() || start.front() == u';' || start.front() == u'#')
            continue;
        const size_t first = line;
        std::optional<Problem> problem;
        if (start.front() == u'[')
            problem = Section(start);
        else if (start.front() == u'"' || start.front() == u'@')
            problem = ValueLine(line, start);
        else
            problem = Quote("not a section, value or comment", Trim(start));
        if (!problem)
            continue;
        if (strict_ || problem->fatal)
            return Fail(first, problem->why);
        if (warnings_)
            warnings_->push_back("line " + std::to_string(first + 1) + ": " + problem->why +
                                 " (skipped)");
    }
    return true;
}

std::optional<Problem> Importer::Section(std::u16string_view text) {
    // The section is closed by the line's last "]"; what follows it is ignored, as the editor
    // ignores it. The values of a section that is not taken go nowhere.
    inSection_ = true;
    current_ = nullptr;
    const size_t close = text.rfind(u']');
    std::u16string_view path =
        close == std::u16string_view::npos ? std::u16string_view() : text.substr(1, close - 1);
    const bool remove = !path.empty() && path.front() == u'-';
    if (remove)
        path.remove_prefix(1);
    if (path.empty())
        return Quote("a section must be [KEY] or [-KEY]", Trim(text));
    const size_t cut = path.find(u'\\');
    Key* root = RootNamed(path.substr(0, cut));
    if (!root)
        return Quote("unknown root key", path.substr(0, cut));
    // Key paths may end with any number of "\", as the editor's paths may.
    std::u16string_view below =
        cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
    while (!below.empty() && below.back() == u'\\')
        below.remove_suffix(1);
    std::vector<std::u16string_view> names;
    if (SplitPath(below, names) != ERROR_SUCCESS)
        return Quote("invalid key name", path);
    if (remove) {
        if (names.empty())
            return Quote("a root key cannot be deleted", path);
        if (Key* key = FindPath(*root, names))
            DeleteKey(*key);
        return std::nullopt;
    }
    bool created = false;
    Key* key = nullptr;
    const LONG result = CreatePath(*root, names, key, created);
    if (result == ERROR_NOT_ENOUGH_MEMORY)
        return BoundsProblem();
    if (result != ERROR_SUCCESS)
        return Quote("key lies too deep", path);
    current_ = key;
    return std::nullopt;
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

// A hex list as the editor reads it: bytes of one or two digits separated by commas, blanks
// around them. After a comma (or at the start) a "\" continues the list on the next line that
// is neither blank nor a ";" comment; only blanks and a comment may follow that "\". The list
// ends at the end of its line, at a ";" comment, or at the end of the file while it is being
// continued. A continuation line that does not start with a hex digit is not taken: the value
// is dropped and the line is read as a line of its own.
std::optional<Problem> Importer::HexList(size_t& line, std::u16string_view list,
                                         std::vector<BYTE>& bytes) const {
    for (;;) {
        list = SkipBlanks(list);
        if (list.empty() || list.front() == u';')
            return std::nullopt;
        if (list.front() == u'\\') {
            if (!OnlyComment(list.substr(1)))
                return Quote("only a comment may follow the \\ that continues a hex list", list);
            for (;;) {
                if (line + 1 == lines_.size())
                    return std::nullopt; // the file ends: the list keeps what was read
                std::u16string_view next = SkipBlanks(lines_[line + 1]);
                if (!next.empty() && next.front() != u';') {
                    if (HexDigit(next.front()) < 0)
                        return Quote("a hex list continues with a line that is not hex bytes",
                                     Trim(next));
                    list = next;
                    break;
                }
                ++line;
            }
            ++line;
            continue;
        }
        size_t digits = 0;
        unsigned byte = 0;
        while (digits < list.size() && HexDigit(list[digits]) >= 0) {
            byte = (byte << 4) | static_cast<unsigned>(HexDigit(list[digits]));
            ++digits;
        }
        if (digits == 0 || digits > 2)
            return Quote("bad hex byte", list);
        if (bytes.size() == kMaxValueSize)
            return Problem{"value larger than 1 MiB"};
        bytes.push_back(static_cast<BYTE>(byte));
        list = SkipBlanks(list.substr(digits));
        if (list.empty() || list.front() == u';')
            return std::nullopt;
        if (list.front() != u',')
            return Quote("hex bytes must be separated by commas", list);
        list.remove_prefix(1);
    }
}

std::optional<Problem> Importer::ValueLine(size_t& line, std::u16string_view text) {
    std::u16string name;
    size_t pos = 0;
    if (text.front() == u'@') {
        pos = 1;
    } else {
        auto quoted = Quoted(text, pos);
        if (!quoted)
            return Quote("bad quoted value name (write \\ as \\\\ and \" as \\\")", text);
        name = std::move(*quoted);
    }
    if (!ValidValueName(name))
        return Quote("invalid value name", text);
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    if (pos == text.size() || text[pos] != u'=')
        return Quote("expected = after the value name", text);
    const std::u16string_view data = SkipBlanks(text.substr(pos + 1));
    if (!inSection_)
        return Problem{"value outside a key section"};

    DWORD type = REG_SZ;
    std::vector<BYTE> bytes;
    if (!data.empty() && data.front() == u'-' && OnlyComment(data.substr(1))) {
        if (current_)
            DeleteValue(*current_, name);
        return std::nullopt;
    }
    if (!data.empty() && data.front() == u'"') {
        size_t end = 0;
        auto quoted = Quoted(data, end);
        if (!quoted || !OnlyComment(data.substr(end)))
            return Quote("bad quoted text (write \\ as \\\\ and \" as \\\")", text);
        quoted->push_back(u'\0');
        for (char16_t c : *quoted) {
            bytes.push_back(static_cast<BYTE>(c));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
    } else if (StartsWithNoCase(data, u"dword:")) {
        std::u16string_view digits = SkipBlanks(data.substr(6));
        size_t count = 0;
        while (count < digits.size() && HexDigit(digits[count]) >= 0)
            ++count;
        auto number = ParseHexNumber(digits.substr(0, count));
        if (!number || !OnlyComment(digits.substr(count)))
            return Quote("dword: needs 1 to 8 hex digits", text);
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
                return Quote("hex(N): needs a type of 1 to 8 hex digits", text);
            type = *number;
            rest.remove_prefix(close + 1);
        }
        // hex(N)raw: is this platform's own form for data kept exactly as its bytes.
        const bool raw = rest.substr(0, 3) == u"raw";
        if (raw)
            rest.remove_prefix(3);
        rest = SkipBlanks(rest);
        if (rest.empty() || rest.front() != u':')
            return Quote("expected : after hex", text);
        if (auto problem = HexList(line, rest.substr(1), bytes))
            return problem;
        if (!raw && IsStringType(type)) {
            // The editor ends string data with a NUL when it lacks one. In a REGEDIT4 file the
            // bytes are 8-bit text, stored widened to UTF-16.
            if (version5_) {
                if (bytes.size() >= 2 && bytes.size() % 2 == 0 &&
                    (bytes[bytes.size() - 2] | bytes.back()) != 0)
                    bytes.insert(bytes.end(), 2, 0);
            } else {
                if (!bytes.empty() && bytes.back() != 0)
                    bytes.push_back(0);
                const std::u16string wide = WidenEightBit(bytes);
                bytes.clear();
                for (char16_t c : wide) {
                    bytes.push_back(static_cast<BYTE>(c));
                    bytes.push_back(static_cast<BYTE>(c >> 8));
                }
                if (bytes.size() > kMaxValueSize)
                    return Problem{"value larger than 1 MiB"};
            }
        }
    } else {
        return Quote("unknown value data (expected \"text\", dword:, hex:, hex(N): or -)", text);
    }
    if (!current_)
        return std::nullopt;
    const LONG result = SetValue(*current_, name, type, bytes);
    if (result == ERROR_NOT_ENOUGH_MEMORY)
        return BoundsProblem();
    if (result != ERROR_SUCCESS)
        return Problem{"value larger than 1 MiB"};
    return std::nullopt;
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

RegistryUsage CurrentRegistryUsage() {
    std::lock_guard guard(TreeMutex());
    const Usage usage = CurrentUsage();
    return {usage.size, usage.pathLength};
}

std::string RegistryText() {
    std::lock_guard guard(TreeMutex());
    const bool version5 = NeedsVersion5();
    std::string out = version5 ? "Windows Registry Editor Version 5.00\n\n" : "REGEDIT4\n\n";
    ForEachSection(
        [&](const Key& key, const std::string& path) { AppendSection(out, path, key, version5); });
    return version5 ? Version5Bytes(out) : out;
}

bool ImportRegistryText(std::string_view text, std::string* error, RegImportMode mode,
                        std::vector<std::string>* warnings) {
    std::u16string decoded;
    if (!DecodeFile(text, decoded, error))
        return false;
    std::lock_guard guard(TreeMutex());
    Journal journal;
    std::vector<std::string> skipped;
    if (!Importer(mode, &skipped, error).Run(decoded))
        return false; // the journal takes every change back
    journal.Commit();
    if (warnings)
        warnings->insert(warnings->end(), skipped.begin(), skipped.end());
    return true;
}

bool ImportRegistryFile(const std::filesystem::path& file, std::string* error, RegImportMode mode,
                        std::vector<std::string>* warnings) {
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
    return ImportRegistryText(bytes, error, mode, warnings);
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
