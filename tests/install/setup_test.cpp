// ZEPSetup end to end: the build's product package installed and removed on booted devices by
// the device's installer program, the setup library's questions answered as a person would.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "VideoProtocol.h"
#include "device_fixture.h"
#include "install_test_support.h"
#include "models.h"
#include "windows.h"

namespace {

using namespace install_tests;

constexpr char16_t kApp[] = u"Quilmar Wide Canvas 2.01";
constexpr char16_t kAppKey[] = u"SOFTWARE\\Apps\\Quilmar Wide Canvas 2.01";
constexpr char16_t kDir[] = u"\\Program Files\\Wide Canvas";
constexpr char16_t kQuilmarPrograms[] = u"\\Windows\\Start Menu\\Programs\\Quilmar";
constexpr char16_t kStartupShortcut[] = u"\\Windows\\StartUp\\ZEP Startup.lnk";
constexpr char16_t kPowerShortcut[] =
    u"\\Windows\\Start Menu\\Programs\\Quilmar\\ZEP Toggle Power.lnk";
constexpr char16_t kCaption[] = u"Warning";
constexpr char16_t kRunningWarning[] =
    u"The current Wide Canvas on your device needs to be disabled in order to proceed.\r\n\r\n"
    u"This will require your device to be reset.  You will then need to restart the setup."
    u"\r\n\r\nPress cancel if you need to save work in any other programs before resetting.";
constexpr char16_t kKeepQuestion[] = u"Would you like to keep the wide canvas configurations "
                                     u"created with the previous installation of ZEP?";
constexpr char16_t kSaveQuestion[] =
    u"Would you like to save your wide canvas configurations in case you reinstall ZEP?";
constexpr char16_t kSamples240x320[] = u"VGA scaled|480|640|0|65|0|50|0|0|0|0|0|0|0|0||0|0";
constexpr char16_t kSamplesElse[] = u"Panel turned|0|0|90|64|0|0|0|0|0|0|0|0|0|0||0|0";

// The files of the product's package: what a device without the product lacks in its ROM.
std::vector<std::u16string> ProductFiles() {
    std::vector<installer::CabinetFile> files;
    std::string error;
    EXPECT_TRUE(installer::ReadCabinet(ReadHostFile(PRODUCT_PACKAGE), files, error)) << error;
    std::vector<std::u16string> names;
    for (const auto& file : files)
        if (file.name != installer::kManifestName)
            names.push_back(host::FromUtf8(file.name));
    return names;
}

class SetupTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        boxesAtStart_ = host::MessageBoxes().size();
    }
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Makes the image a device of the named model whose ROM lacks the product, and boots it.
    void BootBare(const char* name, void (*change)(host::DeviceModel&) = nullptr) {
        const host::DeviceModel* named = FindDeviceModel(name);
        ASSERT_NE(named, nullptr);
        host::DeviceModel model = *named;
        model.romLeavesOut = ProductFiles();
        if (change)
            change(model);
        host::SetDeviceModel(model);
        ASSERT_TRUE(host::Boot());
        ASSERT_FALSE(DeviceFileExists(u"\\Windows\\ZEPVideo.dll"));
    }

    // Runs the device's installer with the arguments, the message boxes answered in order.
    static std::optional<DWORD> Wceload(std::u16string arguments, std::vector<int> answers = {}) {
        for (int answer : answers)
            host::QueueMessageBoxAnswer(answer);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(u"\\Windows\\wceload.exe", arguments.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, nullptr, &info))
            return std::nullopt;
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return code;
    }
    static std::optional<DWORD> Install(std::vector<int> answers = {}) {
        PutDeviceFile("\\Temp\\WideCanvas.cab", ReadHostFile(PRODUCT_PACKAGE));
        return Wceload(u"\"\\Temp\\WideCanvas.cab\"", std::move(answers));
    }
    static std::optional<DWORD> Remove(std::vector<int> answers = {}) {
        return Wceload(u"/remove \"" + std::u16string(kApp) + u"\"", std::move(answers));
    }

    // The message boxes shown since the last call (or the test's start).
    std::vector<host::MessageBoxRecord> NewBoxes() {
        auto boxes = host::MessageBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<ptrdiff_t>(boxesAtStart_));
        boxesAtStart_ += boxes.size();
        return boxes;
    }

    static std::u16string Config(int number) {
        return ReadString(ZEP_KEY_CONFIGS,
                          (u"Config" + host::FromUtf8(std::to_string(number))).c_str());
    }

  private:
    size_t boxesAtStart_ = 0;
};

