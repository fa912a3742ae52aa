// The registry: one in-memory key tree per device, reached through handles.
//
// Opened keys are kernel handles naming a `KeyHandle`, which shares the key it opened; the four
// predefined roots are fixed handle values that always resolve. One mutex guards the whole tree
// (its structure, every key's values and the deleted marks). A call resolves its handle first,
// without that mutex, then locks the tree and checks that the key is still part of it.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "kernel.h"
#include "pphost.h"
#include "registry.h"

namespace kernel::registry {
namespace {

// The constructor gives each root its name and no parent. A null parent on a live key is what
// marks a root elsewhere, as in DeleteKey and PathLengthBelow.
struct Tree {
    std::mutex mutex;
    std::array<std::shared_ptr<Key>, kRootCount> roots;
    Usage usage;                // what the roots and every key below them count
    Journal* journal = nullptr; // the active one, if any
    Tree() {
        for (size_t i = 0; i < kRootCount; ++i) {
            roots[i] = std::make_shared<Key>();
            roots[i]->name = kRootNames[i];
        }
    }
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

// The host's wall clock as a FILETIME (100 ns units since 1601).
FILETIME CurrentFileTime() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    // The gap between the two epochs in 100 ns ticks: 11,644,473,600 seconds times 10,000,000.
    constexpr uint64_t kFrom1601To1970 = 116'444'736'000'000'000ull;
    auto since1970 =
        std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    uint64_t ticks = kFrom1601To1970 + static_cast<uint64_t>(since1970.count());
    // FILETIME holds the tick count as two 32-bit halves, low half first. At the start of 1970 the
    // low half is 0xD53E8000 and the high half 0x019DB1DE.
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void Touch(Key& key) {
    key.lastWrite = CurrentFileTime();
}

// Accepts well-formed UTF-16 without control characters below 0x20, tab excepted. The pair D83D
// DE00 passes, while D83D at the end of the name or DE00 on its own fails. Backslashes pass here,
// because only key names forbid them.
bool ValidUnits(std::u16string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c < 0x20 && c != u'\t')
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 == name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            // Skips the low half just checked; otherwise the next round would reject it as a lone
            // low surrogate.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// Counts the parents above a key, so a root has depth 0 and a key directly below a root has depth
// 1.
size_t Depth(const Key& key) {
    size_t depth = 0;
    for (const Key* k = key.parent; k; k = k->parent)
        ++depth;
    return depth;
}

// Names count two bytes per UTF-16 unit. A value named "ab" with 4 data bytes counts
// kValueOverhead + 8. SetValue computes the same sum before the value exists, so the two formulas
// must change together.
size_t ValueUsage(const Value& value) {
    return kValueOverhead + 2 * value.name.size() + value.data.size();
}

size_t KeyUsage(const Key& key) {
    return kKeyOverhead + 2 * key.name.size();
}

// What a key and its subtree count, walked without recursion.
Usage SubtreeUsage(const Key& top) {
    Usage usage;
    std::vector<const Key*> pending{&top};
    while (!pending.empty()) {
        const Key* key = pending.back();
        pending.pop_back();
        usage.size += KeyUsage(*key);
        usage.pathLength += key->pathLength;
        for (const Value& value : key->values)
            usage.size += ValueUsage(value);
        for (const auto& sub : key->subkeys)
            pending.push_back(sub.get());
    }
    return usage;
}

// Compares each request with the room left instead of adding it to the total, so a huge request
// cannot overflow the sum. This relies on the usage already being within both limits, which holds
// as long as growth is checked here first.
bool Fits(size_t moreSize, size_t morePath) {
    const Usage& usage = TheTree().usage;
    return moreSize <= host::kRegistryMaxSize - usage.size &&
           morePath <= host::kRegistryMaxPathLength - usage.pathLength;
}

// The path length of a new key named `name` below `parent`.
size_t PathLengthBelow(const Key& parent, std::u16string_view name) {
    return parent.parent ? parent.pathLength + 1 + name.size() : name.size();
}

// Links a key into both of the parent's lists; a position equal to the number of subkeys appends.
// Usage and write times are left to the caller.
void Attach(Key& parent, std::shared_ptr<Key> key, size_t position) {
    key->parent = &parent;
    // The index has to be filled before the move below, which leaves `key` empty. It stores a
    // plain pointer, while `subkeys` holds the owning one.
    parent.subkeyIndex.emplace(Fold(key->name), key.get());
    parent.subkeys.insert(parent.subkeys.begin() + static_cast<ptrdiff_t>(position),
                          std::move(key));
}

// Takes a key out of its parent's lists; its subtree stays as it is.
std::shared_ptr<Key> Detach(Key& key, size_t& position) {
    Key& parent = *key.parent;
    auto it = std::find_if(parent.subkeys.begin(), parent.subkeys.end(),
                           [&](const std::shared_ptr<Key>& sub) { return sub.get() == &key; });
    position = static_cast<size_t>(it - parent.subkeys.begin());
    // Taking the pointer out before the erase keeps the key alive, since its name is still needed
    // for the index below.
    std::shared_ptr<Key> detached = std::move(*it);
    parent.subkeys.erase(it);
    parent.subkeyIndex.erase(Fold(key.name));
    detached->parent = nullptr;
    return detached;
}

void InsertValue(Key& key, Value value, size_t position) {
    // Later values move up one place, so their indexes follow. With a, b, c at 0, 1, 2, an insert
    // at 1 gives a 0, b 2, c 3. The new entry is added after this loop so that it is not shifted
    // itself.
    for (auto& entry : key.valueIndex) {
        if (entry.second >= position)
            ++entry.second;
    }
    key.valueIndex.emplace(Fold(value.name), position);
    key.values.insert(key.values.begin() + static_cast<ptrdiff_t>(position), std::move(value));
}

// The reverse of InsertValue: entries behind the removed position move down by one, so
// `valueIndex` keeps matching `values`. The removed value is returned for the caller's usage count
// and journal entry.
Value RemoveValue(Key& key, size_t position) {
    Value value = std::move(key.values[position]);
    key.valueIndex.erase(Fold(value.name));
    key.values.erase(key.values.begin() + static_cast<ptrdiff_t>(position));
    // The last value, which a rollback removes, moves no other.
    if (position == key.values.size())
        return value;
    for (auto& entry : key.valueIndex) {
        if (entry.second > position)
            --entry.second;
    }
    return value;
}

// Without an active journal the entry is simply dropped. A detached key must not be passed in that
// case, because its subtree would be freed without being marked deleted; DeleteKey checks for this
// first.
void Record(Journal::Entry entry) {
    if (Journal* journal = TheTree().journal)
        journal->Record(std::move(entry));
}

// Marks a detached subtree deleted and empties it. Keys that a handle still holds survive as
// empty deleted keys; the rest are freed one by one here, never by a recursive destructor.
void Discard(std::shared_ptr<Key> top) {
    std::vector<std::shared_ptr<Key>> all{std::move(top)};
    // The vector doubles as the work list. Each key's children are moved to its end before the key
    // is emptied, so by the time the vector is destroyed no key owns another. `key` stays valid
    // when the vector grows, because it refers to the key and not to the vector's element.
    for (size_t i = 0; i < all.size(); ++i) {
        Key& key = *all[i];
        // LockKey tests this mark to answer ERROR_KEY_DELETED for handles that outlive the key.
        key.deleted = true;
        key.parent = nullptr;
        for (auto& sub : key.subkeys)
            all.push_back(std::move(sub));
        key.subkeys.clear();
        key.subkeyIndex.clear();
        key.values.clear();
        key.valueIndex.clear();
    }
}

} // namespace

// The tree functions below take no lock themselves, so callers hold this mutex around them and for
// as long as they use a key or value pointer obtained from them. It is not recursive: a thread
// that holds it must not lock it again.
std::mutex& TreeMutex() {
    return TheTree().mutex;
}

Key& Root(size_t index) {
    return *TheTree().roots[index];
}

Key* RootNamed(std::u16string_view name) {
    // The order must match kRootNames, because one index selects the long name, the short name and
    // the root.
    static constexpr std::array<std::u16string_view, kRootCount> kShort = {u"HKCR", u"HKCU",
                                                                           u"HKLM", u"HKU"};
    std::u16string folded = Fold(name);
    for (size_t i = 0; i < kRootCount; ++i) {
        if (folded == Fold(kRootNames[i]) || folded == Fold(kShort[i]))
            return &Root(i);
    }
    return nullptr;
}

// Produces the lookup form of names for `subkeyIndex` and `valueIndex`, which makes lookups
// case-insensitive while `name` keeps its original spelling. It works unit by unit, so the length
// never changes.
std::u16string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& c : folded)
        c = towlower(c);
    return folded;
}

