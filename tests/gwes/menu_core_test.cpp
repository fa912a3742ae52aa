// Menus: items made by insertion and read back through their information record, found by
// position or by command (submenus included), checked and enabled, removed, and destroyed with
// their submenus.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device_fixture.h"
#include "windows.h"

namespace {

// Builds menus through the Win32 calls and checks them by reading them back. The fixture's Make
// creates a menu and notes its handle, so that TearDown can destroy those a test leaves alive
// before the base fixture goes down. ReadItem turns one item's information record into a Read
// value, which the tests compare field by field. The last test keeps a plain vector in step with a
// menu and compares the two after each edit.
class Menus : public testing_support::ImageTest {
  protected:
    void TearDown() override {
        // Destroying a menu takes its submenus along, so a later handle in the list may already be
        // dead; IsMenu skips it.
        for (HMENU menu : made_)
            if (IsMenu(menu))
                DestroyMenu(menu);
        ImageTest::TearDown();
    }
    // A failed creation is recorded but does not stop the test, because gtest's ASSERT macros need
    // a function that returns void.
    HMENU Make(bool popup = true) {
        HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
        EXPECT_NE(menu, nullptr);
        made_.push_back(menu);
        return menu;
    }

  private:
    // Handles stay listed after a test or a parent menu has destroyed them, so an entry may be
    // stale.
    std::vector<HMENU> made_;
};

// One item's record, with its own copy of the text, so that it outlives the buffer the call
// filled.
struct Read {
    UINT type = 0;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
};

// `item` is a position or a command identifier, as byPosition says. A failed lookup gives nullopt,
// and the caller can then ask GetLastError for the reason.
std::optional<Read> ReadItem(HMENU menu, UINT item, BOOL byPosition) {
    WCHAR text[64] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA;
    info.dwTypeData = text;
    // Counts the terminator too, so a text of up to 63 characters comes back whole.
    info.cch = 64;
    if (!GetMenuItemInfoW(menu, item, byPosition, &info))
        return std::nullopt;
    Read read{info.fType, info.fState, info.wID, info.hSubMenu, info.dwItemData, {}};
    // MFT_STRING is zero and has no bit to test, so text items are recognised by the absence of
    // the other two types; for those, text stays empty.
    if (!(info.fType & (MFT_SEPARATOR | MFT_OWNERDRAW)))
        read.text = text;
    return read;
}

TEST_F(Menus, ItemsReadBackAsTheyWereInserted) {
    HMENU bar = Make(false);
    HMENU file = Make();
    // Only the address matters: the item must hand back this same pointer as its data.
    static const WCHAR ownerData[] = u"owner data";
    ASSERT_TRUE(AppendMenuW(file, MF_STRING, 101, u"Open"));
    ASSERT_TRUE(AppendMenuW(file, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(file, MF_STRING | MF_GRAYED | MF_CHECKED, 102, u"Save"));
    ASSERT_TRUE(AppendMenuW(file, MF_OWNERDRAW, 103, ownerData));
    // With MF_POPUP the identifier argument carries the submenu's handle. From here on, destroying
    // bar destroys file too.
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"File"));
    // Goes in ahead of File, which moves to position 1; the lookups below rely on that.
    ASSERT_TRUE(InsertMenuW(bar, 0, MF_BYPOSITION | MF_STRING, 200, u"First"));

    EXPECT_EQ(GetMenuItemCount(bar), 2);
    EXPECT_EQ(GetMenuItemCount(file), 4);
    EXPECT_EQ(GetSubMenu(bar, 1), file);
    EXPECT_EQ(GetSubMenu(bar, 0), nullptr);