TEST_F(SetupTest, AFreshDeviceGetsTheSamplesOfItsScreenTheShortcutsAndAWorkingCanvas) {
    const struct {
        const char* model;
        const char16_t* firstConfig;
        long currentConfig;
    } cases[] = {
        {"default", kSamples240x320, 1}, // 240 x 320: its own samples
        {"landscape", kSamplesElse, 1},  // 320 x 240 has none: the others'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        host::Shutdown();
        host::CloseImage();
        ASSERT_TRUE(host::OpenImage(imageFolder() / c.model));
        BootBare(c.model);
        ASSERT_EQ(Install(), 0u);
        EXPECT_TRUE(NewBoxes().empty()); // nothing to keep, nothing running: no question
        EXPECT_EQ(Config(1), c.firstConfig);
        EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), c.currentConfig);
        EXPECT_FALSE(KeyExists(ZEP_KEY_SAMPLE_CONFIGS));
        WCHAR dir[ZEP_INSTALL_DIR_BYTES / sizeof(WCHAR)] = {};
        ASSERT_TRUE(GetInstallDir(dir));
        EXPECT_EQ(std::u16string(dir), kDir);
        // A shortcut holds its target's length, "#" and the target.
        auto shortcut = [](const std::string& target) {
            return std::to_string(target.size()) + "#" + target;
        };
        EXPECT_EQ(DeviceFileText(kStartupShortcut),
                  shortcut("\"\\Program Files\\Wide Canvas\\ZEPControl.exe\" -Startup"));
        const struct {
            const char16_t* shortcut;
            const char* program;
        } shortcuts[] = {
            {u"ZEP Manager.lnk", "ZEPManager.exe"},
            {u"ZEP Toggle Zoom.lnk", "ZEPZoom.exe"},
            {u"ZEP Show Menu.lnk", "ZEPMenu.exe"},
            {u"ZEP Toggle Power.lnk", "ZEPPower.exe"},
        };
        for (const auto& s : shortcuts)
            EXPECT_EQ(
                DeviceFileText((std::u16string(kQuilmarPrograms) + u"\\" + s.shortcut).c_str()),
                shortcut(std::string("\"\\Program Files\\Wide Canvas\\") + s.program + "\""));
        EXPECT_TRUE(DeviceFileExists(u"\\Program Files\\Wide Canvas\\ZEPPower.exe"));
    }

    // The manager's Apply puts the filters into the chain; after a reset the canvas is in force
    // with the selected sample (the last device's: the panel turned by 90 degrees).
    ASSERT_TRUE(EnableDriverChain());
    host::Shutdown();
    ASSERT_TRUE(host::Boot());
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(ExtEscape(screen, static_cast<int>(video_protocol::kEscapeFilterPresent), 0, nullptr,
                        0, nullptr),
              ZEP_FILTER_PRESENT_RESULT);
    ULONG rotation = 0;
    EXPECT_EQ(ExtEscape(screen, static_cast<int>(video_protocol::kEscapeGetRotation), 0, nullptr,
                        sizeof rotation, reinterpret_cast<LPSTR>(&rotation)),
              1);
    EXPECT_EQ(rotation, 90u);
    ReleaseDC(nullptr, screen);
}

TEST_F(SetupTest, ConfigurationsAreKeptOrSeededAgainAsTheUserAnswers) {
    BootBare("default");
    ASSERT_EQ(Install(), 0u);
    DisplayConfig mine;
    InitDisplayConfig(mine);
    const std::u16string text = u"Mine|640|480|90|65|0|0|0|0|0|0|0|0|0|0||0|0";
    std::u16string parsed = text; // the parser cuts its text up
    ASSERT_TRUE(ParseDisplayConfig(mine, parsed.data()));
    ASSERT_TRUE(SaveConfigList(mine, &mine, 1, 0));

    // Removal, keeping the configurations: the product's key stays, the rest goes.
    ASSERT_EQ(Remove({IDYES}), 0u);
    auto boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kSaveQuestion);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].flags, 0x40034u);
    EXPECT_EQ(Config(1), text);
    EXPECT_FALSE(DeviceFileExists(kStartupShortcut));
    EXPECT_FALSE(DeviceFileExists(kQuilmarPrograms));
    EXPECT_FALSE(DeviceFileExists(kDir));
    EXPECT_FALSE(DeviceFileExists(u"\\Windows\\ZEPVideo.dll"));
    EXPECT_FALSE(KeyExists(kAppKey));

    // Reinstalled, keeping them: untouched, and the samples are not copied.
    ASSERT_EQ(Install({IDYES}), 0u);
    boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kKeepQuestion);
    EXPECT_EQ(boxes[0].flags, 0x40034u);
    EXPECT_EQ(Config(1), text);
    EXPECT_EQ(Config(2), u"");
    EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), 1);
    EXPECT_FALSE(KeyExists(ZEP_KEY_SAMPLE_CONFIGS));

    // Removed keeping them again, reinstalled dropping them: seeded from the samples.
    ASSERT_EQ(Remove({IDYES}), 0u);
    ASSERT_EQ(Install({IDNO}), 0u);
    EXPECT_EQ(Config(1), kSamples240x320);
    EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), 1);

    // Removed dropping them: the product's key is gone with the configurations.
    NewBoxes();
    ASSERT_EQ(Remove({IDNO}), 0u);
    EXPECT_EQ(NewBoxes().size(), 1u);
    EXPECT_FALSE(KeyExists(ZEP_KEY_PRODUCT));
}

