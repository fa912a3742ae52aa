// The handle table: handles are small numbers (multiples of four, never 0 or -1) naming
// shared kernel objects, so a stale or forged handle is detected instead of dereferenced.
#include <unordered_map>

#include "kernel.h"

namespace kernel {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 4;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
    auto& table = Table();
    std::lock_guard guard(table.mutex);
    uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> LookupHandle(HANDLE handle) {
    auto& table = Table();
    std::lock_guard guard(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<Object> released; // destroyed outside the table's lock
    auto& table = Table();
    std::lock_guard guard(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end())
        return false;
    released = std::move(it->second);
    table.objects.erase(it);
    return true;
}

void ClearHandles() {
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> released;
    auto& table = Table();
    {
        std::lock_guard guard(table.mutex);
        released.swap(table.objects);
    }
}

} // namespace kernel
