// Shell integration helpers on Pocket PC devices (with the shell library) and on older
// handhelds (without it): dialogs, menu bars and command bars, the input panel and the
// "Transcriber" test, shortcut files, special folders, helper windows and KeepRectInside.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ShellHelpers.h"
#include "aygshell.h"
#include "commctrl.h"
#include "device_fixture.h"
#include "models.h"
#include "pphost.h"
#include "windows.h"

namespace {

// SetUp registers this class, Make creates windows of it and TearDown unregisters it, so the three
// must use the same name.
constexpr WCHAR kClass[] = u"ShellHelpersTest";

// Fixture for the tests that need windows or device files. SetUp clears what the helpers remember
// and registers a plain window class. Boot is left to the tests, because some write files first or
// boot several models in turn. Windows recorded by Make or Keep are destroyed in TearDown, so a
// test that stops early leaves none behind.
class ShellHelpers : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        ImageTest::SetUp();
        // The helpers keep answers between calls, as the Transcriber test shows, so a result from
        // an earlier test would otherwise decide this one.
        ForgetShellHelperState();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = kClass;
        // Registering a name that is still registered returns 0, so this also fails if an earlier
        // TearDown did not remove the class.
        ASSERT_NE(RegisterClassW(&windowClass), 0);
    }

    void TearDown() override {
        // Newest first, so a child or owned window goes before the parent it was made with. Tests
        // destroy some windows themselves, and destroying a parent takes its children along, hence
        // the IsWindow check.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        // This has to follow the loop above: a class cannot be unregistered while a window of it
        // exists.
        UnregisterClassW(kClass, nullptr);
        ForgetShellHelperState();
        MSG msg;
        // Empties this thread's message queue, so that nothing posted during this test is
        // delivered in the next one.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        host::Shutdown();
        ImageTest::TearDown();
    }

    // Selects the model before booting, so the device comes up as that model. Tests use "default"
    // for a device with the shell library and "jornada720" for one without it.
    void Boot(const char* modelName) {
        const host::DeviceModel* model = FindDeviceModel(modelName);
        ASSERT_NE(model, nullptr);
        host::SetDeviceModel(*model);
        ASSERT_TRUE(host::Boot());
    }

    // Creates an untitled window of the fixture's class and records it for TearDown. A failed
    // creation is reported here, and the recorded null is skipped later by IsWindow.
    HWND Make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr) {
        HWND window = CreateWindowExW(0, kClass, u"", style, x, y, width, height, parent, nullptr,
                                      nullptr, nullptr);
        EXPECT_NE(window, nullptr);
        made_.push_back(window);
        return window;
    }
    // For windows that a test got from the helpers or the shell instead of from Make.
    void Keep(HWND window) { made_.push_back(window); }

    static RECT WindowRect(HWND window) {
        RECT r{};
        EXPECT_TRUE(GetWindowRect(window, &r));
        return r;
    }

  private:
    std::vector<HWND> made_;
};

// RECT has no comparison operator, so rectangles are compared as text, which also makes a failure
// show all four edges.
std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}
// A braced RECT passed to this macro needs parentheses around it, or the preprocessor splits it at
// its commas.
#define EXPECT_RECT(actual, expected) EXPECT_EQ(Text(actual), Text(expected))

