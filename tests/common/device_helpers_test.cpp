// Device model checks and text trimming.
#include <string>

#include <gtest/gtest.h>

#include "DeviceHelpers.h"
#include "device_fixture.h"
#include "pphost.h"

namespace {

// Checks two small helpers: one trims blanks from a text in place, the other tells from the
// system's OEM text whether the device is outside the Jornada 52x and 54x models. The trimming
// cases run on a plain buffer, the model cases on a simulated device whose system information is
// replaced for each case.
TEST(TrimWhitespace, RemovesBlanksAtBothEnds) {
    const struct {
        std::u16string text;
        std::u16string trimmed;
    } cases[] = {
        {u"\t  Name\n", u"Name"},
        {u"Name", u"Name"},
        {u"  inner  space \r\n", u"inner  space"},
        {u"\r\n\t ", u""},
        {u"", u""},
        {u"x ", u"x"},
        {u" x", u"x"},
        {u"\vkept\f", u"\vkept\f"}, // only tab, line feed, carriage return and space count
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        text.push_back(u'#'); // a unit past the NUL that must survive
        // Turns the unit just added into the terminator; the one added next is the guard that is
        // checked.
        text[c.text.size()] = u'\0';
        text.push_back(u'#');
        // The result is the buffer's own start, so leading blanks are removed by moving the text
        // forward.
        EXPECT_EQ(TrimWhitespace(text.data()), text.data());
        EXPECT_EQ(std::u16string(text.c_str()), c.trimmed);
        EXPECT_EQ(text.back(), u'#');
    }
    EXPECT_EQ(TrimWhitespace(nullptr), nullptr);
}

using DeviceModel = testing_support::ImageTest;

TEST_F(DeviceModel, RecognisesTheJornada52xAnd54x) {
    const struct {
        std::u16string oemInfo;
        bool notJornada5xx;
    } cases[] = {
        {u"HP Jornada 545", false},
        {u"hp jornada 525 Pocket PC", false},
        {u"HP JORNADA 54x", false},
        {u"HP Jornada 720", true},
        {u"HP Jornada 568", true},
        {u"Compaq iPAQ H3600", true},
        {u"Jornada52", true},
        {u"", true},
        {std::u16string(200, u'x') + u"jornada 54", true}, // longer than the 256 bytes read
    };
    const host::SystemInfo original = host::CurrentSystemInfo();
    for (const auto& c : cases) {
        host::SystemInfo info = original;
        info.oemInfo = c.oemInfo;
        host::SetSystemInfo(info);
        EXPECT_EQ(IsNotJornada5xx() != FALSE, c.notJornada5xx) << host::ToUtf8(c.oemInfo);
    }
    // The system information is shared state, so it is put back for later tests.
    host::SetSystemInfo(original);
}

} // namespace