bool ValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength &&
           name.find(u'\\') == std::u16string_view::npos && ValidUnits(name);
}

// Unlike a key name, a value name may be empty, which is how the unnamed value is stored, and may
// contain backslashes.
bool ValidValueName(std::u16string_view name) {
    return name.size() <= kMaxNameLength && ValidUnits(name);
}

// Drops one leading and one trailing backslash, then splits at the rest: "\A\B\" gives A and B,
// while "A\\B" fails because of the empty name in the middle. An empty path succeeds with no names
// and so means the starting key itself. The names are views into `path`, whose text must outlive
// them. After a failure `names` may hold the parts before the bad one.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string_view>& names) {
    names.clear();
    if (!path.empty() && path.front() == u'\\')
        path.remove_prefix(1);
    if (!path.empty() && path.back() == u'\\')
        path.remove_suffix(1);
    if (path.empty())
        return ERROR_SUCCESS;
    for (;;) {
        size_t cut = path.find(u'\\');
        std::u16string_view name = path.substr(0, cut);
        if (!ValidKeyName(name))
            return ERROR_INVALID_PARAMETER;
        names.push_back(name);
        if (cut == std::u16string_view::npos)
            return ERROR_SUCCESS;
        path.remove_prefix(cut + 1);
    }
}

Key* FindSubkey(const Key& key, std::u16string_view name) {
    auto it = key.subkeyIndex.find(Fold(name));
    return it == key.subkeyIndex.end() ? nullptr : it->second;
}

