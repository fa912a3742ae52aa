// The resource script: tokens, statements, and the binary forms of string tables, menus,
// dialogs, icon groups and raw data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "ResourceCompiler.h"

namespace rescomp {

namespace {

// ---- Binary forms ---------------------------------------------------------------------------

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    // Low byte first; bits above the low 16 are dropped. All the binary forms below are built from
    // this.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A text and its NUL, UTF-16.
void PutText(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text)
        Put16(out, c);
    Put16(out, 0);
}

// A dialog's name-or-number field: 0 for none, 0xFFFF and the number, or the text.
void PutNameOrNumber(std::vector<uint8_t>& out, const ResourceId& id) {
    // A text wins over a number. The number 0 cannot be stored as such, since it means none. The
    // BUTTON class, number 0x80, becomes the bytes FF FF 80 00.
    if (!id.text.empty()) {
        PutText(out, id.text);
    } else if (id.number != 0) {
        Put16(out, 0xFFFF);
        Put16(out, id.number);
    } else {
        Put16(out, 0);
    }
}

// Pads relative to the start of `out`, so a buffer aligned this way must itself be placed at a
// multiple of 4 when it is copied into another.
void AlignTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// Menu item flags as the menu template holds them.
constexpr uint32_t kMenuGrayed = 0x0001;
constexpr uint32_t kMenuDisabled = 0x0002;
constexpr uint32_t kMenuChecked = 0x0008;
// Set by PutMenuItems from the kind and position of an item, as are kMenuEnd and kMenuSeparator; a
// script has no option word for these three.
constexpr uint32_t kMenuPopup = 0x0010;
constexpr uint32_t kMenuBarBreak = 0x0020;
constexpr uint32_t kMenuBreak = 0x0040;
constexpr uint32_t kMenuEnd = 0x0080;
constexpr uint32_t kMenuSeparator = 0x0800;

// The dialog style bit that says a font follows the title.
constexpr uint32_t kDialogSetFont = 0x40;

// Names the script may use in style expressions.
const std::map<std::string, uint32_t, std::less<>>& StyleNames() {
    // The names share one table, and nothing checks that a style suits the control or dialog it is
    // used on: DS_SETFONT and ES_AUTOVSCROLL are both 0x40. Some values are combinations, such as
    // WS_CAPTION, which is WS_BORDER and WS_DLGFRAME together. Zero-valued names let a script
    // spell out a default.
    static const std::map<std::string, uint32_t, std::less<>> names = {
        // Windows.
        {"WS_OVERLAPPED", 0x00000000},
        {"WS_POPUP", 0x80000000},
        {"WS_CHILD", 0x40000000},
        {"WS_VISIBLE", 0x10000000},
        {"WS_DISABLED", 0x08000000},
        {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000},
        {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000},
        {"WS_DLGFRAME", 0x00400000},
        {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000},
        {"WS_SYSMENU", 0x00080000},
        {"WS_THICKFRAME", 0x00040000},
        {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000},
        {"WS_EX_DLGMODALFRAME", 0x00000001},
        {"WS_EX_TOPMOST", 0x00000008},
        {"WS_EX_WINDOWEDGE", 0x00000100},
        {"WS_EX_CLIENTEDGE", 0x00000200},
        {"WS_EX_STATICEDGE", 0x00020000},
        {"WS_EX_NODRAG", 0x40000000},
        {"WS_EX_CAPTIONOKBTN", 0x80000000},
        // Dialogs.
        {"DS_ABSALIGN", 0x01},
        {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80},
        {"DS_SETFOREGROUND", 0x200},
        {"DS_CONTROL", 0x400},
        {"DS_CENTER", 0x800},
        // Buttons.
        {"BS_PUSHBUTTON", 0x0},
        {"BS_DEFPUSHBUTTON", 0x1},
        {"BS_CHECKBOX", 0x2},
        {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4},
        {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9},
        {"BS_OWNERDRAW", 0xB},
        {"BS_LEFT", 0x100},
        {"BS_RIGHT", 0x200},
        {"BS_CENTER", 0x300},
        {"BS_MULTILINE", 0x2000},
        {"BS_NOTIFY", 0x4000},
        // Static controls.
        {"SS_LEFT", 0x0},
        {"SS_CENTER", 0x1},
        {"SS_RIGHT", 0x2},
        {"SS_ICON", 0x3},
        {"SS_LEFTNOWORDWRAP", 0xC},
        {"SS_BITMAP", 0xE},
        {"SS_NOPREFIX", 0x80},
        {"SS_NOTIFY", 0x100},
        {"SS_CENTERIMAGE", 0x200},
        // Edit controls.
        {"ES_LEFT", 0x0},
        {"ES_CENTER", 0x1},
        {"ES_RIGHT", 0x2},
        {"ES_MULTILINE", 0x4},
        {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40},
        {"ES_AUTOHSCROLL", 0x80},
        {"ES_READONLY", 0x800},
        {"ES_NUMBER", 0x2000},
        // List boxes and combo boxes.
        {"LBS_NOTIFY", 0x1},
        {"LBS_SORT", 0x2},
        {"LBS_OWNERDRAWFIXED", 0x10},
        {"LBS_HASSTRINGS", 0x40},
        {"LBS_NOINTEGRALHEIGHT", 0x100},
        {"CBS_SIMPLE", 0x1},
        {"CBS_DROPDOWN", 0x2},
        {"CBS_DROPDOWNLIST", 0x3},
        {"CBS_AUTOHSCROLL", 0x40},
        {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200},
    };
    return names;
}

// The platform's own control classes, stored by number.
std::optional<uint16_t> ControlClassAtom(std::u16string_view name) {
    // The names must be in upper case, because the comparison below folds only the script's side.
    static const struct {
        std::u16string_view name;
        uint16_t atom;
    } classes[] = {{u"BUTTON", 0x80},  {u"EDIT", 0x81},      {u"STATIC", 0x82},
                   {u"LISTBOX", 0x83}, {u"SCROLLBAR", 0x84}, {u"COMBOBOX", 0x85}};
    for (const auto& c : classes) {
        if (name.size() == c.name.size() &&
            std::equal(name.begin(), name.end(), c.name.begin(), [](char16_t a, char16_t b) {
                // Folds ASCII letters only, so "Button" matches BUTTON. A class not in the table
                // returns nullopt, and Dialog then stores it as text, spelled as in the script.
                return (a >= u'a' && a <= u'z' ? a - 32 : a) == b;
            }))
            return c.atom;
    }
    return std::nullopt;
}

// ---- Tokens ---------------------------------------------------------------------------------

struct Token {
    // The default kind is End, so a token that Next leaves unfilled marks the end of the script.
    enum class Kind { End, Word, Number, Text, Symbol } kind = Kind::End;
    std::string text; // word, symbol, or the text's UTF-8 after escapes
    int64_t number = 0;
    int line = 1;
};

// Thrown by the lexer and the parser and caught in CompileScript. A line of 0 means that the error
// belongs to no single place, and the message then gets no line prefix.
struct Failure {
    int line;
    std::string message;
};

// Cuts the script into tokens on demand. It holds a view of the text, so the script must outlive
// it; token texts are copies.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Decides by the first character, after blanks and comments are gone. At the end of the script
    // each further call returns End again, so the parser can look at its token without tracking
    // the end separately.
    Token Next() {
        SkipBlanks();
        Token token;
        token.line = line_;
        if (pos_ >= text_.size())
            return token;
        const char c = text_[pos_];
        if (c == '"')
            return ReadText(token);
        // A minus belongs to a number only when a digit follows directly; there is no minus
        // operator, so "- 5" is an unexpected character.
        if (IsDigit(c) || (c == '-' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])))
            return ReadNumber(token);
        if (IsWordStart(c)) {
            token.kind = Token::Kind::Word;
            while (pos_ < text_.size() && (IsWordStart(text_[pos_]) || IsDigit(text_[pos_])))
                token.text += text_[pos_++];
            return token;
        }
        if (std::strchr("{},|()", c) != nullptr) {
            token.kind = Token::Kind::Symbol;
            token.text = std::string(1, c);
            ++pos_;
            return token;
        }
        throw Failure{line_, std::string("unexpected character '") + c + "'"};
    }

  private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // ASCII letters and the underscore only. ExpectName relies on this when it widens a word to
    // UTF-16 one character at a time.
    static bool IsWordStart(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    void SkipBlanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                // Stops at the newline rather than after it, so that the next round of the outer
                // loop counts the line.
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                const size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos)
                    throw Failure{line_, "comment not closed"};
                // The jump to the end skips the newline branch above, so the lines inside the
                // comment are counted here; otherwise later errors would name too small a line.
                line_ += static_cast<int>(std::count(text_.begin() + static_cast<long>(pos_),
                                                     text_.begin() + static_cast<long>(end), '\n'));
                pos_ = end + 2;
            } else {
                break;
            }
        }
    }

    // Reads an optional minus, an optional 0x prefix and the digits. The sign comes before the
    // prefix, so -0x10 is -16.
    Token& ReadNumber(Token& token) {
        token.kind = Token::Kind::Number;
        const bool negative = text_[pos_] == '-';
        if (negative)
            ++pos_;
        int base = 10;
        if (text_.substr(pos_, 2) == "0x" || text_.substr(pos_, 2) == "0X") {
            base = 16;
            pos_ += 2;
        }
        int64_t value = 0;
        size_t digits = 0;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            int digit;
            if (IsDigit(c))
                digit = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            // For 0x1F the value goes from 1 to 1 * 16 + 15 = 31. The limit is tested after each
            // digit, so the 64-bit value cannot overflow however many digits follow. The limit
            // applies to the magnitude, before the sign.
            value = value * base + digit;
            if (value > 0xFFFFFFFFLL)
                throw Failure{line_, "number too large"};
            ++digits;
            ++pos_;
        }
        // Refuses a bare "0x", and also letters that run on from the digits, such as 12ab, which
        // would otherwise be read as a number and a word.
        if (digits == 0 || (pos_ < text_.size() && (IsWordStart(text_[pos_]))))
            throw Failure{line_, "malformed number"};
        token.number = negative ? -value : value;
        return token;
    }

    // Entered at the opening quote. The bytes between the quotes are copied unchecked; whether
    // they are valid UTF-8 is tested in ExpectText, so that RCDATA can hold arbitrary bytes.
    Token& ReadText(Token& token) {
        token.kind = Token::Kind::Text;
        ++pos_;
        while (true) {
            // A text must end on its own line, so a forgotten quote is reported where it was
            // opened instead of swallowing the rest of the script.
            if (pos_ >= text_.size() || text_[pos_] == '\n')
                throw Failure{token.line, "text not closed"};
            const char c = text_[pos_++];
            if (c == '"')
                break;
            if (c != '\\') {
                token.text += c;
                continue;
            }
            if (pos_ >= text_.size())
                throw Failure{token.line, "text not closed"};
            const char e = text_[pos_++];
            switch (e) {
            case 'n':
                token.text += '\n';
                break;
            case 't':
                token.text += '\t';
                break;
            case 'r':
                token.text += '\r';
                break;
            case '0':
                // Accepted here for RCDATA; ExpectText refuses it for texts that are stored with a
                // NUL at the end.
                token.text += '\0';
                break;
            case '\\':
                token.text += '\\';
                break;
            case '"':
                token.text += '"';
                break;
            // Adds one raw byte, not a character. "\xC3\xA9" is therefore two bytes in RCDATA, but
            // a single UTF-16 unit, 0x00E9, in a string or caption.
            case 'x': {
                int value = 0;
                for (int i = 0; i < 2; ++i) {
                    // At the end of the script the NUL stands in for the missing digit and fails
                    // the test below.
                    const char h = pos_ < text_.size() ? text_[pos_++] : '\0';
                    int digit = -1;
                    if (IsDigit(h))
                        digit = h - '0';
                    else if (h >= 'a' && h <= 'f')
                        digit = h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F')
                        digit = h - 'A' + 10;
                    if (digit < 0)
                        throw Failure{token.line, "\\x needs two hexadecimal digits"};
                    value = value * 16 + digit;
                }
                token.text += static_cast<char>(value);
                break;
            }
            default:
                throw Failure{token.line, std::string("unknown escape \\") + e};
            }
        }
        return token;
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

// ---- Statements -----------------------------------------------------------------------------

struct MenuNode {
    bool popup = false;
    bool separator = false;
    std::u16string text;
    uint32_t id = 0;
    uint32_t flags = 0;
    std::vector<MenuNode> children;
};

// A recursive descent parser with one token of lookahead: `token_` is the next token not yet
// consumed, and the Expect methods check it, advance and return its value. Statements add finished
// resources to the module directly, except strings, which wait in `strings_` until the whole
// script has been read. Errors leave by throwing Failure.
class Parser {
  public:
    // Reads the first token, so a lexer error can already be thrown here. `module` is held by
    // reference and must outlive the parser.
    Parser(std::string_view text, const std::filesystem::path& folder, Module& module)
        : lexer_(text), folder_(folder), module_(module) {
        Advance();
    }

    void Run() {
        while (token_.kind != Token::Kind::End) {
            const std::string keyword = ExpectWord("a statement");
            // Stays in force until the next LANGUAGE statement; resources already added keep
            // theirs.
            if (keyword == "LANGUAGE")
                language_ = static_cast<uint16_t>(ExpectNumber(0, 0xFFFF));
            else if (keyword == "STRINGTABLE")
                StringTable();
            else if (keyword == "BITMAP")
                Bitmap();
            else if (keyword == "ICON")
                Icon();
            else if (keyword == "MENU")
                Menu();
            else if (keyword == "DIALOG")
                Dialog();
            else if (keyword == "RCDATA")
                RcData();
            else
                Fail("unknown statement " + keyword);
        }
        // Must come before the sort, because it appends the string blocks.
        FinishStrings();
        std::sort(module_.resources.begin(), module_.resources.end(), Before);
        // The sort key covers the same fields as this test, with the same case folding, so
        // duplicates are neighbours and comparing adjacent pairs finds them.
        for (size_t i = 1; i < module_.resources.size(); ++i) {
            const Resource& a = module_.resources[i - 1];
            const Resource& b = module_.resources[i];
            if (a.type == b.type && SameName(a.name, b.name) && a.language == b.language)
                throw Failure{0, "resource " + Describe(b.name) + " of type " + Describe(b.type) +
                                     " is defined twice"};
        }
    }

  private:
    // ---- Token helpers
    void Advance() { token_ = lexer_.Next(); }
    // Names the line of the token not yet consumed. Where an error concerns something already
    // read, callers save the line beforehand and throw Failure themselves.
    [[noreturn]] void Fail(const std::string& message) const {
        throw Failure{token_.line, message};
    }
    // The kind is compared as well, so a quoted "{" in the script is not taken for a brace.
    bool IsSymbol(const char* symbol) const {
        return token_.kind == Token::Kind::Symbol && token_.text == symbol;
    }
    bool IsWord(const char* word) const {
        return token_.kind == Token::Kind::Word && token_.text == word;
    }
    void Expect(const char* symbol) {
        if (!IsSymbol(symbol))
            Fail(std::string("expected '") + symbol + "'");
        Advance();
    }
    // A comma between items is optional.
    void SkipComma() {
        if (IsSymbol(","))
            Advance();
    }
    // `what` is used in the error message only; callers compare the returned word themselves. The
    // text is copied before Advance replaces the token.
    std::string ExpectWord(const char* what) {
        if (token_.kind != Token::Kind::Word)
            Fail(std::string("expected ") + what);
        std::string word = token_.text;
        Advance();
        return word;
    }
    // Both bounds are included. Callers pass the range of the type they store into, which is what
    // makes their narrowing casts keep the value.
    int64_t ExpectNumber(int64_t low, int64_t high) {
        if (token_.kind != Token::Kind::Number)
            Fail("expected a number");
        const int64_t value = token_.number;
        if (value < low || value > high)
            Fail("number " + std::to_string(value) + " out of range " + std::to_string(low) +
                 " to " + std::to_string(high));
        Advance();
        return value;
    }
    std::string ExpectUtf8() {
        if (token_.kind != Token::Kind::Text)
            Fail("expected a text in quotes");
        std::string text = token_.text;
        Advance();
        return text;
    }
    // The form for texts that end up as UTF-16 with a NUL at the end. A NUL inside would cut such
    // a text short for whoever reads it, so it is refused. An empty text passes; callers that
    // cannot take one test for it.
    std::u16string ExpectText() {
        const int line = token_.line;
        std::u16string text;
        if (!Utf8ToUtf16(ExpectUtf8(), text))
            throw Failure{line, "text is not valid UTF-8"};
        if (text.find(u'\0') != std::u16string::npos)
            throw Failure{line, "text cannot hold a NUL"};
        return text;
    }
    // Records the path before anyone opens it, so `inputs` also names a file that then turns out
    // to be unreadable. An absolute path in the script replaces the folder.
    std::filesystem::path ExpectFile() {
        const std::filesystem::path file = folder_ / ExpectUtf8();
        module_.inputs.insert(file);
        return file;
    }

    // A resource name: a number 1 to 65535 or an identifier.
    ResourceId ExpectName() {
        // Number 0 is out of range because a ResourceId with neither number nor text stands for
        // none, as with a dialog that has no menu.
        ResourceId id;
        if (token_.kind == Token::Kind::Number) {
            id.number = static_cast<uint16_t>(ExpectNumber(1, 0xFFFF));
        } else if (token_.kind == Token::Kind::Word) {
            const std::string word = ExpectWord("a name");
            // Words are plain ASCII, so each character is its own UTF-16 unit.
            id.text.assign(word.begin(), word.end());
        } else {
            Fail("expected a resource number or name");
        }
        return id;
    }

    // Style expression: names and numbers joined by "|", with parentheses.
    uint32_t ExpectStyle() {
        // WS_POPUP | WS_CAPTION gives 0x80000000 | 0x00C00000 = 0x80C00000. The expression ends at
        // the first token that is not "|", such as the comma before a control's coordinates.
        uint32_t value = StyleTerm();
        while (IsSymbol("|")) {
            Advance();
            value |= StyleTerm();
        }
        return value;
    }
    // One operand: a parenthesised expression, which recurses into ExpectStyle, a number without a
    // minus, or a name from StyleNames.
    uint32_t StyleTerm() {
        if (IsSymbol("(")) {
            Advance();
            const uint32_t value = ExpectStyle();
            Expect(")");
            return value;
        }
        if (token_.kind == Token::Kind::Number)
            return static_cast<uint32_t>(ExpectNumber(0, 0xFFFFFFFFLL));
        const std::string name = ExpectWord("a style");
        const auto& names = StyleNames();
        auto it = names.find(name);
        if (it == names.end())
            Fail("unknown style " + name);
        return it->second;
    }

    // Takes the language in force at the moment of the call. FinishStrings does not use it,
    // because each string block has a language of its own.
    void Add(uint16_t type, ResourceId name, std::vector<uint8_t> bytes) {
        Resource resource;
        resource.type.number = type;
        resource.name = std::move(name);
        resource.language = language_;
        resource.bytes = std::move(bytes);
        module_.resources.push_back(std::move(resource));
    }

    // ---- STRINGTABLE: strings are kept in blocks of 16, block n + 1 holding ids 16n ... 16n + 15.
    void StringTable() {
        // A LANGUAGE after the keyword applies to this table alone and leaves `language_`
        // unchanged.
        uint16_t language = language_;
        if (IsWord("LANGUAGE")) {
            Advance();
            language = static_cast<uint16_t>(ExpectNumber(0, 0xFFFF));
        }
        Expect("{");
        // A missing closing brace does not loop forever: at the end of the script ExpectNumber
        // finds no number and throws.
        while (!IsSymbol("}")) {
            const auto id = static_cast<uint16_t>(ExpectNumber(0, 0xFFFF));
            SkipComma();
            const int line = token_.line;
            std::u16string text = ExpectText();
            if (text.empty())
                throw Failure{line, "string " + std::to_string(id) +
                                        " is empty (an empty string reads as missing)"};
            // Counted in UTF-16 units, as FinishStrings stores it, so the length fits its 16-bit
            // field.
            if (text.size() > 0xFFFE)
                throw Failure{line, "string " + std::to_string(id) + " is too long"};
            // Creates an empty entry for a new key. Empty strings were refused above, so an entry
            // with text means that the id was used before in this language, perhaps in another
            // STRINGTABLE.
            auto& slot = strings_[{language, id}];
            if (!slot.empty())
                throw Failure{line, "string " + std::to_string(id) + " is defined twice"};
            slot = std::move(text);
        }
        Expect("}");
    }

    // Each block: 16 entries, each a length (characters), the characters and a NUL (also for
    // a missing string, whose length is 0).
    void FinishStrings() {
        // Keyed by language and block number, so one block number can exist once per language.
        // Building waits for the end of the script because strings of one block may come from
        // several tables.
        std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> blocks;
        for (const auto& [key, text] : strings_) {
            const auto [language, id] = key;
            (void)text;
            // Id 42497 gives 42497 / 16 + 1 = 2657, the block that holds ids 42496 to 42511, and
            // is entry 1 there.
            const uint16_t block = static_cast<uint16_t>(id / 16 + 1);
            auto& bytes = blocks[{language, block}];
            // An earlier string of the same block has already written all 16 entries. A written
            // block has at least 64 bytes, 4 for each entry, so it cannot be mistaken for a new
            // one.
            if (!bytes.empty())
                continue;
            for (uint32_t i = 0; i < 16; ++i) {
                // The inverse of the division above. The highest block is 4096, whose last member
                // is 4095 * 16 + 15 = 65535, so the id still fits 16 bits.
                const uint32_t member = (block - 1u) * 16u + i;
                auto it = strings_.find({language, static_cast<uint16_t>(member)});
                const std::u16string empty;
                const std::u16string& s = it != strings_.end() ? it->second : empty;
                // The length leaves out the NUL that PutText adds: "OK" is stored as 2, 'O', 'K',
                // 0, which takes 8 bytes.
                Put16(bytes, static_cast<uint32_t>(s.size()));
                PutText(bytes, s);
            }
        }
        for (auto& [key, bytes] : blocks) {
            // Built by hand rather than through Add, which would stamp the language in force at
            // the end of the script on each block.
            Resource resource;
            resource.type.number = kTypeString;
            resource.name.number = key.second;
            resource.language = key.first;
            resource.bytes = std::move(bytes);
            module_.resources.push_back(std::move(resource));
        }
    }

    // ---- BITMAP name "file.png"
    void Bitmap() {
        ResourceId name = ExpectName();
        // Saved before the file name is consumed, so that a picture error points at the name and
        // not at whatever follows it.
        const int line = token_.line;
        const std::filesystem::path file = ExpectFile();
        Picture picture;
        std::string error;
        std::vector<uint8_t> dib;
        // The encoder runs only if the file was read; whichever step fails has set `error`.
        if (!ReadPng(file, picture, error) || !EncodeBitmap(picture, dib, error))
            throw Failure{line, error};
        Add(kTypeBitmap, std::move(name), std::move(dib));
    }

    // ---- ICON name "file.png" | { "file.png" ... }: one group (a directory of 14-byte entries
    // after a 6-byte header) and one icon resource per image.
    void Icon() {
        ResourceId name = ExpectName();
        // Each file keeps its line, since the pictures are read after the whole list has been
        // parsed.
        std::vector<std::pair<int, std::filesystem::path>> files;
        if (IsSymbol("{")) {
            Advance();
            while (!IsSymbol("}")) {
                const int line = token_.line;
                files.emplace_back(line, ExpectFile());
                SkipComma();
            }
            Advance();
        } else {
            const int line = token_.line;
            files.emplace_back(line, ExpectFile());
        }
        if (files.empty())
            Fail("an icon needs at least one image");
        std::vector<uint8_t> group;
        Put16(group, 0);
        Put16(group, 1);
        Put16(group, static_cast<uint32_t>(files.size()));
        for (const auto& [line, file] : files) {
            Picture picture;
            std::string error;
            std::vector<uint8_t> image;
            if (!ReadPng(file, picture, error) || !EncodeIconImage(picture, image, error))
                throw Failure{line, error};
            // Taken from the encoded header instead of being worked out again: the depth lies at
            // offset 14 and the number of table colours at offset 32, as PutHeader in Pictures.cpp
            // writes them.
            const uint32_t bits = image[14] | (uint32_t{image[15]} << 8);
            const uint32_t colors = image[32] | (uint32_t{image[33]} << 8);
            // Image numbers run on through the whole script, starting at 1, so the images of
            // different groups do not collide. The group refers to its images by these numbers.
            const uint16_t id = ++iconImages_;
            // Fits in a byte because EncodeIconImage refuses sides above 255.
            group.push_back(static_cast<uint8_t>(picture.width));
            group.push_back(static_cast<uint8_t>(picture.height));
            // A full table of 256 colours does not fit in the byte and is written as 0, the same
            // as a 24-bit image, whose colour count is already 0.
            group.push_back(static_cast<uint8_t>(colors < 256 ? colors : 0));
            group.push_back(0);
            Put16(group, 1);
            Put16(group, bits);
            // Must be read before `image` is moved into Add below.
            Put32(group, static_cast<uint32_t>(image.size()));
            Put16(group, id);
            ResourceId imageName;
            imageName.number = id;
            Add(kTypeIcon, imageName, std::move(image));
        }
        // Added after its images, under the name from the script; the sort in Run settles the
        // final order.
        Add(kTypeGroupIcon, std::move(name), std::move(group));
    }

    // ---- MENU name { items }: a 4-byte header (version 0, offset 0), then the items depth
    // first. A popup is its flags (with 0x10) and text, followed by its own items; a command is
    // its flags, its 16-bit id and its text. The last item of each level carries 0x80.
    void Menu() {
        ResourceId name = ExpectName();
        std::vector<MenuNode> items = MenuItems();
        if (items.empty())
            Fail("a menu needs at least one item");
        std::vector<uint8_t> bytes;
        Put16(bytes, 0);
        Put16(bytes, 0);
        PutMenuItems(bytes, items);
        Add(kTypeMenu, std::move(name), std::move(bytes));
    }
    // Parses one level, from its opening brace to its closing one, and calls itself for each
    // popup. The caller rejects an empty result, since a level without items would have no item to
    // carry the end flag.
    std::vector<MenuNode> MenuItems() {
        Expect("{");
        std::vector<MenuNode> items;
        while (!IsSymbol("}")) {
            MenuNode node;
            // Kept for the empty popup error, which is noticed only after the popup's closing
            // brace.
            const int line = token_.line;
            const std::string keyword = ExpectWord("POPUP or MENUITEM");
            if (keyword == "POPUP") {
                node.popup = true;
                node.text = ExpectText();
                // Options of a popup stand between its text and its brace.
                node.flags = MenuFlags();
                node.children = MenuItems();
                if (node.children.empty())
                    throw Failure{line, "a popup needs at least one item"};
            } else if (keyword == "MENUITEM") {
                if (IsWord("SEPARATOR")) {
                    Advance();
                    node.separator = true;
                } else {
                    node.text = ExpectText();
                    Expect(",");
                    node.id = static_cast<uint32_t>(ExpectNumber(0, 0xFFFF));
                    node.flags = MenuFlags();
                }
            } else {
                Fail("expected POPUP or MENUITEM, not " + keyword);
            }
            items.push_back(std::move(node));
        }
        Advance();
        return items;
    }
    uint32_t MenuFlags() {
        static const std::map<std::string, uint32_t, std::less<>> flags = {
            {"GRAYED", kMenuGrayed},   {"INACTIVE", kMenuDisabled},     {"CHECKED", kMenuChecked},
            {"MENUBREAK", kMenuBreak}, {"MENUBARBREAK", kMenuBarBreak},
        };
        uint32_t value = 0;
        // The comma before an option may be left out, but only a known option continues the list
        // without one, so the POPUP or MENUITEM of the next item ends it. After a comma an option
        // must follow.
        while (IsSymbol(",") || (token_.kind == Token::Kind::Word && flags.contains(token_.text))) {
            if (IsSymbol(","))
                Advance();
            const std::string word = ExpectWord("a menu item option");
            auto it = flags.find(word);
            if (it == flags.end())
                Fail("unknown menu item option " + word);
            value |= it->second;
        }
        return value;
    }
    // Writes one level, with the items of each popup directly after the popup. For the menu in the
    // example at the top of ResourceCompiler.h, "File" is the last item of its level and gets 0x10
    // | 0x80 = 0x90, "New..." gets 0, the separator 0x800, and the grayed "Exit" 0x01 | 0x80 =
    // 0x81.
    void PutMenuItems(std::vector<uint8_t>& out, const std::vector<MenuNode>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            const MenuNode& node = items[i];
            uint32_t flags = node.flags;
            if (i + 1 == items.size())
                flags |= kMenuEnd;
            if (node.popup) {
                Put16(out, flags | kMenuPopup);
                PutText(out, node.text);
                PutMenuItems(out, node.children);
            } else {
                Put16(out, node.separator ? flags | kMenuSeparator : flags);
                // A separator is written with id 0 and an empty text, so it has the same shape as
                // a command.
                Put16(out, node.id);
                PutText(out, node.text);
            }
        }
    }

    // ---- DIALOG name x, y, cx, cy [STYLE s] [EXSTYLE s] [CAPTION "t"] [FONT n, "face"]
    //      [CLASS "c"] [MENU name] { CONTROL "title" | number, id, class, style, x, y, cx, cy
    //      [, exstyle] ... }
    void Dialog() {
        // Parses the dialog and then writes it in two buffers: the controls go to `items` while
        // they are read, and the header, which needs their count, is written at the end with
        // `items` copied behind it.
        ResourceId name = ExpectName();
        int16_t box[4];
        for (int i = 0; i < 4; ++i) {
            if (i > 0)
                Expect(",");
            // Coordinates are signed, since a dialog or control may lie left of or above its
            // origin. They are written as their 16-bit pattern, so -1 becomes 0xFFFF.
            box[i] = static_cast<int16_t>(ExpectNumber(-32768, 32767));
        }
        uint32_t style = 0;
        uint32_t exStyle = 0;
        std::u16string caption;
        std::optional<std::pair<uint16_t, std::u16string>> font;
        ResourceId windowClass;
        ResourceId menu;
        // Options may come in any order, and a repeated one replaces the earlier value. The
        // opening brace ends the list, as it is not a word.
        while (token_.kind == Token::Kind::Word) {
            const std::string option = ExpectWord("a dialog option");
            if (option == "STYLE") {
                style = ExpectStyle();
            } else if (option == "EXSTYLE") {
                exStyle = ExpectStyle();
            } else if (option == "CAPTION") {
                caption = ExpectText();
            } else if (option == "FONT") {
                const auto points = static_cast<uint16_t>(ExpectNumber(1, 0xFFFF));
                Expect(",");
                font.emplace(points, ExpectText());
            } else if (option == "CLASS") {
                windowClass.text = ExpectText();
                if (windowClass.text.empty())
                    Fail("a class name cannot be empty");
            } else if (option == "MENU") {
                menu = ExpectName();
            } else {
                Fail("unknown dialog option " + option);
            }
        }
        // The style bit and the font fields must agree, because the bit tells the reader whether a
        // font follows the title. FONT sets the bit by itself; the bit without a FONT is an error.
        // This has to wait until all options are read, as STYLE may come after FONT and replaces
        // the whole style.
        if (font)
            style |= kDialogSetFont;
        else if (style & kDialogSetFont)
            Fail("DS_SETFONT needs a FONT");

        std::vector<uint8_t> items;
        uint32_t count = 0;
        Expect("{");
        while (!IsSymbol("}")) {
            const std::string keyword = ExpectWord("CONTROL");
            if (keyword != "CONTROL")
                Fail("expected CONTROL, not " + keyword);
            ResourceId title;
            // A number as title refers to another resource, such as the picture of a static
            // control.
            if (token_.kind == Token::Kind::Number)
                title.number = static_cast<uint16_t>(ExpectNumber(1, 0xFFFF));
            else
                title.text = ExpectText();
            Expect(",");
            // -1, the usual id for a control that is not addressed, is stored as 0xFFFF, the same
            // as 65535.
            const auto id = static_cast<uint16_t>(ExpectNumber(-1, 0xFFFF));
            Expect(",");
            const std::u16string className = ExpectText();
            if (className.empty())
                Fail("a control needs a class");
            Expect(",");
            const uint32_t controlStyle = ExpectStyle();
            int16_t place[4];
            for (int16_t& value : place) {
                Expect(",");
                value = static_cast<int16_t>(ExpectNumber(-32768, 32767));
            }
            uint32_t controlExStyle = 0;
            if (IsSymbol(",")) {
                Advance();
                controlExStyle = ExpectStyle();
            }
            // Each control starts at a multiple of 4. An "OK" button takes 18 bytes of fixed
            // fields, 4 for its class number, 6 for the title and 2 for the creation data, 30 in
            // all, so the next control is preceded by 2 bytes of padding. Nothing is padded after
            // the last one.
            AlignTo4(items);
            Put32(items, controlStyle);
            Put32(items, controlExStyle);
            for (int16_t value : place)
                Put16(items, static_cast<uint16_t>(value));
            Put16(items, id);
            ResourceId classId;
            // The platform's own classes are stored as numbers, others by name.
            if (auto atom = ControlClassAtom(className))
                classId.number = *atom;
            else
                classId.text = className;
            PutNameOrNumber(items, classId);
            PutNameOrNumber(items, title);
            Put16(items, 0); // no creation data
            // The header has 16 bits for the count.
            if (++count > 0xFFFF)
                Fail("too many controls");
        }
        Advance();

        std::vector<uint8_t> bytes;
        // The order is fixed by the template: styles, control count, position and size, menu,
        // class, title, then the font if there is one. The first 18 bytes have a fixed size; the
        // rest varies with the texts.
        Put32(bytes, style);
        Put32(bytes, exStyle);
        Put16(bytes, count);
        for (int16_t value : box)
            Put16(bytes, static_cast<uint16_t>(value));
        // An absent menu or class leaves an empty ResourceId, which is written as a single 0.
        PutNameOrNumber(bytes, menu);
        PutNameOrNumber(bytes, windowClass);
        PutText(bytes, caption);
        if (font) {
            Put16(bytes, font->first);
            PutText(bytes, font->second);
        }
        // A dialog without controls gets no padding at its end.
        if (!items.empty()) {
            AlignTo4(bytes);
            // `items` was aligned relative to its own start, which now starts aligned.
            bytes.insert(bytes.end(), items.begin(), items.end());
        }
        Add(kTypeDialog, std::move(name), std::move(bytes));
    }

    // ---- RCDATA name { bytes } | FILE "name"
    void RcData() {
        ResourceId name = ExpectName();
        std::vector<uint8_t> bytes;
        if (IsWord("FILE")) {
            Advance();
            const int line = token_.line;
            const std::filesystem::path file = ExpectFile();
            // `bytes` takes the file's contents unchanged.
            if (!ReadWholeFile(file, bytes))
                throw Failure{line, "cannot read " + file.string()};
        } else {
            Expect("{");
            while (!IsSymbol("}")) {
                if (token_.kind == Token::Kind::Text) {
                    const std::string text = ExpectUtf8();
                    // The text goes in as its bytes, with no NUL added: { 1 2 0xFF "text" } makes
                    // the 7 bytes 01 02 FF 74 65 78 74. A script that wants the NUL writes \0.
                    bytes.insert(bytes.end(), text.begin(), text.end());
                } else {
                    bytes.push_back(static_cast<uint8_t>(ExpectNumber(0, 255)));
                }
                SkipComma();
            }
            Advance();
        }
        // Applies to an empty file as well as to empty braces.
        if (bytes.empty())
            Fail("raw data cannot be empty");
        Add(kTypeRcData, std::move(name), std::move(bytes));
    }

    // ---- Order and names
    static std::u16string Upper(const std::u16string& text) {
        // Folds ASCII letters only, which covers every resource name a script can spell, as the
        // lexer builds words from ASCII letters, digits and underscores.
        std::u16string upper = text;
        for (char16_t& c : upper) {
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 32);
        }
        return upper;
    }
    // Names compare without regard to case, as the loader looks them up.
    static bool SameName(const ResourceId& a, const ResourceId& b) {
        return a.number == b.number && Upper(a.text) == Upper(b.text);
    }
    static bool Before(const Resource& a, const Resource& b) {
        // Numbered types and names sort before those given as text, then by value, and the
        // language decides last. Both sides are folded to upper case so that the order agrees with
        // SameName, on which the duplicate check in Run depends.
        auto key = [](const Resource& r) {
            return std::make_tuple(r.type.text.empty() ? 0 : 1, r.type.number, Upper(r.type.text),
                                   r.name.text.empty() ? 0 : 1, r.name.number, Upper(r.name.text),
                                   r.language);
        };
        return key(a) < key(b);
    }
    static std::string Describe(const ResourceId& id) {
        // For error messages. The narrowing below loses nothing, as names consist of ASCII
        // characters.
        if (id.text.empty())
            return std::to_string(id.number);
        return std::string(id.text.begin(), id.text.end());
    }

    Lexer lexer_;
    Token token_;
    std::filesystem::path folder_;
    Module& module_;
    uint16_t language_ = 0;
    // The number given to the latest icon image; 0 before the first.
    uint16_t iconImages_ = 0;
    // Strings by language and id, collected from all STRINGTABLE statements until FinishStrings
    // packs them into blocks.
    std::map<std::pair<uint16_t, uint16_t>, std::u16string> strings_;
};

} // namespace

