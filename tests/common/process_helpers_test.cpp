// Starting the manager, the browser and the help viewer; finding and ending programs.
//
// The ROM's help viewer and browser append "<file name><TAB><command line>\r\n" to the device
// file \Temp\Launched.txt and then keep running until they are ended.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ProcessHelpers.h"
#include "ProductNames.h"
#include "device_fixture.h"
#include "pphost.h"
#include "registry_test_support.h"

namespace {

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
    return text;
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view tail) {
    return text.size() >= tail.size() &&
           Lower(std::u16string(text.substr(text.size() - tail.size()))) ==
               Lower(std::u16string(tail));
}

std::string LaunchLog() {
    std::filesystem::path file = host::HostPathOf(u"\\Temp\\Launched.txt");
    if (file.empty())
        return {};
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    return bytes;
}

// Waits (in real time) until the program has recorded its launch with this command line.
bool WaitForRecord(std::u16string_view program, std::u16string_view commandLine) {
    const std::string line =
        host::ToUtf8(std::u16string(program) + u"\t" + std::u16string(commandLine) + u"\r\n");
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (LaunchLog().find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class ProcessHelpers : public testing_support::ImageTest {
  protected:
    // The one process started since `before` launches had been counted.
    static host::Launch OnlyLaunchSince(size_t before) {
        std::vector<host::Launch> launches = host::Launches();
        EXPECT_EQ(launches.size(), before + 1);
        return launches.size() == before + 1 ? launches.back() : host::Launch{};
    }

    // The program started as `launch` runs under its file name until it is ended by name.
    static void ExpectRunningUntilEnded(const host::Launch& launch, std::u16string_view name) {
        PROCESSENTRY32W entry{};
        ASSERT_TRUE(FindProcessByName(Lower(std::u16string(name)).c_str(), &entry));
        EXPECT_EQ(entry.th32ProcessID, launch.processId);
        EXPECT_TRUE(EndsWithNoCase(entry.szExeFile, name));
        EXPECT_TRUE(TerminateProcessByName(std::u16string(name).c_str()));
        EXPECT_FALSE(FindProcessByName(std::u16string(name).c_str(), &entry));
    }
};

TEST_F(ProcessHelpers, ShowHelpStartsTheViewerOnThePage) {
    const struct {
        const char16_t* anchor;
        std::u16string commandLine;
    } cases[] = {
        {u"Main_Contents", u"file:ZEPHelp.htm#Main_Contents"},
        {ZEP_HELP_ANCHOR_CANVAS, u"file:ZEPHelp.htm#Working_with_a_Wide_Canvas"},
        {nullptr, u"file:ZEPHelp.htm"},
        {u"", u"file:ZEPHelp.htm#"}, // an empty anchor keeps its "#"
    };
    for (const auto& c : cases) {
        size_t before = host::Launches().size();
        ASSERT_TRUE(ShowHelp(c.anchor));
        host::Launch launch = OnlyLaunchSince(before);
        EXPECT_TRUE(EndsWithNoCase(launch.program, u"\\PEGHELP.exe"))
            << host::ToUtf8(launch.program);
        EXPECT_EQ(launch.commandLine, c.commandLine);
        EXPECT_TRUE(WaitForRecord(u"PEGHELP.exe", c.commandLine)) << host::ToUtf8(c.commandLine);
        ExpectRunningUntilEnded(launch, u"PEGHELP.exe");
    }
}

TEST_F(ProcessHelpers, ShowHelpRefusesAnAnchorTooLongForTheCommandLine) {
    size_t before = host::Launches().size();
    EXPECT_FALSE(ShowHelp(std::u16string(100000, u'a').c_str()));
    EXPECT_FALSE(ShowHelp(std::u16string(243, u'a').c_str()));
    EXPECT_EQ(host::Launches().size(), before);
    // The longest anchor that fits: "file:ZEPHelp.htm#" and the NUL leave 242 units.
    EXPECT_TRUE(ShowHelp(std::u16string(242, u'a').c_str()));
    EXPECT_EQ(OnlyLaunchSince(before).commandLine,
              u"file:ZEPHelp.htm#" + std::u16string(242, u'a'));
}

TEST_F(ProcessHelpers, LaunchBrowserPassesTheTextAsItsCommandLine) {
    const std::u16string texts[] = {ZEP_MAKER_WEB_ADDRESS, u"", std::u16string(2000, u'w')};
    for (const std::u16string& text : texts) {
        size_t before = host::Launches().size();
        ASSERT_TRUE(LaunchBrowser(text.c_str()));
        host::Launch launch = OnlyLaunchSince(before);
        EXPECT_TRUE(EndsWithNoCase(launch.program, u"\\IExplore.exe"));
        EXPECT_EQ(launch.commandLine, text);
        EXPECT_TRUE(WaitForRecord(u"IExplore.exe", text));
        ExpectRunningUntilEnded(launch, u"IExplore.exe");
    }
}

TEST_F(ProcessHelpers, LaunchManagerStartsTheProgramInTheInstallDirectory) {
    constexpr WCHAR kAppKey[] = u"SOFTWARE\\Apps\\Quilmar Wide Canvas 2.01";
    size_t before = host::Launches().size();
    EXPECT_FALSE(LaunchManager()); // no installation directory
    common_tests::SetText(kAppKey, u"InstallDir", u"\\Program Files\\Wide Canvas");
    EXPECT_FALSE(LaunchManager()); // no program there
    EXPECT_EQ(host::Launches().size(), before);

    // A copy of the ROM's viewer stands in for the manager; it records its own file name.
    std::filesystem::path viewer = host::HostPathOf(u"\\Windows\\PEGHELP.exe");
    ASSERT_FALSE(viewer.empty());
    std::filesystem::path folder = imageFolder() / "root" / "Program Files" / "Wide Canvas";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(viewer, folder / "ZEPManager.exe");
    ASSERT_FALSE(host::HostPathOf(u"\\Program Files\\Wide Canvas\\ZEPManager.exe").empty());

    EXPECT_TRUE(LaunchManager());
    host::Launch launch = OnlyLaunchSince(before);
    EXPECT_TRUE(EndsWithNoCase(launch.program, u"\\Program Files\\Wide Canvas\\ZEPManager.exe"))
        << host::ToUtf8(launch.program);
    EXPECT_EQ(launch.commandLine, u"");
    EXPECT_TRUE(WaitForRecord(u"ZEPManager.exe", u""));
    ExpectRunningUntilEnded(launch, u"ZEPManager.exe");
}

TEST_F(ProcessHelpers, EndingOneProgramLeavesTheOthers) {
    ASSERT_TRUE(ShowHelp(nullptr));
    ASSERT_TRUE(LaunchBrowser(u"page"));
    ASSERT_TRUE(WaitForRecord(u"PEGHELP.exe", u"file:ZEPHelp.htm"));
    ASSERT_TRUE(WaitForRecord(u"IExplore.exe", u"page"));
    EXPECT_TRUE(TerminateProcessByName(u"iexplore.exe"));
    EXPECT_FALSE(FindProcessByName(u"IExplore.exe", nullptr));
    EXPECT_TRUE(FindProcessByName(u"PEGHELP.exe", nullptr));
}

TEST_F(ProcessHelpers, ProgramsThatDoNotRunAreNotFoundAndNeedNoEnding) {
    PROCESSENTRY32W entry{};
    EXPECT_FALSE(FindProcessByName(u"NoSuchProgram.exe", &entry));
    EXPECT_FALSE(FindProcessByName(u"NoSuchProgram.exe", nullptr));
    EXPECT_TRUE(TerminateProcessByName(u"NoSuchProgram.exe"));
}

} // namespace
