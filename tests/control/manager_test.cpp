// ZEPManager.exe as a device process, driven through its windows as its menu bar and a person
// would drive it: the lists it fills, a new configuration named in the prompt and edited on
// the pages, the questions of Apply, and the configuration in force after the reset it asks
// for.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "control_test_support.h"
#include "sipapi.h"

namespace {

using control_tests::DeviceTest;

// An upper bound for the device to come to rest; the sanitizers' builds on a busy machine need it.
constexpr DWORD kSettleMs = 30000;

class Manager : public DeviceTest {
  protected:
    void Start() {
        PROCESS_INFORMATION started{};
        ASSERT_TRUE(CreateProcessW(u"\\Windows\\ZEPManager.exe", nullptr, nullptr, nullptr, FALSE,
                                   0, nullptr, nullptr, nullptr, &started));
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        main_ = FindWindowW(u"WCMANAGER", nullptr);
        ASSERT_NE(main_, nullptr);
        // The views: top-level windows the main window owns, told apart by their lists.
        for (HWND w = GetWindow(main_, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (GetWindow(w, GW_OWNER) != main_)
                continue;
            if (GetDlgItem(w, 2102))
                editor_ = w;
            if (GetDlgItem(w, 2093))
                order_ = w;
        }
        ASSERT_NE(editor_, nullptr);
        ASSERT_NE(order_, nullptr);
        const HWND tabs = GetDlgItem(editor_, 6004);
        display_ = GetWindow(tabs, GW_CHILD);
        options_ = GetWindow(display_, GW_HWNDNEXT);
        ASSERT_NE(options_, nullptr);
    }

    void Command(UINT id) {
        PostMessageW(main_, WM_COMMAND, id, 0);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    }

    // Answers the name prompt with `text` and OK.
    void Name(const char16_t* text) {
        const HWND prompt = FindWindowW(u"Dialog", u"Configuration Name");
        ASSERT_NE(prompt, nullptr);
        SetDlgItemTextW(prompt, 2110, text);
        PostMessageW(prompt, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    }

    std::vector<std::u16string> Entries() const {
        std::vector<std::u16string> entries;
        const HWND selector = GetDlgItem(editor_, 2102);
        const auto count = SendMessageW(selector, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            WCHAR text[64] = {};
            SendMessageW(selector, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(text));
            entries.push_back(text);
        }
        return entries;
    }

    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }

    static std::u16string LanguageString(UINT id) {
        HMODULE library = LoadLibraryW(u"ZEPString.DLL");
        WCHAR text[1024] = {};
        LoadStringW(library, id, text, 1024);
        FreeLibrary(library);
        return text;
    }

    HWND main_ = nullptr;
    HWND editor_ = nullptr;
    HWND order_ = nullptr;
    HWND display_ = nullptr;
    HWND options_ = nullptr;
};

TEST_F(Manager, NewConfigurationIsNamedEditedAppliedAndInForceAfterTheReset) {
    control_tests::BootWithCanvas(0, 0, 0);
    Start();
    // The two special entries, the default one selected; its size fields show "Native".
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{u"Wide Canvas off", u"Default configuration"}));
    EXPECT_EQ(SendDlgItemMessageW(editor_, 2102, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageW(order_, 2093, LB_GETCURSEL, 0, 0), 1);
    WCHAR text[32] = {};
    GetDlgItemTextW(display_, 6202, text, 32);
    EXPECT_EQ(std::u16string(text), u"Native");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(display_, 6214)));

    // New: a name with "|" is refused with its message, blanks around a name are dropped.
    Command(4201);
    Name(u"a|b");
    Name(u"  Landscape VGA  ");
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{LanguageString(43270)});
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Wide Canvas off", u"Default configuration",
                                                      u"Landscape VGA"}));
    EXPECT_EQ(SendDlgItemMessageW(order_, 2093, LB_GETCURSEL, 0, 0), 2);

    // The pages: 640 x 480 turned by 90 degrees, scaled, text emphasis 50, kept after a reset.
    SetDlgItemTextW(display_, 6202, u"640");
    SetDlgItemTextW(display_, 6204, u"480");
    CheckRadioButton(display_, 2137, 2140, 2138);
    CheckDlgButton(display_, 6214, BST_CHECKED);
    SetDlgItemTextW(display_, 2114, u"50");
    CheckDlgButton(options_, 2131, BST_CHECKED);

    // Apply asks whether to keep the configuration and whether to reset; a cancelled reset
    // saves nothing.
    host::QueueMessageBoxAnswer(IDOK);
    host::QueueMessageBoxAnswer(IDCANCEL);
    Command(4205);
    EXPECT_EQ(BoxTexts(), (std::vector<std::u16string>{LanguageString(43270), LanguageString(43277),
                                                       LanguageString(43266)}));
    DisplayConfig defaults{};
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = 0;
    ASSERT_TRUE(LoadConfigList(&defaults, &list, &count, &selected));
    EXPECT_EQ(count, 0);
    if (list)
        LocalFree(list);

    // Applied: the device resets and starts with the configuration in force.
    host::QueueMessageBoxAnswer(IDOK);
    host::QueueMessageBoxAnswer(IDOK);
    const int boots = host::BootCount();
    PostMessageW(main_, WM_COMMAND, 4205, 0);
    // The reset comes from the manager's thread once it takes the command.
    for (DWORD waited = 0; host::BootCount() == boots && waited < kSettleMs; waited += 10)
        Sleep(10);
    ASSERT_TRUE(host::WaitBooted(kSettleMs));
    EXPECT_EQ(host::BootCount(), boots + 1);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    list = nullptr;
    ASSERT_TRUE(LoadConfigList(&defaults, &list, &count, &selected));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(list[0].Name), u"Landscape VGA");
    EXPECT_EQ(list[0].Width, 640);
    EXPECT_EQ(list[0].Height, 480);
    EXPECT_EQ(list[0].Rotation, 90);
    EXPECT_EQ(list[0].TextEmphasis, 50);
    EXPECT_EQ(list[0].Flags & (CFG_ZOOM | CFG_KEEP_AFTER_RESET), CFG_ZOOM | CFG_KEEP_AFTER_RESET);
    EXPECT_EQ(selected, 0);
    LocalFree(list);
    int32_t viewport[4] = {};
    EXPECT_GT(control_tests::Escape(425032, 0, nullptr, sizeof viewport, viewport), 0);
    EXPECT_EQ(viewport[2] - viewport[0], 640);
    EXPECT_EQ(viewport[3] - viewport[1], 480);
    int32_t rotation = -1;
    EXPECT_GT(control_tests::Escape(425034, 0, nullptr, sizeof rotation, &rotation), 0);
    EXPECT_EQ(rotation, 90);
}

