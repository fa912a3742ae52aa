// The product's run-time libraries: which language library, dialog library and output plug-in
// are loaded in each situation, the helpers that put library texts into windows, combo boxes,
// menus and message boxes, and the contents the product's own libraries must have.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProductNames.h"
#include "RegistryHelpers.h"
#include "ResourceLibraries.h"
#include "device_fixture.h"
#include "pphost.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// Checks which library file is loaded for a given device language, registry value and set of
// installed files, and what the text helpers do with the strings found there. Each situation is
// built from a fresh image: modules are copied into a ROM folder or the image, the loader under
// test runs, and the module's path shows which file was chosen. A second fixture adds a loaded
// language library and windows that receive texts. The last tests use the libraries as built and
// check the string ids, formats, lengths and menus the product depends on.
std::u16string ModulePath(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::u16string(path, length);
}

// A missing string or a null library gives an empty text, so comparing two results proves
// something only when one of them is known not to be empty.
std::u16string String(HINSTANCE library, UINT id) {
    WCHAR text[1024] = {};
    const int length = LoadStringW(library, id, text, 1024);
    return std::u16string(text, size_t(length));
}

// A device whose ROM holds only the modules a test puts there (in a folder of its own), so that
// a library can be missing.
class ResourceLibraries : public testing_support::ImageTest {
  protected:
    void SetUp() override {
        // The base sets up the image first; the ROM folder is replaced afterwards.
        ImageTest::SetUp();
        rom_ = testing_support::UniqueTempFolder("wc-rom");
        fs::create_directories(rom_);
        host::SetRomFolder(rom_);
    }
    // Modules are freed while the image still exists, and the ROM folder is deleted last, when
    // none of its files should be in use. The error code keeps a failed deletion from throwing.
    void TearDown() override {
        for (HMODULE module : loaded_)
            FreeLibrary(module);
        // Table tests call TearDown and SetUp repeatedly on the same object; without this, the
        // next round would free the same modules again.
        loaded_.clear();
        ImageTest::TearDown();
        std::error_code ignored;
        fs::remove_all(rom_, ignored);
    }

    // Copies a built module into the test's ROM, under another name when given.
    void InRom(const char* name, const char* as = nullptr) {
        fs::copy_file(fs::path(ROM_FOLDER) / name, rom_ / (as ? as : name));
    }
    // Copies a test module into the image.
    static void InImage(const char* name, const std::u16string& devicePath) {
        // The path is split at its last backslash: \Windows\Out.dll gives the folder \Windows,
        // which is mapped to a host folder, and the file name Out.dll. The folder must already
        // exist in the image.
        const fs::path host = host::HostPathOf(devicePath.substr(0, devicePath.rfind(u'\\')));
        ASSERT_FALSE(host.empty());
        fs::copy_file(fs::path(TEST_MODULE_FOLDER) / name,
                      host / host::ToUtf8(devicePath.substr(devicePath.rfind(u'\\') + 1)));
    }
    static void SetLanguage(WORD language) {
        // The current model is changed and set back as a whole, so its other properties stay as
        // they are.
        host::DeviceModel model = host::CurrentDeviceModel();
        model.languageId = language;
        host::SetDeviceModel(model);
    }
    // Registers a module to be freed in TearDown and passes it through. Null is passed through
    // unregistered, so a failed load can be wrapped directly.
    HMODULE Keep(HMODULE module) {
        if (module)
            loaded_.push_back(module);
        return module;
    }

  private:
    fs::path rom_;
    std::vector<HMODULE> loaded_;
};