// Follows the names one level at a time and returns `from` itself when there are none.
Key* FindPath(Key& from, std::span<const std::u16string_view> names) {
    Key* key = &from;
    for (auto name : names) {
        key = FindSubkey(*key, name);
        if (!key)
            return nullptr;
    }
    return key;
}

// Opens the path and makes whatever part of it is missing. Every check comes before the first
// change, so a failure leaves the tree, the usage and `result` as they were. `created` is true if
// at least one key was made, even if only the last part of the path was new.
LONG CreatePath(Key& from, std::span<const std::u16string_view> names, Key*& result,
                bool& created) {
    created = false;
    if (Depth(from) + names.size() > kMaxDepth)
        return ERROR_INVALID_PARAMETER;
    // The part of the path that exists, then what the rest would add, before anything is made.
    Key* key = &from;
    size_t existing = 0;
    for (; existing < names.size(); ++existing) {
        Key* sub = FindSubkey(*key, names[existing]);
        if (!sub)
            break;
        key = sub;
    }
    Usage added;
    // Adds up the missing keys without making them. For A\BC below an empty root the path lengths
    // are 1 and 1 + 1 + 2 = 4, so 5 is added. Only the first missing key needs PathLengthBelow,
    // since its parent may be a root; the later ones have a parent that is not.
    for (size_t i = existing, pathLength = key->pathLength; i < names.size(); ++i) {
        pathLength =
            i == existing ? PathLengthBelow(*key, names[i]) : pathLength + 1 + names[i].size();
        added.size += kKeyOverhead + 2 * names[i].size();
        added.pathLength += pathLength;
    }
    if (!Fits(added.size, added.pathLength))
        return ERROR_NOT_ENOUGH_MEMORY;
    for (size_t i = existing; i < names.size(); ++i) {
        // Recorded before the parent is touched, so that the entry holds the parent's old write
        // time. The entry names the parent, and Rollback finds the new key as its last subkey.
        Record({Journal::Entry::Kind::Created, key, 0, nullptr, false, {}, key->lastWrite});
        auto fresh = std::make_shared<Key>();
        fresh->name = names[i];
        fresh->pathLength = PathLengthBelow(*key, names[i]);
        Touch(*fresh);
        Key* sub = fresh.get();
        // New keys must go at the end, because Rollback undoes a creation by taking the last
        // subkey.
        Attach(*key, std::move(fresh), key->subkeys.size());
        Touch(*key);
        key = sub;
        created = true;
    }
    TheTree().usage.size += added.size;
    TheTree().usage.pathLength += added.pathLength;
    result = key;
    return ERROR_SUCCESS;
}

