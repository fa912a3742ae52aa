// What the registry's two files share: the in-memory key tree behind the Reg* calls
// (registry.cpp) and the REGEDIT4 text form that imports and exports it (regfile.cpp).
//
// One tree per host process (the device). Every function here except `TreeMutex` expects the
// tree's mutex to be held by the caller. Keys are shared so that an open handle keeps its key
// alive after the key is deleted; a deleted key is detached from the tree and marked, and
// every later call through such a handle fails with ERROR_KEY_DELETED.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "windows.h"

namespace kernel::registry {

// Longest key name component and value name, in characters.
inline constexpr size_t kMaxNameLength = 255;
// Largest value, in bytes. Far above anything the device stores; bounds what a malformed or
// hostile .reg file or caller can make the device hold.
inline constexpr DWORD kMaxValueSize = 1u << 20;
// Deepest key below a root. Bounds path lengths and the depth of the tree's destruction.
inline constexpr size_t kMaxDepth = 512;
// What a key and a value count towards the registry's size besides their names and data
// (host::kRegistryMaxSize): the bookkeeping a key or value costs the device whatever its name.
inline constexpr size_t kKeyOverhead = 32;
inline constexpr size_t kValueOverhead = 16;

struct Value {
    std::u16string name; // as first created ("" is the unnamed value)
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key : std::enable_shared_from_this<Key> {
    std::u16string name;   // as created; roots carry their full name
    Key* parent = nullptr; // null for roots and for deleted keys
    bool deleted = false;
    // Characters of the path below the root ("Software\\Demo"); 0 for roots.
    size_t pathLength = 0;
    FILETIME lastWrite{};
    // Both in creation order; the maps index them by case-folded name.
    std::vector<std::shared_ptr<Key>> subkeys;
    std::vector<Value> values;
    std::unordered_map<std::u16string, Key*> subkeyIndex;
    std::unordered_map<std::u16string, size_t> valueIndex;
};

// The four roots, in the order of their predefined handles. They always exist.
inline constexpr size_t kRootCount = 4;
inline constexpr std::array<std::u16string_view, kRootCount> kRootNames = {
    u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};

std::mutex& TreeMutex();
Key& Root(size_t index);
// The root whose full or short name (HKCR, HKCU, HKLM, HKU) is `name`, any case; null if none.
Key* RootNamed(std::u16string_view name);

// Names are folded with the platform's `towlower` for lookups.
std::u16string Fold(std::u16string_view name);
// A name may hold no control character (< 0x20) but the tab and no unpaired surrogate, so that
// it can be written into the registry's text file and read back unchanged (registry editors
// take tabs in names). Key names are also 1 to 255 characters without "\"; value names 0 to 255.
bool ValidKeyName(std::u16string_view name);
bool ValidValueName(std::u16string_view name);

// Splits a subkey path into its names: one leading and one trailing "\" are ignored, every
// name must be valid. ERROR_INVALID_PARAMETER otherwise. An empty path gives no names.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string_view>& names);

Key* FindSubkey(const Key& key, std::u16string_view name);
Key* FindPath(Key& from, std::span<const std::u16string_view> names);
// Creates every missing key along the path. ERROR_INVALID_PARAMETER when the result would lie
// deeper than kMaxDepth, ERROR_NOT_ENOUGH_MEMORY when the new keys would take the registry past
// its bounds; nothing is created then.
LONG CreatePath(Key& from, std::span<const std::u16string_view> names, Key*& result, bool& created);
// Detaches a key (never a root) with its subtree and marks every key of it deleted.
void DeleteKey(Key& key);

const Value* FindValue(const Key& key, std::u16string_view name);
// Sets or replaces a value (in place, keeping its position). ERROR_INVALID_PARAMETER for an
// invalid name or data over kMaxValueSize, ERROR_NOT_ENOUGH_MEMORY when the registry would pass
// its bounds; the value is unchanged then.
LONG SetValue(Key& key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
bool DeleteValue(Key& key, std::u16string_view name);

// Empties every root; keys that handles still name become deleted.
void Clear();

// What the registry holds, measured as its bounds are (host::RegistryUsage).
struct Usage {
    size_t size = 0;
    size_t pathLength = 0;
};
Usage CurrentUsage();

// Records every change made through CreatePath, DeleteKey, SetValue and DeleteValue while it
// is active, so that a change of many steps (an import) is kept or taken back whole. At most
// one is active; the tree's mutex is held from its construction to its end. Keys deleted
// meanwhile are detached at once but marked deleted only by Commit, since a rollback puts them
// back. Destroying it without Commit rolls back.
class Journal {
  public:
    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void Commit();

    struct Entry {
        enum class Kind { Created, Detached, ValueSet, ValueDeleted } kind;
        Key* key;                      // the parent of a created or detached key; a value's key
        size_t position = 0;           // of the detached key or the value
        std::shared_ptr<Key> detached; // the detached subtree
        bool replaced = false;         // ValueSet: a value of that name existed
        Value old;                     // ValueSet (when replaced) and ValueDeleted
        FILETIME lastWrite{};          // `key`'s before the change
    };
    void Record(Entry entry) { entries_.push_back(std::move(entry)); }

  private:
    void Rollback();
    std::vector<Entry> entries_;
    bool done_ = false;
};

} // namespace kernel::registry
