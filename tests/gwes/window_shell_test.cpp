// The shell side of the platform: command bars, the Pocket PC shell library (full-screen
// dialogs, menu bars) and its absence on older handhelds, the input panel and its input
// methods, and the special folders.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aygshell.h"
#include "commctrl.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "shlobj.h"
#include "sipapi.h"
#include "windows.h"

namespace {

constexpr WCHAR kClass[] = u"WindowShellTest";

// The fixture does not boot in SetUp: a test that depends on a device model calls Boot with its
// name first. Windows made through Make and the library loaded through ShellEntry are released by
// TearDown, so a test may stop at a failed ASSERT without cleaning up.
class Shell : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kClass;
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    void TearDown() override {
        // Newest first, so a child or owned window goes before the window it belongs to. IsWindow
        // skips handles the test has destroyed itself and a null one left by a failed creation.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        // Comes after the windows are gone, because a class cannot be unregistered while a window
        // of it exists.
        UnregisterClassW(kClass, nullptr);
        if (library_)
            FreeLibrary(library_);
        SipShowIM(SIPF_OFF);
        MSG msg;
        // Takes what is left in the thread's queue and drops it without dispatching, so that no
        // message of this test reaches the next one.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        host::Shutdown();
        ImageTest::TearDown();
    }

    // The model has to be set before the boot that uses it. A failed ASSERT returns only from this
    // helper, so the calling test goes on after it.
    void Boot(const char* modelName) {
        const host::DeviceModel* model = FindDeviceModel(modelName);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        ASSERT_TRUE(host::Boot());
    }

    // Failure is only an EXPECT, so the caller may get null back and must be able to carry on with
    // it.
    HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr) {
        HWND window = CreateWindowExW(0, kClass, u"", style, x, y, width, height, parent, nullptr,
                                      nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }

    // The shell library's entry, the library loaded for the test.
    template <class Entry>
    Entry ShellEntry(const char16_t* name) {
        // Loaded at the first request and kept until TearDown, so the entries handed out stay
        // callable for the whole test. Boot has to come first, since whether the library loads
        // depends on the model. The cast is unchecked: Entry must match the real signature.
        if (!library_)
            library_ = LoadLibraryW(u"aygshell.dll");
        EXPECT_NE(library_, nullptr);
        return library_ ? reinterpret_cast<Entry>(GetProcAddressW(library_, name)) : nullptr;
    }

    static RECT WindowRect(HWND window) {
        RECT r{};
        EXPECT_TRUE(GetWindowRect(window, &r));
        return r;
    }

    HMODULE library_ = nullptr;

  private:
    std::vector<HWND> made_;
};

// RECT has no equality operator, and comparing text lets a failure print both rectangles in full:
// RECT{0, 26, 240, 320} becomes "(0, 26, 240, 320)".
std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}
// An expected value written as a braced RECT needs parentheses around it, or the preprocessor
// takes its commas for argument separators.
#define EXPECT_RECT(actual, expected) EXPECT_EQ(Text(actual), Text(expected))

// Each title gets a popup of its own with one item. The popups belong to the returned bar and go
// when it is destroyed; the caller must pass the bar on to an owner or destroy it.
HMENU MenuWithTitles(std::initializer_list<const char16_t*> titles) {
    HMENU bar = CreateMenu();
    for (const char16_t* title : titles) {
        HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, 1, u"Item");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
    }
    return bar;
}

// ---- Command bars -------------------------------------------------------------------------------

