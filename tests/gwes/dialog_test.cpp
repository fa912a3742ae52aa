// The dialog manager: templates laid out in the dialog units of their font, WM_INITDIALOG and
// DWL_MSGRESULT, the modal loop and its result, the keyboard interface (Tab, the arrows within
// a group, Enter and Escape), and the dialog item helpers.
#include "dialog_test_support.h"

namespace {

using dialog_test::DialogTest;
using dialog_test::Report;

class Dialogs : public DialogTest {};

// A font's dialog base units, measured here: the average width of the alphabet's letters,
// rounded, and the cell height.
SIZE BaseUnitsOfTahoma8() {
    LOGFONTW logFont{};
    logFont.lfHeight = -11; // 8 points at 96 pixels per inch
    const char16_t face[] = u"Tahoma";
    std::copy(std::begin(face), std::end(face), logFont.lfFaceName);
    HFONT font = CreateFontIndirectW(&logFont);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return SIZE{(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}

TEST_F(Dialogs, ControlsAreLaidOutInDialogUnitsOfTheTemplateFont) {
    const HWND dialog = Open(100, 77);
    const SIZE base = BaseUnitsOfTahoma8();
    ASSERT_GT(base.cx, 2);
    // The dialog's client area is the template's size; a border of one pixel lies around it.
    RECT client{};
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, (120 * base.cx + 2) / 4);
    EXPECT_EQ(client.bottom, (100 * base.cy + 4) / 8);
    const struct {
        int id;
        RECT units; // x, y, x + cx, y + cy
    } cases[] = {{1001, {48, 4, 108, 16}}, {1, {20, 82, 60, 96}}, {1006, {4, 48, 64, 78}}};
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        RECT r{};
        ASSERT_TRUE(GetWindowRect(Item(c.id), &r));
        EXPECT_EQ(r.left - origin.x, (c.units.left * base.cx + 2) / 4);
        EXPECT_EQ(r.top - origin.y, (c.units.top * base.cy + 4) / 8);
        EXPECT_EQ(r.right - origin.x, (c.units.right * base.cx + 2) / 4);
        EXPECT_EQ(r.bottom - origin.y, (c.units.bottom * base.cy + 4) / 8);
        RECT mapped = c.units;
        ASSERT_TRUE(MapDialogRect(dialog, &mapped));
        EXPECT_EQ(mapped.right - mapped.left, r.right - r.left);
    }
    // WM_INITDIALOG had the creation's parameter and the first control of Tab; that control has
    // the focus; the controls draw with the dialog's font.
    EXPECT_EQ(dialog_test::gInitParam, 77);
    EXPECT_EQ(dialog_test::gInitFocus, Item(1001));
    EXPECT_EQ(GetFocus(), Item(1001));
    EXPECT_EQ(SendMessageW(Item(1001), WM_GETFONT, 0, 0), SendMessageW(dialog, WM_GETFONT, 0, 0));
    EXPECT_NE(SendMessageW(dialog, WM_GETFONT, 0, 0), 0);
}

TEST_F(Dialogs, MissingTemplateMakesNoDialog) {
    SetLastError(0);
    EXPECT_EQ(
        CreateDialogParamW(module_, MAKEINTRESOURCEW(999), nullptr, dialog_test::RecordingProc, 0),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(
        DialogBoxParamW(module_, MAKEINTRESOURCEW(999), nullptr, dialog_test::RecordingProc, 0),
        -1);
}

// A dialog procedure answers a message of its own through DWL_MSGRESULT.
INT_PTR CALLBACK AnsweringProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER + 5) {
        SetWindowLongW(dialog, DWL_MSGRESULT, 4242);
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

TEST_F(Dialogs, HandledMessagesAnswerWithTheMessageResult) {
    dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(100), nullptr, AnsweringProc, 0);
    ASSERT_NE(dialog_, nullptr);
    EXPECT_EQ(SendMessageW(dialog_, WM_USER + 5, 0, 0), 4242);
    // DM_GETDEFID names the template's default push button.
    EXPECT_EQ(SendMessageW(dialog_, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
}

// The modal procedure: the owner's state while it runs, and a key posted to the focused field
// that the modal loop's keyboard interface turns into a button press.
struct ModalRun {
    UINT key = VK_RETURN;
    BOOL ownerEnabledInside = TRUE;
    HWND owner = nullptr;
};
ModalRun gModal;

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        PostMessageW(reinterpret_cast<HWND>(wParam), WM_KEYDOWN, gModal.key, 0);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        gModal.ownerEnabledInside = IsWindowEnabled(gModal.owner);
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 70 : 71);
        return TRUE;
    }
    return FALSE;
}