TEST_F(SetupTest, WhileTheCanvasRunsTheSetupCancelsOrResetsTheDevice) {
    // The product in ROM, a configuration kept over resets in force.
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = 480;
    config.Height = 640;
    config.Flags = CFG_ZOOM | CFG_KEEP_AFTER_RESET;
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(EnableDriverChain());
    ASSERT_TRUE(host::Boot());
    PutDeviceFile("\\Temp\\WideCanvas.cab", ReadHostFile(PRODUCT_PACKAGE));

    // Cancel: the installation stops before anything changed.
    const std::string before = DeviceState();
    EXPECT_EQ(Wceload(u"\\Temp\\WideCanvas.cab", {IDCANCEL}), 1u);
    auto boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kRunningWarning);
    EXPECT_EQ(boxes[0].caption, kCaption);
    EXPECT_EQ(boxes[0].flags, 0x40031u);
    EXPECT_EQ(DeviceState(), before);

    // OK: the device resets, and the configuration brings the canvas back, so the next run
    // warns again.
    const int boots = host::BootCount();
    Wceload(u"\\Temp\\WideCanvas.cab", {IDOK});
    ASSERT_TRUE(host::WaitBooted(30000));
    EXPECT_EQ(host::BootCount(), boots + 1);
    EXPECT_FALSE(KeyExists(kAppKey));
    EXPECT_EQ(Wceload(u"\\Temp\\WideCanvas.cab", {IDCANCEL}), 1u);
    boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, kRunningWarning);
}

TEST_F(SetupTest, ADeviceThatDoesNotResetIsResetByHandAndTheSetupGoesOn) {
    // A device that refuses a soft reset, its configurations kept over resets and the filters
    // named in the chain for its next start.
    BootBare("basic");
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Flags = CFG_KEEP_AFTER_RESET;
    ASSERT_TRUE(SaveConfigList(config, &config, 1, 0));
    ASSERT_TRUE(EnableDriverChain());
    const int boots = host::BootCount();

    ASSERT_EQ(Install({IDOK, IDYES}), 0u);
    const auto boxes = NewBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, kRunningWarning);
    EXPECT_EQ(boxes[1].caption, u"Manual Rest Required");
    EXPECT_EQ(boxes[2].text, kKeepQuestion); // the configuration in force is kept
    EXPECT_EQ(host::BootCount(), boots);
    EXPECT_TRUE(KeyExists(kAppKey));
    EXPECT_EQ(ReadNumber(ZEP_KEY_CONFIGS, ZEP_VALUE_CURRENT_CONFIG), 1);
    EXPECT_EQ(Config(2), u""); // not the four samples
}

TEST_F(SetupTest, WithoutPanelPowerControlThereIsNoPowerLauncher) {
    BootBare("default", [](host::DeviceModel& model) { model.powerEscapes = false; });
    ASSERT_EQ(Install(), 0u);
    EXPECT_FALSE(DeviceFileExists(u"\\Program Files\\Wide Canvas\\ZEPPower.exe"));
    EXPECT_FALSE(DeviceFileExists(kPowerShortcut));
    EXPECT_TRUE(DeviceFileExists(u"\\Program Files\\Wide Canvas\\ZEPZoom.exe"));
    EXPECT_TRUE(DeviceFileExists(u"\\Windows\\Start Menu\\Programs\\Quilmar\\ZEP Toggle Zoom.lnk"));
    // The removal does not miss the file the setup library took away.
    EXPECT_EQ(Remove({IDNO}), 0u);
    EXPECT_FALSE(KeyExists(kAppKey));
}

TEST_F(SetupTest, WhatAnOlderVersionLeftIsRemoved) {
    BootBare("default");
    const char16_t kOldKey[] = u"SOFTWARE\\Apps\\Quilmar Wide Canvas";
    const DWORD one = 1;
    ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kOldKey, u"Instl", REG_DWORD, &one));
    ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, kOldKey, u"InstlDir", REG_SZ,
                              u"\\Program Files\\Old Canvas"));
    ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Apps\\Quilmar Wide Canvas 2.0",
                              u"InstallDir", REG_SZ, u"\\Program Files\\Canvas 2.0"));
    for (const char* name : {"ZEPManager.exe", "ZEPHelp3.gif", "Wide Canvas Help.lnk"})
        PutDeviceFile(std::string("\\Program Files\\Old Canvas\\") + name, Bytes("old"));
    PutDeviceFile("\\Windows\\Start Menu\\Wide Canvas.lnk", Bytes("old"));
    PutDeviceFile("\\Windows\\Start Menu\\Programs\\Wide Canvas ZOOM.lnk", Bytes("old"));

    ASSERT_EQ(Install(), 0u);
    EXPECT_FALSE(DeviceFileExists(u"\\Program Files\\Old Canvas"));
    EXPECT_FALSE(DeviceFileExists(u"\\Windows\\Start Menu\\Wide Canvas.lnk"));
    EXPECT_FALSE(DeviceFileExists(u"\\Windows\\Start Menu\\Programs\\Wide Canvas ZOOM.lnk"));
    EXPECT_FALSE(KeyExists(kOldKey));
    EXPECT_FALSE(KeyExists(u"SOFTWARE\\Apps\\Quilmar Wide Canvas 2.0"));
    EXPECT_TRUE(KeyExists(kAppKey));
}

} // namespace
