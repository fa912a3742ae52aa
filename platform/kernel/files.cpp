// Device files: device paths resolved over the image's file system and the ROM folder, and the
// platform's file calls on top of them.
//
// A device path is looked up component by component in the host folder, without regard to
// case (an exact-case name wins when several exist). Names in \Windows that the image does not
// hold are looked up among the ROM folder's regular files. Symbolic links are never followed:
// a host path always stays inside the image's root or the ROM folder.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_files.h"
#include "kernel.h"
#include "pphost.h"

namespace fs = std::filesystem;

namespace {

// ---- Names ----------------------------------------------------------------------------------

// Strict UTF-16 to UTF-8: an unpaired surrogate makes the name unusable (two device names
// must never map to one host name).
std::optional<std::string> ToHostName(std::u16string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char32_t c = name[i];
        // A high half must have a low half directly behind it, and ++i consumes that low half so
        // that the next round does not take it for a lone one. 0xD83D 0xDE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, which is written as four bytes.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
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
    return out;
}

// Strict UTF-8 to UTF-16; host names that are not valid UTF-8 are invisible to the device.
std::optional<std::u16string> FromHostName(std::string_view name) {
    std::u16string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        auto b = static_cast<unsigned char>(name[i]);
        char32_t c;
        size_t extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // The index of the last continuation byte must lie inside the name. This refuses a name
        // that breaks off in the middle of a character before the loop reads beyond it.
        if (i + extra >= name.size())
            return std::nullopt;
        for (size_t k = 1; k <= extra; ++k) {
            auto t = static_cast<unsigned char>(name[i + k]);
            if ((t & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (t & 0x3F);
        }
        // The smallest code that needs each length, indexed by the number of extra bytes. A longer
        // spelling than necessary is refused: 0xC0 0xAF would decode to 0x2F, which is below 0x80.
        // Without this, two host names could turn into the same device name.
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

// Case folding for name comparison: ASCII, Latin-1, Greek and Cyrillic capitals.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0xC0)
        return c;
    // 0xD7 is the multiplication sign and has no lower case form. The range stops at 0xDE because
    // 0xDF is itself a small letter.
    if (c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    // 0x3A2 is an unassigned place in the Greek capitals and maps to itself.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    // These Cyrillic capitals lie 80 below their small letters, unlike the block above: 0x401
    // becomes 0x451.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    return c;
}

// Builds the key under which names are kept in sets and maps. Fold replaces one unit by one unit,
// so two names have equal keys exactly when SameName accepts them; both must keep using the same
// Fold.
std::u16string FoldName(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out)
        c = Fold(c);
    return out;
}

// Compares in place without building folded copies, since a folder scan calls it for each entry.
// Names of different length cannot match, because folding never changes the length.
bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i]))
            return false;
    }
    return true;
}

