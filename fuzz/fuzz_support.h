// What the fuzz targets share: a device image of their own for the process, and a reader that
// takes numbers and byte runs off the front of a fuzz input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pphost.h"

namespace fuzz_support {

// Opens a fresh device image in a folder of its own under the system's temporary folder, with
// the build's ROM beside the fuzz targets (build-fuzz/rom). The image lives as long as the
// process; the folder is removed at exit. Only a target that boots the device needs one: the
// registry, the display filter's code and the host commands work without. (The fuzzer's
// coverage counters of a module it unloads would go with it, so a target must keep every
// module it loaded to the end.)
inline const std::filesystem::path& OpenScratchImage(const char* argv0) {
    static std::filesystem::path folder;
    if (!folder.empty())
        return folder;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        self = std::filesystem::absolute(argv0);
    host::SetRomFolder(self.parent_path().parent_path() / "rom");
    std::string pattern = (std::filesystem::temp_directory_path() / "wc-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    folder = std::filesystem::path(pattern) / "image";
    std::string problem;
    if (!host::OpenImage(folder, &problem))
        std::abort();
    std::atexit([] {
        host::CloseImage();
        std::error_code ignored;
        std::filesystem::remove_all(folder.parent_path(), ignored);
    });
    return folder;
}

// Takes values off the front of the input; past its end every value is 0 and every run empty.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return size_ - std::min(at_, size_); }

    template <typename T>
    T Take() {
        T value{};
        const size_t n = std::min(sizeof(T), Left());
        if (n)
            std::memcpy(&value, data_ + at_, n);
        at_ += sizeof(T);
        return value;
    }
    // A number in [0, count).
    uint32_t Below(uint32_t count) { return count ? Take<uint16_t>() % count : 0; }
    bool Flag() { return (Take<uint8_t>() & 1) != 0; }

    // Up to `most` bytes.
    std::vector<uint8_t> Bytes(size_t most) {
        const size_t n = std::min<size_t>(Below(static_cast<uint32_t>(most + 1)), Left());
        std::vector<uint8_t> bytes(data_ + std::min(at_, size_), data_ + std::min(at_, size_) + n);
        at_ += n;
        return bytes;
    }
    // Everything that is left.
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> bytes(data_ + std::min(at_, size_), data_ + size_);
        at_ = size_;
        return bytes;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzz_support