    const auto first = ReadItem(bar, 0, TRUE);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, u"First");
    EXPECT_EQ(first->id, 200u);
    const auto popup = ReadItem(bar, 1, TRUE);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->submenu, file);
    EXPECT_EQ(popup->text, u"File");
    const auto separator = ReadItem(file, 1, TRUE);
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->type, static_cast<UINT>(MFT_SEPARATOR));
    // By command, the submenus are searched too.
    const auto save = ReadItem(bar, 102, FALSE);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text, u"Save");
    EXPECT_EQ(save->state, static_cast<UINT>(MF_GRAYED | MF_CHECKED));
    const auto owner = ReadItem(bar, 103, FALSE);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->type, static_cast<UINT>(MFT_OWNERDRAW));
    EXPECT_EQ(owner->data, reinterpret_cast<ULONG_PTR>(ownerData));
    EXPECT_FALSE(ReadItem(bar, 999, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
    // The bar holds positions 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(ReadItem(bar, 2, TRUE));
}

TEST_F(Menus, TextsAreCutToTheCallersBufferAndTheirLengthIsTold) {
    HMENU menu = Make();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, u"Configuration"));
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &info));
    EXPECT_EQ(info.cch, 13u) << "no buffer: only the length";
    // Filled without a terminator, so the string compared below ends where the call ended it:
    // seven places hold the six letters of "Config" and the terminator.
    WCHAR text[7] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    info.dwTypeData = text;
    // Set again because the call before left the text's length, 13, in this field.
    info.cch = 7;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 0, TRUE, &info));
    EXPECT_EQ(std::u16string(text), u"Config");
    EXPECT_EQ(info.cch, 13u);
    info.cbSize = sizeof info - 4;
    EXPECT_FALSE(GetMenuItemInfoW(menu, 0, TRUE, &info)) << "a record of another size";
}

TEST_F(Menus, SetMenuItemInfoChangesWhatItsMaskNames) {
    HMENU menu = Make();
    HMENU sub = Make();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 10, u"Old"));
    WCHAR text[] = u"New text";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_TYPE | MIIM_DATA;
    info.fType = MFT_STRING;
    info.dwTypeData = text;
    info.dwItemData = 77;
    ASSERT_TRUE(SetMenuItemInfoW(menu, 10, FALSE, &info));
    auto read = ReadItem(menu, 0, TRUE);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, u"New text");
    EXPECT_EQ(read->data, 77u);
    EXPECT_EQ(read->id, 10u) << "not in the mask: kept";
    // The type and data fields are still filled in, but the new mask leaves them out, so this call
    // does not apply them.
    info.fMask = MIIM_SUBMENU | MIIM_ID;
    info.hSubMenu = sub;
    info.wID = 11;
    // Addressed by position, so neither this call nor the next depends on the identifier changing
    // from 10 to 11.
    ASSERT_TRUE(SetMenuItemInfoW(menu, 0, TRUE, &info));
    EXPECT_EQ(GetSubMenu(menu, 0), sub);
    // A value that is no menu's handle: the call must refuse it as a submenu.
    info.hSubMenu = reinterpret_cast<HMENU>(0x44);
    EXPECT_FALSE(SetMenuItemInfoW(menu, 0, TRUE, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(Menus, CheckAndEnableReturnThePreviousState) {
    HMENU bar = Make(false);
    HMENU sub = Make();
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 5, u"Zoom"));
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"View"));
    // Item 5 lives in sub, so the call on bar has to search the submenus to find it.
    EXPECT_EQ(CheckMenuItem(bar, 5, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(bar, 5, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(EnableMenuItem(sub, 0, MF_BYPOSITION | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(sub, 0, MF_BYPOSITION | MF_ENABLED), static_cast<UINT>(MF_GRAYED));
    const auto read = ReadItem(sub, 0, TRUE);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->state, 0u);
    // All bits set means no such item, which cannot be confused with a previous state;
    // MF_UNCHECKED and MF_ENABLED are both zero.
    EXPECT_EQ(CheckMenuItem(bar, 99, MF_BYCOMMAND | MF_CHECKED), 0xFFFFFFFFu);
    EXPECT_EQ(EnableMenuItem(bar, 7, MF_BYPOSITION | MF_GRAYED), 0xFFFFFFFFu);
}

TEST_F(Menus, DestroyingAMenuDestroysItsSubmenusAndDeleteMenuItsItemsSubmenu) {
    // Not registered through Make, since the test destroys all three itself by destroying bar.
    HMENU bar = CreateMenu();
    HMENU sub = CreatePopupMenu();
    HMENU subsub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(subsub), u"More"));
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Menu"));
    ASSERT_TRUE(DestroyMenu(bar));
    for (HMENU menu : {bar, sub, subsub})
        EXPECT_FALSE(IsMenu(menu));
    // A dead handle gives -1, whereas a live menu without items would give 0.
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_FALSE(DestroyMenu(bar));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));

    HMENU kept = Make();
    HMENU removed = Make();
    HMENU deleted = Make();
    HMENU owner = Make();
    ASSERT_TRUE(AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(removed), u"R"));
    ASSERT_TRUE(AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(deleted), u"D"));
    ASSERT_TRUE(AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), u"K"));
    ASSERT_TRUE(RemoveMenu(owner, 0, MF_BYPOSITION));
    // Position 0 again, but another item: R, D, K became D, K after the removal, and this leaves K
    // alone.
    ASSERT_TRUE(DeleteMenu(owner, 0, MF_BYPOSITION));
    // RemoveMenu only detaches the submenu, so it now has no parent and is left for TearDown to
    // destroy.
    EXPECT_TRUE(IsMenu(removed));
    EXPECT_FALSE(IsMenu(deleted));
    EXPECT_EQ(GetMenuItemCount(owner), 1);
    EXPECT_EQ(GetSubMenu(owner, 0), kept);
    EXPECT_FALSE(AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(deleted), u"Gone"));
}