// Characters a device file name may not contain. Wildcards are allowed only where a caller
// asks for a pattern.
bool ValidName(std::u16string_view name, bool wildcards) {
    // Empty names and names above 255 UTF-16 units are refused. Separators need no case below,
    // because the components come from a path that was already split at them.
    if (name.empty() || name.size() > 255)
        return false;
    for (char16_t c : name) {
        if (c < 0x20)
            return false;
        switch (c) {
        case u'<':
        case u'>':
        case u':':
        case u'"':
        case u'|':
            return false;
        case u'*':
        case u'?':
            if (!wildcards)
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

// Expects the output of NormalizeDevicePath: one leading backslash, no empty components and no
// trailing separator. It starts behind the leading backslash, so "\Windows\a.txt" gives "Windows"
// and "a.txt", and the root "\" gives an empty list.
std::vector<std::u16string> SplitDevicePath(std::u16string_view normalized) {
    std::vector<std::u16string> parts;
    size_t start = 1;
    while (start < normalized.size()) {
        size_t end = normalized.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = normalized.size();
        parts.emplace_back(normalized.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// ---- ROM folder -----------------------------------------------------------------------------

std::mutex gRomMutex;
// Guarded by gRomMutex, as is the set below. Empty when there is no ROM folder, and lookups then
// see the image alone.
fs::path gRomFolder;

std::set<std::u16string> gRomLeftOut; // folded names of ROM files the device does not hold

// Returns a copy, so that the lock is not held while the caller works on host files and a
// concurrent SetRomFolder cannot change the path under it.
fs::path CurrentRomFolder() {
    std::lock_guard guard(gRomMutex);
    return gRomFolder;
}

// Takes a name in any case and folds it as SetRomLeavesOut folded the list. The test for an empty
// set comes first to spare the folding when the model leaves nothing out.
bool RomLeavesOut(std::u16string_view name) {
    std::lock_guard guard(gRomMutex);
    return !gRomLeftOut.empty() && gRomLeftOut.count(FoldName(name)) != 0;
}

// ---- Lookup ---------------------------------------------------------------------------------

enum class Kind { File, Folder };

// A host entry that was found to be a regular file or a folder. Links and special files never
// become one, because KindOf gives no kind for them.
struct Entry {
    fs::path host;
    Kind kind;
};

// The kind of a host entry, not following links; nothing for links and special files.
std::optional<Kind> KindOf(const fs::path& host) {
    // Uses lstat and not stat, so that a link is seen as a link and dropped. With stat, a link
    // would pass as the file it points to, and that may lie outside the image.
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0)
        return std::nullopt;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return std::nullopt;
}

// Calls `visit(hostName, deviceName)` for each usable entry of a host folder.
template <class Visit>
void ForEachHostEntry(const fs::path& folder, Visit visit) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view hostName = e->d_name;
        if (hostName == "." || hostName == "..")
            continue;
        // A host name that cannot be expressed as a device name is passed over here, so listings
        // and lookups without regard to case both ignore it.
        auto deviceName = FromHostName(hostName);
        if (!deviceName)
            continue;
        // The name is copied into a string because the view points into the directory record,
        // which the next readdir may overwrite.
        visit(std::string(hostName), *deviceName);
    }
    ::closedir(dir);
}

// The child of a host folder whose name matches `name` without regard to case; an exact-case
// match wins, then the smallest host name, so the choice does not depend on folder order.
std::optional<Entry> FindChild(const fs::path& folder, std::u16string_view name, bool filesOnly) {
    // Turns a candidate path into an Entry if it has a usable kind. `filesOnly` is set for the ROM
    // folder, whose subfolders do not exist for the device.
    auto accept = [&](const fs::path& host) -> std::optional<Entry> {
        auto kind = KindOf(host);
        if (!kind || (filesOnly && *kind != Kind::File))
            return std::nullopt;
        return Entry{host, *kind};
    };
    auto hostName = ToHostName(name);
    if (!hostName)
        return std::nullopt;
    // The direct attempt also saves reading the whole folder in the common case of an exact name.
    // If an exact name exists but is a link, the search goes on to names that differ in case.
    if (auto exact = accept(folder / *hostName))
        return exact;
    std::optional<Entry> best;
    std::string bestName;
    ForEachHostEntry(folder, [&](const std::string& candidate, const std::u16string& device) {
        // Cheap name tests come before accept, which needs a call to the host. With "README.TXT"
        // and "Readme.txt" in the folder, a search for "readme.txt" gives "README.TXT", because
        // "E" sorts before "e".
        if (!SameName(device, name) || (best && candidate >= bestName))
            return;
        if (auto entry = accept(folder / candidate)) {
            best = entry;
            bestName = candidate;
        }
    });
    return best;
}

// Looks at the first `count` components only, so the same test serves a path (all its components)
// and its parent (one fewer). The count is tested first, which keeps parts[0] from being read in
// an empty list.
bool IsWindowsFolder(const std::vector<std::u16string>& parts, size_t count) {
    return count == 1 && SameName(parts[0], u"Windows");
}

// A device path resolved to the host.
struct Resolved {
    // The path after NormalizeDevicePath, so callers can compare it with "\" to recognise the root
    // however it was written.
    std::u16string device; // normalised
    fs::path host;         // empty when nothing exists there
    // True when `host` lies in the ROM folder. Such an entry counts as read-only, and the calls
    // that delete, move or change attributes refuse it.
    bool rom = false;
    bool folder = false;
    // When nothing exists: ERROR_FILE_NOT_FOUND when the parent folder exists,
    // ERROR_PATH_NOT_FOUND when it does not, ERROR_INVALID_NAME for an unusable name.
    DWORD error = ERROR_SUCCESS;
    fs::path parentHost;          // the parent folder in the image, when it exists there
    std::u16string leaf;          // the last component as given
    bool parentIsWindows = false; // the parent is \Windows (where the ROM appears)
};

// Resolves a device path. With `pattern` the last component may hold wildcards (it is then
// not looked up).
Resolved Resolve(std::u16string_view path, bool pattern = false) {
    Resolved r;
    r.device = kernel::NormalizeDevicePath(path);
    auto parts = SplitDevicePath(r.device);
    // All components are checked before the host is touched, so an unusable name anywhere gives
    // ERROR_INVALID_NAME even if an earlier folder does not exist. Wildcards pass in the last
    // component only, and only for a pattern.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!ValidName(parts[i], pattern && i + 1 == parts.size())) {
            r.error = ERROR_INVALID_NAME;
            return r;
        }
    }
    const fs::path root = kernel::ImageRoot();
    // The root has no name to look up. It resolves to the image's root folder, with an empty leaf
    // and an empty parentHost, and is missing only while no image is open.
    if (parts.empty()) {
        if (root.empty()) {
            r.error = ERROR_PATH_NOT_FOUND;
        } else {
            r.host = root;
            r.folder = true;
        }
        return r;
    }
    r.leaf = parts.back();
    r.parentIsWindows = IsWindowsFolder(parts, parts.size() - 1);
    fs::path current = root;
    // Walks down to the parent folder. A component that is missing or is a file empties `current`,
    // which ends the loop and leaves parentHost empty. Without an open image `current` is empty
    // from the start.
    for (size_t i = 0; i + 1 < parts.size() && !current.empty(); ++i) {
        auto child = FindChild(current, parts[i], false);
        current = child && child->kind == Kind::Folder ? child->host : fs::path();
    }
    if (!current.empty()) {
        r.parentHost = current;
        if (!pattern) {
            if (auto child = FindChild(current, r.leaf, false)) {
                r.host = child->host;
                r.folder = child->kind == Kind::Folder;
                return r;
            }
        }
    }
    // The image was searched first, so a file stored there hides a ROM file of the same name. This
    // step does not depend on parentHost: ROM files are found even if the image has no \Windows
    // folder.
    if (r.parentIsWindows && !pattern) {
        auto romFolder = CurrentRomFolder();
        if (!romFolder.empty()) {
            auto child = FindChild(romFolder, r.leaf, true);
            if (child && !RomLeavesOut(r.leaf)) {
                r.host = child->host;
                r.rom = true;
                return r;
            }
        }
    }
    // The distinction matters to the creating calls: ERROR_FILE_NOT_FOUND means that the parent
    // exists in the image and the leaf can be made there, anything else means that it cannot.
    r.error = r.parentHost.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    return r;
}

// ---- Attribute side store -------------------------------------------------------------------

constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// Attributes by host path relative to the image root ("Windows/a.txt"). Entries exist only
// for files with stored attributes; the file `Attributes.txt` of the image mirrors the map
// after every change.
struct AttributeStore {
    // Guards the other three members. They belong together, as the keys in `flags` only have a
    // meaning relative to `root`.
    std::mutex mutex;
    fs::path file;
    fs::path root;
    std::map<std::string, DWORD> flags;
};

// Constructed on first use, which the language makes happen once even when several threads arrive
// together.
AttributeStore& Attributes() {
    static AttributeStore store;
    return store;
}

// Call with the store's mutex held. With the root "/img/root", the host path
// "/img/root/Windows/a.txt" gives "Windows/a.txt". An empty result means that no image is open or
// that the path is the root itself or lies outside it; callers then store nothing.
std::string StoreKey(const AttributeStore& store, const fs::path& host) {
    if (store.root.empty())
        return {};
    auto relative = host.lexically_relative(store.root).generic_string();
    return relative.empty() || relative == "." || relative.starts_with("..") ? std::string()
                                                                             : relative;
}

// Writes the store with the lock held (temporary file, then rename).
void SaveAttributes(const AttributeStore& store) {
    if (store.file.empty())
        return;
    // The temporary file is written next to the final one, so the rename stays within one file
    // system and replaces the old content in a single step. A failed write leaves the earlier
    // Attributes.txt in place.
    const fs::path temporary = store.file.string() + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out)
        return;
    bool ok = true;
    for (const auto& [key, value] : store.flags)
        ok = ok && std::fprintf(out, "%08X\t%s\n", static_cast<unsigned>(value), key.c_str()) > 0;
    // fclose writes out the buffered rest and can fail where the prints did not, so its result
    // counts. It stands first in the expression because the file must be closed even after a
    // failed print.
    ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), store.file.c_str()) != 0)
        std::remove(temporary.c_str());
}

