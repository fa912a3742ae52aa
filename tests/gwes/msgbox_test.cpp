// Message boxes: each is logged and answered by the next queued answer when that is one of its
// buttons, else by the first button of its button set.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boot.h"
#include "pphost.h"
#include "windows.h"

namespace {

struct ButtonSet {
    const char* name;
    UINT type;
    std::vector<int> buttons; // left to right
};

const ButtonSet kButtonSets[] = {
    {"Ok", MB_OK, {IDOK}},
    {"OkCancel", MB_OKCANCEL, {IDOK, IDCANCEL}},
    {"AbortRetryIgnore", MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
    {"YesNoCancel", MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
    {"YesNo", MB_YESNO, {IDYES, IDNO}},
    {"RetryCancel", MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
};

constexpr int kAllAnswers[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};

class MessageBoxTest : public ::testing::TestWithParam<ButtonSet> {
  protected:
    void SetUp() override { gwes::ForgetDeviceHistory(); }
    void TearDown() override { gwes::ForgetDeviceHistory(); }

    // Shows a box of the set with icon and flags around the buttons, as callers pass them.
    int Show() const {
        return MessageBoxW(nullptr, u"text", u"caption",
                           GetParam().type | MB_ICONQUESTION | MB_TOPMOST);
    }
};

TEST_P(MessageBoxTest, UnansweredBoxTakesItsFirstButton) {
    EXPECT_EQ(Show(), GetParam().buttons.front());
}

TEST_P(MessageBoxTest, QueuedAnswerIsTakenOnlyWhenItIsAButtonOfTheBox) {
    for (int answer : kAllAnswers) {
        host::QueueMessageBoxAnswer(answer);
        const bool isButton =
            std::count(GetParam().buttons.begin(), GetParam().buttons.end(), answer) != 0;
        EXPECT_EQ(Show(), isButton ? answer : GetParam().buttons.front()) << answer;
    }
    // Every queued answer was used up by its box, refused or not.
    EXPECT_EQ(Show(), GetParam().buttons.front());
    EXPECT_EQ(host::MessageBoxes().size(), std::size(kAllAnswers) + 1);
}

INSTANTIATE_TEST_SUITE_P(ButtonSets, MessageBoxTest, ::testing::ValuesIn(kButtonSets),
                         [](const auto& test) { return std::string(test.param.name); });

class MessageBoxLogTest : public ::testing::Test {
  protected:
    void SetUp() override { gwes::ForgetDeviceHistory(); }
    void TearDown() override { gwes::ForgetDeviceHistory(); }
};

TEST_F(MessageBoxLogTest, EveryBoxIsLoggedWithItsTextCaptionFlagsAndAnswer) {
    host::QueueMessageBoxAnswer(IDNO);
    host::QueueMessageBoxAnswer(IDCANCEL);
    MessageBoxW(nullptr, u"Save changes?", u"Editor", MB_YESNOCANCEL | MB_ICONQUESTION);
    MessageBoxW(nullptr, u"Done", nullptr, MB_OK);
    MessageBoxW(nullptr, nullptr, u"Empty", MB_OKCANCEL | MB_DEFBUTTON2);

    const auto boxes = host::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, u"Save changes?");
    EXPECT_EQ(boxes[0].caption, u"Editor");
    EXPECT_EQ(boxes[0].flags, UINT{MB_YESNOCANCEL | MB_ICONQUESTION});
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].caption, u"Error"); // a box without a caption
    EXPECT_EQ(boxes[1].answer, IDOK);      // IDCANCEL is no button of an OK box
    EXPECT_EQ(boxes[2].text, u"");
    EXPECT_EQ(boxes[2].flags, UINT{MB_OKCANCEL | MB_DEFBUTTON2});
    EXPECT_EQ(boxes[2].answer, IDOK); // the first button, whatever the default button
}

TEST_F(MessageBoxLogTest, BoxWithoutAButtonSetOfThePlatformFailsAndIsNotShown) {
    host::QueueMessageBoxAnswer(IDCANCEL);
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", 0x6), 0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_TRUE(host::MessageBoxes().empty());
    // The queued answer is still there for the next box.
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", MB_OKCANCEL), IDOK);
}

} // namespace
