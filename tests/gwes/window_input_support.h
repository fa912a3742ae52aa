// What the input tests share: a booted device of a fresh image, pen and keys on its hardware,
// and a window class whose windows the test thread pumps.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "boot.h"
#include "device_fixture.h"
#include "pphost.h"
#include "pphw.h"
#include "windows.h"

namespace input_test {

constexpr WCHAR kClass[] = u"InputTestWindow";
constexpr DWORD kSettleMs = 10000;

// The calling thread's messages, translated and dispatched until its queue is empty.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Waits until the device has handled everything the hardware reported, then runs the test
// thread's own message loop.
inline void Settle() {
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    Pump();
}

// The pen on panel pixel (x, y): down, or lifting there.
inline void Pen(LONG x, LONG y, bool down) {
    const POINT raw = host::RawPointOfPanelPixel(x, y);
    host::InjectTouch(raw.x, raw.y, down);
}

inline void Tap(LONG x, LONG y) {
    Pen(x, y, true);
    Pen(x, y, false);
}

inline std::vector<gwes::AppPenRecord> PensSince(size_t from) {
    const auto log = gwes::AppPenLog();
    return {log.begin() + static_cast<ptrdiff_t>(std::min(from, log.size())), log.end()};
}

inline std::vector<gwes::AppKeyRecord> KeysSince(size_t from) {
    const auto log = gwes::AppKeyLog();
    return {log.begin() + static_cast<ptrdiff_t>(std::min(from, log.size())), log.end()};
}

// A fresh image, booted; windows of kClass made on the test thread are destroyed at the end.
class DeviceTest : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        HwTouchSample sample;
        while (HwReadTouch(&sample)) {
        }
        HwKeyEvent key;
        while (HwReadKey(&key)) {
        }
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kClass;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    void TearDown() override {
        for (HWND window : made_)
            if (IsWindow(window))
                DestroyWindow(window);
        Pump();
        UnregisterClassW(kClass, nullptr);
        host::Shutdown();
        ImageTest::TearDown();
    }

    HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr,
              DWORD exStyle = 0) {
        HWND window = CreateWindowExW(exStyle, kClass, u"", style, x, y, width, height, parent,
                                      nullptr, nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }

  private:
    std::vector<HWND> made_;
};

} // namespace input_test