// Takes one character per round: the first byte gives the length and the top bits, and each
// following byte adds 6 bits. On failure `out` holds what was converted up to the malformed place.
// Zero bytes pass as characters; ExpectText rejects them.
bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t code;
        size_t length;
        if (c < 0x80) {
            code = c;
            length = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            length = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            length = 4;
        } else {
            return false;
        }
        // Tested before the following bytes are read, so a character cut off at the end of the
        // text does not read past it.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by that length. It refuses overlong
        // forms: C0 80 decodes to 0, which is below 0x80 and should have been one byte. Codes
        // reserved for surrogates and those above 0x10FFFF are refused as well.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            // Codes beyond 16 bits become a surrogate pair of 10 bits each. For 0x1F600 the
            // remainder is 0xF600, whose upper part 0x3D gives 0xD83D and whose lower part 0x200
            // gives 0xDE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += length;
    }
    return true;
}

// Reads in chunks until fread returns 0, so the size need not be known beforehand. `bytes` is left
// alone if the file cannot be opened, and may hold a part of it if reading fails midway.
bool ReadWholeFile(const std::filesystem::path& file, std::vector<uint8_t>& bytes) {
    std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!stream)
        return false;
    bytes.clear();
    uint8_t chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, stream.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    // A return of 0 from fread means either the end or an error; this tells them apart.
    return std::ferror(stream.get()) == 0;
}

bool CompileScript(std::string_view script, const std::filesystem::path& folder, Module& module,
                   std::string& error) {
    // Drops anything from an earlier compilation. After a failure the module keeps what was added
    // up to that point, unsorted or incomplete, so it is meant to be used only when the result is
    // true.
    module = Module{};
    try {
        // Constructed inside the try block because the constructor already reads a token and may
        // throw.
        Parser parser(script, folder, module);
        parser.Run();
    } catch (const Failure& failure) {
        error = (failure.line > 0 ? std::to_string(failure.line) + ": " : std::string()) +
                failure.message;
        return false;
    }
    return true;
}

} // namespace rescomp
