// The platform's installer: a package installed whole with its setup library's calls around
// it, removed by its record, and every way a package or a setup library can stop it leaving the
// device exactly as it was.
#include <string>

#include <gtest/gtest.h>

#include "Installer.h"
#include "device_fixture.h"
#include "install_test_support.h"
#include "windows.h"

namespace {

using namespace install_tests;
using installer::CabinetFile;
using installer::Outcome;

// Tab-separated fields, one entry a line. The closing line break matters: the tests below append
// further entries directly to this text.
constexpr char kManifest[] = "App\tTest App\n"
                             "InstallDir\t\\Program Files\\Test App\n"
                             "Setup\tTestSetup.dll\n"
                             "File\tInstalled.txt\t%Windows%\n"
                             "File\ta.txt\t%InstallDir%\\docs\n"
                             "RegString\tSoftware\\Tests\\Pkg\tName\tText\n"
                             "RegNumber\tSoftware\\Tests\\Pkg\tCount\t-2\n";
// Has to be the key the setup library itself uses, since its switches and its call record both
// pass through it. DeviceState leaves the same key out by default.
constexpr char16_t kSetupKey[] = u"Software\\Tests\\Setup";
// The device path of the file PutPackage writes; change both together.
constexpr char16_t kPackage[] = u"\\Temp\\p.cab";

// Contents gives the files of a valid package, CabinetBytes packs them and PutPackage places the
// result where kPackage points. SetControl and Calls are the two directions of talk with the setup
// library, which shares only the registry with the test.
class InstallerTest : public testing_support::ImageTest {
  protected:
    // The order counts: the storage test below reaches Installed.txt as element 1 and the setup
    // library as element 3.
    std::vector<CabinetFile> Contents(const std::string& manifest = kManifest) {
        return {{"Package.txt", Bytes(manifest)},
                {"Installed.txt", Bytes("installed")},
                {"a.txt", Bytes("new a")},
                {"TestSetup.dll",
                 ReadHostFile(std::string(INSTALL_TEST_MODULE_FOLDER) + "/TestSetup.dll")}};
    }
    void PutPackage(const std::vector<uint8_t>& bytes) { PutDeviceFile("\\Temp\\p.cab", bytes); }
    // Creates the key when needed, because a switch may be set before the library has recorded its
    // first call. Any value but zero turns a switch on.
    void SetControl(const char16_t* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, 0, 0, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    static std::u16string Calls() { return ReadString(kSetupKey, u"Calls"); }
};

TEST_F(InstallerTest, InstallsWholeAroundTheSetupCallsAndTheRemovalTakesItAllAway) {
    PutPackage(CabinetBytes(Contents()));
    // Taken with the package already in place, so the package file is in both pictures. The
    // "[none" argument matches no section, which keeps the recorder's key in the comparison too.
    const std::string before = DeviceState("[none");

    const auto installed = installer::InstallPackage(kPackage, nullptr);
    ASSERT_EQ(installed.outcome, Outcome::Done) << host::ToUtf8(installed.message);
    EXPECT_EQ(DeviceFileText(u"\\Windows\\Installed.txt"), "installed");
    EXPECT_EQ(DeviceFileText(u"\\Program Files\\Test App\\docs\\a.txt"), "new a");
    EXPECT_EQ(ReadString(u"Software\\Tests\\Pkg", u"Name"), u"Text");
    EXPECT_EQ(ReadNumber(u"Software\\Tests\\Pkg", u"Count"), -2);
    EXPECT_EQ(ReadNumber(u"Software\\Apps\\Test App", u"Instl"), 1);
    EXPECT_EQ(ReadString(u"Software\\Apps\\Test App", u"InstallDir"), u"\\Program Files\\Test App");
    // Init before any file, exit after them all.
    EXPECT_EQ(Calls(), u"Install_Init(first,\\Program Files\\Test App,none);"
                       u"Install_Exit(\\Program Files\\Test App,files);");

    // A second installation of the same application is refused, changing nothing.
    const std::string installedState = DeviceState();
    // Compared without the recorder's key, so this alone would not show a library call. The call
    // list checked after the removal does: it holds a single Install_Init.
    const auto again = installer::InstallPackage(kPackage, nullptr);
    EXPECT_EQ(again.outcome, Outcome::Failed);
    EXPECT_NE(again.message.find(u"installed already"), std::u16string::npos);
    EXPECT_EQ(DeviceState(), installedState);

    const auto removed = installer::RemoveApplication(u"Test App", nullptr);
    ASSERT_EQ(removed.outcome, Outcome::Done) << host::ToUtf8(removed.message);
    // The record goes on from the installation's calls. "files" and then "none" show that
    // Uninstall_Init runs before the files are deleted and Uninstall_Exit after.
    EXPECT_EQ(Calls(), u"Install_Init(first,\\Program Files\\Test App,none);"
                       u"Install_Exit(\\Program Files\\Test App,files);"
                       u"Uninstall_Init(\\Program Files\\Test App,files);Uninstall_Exit(none);");
    // Only the recorder's key and the installer's own folder stay of what was made.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSetupKey);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tests");
    // RemoveDirectoryW takes only an empty folder, so anything the removal left in there would
    // show up in the comparison below.
    RemoveDirectoryW(installer::kSetupFolder);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Apps");
    EXPECT_EQ(DeviceState("[none"), before);

    const auto unknown = installer::RemoveApplication(u"Test App", nullptr);
    EXPECT_EQ(unknown.outcome, Outcome::Failed);
    EXPECT_NE(unknown.message.find(u"not installed"), std::u16string::npos);
}

// The cases run one after another on the same device without a reset. Each must restore the old
// file and value, as the next one starts from them.
TEST_F(InstallerTest, ACancelOrAFailureAfterTheInitCallPutsEverythingBack) {
    // What the installation replaces: a file of the device's storage and a registry value.
    PutDeviceFile("\\Program Files\\Test App\\docs\\a.txt", Bytes("old a"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tests\\Pkg", 0, nullptr, 0, 0,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the null: 7 characters of 2 bytes make 14.
    RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"before"), 14);
    RegCloseKey(key);

    const struct {
        const char* name;
        const char16_t* control; // the recorder's switch, or null
        std::string manifest;
        Outcome outcome;
        // The whole expected record. An installation that stops before its files are in place
        // shows no Install_Exit.
        const char16_t* calls;
    } cases[] = {
        {"cancelled by Install_Init", u"CancelInstall", kManifest, Outcome::Cancelled,
         u"Install_Init(first,\\Program Files\\Test App,none);"},
        {"undone by Install_Exit", u"UndoInstall", kManifest, Outcome::Failed,
         u"Install_Init(first,\\Program Files\\Test App,none);"
         u"Install_Exit(\\Program Files\\Test App,files);"},
        // The second file's place is a folder: the copy fails after the first file was written.
        {"a file that cannot be written", nullptr,
         std::string(kManifest) + "File\tInstalled.txt\t%InstallDir%\\docs\\a.txt\n",
         Outcome::Failed, u"Install_Init(first,\\Program Files\\Test App,none);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the switch and the call record of the case before. Otherwise CancelInstall would
        // still be 1 in the second case and cancel it too.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSetupKey);
        if (c.control)
            SetControl(c.control, 1);
        PutPackage(CabinetBytes(Contents(c.manifest)));
        // The folder in the third case's way is part of the device before the installation.
        if (!c.control)
            CreateDirectoryW(u"\\Program Files\\Test App\\docs\\a.txt\\", nullptr);
        // The recorder's key is left out here, because Install_Init writes its call there even
        // when it cancels.
        const std::string before = DeviceState();
        const auto result = installer::InstallPackage(kPackage, nullptr);
        EXPECT_EQ(result.outcome, c.outcome) << host::ToUtf8(result.message);
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(DeviceState(), before);
    }
}

TEST_F(InstallerTest, BadPackagesAreRefusedWithAReasonBeforeAnythingChanges) {
    const auto good = CabinetBytes(Contents());
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto corrupt = good;
    for (size_t i = good.size() - 64; i < good.size(); ++i)
        corrupt[i] ^= 0x5A; // the last data block: its checksum no longer matches
    auto withManifest = [&](const std::string& line) {
        return CabinetBytes(Contents(std::string(kManifest) + line + "\n"));
    };
    const struct {
        const char* name;
        std::vector<uint8_t> package;
        const char16_t* reason;
    } cases[] = {
        {"truncated", truncated, u"is damaged"},
        {"corrupt", corrupt, u"is damaged"},
        {"not a cabinet", Bytes("MSCF but not really a cabinet at all"), u"is damaged"},
        {"no manifest", CabinetBytes({{"a.txt", Bytes("a")}}), u"holds no Package.txt"},
        {"parent folder", withManifest("File\t..\\..\\evil.txt\t%InstallDir%"), u"outside"},
        {"absolute path", withManifest("File\t\\Windows\\evil.txt\t%InstallDir%"), u"outside"},
        {"another drive", withManifest("File\tC:\\evil.txt\t%Windows%"), u"outside"},
        {"destination leaving its folder",
         withManifest("File\ta.txt\t%InstallDir%\\..\\..\\Windows"), u"outside"},
        {"unknown destination", withManifest("File\ta.txt\tD:\\Windows"), u"neither"},
        {"installation directory with ..",
         CabinetBytes(Contents("App\tX\nInstallDir\t\\Program Files\\..\\Windows\n")),
         u"absolute device path"},
        {"missing file", withManifest("File\tmissing.txt\t%Windows%"),
         u"lacks the file missing.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PutPackage(c.package);
        const std::string before = DeviceState("[none");
        const auto result = installer::InstallPackage(kPackage, nullptr);
        EXPECT_EQ(result.outcome, Outcome::Failed);
        EXPECT_NE(result.message.find(c.reason), std::u16string::npos)
            << host::ToUtf8(result.message);
        EXPECT_EQ(DeviceState("[none"), before); // the setup library was not even called
    }
}

TEST_F(InstallerTest, APackageLargerThanTheFreeStorageIsRefused) {
    auto contents = Contents();
    // Element 1 is Installed.txt, which grows to 65536 bytes. The repeated letter may pack small,
    // so the unpacked size is what has to be refused.
    contents[1].data.assign(64 * 1024, 'x');
    PutPackage(CabinetBytes(contents));
    ULARGE_INTEGER free{};
    // Measured after the package was put on the device, so the space the package takes already
    // counts as used.
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\", &free, nullptr, nullptr));
    // Total less free is what is used, and the new size adds only the library and 1024 bytes to
    // that. With 1000000 in total, 400000 free and a library of 20000, the size becomes 621024.
    // That leaves 21024 free, too little for 65536.
    host::DeviceModel model = host::CurrentDeviceModel();
    // Room for the setup library and a little more, not for the 64 KiB file.
    model.storageBytes = model.storageBytes - free.QuadPart + contents[3].data.size() + 1024;
    host::SetDeviceModel(model);
    const std::string before = DeviceState("[none");
    const auto result = installer::InstallPackage(kPackage, nullptr);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_NE(result.message.find(u"bytes of storage"), std::u16string::npos)
        << host::ToUtf8(result.message);
    EXPECT_EQ(DeviceState("[none"), before);
}

TEST_F(InstallerTest, ARemovalTheSetupLibraryCancelsRemovesNothing) {
    PutPackage(CabinetBytes(Contents()));
    ASSERT_EQ(installer::InstallPackage(kPackage, nullptr).outcome, Outcome::Done);
    // Set only once the application is installed; Uninstall_Init is the one call that reads this
    // switch.
    SetControl(u"CancelRemoval", 1);
    const std::string before = DeviceState();
    EXPECT_EQ(installer::RemoveApplication(u"Test App", nullptr).outcome, Outcome::Cancelled);
    // Uninstall_Init records its call before it cancels, so the default comparison, which skips
    // the recorder's key, is needed here.
    EXPECT_EQ(DeviceState(), before);
}

} // namespace
