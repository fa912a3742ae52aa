// The desktop helper's host build against the desktop stand-in: the application manager found
// or the one error message, the shell's open request and the program start, as logged.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopStandIn.h"
#include "ZEPSetupDesktop.h"

namespace {

constexpr char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAppMgr.exe";
constexpr char kManager[] = "C:\\Program Files\\Microsoft ActiveSync\\CEAppMgr.exe";
// Compared as one whole log line, so owner, text, caption and type must all match. Type 16 is
// MB_ICONERROR with a plain OK button, and 0x77 is the handle from Owner().
const std::string kMessage =
    "MessageBoxA(owner=0x77, text=\"Microsoft ActiveSync must be installed on the desktop "
    "computer to continue this installation.\", caption=\"ActiveSync Not Found\", type=16)";

// A made-up handle that names no window. Its value serves only to be recognised in the log, which
// shows that the helper passed its owner on.
HWND Owner() {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x77));
}

// Matches a complete line, not a prefix. It says nothing of order or of how often the call was
// made.
bool Logged(const std::string& call) {
    for (const auto& line : desktop::Calls())
        if (line == call)
            return true;
    return false;
}

class DesktopHelper : public ::testing::Test {
  protected:
    void SetUp() override { desktop::Reset(); }
};

TEST_F(DesktopHelper, AnInstalledApplicationManagerIsFoundWithoutAMessage) {
    desktop::SetRegistryString(kKey, "", kManager);
    desktop::AddFile(kManager);
    EXPECT_EQ(LocateCEManager(Owner(), 1, 2, 3, 4), 1);
    // The key path is asked as written first; this registry refuses the leading backslash.
    EXPECT_TRUE(Logged(std::string("RegOpenKeyExA(\"\\") + kKey + "\") -> 161"));
    EXPECT_TRUE(Logged(std::string("FindFirstFileA(\"") + kManager + "\") -> found"));
    EXPECT_TRUE(Logged("FindClose"));
    // rfind with position 0 can match only at the start of the line, so npos means that the line
    // is no message box call, whatever its arguments.
    for (const auto& line : desktop::Calls())
        EXPECT_EQ(line.rfind("MessageBoxA", 0), std::string::npos) << line;
}

TEST_F(DesktopHelper, AMissingManagerGetsTheMessageAndZero) {
    const struct {
        const char* name;
        bool key;
        bool file;
    } cases[] = {
        {"key missing", false, false},
        {"key naming a file that no longer exists", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not per case. Without this reset, the message logged
        // by the first case would satisfy the check in the second.
        desktop::Reset();
        if (c.key)
            desktop::SetRegistryString(kKey, "", kManager);
        EXPECT_EQ(LocateCEManager(Owner(), 0, 0, 0, 0), 0);
        EXPECT_TRUE(Logged(kMessage));
    }
}

TEST_F(DesktopHelper, ShellOpenFilePassesTheShellsAnswerThrough) {
    for (const intptr_t answer : {42, 2}) { // success, file not found
        desktop::Reset();
        desktop::SetShellResult(answer);
        EXPECT_EQ(
            reinterpret_cast<intptr_t>(ShellOpenFile(Owner(), 9, "C:\\WideCanvas\\Setup.ini")),
            answer);
        EXPECT_EQ(desktop::Calls(),
                  std::vector<std::string>{"ShellExecuteA(owner=0x77, verb=\"open\", "
                                           "file=\"C:\\WideCanvas\\Setup.ini\", parameters=null, "
                                           "folder=null, show=1)"});
    }
}

TEST_F(DesktopHelper, ExecuteProgramStartsTheCommandLineAndAlwaysSaysOne) {
    desktop::AddFile(kManager);
    // The path contains spaces, so it is quoted to separate the program from its argument.
    const std::string started = std::string("\"") + kManager + "\" C:\\WideCanvas\\Setup.ini";
    EXPECT_EQ(ExecuteProgram(0, 0, started.c_str()), 1u);
    // No such file was added, so WinExec answers 2, below the 32 that a successful start exceeds,
    // yet the result is still 1.
    EXPECT_EQ(ExecuteProgram(0, 0, "C:\\Missing\\Nothing.exe /x"), 1u);
    EXPECT_EQ(desktop::Calls(),
              (std::vector<std::string>{"WinExec(\"" + started + "\", show=1) -> 33",
                                        "WinExec(\"C:\\Missing\\Nothing.exe /x\", show=1) -> 2"}));
}

} // namespace
