// The launchers ZEPZoom, ZEPMenu and ZEPPower: where they find the control program, that each
// starts it with its own switch (and what that switch then does), that one copied away from the
// control program does nothing, and the icon each carries.
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../../control/LauncherPath.h"
#include "control_test_support.h"
#include "escape_recorder.h"

namespace {

namespace fs = std::filesystem;
using control_tests::BootWithCanvas;
using control_tests::OneToOne;
using control_tests::PanelLit;
using video_protocol::kEscapeFilterPresent;

TEST(LauncherPath, TheControlProgramIsTakenFromTheLaunchersFolder) {
    const struct {
        const char16_t* own;
        const char16_t* control;
    } cases[] = {
        {u"\\Windows\\ZEPZoom.exe", u"\\Windows\\ZEPControl.exe"},
        {u"\\Program Files\\Quilmar\\ZEPMenu.exe", u"\\Program Files\\Quilmar\\ZEPControl.exe"},
        {u"\\ZEPPower.exe", u"\\ZEPControl.exe"},
        {u"\\Storage\\", u"\\Storage\\ZEPControl.exe"},
        {u"ZEPZoom.exe", u"ZEPControl.exe"}, // no backslash: the name alone
        {u"", u"ZEPControl.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(host::ToUtf8(c.own));
        WCHAR path[MAX_PATH];
        std::memset(path, 0xFF, sizeof path);
        ASSERT_TRUE(ControlProgramPath(c.own, path, MAX_PATH));
        EXPECT_EQ(std::u16string(path), c.control);
    }
}

TEST(LauncherPath, APathThatWouldNotFitIsRefused) {
    // Folder and name fill the buffer exactly with the terminator; one character more does not
    // fit, whatever the launcher's own name.
    const std::u16string folder = u"\\" + std::u16string(MAX_PATH - 17, u'f') + u"\\";
    ASSERT_EQ(folder.size() + std::char_traits<char16_t>::length(ZEP_FILE_CONTROL) + 1,
              size_t{MAX_PATH});
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(ControlProgramPath((folder + u"Z.exe").c_str(), path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), folder + u"ZEPControl.exe");
    const std::u16string longer = u"\\g" + folder + u"Z.exe";
    EXPECT_FALSE(ControlProgramPath(longer.c_str(), path, MAX_PATH));
    EXPECT_EQ(path[0], 0);
    // "\Windows\ZEPControl.exe" takes 23 characters and the terminator.
    EXPECT_FALSE(ControlProgramPath(u"\\Windows\\ZEPZoom.exe", path, 23));
    EXPECT_TRUE(ControlProgramPath(u"\\Windows\\ZEPZoom.exe", path, 24));
}

class LauncherTest : public control_tests::DeviceTest {
  protected:
    // Runs a launcher and returns its exit code, with the launches it made (waited for).
    DWORD RunLauncher(const char16_t* program, std::vector<host::Launch>& started) {
        const size_t before = host::Launches().size();
        const auto code = control_tests::Run(program, u"");
        EXPECT_TRUE(code.has_value()) << host::ToUtf8(program);
        const auto launches = host::Launches();
        started.clear();
        if (launches.size() > before + 1) // the launcher's own launch comes first
            started.assign(launches.begin() + static_cast<ptrdiff_t>(before) + 1, launches.end());
        for (const host::Launch& launch : started)
            control_tests::WaitForProcess(launch.processId);
        return code.value_or(0xFFFFFFFF);
    }
};

// Each launcher starts ZEPControl from \Windows with its switch as the whole command line, and
// the switch acts: ZEPZoom scales the one-to-one view, ZEPPower darkens the panel.
TEST_F(LauncherTest, EachLauncherStartsTheControlProgramWithItsSwitch) {
    BootWithCanvas(480, 640, 0); // one to one
    ASSERT_EQ(OneToOne(), true);

    std::vector<host::Launch> started;
    EXPECT_EQ(RunLauncher(u"\\Windows\\ZEPZoom.exe", started), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Windows\\ZEPControl.exe");
    EXPECT_EQ(started[0].commandLine, u"-ToggleZoom");
    EXPECT_EQ(OneToOne(), false);

    EXPECT_EQ(RunLauncher(u"\\Windows\\ZEPMenu.exe", started), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Windows\\ZEPControl.exe");
    EXPECT_EQ(started[0].commandLine, u"-ShowPopupMenu");

    EXPECT_EQ(RunLauncher(u"\\Windows\\ZEPPower.exe", started), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Windows\\ZEPControl.exe");
    EXPECT_EQ(started[0].commandLine, u"-TogglePower");
    EXPECT_FALSE(PanelLit());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LauncherTest, ZEPMenuWithTheCanvasOffStartsTheControlProgramWhichDoesNothing) {
    escape_recorder::InstallAsDisplayDriver();
    ASSERT_TRUE(host::Boot());
    gdi_recorder::State* log = escape_recorder::Log();
    ASSERT_NE(log, nullptr);
    escape_recorder::TakeEscapes(log);

    std::vector<host::Launch> started;
    EXPECT_EQ(RunLauncher(u"\\Windows\\ZEPMenu.exe", started), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].commandLine, u"-ShowPopupMenu");
    // ZEPControl only asked whether the display filter is there.
    EXPECT_EQ(escape_recorder::TakeEscapes(log), std::vector<ULONG>{kEscapeFilterPresent});
    EXPECT_TRUE(Boxes().empty());
}

// A launcher always takes ZEPControl from its own folder: where there is none it ends with 0
// (\Windows holds one, but is not looked in), and where there is one, that one runs.
TEST_F(LauncherTest, ALauncherTakesTheControlProgramFromItsOwnFolderOnly) {
    ASSERT_TRUE(host::Boot());
    const fs::path folder = host::HostPathOf(u"\\Program Files") / "Quilmar";
    fs::create_directories(folder);
    fs::copy_file(host::HostPathOf(u"\\Windows\\ZEPPower.exe"), folder / "ZEPPower.exe");

    std::vector<host::Launch> started;
    EXPECT_EQ(RunLauncher(u"\\Program Files\\Quilmar\\ZEPPower.exe", started), 0u);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(PanelLit());

    fs::copy_file(host::HostPathOf(u"\\Windows\\ZEPControl.exe"), folder / "ZEPControl.exe");
    EXPECT_EQ(RunLauncher(u"\\Program Files\\Quilmar\\ZEPPower.exe", started), 1u);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, u"\\Program Files\\Quilmar\\ZEPControl.exe");
    EXPECT_EQ(started[0].commandLine, u"-TogglePower");
    EXPECT_FALSE(PanelLit());
}

// The group icon 1 of each launcher: a 32 x 32 and a 16 x 16 image, each of 256 colours (8 bits
// per pixel); the three launchers show three different pictures.
TEST_F(LauncherTest, EachLauncherCarriesItsOwnIcon) {
    struct Image {
        BYTE width;
        BYTE height;
        WORD bits;
        std::vector<BYTE> bytes;
    };
    auto bytesOf = [](HMODULE module, LPCWSTR name, LPCWSTR type) {
        std::vector<BYTE> bytes;
        HRSRC resource = FindResourceW(module, name, type);
        if (!resource)
            return bytes;
        const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
        if (data)
            bytes.assign(data, data + SizeofResource(module, resource));
        return bytes;
    };
    auto word = [](const std::vector<BYTE>& bytes, size_t at) {
        return static_cast<WORD>(bytes[at] | bytes[at + 1] << 8);
    };

    std::vector<std::vector<BYTE>> pictures;
    for (const char16_t* launcher :
         {u"\\Windows\\ZEPZoom.exe", u"\\Windows\\ZEPMenu.exe", u"\\Windows\\ZEPPower.exe"}) {
        SCOPED_TRACE(host::ToUtf8(launcher));
        HMODULE module = LoadLibraryW(launcher);
        ASSERT_NE(module, nullptr);
        const std::vector<BYTE> group = bytesOf(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
        ASSERT_GE(group.size(), 6u);
        ASSERT_EQ(word(group, 4), 2u); // two images
        ASSERT_EQ(group.size(), 6u + 2 * 14);
        std::vector<Image> images;
        for (size_t entry = 6; entry < group.size(); entry += 14) {
            Image image{group[entry], group[entry + 1], word(group, entry + 6),
                        bytesOf(module, MAKEINTRESOURCEW(word(group, entry + 12)), RT_ICON)};
            ASSERT_GE(image.bytes.size(), 40u);
            EXPECT_EQ(word(image.bytes, 14), 8u); // the image's own header: 8 bits per pixel
            images.push_back(std::move(image));
        }
        ASSERT_EQ(images.size(), 2u);
        const Image& large = images.front();
        const Image& small = images.back();
        EXPECT_EQ(std::make_tuple(large.width, large.height, large.bits),
                  std::make_tuple(32, 32, 8));
        EXPECT_EQ(std::make_tuple(small.width, small.height, small.bits),
                  std::make_tuple(16, 16, 8));
        pictures.push_back(large.bytes);
        FreeLibrary(module);
    }
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_NE(pictures[0], pictures[1]);
    EXPECT_NE(pictures[0], pictures[2]);
    EXPECT_NE(pictures[1], pictures[2]);
}

} // namespace