// Removes the key with everything below it. Without a journal `key` may be freed before this
// returns, so the caller must not use it afterwards unless it holds a reference of its own.
void DeleteKey(Key& key) {
    Key* parent = key.parent;
    if (!parent)
        return; // roots are never deleted; deleted keys are already gone
    // Measured while the subtree is still whole; Discard empties it.
    const Usage usage = SubtreeUsage(key);
    TheTree().usage.size -= usage.size;
    TheTree().usage.pathLength -= usage.pathLength;
    const FILETIME before = parent->lastWrite;
    size_t position = 0;
    std::shared_ptr<Key> detached = Detach(key, position);
    Touch(*parent);
    // With a journal the subtree moves intact into the entry, so Rollback can attach it again. Its
    // keys are not marked deleted until Commit.
    if (TheTree().journal) {
        Record({Journal::Entry::Kind::Detached,
                parent,
                position,
                std::move(detached),
                false,
                {},
                before});
        return;
    }
    Discard(std::move(detached));
}

// The result points into the key's value list, so it is valid only until a value of that key is
// added or removed.
const Value* FindValue(const Key& key, std::u16string_view name) {
    auto it = key.valueIndex.find(Fold(name));
    return it == key.valueIndex.end() ? nullptr : &key.values[it->second];
}

LONG SetValue(Key& key, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
    if (!ValidValueName(name) || data.size() > kMaxValueSize)
        return ERROR_INVALID_PARAMETER;
    std::u16string folded = Fold(name);
    auto it = key.valueIndex.find(folded);
    // Replacing a value needs room only for its growth: going from 10 data bytes to 4 needs none
    // and succeeds even when the registry is full. A new value counts in full, as `before` is 0.
    const size_t before = it == key.valueIndex.end() ? 0 : ValueUsage(key.values[it->second]);
    const size_t after = kValueOverhead + 2 * name.size() + data.size();
    if (after > before && !Fits(after - before, 0))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (it != key.valueIndex.end()) {
        Value& value = key.values[it->second];
        // The entry copies the old value, so it has to be made before the type and data are
        // overwritten.
        Record({Journal::Entry::Kind::ValueSet, &key, it->second, nullptr, true, value,
                key.lastWrite});
        // A replaced value keeps the name it was created with.
        TheTree().usage.size -= ValueUsage(value);
        value.type = type;
        value.data.assign(data.begin(), data.end());
        TheTree().usage.size += ValueUsage(value);
    } else {
        Record({Journal::Entry::Kind::ValueSet,
                &key,
                key.values.size(),
                nullptr,
                false,
                {},
                key.lastWrite});
        // The index entry uses the size before the push, which is the position the new value is
        // about to get.
        key.valueIndex.emplace(std::move(folded), key.values.size());
        key.values.push_back(
            Value{std::u16string(name), type, std::vector<BYTE>(data.begin(), data.end())});
        TheTree().usage.size += after;
    }
    Touch(key);
    return ERROR_SUCCESS;
}

bool DeleteValue(Key& key, std::u16string_view name) {
    auto it = key.valueIndex.find(Fold(name));
    if (it == key.valueIndex.end())
        return false;
    const size_t position = it->second;
    // The write time, like the position, is read before the removal and Touch, since Rollback
    // restores both.
    const FILETIME before = key.lastWrite;
    Value removed = RemoveValue(key, position);
    TheTree().usage.size -= ValueUsage(removed);
    Record({Journal::Entry::Kind::ValueDeleted, &key, position, nullptr, false, std::move(removed),
            before});
    Touch(key);
    return true;
}

// Empties the tree but keeps the root objects, so the predefined handles go on resolving. Opened
// handles to keys below them report ERROR_KEY_DELETED from then on.
void Clear() {
    for (auto& root : TheTree().roots) {
        for (auto& sub : root->subkeys)
            Discard(std::move(sub));
        root->subkeys.clear();
        root->subkeyIndex.clear();
        root->values.clear();
        root->valueIndex.clear();
        Touch(*root);
    }
    TheTree().usage = Usage{};
}

Usage CurrentUsage() {
    return TheTree().usage;
}

// From here until Commit or Rollback, each change made through CreatePath, DeleteKey, SetValue and
// DeleteValue leaves an entry. There is one slot for the active journal, and the journal takes no
// lock, so the tree has to stay locked for its whole life.
Journal::Journal() {
    TheTree().journal = this;
}