// The bytes of a device file.
std::string FileBytes(const std::u16string& devicePath) {
    const HANDLE file = CreateFileW(devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    // A marker instead of an empty string, so a missing file cannot pass for an empty one.
    if (file == INVALID_HANDLE_VALUE)
        return "(missing)";
    // Reads at most 4096 bytes. The longest shortcut checked here has 263: "259#" and 259
    // characters.
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Builds a menu bar with one popup per title, each holding a single item with the same text. The
// popups belong to the bar once appended, so destroying the bar destroys them too.
HMENU MenuWithTitles(std::initializer_list<const char16_t*> titles) {
    HMENU bar = CreateMenu();
    for (const char16_t* title : titles) {
        HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, 1, title);
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
    }
    return bar;
}

// ---- KeepRectInside
// -------------------------------------------------------------------------------

TEST(KeepRectInside, MovesLeftAndTopInFirstThenRightAndBottom) {
    // The order matters only for a rectangle larger than the bounds. In the last case, 200 wide,
    // moving left to 0 gives 0 to 200, then moving right to 100 gives -100 to 100. The second case
    // fits: 90 to 110 simply moves back by 10 to 80 to 100.
    const struct {
        RECT rect;
        RECT expected;
    } cases[] = {
        {{-10, 5, 20, 15}, {0, 5, 30, 15}},
        {{90, 95, 110, 120}, {80, 75, 100, 100}},
        {{10, 10, 20, 20}, {10, 10, 20, 20}},
        {{-50, -50, 150, 130}, {-100, -80, 100, 100}}, // larger: aligned right and bottom
    };
    const RECT bounds{0, 0, 100, 100};
    for (const auto& c : cases) {
        RECT out{};
        EXPECT_TRUE(KeepRectInside(&out, &c.rect, &bounds));
        EXPECT_RECT(out, c.expected);
        // Source and result may be the same rectangle, so the helper must not read an edge it has
        // already overwritten.
        RECT inPlace = c.rect;
        KeepRectInside(&inPlace, &inPlace, &bounds);
        EXPECT_RECT(inPlace, c.expected);
    }
}

// ---- Shortcuts and special folders
// ----------------------------------------------------------------

TEST_F(ShellHelpers, ShortcutsAreNamedWithALowerCaseLnkAndHoldTheCountedTarget) {
    // An ending of .LNK in any case is replaced by .lnk, not doubled. In the third path .Lnk is
    // not at the end, so .lnk is appended.
    const struct {
        const char16_t* path;
        const char16_t* written;
    } cases[] = {
        {u"\\Windows\\Start Menu\\X", u"\\Windows\\Start Menu\\X.lnk"},
        {u"\\Windows\\Start Menu\\Y.LNK", u"\\Windows\\Start Menu\\Y.lnk"},
        {u"\\Windows\\Start Menu\\Z.Lnk.txt", u"\\Windows\\Start Menu\\Z.Lnk.txt.lnk"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateShortcut(c.path, u"\\Windows\\B.exe -Startup"));
        WIN32_FIND_DATAW found{};
        const HANDLE find = FindFirstFileW(c.written, &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << host::ToUtf8(c.written);
        FindClose(find);
        const std::u16string written(c.written);
        // The lookup ignores case, so only the name stored in the directory entry proves that the
        // ending was written in lower case.
        EXPECT_EQ(std::u16string(found.cFileName), written.substr(written.rfind(u'\\') + 1));
        EXPECT_EQ(FileBytes(c.written), "23#\\Windows\\B.exe -Startup");
        // The target has 23 characters; with the two digits and the # the file has 26 bytes, so no
        // terminator or line end follows.
        EXPECT_EQ(FileBytes(c.written).size(), 26u);
        EXPECT_TRUE(GetFileAttributesW(c.written) & FILE_ATTRIBUTE_ARCHIVE);
    }
    // A new shortcut replaces the old one; text beyond Windows-1252 is counted in its bytes.
    ASSERT_TRUE(CreateShortcut(u"\\Windows\\Start Menu\\X", u"\"\\Programme\\Größe.exe\""));
    // The two accented letters take one byte each, which gives a count of 22; in UTF-8 it would be
    // 24. The literal is split because the e after \xDF would be read as another hex digit.
    EXPECT_EQ(FileBytes(u"\\Windows\\Start Menu\\X.lnk"), "22#\"\\Programme\\Gr\xF6\xDF"
                                                          "e.exe\"");
}

TEST_F(ShellHelpers, ShortcutsThatCannotBeWrittenWholeAreRefused) {
    const std::u16string longTarget(300, u'a');
    // 6 + 260 = 266 characters, more than MAX_PATH (260) even before the ending is added.
    const std::u16string longPath = u"\\Temp\\" + std::u16string(260, u'n');
    const struct {
        const char* label;
        const char16_t* path;
        const char16_t* target;
        const char16_t* file; // must not exist afterwards
    } cases[] = {
        {"no path", nullptr, u"x", nullptr},
        {"empty path", u"", u"x", nullptr},
        {"no target", u"\\Temp\\A", nullptr, u"\\Temp\\A.lnk"},
        {"empty target", u"\\Temp\\A", u"", u"\\Temp\\A.lnk"},
        {"target longer than 259 bytes", u"\\Temp\\B", longTarget.c_str(), u"\\Temp\\B.lnk"},
        {"path too long", longPath.c_str(), u"x", nullptr},
        {"missing folder", u"\\No Such Folder\\C", u"x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(CreateShortcut(c.path, c.target));
        // Null marks the cases that have no usable file name to look up. For the others, a refusal
        // must not leave a partly written file.
        if (c.file) {
            EXPECT_EQ(GetFileAttributesW(c.file), INVALID_FILE_ATTRIBUTES);
        }
    }
    // The longest target accepted, one side of the limit that the 300-character target exceeds.
    const std::u16string fits(259, u'b');
    ASSERT_TRUE(CreateShortcut(u"\\Temp\\D", fits.c_str()));
    EXPECT_EQ(FileBytes(u"\\Temp\\D.lnk"), "259#" + std::string(259, 'b'));
}

TEST_F(ShellHelpers, SpecialFoldersAreTheShellsFolders) {
    const struct {
        int folder;
        const char16_t* path;
    } cases[] = {
        {2, u"\\Windows\\Start Menu\\Programs"},
        {7, u"\\Windows\\StartUp"},
        {11, u"\\Windows\\Start Menu"},
    };
    for (const auto& c : cases) {
        WCHAR path[MAX_PATH] = {};
        ASSERT_TRUE(GetSpecialFolder(c.folder, path));
        EXPECT_EQ(std::u16string(path), c.path);
    }
    WCHAR path[MAX_PATH] = {};
    EXPECT_FALSE(GetSpecialFolder(0x7777, path));
    // Folder 7 is valid, as the table shows, so the missing buffer alone causes this refusal.
    EXPECT_FALSE(GetSpecialFolder(7, nullptr));
}

TEST_F(ShellHelpers, AShortcutInTheStartUpFolderRunsAtTheNextBoot) {
    WCHAR folder[MAX_PATH] = {};
    ASSERT_TRUE(GetSpecialFolder(7, folder));
    const std::u16string shortcut = std::u16string(folder) + u"\\ZEP Startup";
    // Written before Boot, because the startup folder is read while the device starts. The quotes
    // delimit the program path: the launch is recorded with the bare path and with -Startup as its
    // command line.
    ASSERT_TRUE(CreateShortcut(shortcut.c_str(), u"\"\\Windows\\PEGHELP.exe\" -Startup"));
    Boot("default");
    bool started = false;
    for (const host::Launch& launch : host::Launches())
        started = started || (launch.program == u"\\Windows\\PEGHELP.exe" &&
                              launch.commandLine == u"-Startup");
    EXPECT_TRUE(started);
}

// ---- Dialogs and menu bars
// --------------------------------------------------------------------------

TEST_F(ShellHelpers, WithTheShellLibraryDialogsGoFullScreenWithTheirOkButton) {
    Boot("default");
    HWND dialog = Make(WS_POPUP | WS_VISIBLE, 30, 60, 100, 100);
    ASSERT_TRUE(InitDialogShell(dialog, TRUE));
    // The requested position and size are replaced: the dialog fills the 240 x 320 screen below
    // its top 26 rows.
    EXPECT_RECT(WindowRect(dialog), (RECT{0, 26, 240, 320}));
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);
    // A second call on the same dialog must take the button away again, not merely leave it out.
    ASSERT_TRUE(InitDialogShell(dialog, FALSE));
    EXPECT_FALSE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);
    EXPECT_NE(GetModuleHandleW(u"aygshell.dll"), nullptr);
}

TEST_F(ShellHelpers, WithoutTheShellLibraryDialogsAreCentredInTheirParent) {
    Boot("jornada720");
    HWND parent = Make(WS_VISIBLE | WS_BORDER, 100, 10, 402, 202); // client 400 x 200
    const struct {
        const char* label;
        int width;
        int height;
        POINT expected; // where SetWindowPos puts it
    } cases[] = {
        {"smaller", 100, 60, {150, 70}},
        {"wider than the parent", 500, 60, {0, 70}},
        {"larger than the parent", 500, 300, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HWND dialog = Make(WS_POPUP | WS_VISIBLE, 7, 9, c.width, c.height, parent);
        ASSERT_TRUE(InitDialogShell(dialog, TRUE));
        EXPECT_RECT(WindowRect(dialog), (RECT{c.expected.x, c.expected.y, c.expected.x + c.width,
                                              c.expected.y + c.height}));
        EXPECT_FALSE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CAPTIONOKBTN);
        DestroyWindow(dialog);
    }
    EXPECT_EQ(GetModuleHandleW(u"aygshell.dll"), nullptr) << "never loaded on version 2";
}

TEST_F(ShellHelpers, WithoutTheShellLibraryTheMenuBarIsACommandBar) {
    Boot("jornada720");
    HWND parent = Make(WS_VISIBLE, 20, 10, 300, 200);
    RECT rect{};
    // A value that is not null, so the null check below proves that the helper wrote to it.
    HMENU menu = reinterpret_cast<HMENU>(0x1);
    HWND bar = CreateMenuBarShell(nullptr, parent, GetModuleHandleW(nullptr), 4000, &rect, &menu);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetParent(bar), parent);
    EXPECT_EQ(GetWindowLongW(bar, GWL_ID), 1);
    EXPECT_TRUE(IsWindowVisible(bar));
    // The area left for content, in screen coordinates: the parent's rectangle with its top
    // lowered by the height of the bar.
    EXPECT_RECT(rect, (RECT{20, 10 + CMDBAR_HEIGHT, 320, 210}));
    EXPECT_EQ(menu, nullptr) << "the program holds no menu 4000";

    // Once the bar holds a menu, the helpers find it and its submenus by exact title.
    HMENU titles = MenuWithTitles({u"File", u"Tools", u"tools"});
    // With a null instance the name argument is taken as a menu handle, hence the cast.
    ASSERT_TRUE(CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(titles), 0));
    EXPECT_EQ(GetMenuBarMenu(bar), titles);
    EXPECT_EQ(FindSubMenu(bar, u"tools"), GetSubMenu(titles, 2));
    EXPECT_EQ(FindSubMenu(bar, u"Tools"), GetSubMenu(titles, 1));
    EXPECT_EQ(FindSubMenu(bar, u"TOOLS"), nullptr);
    EXPECT_EQ(FindSubMenu(bar, u"Edit"), nullptr);

    DestroyMenuBar(bar);
    EXPECT_FALSE(IsWindow(bar));
    // The menu goes with the bar, so callers must not use or destroy it afterwards.
    EXPECT_FALSE(IsMenu(titles));
    DestroyMenuBar(nullptr);
}