// Three stored configurations, moved, deleted and renamed in the manager: Apply stores what the
// lists show, in their order; a name that differs only in case changes nothing.
TEST_F(Manager, OrderDeletionAndRenamingAreStoredByApply) {
    DisplayConfig stored[3];
    const char16_t* names[] = {u"Alpha", u"Beta", u"Gamma"};
    for (int i = 0; i < 3; ++i) {
        InitDisplayConfig(stored[i]);
        std::copy_n(names[i], std::char_traits<char16_t>::length(names[i]), stored[i].Name);
    }
    DisplayConfig defaults;
    InitDisplayConfig(defaults);
    defaults.Flags = CFG_KEEP_AFTER_RESET;
    ASSERT_TRUE(SaveConfigList(defaults, stored, 3, -1));
    ASSERT_TRUE(SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE));
    ASSERT_TRUE(host::Boot());
    Start();
    const HWND list = GetDlgItem(order_, 2093);
    auto chooseInOrderList = [&](int position) {
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
        PostMessageW(order_, WM_COMMAND, MAKELONG(2093, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    };
    auto press = [&](int button) {
        PostMessageW(order_, WM_COMMAND, MAKELONG(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(order_, button)));
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    };
    // The special entries do not move: all four buttons are off while one is chosen.
    chooseInOrderList(1);
    for (int button : {6002, 6003, 6006, 6007})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(order_, button))) << button;
    // Gamma to the top of the user entries, both lists alike, still chosen.
    chooseInOrderList(4);
    press(6007);
    const std::vector<std::u16string> moved{u"Wide Canvas off", u"Default configuration", u"Gamma",
                                            u"Alpha", u"Beta"};
    EXPECT_EQ(Entries(), moved);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessageW(editor_, 2102, CB_GETCURSEL, 0, 0), 2);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(order_, 6002)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(order_, 6003)));
    // Alpha deleted (answering Yes to the question that names it).
    chooseInOrderList(3);
    host::QueueMessageBoxAnswer(IDYES);
    Command(4203);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Wide Canvas off", u"Default configuration",
                                                      u"Gamma", u"Beta"}));
    EXPECT_EQ(SendDlgItemMessageW(editor_, 2102, CB_GETCURSEL, 0, 0), 1);
    // Beta renamed: "beta" is the same name; "Delta" is taken.
    chooseInOrderList(3);
    Command(4202);
    Name(u"beta");
    EXPECT_EQ(Entries().back(), u"Beta");
    Command(4202);
    Name(u"Delta");
    EXPECT_EQ(Entries().back(), u"Delta");
    // Applied (every question answered OK): stored as the lists show them, Delta selected.
    for (int i = 0; i < 4; ++i)
        host::QueueMessageBoxAnswer(IDOK);
    Command(4205);
    DisplayConfig loaded{};
    DisplayConfig* configs = nullptr;
    int count = 0;
    int selected = -3;
    ASSERT_TRUE(LoadConfigList(&loaded, &configs, &count, &selected));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::u16string(configs[0].Name), u"Gamma");
    EXPECT_EQ(std::u16string(configs[1].Name), u"Delta");
    EXPECT_EQ(selected, 1);
    LocalFree(configs);
}

