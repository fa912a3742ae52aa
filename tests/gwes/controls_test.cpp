// The standard controls, each driven by the pen and the keys of the device as a person would:
// what they show, what they report to their dialog, and the messages programs use on them.
#include <algorithm>

#include "dialog_test_support.h"

namespace {

using dialog_test::DialogTest;
using dialog_test::Report;

class Controls : public DialogTest {
  protected:
    // The reports of the control `id` since the last look, its codes only.
    std::vector<int> CodesOf(int id) {
        std::vector<int> codes;
        for (const Report& r : TakeReports())
            if (r.id == id && (r.message == WM_COMMAND || r.message == WM_NOTIFY))
                codes.push_back(r.code);
        return codes;
    }
    static POINT Offset(POINT p, LONG dx, LONG dy) { return POINT{p.x + dx, p.y + dy}; }
};

TEST_F(Controls, ButtonsChangeStateAndReportClicks) {
    Open(100);
    const struct {
        const char* what;
        int id;
        int taps;
        UINT check; // afterwards
        int clicks;
    } cases[] = {
        {"push button", 1, 1, BST_UNCHECKED, 1},
        {"automatic check box", 1002, 1, BST_CHECKED, 1},
        {"automatic check box twice", 1002, 2, BST_CHECKED, 2}, // from checked: off, on
        {"automatic radio button", 1004, 1, BST_CHECKED, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TakeReports();
        for (int i = 0; i < c.taps; ++i)
            Tap(Item(c.id));
        EXPECT_EQ(IsDlgButtonChecked(dialog_, c.id), c.check);
        const auto codes = CodesOf(c.id);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), BN_CLICKED), c.clicks);
    }
    // The radio buttons of the group: only the tapped one stays checked.
    Tap(Item(1005));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1005), static_cast<UINT>(BST_CHECKED));
    // The pen lifted outside the button presses nothing; a disabled button takes no pen.
    TakeReports();
    const POINT on = Centre(Item(1002));
    input_test::Pen(on.x, on.y, true);
    input_test::Pen(on.x, on.y + 40, false);
    Settle();
    EnableWindow(Item(2), FALSE);
    Tap(Item(2));
    EXPECT_TRUE(CodesOf(1002).empty());
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1002), static_cast<UINT>(BST_CHECKED));
    // The space key presses the focused button.
    SetFocus(Item(1002));
    Key(VK_SPACE);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1002), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(CodesOf(1002), std::vector<int>{BN_CLICKED});
}

// An owner-drawn button is drawn by its dialog, told the button's state.
struct DrawRecord {
    UINT type = 0;
    UINT state = 0;
    RECT rect{};
    int draws = 0;
};
DrawRecord gDraw;

INT_PTR CALLBACK OwnerDrawProc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        gDraw.type = item->CtlType;
        gDraw.state = item->itemState;
        gDraw.rect = item->rcItem;
        ++gDraw.draws;
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

TEST_F(Controls, OwnerDrawnButtonIsDrawnByItsDialog) {
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(100), nullptr, OwnerDrawProc, 0);
    ASSERT_NE(dialog_, nullptr);
    const HWND button = Item(2);
    SendMessageW(button, BM_SETSTYLE, BS_OWNERDRAW, TRUE);
    EnableWindow(button, FALSE);
    gDraw = {};
    UpdateWindow(button);
    Settle();
    ASSERT_GT(gDraw.draws, 0);
    EXPECT_EQ(gDraw.type, static_cast<UINT>(ODT_BUTTON));
    EXPECT_TRUE(gDraw.state & ODS_DISABLED);
    RECT client{};
    GetClientRect(button, &client);
    EXPECT_EQ(gDraw.rect.right, client.right);
    EXPECT_EQ(gDraw.rect.bottom, client.bottom);
}

TEST_F(Controls, EditFieldTakesTypedTextWithinItsRules) {
    Open(101);
    const HWND digits = Item(1102);
    const struct {
        const char* what;
        const char* typed;
        size_t limit; // 0: none
        const char16_t* text;
        int changes;
        bool full; // EN_MAXTEXT
    } cases[] = {
        {"digits", "1a2 3", 0, u"123", 3, false},
        {"limit", "12345", 3, u"123", 3, true},
        {"back space", "12\b\b\b4", 0, u"4", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetWindowTextW(digits, u"");
        SendMessageW(digits, EM_LIMITTEXT, c.limit, 0);
        SetFocus(digits);
        Settle();
        TakeReports();
        Type(c.typed);
        EXPECT_EQ(TextOf(digits), c.text);
        const auto codes = CodesOf(1102);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), c.changes);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_UPDATE), c.changes);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_MAXTEXT) > 0, c.full);
    }
    // A selection made with the shifted arrows is replaced by what is typed.
    SendMessageW(digits, EM_LIMITTEXT, 0, 0);
    SetWindowTextW(digits, u"123456");
    SendMessageW(digits, EM_SETSEL, 6, 6);
    ShiftKey(VK_LEFT);
    ShiftKey(VK_LEFT);
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(digits, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 6u);
    Type("9");
    EXPECT_EQ(TextOf(digits), u"12349");
    // EM_SETSEL with -1 as the end selects to the end.
    SendMessageW(digits, EM_SETSEL, 1, -1);
    SendMessageW(digits, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"0"));
    EXPECT_EQ(TextOf(digits), u"10");
}