TEST_F(ShellHelpers, WithTheShellLibraryAFailedMenuBarFallsBackToACommandBar) {
    Boot("default");
    HWND parent = Make(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT rect{};
    HMENU menu = nullptr;
    // The program holds no menu 4000: the shell's bar fails and a command bar stands in.
    HWND bar = CreateMenuBarShell(nullptr, parent, GetModuleHandleW(nullptr), 4000, &rect, &menu);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(CommandBar_Height(bar), CMDBAR_HEIGHT);
    // The default placement puts the parent below the top 26 rows, and the command bar takes its
    // height from there.
    EXPECT_RECT(rect, (RECT{0, 26 + CMDBAR_HEIGHT, 240, 320}));
    HMENU titles = MenuWithTitles({u"Configuration"});
    ASSERT_TRUE(CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(titles), 0));
    EXPECT_EQ(GetMenuBarMenu(bar), titles);
    EXPECT_EQ(FindSubMenu(bar, u"Configuration"), GetSubMenu(titles, 0));
}

TEST_F(ShellHelpers, AShellMenuBarIsAskedForItsMenu) {
    Boot("default");
    HWND parent = Make(WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    // The program has no menu resource for CreateMenuBarShell to load, so the test calls the
    // shell's own function with a menu built in memory.
    HMODULE shell = LoadLibraryW(u"aygshell.dll");
    ASSERT_NE(shell, nullptr);
    const auto createMenuBar =
        reinterpret_cast<PFN_SHCreateMenuBar>(GetProcAddressW(shell, u"SHCreateMenuBar"));
    ASSERT_NE(createMenuBar, nullptr);
    HMENU titles = MenuWithTitles({u"Edit", u"View"});
    SHMENUBARINFO info{};
    info.cbSize = sizeof info;
    info.hwndParent = parent;
    info.dwFlags = SHCMBF_HMENU;
    // With SHCMBF_HMENU this field carries a menu handle instead of a resource id.
    info.nToolBarId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(titles));
    ASSERT_TRUE(createMenuBar(&info));
    Keep(info.hwndMB);
    EXPECT_EQ(GetMenuBarMenu(info.hwndMB), titles);
    EXPECT_EQ(FindSubMenu(info.hwndMB, u"View"), GetSubMenu(titles, 1));
    DestroyMenuBar(info.hwndMB);
    EXPECT_FALSE(IsMenu(titles));
    FreeLibrary(shell);
}