// A journal that was not committed undoes its changes, so leaving the scope early restores the
// tree.
Journal::~Journal() {
    if (!done_)
        Rollback();
}

void Journal::Commit() {
    TheTree().journal = nullptr;
    done_ = true;
    // The changes are already in the tree; only the subtrees kept for a possible undo remain to be
    // marked deleted and released.
    for (Entry& entry : entries_) {
        if (entry.kind == Entry::Kind::Detached)
            Discard(std::move(entry.detached));
    }
    entries_.clear();
}

// Undoes the entries newest first, so that each finds the tree as its change left it: a created
// key is its parent's last, a set value that was new is its key's last.
void Journal::Rollback() {
    TheTree().journal = nullptr;
    done_ = true;
    Usage& usage = TheTree().usage;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        // The plain pointer is still good here: a key deleted meanwhile is owned by its Detached
        // entry, and a key created meanwhile is removed only after the newer entries inside it
        // have been undone.
        Key& key = *entry.key;
        switch (entry.kind) {
        case Entry::Kind::Created: {
            std::shared_ptr<Key> made = std::move(key.subkeys.back());
            key.subkeys.pop_back();
            key.subkeyIndex.erase(Fold(made->name));
            made->parent = nullptr;
            // The key's own usage is enough, because whatever was later put into it has already
            // been undone.
            usage.size -= KeyUsage(*made);
            usage.pathLength -= made->pathLength;
            break;
        }
        case Entry::Kind::Detached: {
            const Usage back = SubtreeUsage(*entry.detached);
            usage.size += back.size;
            usage.pathLength += back.pathLength;
            Attach(key, std::move(entry.detached), entry.position);
            break;
        }
        case Entry::Kind::ValueSet:
            if (entry.replaced) {
                // The value kept its name and position when it was replaced, so the index needs no
                // change.
                Value& value = key.values[entry.position];
                usage.size -= ValueUsage(value);
                value.type = entry.old.type;
                value.data = std::move(entry.old.data);
                usage.size += ValueUsage(value);
            } else {
                usage.size -= ValueUsage(RemoveValue(key, entry.position));
            }
            break;
        case Entry::Kind::ValueDeleted:
            // Counted before the move on the next line empties the old value.
            usage.size += ValueUsage(entry.old);
            InsertValue(key, std::move(entry.old), entry.position);
            break;
        }
        // Going backwards, the oldest entry is applied last. If a key was written at t1 and t2,
        // this sets t1 and then the time from before both.
        key.lastWrite = entry.lastWrite;
    }
    entries_.clear();
}

} // namespace kernel::registry

// ---- The Reg* calls -------------------------------------------------------------------------

