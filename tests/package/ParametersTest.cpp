// The parameter text of each start of the hosted program.
#include <gtest/gtest.h>

#include <string>

#include "Parameters.h"
#include "Trailer.h"

namespace {

const char* const kNoValues[kUserValueCount] = {};

TEST(Parameters, SoundOnceIsPassedOnTheFirstStartOnly) {
    char text[kCommandTextSize];
    int sound = SoundOnce;
    int runCount = 1;
    BuildParameterText(text, true, sound, runCount, kNoValues);
    EXPECT_STREQ("SS_Mode=S&SS_Sound=1&SS_RunCount=1", text);
    EXPECT_EQ(SoundNever, sound);
    BuildParameterText(text, true, sound, runCount, kNoValues);
    EXPECT_STREQ("SS_Mode=S&SS_Sound=2&SS_RunCount=2", text);
    EXPECT_EQ(3, runCount);
}

TEST(Parameters, StoredChoicesOutsideOnceStayAsTheyAre) {
    for (int stored : {0, 2, 7, -1}) {
        SCOPED_TRACE(stored);
        char text[kCommandTextSize];
        int sound = stored;
        int runCount = 1;
        BuildParameterText(text, true, sound, runCount, kNoValues);
        BuildParameterText(text, true, sound, runCount, kNoValues);
        EXPECT_EQ("SS_Mode=S&SS_Sound=" + std::to_string(stored) + "&SS_RunCount=2", text);
        EXPECT_EQ(stored, sound);
    }
}

TEST(Parameters, PreviewIsAlwaysSilent) {
    char text[kCommandTextSize];
    int sound = SoundAlways;
    int runCount = 1;
    BuildParameterText(text, false, sound, runCount, kNoValues);
    EXPECT_STREQ("SS_Mode=P&SS_Sound=2&SS_RunCount=1", text);
}

TEST(Parameters, UserValuesFollowInKeyOrder) {
    const char* const values[kUserValueCount] = {"&Lang=EN", "", "&Size=2", nullptr, ""};
    char text[kCommandTextSize];
    int sound = SoundAlways;
    int runCount = 1;
    BuildParameterText(text, true, sound, runCount, values);
    EXPECT_STREQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1&Lang=EN&Size=2", text);
}

TEST(Parameters, AValueThatWouldReach1024IsLeftOutWhole) {
    std::string big(255, 'v');
    std::string small = "&s=1";
    const char* const values[kUserValueCount] = {big.c_str(), big.c_str(), big.c_str(), big.c_str(), small.c_str()};
    char text[kCommandTextSize];
    int sound = SoundAlways;
    int runCount = 1;
    BuildParameterText(text, true, sound, runCount, values);
    // 34 + 3 * 255 = 799; a fourth would make 1054. The short fifth still fits.
    EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1" + big + big + big + small, text);

    // The limit itself: a value giving exactly 1023 characters fits, 1024 does not.
    std::string fits(1023 - 34, 'f');
    std::string over(1024 - 34, 'o');
    for (const auto& [value, expected] : {std::pair{fits, 1023u}, std::pair{over, 34u}}) {
        const char* const one[kUserValueCount] = {value.c_str()};
        int count = 1;
        BuildParameterText(text, true, sound, count, one);
        EXPECT_EQ(expected, std::string(text).size());
    }
}

}  // namespace
