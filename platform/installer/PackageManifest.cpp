#include "PackageManifest.h"

#include <charconv>
#include <set>

namespace installer {
namespace {

// Cuts at every tab and keeps empty fields, so "RegString", a key, an empty name and a text still
// count as four fields. The result has at least one field, even for an empty line, which is why
// the parser may read fields[0] without a check. The views point into the caller's line and are
// valid only as long as that text.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

// A path that stays inside the folder it is taken relative to: components joined by "\" (or
// "/"), none empty, "." or "..", and no drive or stream colon anywhere.
bool InsideRelativePath(std::u16string_view path) {
    if (path.empty())
        return false;
    size_t start = 0;
    // The bound is "<=" so that a separator at the very end yields one more, empty part: for "a\"
    // the second round starts at 2, which equals the size, and the empty part refuses the path.
    // For "a" the next start is 2 with a size of 1, and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        const std::u16string_view part = path.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return path.find(u':') == std::u16string_view::npos;
}

std::u16string WithBackslashes(std::u16string path) {
    for (char16_t& c : path)
        if (c == u'/')
            c = u'\\';
    return path;
}

// Lowers ASCII capitals only and leaves other characters as they are. It serves as the comparison
// key for installed paths, not as text that is stored or shown.
std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

} // namespace

bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate followed by a low one is joined into a single code before encoding. The
        // ++i in the sum skips the low half, which would otherwise be encoded a second time on the
        // next round.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error) {
    manifest = {};
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    std::set<std::u16string> targets; // folded installed paths, one file each
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto fields = SplitTabs(line);
        std::vector<std::u16string> wide(fields.size());
        for (size_t i = 0; i < fields.size(); ++i)
            if (!Utf8ToUtf16(fields[i], wide[i]))
                return fail("the text is not UTF-8");
        const std::string_view kind = fields[0];
        auto want = [&](size_t count) { return fields.size() == count; };
        if (kind == "App" && want(2)) {
            if (wide[1].empty() || wide[1].find_first_of(u"\\/") != std::u16string::npos)
                return fail("the application's name must be a non-empty name without \\");
            manifest.app = wide[1];
        } else if (kind == "InstallDir" && want(2)) {
            if (wide[1].size() < 2 || wide[1][0] != u'\\' ||
                !InsideRelativePath(std::u16string_view(wide[1]).substr(1)))
                return fail("the installation directory must be an absolute device path "
                            "without \".\", \"..\" or a drive");
            manifest.installDir = WithBackslashes(wide[1]);
        } else if (kind == "Setup" && want(2)) {
            if (!InsideRelativePath(wide[1]))
                return fail("the setup library's name is not a plain cabinet name");
            manifest.setup = std::string(fields[1]);
        } else if (kind == "File" && want(3)) {
            ManifestFile file;
            file.cabName = std::string(fields[1]);
            if (!InsideRelativePath(wide[1]))
                return fail("\"" + file.cabName + "\" leads outside its destination");
            std::u16string_view destination = wide[2];
            std::u16string_view sub;
            const size_t slash = destination.find_first_of(u"\\/");
            if (slash != std::u16string_view::npos) {
                sub = destination.substr(slash + 1);
                destination = destination.substr(0, slash);
                if (!InsideRelativePath(sub))
                    return fail("destination \"" + std::string(fields[2]) +
                                "\" leads outside its folder");
            }
            if (destination == u"%InstallDir%")
                file.destination = Destination::InstallDir;
            else if (destination == u"%Windows%")
                file.destination = Destination::Windows;
            else
                return fail("destination \"" + std::string(fields[2]) +
                            "\" is neither %InstallDir% nor %Windows%");
            file.relativePath =
                WithBackslashes(sub.empty() ? wide[1] : std::u16string(sub) + u"\\" + wide[1]);
            manifest.files.push_back(std::move(file));
        } else if ((kind == "RegString" || kind == "RegNumber") && want(4)) {
            ManifestValue value;
            value.key = wide[1];
            if (!InsideRelativePath(value.key) || value.key.find(u'/') != std::u16string::npos)
                return fail("registry key \"" + std::string(fields[1]) + "\" is not a key path");
            value.name = wide[2];
            value.number = 0;
            if (kind == "RegString") {
                value.type = REG_SZ;
                value.text = wide[3];
            } else {
                value.type = REG_DWORD;
                long long number = 0;
                const std::string_view digits = fields[3];
                const auto [ptr, status] =
                    std::from_chars(digits.data(), digits.data() + digits.size(), number);
                if (status != std::errc() || ptr != digits.data() + digits.size() ||
                    number < -2147483648LL || number > 4294967295LL)
                    return fail("\"" + std::string(digits) + "\" is not a 32-bit number");
                value.number = static_cast<DWORD>(number);
            }
            manifest.values.push_back(std::move(value));
        } else {
            return fail("unknown entry or wrong number of fields: " + std::string(kind));
        }
    }
    if (manifest.app.empty() || manifest.installDir.empty()) {
        error = manifest.app.empty() ? "no App entry" : "no InstallDir entry";
        return false;
    }
    for (const ManifestFile& file : manifest.files) {
        if (!targets.insert(Folded(InstalledPath(manifest, file))).second) {
            error = "two files are installed as " + Utf16ToUtf8(InstalledPath(manifest, file));
            return false;
        }
    }
    return true;
}

std::u16string InstalledPath(const Manifest& manifest, const ManifestFile& file) {
    const std::u16string folder =
        file.destination == Destination::Windows ? u"\\Windows" : manifest.installDir;
    return folder + u"\\" + file.relativePath;
}

} // namespace installer