namespace {

using namespace kernel::registry;

constexpr uintptr_t kFirstRootHandle = 0x80000000u;

// What an opened key's handle names.
class KeyHandle final : public kernel::Object {
  public:
    explicit KeyHandle(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    const std::shared_ptr<Key>& key() const { return key_; }

  private:
    std::shared_ptr<Key> key_;
};

// Maps the fixed handle values to positions in `roots`: 0x80000002 gives 2. Anything outside the
// range gives no index and is looked up as a kernel handle.
std::optional<size_t> RootIndex(HKEY handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    if (value >= kFirstRootHandle && value < kFirstRootHandle + kRootCount)
        return value - kFirstRootHandle;
    return std::nullopt;
}

// A key reached through a handle, with the tree locked. `error` is ERROR_INVALID_HANDLE when
// the handle names no key and ERROR_KEY_DELETED when its key has left the tree; `key` is null
// then. The shared pointer keeps the key alive until the lock is released.
struct LockedKey {
    // Stays empty for roots, which the tree itself keeps alive. It is declared before `lock`
    // because members are destroyed in reverse order: the mutex is released first, and only then
    // may the key be freed.
    std::shared_ptr<Key> shared;
    std::unique_lock<std::mutex> lock;
    Key* key = nullptr;
    LONG error = ERROR_SUCCESS;
};

// Every Reg* call that works on a key starts here and must test `key` before using it. The lock
// lasts as long as the returned object, also when the key turns out to be deleted.
LockedKey LockKey(HKEY handle) {
    LockedKey locked;
    if (auto root = RootIndex(handle)) {
        locked.lock = std::unique_lock(TreeMutex());
        locked.key = &Root(*root);
        return locked;
    }
    // Registry calls report through their result, so a failed lookup leaves the last error.
    DWORD lastError = GetLastError();
    auto object = kernel::Lookup<KeyHandle>(handle);
    SetLastError(lastError);
    if (!object) {
        locked.error = ERROR_INVALID_HANDLE;
        return locked;
    }
    locked.shared = object->key();
    locked.lock = std::unique_lock(TreeMutex());
    // Tested only once the tree is locked, because another thread may delete the key between the
    // handle lookup and the lock.
    if (locked.shared->deleted) {
        locked.error = ERROR_KEY_DELETED;
        return locked;
    }
    locked.key = locked.shared.get();
    return locked;
}

// A null name becomes an empty one, which SplitPath takes as the key itself and the value
// functions take as the unnamed value.
std::u16string_view NameOf(LPCWSTR name) {
    return name ? std::u16string_view(name) : std::u16string_view();
}

std::mutex gFlushMutex;
std::function<bool()> gFlushHandler;

} // namespace

namespace kernel {

void SetRegistryFlushHandler(std::function<bool()> handler) {
    std::lock_guard guard(gFlushMutex);
    gFlushHandler = std::move(handler);
}

} // namespace kernel

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Carries the key out of the locked block, so the handle is made without the tree mutex. If
    // another thread deletes the key in between, the new handle is still valid but reports
    // ERROR_KEY_DELETED when used.
    std::shared_ptr<Key> opened;
    {
        auto locked = LockKey(key);
        if (!locked.key)
            return locked.error;
        std::vector<std::u16string_view> names;
        if (LONG error = SplitPath(NameOf(subKey), names); error != ERROR_SUCCESS)
            return error;
        Key* found = FindPath(*locked.key, names);
        if (!found)
            return ERROR_FILE_NOT_FOUND;
        opened = found->shared_from_this();
    }
    *result = static_cast<HKEY>(kernel::AddHandle(std::make_shared<KeyHandle>(opened)));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/,
                     DWORD /*options*/, REGSAM /*access*/, LPSECURITY_ATTRIBUTES /*attributes*/,
                     PHKEY result, LPDWORD disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::RegistryWrite))
        return ERROR_NOT_ENOUGH_MEMORY;
    std::shared_ptr<Key> opened;
    bool created = false;
    {
        auto locked = LockKey(key);
        if (!locked.key)
            return locked.error;
        std::vector<std::u16string_view> names;
        if (LONG error = SplitPath(NameOf(subKey), names); error != ERROR_SUCCESS)
            return error;
        Key* found = nullptr;
        if (LONG error = CreatePath(*locked.key, names, found, created); error != ERROR_SUCCESS)
            return error;
        opened = found->shared_from_this();
    }
    *result = static_cast<HKEY>(kernel::AddHandle(std::make_shared<KeyHandle>(opened)));
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // Closing a predefined root succeeds and does nothing, so it can be used afterwards.
    if (RootIndex(key))
        return ERROR_SUCCESS;
    DWORD lastError = GetLastError();
    // RemoveHandle is reached only for handles that name a registry key, so a handle to another
    // kind of kernel object is refused and stays open.
    bool isKey = kernel::Lookup<KeyHandle>(key) != nullptr;
    SetLastError(lastError);
    if (!isKey || !kernel::RemoveHandle(key))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    {
        auto locked = LockKey(key);
        if (!locked.key)
            return locked.error;
    }
    std::function<bool()> handler;
    {
        std::lock_guard guard(gFlushMutex);
        handler = gFlushHandler;
    }
    if (handler && !handler())
        return ERROR_CANTWRITE;
    return ERROR_SUCCESS;
}

// With no data buffer this reports only the type and size. If the buffer is too small, the type
// and the needed size are still written but no data is, so the caller can allocate and retry.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    const Value* value = FindValue(*locked.key, NameOf(name));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    auto size = static_cast<DWORD>(value->data.size());
    if (data) {
        if (size > *dataSize) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size)
            std::memcpy(data, value->data.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::RegistryWrite))
        return ERROR_NOT_ENOUGH_MEMORY;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    return SetValue(*locked.key, NameOf(name), type,
                    std::span<const BYTE>(data, data ? dataSize : 0));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::RegistryWrite))
        return ERROR_NOT_ENOUGH_MEMORY;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    return DeleteValue(*locked.key, NameOf(name)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::RegistryWrite))
        return ERROR_NOT_ENOUGH_MEMORY;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    std::vector<std::u16string_view> names;
    if (LONG error = SplitPath(subKey, names); error != ERROR_SUCCESS)
        return error;
    Key* found = FindPath(*locked.key, names);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    if (!found->parent)
        return ERROR_ACCESS_DENIED; // a root
    DeleteKey(*found);
    return ERROR_SUCCESS;
}

