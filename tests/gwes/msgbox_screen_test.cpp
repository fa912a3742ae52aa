// Message boxes on a booted device: drawn on the panel, modal to their owner, answered by a tap
// on a button, by the keys and by queued answers pressing their button; what they covered is
// painted again when they go.
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "window_input_support.h"

namespace {

using namespace input_test;

constexpr WCHAR kOwnerClass[] = u"BoxTestOwner";

// A thread with an owner window that shows one box and reports its answer.
struct BoxThread {
    UINT type = MB_OK;
    std::u16string text = u"text";
    HANDLE thread = nullptr;
    DWORD id = 0;
    HWND owner = nullptr;
    bool ownerGoes = false; // a timer of the owner destroys it while the box shows
    std::atomic<bool> ownerEnabledDuringBox{true};
    std::atomic<int> answer{-1};

    static void CALLBACK DestroyOwner(HWND window, UINT, UINT_PTR id, DWORD) {
        KillTimer(window, id);
        DestroyWindow(window);
    }

    static DWORD WINAPI Main(LPVOID self) {
        auto* me = static_cast<BoxThread*>(self);
        me->owner = CreateWindowExW(0, kOwnerClass, u"Owner", WS_POPUP | WS_VISIBLE, 0, 26, 240,
                                    294, nullptr, nullptr, nullptr, nullptr);
        if (me->ownerGoes)
            SetTimer(me->owner, 1, 100, DestroyOwner);
        me->answer = MessageBoxW(me->owner, me->text.c_str(), u"Question", me->type);
        DestroyWindow(me->owner);
        return 0;
    }

    void Start() {
        thread = CreateThread(nullptr, 0, Main, this, 0, &id);
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    }

    int Answer() {
        EXPECT_EQ(WaitForSingleObject(thread, kSettleMs), WAIT_OBJECT_0);
        return answer;
    }

    ~BoxThread() {
        if (thread) {
            WaitForSingleObject(thread, kSettleMs);
            CloseHandle(thread);
        }
    }
};

LRESULT CALLBACK WhiteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    EndPaint(window, &paint);
    return 0;
}

class MessageBoxScreen : public DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        WNDCLASSW owner{};
        owner.lpfnWndProc = WhiteProc;
        owner.lpszClassName = kOwnerClass;
        ASSERT_NE(RegisterClassW(&owner), 0);
        ASSERT_TRUE(host::Boot());
        Settle();
        host::HoldMessageBoxes(true);
    }

    void TearDown() override {
        host::HoldMessageBoxes(false);
        UnregisterClassW(kOwnerClass, nullptr);
        DeviceTest::TearDown();
    }

    static host::OpenMessageBox TheBox() {
        const auto open = host::OpenMessageBoxes();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? host::OpenMessageBox{} : open.front();
    }
};

// The panel below the navigation bar, whose clock may turn a minute while a test runs.
std::vector<uint32_t> BelowBar(const host::PanelPicture& panel) {
    constexpr size_t kBarRows = 26;
    return {panel.rgb.begin() + static_cast<ptrdiff_t>(kBarRows * static_cast<size_t>(panel.width)),
            panel.rgb.end()};
}

uint32_t Rgb(COLORREF c) {
    return ((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)) & 0xF8FCF8;
}

int CountColour(const host::PanelPicture& panel, const RECT& r, COLORREF colour) {
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            n += (panel.rgb[static_cast<size_t>(y * panel.width + x)] & 0xF8FCF8) == Rgb(colour);
    return n;
}

TEST_F(MessageBoxScreen, BoxShowsOnThePanelIsModalAndATapOnAButtonAnswersIt) {
    BoxThread box;
    box.type = MB_YESNO | MB_ICONQUESTION;
    box.text = u"Do you want to turn the view by ninety degrees now and keep it so?";
    box.Start();
    const host::OpenMessageBox open = TheBox();
    ASSERT_EQ(open.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_FALSE(IsWindowEnabled(box.owner)) << "the owner takes no input while its box shows";
    EXPECT_EQ(GetForegroundWindow(), open.window);

    RECT frame{};
    GetWindowRect(open.window, &frame);
    RECT client{};
    GetClientRect(open.window, &client);
    POINT origin{0, 0};
    ClientToScreen(open.window, &origin);
    const host::PanelPicture shown = host::CapturePanel();
    // The caption bar, the question icon's blue disc, the wrapped text on two lines or more and
    // both buttons' labels.
    EXPECT_GT(CountColour(shown, RECT{frame.left, frame.top, frame.right, origin.y},
                          GetSysColor(COLOR_ACTIVECAPTION)),
              100);
    EXPECT_GT(CountColour(shown, RECT{origin.x + 8, origin.y + 8, origin.x + 40, origin.y + 40},
                          RGB(0, 0, 192)),
              300);
    int textRows = 0;
    for (LONG y = origin.y; y < open.places[0].top; ++y) {
        const RECT row{origin.x + 48, y, origin.x + client.right, y + 1};
        textRows += CountColour(shown, row, GetSysColor(COLOR_WINDOWTEXT)) > 0;
    }
    EXPECT_GT(textRows, 14) << "the text is wrapped onto several lines";
    for (const RECT& button : open.places)
        EXPECT_GT(CountColour(shown, button, GetSysColor(COLOR_BTNTEXT)), 10);

    // The pen goes down on "No", slides off and comes back, and lifts there.
    const RECT no = open.places[1];
    Pen(no.left + 5, no.top + 5, true);
    Pen(no.left - 30, no.top + 5, true);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    EXPECT_EQ(host::OpenMessageBoxes().size(), 1u);
    Pen(no.left + 5, no.top + 5, true);
    Pen(no.left + 5, no.top + 5, false);
    EXPECT_EQ(box.Answer(), IDNO);
    const auto log = host::MessageBoxes();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().answer, IDNO);
    EXPECT_EQ(log.back().caption, u"Question");
}