TEST_F(Shell, ACommandBarSpansTheTopOfItsParentAndOwnsItsMenu) {
    Boot("jornada720");
    HWND parent = Make(WS_VISIBLE | WS_BORDER, 10, 10, 300, 200);
    HWND bar = CommandBar_Create(nullptr, parent, 1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetParent(bar), parent);
    EXPECT_EQ(GetWindowLongW(bar, GWL_ID), 1);
    // The parent lies at (10, 10) and is 300 wide; its border takes one pixel on each side, so the
    // client area starts at (11, 11) and is 300 - 2 = 298 wide.
    EXPECT_RECT(WindowRect(bar), (RECT{11, 11, 11 + 298, 11 + CMDBAR_HEIGHT}));
    EXPECT_EQ(CommandBar_Height(bar), CMDBAR_HEIGHT);
    EXPECT_EQ(CommandBar_Height(parent), 0) << "not a command bar";
    EXPECT_TRUE(CommandBar_IsVisible(bar));

    EXPECT_FALSE(CommandBar_InsertMenubar(bar, GetModuleHandleW(nullptr), 4000, 0))
        << "the program holds no such menu";
    EXPECT_EQ(CommandBar_GetMenu(bar, 0), nullptr);
    HMENU menu = MenuWithTitles({u"File"});
    // With a null instance the third argument is the menu handle itself, cast to the string type,
    // and not a resource name.
    ASSERT_TRUE(CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0));
    EXPECT_EQ(CommandBar_GetMenu(bar, 0), menu);
    EXPECT_EQ(CommandBar_GetMenu(bar, 1), nullptr);
    EXPECT_FALSE(CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(0x44), 1));

    // The result is whether the bar was visible before the call: TRUE when hiding the visible bar,
    // FALSE when showing the hidden one.
    EXPECT_TRUE(CommandBar_Show(bar, FALSE));
    EXPECT_FALSE(CommandBar_IsVisible(bar));
    EXPECT_FALSE(CommandBar_Show(bar, TRUE));
    EXPECT_TRUE(CommandBar_IsVisible(bar));
    EXPECT_EQ(GetForegroundWindow(), parent) << "showing the bar does not activate";

    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(bar));
    EXPECT_FALSE(IsMenu(menu));
}

// ---- The shell library
// ----------------------------------------------------------------------------

TEST_F(Shell, TheShellLibraryExistsOnlyFromPlatformVersion3) {
    struct Case {
        const char* model;
        bool present;
    };
    // Each round boots and shuts down its own device, so the library is loaded and freed here and
    // not kept in library_ by ShellEntry, which would carry it over from one model to the next.
    for (const Case c : {Case{"default", true}, Case{"jornada720", false}}) {
        SCOPED_TRACE(c.model);
        Boot(c.model);
        HMODULE shell = LoadLibraryW(u"aygshell.dll");
        EXPECT_EQ(shell != nullptr, c.present);
        if (shell) {
            EXPECT_NE(GetProcAddressW(shell, u"SHInitDialog"), nullptr);
            EXPECT_NE(GetProcAddressW(shell, u"SHCreateMenuBar"), nullptr);
            FreeLibrary(shell);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
        }
        host::Shutdown();
    }
}

TEST_F(Shell, SHInitDialogSizesTheDialogToTheWorkAreaAndGivesItTheOkButton) {
    Boot("default");
    const auto initDialog = ShellEntry<PFN_SHInitDialog>(u"SHInitDialog");
    ASSERT_NE(initDialog, nullptr);
    HWND dialog = Make(WS_POPUP | WS_VISIBLE, 20, 60, 100, 80);
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
    ASSERT_TRUE(initDialog(&info));
    // Full screen still leaves out the 26 rows of the navigation bar at the top of the 240 x 320
    // screen.
    EXPECT_RECT(WindowRect(dialog), (RECT{0, 26, 240, 320}));
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);

    // Sized above the input panel, which shows; no OK button.
    ASSERT_TRUE(SipShowIM(SIPF_ON));
    // The same record is used again without SHIDIF_DONEBUTTON: the call has to take away the OK
    // button style that the first one set, as well as resize the dialog.
    info.dwFlags = SHIDIF_SIZEDLG;
    ASSERT_TRUE(initDialog(&info));
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    ASSERT_TRUE(SipGetInfo(&sip));
    EXPECT_RECT(WindowRect(dialog), sip.rcVisibleDesktop);
    EXPECT_EQ(sip.rcVisibleDesktop.bottom, 320 - 26 - SIP_PANEL_HEIGHT);
    EXPECT_FALSE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);

    info.dwFlags = SHIDIF_SIPDOWN;
    ASSERT_TRUE(initDialog(&info));
    // Read again, since sip still holds the state from when the panel was up.
    ASSERT_TRUE(SipGetInfo(&sip));
    EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u);
    info.hDlg = reinterpret_cast<HWND>(0x10);
    EXPECT_FALSE(initDialog(&info));
}

