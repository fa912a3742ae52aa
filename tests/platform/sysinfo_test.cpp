// System information: version, processor, system parameters, time and the reset request.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "pphost.h"
#include "windows.h"

namespace {

// Installs a system description for one test and restores the previous one.
class SystemInfoTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = host::CurrentSystemInfo(); }
    void TearDown() override {
        host::SetSystemInfo(saved_);
        // A test's handler may capture its local variables by reference, so it must not stay
        // installed after the test ends.
        host::SetRebootHandler(nullptr);
    }
    host::SystemInfo saved_;
};

// SYSTEMTIME holds the full year and counts months from 1, while tm counts years from 1900 and
// months from 0: March 2024 becomes 124 and 2. Milliseconds are dropped, so the result is in whole
// seconds.
time_t ToTime(const SYSTEMTIME& t, bool local) {
    std::tm parts{};
    parts.tm_year = t.wYear - 1900;
    parts.tm_mon = t.wMonth - 1;
    parts.tm_mday = t.wDay;
    parts.tm_hour = t.wHour;
    parts.tm_min = t.wMinute;
    parts.tm_sec = t.wSecond;
    // Lets mktime work out whether daylight saving applies to the local time.
    parts.tm_isdst = -1;
    return local ? std::mktime(&parts) : timegm(&parts);
}

} // namespace

TEST_F(SystemInfoTest, VersionComesFromTheDeviceDescription) {
    host::SystemInfo info;
    info.buildNumber = 4242;
    host::SetSystemInfo(info);
    OSVERSIONINFOW version{};
    // One byte short of the structure: the size must be right before the call, or it is refused.
    version.dwOSVersionInfoSize = sizeof version - 1;
    EXPECT_FALSE(GetVersionExW(&version));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExW(&version));
    EXPECT_EQ(version.dwMajorVersion, 3u);
    EXPECT_EQ(version.dwMinorVersion, 0u);
    EXPECT_EQ(version.dwBuildNumber, 4242u);
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));

    SYSTEM_INFO system;
    // Filled with a pattern so that a field the call leaves unwritten cannot look like a plausible
    // value.
    std::memset(&system, 0xCD, sizeof system);
    GetSystemInfo(&system);
    EXPECT_EQ(system.wProcessorArchitecture, 5);
    EXPECT_EQ(system.dwProcessorType, 2577u);
    EXPECT_EQ(system.dwPageSize, 4096u);
    EXPECT_EQ(system.dwNumberOfProcessors, 1u);
}

TEST_F(SystemInfoTest, TextParametersCopyOnlyWhenTheBufferHoldsTheTextAndItsNul) {
    host::SystemInfo info;
    info.oemInfo = u"Test OEM";      // 9 units with the NUL: 18 bytes
    info.platformType = u"PocketPC"; // 18 bytes as well
    host::SetSystemInfo(info);
    struct Case {
        UINT action;
        const char16_t* text;
    };
    for (const Case c :
         {Case{SPI_GETOEMINFO, u"Test OEM"}, Case{SPI_GETPLATFORMTYPE, u"PocketPC"}}) {
        // 16 bytes hold the eight characters without the NUL, 17 are one byte short, 18 fit
        // exactly, and 40 are the whole buffer.
        for (UINT bytes : {0u, 16u, 17u, 18u, 40u}) {
            char16_t buffer[20];
            std::fill(std::begin(buffer), std::end(buffer), u'#');
            SetLastError(0);
            const BOOL ok = SystemParametersInfoW(c.action, bytes, buffer, 0);
            SCOPED_TRACE(std::to_string(c.action) + " with " + std::to_string(bytes) + " bytes");
            if (bytes >= 18) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(std::u16string(buffer), c.text);
                EXPECT_EQ(buffer[9], u'#'); // nothing past the NUL
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
                // A refused call copies no part of the text.
                EXPECT_EQ(buffer[0], u'#');
            }
        }
    }
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, 100, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    RECT dummy;
    EXPECT_FALSE(SystemParametersInfoW(12345, sizeof dummy, &dummy, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    // Equal edges of -1 would fail the comparisons below, so they pass only if the call fills the
    // rectangle.
    RECT area{-1, -1, -1, -1};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_LT(area.left, area.right);
    EXPECT_LT(area.top, area.bottom);
    EXPECT_LE(area.bottom, 320); // within the default panel
}

// The wall clock is the host's, or the instant PPC_WALL_CLOCK holds it at (as ctest runs the
// tests), and then it stands still.
TEST_F(SystemInfoTest, WallClockTimeFollowsTheHostOrItsHeldInstant) {
    const char* held = std::getenv("PPC_WALL_CLOCK");
    for (bool local : {false, true}) {
        const time_t before = held ? std::atoll(held) : std::time(nullptr);
        SYSTEMTIME now{};
        (local ? GetLocalTime : GetSystemTime)(&now);
        const time_t after = held ? before : std::time(nullptr);
        const time_t seen = ToTime(now, local);
        EXPECT_GE(seen, before) << local;
        EXPECT_LE(seen, after) << local;
        EXPECT_LT(now.wMilliseconds, 1000);
        if (held) {
            EXPECT_EQ(now.wMilliseconds, 0);
        }
        std::tm parts{};
        local ? localtime_r(&seen, &parts) : gmtime_r(&seen, &parts);
        EXPECT_EQ(now.wDayOfWeek, parts.tm_wday);
    }
}

TEST_F(SystemInfoTest, ResetRequestGoesToTheHandler) {
    // Starts at a nonzero value so that the 0 expected below proves the call writes the count even
    // when it fails.
    DWORD returned = 99;
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)); // no handler
    EXPECT_EQ(returned, 0u);

    int calls = 0;
    bool accept = true;
    // The handler's answer decides the result: true makes the call succeed, false gives the same
    // error as having no handler.
    host::SetRebootHandler([&] {
        ++calls;
        return accept;
    });
    EXPECT_TRUE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    accept = false;
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(calls, 2);

    // A reset request with an input buffer is refused before it reaches the handler, and so is an
    // unknown control code: the call count stays at 2.
    DWORD buffer = 0;
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, &buffer, sizeof buffer, nullptr, 0, nullptr));
    EXPECT_FALSE(KernelIoControl(0x01010000u, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(calls, 2);
}
