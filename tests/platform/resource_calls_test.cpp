// The resource calls on a compiled module: strings by id across their blocks, the copy and
// pointer forms of LoadStringW, the device's language among translations, lookups by number,
// name and "#number" with their errors, resource bytes, menus and dialog templates.
#include <cstring>
#include <string>

#include "resource_support.h"
#include "resources.h"

namespace {

using resource_tests::ResourceImageTest;

// Runs the resource calls against the module that the fixture's module() returns and compares the
// results with literals written in each test. The tables here and the resources in that module
// therefore have to change together. Strings are checked first, alone and under a changed
// language, then the general path of finding, loading and locking a resource, and last the menus
// and dialog templates built on such data. Two tests also load a second library, to show that
// handles are tied to the module they came from.
class ResourceCalls : public ResourceImageTest {};

// Takes the length from the caller instead of looking for a terminator, so a cut copy is compared
// by exactly the count the call returned. The length must not be negative, because the cast would
// turn it into a huge size.
std::u16string Text(LPCWSTR text, int length) {
    return std::u16string(text, static_cast<size_t>(length));
}

// String resources are stored in blocks of 16, where block id / 16 + 1 holds the string at entry
// id % 16. So 15 is the last entry of block 1, 16 the first of block 2, and 300 is entry 12 of
// block 19. Id 17 shares a block with an existing string but is itself missing, and 65537 must not
// wrap round to id 1.
TEST_F(ResourceCalls, StringsAreFoundByIdInTheirBlocks) {
    const struct {
        UINT id;
        const char16_t* text; // null: missing
    } cases[] = {
        {1, u"one"},      {15, u"fifteen"},  {16, u"sixteen"},     {100, u"Grüße ☃ 𝄞"},
        {65535, u"last"}, {300, u"neutral"}, {0, nullptr},         {2, nullptr},
        {17, nullptr},    {5000, nullptr},   {65536 + 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        WCHAR buffer[64];
        // The filler makes a missing string visible: the call has to write a terminator at
        // buffer[0] itself, or the check below would still find an x.
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        const int length = LoadStringW(module(), c.id, buffer, 64);
        LPCWSTR pointer = nullptr;
        // With a size of 0 the call treats the buffer argument as the address of a pointer and
        // stores there where the string lies, which is why &pointer is cast to LPWSTR.
        const int pointerLength =
            LoadStringW(module(), c.id, reinterpret_cast<LPWSTR>(&pointer), 0);
        if (c.text == nullptr) {
            EXPECT_EQ(length, 0);
            EXPECT_EQ(buffer[0], u'\0');
            EXPECT_EQ(pointerLength, 0);
            EXPECT_EQ(pointer, nullptr);
            continue;
        }
        const std::u16string expected(c.text);
        // Lengths count UTF-16 units without the terminator. The text of id 100 is 10 units long,
        // since its last character takes a surrogate pair.
        EXPECT_EQ(length, int(expected.size()));
        EXPECT_EQ(std::u16string(buffer), expected);
        // The pointer form gives the string in place, terminated.
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointerLength, int(expected.size()));
        EXPECT_EQ(std::u16string(pointer), expected);
    }
}

TEST_F(ResourceCalls, CopiesAreCutToTheBufferAndTerminated) {
    const std::u16string whole = u"A text to cut: 0123456789";
    // The text has 25 units, so sizes run from 1 to 27. Size 1 leaves room for the terminator
    // alone and copies 0, size 25 copies 24, and from size 26 on the whole text fits.
    for (int size = 1; size <= int(whole.size()) + 2; ++size) {
        SCOPED_TRACE(size);
        // Must stay longer than the largest size tried, 27, so that there are filler units left to
        // check behind the permitted range.
        WCHAR buffer[40];
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        const int copied = LoadStringW(module(), 200, buffer, size);
        const int expected = std::min<int>(int(whole.size()), size - 1);
        EXPECT_EQ(copied, expected);
        EXPECT_EQ(Text(buffer, copied), whole.substr(0, size_t(expected)));
        EXPECT_EQ(buffer[copied], u'\0');
        for (int i = size; i < 40; ++i)
            ASSERT_EQ(buffer[i], u'x') << "written past the buffer at " << i;
    }
    WCHAR buffer[4];
    // A negative size and a null buffer both have to give 0, without being taken for the pointer
    // form, which needs a size of exactly 0.
    EXPECT_EQ(LoadStringW(module(), 200, buffer, -1), 0);
    EXPECT_EQ(LoadStringW(module(), 200, nullptr, 4), 0);
}

TEST_F(ResourceCalls, TheDeviceLanguageChoosesAmongTranslations) {
    const struct {
        // The low ten bits of a language id are the primary language: 0x0809 and 0x0409 both give
        // 0x09, and 0x0C07 and 0x0407 both give 0x07. That is how a regional variant reaches the
        // translation of its main language.
        WORD language;
        const char16_t* one;
    } cases[] = {
        {0x0409, u"one"},  // English (US): its own
        {0x0809, u"one"},  // English (UK): the same primary language
        {0x0407, u"eins"}, // German
        {0x0C07, u"eins"}, // German (Austria)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        SetLanguage(c.language);
        EXPECT_EQ(GetSystemDefaultLangID(), c.language);
        EXPECT_EQ(GetUserDefaultLangID(), c.language);
        WCHAR buffer[16];
        EXPECT_GT(LoadStringW(module(), 1, buffer, 16), 0);
        EXPECT_EQ(std::u16string(buffer), c.one);
        // A string with one translation only is found in every language.
        EXPECT_GT(LoadStringW(module(), 300, buffer, 16), 0);
        EXPECT_EQ(std::u16string(buffer), u"neutral");
        // And each translation can be asked for by its language.
        HRSRC german = FindResourceExW(module(), RT_STRING, MAKEINTRESOURCEW(1), 0x0407);
        // String resources are named by block number, not by string id, so name 1 here means the
        // block with ids 0 to 15.
        HRSRC english = FindResourceExW(module(), RT_STRING, MAKEINTRESOURCEW(1), 0x0409);
        ASSERT_NE(german, nullptr);
        ASSERT_NE(english, nullptr);
        EXPECT_NE(german, english);
        // Asking for a language explicitly does not fall back to another one: block 1 has no
        // 0x040C version, so the result is null whatever the device language is.
        EXPECT_EQ(FindResourceExW(module(), RT_STRING, MAKEINTRESOURCEW(1), 0x040C), nullptr);
    }
}

// The type is settled before the name, so an unknown type gives the type error even when the name
// exists under another type. Names match without regard to case, and "#" with decimal digits means
// the number, as "#10" does for RT_RCDATA. The text "RCDATA" is a type name of its own and does
// not mean that number.
TEST_F(ResourceCalls, LookupsByNumberAndNameReportWhatIsMissing) {
    const struct {
        const char* label;
        LPCWSTR name;
        LPCWSTR type;
        DWORD error; // 0: found
    } cases[] = {
        {"number", MAKEINTRESOURCEW(400), RT_BITMAP, 0},
        {"number as text", u"#401", RT_BITMAP, 0},
        {"name in another case", u"PICTURE", RT_BITMAP, 0},
        {"named data", u"sample", RT_RCDATA, 0},
        {"type as text", MAKEINTRESOURCEW(300), u"#10", 0},
        {"missing number", MAKEINTRESOURCEW(402), RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"missing name", u"Pictures", RT_BITMAP, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"number is not the name", MAKEINTRESOURCEW(300), u"RCDATA", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"missing type", MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(99), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"number 0", MAKEINTRESOURCEW(0), RT_BITMAP, ERROR_INVALID_PARAMETER},
        {"bad number text", u"#4x", RT_BITMAP, ERROR_INVALID_PARAMETER},
        {"empty name", u"", RT_BITMAP, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what an earlier row left behind, so the error checked below can come only from
        // this lookup.
        SetLastError(0);
        HRSRC found = FindResourceW(module(), c.name, c.type);
        if (c.error == 0) {
            EXPECT_NE(found, nullptr) << GetLastError();
        } else {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // The calling program (the host's) has no resources; a freed module is no module.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(400), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_DATA_NOT_FOUND));
    HMODULE other = LoadLibraryW(u"TestVideoResources.dll");
    ASSERT_NE(other, nullptr);
    // The handle value stays in the variable after the module is gone. The checks below need this
    // call to drop the last reference to the library.
    ASSERT_TRUE(FreeLibrary(other));
    EXPECT_EQ(FindResourceW(other, MAKEINTRESOURCEW(115), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    WCHAR buffer[8];
    EXPECT_EQ(LoadStringW(other, 1, buffer, 8), 0);
}

TEST_F(ResourceCalls, ResourceBytesAreTheScriptsAndBelongToTheirModule) {
    const struct {
        LPCWSTR name;
        // A std::string carries its own length, so the data may hold bytes of any value. The first
        // literal is split after \xFF because the escape would otherwise swallow the letters a and
        // b as hex digits; 3 + 2 bytes make the 5.
        std::string bytes;
    } cases[] = {
        {MAKEINTRESOURCEW(300), std::string("\x01\x02\xFF"
                                            "ab",
                                            5)},
        {u"Sample", "named"},
    };
    for (const auto& c : cases) {
        HRSRC found = FindResourceW(module(), c.name, RT_RCDATA);
        ASSERT_NE(found, nullptr);
        // Has to hold before the bytes are compared, since the comparison reads that many bytes
        // from the resource.
        ASSERT_EQ(SizeofResource(module(), found), c.bytes.size());
        HGLOBAL loaded = LoadResource(module(), found);
        ASSERT_NE(loaded, nullptr);
        const void* data = LockResource(loaded);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(data), c.bytes.size()), c.bytes);
        // FreeResource returns FALSE on success. The bytes belong to the module, so nothing is
        // given back here.
        EXPECT_FALSE(FreeResource(loaded));
    }
    // A resource handle of one module is not another module's.
    HMODULE video = LoadLibraryW(u"TestVideoResources.dll");
    ASSERT_NE(video, nullptr);
    HRSRC mine = FindResourceW(module(), MAKEINTRESOURCEW(300), RT_RCDATA);
    EXPECT_EQ(LoadResource(video, mine), nullptr);
    EXPECT_EQ(SizeofResource(video, mine), 0u);
    // The address of a local variable stands for a handle that no lookup returned. It has to be
    // refused, not followed.
    EXPECT_EQ(LoadResource(module(), reinterpret_cast<HRSRC>(&mine)), nullptr);
    FreeLibrary(video);
}

TEST_F(ResourceCalls, MenusAreBuiltWithTheirTree) {
    HMENU bar = LoadMenuW(module(), MAKEINTRESOURCEW(500));
    ASSERT_NE(bar, nullptr);
    struct Item {
        UINT type;
        UINT state;
        UINT id;
        std::u16string text;
        HMENU sub;
    };
    // Reads one item by position, which is what the TRUE argument selects. The text is copied into
    // the returned Item because the local buffer ends with the call, and the zeroed buffer gives a
    // separator an empty text.
    auto item = [](HMENU menu, UINT position) {
        WCHAR text[32] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 32;
        EXPECT_TRUE(GetMenuItemInfoW(menu, position, TRUE, &info));
        return Item{info.fType, info.fState, info.wID, text, info.hSubMenu};
    };
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    const Item file = item(bar, 0);
    EXPECT_EQ(file.text, u"File");
    ASSERT_NE(file.sub, nullptr);
    const Item top = item(bar, 1);
    EXPECT_EQ(top.text, u"Top");
    EXPECT_EQ(top.id, 13u);
    EXPECT_EQ(top.sub, nullptr);

    ASSERT_EQ(GetMenuItemCount(file.sub), 4);
    EXPECT_EQ(item(file.sub, 0).text, u"New");
    EXPECT_EQ(item(file.sub, 0).id, 10u);
    EXPECT_TRUE(item(file.sub, 1).type & MFT_SEPARATOR);
    EXPECT_EQ(item(file.sub, 2).id, 11u);
    EXPECT_TRUE(item(file.sub, 2).state & MFS_GRAYED);
    const Item more = item(file.sub, 3);
    EXPECT_EQ(more.text, u"More");
    ASSERT_NE(more.sub, nullptr);
    ASSERT_EQ(GetMenuItemCount(more.sub), 1);
    EXPECT_EQ(item(more.sub, 0).text, u"Deep");
    EXPECT_EQ(item(more.sub, 0).id, 12u);
    EXPECT_TRUE(item(more.sub, 0).state & MFS_CHECKED);
    // Destroys the submenus along with the bar, so file.sub and more.sub must not be used after
    // this.
    EXPECT_TRUE(DestroyMenu(bar));

    // Not a menu, or no such resource: no menu.
    EXPECT_EQ(LoadMenuW(module(), MAKEINTRESOURCEW(501)), nullptr);
    // 600 exists, but as a dialog, as the next test shows; the type is part of the lookup.
    EXPECT_EQ(LoadMenuW(module(), MAKEINTRESOURCEW(600)), nullptr);
}

TEST_F(ResourceCalls, DialogTemplatesAreFoundForTheDialogManager) {
    kernel::DialogTemplate dialog;
    ASSERT_TRUE(kernel::LoadDialogTemplate(module(), MAKEINTRESOURCEW(600), dialog));
    EXPECT_EQ(dialog.title, u"Name");
    EXPECT_EQ(dialog.header.x, 10);
    EXPECT_EQ(dialog.header.y, 20);
    ASSERT_EQ(dialog.items.size(), 4u);
    EXPECT_EQ(dialog.items[1].header.id, 2110);
    // This item's title is a resource number, not text, so it is found in title.number.
    EXPECT_EQ(dialog.items[2].title.number, 165);
    // The template is where FindResourceW finds it.
    HRSRC found = FindResourceW(module(), MAKEINTRESOURCEW(600), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const auto* header =
        static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module(), found)));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->cdit, 4);
    EXPECT_EQ(header->cx, 160);

    EXPECT_TRUE(kernel::LoadDialogTemplate(module(), MAKEINTRESOURCEW(601), dialog));
    // The same object still held the four items of dialog 600, so loading has to replace the old
    // items and not append to them.
    EXPECT_TRUE(dialog.items.empty());
    EXPECT_FALSE(kernel::LoadDialogTemplate(module(), MAKEINTRESOURCEW(602), dialog));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
}

} // namespace
