// Process snapshots: a copy of the running processes taken at one moment (NK.EXE first, then in
// start order), walked with Process32FirstW / Process32NextW.
#include <algorithm>

#include "process.h"
#include "tlhelp32.h"

namespace kernel {
namespace {

// Copies the list of running processes into a kernel object and hands the copies out one at a
// time. CreateToolhelp32Snapshot fills the entries under the kernel lock; from then on FillEntry
// serves both walking calls from that object, so processes that start or end later do not change a
// walk. The position belongs to the snapshot, so threads sharing a handle advance the same walk.
struct SnapshotEntry {
    DWORD processId;
    DWORD parentId;
    DWORD threads;
    std::u16string exeFile;
};

class Snapshot final : public Object {
  public:
    explicit Snapshot(std::vector<SnapshotEntry> taken) : entries(std::move(taken)) {}

    std::mutex mutex; // guards `next`
    // Const, so reading it needs no lock; only the position changes after construction.
    const std::vector<SnapshotEntry> entries;
    size_t next = 0;
};

BOOL FillEntry(HANDLE handle, LPPROCESSENTRY32W entry, bool first) {
    // The caller must set `dwSize` before each call; a smaller structure is refused before
    // anything is written to it.
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto snapshot = Lookup<Snapshot>(handle);
    if (!snapshot)
        return FALSE;
    std::lock_guard guard(snapshot->mutex);
    if (first)
        snapshot->next = 0;
    // At the end `next` stays put, so further Process32NextW calls keep failing this way until
    // Process32FirstW rewinds.
    if (snapshot->next >= snapshot->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    const SnapshotEntry& taken = snapshot->entries[snapshot->next++];
    // Saved because clearing the structure would wipe the caller's size, which the next call
    // checks again.
    const DWORD size = entry->dwSize;
    *entry = PROCESSENTRY32W{};
    entry->dwSize = size;
    entry->cntUsage = 1;
    entry->th32ProcessID = taken.processId;
    entry->cntThreads = taken.threads;
    entry->th32ParentProcessID = taken.parentId;
    entry->pcPriClassBase = THREAD_PRIORITY_NORMAL;
    const size_t length = std::min<size_t>(taken.exeFile.size(), MAX_PATH - 1);
    std::copy_n(taken.exeFile.begin(), length, entry->szExeFile);
    entry->szExeFile[length] = u'\0';
    return TRUE;
}

} // namespace
} // namespace kernel

using namespace kernel;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    // Other flags given along with this one are ignored, and so is the second parameter.
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<SnapshotEntry> entries;
    {
        std::lock_guard guard(Lock());
        for (const auto& process : Processes().running) {
            entries.push_back({process->id, process->parentId,
                               static_cast<DWORD>(process->threads.size()), process->fileName});
        }
    }
    return AddHandle(std::make_shared<Snapshot>(std::move(entries)));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return FillEntry(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return FillEntry(snapshot, entry, false);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot) {
    // Looked up by type first, so a handle to another kind of object is not closed here.
    if (!Lookup<Snapshot>(snapshot))
        return FALSE;
    return RemoveHandle(snapshot) ? TRUE : FALSE;
}
