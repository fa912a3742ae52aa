// What the tests of the display driver client, the control program and the launchers share: a
// device booted with or without the wide canvas, what the display driver reports, and programs
// run as device processes.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ConfigStore.h"
#include "DisplayConfig.h"
#include "DriverChain.h"
#include "VideoProtocol.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "winddi.h"
#include "windows.h"

namespace control_tests {

// A device image that is shut down after the test.
class DeviceTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        boxesAtStart_ = host::MessageBoxes().size();
    }
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }

    // The message boxes shown since the test began.
    std::vector<host::MessageBoxRecord> Boxes() const {
        auto boxes = host::MessageBoxes();
        boxes.erase(boxes.begin(), boxes.begin() + static_cast<ptrdiff_t>(boxesAtStart_));
        return boxes;
    }

  private:
    size_t boxesAtStart_ = 0;
};

// Applies a device model by its name.
inline void UseModel(const char* name) {
    const host::DeviceModel* model = FindDeviceModel(name);
    ASSERT_NE(model, nullptr) << name;
    host::SetDeviceModel(*model);
}

// Puts the display filter in front of the device's display driver with a virtual screen of
// width x height (kept over resets, `flags` added) and boots.
inline void BootWithCanvas(LONG width, LONG height, DWORD flags) {
    DisplayConfig config;
    InitDisplayConfig(config);
    config.Width = width;
    config.Height = height;
    config.Flags = flags | CFG_KEEP_AFTER_RESET;
    ASSERT_TRUE(SaveConfigList(config, nullptr, 0, -1));
    ASSERT_TRUE(SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE));
    ASSERT_TRUE(host::Boot());
    ASSERT_NE(GetModuleHandleW(u"ZEPVideo.dll"), nullptr);
}

// An escape on the screen's device context, straight to the display driver in force.
inline int Escape(int code, int inputSize = 0, const void* input = nullptr, int outputSize = 0,
                  void* output = nullptr) {
    HDC screen = GetDC(nullptr);
    EXPECT_NE(screen, nullptr);
    const int result = ExtEscape(screen, code, inputSize, static_cast<LPCSTR>(input), outputSize,
                                 static_cast<LPSTR>(output));
    ReleaseDC(nullptr, screen);
    return result;
}

// Whether the display filter shows the virtual screen one to one (escape 425051); empty when
// it does not answer.
inline std::optional<bool> OneToOne() {
    ULONG value = 0xFFFFFFFF;
    if (Escape(static_cast<int>(video_protocol::kEscapeIsOneToOne), 0, nullptr, sizeof value,
               &value) != 1)
        return std::nullopt;
    return value == 1;
}

// The panel's power state as the display driver reports it (GETPOWERMANAGEMENT); 0 when it
// does not answer.
inline ULONG PowerState() {
    VIDEO_POWER_MANAGEMENT power{sizeof power, 1, 0};
    if (Escape(GETPOWERMANAGEMENT, 0, nullptr, sizeof power, &power) <= 0)
        return 0;
    return power.PowerState;
}

// Whether the panel shows anything, once the device rests.
inline bool PanelLit() {
    EXPECT_TRUE(host::WaitDeviceIdle(10000));
    return host::CapturePanel().on;
}

// Waits for a process by its id; a process that has ended already is not found.
inline void WaitForProcess(DWORD processId) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process)
        return;
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    CloseHandle(process);
}

// Runs a program of the device with a command line and returns its exit code once it has
// ended; empty when it could not be started.
inline std::optional<DWORD> Run(const char16_t* program, std::u16string commandLine) {
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        nullptr, &info))
        return std::nullopt;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

inline std::optional<DWORD> RunControl(std::u16string commandLine) {
    return Run(u"\\Windows\\ZEPControl.exe", std::move(commandLine));
}

} // namespace control_tests