// Typing into a size field by the keys: a letter is answered with the digits-only message and
// empties the field; the input panel shows while a size field has the focus.
TEST_F(Manager, SizeFieldsTakeDigitsOnly) {
    control_tests::BootWithCanvas(0, 0, 0);
    Start();
    const HWND width = GetDlgItem(display_, 6202);
    RECT r{};
    GetWindowRect(width, &r);
    const POINT raw = host::RawPointOfPanelPixel(r.left + 10, (r.top + r.bottom) / 2);
    host::InjectTouch(raw.x, raw.y, true);
    host::InjectTouch(raw.x, raw.y, false);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    ASSERT_TRUE(SipGetInfo(&sip));
    EXPECT_TRUE(sip.fdwFlags & SIPF_ON);
    for (UINT key : {'1', '2'}) {
        host::InjectKey(key, true);
        host::InjectKey(key, false);
    }
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    WCHAR text[16] = {};
    GetWindowTextW(width, text, 16);
    EXPECT_EQ(std::u16string(text), u"12");
    EXPECT_TRUE(BoxTexts().empty());
    host::InjectKey('A', true);
    host::InjectKey('A', false);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    GetWindowTextW(width, text, 16);
    EXPECT_EQ(std::u16string(text), u"");
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{LanguageString(43269)});
}

// The output page with the sample plug-in: the modes of the chosen output at the screen's
// depth only, each described for its kind of output, and the first one's size taken over by the
// display page, whose size fields it fixes.
TEST_F(Manager, OutputModeFixesTheVirtualSize) {
    control_tests::BootWithCanvas(0, 0, 0);
    Start();
    const HWND output = GetWindow(options_, GW_HWNDNEXT);
    ASSERT_NE(GetDlgItem(output, 6601), nullptr);
    auto choose = [&](int index) {
        SendDlgItemMessageW(output, 6601, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(output, WM_COMMAND, MAKELONG(6601, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(GetDlgItem(output, 6601)));
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    };
    auto modes = [&] {
        std::vector<std::u16string> texts;
        const auto count = SendDlgItemMessageW(output, 6608, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            WCHAR text[128] = {};
            SendDlgItemMessageW(output, 6608, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            texts.push_back(text);
        }
        return texts;
    };
    auto field = [&](int id) {
        WCHAR text[16] = {};
        GetDlgItemTextW(display_, id, text, 16);
        return std::u16string(text);
    };
    const std::u16string depth = u", " + LanguageString(43780) + u", ";
    auto endsWith = [](const std::u16string& text, const std::u16string& end) {
        return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
    };
    const struct {
        int output;
        std::vector<std::u16string> endings; // the refresh rate, or the television standard
    } cases[] = {{1, {u" Hz"}}, {2, {u", NTSC", u", PAL"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        choose(c.output);
        const auto texts = modes();
        ASSERT_FALSE(texts.empty());
        for (const auto& text : texts) {
            EXPECT_NE(text.find(depth), std::u16string::npos) << host::ToUtf8(text);
            EXPECT_TRUE(std::any_of(c.endings.begin(), c.endings.end(),
                                    [&](const std::u16string& end) { return endsWith(text, end); }))
                << host::ToUtf8(text);
        }
        EXPECT_EQ(SendDlgItemMessageW(output, 6608, CB_GETCURSEL, 0, 0), 0);
        const std::u16string first = texts.front();
        EXPECT_EQ(field(6202), first.substr(0, first.find(u'x')));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(display_, 6202)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(display_, 6204)));
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(display_, 2092), GWL_STYLE) & WS_VISIBLE);
    }
    // No external output: no modes, the size fields editable again, the note gone.
    choose(0);
    EXPECT_TRUE(modes().empty());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(display_, 6202)));
    EXPECT_FALSE(GetWindowLongW(GetDlgItem(display_, 2092), GWL_STYLE) & WS_VISIBLE);
}