// The low byte of the language, as two hex digits, appears in the file name: 0x0409 asks for
// ZEPString09.DLL and 0x1C0A for ZEPString0A.DLL. If that file is missing, ZEPString.DLL is taken,
// and without either the result is null.
TEST_F(ResourceLibraries, TheLanguageLibraryFollowsTheDeviceLanguageWithAFallback) {
    const struct {
        const char* label;
        WORD language;
        std::vector<const char*> rom; // as named in the ROM
        const char16_t* loaded;       // null: none
    } cases[] = {
        {"English", 0x0409, {"ZEPString09.DLL", "ZEPString.DLL"}, u"\\Windows\\ZEPString09.DLL"},
        {"English, only the fallback", 0x0409, {"ZEPString.DLL"}, u"\\Windows\\ZEPString.DLL"},
        {"German without its library",
         0x0407,
         {"ZEPString09.DLL", "ZEPString.DLL"},
         u"\\Windows\\ZEPString.DLL"},
        {"German with its library",
         0x0407,
         {"ZEPString07.DLL", "ZEPString.DLL"},
         u"\\Windows\\ZEPString07.DLL"},
        {"high bits ignored", 0x1C0A, {"ZEPString0A.DLL"}, u"\\Windows\\ZEPString0A.DLL"},
        {"none", 0x0409, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Ends the round before, or the fixture's own SetUp in the first round, so each case
        // starts with an empty ROM and no loaded module.
        TearDown();
        SetUp();
        SetLanguage(c.language);
        // Only the 09 library is copied from its own file. Other names, such as ZEPString07.DLL,
        // receive the contents of ZEPString.DLL, which is enough because the test looks at the
        // file name.
        for (const char* name : c.rom)
            InRom(std::string(name) == "ZEPString09.DLL" ? name : "ZEPString.DLL", name);
        HINSTANCE library = Keep(LoadStringLibrary());
        if (c.loaded == nullptr) {
            EXPECT_EQ(library, nullptr);
            continue;
        }
        ASSERT_NE(library, nullptr);
        // The path has to decide, since the text checked next is the same in both built libraries.
        EXPECT_EQ(ModulePath(library), c.loaded);
        EXPECT_EQ(String(library, 41984), u"Wide Canvas");
    }
}

// A registry value that names no loadable file, or is too long to be read, leads to the default
// library. Only when that is absent from the ROM too is the result null.
TEST_F(ResourceLibraries, TheDialogLibraryIsTheRegistrysElseTheDefault) {
    const std::u16string tooLong(600, u'x');
    const struct {
        const char* label;
        const char16_t* value; // null: no value
        bool defaultInRom;
        const char16_t* loaded;
    } cases[] = {
        {"no value", nullptr, true, u"\\Windows\\ZEPUserInterface.DLL"},
        {"named library", u"\\Program Files\\Alt\\MyUI.dll", true,
         u"\\Program Files\\Alt\\MyUI.dll"},
        {"missing file", u"Missing.dll", true, u"\\Windows\\ZEPUserInterface.DLL"},
        {"value too long for its buffer", tooLong.c_str(), true,
         u"\\Windows\\ZEPUserInterface.DLL"},
        {"missing file and no default", u"Missing.dll", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        if (c.defaultInRom)
            InRom("ZEPUserInterface.DLL");
        // The alternative library is installed in every case, so the registry value alone decides
        // whether it is used.
        const fs::path alt = host::HostPathOf(u"\\Program Files") / "Alt";
        fs::create_directories(alt);
        fs::copy_file(fs::path(ROM_FOLDER) / "ZEPUserInterface.DLL", alt / "MyUI.dll");
        if (c.value) {
            ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_PRODUCT,
                                      ZEP_VALUE_DIALOG_RESOURCE, REG_SZ, c.value));
        }
        HINSTANCE library = Keep(LoadDialogLibrary());
        if (c.loaded == nullptr) {
            EXPECT_EQ(library, nullptr);
            continue;
        }
        ASSERT_NE(library, nullptr);
        EXPECT_EQ(ModulePath(library), c.loaded);
        EXPECT_EQ(String(library, 4101), u"File");
    }
}