// Gives 0 for a path without an entry. A path that has no key also ends there, since no entry is
// ever stored under an empty key.
DWORD StoredAttributes(const fs::path& host) {
    auto& store = Attributes();
    std::lock_guard guard(store.mutex);
    auto it = store.flags.find(StoreKey(store, host));
    return it == store.flags.end() ? 0 : it->second;
}

void StoreAttributes(const fs::path& host, DWORD flags) {
    auto& store = Attributes();
    std::lock_guard guard(store.mutex);
    auto key = StoreKey(store, host);
    if (key.empty())
        return;
    flags &= kStoredAttributes;
    // Zero flags are expressed by having no entry. If there was none to erase, nothing changed and
    // the file is not written again.
    if (flags)
        store.flags[key] = flags;
    else if (store.flags.erase(key) == 0)
        return;
    SaveAttributes(store);
}

// Removes the entries of `host` and of everything below it; with `to`, moves them there.
void MoveAttributes(const fs::path& host, const fs::path* to) {
    auto& store = Attributes();
    std::lock_guard guard(store.mutex);
    auto key = StoreKey(store, host);
    if (key.empty())
        return;
    // The target stays empty when there is no `to`, and the collected entries are then simply
    // dropped.
    auto target = to ? StoreKey(store, *to) : std::string();
    std::vector<std::pair<std::string, DWORD>> moved;
    for (auto it = store.flags.begin(); it != store.flags.end();) {
        const std::string& k = it->first;
        // Matches the entry itself or a path below it. The test for "/" right behind the key keeps
        // "Docs2/a.txt" from being taken for a child of "Docs".
        if (k == key || (k.size() > key.size() && k.starts_with(key) && k[key.size()] == '/')) {
            // Keeps only the part behind the key: moving "Docs" to "Files" turns "Docs/a.txt" into
            // the suffix "/a.txt" and later into "Files/a.txt". The new keys are inserted after
            // the loop so that the walk does not meet its own insertions.
            moved.emplace_back(k.substr(key.size()), it->second);
            it = store.flags.erase(it);
        } else {
            ++it;
        }
    }
    if (moved.empty())
        return;
    if (!target.empty()) {
        for (auto& [suffix, value] : moved)
            store.flags[target + suffix] = value;
    }
    SaveAttributes(store);
}

} // namespace

// ---- Device paths ---------------------------------------------------------------------------