// The help, as the device's shell asks for it (the start menu's Help sends WM_HELP to the window
// in front), opens at the manager's anchor; the about box shows the version, centres its one
// button and starts the browser at its link; Exit asks about changes not applied and saves none.
TEST_F(Manager, HelpAboutBoxAndExit) {
    control_tests::BootWithCanvas(0, 0, 0);
    Start();
    auto tapPanel = [](LONG x, LONG y) {
        const POINT raw = host::RawPointOfPanelPixel(x, y);
        host::InjectTouch(raw.x, raw.y, true);
        host::InjectTouch(raw.x, raw.y, false);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    };
    auto pressKey = [](UINT key) {
        host::InjectKey(key, true);
        host::InjectKey(key, false);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    };
    auto lastLaunch = [] {
        const auto launches = host::Launches();
        return launches.empty() ? host::Launch{} : launches.back();
    };
    // The Start flag, then the menu's last item, Help.
    tapPanel(12, 13);
    pressKey(VK_UP);
    pressKey(VK_RETURN);
    EXPECT_EQ(host::ToUtf8(lastLaunch().program), "\\Windows\\PEGHELP.exe");
    EXPECT_NE(lastLaunch().commandLine.find(u"#Main_Contents"), std::u16string::npos)
        << host::ToUtf8(lastLaunch().commandLine);

    Command(4302);
    const HWND about = FindWindowW(u"Dialog", LanguageString(43011).c_str());
    ASSERT_NE(about, nullptr);
    WCHAR text[64] = {};
    GetDlgItemTextW(about, 2088, text, 64);
    EXPECT_EQ(std::u16string(text), u"Quilmar Wide Canvas 2.01");
    RECT client{};
    GetClientRect(about, &client);
    RECT ok{};
    GetWindowRect(GetDlgItem(about, IDOK), &ok);
    MapWindowPoints(nullptr, about, reinterpret_cast<POINT*>(&ok), 2);
    EXPECT_LE(std::abs(ok.left + ok.right - client.right), 1) << ok.left << " " << ok.right;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(about, IDCANCEL)));
    // The link: the band at the top of static 2132, its middle tapped.
    RECT link{};
    GetWindowRect(GetDlgItem(about, 2132), &link);
    tapPanel((link.left + link.right) / 2, link.top + 8);
    EXPECT_EQ(host::ToUtf8(lastLaunch().program), "\\Windows\\IExplore.exe");
    EXPECT_NE(lastLaunch().commandLine.find(u"http://"), std::u16string::npos);
    // A tap beside the link starts nothing.
    const size_t launches = host::Launches().size();
    tapPanel(link.left + 1, link.bottom - 2);
    EXPECT_EQ(host::Launches().size(), launches);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    EXPECT_FALSE(IsWindow(about));

    // Exit after choosing the off entry: the question, then the end, nothing saved.
    const HWND selector = GetDlgItem(editor_, 2102);
    SendMessageW(selector, CB_SETCURSEL, 0, 0);
    PostMessageW(editor_, WM_COMMAND, MAKELONG(2102, CBN_SELENDOK),
                 reinterpret_cast<LPARAM>(selector));
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    Command(4206);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{LanguageString(43274)});
    EXPECT_EQ(FindWindowW(u"WCMANAGER", nullptr), nullptr);
    DisplayConfig defaults{};
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = 0;
    ASSERT_TRUE(LoadConfigList(&defaults, &list, &count, &selected));
    EXPECT_EQ(selected, -1);
    if (list)
        LocalFree(list);
    // Without changes Exit asks nothing.
    Start();
    Command(4206);
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(FindWindowW(u"WCMANAGER", nullptr), nullptr);
}

