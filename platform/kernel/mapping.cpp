// Shared memory: memory-only file mappings, named or not, and their views.
//
// A mapping is an anonymous memory file (memfd); every view is its own MAP_SHARED mapping of
// that file, so two views of one mapping see the same bytes at different addresses, as two
// processes on the device would. A mapping lives while a handle or a view holds it; its name
// is released with it.
#include <map>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

#include "kernel.h"

namespace {

// The device's address space is far smaller; larger requests fail.
constexpr uint64_t kLargestMapping = uint64_t(1) << 30;

class Mapping;

std::mutex gMappingMutex; // guards gNames and gViews
std::map<std::u16string, std::weak_ptr<Mapping>> gNames;

class Mapping final : public kernel::Object {
  public:
    Mapping(int fd, uint64_t size, bool writable, std::u16string name)
        : fd_(fd), size_(size), writable_(writable), name_(std::move(name)) {}
    ~Mapping() override {
        ::close(fd_);
        if (name_.empty())
            return;
        // The name may already belong to a newer mapping of that name; only an expired entry
        // (this one) is removed.
        std::lock_guard guard(gMappingMutex);
        auto it = gNames.find(name_);
        if (it != gNames.end() && it->second.expired())
            gNames.erase(it);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

  private:
    int fd_;
    uint64_t size_;
    bool writable_;
    std::u16string name_;
};

struct View {
    void* base;    // what mmap returned (page-aligned)
    size_t length; // what was mapped
    std::shared_ptr<Mapping> mapping;
};
std::unordered_map<uintptr_t, View> gViews; // by the address handed out

std::shared_ptr<Mapping> NewMapping(uint64_t size, bool writable, const std::u16string& name) {
    int fd = ::memfd_create("device-mapping", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<Mapping>(fd, size, writable, name);
}

} // namespace

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES /*attributes*/, DWORD protect,
                          DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::SharedMemory)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED); // only memory-only mappings exist here
        return nullptr;
    }
    if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t size = (uint64_t(sizeHigh) << 32) | sizeLow;
    const std::u16string key = name ? std::u16string(name) : std::u16string();

    std::shared_ptr<Mapping> existing; // released outside the lock (its destructor locks)
    if (!key.empty()) {
        std::lock_guard guard(gMappingMutex);
        auto it = gNames.find(key);
        if (it != gNames.end())
            existing = it->second.lock();
    }
    if (existing) {
        HANDLE handle = kernel::AddHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    if (size == 0 || size > kLargestMapping) {
        SetLastError(size == 0 ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto mapping = NewMapping(size, protect == PAGE_READWRITE, key);
    if (!mapping) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!key.empty()) {
        // Another thread may have created the name meanwhile: then that mapping wins.
        std::lock_guard guard(gMappingMutex);
        auto& slot = gNames[key];
        existing = slot.lock();
        if (!existing)
            slot = mapping;
    }
    if (existing) {
        // The losing mapping's destructor must not remove the winner's name; it does not,
        // because that entry has not expired.
        mapping.reset();
        HANDLE handle = kernel::AddHandle(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    HANDLE handle = kernel::AddHandle(std::move(mapping));
    SetLastError(ERROR_SUCCESS);
    return handle;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    if (KERNEL_INJECTED_FAILURE(host::FailureSite::SharedMemory)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto mapping = kernel::Lookup<Mapping>(handle);
    if (!mapping)
        return nullptr;
    const bool write = access & FILE_MAP_WRITE;
    if (!write && !(access & FILE_MAP_READ)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && !mapping->writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
    if (offset >= mapping->size() || bytes > mapping->size() - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uint64_t length = bytes ? bytes : mapping->size() - offset;
    // mmap needs a page-aligned file offset; the view starts inside the first page.
    const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const size_t mapped = static_cast<size_t>(length + (offset - start));
    void* base = ::mmap(nullptr, mapped, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                        mapping->fd(), static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* view = static_cast<char*>(base) + (offset - start);
    std::lock_guard guard(gMappingMutex);
    gViews.emplace(reinterpret_cast<uintptr_t>(view), View{base, mapped, std::move(mapping)});
    return view;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    View view;
    {
        std::lock_guard guard(gMappingMutex);
        auto it = gViews.find(reinterpret_cast<uintptr_t>(address));
        if (it == gViews.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        view = std::move(it->second);
        gViews.erase(it);
    }
    ::munmap(view.base, view.length);
    return TRUE; // the view's hold on the mapping ends here, outside the lock
}