TEST_F(Controls, CaretBlinksWhileTheFieldHasTheFocus) {
    Open(101);
    const HWND field = Item(1102);
    SetFocus(field);
    Settle();
    RECT r{};
    GetWindowRect(field, &r);
    // The caret stands at the start of the empty field: past its border and the text's margin.
    HDC screen = GetDC(nullptr);
    const LONG x = r.left + 1 + 2;
    const LONG y = (r.top + r.bottom) / 2;
    auto caretShows = [&] { return GetPixel(screen, x, y) == RGB(0, 0, 0); };
    // It shows at once, then goes and comes back with the blink timer.
    std::vector<bool> seen{caretShows()};
    const DWORD start = GetTickCount();
    while (seen.size() < 3 && GetTickCount() - start < 5000) {
        Sleep(20);
        Settle();
        if (caretShows() != seen.back())
            seen.push_back(caretShows());
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
    // Without the focus the caret stays away.
    SetFocus(Item(1101));
    Settle();
    EXPECT_FALSE(caretShows());
    ReleaseDC(nullptr, screen);
}

TEST_F(Controls, ListBoxSelectsByPenAndKeysAndScrolls) {
    Open(100);
    const HWND list = Item(1006);
    for (const char16_t* text :
         {u"zero", u"one", u"two", u"three", u"four", u"five", u"six", u"seven"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    RECT first{};
    ASSERT_EQ(SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&first)), 1);
    POINT row{first.left + 5, (first.top + first.bottom) / 2};
    ClientToScreen(list, &row);
    TakeReports();
    const struct {
        const char* what;
        UINT key; // 0: a tap on row 1
        int selection;
        std::vector<int> codes;
    } cases[] = {
        {"tap", 0, 1, {LBN_SETFOCUS, LBN_SELCHANGE}},
        {"tap again: a double tap", 0, 1, {LBN_DBLCLK}},
        {"down", VK_DOWN, 2, {LBN_SELCHANGE}},
        {"up", VK_UP, 1, {LBN_SELCHANGE}},
        {"end", VK_END, 7, {LBN_SELCHANGE}},
        {"end again: no change", VK_END, 7, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.key)
            Key(c.key);
        else
            TapAt(row);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.selection);
        EXPECT_EQ(CodesOf(1006), c.codes);
    }
    // The last item shows: the list scrolled.
    const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(top, 0);
    RECT last{};
    SendMessageW(list, LB_GETITEMRECT, 7, reinterpret_cast<LPARAM>(&last));
    RECT client{};
    GetClientRect(list, &client);
    EXPECT_LE(last.bottom, client.bottom);
    // The program's own changes are not reported; deleting before the selection moves it.
    SendMessageW(list, LB_DELETESTRING, 0, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 6);
    EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(u"TWO")),
              1);
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 99, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(CodesOf(1006).empty());
}