TEST_F(Dialogs, ModalLoopEndsWithEndDialogsResultAndGivesTheOwnerBack) {
    const struct {
        UINT key;
        int result;
    } cases[] = {{VK_RETURN, 70}, {VK_ESCAPE, 71}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        gModal = ModalRun{c.key, TRUE, Make(WS_POPUP | WS_VISIBLE, 0, 30, 100, 100)};
        EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(100), gModal.owner, ModalProc, 0),
                  c.result);
        EXPECT_FALSE(gModal.ownerEnabledInside);
        EXPECT_TRUE(IsWindowEnabled(gModal.owner));
        EXPECT_EQ(GetForegroundWindow(), gModal.owner);
    }
    // EndDialog is for modal dialogs only.
    dialog_ =
        CreateDialogParamW(module_, MAKEINTRESOURCEW(100), nullptr, dialog_test::RecordingProc, 0);
    EXPECT_FALSE(EndDialog(dialog_, 1));
}

TEST_F(Dialogs, TabWalksTheTabStopsAndTheArrowsTheGroup) {
    Open(100);
    // Tab stops in template order, wrapping; Shift+Tab back.
    const int forward[] = {1002, 1003, 1006, 1007, 1, 2, 1001};
    for (int id : forward) {
        Key(VK_TAB);
        EXPECT_EQ(GetFocus(), Item(id)) << id;
    }
    ShiftKey(VK_TAB);
    EXPECT_EQ(GetFocus(), Item(2));
    // A disabled control is passed over.
    EnableWindow(Item(1002), FALSE);
    Key(VK_TAB);
    Key(VK_TAB);
    EXPECT_EQ(GetFocus(), Item(1003));
    // The arrows move within the radio group, checking the automatic radio buttons.
    Key(VK_RIGHT);
    EXPECT_EQ(GetFocus(), Item(1004));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_CHECKED));
    Key(VK_RIGHT);
    Key(VK_RIGHT); // wraps round to A
    EXPECT_EQ(GetFocus(), Item(1003));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1003), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1005), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(Dialogs, EnterPressesTheFocusedPushButtonElseTheDefaultOne) {
    Open(100);
    const struct {
        int focus;
        UINT key;
        int pressed;
    } cases[] = {{1001, VK_RETURN, IDOK}, {2, VK_RETURN, IDCANCEL}, {1002, VK_ESCAPE, IDCANCEL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        SetFocus(Item(c.focus));
        Settle();
        TakeReports();
        Key(c.key);
        const auto reports = TakeReports();
        EXPECT_NE(
            std::find(reports.begin(), reports.end(), Report{WM_COMMAND, c.pressed, BN_CLICKED}),
            reports.end());
    }
    // A disabled default button is not pressed.
    EnableWindow(Item(IDOK), FALSE);
    SetFocus(Item(1001));
    Settle();
    TakeReports();
    Key(VK_RETURN);
    const auto reports = TakeReports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), Report{WM_COMMAND, IDOK, BN_CLICKED}), 0);
}

TEST_F(Dialogs, ItemHelpersReadAndWriteControls) {
    Open(100);
    EXPECT_EQ(GetDlgItem(dialog_, 4711), nullptr);
    EXPECT_EQ(GetDlgCtrlID(Item(1006)), 1006);
    const struct {
        const char16_t* text;
        BOOL isSigned;
        UINT value;
        BOOL translated;
    } numbers[] = {{u"  42 ", FALSE, 42, TRUE},      {u"-17", TRUE, static_cast<UINT>(-17), TRUE},
                   {u"-17", FALSE, 0, FALSE},        {u"12ab", FALSE, 0, FALSE},
                   {u"", FALSE, 0, FALSE},           {u"4294967295", FALSE, 4294967295u, TRUE},
                   {u"4294967296", FALSE, 0, FALSE}, {u"2147483648", TRUE, 0, FALSE}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(std::string(n.text, n.text + std::char_traits<char16_t>::length(n.text)));
        ASSERT_TRUE(SetDlgItemTextW(dialog_, 1001, n.text));
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog_, 1001, &translated, n.isSigned), n.value);
        EXPECT_EQ(translated, n.translated);
    }
    ASSERT_TRUE(SetDlgItemInt(dialog_, 1001, static_cast<UINT>(-305), TRUE));
    WCHAR text[32];
    EXPECT_EQ(GetDlgItemTextW(dialog_, 1001, text, 32), 4u);
    EXPECT_EQ(std::u16string(text), u"-305");
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1001, WM_GETTEXTLENGTH, 0, 0), 4);
    // Radio buttons by id range; check boxes.
    EXPECT_TRUE(CheckRadioButton(dialog_, 1003, 1005, 1005));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1005), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(CheckRadioButton(dialog_, 1003, 1005, 1004));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1005), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1004), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(CheckDlgButton(dialog_, 1002, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, 1002), static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(CheckDlgButton(dialog_, 4711, BST_CHECKED));
}

} // namespace