namespace kernel {

// Replaces the earlier list as a whole. The folded set is built before the lock is taken, so
// lookups wait only for the final move.
void SetRomLeavesOut(const std::vector<std::u16string>& names) {
    std::set<std::u16string> folded;
    for (const auto& name : names)
        folded.insert(FoldName(name));
    std::lock_guard guard(gRomMutex);
    gRomLeftOut = std::move(folded);
}

// Works on the text alone and does not ask whether anything exists. Both slashes separate, empty
// and "." components vanish, and ".." removes the component before it: "a/./b/../c" becomes
// "\a\c". The result starts with a backslash, also for a relative path, and an empty path becomes
// "\".
std::u16string NormalizeDevicePath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        if (part == u"..") {
            // A ".." at the top has nothing to remove and is dropped, so a path can never climb
            // above the root: "\..\..\a" becomes "\a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string out;
    for (auto part : parts) {
        out += u'\\';
        out += part;
    }
    return out.empty() ? std::u16string(u"\\") : out;
}

// Gives an empty path when nothing exists there. The result may be a file of the ROM folder; use
// IsRomPath to tell, or CreationHostPath for a place to write to.
fs::path FindHostPath(std::u16string_view devicePath) {
    return Resolve(devicePath).host;
}

// Gives the host path to write a device file to: the existing entry with the case it has on the
// host, or a new name under an existing parent. It is empty for the root, a ROM file, a missing
// parent and an unusable name.
fs::path CreationHostPath(std::u16string_view devicePath) {
    auto r = Resolve(devicePath);
    if (r.rom)
        return {};
    if (!r.host.empty())
        return r.device == u"\\" ? fs::path() : r.host;
    if (r.error != ERROR_FILE_NOT_FOUND)
        return {};
    auto hostName = ToHostName(r.leaf);
    return hostName ? r.parentHost / *hostName : fs::path();
}

// False when the image holds an entry of the same name in \Windows, because that entry hides the
// ROM file.
bool IsRomPath(std::u16string_view devicePath) {
    return Resolve(devicePath).rom;
}

void LoadFileAttributes(const fs::path& imageFolder) {
    auto& store = Attributes();
    std::lock_guard guard(store.mutex);
    store.flags.clear();
    // Both paths are set before the file is opened. An image without an Attributes.txt thus starts
    // with an empty store that still works, and the first stored attribute creates the file.
    store.file = imageFolder / "Attributes.txt";
    store.root = imageFolder / "root";
    FILE* in = std::fopen(store.file.c_str(), "rb");
    if (!in)
        return;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        std::string_view text = line;
        if (text.ends_with('\n'))
            text.remove_suffix(1);
        auto tab = text.find('\t');
        // A line is eight hexadecimal digits, a tab and a non-empty key, as SaveAttributes prints
        // it. "00000001", a tab and "Windows/a.txt" marks that file read-only.
        if (tab != 8 || tab + 1 >= text.size())
            continue; // not a line this store wrote
        char* end = nullptr;
        std::string hex(text.substr(0, 8));
        unsigned long value = std::strtoul(hex.c_str(), &end, 16);
        // All eight characters must be digits that strtoul accepts. A value without a storable
        // flag is skipped too, which keeps the rule that an entry in the map never has zero flags.
        if (end != hex.c_str() + 8 || (value & kStoredAttributes) == 0)
            continue;
        store.flags[std::string(text.substr(9))] = static_cast<DWORD>(value) & kStoredAttributes;
    }
    std::fclose(in);
}

// With the root empty, StoreKey gives no keys, so attribute calls that come after the image closed
// change nothing and write no file.
void ForgetFileAttributes() {
    auto& store = Attributes();
    std::lock_guard guard(store.mutex);
    store.flags.clear();
    store.file.clear();
    store.root.clear();
}

} // namespace kernel

namespace host {

void SetRomFolder(const fs::path& folder) {
    std::lock_guard guard(gRomMutex);
    gRomFolder = folder;
}

fs::path RomFolder() {
    return CurrentRomFolder();
}

fs::path HostPathOf(std::u16string_view devicePath) {
    return kernel::FindHostPath(devicePath);
}

} // namespace host

// ---- File calls -----------------------------------------------------------------------------

namespace {

// An open file. The host descriptor's own position is the file pointer; `mutex` keeps a seek
// and the read or write after it together when several threads share a handle.
class FileObject final : public kernel::Object {
  public:
    // Takes over the descriptor, which the destructor closes; the caller must not close it as
    // well. The access flags are those asked for when the file was opened and do not change
    // afterwards.
    FileObject(int fd, bool canRead, bool canWrite)
        : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
    ~FileObject() override { ::close(fd_); }
    // A copy would hold the same descriptor, and the second destructor would close a number that
    // may already belong to another file.
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int fd() const { return fd_; }
    // ReadFile and WriteFile check these before they touch the descriptor, so a handle without the
    // needed access gives ERROR_ACCESS_DENIED and the file position stays.
    bool canRead() const { return canRead_; }
    bool canWrite() const { return canWrite_; }
    std::mutex& mutex() { return mutex_; }

  private:
    int fd_;
    bool canRead_;
    bool canWrite_;
    std::mutex mutex_;
};

// A directory listing taken when the search starts.
class FindObject final : public kernel::Object {
  public:
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries_(std::move(entries)) {}
    // Copies the next entry; false at the end.
    bool Next(WIN32_FIND_DATAW* data) {
        // Threads that share a search handle each get a different entry, because reading and
        // advancing the index happen under one lock.
        std::lock_guard guard(mutex_);
        if (next_ >= entries_.size())
            return false;
        *data = entries_[next_++];
        return true;
    }