// ---- Input panel
// ------------------------------------------------------------------------------------

int gCalls = 0;
// The callback gets no context argument, so it counts in a global. Returning 1 lets the
// enumeration go on.
int CALLBACK CountMethods(IMENUMINFO*) {
    ++gCalls;
    return 1;
}

// Registers an input method through the registry alone: the key's default value is its name and
// IsSIPInputMethod is "1". Sizes are in bytes and include the terminator, so "TRANSCRIBER" takes
// (11 + 1) * 2 = 24.
void InstallInputMethod(const std::u16string& classId, const std::u16string& name) {
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\" + classId;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
    const std::u16string one = u"1";
    RegSetValueExW(key, u"IsSIPInputMethod", 0, REG_SZ, reinterpret_cast<const BYTE*>(one.c_str()),
                   static_cast<DWORD>((one.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

TEST_F(ShellHelpers, InputPanelHelpersGiveThePlatformsResults) {
    const struct {
        const char* model;
        BOOL result;
        int methods;
    } cases[] = {{"default", TRUE, 1}, {"jornada720", FALSE, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The models differ in whether the shell library exists, so an answer kept from the first
        // must not reach the second.
        ForgetShellHelperState();
        Boot(c.model);
        EXPECT_EQ(ShowInputPanel(TRUE), c.result);
        SIPINFO sip{};
        sip.cbSize = sizeof sip;
        if (c.result) {
            ASSERT_TRUE(SipGetInfo(&sip));
            // Only the SIPF_ON bit is compared, since other flags may be set as well.
            EXPECT_EQ(sip.fdwFlags & SIPF_ON, static_cast<DWORD>(SIPF_ON));
        }
        EXPECT_EQ(ShowInputPanel(FALSE), c.result);
        if (c.result) {
            ASSERT_TRUE(SipGetInfo(&sip));
            EXPECT_EQ(sip.fdwFlags & SIPF_ON, 0u);
        }
        gCalls = 0;
        EXPECT_EQ(EnumInputMethods(CountMethods), c.result);
        EXPECT_EQ(gCalls, c.methods);
        host::Shutdown();
    }
}

TEST_F(ShellHelpers, TheTranscriberAnswerIsFoundOnceAndKept) {
    Boot("default");
    InstallInputMethod(u"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", u"Letter Recognizer");
    EXPECT_FALSE(IsTranscriberInstalled());
    // The registry now holds a match, yet the kept FALSE is returned until ForgetShellHelperState
    // makes the next call search again.
    InstallInputMethod(u"{F0034DA8-8D16-4B2A-B2E6-6FC4B1A1D2F3}", u"TRANSCRIBER");
    EXPECT_FALSE(IsTranscriberInstalled()) << "the first answer holds";
    ForgetShellHelperState();
    EXPECT_TRUE(IsTranscriberInstalled()) << "the name compares without regard to case";
}

// ---- Helper windows
// ---------------------------------------------------------------------------------

UINT gHelperMessages = 0;
// WM_USER is counted because the system does not send it on its own. Other messages get default
// handling, which window creation depends on.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER)
        ++gHelperMessages;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ShellHelpers, HelperWindowsAreHiddenNeverActivatedAndShareTheirClass) {
    Boot("default");
    gHelperMessages = 0;
    // Gives the foreground to a known window, so the check below would notice a helper window
    // taking it.
    HWND foreground = Make(WS_VISIBLE, 0, 30, 50, 50);
    HWND first = CreateHelperWindow(nullptr, u"ToolbarWindow32", nullptr, 0x04000000, CountingProc);
    ASSERT_NE(first, nullptr);
    Keep(first);
    // No procedure is passed: the class registered by the first call still exists and supplies its
    // own.
    HWND second = CreateHelperWindow(nullptr, u"ToolbarWindow32", u"Helper", 0, nullptr);
    ASSERT_NE(second, nullptr) << "the existing class is used again";
    Keep(second);
    // The helper adds 0x08000000 to the extended style it was given: 0x04000000 + 0x08000000 =
    // 0x0C000000.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(first, GWL_EXSTYLE)), 0x0C000000u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(first, GWL_STYLE)), 0x00400000u);
    EXPECT_FALSE(IsWindowVisible(first));
    EXPECT_EQ(GetParent(first), nullptr);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"ToolbarWindow32", &info));
    EXPECT_EQ(info.style, 0x208u);
    EXPECT_EQ(info.lpfnWndProc, CountingProc);
    SendMessageW(second, WM_USER, 0, 0);
    EXPECT_EQ(gHelperMessages, 1u) << "the second window has the first's procedure";
    WCHAR title[16] = {};
    EXPECT_EQ(GetWindowTextW(second, title, 16), 6);
    EXPECT_EQ(std::u16string(title), u"Helper");
    DestroyWindow(first);
    DestroyWindow(second);
    // TearDown unregisters only the fixture's class, so this one is removed here, after both of
    // its windows are gone.
    UnregisterClassW(u"ToolbarWindow32", nullptr);
}

} // namespace