// Unlike the dialog library, a plug-in named in the registry has no fallback: with "Gone.dll" as
// the value the load fails although ZEPExternal.DLL is present. A module that refuses or lacks the
// entry point is unloaded again.
TEST_F(ResourceLibraries, APlugInIsKeptOnlyWhenItFillsTheTable) {
    const struct {
        const char* label;
        const char* module;          // test module copied into \Windows, or null
        const char16_t* installedAs; // its device path
        const char16_t* value;       // "ExternalInterface", or null
        bool loads;
    } cases[] = {
        {"default name", "TestExtPlugin.dll", u"\\Windows\\ZEPExternal.DLL", nullptr, true},
        {"named in the registry", "TestExtPlugin.dll", u"\\Windows\\Out.dll", u"Out.dll", true},
        {"plug-in refuses", "TestExtRefuse.dll", u"\\Windows\\ZEPExternal.DLL", nullptr, false},
        {"no entry", "TestCounter.dll", u"\\Windows\\ZEPExternal.DLL", nullptr, false},
        {"no plug-in", nullptr, nullptr, nullptr, false},
        {"named file missing", "TestExtPlugin.dll", u"\\Windows\\ZEPExternal.DLL", u"Gone.dll",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TearDown();
        SetUp();
        if (c.module)
            InImage(c.module, c.installedAs);
        if (c.value) {
            ASSERT_TRUE(WriteRegValue(HKEY_LOCAL_MACHINE, ZEP_KEY_PRODUCT,
                                      ZEP_VALUE_EXTERNAL_INTERFACE, REG_SZ, c.value));
        }
        ExtInterface table{};
        // Starting with a non-null value shows that a failed load really sets the handle to null.
        HMODULE library = reinterpret_cast<HMODULE>(&table); // must be overwritten
        EXPECT_EQ(LoadExtInterface(&table, &library), c.loads ? TRUE : FALSE);
        if (c.loads) {
            ASSERT_NE(library, nullptr);
            // On success the caller owns the module, so the fixture has to free it.
            Keep(library);
            EXPECT_EQ(ModulePath(library), c.installedAs);
            // Loaded and filled: the table holds the plug-in's entries, and it stays loaded.
            EXPECT_NE(table.OpenOutput, nullptr);
            EXPECT_NE(table.CloseOutput, nullptr);
            EXPECT_NE(table.ListModes, nullptr);
            // This entry may stay null; the plug-in is accepted without it.
            EXPECT_EQ(table.ListOutputs, nullptr);
            // GetModuleHandleW adds no reference, so this check does not keep the module loaded.
            EXPECT_EQ(GetModuleHandleW(c.installedAs), library);
            // A module with code may carry resources too.
            EXPECT_EQ(String(library, 1), u"Test output");
        } else {
            EXPECT_EQ(library, nullptr);
            // Whatever was loaded is gone again.
            if (c.installedAs) {
                EXPECT_EQ(GetModuleHandleW(c.installedAs), nullptr);
            }
        }
    }
    // A null table is refused, and the module argument can be left out.
    EXPECT_FALSE(LoadExtInterface(nullptr));
}

// ---- Texts into windows, combo boxes, menus and message boxes --------------------------------

std::vector<std::u16string> gComboTexts;

// Plays the part of a combo box: it records each added text and returns its zero-based index, as a
// real one does. The text is copied because the pointer need only be valid during the message. All
// windows of the class share one list.
LRESULT CALLBACK ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CB_ADDSTRING) {
        gComboTexts.emplace_back(reinterpret_cast<LPCWSTR>(lParam));
        return LRESULT(gComboTexts.size() - 1);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class LibraryTexts : public ResourceLibraries {
  protected:
    void SetUp() override {
        ResourceLibraries::SetUp();
        InRom("ZEPString.DLL");
        // Loaded by its plain name, so the copy placed in the ROM just before is the one found.
        library_ = Keep(LoadLibraryW(ZEP_FILE_STRING_LIBRARY));
        ASSERT_NE(library_, nullptr);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ComboProc;
        windowClass.lpszClassName = u"TestCombo";
        ASSERT_NE(RegisterClassW(&windowClass), 0);
        // The list is global and would otherwise still hold the texts of an earlier test.
        gComboTexts.clear();
        window_ = CreateWindowExW(0, u"TestCombo", u"before", WS_OVERLAPPED, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Two controls, so that a test can change one and see that the other keeps "before".
        for (int id : {2109, 6601}) {
            // For a child window the menu argument carries the control id, which Child looks up
            // later.
            HWND child =
                CreateWindowExW(0, u"TestCombo", u"before", WS_CHILD, 0, 0, 10, 10, window_,
                                reinterpret_cast<HMENU>(INT_PTR(id)), nullptr, nullptr);
            ASSERT_NE(child, nullptr);
        }
    }
    void TearDown() override {
        // The window may be null when an assertion stopped SetUp early. It is destroyed before its
        // class is unregistered, because a class with existing windows cannot be removed; the base
        // then frees the library.
        if (window_)
            DestroyWindow(window_);
        UnregisterClassW(u"TestCombo", nullptr);
        ResourceLibraries::TearDown();
    }
    static std::u16string TextOf(HWND window) {
        WCHAR text[256] = {};
        GetWindowTextW(window, text, 256);
        return text;
    }
    // Walks the direct children and returns null when none has the id.
    HWND Child(int id) const {
        for (HWND child = GetWindow(window_, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            if (GetWindowLongW(child, GWL_ID) == id)
                return child;
        return nullptr;
    }
    // The item is a command id, or a zero-based position when byPosition is TRUE.
    static std::u16string ItemText(HMENU menu, UINT item, BOOL byPosition) {
        WCHAR text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE;
        info.dwTypeData = text;
        // Capacity of the text buffer in characters. GetMenuItemInfoW copies the text only when a
        // buffer and its size are given.
        info.cch = 256;
        EXPECT_TRUE(GetMenuItemInfoW(menu, item, byPosition, &info));
        return text;
    }

    HINSTANCE library_ = nullptr;
    HWND window_ = nullptr;
};

constexpr UINT kMissing = 1; // no such string

TEST_F(LibraryTexts, WindowAndControlTextsComeFromTheLibrary) {
    // Control id 0 means the window itself; any other id means one of its children.
    EXPECT_TRUE(SetTextFromString(window_, 0, library_, 41984));
    EXPECT_EQ(TextOf(window_), u"Wide Canvas");
    EXPECT_TRUE(SetTextFromString(window_, 2109, library_, 43021));
    EXPECT_EQ(TextOf(Child(2109)), String(library_, 43021));
    EXPECT_EQ(TextOf(Child(6601)), u"before");
    // A missing string or control changes nothing.
    EXPECT_FALSE(SetTextFromString(window_, 2109, library_, kMissing));
    EXPECT_EQ(TextOf(Child(2109)), String(library_, 43021));
    // With a null library the id cannot be resolved, and with 4444 there is no such control. Both
    // report failure and leave the caption alone.
    EXPECT_FALSE(SetTextFromString(window_, 0, nullptr, 41984));
    EXPECT_FALSE(SetTextFromString(window_, 4444, library_, 41984));
    EXPECT_EQ(TextOf(window_), u"Wide Canvas");
}

TEST_F(LibraryTexts, ComboBoxesGetTheirItemsInOrder) {
    EXPECT_TRUE(AddComboString(window_, 6601, library_, 42689));
    EXPECT_FALSE(AddComboString(window_, 6601, library_, kMissing));
    EXPECT_TRUE(AddComboString(window_, 6601, library_, 43776));
    EXPECT_FALSE(AddComboString(window_, 7777, library_, 43776));
    // Four calls leave two items: the missing string must not add an empty entry, and control 7777
    // does not exist.
    EXPECT_EQ(gComboTexts,
              (std::vector<std::u16string>{String(library_, 42689), String(library_, 43776)}));
}

TEST_F(LibraryTexts, MenuItemsAreAppendedAndRenamed) {
    HMENU menu = CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(AppendMenuString(menu, 9012, library_, 42537));
    // A failed append must leave no item behind. The same id is then used again, and the count
    // below stays at 2.
    EXPECT_FALSE(AppendMenuString(menu, 9013, library_, kMissing));
    EXPECT_TRUE(AppendMenuString(menu, 9013, library_, 42504));
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(ItemText(menu, 9012, FALSE), String(library_, 42537));
    EXPECT_EQ(ItemText(menu, 1, TRUE), u"Help");

    // Renamed by id and read back by position, then the other way round. This shows that both ways
    // reach the same item and that a rename keeps its id.
    EXPECT_TRUE(SetMenuItemString(menu, library_, 9012, FALSE, 42509));
    EXPECT_EQ(ItemText(menu, 0, TRUE), String(library_, 42509));
    EXPECT_TRUE(SetMenuItemString(menu, library_, 1, TRUE, 42510));
    EXPECT_EQ(ItemText(menu, 9013, FALSE), String(library_, 42510));
    EXPECT_FALSE(SetMenuItemString(menu, library_, 0, TRUE, kMissing));
    EXPECT_EQ(ItemText(menu, 0, TRUE), String(library_, 42509));
    DestroyMenu(menu);
}

TEST_F(LibraryTexts, MessageBoxesNeedBothTheirStrings) {
    // The host keeps a running list of message boxes, so the test compares against its length at
    // the start.
    const size_t before = host::MessageBoxes().size();
    // The first id is the text and the second the caption. If either string or the library is
    // missing, no box is shown and the result is 0, which is not the id of any button.
    EXPECT_EQ(MessageBoxFromStrings(nullptr, library_, 43274, kMissing, MB_YESNO), 0);
    EXPECT_EQ(MessageBoxFromStrings(nullptr, library_, kMissing, 43009, MB_YESNO), 0);
    EXPECT_EQ(MessageBoxFromStrings(nullptr, nullptr, 43274, 43009, MB_YESNO), 0);
    EXPECT_EQ(host::MessageBoxes().size(), before);

    // The answer must be queued before the call, which returns it as if the user had pressed that
    // button.
    host::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxFromStrings(nullptr, library_, 43274, 43009, MB_YESNO | MB_ICONEXCLAMATION),
              IDNO);
    const auto boxes = host::MessageBoxes();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().text, String(library_, 43274));
    EXPECT_EQ(boxes.back().caption, u"Wide Canvas");
    EXPECT_EQ(boxes.back().flags, UINT(MB_YESNO | MB_ICONEXCLAMATION));
}

// ---- The product's libraries ------------------------------------------------------------------

// Every string id the product uses from the language library.
std::vector<UINT> LanguageLibraryIds() {
    // Single ids first, then ranges that include both ends, for example 42504 to 42506 for three
    // ids. An id added to the language library is checked only if it is listed here as well.
    std::vector<UINT> ids = {41984, 42513, 42528, 42529, 42531, 42532, 42537, 42539, 42688,
                             42689, 42694, 42702, 42703, 43020, 43021, 43249, 43250, 43277};
    const std::pair<UINT, UINT> ranges[] = {
        {42497, 42502}, {42504, 42506}, {42508, 42511}, {42560, 42562}, {42592, 42594},
        {42625, 42628}, {42661, 42664}, {43008, 43011}, {43264, 43274}, {43776, 43782}};
    for (const auto& [first, last] : ranges)
        for (UINT id = first; id <= last; ++id)
            ids.push_back(id);
    return ids;
}

// The libraries as built, in the device's ROM.
class ProductLibraries : public testing_support::ImageTest {};

TEST_F(ProductLibraries, BothLanguageLibrariesHoldEveryStringAlike) {
    HINSTANCE english = LoadLibraryW(u"ZEPString09.DLL");
    HINSTANCE fallback = LoadLibraryW(u"ZEPString.DLL");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(fallback, nullptr);
    for (UINT id : LanguageLibraryIds()) {
        SCOPED_TRACE(id);
        const std::u16string text = String(english, id);
        EXPECT_FALSE(text.empty());
        // Strictly less, which leaves room for the terminating NUL.
        EXPECT_LT(text.size(), size_t(ZEP_MAX_LIBRARY_STRING));
        EXPECT_EQ(String(fallback, id), text);
        // Only the delete question is a print format, with one text conversion.
        size_t conversions = 0;
        // The search goes on two characters after each percent sign, past the whole conversion. A
        // "%%" would therefore be counted once and fail the "%s" check.
        for (size_t at = text.find(u'%'); at != std::u16string::npos;
             at = text.find(u'%', at + 2)) {
            ++conversions;
            EXPECT_EQ(text.substr(at, 2), u"%s");
        }
        // A stray percent sign matters because text 43267 is passed on as a format; it needs
        // exactly one conversion and the other texts none.
        EXPECT_EQ(conversions, id == 43267 ? 1u : 0u);
    }
    // Names kept in records of 31 characters with their NUL; the size word in 32.
    EXPECT_LE(String(english, 42561).size(), 30u);
    EXPECT_LE(String(english, 42562).size(), 30u);
    EXPECT_LE(String(english, 42627).size(), 31u);
    FreeLibrary(english);
    FreeLibrary(fallback);
}

TEST_F(ProductLibraries, TheMenuBarsMenusAreFoundByTheirCaptions) {
    HINSTANCE dialogs = LoadLibraryW(ZEP_FILE_DIALOG_LIBRARY);
    HINSTANCE strings = LoadLibraryW(ZEP_FILE_STRING_LIBRARY);
    ASSERT_NE(dialogs, nullptr);
    ASSERT_NE(strings, nullptr);
    HMENU bar = LoadMenuW(dialogs, MAKEINTRESOURCEW(4000));
    ASSERT_NE(bar, nullptr);
    const struct {
        std::u16string caption;
        // The first two captions come from the dialog library itself, the third from the language
        // library. The menu bar and that separate file must therefore agree on the text by which
        // the menu is found.
        std::vector<UINT> commands;
    } menus[] = {
        {String(dialogs, 4101), {4201, 4204, 4202, 4203, 4205, 4206}},
        {String(dialogs, 4103), {40044, 40043}},
        {String(strings, 42504), {4303, 4302}},
    };
    // Must hold before the loop, which pairs menus and expected entries by position.
    ASSERT_EQ(GetMenuItemCount(bar), int(std::size(menus)));
    for (int i = 0; i < int(std::size(menus)); ++i) {
        SCOPED_TRACE(i);
        WCHAR caption[64] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_SUBMENU;
        info.dwTypeData = caption;
        info.cch = 64;
        ASSERT_TRUE(GetMenuItemInfoW(bar, UINT(i), TRUE, &info));
        // Two missing strings would both be empty and compare equal, so an empty expected caption
        // is ruled out first.
        EXPECT_FALSE(menus[i].caption.empty());
        EXPECT_EQ(std::u16string(caption), menus[i].caption);
        ASSERT_NE(info.hSubMenu, nullptr);
        // A set leaves the order of the commands open; only which ids occur is compared.
        std::set<UINT> commands;
        for (int k = 0; k < GetMenuItemCount(info.hSubMenu); ++k) {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_ID | MIIM_TYPE;
            ASSERT_TRUE(GetMenuItemInfoW(info.hSubMenu, UINT(k), TRUE, &item));
            // Separators carry no command and would otherwise add their id to the set.
            if (!(item.fType & MFT_SEPARATOR))
                commands.insert(item.wID);
        }
        EXPECT_EQ(commands, std::set<UINT>(menus[i].commands.begin(), menus[i].commands.end()));
    }
    // Destroys the submenus as well. The bar was not attached to a window, so nothing else would
    // release it.
    DestroyMenu(bar);
    FreeLibrary(dialogs);
    FreeLibrary(strings);
}

} // namespace