TEST_F(Shell, AMenuBarLiesAcrossTheBottomOfTheScreenAndAnswersWithItsMenu) {
    Boot("default");
    const auto createMenuBar = ShellEntry<PFN_SHCreateMenuBar>(u"SHCreateMenuBar");
    ASSERT_NE(createMenuBar, nullptr);
    HWND parent = Make(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    HMENU menu = MenuWithTitles({u"Tools", u"View"});
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = SHCMBF_HMENU;
    // With SHCMBF_HMENU this field carries the menu handle instead of a resource id. It is a
    // 32-bit UINT, so the handle's value has to fit in 32 bits.
    info.nToolBarId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(menu));
    ASSERT_TRUE(createMenuBar(&info));
    HWND bar = info.hwndMB;
    ASSERT_NE(bar, nullptr);
    EXPECT_RECT(WindowRect(bar), (RECT{0, 320 - SH_MENUBAR_HEIGHT, 240, 320}));
    EXPECT_EQ(GetParent(bar), parent) << "owned by the parent";
    EXPECT_EQ(GetForegroundWindow(), parent) << "the bar is never activated";
    EXPECT_EQ(WindowFromPoint(POINT{5, 310}), bar) << "above its owner";
    EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0)), menu);

    // A menu the module does not hold, and a record of another size, are refused.
    info.dwFlags = 0;
    info.nToolBarId = 4000;
    EXPECT_FALSE(createMenuBar(&info));
    // The record still held the first bar's handle before this call, so null here shows that a
    // refused call clears it.
    EXPECT_EQ(info.hwndMB, nullptr);
    info.cbSize = 32;
    EXPECT_FALSE(createMenuBar(&info));

    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(bar)) << "the bar goes with its owner";
    EXPECT_FALSE(IsMenu(menu)) << "and its menu with it";
}

// ---- The input panel
// --------------------------------------------------------------------------------

struct Enumerated {
    std::u16string name;
    BYTE classId[16];
};
// The enumeration callback gets no pointer for the caller's data, so results and limit are
// globals. They outlive a test: clear the list and set gStopAfter before each enumeration.
std::vector<Enumerated> gEnumerated;
size_t gStopAfter = 0;

// Answers 1 to go on and 0 to stop. The entry is counted before the test: with gStopAfter 1 the
// first call compares 1 < 1 and stops, having kept that entry; with 100 two methods pass through.
int CALLBACK Collect(IMENUMINFO* info) {
    Enumerated entry{info->szName, {}};
    // The class id is read where the product reads it: at UTF-16 unit 260 of the record.
    std::memcpy(entry.classId, reinterpret_cast<const BYTE*>(info) + 260 * sizeof(WCHAR), 16);
    gEnumerated.push_back(entry);
    return gEnumerated.size() < gStopAfter ? 1 : 0;
}