// Random insertions (by position and by command), removals and changes against a list model:
// every position reads back what the model holds.
TEST_F(Menus, RandomEditsMatchAListModel) {
    struct Item {
        UINT id;
        std::u16string text;
        bool checked;
    };
    HMENU menu = Make();
    std::vector<Item> model;
    // A fixed seed repeats the same edits on each run, so a failing step number can be reproduced.
    std::mt19937 random(4242);
    UINT nextId = 1;
    for (int step = 0; step < 400; ++step) {
        // 0 inserts by position, 1 inserts by command, 2 deletes, 3 and 4 set or clear the check
        // mark. Insertions are about twice as likely as deletions, so the menu tends to grow.
        const unsigned action = random() % 5;
        // An empty model forces an insertion; the other branches take a remainder by model.size(),
        // which must not be zero.
        if (action <= 1 || model.empty()) {
            // The letter follows the identifier, 1 giving B and 26 giving A, so texts repeat after
            // 26 items while identifiers do not.
            const Item item{nextId, u"Item " + std::u16string(1, char16_t(u'A' + nextId % 26)),
                            random() % 2 == 0};
            ++nextId;
            const UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0);
            if (action == 0 || model.empty()) {
                const size_t at = random() % (model.size() + 2); // past the end appends
                ASSERT_TRUE(InsertMenuW(menu, static_cast<UINT>(at), flags | MF_BYPOSITION, item.id,
                                        item.text.c_str()));
                // Clamped to match the menu's appending: with three items, `at` runs from 0 to 4,
                // and both 3 and 4 insert at the end.
                model.insert(model.begin() + static_cast<ptrdiff_t>(std::min(at, model.size())),
                             item);
            } else {
                const size_t before = random() % model.size();
                // The new item lands directly in front of the one with this identifier, hence the
                // model's insertion at `before`.
                ASSERT_TRUE(InsertMenuW(menu, model[before].id, flags | MF_BYCOMMAND, item.id,
                                        item.text.c_str()));
                model.insert(model.begin() + static_cast<ptrdiff_t>(before), item);
            }
        } else if (action == 2) {
            const size_t at = random() % model.size();
            // The menu deletes by identifier and the model by index; both hit the same item
            // because identifiers are never reused.
            ASSERT_TRUE(DeleteMenu(menu, model[at].id, MF_BYCOMMAND));
            model.erase(model.begin() + static_cast<ptrdiff_t>(at));
        } else {
            const size_t at = random() % model.size();
            const bool checked = random() % 2 == 0;
            CheckMenuItem(menu, static_cast<UINT>(at),
                          MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
            model[at].checked = checked;
        }
        ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(model.size())) << "step " << step;
        // Rereads the whole menu, not just the edited item, so an edit that disturbs a neighbour
        // shows up at the step that did it.
        for (size_t i = 0; i < model.size(); ++i) {
            const auto read = ReadItem(menu, static_cast<UINT>(i), TRUE);
            ASSERT_TRUE(read) << "step " << step;
            ASSERT_EQ(read->id, model[i].id) << "step " << step << " position " << i;
            ASSERT_EQ(read->text, model[i].text);
            ASSERT_EQ((read->state & MF_CHECKED) != 0, model[i].checked);
        }
    }
}

} // namespace
