// The local heap: sizes, zero-filling, growth and the rejection of what is not a block.
#include <cstring>

#include <gtest/gtest.h>

#include "windows.h"

TEST(LocalHeap, BlocksKnowTheirSizeAndZeroFillOnRequest) {
    for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{17}, SIZE_T{4096}}) {
        auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(LocalSize(block), size);
        for (SIZE_T i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << i;
        EXPECT_EQ(LocalFree(block), nullptr);
    }
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, SIZE_T{1} << 40), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(LocalHeap, ReAllocKeepsContentsAndZeroFillsGrowth) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "12345678", 8);

    // Shrinking stays in place.
    EXPECT_EQ(LocalReAlloc(block, 4, 0), block);
    EXPECT_EQ(LocalSize(block), 4u);

    auto* grown =
        static_cast<unsigned char*>(LocalReAlloc(block, 1000, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(LocalSize(grown), 1000u);
    EXPECT_EQ(std::memcmp(grown, "1234", 4), 0);
    for (SIZE_T i = 4; i < 1000; ++i)
        ASSERT_EQ(grown[i], 0) << i;

    // Without LMEM_MOVEABLE a block that cannot grow where it is stays as it was.
    void* fixed = LocalReAlloc(grown, 1 << 20, 0);
    EXPECT_TRUE(fixed == nullptr || fixed == grown);
    if (!fixed) {
        EXPECT_EQ(LocalSize(grown), 1000u);
    }
    EXPECT_EQ(LocalFree(grown), nullptr);
}

TEST(LocalHeap, RejectsWhatIsNotALiveBlock) {
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    void* block = LocalAlloc(LMEM_FIXED, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalFree(block), nullptr);
    // A freed block or a foreign address is handed back untouched.
    EXPECT_EQ(LocalFree(block), block);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(LocalSize(block), 0u);
    EXPECT_EQ(LocalReAlloc(block, 32, LMEM_MOVEABLE), nullptr);
    int local = 0;
    EXPECT_EQ(LocalFree(&local), &local);
    EXPECT_EQ(LocalSize(&local), 0u);
}