// A null name writes the key's default value. An existing key is opened, not replaced, so several
// calls can fill one key. The size is in bytes with the terminator: "1" takes (1 + 1) * 2 = 4.
void WriteText(HKEY root, const std::u16string& path, LPCWSTR name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

TEST_F(Shell, InputMethodsAreTheKeyboardAndThoseTheRegistryLists) {
    Boot("default");
    const std::u16string transcriber = u"CLSID\\{F0034DA8-8D16-4B2A-B2E6-6FC4B1A1D2F3}";
    WriteText(HKEY_CLASSES_ROOT, transcriber, nullptr, u"Transcriber");
    WriteText(HKEY_CLASSES_ROOT, transcriber, u"IsSIPInputMethod", u"1");
    // Not input methods: no marker, a marker of 0, a key name that is no class id.
    WriteText(HKEY_CLASSES_ROOT, u"CLSID\\{11111111-2222-3333-4444-555555555555}", nullptr,
              u"Some class");
    WriteText(HKEY_CLASSES_ROOT, u"CLSID\\{21111111-2222-3333-4444-555555555555}", nullptr,
              u"Disabled");
    WriteText(HKEY_CLASSES_ROOT, u"CLSID\\{21111111-2222-3333-4444-555555555555}",
              u"IsSIPInputMethod", u"0");
    WriteText(HKEY_CLASSES_ROOT, u"CLSID\\NotAClassId", nullptr, u"Broken");
    WriteText(HKEY_CLASSES_ROOT, u"CLSID\\NotAClassId", u"IsSIPInputMethod", u"1");

    gEnumerated.clear();
    gStopAfter = 100;
    ASSERT_TRUE(SipEnumIM(Collect));
    ASSERT_EQ(gEnumerated.size(), 2u);
    EXPECT_EQ(gEnumerated[0].name, u"Keyboard");
    EXPECT_EQ(gEnumerated[1].name, u"Transcriber");
    // {F0034DA8-8D16-4B2A-B2E6-6FC4B1A1D2F3} in the record's byte order.
    const BYTE expected[16] = {0xA8, 0x4D, 0x03, 0xF0, 0x16, 0x8D, 0x2A, 0x4B,
                               0xB2, 0xE6, 0x6F, 0xC4, 0xB1, 0xA1, 0xD2, 0xF3};
    // The first three groups are stored low byte first, so F0034DA8 becomes A8 4D 03 F0, while the
    // last eight bytes keep their written order.
    EXPECT_EQ(std::memcmp(gEnumerated[1].classId, expected, 16), 0);

    gEnumerated.clear();
    gStopAfter = 1;
    ASSERT_TRUE(SipEnumIM(Collect));
    EXPECT_EQ(gEnumerated.size(), 1u) << "a callback answering 0 ends the enumeration";
    EXPECT_FALSE(SipEnumIM(nullptr));
}

TEST_F(Shell, HandheldsBeforeVersion3HaveNoInputPanel) {
    Boot("jornada720");
    EXPECT_FALSE(SipShowIM(SIPF_ON));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // Emptied first, because entries of an earlier test would otherwise make the check below fail.
    gEnumerated.clear();
    gStopAfter = 100;
    EXPECT_FALSE(SipEnumIM(Collect));
    EXPECT_TRUE(gEnumerated.empty());
}

// ---- Special folders
// --------------------------------------------------------------------------------

TEST_F(Shell, SpecialFoldersAreHandedOutAsItemListsOfTheirPaths) {
    struct Case {
        int csidl;
        const char16_t* path;
    };
    const Case cases[] = {
        {CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs"},
        {CSIDL_STARTUP, u"\\Windows\\StartUp"},
        {CSIDL_STARTMENU, u"\\Windows\\Start Menu"},
        {CSIDL_PERSONAL, u"\\My Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csidl);
        LPITEMIDLIST list = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, c.csidl, &list), S_OK);
        ASSERT_NE(list, nullptr);
        WCHAR path[MAX_PATH] = {};
        ASSERT_TRUE(SHGetPathFromIDList(list, path));
        EXPECT_EQ(std::u16string(path), c.path);
        EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES) << "the folder exists";
        ILFree(list);
    }
    // Starts as a non-null value, so that the null check below proves the failing call wrote to
    // it.
    LPITEMIDLIST list = reinterpret_cast<LPITEMIDLIST>(0x1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x7777, &list), E_INVALIDARG);
    EXPECT_EQ(list, nullptr);
    // Well formed as an item list: one item of 6 bytes, counting its two length bytes, then a zero
    // length as the end. It is refused for its content, not for a broken structure.
    const BYTE notOurs[8] = {6, 0, 'a', 'b', 'c', 'd', 0, 0};
    WCHAR path[MAX_PATH] = {};
    EXPECT_FALSE(SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(notOurs), path));
}

} // namespace
