// KelvaroDisabler on a device where a stand-in of the other rotation product runs: its drivers
// in the registry and its start-up program running from the start-up folder.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "RegistryHelpers.h"
#include "device_fixture.h"
#include "install_test_support.h"
#include "windows.h"

namespace {

using namespace install_tests;

constexpr char16_t kDisplayKey[] = u"System\\GDI\\Drivers";
constexpr char16_t kTouchKey[] = u"HARDWARE\\DEVICEMAP\\TOUCH";
constexpr char16_t kKeyboardKey[] = u"HARDWARE\\DEVICEMAP\\KEYBD";
constexpr char16_t kProgram[] = u"\\Windows\\StartUp\\kelvarorun.exe";
constexpr char16_t kQuestion[] = u"This program will disabled Kelvaro on your device so that you "
                                 u"may uninstall it.\r\n\r\nIt will require your system to reset.";

class DisablerTest : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Boots the device with the other product in place: its driver names in the registry (the
    // device's own drivers stay in ROM, so the device still boots with them after the reset)
    // and its start-up program running when `running`.
    void BootWithKelvaro(const char16_t* touchDriver, bool running) {
        ASSERT_TRUE(host::Boot());
        PutDeviceFile("\\Windows\\StartUp\\kelvarorun.exe",
                      ReadHostFile(std::string(INSTALL_TEST_MODULE_FOLDER) + "/kelvarorun.exe"));
        ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kDisplayKey, u"Display", REG_SZ,
                                  u"KelvaroVideo.dll"));
        ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kKeyboardKey, u"DriverName", REG_SZ,
                                  u"KelvaroKeys.dll"));
        ASSERT_TRUE(
            WriteRegValue(HKEY_LOCAL_MACHINE, kTouchKey, u"DriverName", REG_SZ, touchDriver));
        if (running) {
            PROCESS_INFORMATION info{};
            ASSERT_TRUE(CreateProcessW(kProgram, nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                       nullptr, nullptr, &info));
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
            ASSERT_TRUE(host::WaitThreadIdle(info.dwThreadId, 10000));
        }
        boxesAtStart_ = host::MessageBoxes().size();
    }

    // Runs the disabler, its question answered with `answer`, until it ends or the device has
    // reset.
    void RunDisabler(int answer) {
        host::QueueMessageBoxAnswer(answer);
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcessW(u"\\Windows\\KelvaroDisabler.exe", nullptr, nullptr, nullptr,
                                   FALSE, 0, nullptr, nullptr, nullptr, &info));
        WaitForSingleObject(info.hProcess, 30000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        ASSERT_TRUE(host::WaitBooted(30000));
    }

    std::vector<host::MessageBoxRecord> Boxes() const {
        auto boxes = host::MessageBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<ptrdiff_t>(boxesAtStart_));
        return boxes;
    }

  private:
    size_t boxesAtStart_ = 0;
};

TEST_F(DisablerTest, CancelChangesNothing) {
    BootWithKelvaro(u"KelvaroTouch.dll", true);
    const std::string before = DeviceState();
    const int boots = host::BootCount();
    RunDisabler(IDCANCEL);
    EXPECT_EQ(DeviceState(), before);
    EXPECT_EQ(host::BootCount(), boots);
    EXPECT_TRUE(FindProcessByName(u"kelvarorun.exe", nullptr));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kQuestion);
    EXPECT_EQ(boxes[0].caption, u"Kelvaro Disabler");
    EXPECT_EQ(boxes[0].flags, 0x40031u);
}

TEST_F(DisablerTest, TheDeviceDriversComeBackAndTheStartUpProgramGoesBeforeTheReset) {
    const struct {
        const char16_t* touch;
        bool running;
        const char16_t* touchAfter;
    } cases[] = {
        {u"KelvaroTouch.dll", true, u"touch.dll"}, // the other product's driver, in any case
        {u"\\Windows\\KELVAROTOUCH2.DLL", false, u"touch.dll"},
        {u"TOUCH.DLL", true, u"TOUCH.DLL"}, // the device's own: left as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.touch));
        host::Shutdown();
        BootWithKelvaro(c.touch, c.running);
        const int boots = host::BootCount();
        RunDisabler(IDOK);
        EXPECT_EQ(ReadString(kDisplayKey, u"Display"), u"DDI.DLL");
        EXPECT_EQ(ReadString(kKeyboardKey, u"DriverName"), u"keybddr.dll");
        EXPECT_EQ(ReadString(kTouchKey, u"DriverName"), c.touchAfter);
        EXPECT_FALSE(DeviceFileExists(kProgram));
        EXPECT_FALSE(FindProcessByName(u"kelvarorun.exe", nullptr));
        EXPECT_EQ(host::BootCount(), boots + 1);
        EXPECT_EQ(Boxes().size(), 1u); // the question alone: the program could be ended
    }
}

} // namespace
