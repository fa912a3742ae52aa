// The stand-in's injected failures: the n-th counted call at a site fails once, as the platform
// documents the failure, and only calls from outside the platform are counted.
#include <functional>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace {

using host::FailureSite;

class Injection : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::StopCountingCalls();
        ImageTest::TearDown();
    }
};

TEST_F(Injection, TheNthCallFailsOnceAndNothingElse) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Injection", 0, nullptr, 0, 0, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    const struct {
        const char* label;
        FailureSite site;
        std::function<bool()> call; // true when the call succeeded
    } cases[] = {
        {"heap", FailureSite::Heap,
         [] {
             HLOCAL block = LocalAlloc(LPTR, 16);
             LocalFree(block);
             return block != nullptr;
         }},
        {"shared memory", FailureSite::SharedMemory,
         [] {
             HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                 4096, nullptr);
             if (mapping)
                 CloseHandle(mapping);
             return mapping != nullptr;
         }},
        {"registry write", FailureSite::RegistryWrite,
         [key, &one] {
             return RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                   sizeof one) == ERROR_SUCCESS;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host::StartCountingCalls();
        host::FailNthCall(c.site, 2);
        EXPECT_TRUE(c.call());
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(c.call());
        EXPECT_EQ(host::CallsAt(c.site), 3u);
        EXPECT_EQ(host::FailuresAt(c.site), 1u);
        host::StopCountingCalls();
    }
    // The failed write changed nothing; the later one stored the value.
    DWORD stored = 0;
    DWORD size = sizeof stored;
    EXPECT_EQ(
        RegQueryValueExW(key, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&stored), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(stored, 1u);
    RegCloseKey(key);
}

} // namespace