namespace {

// Copies a name into a caller's buffer of `*length` characters (room for the NUL included).
// On success `*length` becomes the name's length without the NUL; when it does not fit nothing
// is written, `*length` becomes that length too and the result is ERROR_MORE_DATA.
LONG CopyName(std::u16string_view name, LPWSTR buffer, LPDWORD length) {
    auto needed = static_cast<DWORD>(name.size());
    // Equality is too small as well, because of the NUL: "abc" needs a length of 4, and a length
    // of 3 fails.
    if (*length <= needed) {
        *length = needed;
        return ERROR_MORE_DATA;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[needed] = u'\0';
    *length = needed;
    return ERROR_SUCCESS;
}

} // namespace

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD /*reserved*/,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!name || !nameLength || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    // The index is a position in the value list. Deleting a value moves the later ones down, so a
    // caller that deletes while counting upwards skips some.
    if (index >= locked.key->values.size())
        return ERROR_NO_MORE_ITEMS;
    const Value& value = locked.key->values[index];
    // A name that does not fit does not end the call: the type and data size are still reported,
    // but the data is copied only if the name fitted too.
    LONG result = CopyName(value.name, name, nameLength);
    if (type)
        *type = value.type;
    auto size = static_cast<DWORD>(value.data.size());
    if (data) {
        if (size > *dataSize)
            result = ERROR_MORE_DATA;
        else if (result == ERROR_SUCCESS && size)
            std::memcpy(data, value.data.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return result;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD /*reserved*/,
                   LPWSTR keyClass, LPDWORD classLength, FILETIME* lastWrite) {
    if (!name || !nameLength || (keyClass && !classLength))
        return ERROR_INVALID_PARAMETER;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    if (index >= locked.key->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const Key& sub = *locked.key->subkeys[index];
    LONG result = CopyName(sub.name, name, nameLength);
    // Keys carry no class: an empty one is reported.
    if (keyClass && CopyName(u"", keyClass, classLength) != ERROR_SUCCESS)
        result = ERROR_MORE_DATA;
    else if (classLength)
        *classLength = 0;
    if (lastWrite)
        *lastWrite = sub.lastWrite;
    return result;
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD /*reserved*/,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptor, FILETIME* lastWrite) {
    if (keyClass && !classLength)
        return ERROR_INVALID_PARAMETER;
    auto locked = LockKey(key);
    if (!locked.key)
        return locked.error;
    const Key& k = *locked.key;
    // Done before any other output, so a class buffer without room for the NUL leaves the counts
    // and lengths unwritten.
    if (keyClass && CopyName(u"", keyClass, classLength) != ERROR_SUCCESS)
        return ERROR_MORE_DATA;
    if (classLength)
        *classLength = 0;
    // Name lengths are in UTF-16 units without the NUL, so a caller adds one when sizing a buffer
    // for the enumeration calls. The largest value is in bytes. A key with no subkeys or values
    // reports 0.
    size_t longestSubkey = 0;
    for (const auto& sub : k.subkeys)
        longestSubkey = std::max(longestSubkey, sub->name.size());
    size_t longestName = 0;
    size_t largestData = 0;
    for (const auto& value : k.values) {
        longestName = std::max(longestName, value.name.size());
        largestData = std::max(largestData, value.data.size());
    }
    if (subKeys)
        *subKeys = static_cast<DWORD>(k.subkeys.size());
    if (maxSubKeyLength)
        *maxSubKeyLength = static_cast<DWORD>(longestSubkey);
    if (maxClassLength)
        *maxClassLength = 0;
    if (values)
        *values = static_cast<DWORD>(k.values.size());
    if (maxValueNameLength)
        *maxValueNameLength = static_cast<DWORD>(longestName);
    if (maxValueLength)
        *maxValueLength = static_cast<DWORD>(largestData);
    if (securityDescriptor)
        *securityDescriptor = 0;
    if (lastWrite)
        *lastWrite = k.lastWrite;
    return ERROR_SUCCESS;
}
