/*
 * Checks that tick counts stay frozen under the manual clock until AdvanceClock adds its
 * milliseconds.
 */
#include <gtest/gtest.h>

#include "pphost.h"
#include "windows.h"

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
    host::UseManualClock(true);
    DWORD start = GetTickCount();
    EXPECT_EQ(GetTickCount(), start);
    host::AdvanceClock(250);
    EXPECT_EQ(GetTickCount(), start + 250);
    host::UseManualClock(false);
}
