// The device image the execution-model tests run in: the test modules copied into it, and
// helpers to start the test program and wait for it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace process_tests {

// \Windows holds TestProgram.exe, TestRefuse.dll and the counter library named
// "TESTCOUNTER.DLL"; \Program Files\Test holds a second copy of the program ("Tester.exe") and
// of the library ("testcounter.dll").
class ModuleImageTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path modules = TEST_MODULE_FOLDER;
        const fs::path windows = host::HostPathOf(u"\\Windows");
        ASSERT_FALSE(windows.empty());
        fs::copy_file(modules / "TestProgram.exe", windows / "TestProgram.exe");
        fs::copy_file(modules / "TestCounter.dll", windows / "TESTCOUNTER.DLL");
        fs::copy_file(modules / "TestRefuse.dll", windows / "TestRefuse.dll");
        const fs::path folder = host::HostPathOf(u"\\Program Files") / "Test";
        fs::create_directories(folder);
        fs::copy_file(modules / "TestProgram.exe", folder / "Tester.exe");
        fs::copy_file(modules / "TestCounter.dll", folder / "testcounter.dll");
        started_ = CreateEventW(nullptr, TRUE, FALSE, u"TestProgramStarted");
        ASSERT_NE(started_, nullptr);
    }

    void TearDown() override {
        host::UseManualClock(false);
        CloseHandle(started_);
        ImageTest::TearDown();
    }

    // Starts a program and returns once its WinMain has begun; empty handles when it failed.
    PROCESS_INFORMATION Start(const char16_t* program, std::u16string commandLine,
                              DWORD flags = 0) {
        PROCESS_INFORMATION info{};
        ResetEvent(started_);
        const BOOL created = CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE,
                                            flags, nullptr, nullptr, nullptr, &info);
        EXPECT_TRUE(created) << "error " << GetLastError();
        if (created && !(flags & CREATE_SUSPENDED)) {
            EXPECT_EQ(WaitForSingleObject(started_, INFINITE), WAIT_OBJECT_0);
        }
        return info;
    }

    // Waits until the process has ended; returns its exit code and closes its handles.
    static DWORD Finish(PROCESS_INFORMATION& info) {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        info = {};
        return code;
    }

  private:
    HANDLE started_ = nullptr;
};

// The device path of a module, as GetModuleFileNameW reports it.
inline std::u16string ModulePath(HMODULE module) {
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::u16string(path, length);
}

} // namespace process_tests