TEST_F(Controls, DropDownListOpensByPenAndReportsTheChoice) {
    Open(100);
    const HWND combo = Item(1007);
    for (const char16_t* text : {u"red", u"green", u"blue"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, 2, 300);
    TakeReports();
    Tap(combo);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(CodesOf(1007), (std::vector<int>{CBN_SETFOCUS, CBN_DROPDOWN}));
    // The list lies below the field; a tap on its third row chooses "blue".
    RECT field{};
    GetWindowRect(combo, &field);
    const HWND dropped = WindowFromPoint(POINT{(field.left + field.right) / 2, field.bottom + 3});
    ASSERT_NE(dropped, nullptr);
    ASSERT_NE(dropped, combo);
    RECT row{};
    ASSERT_EQ(SendMessageW(dropped, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row)), 1);
    POINT third{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ClientToScreen(dropped, &third);
    TapAt(third);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 300);
    EXPECT_EQ(TextOf(combo), u"blue");
    EXPECT_EQ(CodesOf(1007), (std::vector<int>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
    // Opened again and left by a tap elsewhere: nothing chosen.
    Tap(combo);
    TakeReports();
    TapAt(POINT{field.left - 30 > 0 ? field.left - 30 : 2, field.top});
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(CodesOf(1007), (std::vector<int>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
    // The arrows move the closed list's selection: a choice made at once.
    SetFocus(combo);
    Settle();
    TakeReports();
    Key(VK_UP);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(CodesOf(1007), (std::vector<int>{CBN_SELCHANGE, CBN_SELENDOK}));
}

TEST_F(Controls, DropDownWithEditReportsTypingButNotTheProgramsText) {
    Open(101);
    const HWND combo = Item(1101);
    const HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr);
    for (const char16_t* text : {u"360", u"480"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_LIMITTEXT, 4, 0);
    TakeReports();
    SetWindowTextW(combo, u"Native");
    EXPECT_EQ(TextOf(combo), u"Native");
    EXPECT_TRUE(CodesOf(1101).empty());
    // Focus to the combo box goes on to its field, all of whose text is selected: typing
    // replaces it, within the limit.
    SetFocus(Item(1102));
    Settle();
    EXPECT_EQ(CodesOf(1101), std::vector<int>{CBN_KILLFOCUS});
    SetFocus(combo);
    Settle();
    EXPECT_EQ(GetFocus(), edit);
    Type("64000");
    EXPECT_EQ(TextOf(combo), u"6400");
    const auto codes = CodesOf(1101);
    EXPECT_EQ(codes.front(), CBN_SETFOCUS);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITUPDATE), 4);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CBN_EDITCHANGE), 4);
    // A choice from the list becomes the field's text; leaving the combo box is reported once.
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(combo), u"480");
    SetFocus(Item(1102));
    Settle();
    EXPECT_EQ(CodesOf(1101), std::vector<int>{CBN_KILLFOCUS});
    // A tap into the field selects its text whole: what is typed replaces it.
    Tap(edit);
    Type("360");
    EXPECT_EQ(TextOf(combo), u"360");
}

TEST_F(Controls, TabControlReportsChangesThroughNotifications) {
    Open(101);
    const HWND tabs = Item(1104);
    for (const char16_t* title : {u"Display", u"Options", u"Output"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(title);
        SendMessageW(tabs, TCM_INSERTITEMW, SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0),
                     reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), 0);
    auto tapTab = [&](int index) {
        RECT r{};
        SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&r));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tabs, &at);
        TapAt(at);
    };
    TakeReports();
    const struct {
        const char* what;
        int tab;     // -1: the right key
        bool refuse; // the dialog answers TCN_SELCHANGING with TRUE
        int selection;
        std::vector<int> codes;
    } cases[] = {
        {"tap", 1, false, 1, {static_cast<int>(TCN_SELCHANGING), static_cast<int>(TCN_SELCHANGE)}},
        {"tap on the selected tab", 1, false, 1, {}},
        {"refused", 2, true, 1, {static_cast<int>(TCN_SELCHANGING)}},
        {"right key",
         -1,
         false,
         2,
         {static_cast<int>(TCN_SELCHANGING), static_cast<int>(TCN_SELCHANGE)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialog_test::gRefuseTabChange = c.refuse;
        if (c.tab >= 0)
            tapTab(c.tab);
        else
            Key(VK_RIGHT);
        EXPECT_EQ(SendMessageW(tabs, TCM_GETCURSEL, 0, 0), c.selection);
        EXPECT_EQ(CodesOf(1104), c.codes);
    }
    EXPECT_EQ(SendMessageW(tabs, TCM_SETCURSEL, 0, 0), 2);
    EXPECT_TRUE(CodesOf(1104).empty());
    // A page inside the tab control takes part in the dialog's Tab order.
    const HWND page =
        CreateDialogParamW(module_, MAKEINTRESOURCEW(102), tabs, dialog_test::RecordingProc, 0);
    ASSERT_NE(page, nullptr);
    SetFocus(tabs);
    Settle();
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 1201));
}

TEST_F(Controls, StaticsShowTheirPictureAndReportTapsOnlyWhenAsked) {
    Open(100);
    // Without SS_NOTIFY the pen goes through to the dialog; with it the static reports it.
    TakeReports();
    Tap(Item(1000));
    auto reports = TakeReports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), Report{WM_LBUTTONUP, 0, 0}), reports.end());
    Tap(Item(1008));
    EXPECT_EQ(CodesOf(1008), std::vector<int>{STN_CLICKED});
    DestroyWindow(dialog_);
    // A picture control is as large as its picture (5 x 3) and shows it.
    Open(101);
    const HWND picture = Item(1103);
    ASSERT_NE(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    RECT r{};
    GetWindowRect(picture, &r);
    EXPECT_EQ(r.right - r.left, 5);
    EXPECT_EQ(r.bottom - r.top, 3);
}

} // namespace
