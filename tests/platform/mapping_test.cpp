// Shared memory: views of one mapping share bytes, names find the same mapping while it lives.
#include <cstring>

#include <gtest/gtest.h>

#include "windows.h"

namespace {

// The size is 12388 bytes, so with 4096-byte pages the last byte lies in a fourth page that is
// only partly used.
constexpr DWORD kSize = 3 * 4096 + 100; // not a whole number of pages

HANDLE Create(const char16_t* name, DWORD size = kSize, DWORD protect = PAGE_READWRITE) {
    // INVALID_HANDLE_VALUE asks for memory with no file behind it. The high half of the size is
    // fixed at 0, so sizes from 4 GB up need a direct call.
    return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name);
}

} // namespace

TEST(SharedMemory, ViewsOfOneMappingSeeEachOthersWrites) {
    // A stale error is planted so that the check below proves a successful create sets the code to
    // ERROR_SUCCESS itself. Callers rely on that to tell a new mapping from an existing one.
    SetLastError(12345);
    HANDLE mapping = Create(u"test-views");
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // A length of 0 maps everything from the offset to the end of the mapping.
    auto* first = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    auto* second = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The addresses must differ, or the comparisons below would only compare memory with itself.
    EXPECT_NE(first, second);
    for (DWORD i = 0; i < kSize; ++i)
        EXPECT_EQ(first[i], 0) << i;
    for (DWORD i = 0; i < kSize; ++i)
        first[i] = static_cast<unsigned char>(i * 7);
    EXPECT_EQ(std::memcmp(first, second, kSize), 0);
    // This write goes the other way, from the second view to the first, and hits the last byte of
    // the partial page.
    second[kSize - 1] = 0xA5;
    EXPECT_EQ(first[kSize - 1], 0xA5);

    // A view at an offset (not page-aligned) starts at that byte.
    auto* middle =
        static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096 + 10, 20));
    ASSERT_NE(middle, nullptr);
    // Byte 4106 holds 4106 * 7 cut to 8 bits, which is 70. A view rounded down to the page start
    // would begin with 0 and fail here.
    EXPECT_EQ(std::memcmp(middle, first + 4096 + 10, 20), 0);

    EXPECT_TRUE(UnmapViewOfFile(middle));
    // The first unmap ended the view, so its address is no longer accepted.
    EXPECT_FALSE(UnmapViewOfFile(middle));
    EXPECT_TRUE(UnmapViewOfFile(second));
    EXPECT_TRUE(UnmapViewOfFile(first));
    EXPECT_TRUE(CloseHandle(mapping));
}

TEST(SharedMemory, NameFindsTheMappingWhileAHandleOrViewHoldsIt) {
    HANDLE owner = Create(u"test-named");
    ASSERT_NE(owner, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(owner, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "shared");

    // A second create of the name opens the same bytes, whatever size it asks for.
    HANDLE again = Create(u"test-named", 16);
    ASSERT_NE(again, nullptr);
    // The create succeeds either way, so only the last error tells that an existing mapping was
    // opened. It has to be read before another call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Each create returns a handle of its own, so closing this one later leaves the owner's handle
    // valid.
    EXPECT_NE(again, owner);
    auto* other = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other, "shared");
    EXPECT_TRUE(UnmapViewOfFile(other));
    EXPECT_TRUE(CloseHandle(again));

    // Unnamed mappings and other names are separate.
    HANDLE unnamed = Create(nullptr);
    HANDLE elsewhere = Create(u"test-other");
    for (HANDLE h : {unnamed, elsewhere}) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        auto* bytes = static_cast<char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[0], 0);
        UnmapViewOfFile(bytes);
        CloseHandle(h);
    }

    // With its last handle closed the view still holds the mapping and its name.
    EXPECT_TRUE(CloseHandle(owner));
    HANDLE reopened = Create(u"test-named");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(CloseHandle(reopened));
    // The reopened handle is already closed, so this view is the last thing holding the mapping,
    // and unmapping it releases the name.
    EXPECT_TRUE(UnmapViewOfFile(view));

    // Once nothing holds it, the name makes a new, empty mapping.
    HANDLE fresh = Create(u"test-named");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* empty = static_cast<char*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(empty, nullptr);
    // A zero first byte shows that the old text went away with the old mapping.
    EXPECT_EQ(empty[0], 0);
    UnmapViewOfFile(empty);
    CloseHandle(fresh);
}

TEST(SharedMemory, RejectsWhatItCannotMap) {
    // Without a file to take a size from, a size of 0 is refused.
    EXPECT_EQ(Create(nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The size is split into two halves: a high part of 1 and a low part of 0 make 1 * 2^32 bytes.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, nullptr),
              nullptr); // 4 GB
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Any handle value but INVALID_HANDLE_VALUE asks for a file mapping, and this one is answered
    // with ERROR_NOT_SUPPORTED rather than ERROR_INVALID_HANDLE.
    EXPECT_EQ(CreateFileMappingW(reinterpret_cast<HANDLE>(uintptr_t{8}), nullptr, PAGE_READWRITE, 0,
                                 4096, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    HANDLE mapping = Create(nullptr, 4096);
    ASSERT_NE(mapping, nullptr);
    struct Case {
        DWORD access;
        DWORD offset;
        SIZE_T bytes;
        DWORD error;
    };
    // The mapping is 4096 bytes long. 4000 + 97 = 4097 ends one byte past it, as does 0 + 4097,
    // and the last case asks for no access at all.
    const Case cases[] = {
        {FILE_MAP_READ, 4096, 0, ERROR_INVALID_PARAMETER}, // offset at the end
        {FILE_MAP_READ, 4000, 97, ERROR_INVALID_PARAMETER},
        {FILE_MAP_READ, 0, 4097, ERROR_INVALID_PARAMETER},
        {0, 0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapViewOfFile(mapping, c.access, 0, c.offset, c.bytes), nullptr) << c.offset;
        EXPECT_EQ(GetLastError(), c.error) << c.offset;
    }
    // 4000 + 96 = 4096 ends exactly at the limit, so this is the largest view that fits at this
    // offset.
    void* last = MapViewOfFile(mapping, FILE_MAP_READ, 0, 4000, 96);
    EXPECT_NE(last, nullptr);
    EXPECT_TRUE(UnmapViewOfFile(last));
    CloseHandle(mapping);

    HANDLE readOnly = Create(nullptr, 4096, PAGE_READONLY);
    ASSERT_NE(readOnly, nullptr);
    // A view may not ask for more than the mapping's own protection grants.
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(readOnly);

    // A stack address was never returned by MapViewOfFile, so it must be refused.
    int local = 0;
    EXPECT_FALSE(UnmapViewOfFile(&local));
    EXPECT_EQ(
        MapViewOfFile(reinterpret_cast<HANDLE>(uintptr_t{0x7FFF0000}), FILE_MAP_READ, 0, 0, 0),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
