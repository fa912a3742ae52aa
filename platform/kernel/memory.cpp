// The local heap: blocks from the host's malloc with a small header that records their size.
//
// Every block is fixed (its handle is its address; the platform offers no locking of moveable
// blocks, so LMEM_MOVEABLE only allows LocalReAlloc to move a block). A set of live blocks lets
// LocalFree, LocalReAlloc and LocalSize reject a pointer that is not a live block without
// reading memory that is not theirs.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <malloc.h>

#include "kernel.h"

namespace {

// Sits in front of each block; its size keeps the block aligned as malloc aligns.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    SIZE_T size;
};

// Larger requests fail as the device would fail them (it has far less memory than this).
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 30;

std::mutex gHeapMutex;
std::unordered_set<void*> gLiveBlocks; // user addresses

BlockHeader* HeaderOf(void* block) {
    return static_cast<BlockHeader*>(block) - 1;
}

bool IsLive(void* block) {
    std::lock_guard guard(gHeapMutex);
    return gLiveBlocks.count(block) != 0;
}

} // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > kLargestBlock || KERNEL_INJECTED_FAILURE(host::FailureSite::Heap)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    header->size = bytes;
    void* block = header + 1;
    if (flags & LMEM_ZEROINIT)
        std::memset(block, 0, bytes);
    std::lock_guard guard(gHeapMutex);
    gLiveBlocks.insert(block);
    return block;
}

HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::Heap)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!memory || !IsLive(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(memory);
    const SIZE_T old = header->size;
    // In place when the allocation already has room; otherwise only a movable request may
    // move the block.
    const SIZE_T room = malloc_usable_size(header) - sizeof(BlockHeader);
    if (bytes <= room) {
        header->size = bytes;
        if ((flags & LMEM_ZEROINIT) && bytes > old)
            std::memset(static_cast<char*>(memory) + old, 0, bytes - old);
        return memory;
    }
    if (!(flags & LMEM_MOVEABLE)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* block = LocalAlloc(flags & LMEM_ZEROINIT, bytes);
    if (!block)
        return nullptr;
    std::memcpy(block, memory, old < bytes ? old : bytes);
    LocalFree(memory);
    return block;
}

HLOCAL LocalFree(HLOCAL memory) {
    if (!memory)
        return nullptr;
    {
        std::lock_guard guard(gHeapMutex);
        if (gLiveBlocks.erase(memory) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
    }
    std::free(HeaderOf(memory));
    return nullptr;
}

SIZE_T LocalSize(HLOCAL memory) {
    if (!memory || !IsLive(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return HeaderOf(memory)->size;
}
