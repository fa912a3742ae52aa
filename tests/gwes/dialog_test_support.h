// What the dialog and control tests share: a booted device whose \Windows holds TestDialogs.dll
// (test_dialogs.res.txt), a dialog of it made on the test thread with a procedure that records
// what the controls report, and a message loop that runs the dialog's keyboard interface.
#pragma once

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "commctrl.h"
#include "window_input_support.h"

namespace dialog_test {

// What reached the dialog procedure: WM_COMMAND (id, code) and WM_NOTIFY (id, code).
struct Report {
    UINT message;
    int id;
    int code;
    bool operator==(const Report&) const = default;
};

inline std::vector<Report> gReports;
// The answer of the procedure to TCN_SELCHANGING.
inline bool gRefuseTabChange = false;
inline LPARAM gInitParam = 0;
inline HWND gInitFocus = nullptr;

inline INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        gInitParam = lParam;
        gInitFocus = reinterpret_cast<HWND>(wParam);
        return TRUE;
    case WM_COMMAND:
        gReports.push_back({WM_COMMAND, LOWORD(wParam), static_cast<short>(HIWORD(wParam))});
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        gReports.push_back(
            {WM_NOTIFY, static_cast<int>(header->idFrom), static_cast<int>(header->code)});
        SetWindowLongW(dialog, DWL_MSGRESULT,
                       header->code == TCN_SELCHANGING && gRefuseTabChange ? TRUE : FALSE);
        return TRUE;
    }
    case WM_LBUTTONUP:
        gReports.push_back({WM_LBUTTONUP, 0, 0});
        return TRUE;
    default:
        return FALSE;
    }
}

class DialogTest : public input_test::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(host::Boot());
        const std::filesystem::path windows = host::HostPathOf(u"\\Windows");
        std::filesystem::copy_file(std::filesystem::path(GWES_TEST_MODULE_FOLDER) /
                                       "TestDialogs.dll",
                                   windows / "TestDialogs.dll");
        module_ = LoadLibraryW(u"TestDialogs.dll");
        ASSERT_NE(module_, nullptr);
        gReports.clear();
        gRefuseTabChange = false;
    }

    void TearDown() override {
        if (dialog_ && IsWindow(dialog_))
            DestroyWindow(dialog_);
        input_test::Pump();
        if (module_)
            FreeLibrary(module_);
        DeviceTest::TearDown();
    }

    // Makes dialog `id` of the test module at (x, y) of the screen.
    HWND Open(int id, LPARAM param = 0) {
        dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(id), nullptr, RecordingProc, param);
        EXPECT_NE(dialog_, nullptr);
        Settle();
        return dialog_;
    }

    // The device at rest, the test thread's messages run through the dialog's keyboard
    // interface.
    void Settle() {
        ASSERT_TRUE(host::WaitDeviceIdle(input_test::kSettleMs));
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!dialog_ || !IsDialogMessageW(dialog_, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }

    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    // The centre of a window on the screen (which is the panel: the tests boot without the
    // wide canvas).
    static POINT Centre(HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    void TapAt(POINT at) {
        input_test::Tap(at.x, at.y);
        Settle();
    }
    void Tap(HWND window) { TapAt(Centre(window)); }

    void Key(UINT key) {
        host::InjectKey(key, true);
        host::InjectKey(key, false);
        Settle();
    }
    void ShiftKey(UINT key) {
        host::InjectKey(VK_SHIFT, true);
        Key(key);
        host::InjectKey(VK_SHIFT, false);
        Settle();
    }
    // Types lower-case letters, digits and blanks.
    void Type(const char* text) {
        for (const char* c = text; *c; ++c) {
            const UINT key =
                *c >= 'a' && *c <= 'z' ? static_cast<UINT>(*c - 'a' + 'A') : static_cast<UINT>(*c);
            host::InjectKey(key, true);
            host::InjectKey(key, false);
        }
        Settle();
    }

    std::vector<Report> TakeReports() {
        std::vector<Report> reports;
        reports.swap(gReports);
        return reports;
    }

    static std::u16string TextOf(HWND window) {
        WCHAR text[256] = {};
        GetWindowTextW(window, text, 256);
        return text;
    }

    HMODULE module_ = nullptr;
    HWND dialog_ = nullptr;
};

} // namespace dialog_test