  private:
    std::mutex mutex_;
    std::vector<WIN32_FIND_DATAW> entries_;
    size_t next_ = 0;
};

// Translates a host error for SetLastError; codes without a case count as denied access. EEXIST
// means an existing file here, so calls for which it means something else, such as MoveFileW and
// the folder calls, test for it before they come here.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_INVALID_NAME;
    case ENOSPC:
    case EIO:
        return ERROR_CANTWRITE;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// Sets the error and hands back the caller's failure value, so that a call can fail in one return
// statement. The type follows the argument: FALSE, INVALID_HANDLE_VALUE or a DWORD constant.
template <class T>
T Fail(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// The attributes the device reports for a resolved, existing entry.
DWORD AttributesOf(const Resolved& r) {
    if (r.rom)
        return FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_READONLY;
    DWORD flags = StoredAttributes(r.host);
    if (r.folder)
        return FILE_ATTRIBUTE_DIRECTORY | flags;
    // FILE_ATTRIBUTE_NORMAL stands for "no other attribute" and is therefore reported only when
    // nothing is stored. A folder never gets it, as it has the directory flag.
    return flags ? flags : FILE_ATTRIBUTE_NORMAL;
}

// The host's own permissions are not considered here; read-only is what the attribute store or the
// ROM says. Calls that would change or delete a file's content ask this first.
bool IsReadOnly(const Resolved& r) {
    return r.rom || (AttributesOf(r) & FILE_ATTRIBUTE_READONLY);
}

// Resolves a caller's path argument; false (error set) when it is null.
bool ResolveArgument(LPCWSTR path, Resolved& r) {
    if (!path)
        return Fail(ERROR_INVALID_PARAMETER, false);
    r = Resolve(path);
    return true;
}

// Resolves an existing entry; false (error set) when there is none.
bool ResolveExisting(LPCWSTR path, Resolved& r) {
    if (!ResolveArgument(path, r))
        return false;
    if (r.host.empty())
        return Fail(r.error, false);
    return true;
}

// Host time in FILETIME units (100 ns since 1601).
FILETIME ToFileTime(const timespec& time) {
    // The seconds from 1601 to 1970. The start of 1970 thus becomes 116444736000000000 ticks,
    // which is then split into two 32-bit halves.
    constexpr uint64_t kUnixEpoch = 11644473600ull;
    uint64_t ticks = (static_cast<uint64_t>(time.tv_sec) + kUnixEpoch) * 10000000ull +
                     static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool FillFindData(const Resolved& entry, std::u16string_view name, WIN32_FIND_DATAW& data) {
    struct stat st {};
    // The name needs room for its closing zero, so MAX_PATH - 1 units are the limit. It also fails
    // if the entry disappeared since the folder was read; the search then leaves the entry out.
    if (name.size() >= MAX_PATH || ::lstat(entry.host.c_str(), &st) != 0)
        return false;
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = AttributesOf(entry);
    data.ftCreationTime = ToFileTime(st.st_ctim);
    data.ftLastAccessTime = ToFileTime(st.st_atim);
    data.ftLastWriteTime = ToFileTime(st.st_mtim);
    if (!entry.folder) {
        auto size = static_cast<uint64_t>(st.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::copy(name.begin(), name.end(), data.cFileName);
    data.cFileName[name.size()] = 0;
    return true;
}

// Wildcard match without regard to case: "*" any run, "?" one character.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
    // Remembers the latest "*" and the place in the name where its run ends. On a mismatch the run
    // grows by one and matching resumes behind the star. For "*.txt" and "a.b.txt" the star first
    // takes "a", fails at "b", grows to "a.b" and then matches ".txt". Going back to the latest
    // star is enough, so no recursion is needed.
    size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up; what is left of the pattern may only be stars, which match an empty
    // run.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// A trailing ".*" also matches names without an extension, so "*.*" lists everything.
bool MatchPattern(std::u16string_view pattern, std::u16string_view name) {
    if (MatchWildcard(pattern, name))
        return true;
    // For "*.*" and the name "README" the first match fails for want of a dot. Without its last
    // two characters the pattern is "*", which matches. In the same way "a.*" also finds "a".
    return pattern.size() >= 2 && pattern.ends_with(u".*") &&
           MatchWildcard(pattern.substr(0, pattern.size() - 2), name);
}

// Copies the bytes of one open host file into another.
bool CopyContents(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        // write may take fewer bytes than offered, so the rest is offered again from where it
        // stopped. An interrupted call is repeated and does not count as a failure.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
    }
}

} // namespace

// Resolves the path, then takes one of two ways: an existing entry is opened after its kind and
// attributes are checked, a missing one is created if the mode allows it. The share mode, the
// security attributes and the template file are ignored. A failure returns INVALID_HANDLE_VALUE,
// not null, with the last error set.
HANDLE CreateFileW(LPCWSTR fileName, DWORD access, DWORD /*shareMode*/,
                   LPSECURITY_ATTRIBUTES /*attributes*/, DWORD creation, DWORD flags,
                   HANDLE /*templateFile*/) {
    kernel::CheckAlive();
    if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    const bool wantRead = access & GENERIC_READ;
    const bool wantWrite = access & GENERIC_WRITE;
    if (creation == TRUNCATE_EXISTING && !wantWrite)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    Resolved r;
    if (!ResolveArgument(fileName, r))
        return INVALID_HANDLE_VALUE;
    int mode = wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    // O_NOFOLLOW makes the open fail if the last component has become a link since Resolve looked
    // at it.
    mode |= O_CLOEXEC | O_NOFOLLOW;
    const bool truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
    int fd = -1;
    bool existed = false;
    if (!r.host.empty()) {
        if (r.folder)
            return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        if (creation == CREATE_NEW)
            return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
        // Truncating destroys the content, so it counts as writing even when the caller asked for
        // read access only.
        if ((wantWrite || truncate) && IsReadOnly(r))
            return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        fd = ::open(r.host.c_str(), mode | (truncate ? O_TRUNC : 0));
        existed = true;
    } else {
        if (r.error != ERROR_FILE_NOT_FOUND)
            return Fail(r.error, INVALID_HANDLE_VALUE);
        if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING)
            return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        // Only OPEN_ALWAYS, CREATE_NEW and CREATE_ALWAYS get here, with a parent folder that
        // exists in the image. A name with a lone surrogate has no host form and is refused.
        auto hostName = ToHostName(r.leaf);
        if (!hostName)
            return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
        const fs::path host = r.parentHost / *hostName;
        // With O_EXCL the call fails if the name has appeared since it was resolved, and the
        // caller gets ERROR_FILE_EXISTS instead of a file it did not make.
        fd = ::open(host.c_str(), mode | O_CREAT | O_EXCL, 0644);
        // Stored even when no flags are given: that removes an entry which an earlier file of the
        // same path may have left behind.
        if (fd >= 0)
            StoreAttributes(host, flags & kStoredAttributes);
    }
    if (fd < 0)
        return Fail(ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    HANDLE handle = kernel::AddHandle(std::make_shared<FileObject>(fd, wantRead, wantWrite));
    // For these two modes a success with an existing file leaves ERROR_ALREADY_EXISTS as the last
    // error, which is how the caller learns that the file was there. It is set after AddHandle so
    // that nothing later in this call replaces it.
    const bool reportExisting = existed && (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Reads until the buffer is full or the file ends. At the end of the file it succeeds with a count
// of 0 or of what was left, so the caller must look at the count and not at the return value.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPVOID /*overlapped*/) {
    kernel::CheckAlive();
    if (read)
        *read = 0;
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return FALSE;
    if (!object->canRead())
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!buffer && toRead > 0)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::lock_guard guard(object->mutex());
    DWORD done = 0;
    // One read may deliver less than asked for. Only a result of zero means the end of the file;
    // an interrupted call is repeated.
    while (done < toRead) {
        ssize_t got = ::read(object->fd(), static_cast<char*>(buffer) + done, toRead - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(ErrorFromErrno(errno), FALSE);
        if (got == 0)
            break;
        done += static_cast<DWORD>(got);
    }
    if (read)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPVOID /*overlapped*/) {
    kernel::CheckAlive();
    if (written)
        *written = 0;
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return FALSE;
    if (!object->canWrite())
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (!buffer && toWrite > 0)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    std::lock_guard guard(object->mutex());
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t put =
            ::write(object->fd(), static_cast<const char*>(buffer) + done, toWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // Part of the data may be in the file already when a later write fails, so the count
            // says how much, although the call returns FALSE.
            if (written)
                *written = done;
            return Fail(ErrorFromErrno(errno), FALSE);
        }
        done += static_cast<DWORD>(put);
    }
    if (written)
        *written = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return INVALID_FILE_SIZE;
    // Asks for the size through the descriptor, which leaves the file position alone; the object's
    // mutex is therefore not needed.
    struct stat st {};
    if (::fstat(object->fd(), &st) != 0)
        return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
    auto size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS); // a size whose low part is INVALID_FILE_SIZE is no failure
    return static_cast<DWORD>(size);
}

// Moves the host descriptor's position, which the next ReadFile or WriteFile on this handle uses.
// A target before the start of the file fails with ERROR_INVALID_PARAMETER and leaves the position
// where it was.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return INVALID_SET_FILE_POINTER;
    int whence;
    switch (method) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    }
    // Without a high part the distance is a signed 32-bit value; with it, the two form one
    // signed 64-bit distance.
    int64_t move = distance;
    // The low part goes through uint32_t so that its sign does not spread into the high half. A
    // high part of -1 with a low part of -16 gives -16; a high part of 1 with a low part of 0
    // gives 4294967296.
    if (distanceHigh)
        move = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));
    std::lock_guard guard(object->mutex());
    off_t position = ::lseek(object->fd(), static_cast<off_t>(move), whence);
    if (position < 0)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    // A valid position can have a low half equal to INVALID_SET_FILE_POINTER, and the cleared
    // error is what tells it from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