TEST_F(MessageBoxScreen, PenLiftedOffTheButtonPressesNothing) {
    BoxThread box;
    box.type = MB_OKCANCEL;
    box.Start();
    const RECT ok = TheBox().places[0];
    Pen(ok.left + 5, ok.top + 5, true);
    Pen(ok.left + 5, ok.bottom + 20, false);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    EXPECT_EQ(host::OpenMessageBoxes().size(), 1u);
    host::QueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(box.Answer(), IDCANCEL);
}

TEST_F(MessageBoxScreen, KeysMoveTheFocusPressTheFocusedButtonAndEscapeCancels) {
    const struct {
        const char* what;
        UINT type;
        std::vector<UINT> keys;
        int answer; // -1: still open
    } cases[] = {
        {"action: the first button", MB_YESNOCANCEL, {VK_RETURN}, IDYES},
        {"the second as default", MB_YESNOCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
        {"right moves the focus", MB_YESNOCANCEL, {VK_RIGHT, VK_RIGHT, VK_RETURN}, IDCANCEL},
        {"left wraps round", MB_YESNO, {VK_LEFT, VK_RETURN}, IDNO},
        {"escape: cancel", MB_RETRYCANCEL, {VK_ESCAPE}, IDCANCEL},
        {"escape: OK when it is the only button", MB_OK, {VK_ESCAPE}, IDOK},
        {"escape does nothing without cancel", MB_YESNO, {VK_ESCAPE}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoxThread box;
        box.type = c.type;
        box.Start();
        for (UINT key : c.keys) {
            host::InjectKey(key, true);
            host::InjectKey(key, false);
            ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
        }
        if (c.answer == -1) {
            EXPECT_EQ(host::OpenMessageBoxes().size(), 1u);
            host::QueueMessageBoxAnswer(IDYES);
            EXPECT_EQ(box.Answer(), IDYES);
        } else {
            EXPECT_EQ(box.Answer(), c.answer);
        }
    }
}

TEST_F(MessageBoxScreen, QueuedAnswerPressesTheButtonOfTheBoxThatWaitsAndLeavesNothingBehind) {
    const host::PanelPicture before = host::CapturePanel();
    BoxThread box;
    box.type = MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION;
    box.Start();
    EXPECT_FALSE(BelowBar(host::CapturePanel()) == BelowBar(before));
    host::QueueMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(box.Answer(), IDRETRY);
    ASSERT_TRUE(host::WaitDeviceIdle(kSettleMs));
    EXPECT_TRUE(BelowBar(host::CapturePanel()) == BelowBar(before)) << "the box left pixels behind";

    // Not held, a box presses its first button by itself.
    host::HoldMessageBoxes(false);
    BoxThread unheld;
    unheld.type = MB_YESNO;
    unheld.Start();
    EXPECT_EQ(unheld.Answer(), IDYES);
}

// A text longer than the screen is cut so that the whole box, its buttons too, stays on the
// screen, and a tap on a button still answers it.
TEST_F(MessageBoxScreen, BoxWhoseOwnerIsDestroyedEndsAndTheNextBoxGetsTheAnswers) {
    const size_t shownBefore = host::MessageBoxes().size();
    for (const auto& [type, expected] :
         {std::pair{MB_YESNO, 0}, std::pair{MB_OKCANCEL, IDCANCEL}}) {
        SCOPED_TRACE(type);
        BoxThread gone;
        gone.type = type;
        gone.ownerGoes = true;
        gone.Start();
        // Gone with its owner: unanswered, or cancelled where it can be.
        EXPECT_EQ(gone.Answer(), expected);
    }
    EXPECT_TRUE(host::OpenMessageBoxes().empty());
    EXPECT_EQ(host::MessageBoxes().size(), shownBefore + 2) << "both were shown";

    // The answers go to the box that shows now.
    BoxThread next;
    next.type = MB_OKCANCEL;
    next.Start();
    host::QueueMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(next.Answer(), IDCANCEL);
}

TEST_F(MessageBoxScreen, BoxWithATextTallerThanTheScreenKeepsItsButtonsOnTheScreen) {
    BoxThread box;
    box.type = MB_OKCANCEL | MB_ICONHAND;
    for (int i = 0; i < 80; ++i)
        box.text += u"A sentence that wraps. ";
    box.Start();
    const host::OpenMessageBox open = TheBox();
    RECT frame{};
    GetWindowRect(open.window, &frame);
    EXPECT_GE(frame.top, 0);
    EXPECT_LE(frame.bottom, 320);
    ASSERT_EQ(open.places.size(), 2u);
    for (const RECT& button : open.places) {
        EXPECT_GE(button.top, frame.top);
        EXPECT_LE(button.bottom, frame.bottom);
    }
    // The text is drawn above the buttons and no further.
    const host::PanelPicture shown = host::CapturePanel();
    const RECT below{open.places[0].left, open.places[0].bottom, open.places[1].right,
                     frame.bottom - 1};
    EXPECT_EQ(CountColour(shown, below, GetSysColor(COLOR_WINDOWTEXT)), 0);
    const RECT cancel = open.places[1];
    Pen(cancel.left + 5, cancel.top + 5, true);
    Pen(cancel.left + 5, cancel.top + 5, false);
    EXPECT_EQ(box.Answer(), IDCANCEL);
}

} // namespace
