// The resource calls: finding a module's resources by type, name and language, their bytes,
// string tables, the choice of a group icon's image, and the reader of dialog templates.
//
// Resources are read in place from the module's directory. Everything read is checked against
// the resource's size, so a malformed resource fails its call instead of reading past its end.
#include "resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel.h"
#include "pphost.h"

namespace kernel {

namespace {

// Looks up entries in a module's resource directory and decodes the icon group, string block and
// dialog layouts held in them. Lookups by type and name go through FindEntry, which turns both
// into a Key, walks the directory once and picks an entry by language; FindResourceBytes,
// FindIconImage, LoadDialogTemplate and LoadStringW build on it. An HRSRC is the address of a
// directory entry, which EntryOf checks again before LoadResource or SizeofResource uses it. The
// bytes handed out are the module's own memory, not copies. Failed lookups leave their reason in
// the last error, while ReadDialogTemplate reports only false.
WORD ReadWord(const BYTE* p) {
    WORD value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Folds ASCII letters only, so resource names that differ in the case of an accented letter stay
// different.
char16_t Upper(char16_t c) {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// A type or resource as the caller gave it: a number, or a name ("#123" is number 123).
struct Key {
    WORD number = 0;
    // Empty for a numeric key, which is how Matches tells the two kinds apart. It views the
    // caller's string, so a Key must not outlive that string.
    std::u16string_view text;
};

// Fails on null, on an empty string and on number 0, so a key that succeeds has either a nonzero
// number or a nonempty text.
bool MakeKey(LPCWSTR given, Key& key) {
    if (given == nullptr)
        return false;
    if (IS_INTRESOURCE(given)) {
        key.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(given));
        return key.number != 0;
    }
    std::u16string_view text(given);
    if (text.empty())
        return false;
    // Only "#" with one to five more characters is read as a number: "#65535" gives 65535, while
    // "#70000" and "#12a" fail outright. Anything longer, such as "#123456", is matched as an
    // ordinary name.
    if (text.front() == u'#' && text.size() > 1 && text.size() <= 6) {
        DWORD value = 0;
        for (char16_t c : text.substr(1)) {
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + static_cast<DWORD>(c - u'0');
        }
        if (value == 0 || value > 0xFFFF)
            return false;
        key.number = static_cast<WORD>(value);
        return true;
    }
    key.text = text;
    return true;
}

bool Matches(WORD number, LPCWSTR text, const Key& key) {
    // A numeric key matches only entries without a name, and a text key only entries with one, so
    // a named entry's number is never compared.
    if (key.text.empty())
        return text == nullptr && number == key.number;
    if (text == nullptr)
        return false;
    std::u16string_view name(text);
    if (name.size() != key.text.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (Upper(name[i]) != Upper(key.text[i]))
            return false;
    }
    return true;
}

// How well a resource's language suits: the device's language first, then the same primary
// language, then neutral, then any.
int LanguageRank(WORD language, WORD device) {
    if (language == device)
        return 0;
    if (PRIMARYLANGID(language) == PRIMARYLANGID(device))
        return 1;
    if (language == LANG_NEUTRAL)
        return 2;
    return 3;
}

// The entry for a type and name (and a language when `language` is not 0); null with the error
// set when there is none.
const MODULE_RESOURCE* FindEntry(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    Key typeKey;
    Key nameKey;
    if (!MakeKey(type, typeKey) || !MakeKey(name, nameKey)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Cleared first so that an ERROR_INVALID_HANDLE seen below comes from this directory lookup
    // and not from an earlier call.
    SetLastError(ERROR_SUCCESS);
    const MODULE_RESOURCE_DIRECTORY* directory = ModuleResourceDirectory(module);
    if (directory == nullptr) {
        if (GetLastError() != ERROR_INVALID_HANDLE)
            SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const WORD device = GetUserDefaultLangID();
    const MODULE_RESOURCE* best = nullptr;
    // One worse than LanguageRank's highest result, so the first matching entry is always taken.
    int bestRank = 4;
    bool typeSeen = false;
    for (DWORD i = 0; i < directory->count; ++i) {
        const MODULE_RESOURCE& entry = directory->entries[i];
        if (!Matches(entry.typeId, entry.typeName, typeKey))
            continue;
        // Set before the name is compared, so the error can tell an unknown type from a known type
        // that lacks this name.
        typeSeen = true;
        if (!Matches(entry.nameId, entry.nameName, nameKey))
            continue;
        // An entry that claims bytes but has no data is passed over, so callers may read `data`
        // whenever `size` is above 0.
        if (entry.size > 0 && entry.data == nullptr)
            continue;
        // An explicit language must match exactly; there is no fallback to a related or neutral
        // one.
        if (language != 0) {
            if (entry.language == language)
                return &entry;
            continue;
        }
        const int rank = LanguageRank(entry.language, device);
        // Strictly less, so among equally ranked languages the entry listed first wins.
        if (rank < bestRank) {
            best = &entry;
            bestRank = rank;
        }
    }
    if (best == nullptr)
        SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return best;
}

// The entry an HRSRC names, when it is one of the module's own.
const MODULE_RESOURCE* EntryOf(HMODULE module, HRSRC resource) {
    const MODULE_RESOURCE_DIRECTORY* directory = ModuleResourceDirectory(module);
    const auto* entry = reinterpret_cast<const MODULE_RESOURCE*>(resource);
    // The handle is judged by address alone: it must lie within this module's entry array, so an
    // HRSRC found in another module is refused.
    if (directory == nullptr || entry == nullptr || directory->count == 0 ||
        entry < directory->entries || entry >= directory->entries + directory->count) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return entry;
}

// ---- Dialog templates -----------------------------------------------------------------------

class TemplateReader {
  public:
    TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    bool Word(WORD& value) {
        // `pos_` never exceeds `size_`, since each method checks before it advances. The
        // subtraction therefore cannot wrap, whereas `pos_ + count` could overflow.
        if (size_ - pos_ < 2)
            return false;
        value = ReadWord(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool Bytes(void* out, size_t count) {
        if (size_ - pos_ < count)
            return false;
        std::memcpy(out, data_ + pos_, count);
        pos_ += count;
        return true;
    }
    // Reads up to and including the terminating zero word. Data that ends before one is a failure,
    // and `text` then holds the characters read so far.
    bool Text(std::u16string& text) {
        text.clear();
        for (WORD c; Word(c);) {
            if (c == 0)
                return true;
            text += static_cast<char16_t>(c);
        }
        return false;
    }
    // The first word decides the form: 0 means nothing is given, 0xFFFF means a number follows in
    // the next word, and any other word is already the first character of a string, so it is kept
    // before Text reads the rest.
    bool NameOrNumber(DialogNameOrNumber& value) {
        value = {};
        WORD first;
        if (!Word(first))
            return false;
        if (first == 0)
            return true;
        if (first == 0xFFFF)
            return Word(value.number);
        value.text += static_cast<char16_t>(first);
        std::u16string rest;
        if (!Text(rest))
            return false;
        value.text += rest;
        return true;
    }
    bool Align4() {
        // Aligns the offset from the template's start, not the memory address: 30 becomes 32, and
        // 32 stays.
        const size_t aligned = (pos_ + 3) & ~size_t{3};
        if (aligned > size_)
            return false;
        pos_ = aligned;
        return true;
    }

  private:
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

bool FindResourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name, ResourceBytes& bytes) {
    const MODULE_RESOURCE* entry = FindEntry(module, type, name, 0);
    if (entry == nullptr)
        return false;
    bytes.data = entry->data;
    bytes.size = entry->size;
    return true;
}

bool FindIconImage(HMODULE module, LPCWSTR name, int width, int height, ResourceBytes& image) {
    ResourceBytes group;
    if (!FindResourceBytes(module, RT_GROUP_ICON, name, group))
        return false;
    constexpr size_t kHeader = 6;
    constexpr size_t kEntry = 14;
    if (group.size < kHeader || ReadWord(group.data) != 0 || ReadWord(group.data + 2) != 1) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    const WORD count = ReadWord(group.data + 4);
    // Three images need 6 + 14 * 3 = 48 bytes. Refusing a count of 0 also guarantees that the loop
    // below sets `best`.
    if (count == 0 || group.size < kHeader + kEntry * count) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    int best = -1;
    long bestDistance = 0;
    WORD bestBits = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE* entry = group.data + kHeader + kEntry * static_cast<size_t>(i);
        // A width or height byte of 0 stands for 256.
        const long w = entry[0] ? entry[0] : 256;
        const long h = entry[1] ? entry[1] : 256;
        const WORD bits = ReadWord(entry + 6);
        // For a wanted 32x32, both 16x16 and 48x48 are at distance 32, so the one with the higher
        // bit count is taken.
        const long distance = std::labs(w - width) + std::labs(h - height);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && bits > bestBits)) {
            best = i;
            bestDistance = distance;
            bestBits = bits;
        }
    }
    const BYTE* chosen = group.data + kHeader + kEntry * static_cast<size_t>(best);
    // The group holds only descriptions; the pixels are a separate RT_ICON resource whose number
    // is at offset 12 of the entry. That lookup makes its own language choice and sets its own
    // error.
    const WORD id = ReadWord(chosen + 12);
    return FindResourceBytes(module, RT_ICON, MAKEINTRESOURCEW(id), image);
}

// The fields are read strictly in stored order, as each one's position depends on the length of
// those before it. On failure `out` keeps what was read up to then, so it is meaningful only after
// true.
bool ReadDialogTemplate(const void* data, size_t size, DialogTemplate& out) {
    if (data == nullptr)
        return false;
    out = {};
    TemplateReader reader(static_cast<const BYTE*>(data), size);
    if (!reader.Bytes(&out.header, sizeof out.header) || !reader.NameOrNumber(out.menu) ||
        !reader.NameOrNumber(out.className) || !reader.Text(out.title))
        return false;
    // The point size and face name are present only with this style bit; reading them without it
    // would consume the first item's bytes.
    if (out.header.style & DS_SETFONT) {
        if (!reader.Word(out.pointSize) || !reader.Text(out.face))
            return false;
    }
    for (WORD i = 0; i < out.header.cdit; ++i) {
        DialogItem item;
        WORD extra = 0;
        // Every item starts on a 4-byte boundary, but the strings before it can end on any even
        // offset.
        if (!reader.Align4() || !reader.Bytes(&item.header, sizeof item.header) ||
            !reader.NameOrNumber(item.className) || !reader.NameOrNumber(item.title) ||
            !reader.Word(extra))
            return false;
        item.creationData.resize(extra);
        if (extra > 0 && !reader.Bytes(item.creationData.data(), extra))
            return false;
        out.items.push_back(std::move(item));
    }
    return true;
}

bool LoadDialogTemplate(HMODULE module, LPCWSTR name, DialogTemplate& out) {
    ResourceBytes bytes;
    if (!FindResourceBytes(module, RT_DIALOG, name, bytes))
        return false;
    if (!ReadDialogTemplate(bytes.data, bytes.size, out)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace kernel

using namespace kernel;

LANGID GetSystemDefaultLangID() {
    return host::CurrentDeviceModel().languageId;
}

LANGID GetUserDefaultLangID() {
    return GetSystemDefaultLangID();
}

// The public calls order type and name differently: FindResourceW takes the name first,
// FindResourceExW the type. FindEntry wants the type first.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return reinterpret_cast<HRSRC>(const_cast<MODULE_RESOURCE*>(FindEntry(module, type, name, 0)));
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    return reinterpret_cast<HRSRC>(
        const_cast<MODULE_RESOURCE*>(FindEntry(module, type, name, language)));
}

// Nothing is allocated: the HGLOBAL is the address of the resource's bytes, which is why
// LockResource returns it unchanged and FreeResource has nothing to release.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const MODULE_RESOURCE* entry = EntryOf(module, resource);
    if (entry == nullptr)
        return nullptr;
    return const_cast<BYTE*>(entry->data);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

// A result of 0 can mean an empty resource or a failure; only the failure sets
// ERROR_INVALID_HANDLE.
DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const MODULE_RESOURCE* entry = EntryOf(module, resource);
    return entry != nullptr ? entry->size : 0;
}

BOOL FreeResource(HGLOBAL /*data*/) {
    return FALSE;
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The output is set to an empty string, or to a null pointer when `bufferMax` is 0, before the
    // lookup, so later failures leave it defined. In the pointer case `buffer` must have room for
    // a whole pointer.
    if (bufferMax > 0) {
        buffer[0] = u'\0';
    } else {
        const LPCWSTR none = nullptr;
        std::memcpy(buffer, &none, sizeof none);
    }
    if (id > 0xFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    ResourceBytes block;
    // Strings are stored in blocks of 16, numbered from 1: id 100 is in block 100 / 16 + 1 = 7, at
    // index 100 % 16 = 4.
    if (!FindResourceBytes(instance, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), block))
        return 0;
    // Walk to the string: each entry is its length, its characters and a NUL.
    size_t pos = 0;
    for (UINT i = 0;; ++i) {
        if (block.size - pos < 2)
            break;
        const WORD length = ReadWord(block.data + pos);
        // A string of 5 characters takes 2 + 6 * 2 = 14 bytes, and an empty slot still takes 4, so
        // slots without a string keep the later indexes right.
        const size_t entryBytes = 2 + (size_t{length} + 1) * 2;
        if (block.size - pos < entryBytes)
            break;
        if (i == id % 16) {
            const auto* text = reinterpret_cast<LPCWSTR>(block.data + pos + 2);
            // An empty slot counts as a missing string, and the terminator is verified because the
            // pointer form hands out the stored text itself.
            if (length == 0 || ReadWord(block.data + pos + 2 + size_t{length} * 2) != 0)
                break;
            if (bufferMax == 0) {
                const LPCWSTR pointer = text;
                std::memcpy(buffer, &pointer, sizeof pointer);
                return length;
            }
            // Longer strings are cut to leave room for the NUL, and the return value is the cut
            // length. With `bufferMax` 1 that is 0 characters, without an error being set here.
            const int copied = std::min<int>(length, bufferMax - 1);
            std::memcpy(buffer, text, static_cast<size_t>(copied) * sizeof(WCHAR));
            buffer[copied] = u'\0';
            return copied;
        }
        pos += entryBytes;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
}