// Makes the current file position the new end: the file is cut there, or grows with zero bytes if
// the position lies beyond the end. The mutex keeps another thread from moving the position
// between the two calls.
BOOL SetEndOfFile(HANDLE file) {
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return FALSE;
    if (!object->canWrite())
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    std::lock_guard guard(object->mutex());
    off_t position = ::lseek(object->fd(), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(object->fd(), position) != 0)
        return Fail(ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    auto object = kernel::Lookup<FileObject>(file);
    if (!object)
        return FALSE;
    // EINVAL means that the host cannot synchronise this kind of descriptor, and is not treated as
    // a failure.
    if (::fsync(object->fd()) != 0 && errno != EINVAL)
        return Fail(ErrorFromErrno(errno), FALSE);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName) {
    kernel::CheckAlive();
    Resolved r;
    if (!ResolveExisting(fileName, r))
        return FALSE;
    if (r.folder || IsReadOnly(r))
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (::unlink(r.host.c_str()) != 0)
        return Fail(ErrorFromErrno(errno), FALSE);
    // Dropped only after the file is gone, so a failed deletion keeps its attributes. An entry
    // left behind would otherwise pass to a new file of the same name.
    MoveAttributes(r.host, nullptr);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR newFile, BOOL failIfExists) {
    kernel::CheckAlive();
    Resolved source, target;
    if (!ResolveExisting(existing, source) || !ResolveArgument(newFile, target))
        return FALSE;
    if (source.folder)
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    // An existing target keeps its host name and so its case; a new one gets the name as the
    // caller wrote it.
    fs::path targetHost = target.host;
    if (!targetHost.empty()) {
        if (failIfExists)
            return Fail(ERROR_FILE_EXISTS, FALSE);
        // Copying a file onto itself would truncate the source before reading it.
        if (target.folder || IsReadOnly(target) || targetHost == source.host)
            return Fail(ERROR_ACCESS_DENIED, FALSE);
    } else {
        if (target.error != ERROR_FILE_NOT_FOUND)
            return Fail(target.error, FALSE);
        auto hostName = ToHostName(target.leaf);
        if (!hostName)
            return Fail(ERROR_INVALID_NAME, FALSE);
        targetHost = target.parentHost / *hostName;
    }
    // The source is opened first. If that fails, the target has been neither created nor
    // truncated.
    int from = ::open(source.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (from < 0)
        return Fail(ErrorFromErrno(errno), FALSE);
    int to =
        ::open(targetHost.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (to < 0) {
        // Saved at once, because the close that follows may overwrite errno.
        DWORD error = ErrorFromErrno(errno);
        ::close(from);
        return Fail(error, FALSE);
    }
    bool copied = CopyContents(from, to);
    int copyErrno = errno;
    ::close(from);
    // Some file systems report a failed write only at the close, so its result decides as well. It
    // stands first so that the descriptor is closed even after a failed copy.
    copied = ::close(to) == 0 && copied;
    if (!copied)
        return Fail(ErrorFromErrno(copyErrno), FALSE);
    // The copy carries the source's attributes; a ROM module's copy is an ordinary file.
    StoreAttributes(targetHost, source.rom ? 0 : StoredAttributes(source.host));
    return TRUE;
}

// Renames files and folders within the image. An existing target is an error and is never
// replaced, except when it is the source itself under another case, as in "\a.txt" to "\A.txt".
// The host rename comes first and the stored attributes follow only when it has worked.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR newFile) {
    kernel::CheckAlive();
    Resolved source, target;
    if (!ResolveExisting(existing, source) || !ResolveArgument(newFile, target))
        return FALSE;
    if (source.rom || source.device == u"\\")
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    fs::path targetHost;
    if (!target.host.empty()) {
        // Only a change of case of the same entry may name an existing target.
        if (target.host != source.host)
            return Fail(ERROR_ALREADY_EXISTS, FALSE);
        auto hostName = ToHostName(target.leaf);
        if (!hostName)
            return Fail(ERROR_INVALID_NAME, FALSE);
        // The host path is built from the name as the caller wrote it, not from the entry that was
        // found, because the new case is the purpose of the call.
        targetHost = target.parentHost / *hostName;
    } else {
        if (target.error != ERROR_FILE_NOT_FOUND)
            return Fail(target.error, FALSE);
        auto hostName = ToHostName(target.leaf);
        if (!hostName)
            return Fail(ERROR_INVALID_NAME, FALSE);
        targetHost = target.parentHost / *hostName;
    }
    // Source and target have the same spelling, so there is nothing to rename and the call
    // succeeds.
    if (targetHost == source.host)
        return TRUE;
    if (source.folder) {
        // A folder cannot move into itself.
        auto inside = targetHost.lexically_relative(source.host);
        // The target's path relative to the source starts with ".." unless it lies inside: moving
        // "\a" to "\a\b" gives "b" and is refused, moving it to "\c" gives "../c" and goes on.
        if (!inside.empty() && *inside.begin() != "..")
            return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (::renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, targetHost.c_str(),
                    RENAME_NOREPLACE) != 0) {
        // Some file systems lack the no-replace form; the target was checked above.
        if (errno != EINVAL && errno != ENOSYS)
            return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno), FALSE);
        if (::rename(source.host.c_str(), targetHost.c_str()) != 0)
            return Fail(ErrorFromErrno(errno), FALSE);
    }
    // For a folder this also carries over the entries of everything below it.
    MoveAttributes(source.host, &targetHost);
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
    kernel::CheckAlive();
    Resolved r;
    if (!ResolveArgument(path, r))
        return FALSE;
    // Also true for a ROM file of that name in \Windows, so a folder cannot take the name of a
    // file the device already shows.
    if (!r.host.empty())
        return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (r.error != ERROR_FILE_NOT_FOUND)
        return Fail(r.error, FALSE);
    auto hostName = ToHostName(r.leaf);
    if (!hostName)
        return Fail(ERROR_INVALID_NAME, FALSE);
    const fs::path host = r.parentHost / *hostName;
    if (::mkdir(host.c_str(), 0755) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno), FALSE);
    // A new folder starts without attributes, even if the store still has an entry for this path.
    StoreAttributes(host, 0);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    kernel::CheckAlive();
    Resolved r;
    if (!ResolveExisting(path, r))
        return FALSE;
    // The root and \Windows (which holds the ROM) stay.
    const auto parts = SplitDevicePath(r.device);
    // Files are refused here as well, with the same error; DeleteFileW is the call for them.
    if (!r.folder || parts.empty() || IsWindowsFolder(parts, parts.size()))
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    // rmdir takes empty folders only, and hosts report a full one as either EEXIST or ENOTEMPTY;
    // both become ERROR_DIR_NOT_EMPTY. Host entries that the device cannot see, such as links,
    // also keep a folder from being empty.
    if (::rmdir(r.host.c_str()) != 0)
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno), FALSE);
    MoveAttributes(r.host, nullptr);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    Resolved r;
    if (!ResolveExisting(fileName, r))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(r);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER totalBytes,
                         PULARGE_INTEGER totalFree) {
    kernel::CheckAlive();
    Resolved r;
    if (!ResolveExisting(folder, r))
        return FALSE;
    if (!r.folder && !r.rom)
        return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    // What the image's files take: every regular file under the root, links not followed.
    ULONGLONG used = 0;
    std::error_code error;
    const fs::path root = kernel::ImageRoot();
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            used += static_cast<ULONGLONG>(st.st_size);
    }
    const ULONGLONG total = host::CurrentDeviceModel().storageBytes;
    const ULONGLONG free = used < total ? total - used : 0;
    if (freeToCaller)
        freeToCaller->QuadPart = free;
    if (totalBytes)
        totalBytes->QuadPart = total;
    if (totalFree)
        totalFree->QuadPart = free;
    return TRUE;
}

BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes) {
    kernel::CheckAlive();
    Resolved r;
    if (!ResolveExisting(fileName, r))
        return FALSE;
    if (r.rom)
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (r.device == u"\\")
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    // Replaces the stored set rather than adding to it. Flags outside the four storable ones are
    // dropped, so FILE_ATTRIBUTE_NORMAL alone removes the entry.
    StoreAttributes(r.host, attributes & kStoredAttributes);
    return TRUE;
}

// Collects the complete listing up front, hands out its first entry and keeps the rest in a
// FindObject for FindNextFileW. Files made or deleted later do not change a running search. The
// caller ends the search with FindClose.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    kernel::CheckAlive();
    if (!pattern || !data)
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    Resolved folder = Resolve(pattern, true);
    if (folder.error == ERROR_INVALID_NAME)
        return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
    if (folder.leaf.empty()) // the root itself is no entry of a folder
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    const fs::path romFolder = folder.parentIsWindows ? CurrentRomFolder() : fs::path();
    // The image may lack \Windows while a ROM folder is set; the listing then consists of ROM
    // files alone. Only when neither source exists is the path itself missing.
    if (folder.parentHost.empty() && romFolder.empty())
        return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);

    // The image's entries, then the ROM modules whose names the image does not hold.
    std::map<std::u16string, WIN32_FIND_DATAW> found; // by folded name: sorted, unique
    auto add = [&](const fs::path& host, const std::u16string& name, bool rom) {
        if (!MatchPattern(folder.leaf, name))
            return;
        auto key = FoldName(name);
        // The first entry under a folded name stays. The image is read before the ROM folder, so
        // an image file hides a ROM file of the same name, just as in Resolve.
        if (found.count(key))
            return;
        auto kind = KindOf(host);
        if (!kind || (rom && *kind != Kind::File))
            return;
        Resolved entry;
        entry.host = host;
        entry.rom = rom;
        entry.folder = *kind == Kind::Folder;
        WIN32_FIND_DATAW record;
        if (FillFindData(entry, name, record))
            found.emplace(std::move(key), record);
    };
    if (!folder.parentHost.empty()) {
        ForEachHostEntry(folder.parentHost,
                         [&](const std::string& hostName, const std::u16string& name) {
                             add(folder.parentHost / hostName, name, false);
                         });
    }
    if (!romFolder.empty()) {
        ForEachHostEntry(romFolder, [&](const std::string& hostName, const std::u16string& name) {
            if (!RomLeavesOut(name))
                add(romFolder / hostName, name, true);
        });
    }
    // An existing folder without a matching entry gives ERROR_FILE_NOT_FOUND, so a search handle
    // is only made when there is something to return.
    if (found.empty())
        return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    std::vector<WIN32_FIND_DATAW> entries;
    entries.reserve(found.size());
    for (auto& [key, record] : found)
        entries.push_back(record);
    *data = entries.front();
    auto search = std::make_shared<FindObject>(std::move(entries));
    WIN32_FIND_DATAW skipped;
    // The first entry has already gone to the caller, so the search is moved past it; otherwise
    // the first FindNextFileW would deliver it again.
    search->Next(&skipped);
    return kernel::AddHandle(std::move(search));
}

// The end of the listing is reported as FALSE with ERROR_NO_MORE_FILES, which is how a caller
// tells it from a bad argument. The handle stays open until FindClose.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    auto search = kernel::Lookup<FindObject>(find);
    if (!search)
        return FALSE;
    if (!data)
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    if (!search->Next(data))
        return Fail(ERROR_NO_MORE_FILES, FALSE);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    // The lookup asks for a FindObject, so a handle of another kind, such as an open file, is not
    // closed through this call.
    if (!kernel::Lookup<FindObject>(find))
        return FALSE;
    // The handle can still be gone by now if another thread closed it after the lookup, and that
    // is reported as an invalid handle.
    return kernel::RemoveHandle(find) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}