// Bad input in the name prompt and on the display page: each refused name gets its message and
// the prompt again; sizes not larger than the panel are stored as the panel's own, text emphasis
// above 100 as 100; the registry holds nothing of it until Apply.
TEST_F(Manager, BadNamesAndSizesAreRefusedOrBounded) {
    DisplayConfig taken;
    InitDisplayConfig(taken);
    std::copy_n(u"Office", 6, taken.Name);
    DisplayConfig defaults;
    InitDisplayConfig(defaults);
    defaults.Flags = CFG_KEEP_AFTER_RESET;
    ASSERT_TRUE(SaveConfigList(defaults, &taken, 1, -1));
    ASSERT_TRUE(SwapDriver(DISPLAY_DRIVER_ENTRY, TRUE));
    ASSERT_TRUE(host::Boot());
    Start();
    Command(4201);
    const std::u16string longName(40, u'n');
    const struct {
        const char16_t* typed;
        UINT message; // 0: accepted
    } names[] = {
        {u"", 43271}, {u" \t ", 43271}, {u"Office", 43273}, {u"a|b", 43270}, {longName.c_str(), 0}};
    for (const auto& n : names) {
        SCOPED_TRACE(host::ToUtf8(n.typed));
        const size_t before = BoxTexts().size();
        Name(n.typed);
        const auto texts = BoxTexts();
        if (n.message) {
            ASSERT_EQ(texts.size(), before + 1);
            EXPECT_EQ(texts.back(), LanguageString(n.message));
            EXPECT_NE(FindWindowW(u"Dialog", u"Configuration Name"), nullptr);
        } else {
            EXPECT_EQ(texts.size(), before);
        }
    }
    EXPECT_EQ(Entries().back(), longName.substr(0, 31));
    // Sizes on the 240 x 320 panel, upright: the width against 240, the height against 320.
    const struct {
        const char16_t* width;
        const char16_t* height;
        const char16_t* emphasis;
        LONG storedWidth, storedHeight, storedEmphasis;
    } sizes[] = {
        {u"0", u"0", u"", 0, 0, 0},
        {u"240", u"320", u"75", 0, 0, 75},
        {u"241", u"321", u"100", 241, 321, 100},
        {u"9999", u"Native", u"500", 9999, 0, 100},
    };
    for (const auto& z : sizes) {
        SCOPED_TRACE(host::ToUtf8(z.width));
        SetDlgItemTextW(display_, 6202, z.width);
        SetDlgItemTextW(display_, 6204, z.height);
        SetDlgItemTextW(display_, 2114, z.emphasis);
        // Choosing the default entry collects the pages into the new configuration.
        const HWND selector = GetDlgItem(editor_, 2102);
        SendMessageW(selector, CB_SETCURSEL, 1, 0);
        PostMessageW(editor_, WM_COMMAND, MAKELONG(2102, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(selector));
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        SendMessageW(selector, CB_SETCURSEL, 3, 0);
        PostMessageW(editor_, WM_COMMAND, MAKELONG(2102, CBN_SELENDOK),
                     reinterpret_cast<LPARAM>(selector));
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        WCHAR text[16] = {};
        GetDlgItemTextW(display_, 6202, text, 16);
        EXPECT_EQ(std::u16string(text), z.storedWidth ? std::u16string(z.width) : u"Native");
        GetDlgItemTextW(display_, 6204, text, 16);
        EXPECT_EQ(std::u16string(text), z.storedHeight ? std::u16string(z.height) : u"Native");
        EXPECT_EQ(GetDlgItemInt(display_, 2114, nullptr, FALSE),
                  static_cast<UINT>(z.storedEmphasis));
    }
    // Nothing of it is stored before Apply.
    DisplayConfig loaded{};
    DisplayConfig* list = nullptr;
    int count = 0;
    int selected = 0;
    ASSERT_TRUE(LoadConfigList(&loaded, &list, &count, &selected));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(list[0].Name), u"Office");
    LocalFree(list);
}

} // namespace
