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

    // The limit itself: a last value giving exactly 1023 characters fits, 1024 does not.
    for (const auto& [last, expected] : {std::pair{size_t{224}, 1023u}, std::pair{size_t{225}, 799u}}) {
        std::string tail(last, 't');
        const char* const four[kUserValueCount] = {big.c_str(), big.c_str(), big.c_str(), tail.c_str()};
        int count = 1;
        BuildParameterText(text, true, sound, count, four);
        EXPECT_EQ(expected, std::string(text).size());
    }
}

// A value longer than a user value may be is left out whole, never cut to
// its first 255 characters, even where it would fit.
TEST(Parameters, AValueLongerThan255CharactersIsLeftOutWhole) {
    const struct {
        size_t length;
        bool kept;
    } rows[] = {{255, true}, {256, false}, {600, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        std::string value = "&v=" + std::string(row.length - 3, 'v');
        const char* const values[kUserValueCount] = {value.c_str(), "&after=1"};
        char text[kCommandTextSize];
        int sound = SoundAlways;
        int runCount = 1;
        BuildParameterText(text, true, sound, runCount, values);
        EXPECT_EQ("SS_Mode=S&SS_Sound=0&SS_RunCount=1" + (row.kept ? value : std::string()) + "&after=1", text);
    }
}

}  // namespace
