// The dialog library's templates, laid out by the dialog manager on a 240 x 320 and a 320 x 240
// device: on the device it is made for each view, prompt and about box fits the work area above
// the menu bar and each page fits the editor's tab control where the manager places it; on
// both devices no control of any template leaves its dialog.
#include <gtest/gtest.h>

#include "commctrl.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "windows.h"

namespace {

class DialogLibrary : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        host::Shutdown();
        ImageTest::TearDown();
    }
};

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Every child lies inside the dialog's client area.
void ExpectControlsInside(HWND dialog, int id) {
    RECT client{};
    GetClientRect(dialog, &client);
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = WindowRect(child);
        SCOPED_TRACE(testing::Message()
                     << "template " << id << ", control " << GetDlgCtrlID(child));
        EXPECT_GE(r.left - origin.x, 0);
        EXPECT_GE(r.top - origin.y, 0);
        EXPECT_LE(r.right - origin.x, client.right);
        EXPECT_LE(r.bottom - origin.y, client.bottom);
    }
}

TEST_F(DialogLibrary, EveryTemplateFitsItsDeviceAndHoldsItsControls) {
    constexpr LONG kMenuBarHeight = 26;
    const struct {
        const char* model;
        int editor;
        std::vector<int> views; // top-level: views, prompt, about box
        std::vector<int> pages;
    } cases[] = {
        {"default", 2000, {2000, 147, 149, 2003}, {2200, 2201, 2202}},
        {"landscape", 2001, {2001, 148, 149, 155}, {2300, 2301, 2302}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        host::SetDeviceModel(*FindDeviceModel(c.model));
        ASSERT_TRUE(host::Boot());
        HMODULE library = LoadLibraryW(u"ZEPUserInterface.DLL");
        ASSERT_NE(library, nullptr);
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        for (int id : c.views) {
            const HWND view =
                CreateDialogParamW(library, MAKEINTRESOURCEW(id), nullptr, QuietProc, 0);
            ASSERT_NE(view, nullptr) << id;
            const RECT r = WindowRect(view);
            EXPECT_LE(r.right - r.left, work.right - work.left) << id;
            EXPECT_LE(r.bottom - r.top, work.bottom - work.top - kMenuBarHeight) << id;
            ExpectControlsInside(view, id);
            DestroyWindow(view);
        }
        // The other orientation's views and pages keep their controls inside them on this
        // device too (the dialog font and units are the device's).
        for (const auto& other : cases) {
            if (&other == &c)
                continue;
            HWND editor = nullptr;
            for (int id : other.views) {
                const HWND view =
                    CreateDialogParamW(library, MAKEINTRESOURCEW(id), nullptr, QuietProc, 0);
                ASSERT_NE(view, nullptr) << id;
                ExpectControlsInside(view, id);
                if (id == other.editor)
                    editor = view; // the pages' parent below
                else
                    DestroyWindow(view);
            }
            ASSERT_NE(editor, nullptr);
            for (int id : other.pages) {
                const HWND page = CreateDialogParamW(library, MAKEINTRESOURCEW(id),
                                                     GetDlgItem(editor, 6004), QuietProc, 0);
                ASSERT_NE(page, nullptr) << id;
                ExpectControlsInside(page, id);
            }
            DestroyWindow(editor);
        }
        // The pages, where the manager puts them in the editor's tab control: at (8, 24), the
        // tab control's width less 12 and its height less 28.
        const HWND editor =
            CreateDialogParamW(library, MAKEINTRESOURCEW(c.editor), nullptr, QuietProc, 0);
        ASSERT_NE(editor, nullptr);
        const HWND tabs = GetDlgItem(editor, 6004);
        RECT tabClient{};
        GetClientRect(tabs, &tabClient);
        for (int id : c.pages) {
            const HWND page = CreateDialogParamW(library, MAKEINTRESOURCEW(id), tabs, QuietProc, 0);
            ASSERT_NE(page, nullptr) << id;
            const RECT r = WindowRect(page);
            EXPECT_LE(r.right - r.left, tabClient.right - 12) << id;
            EXPECT_LE(r.bottom - r.top, tabClient.bottom - 28) << id;
            ExpectControlsInside(page, id);
        }
        DestroyWindow(editor);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        FreeLibrary(library);
        host::Shutdown();
    }
}

} // namespace
