// The parameter text of each start of the hosted program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Parameters.h"
#include "Trailer.h"

namespace {

const char* const kNoValues[kUserValueCount] = {};

// Two starts in a row from a stored sound choice: "once" is passed on the
// first start only, other choices stay as they are, and a preview is always
// silent; each start gets the next count.
TEST(Parameters, ModeSoundAndCountOfTwoStarts) {
    const struct {
        const char* what;
        bool fullScreen;
        int stored;
        const char* first;
        const char* second;
        int soundAfter;
    } rows[] = {
        {"once", true, SoundOnce, "SS_Mode=S&SS_Sound=1&SS_RunCount=1", "SS_Mode=S&SS_Sound=2&SS_RunCount=2",
         SoundNever},
        {"always", true, SoundAlways, "SS_Mode=S&SS_Sound=0&SS_RunCount=1", "SS_Mode=S&SS_Sound=0&SS_RunCount=2",
         SoundAlways},
        {"never", true, SoundNever, "SS_Mode=S&SS_Sound=2&SS_RunCount=1", "SS_Mode=S&SS_Sound=2&SS_RunCount=2",
         SoundNever},
        {"unknown 7", true, 7, "SS_Mode=S&SS_Sound=7&SS_RunCount=1", "SS_Mode=S&SS_Sound=7&SS_RunCount=2", 7},
        {"unknown -1", true, -1, "SS_Mode=S&SS_Sound=-1&SS_RunCount=1", "SS_Mode=S&SS_Sound=-1&SS_RunCount=2", -1},
        {"preview, always", false, SoundAlways, "SS_Mode=P&SS_Sound=2&SS_RunCount=1",
         "SS_Mode=P&SS_Sound=2&SS_RunCount=2", SoundAlways},
        {"preview, once", false, SoundOnce, "SS_Mode=P&SS_Sound=2&SS_RunCount=1", "SS_Mode=P&SS_Sound=2&SS_RunCount=2",
         SoundNever},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        char text[kCommandTextSize];
        int sound = row.stored;
        int runCount = 1;
        BuildParameterText(text, row.fullScreen, sound, runCount, kNoValues);
        EXPECT_STREQ(row.first, text);
        BuildParameterText(text, row.fullScreen, sound, runCount, kNoValues);
        EXPECT_STREQ(row.second, text);
        EXPECT_EQ(row.soundAfter, sound);
        EXPECT_EQ(3, runCount);
    }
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

// An instance's own pieces come last, after the user values, which leave
// them room: a program that reads them finds them whole.
TEST(Parameters, MonitorPiecesFollowTheUserValuesAndKeepTheirRoom) {
    const std::string monitor = "&SS_Monitor=2&SS_Rect=800,0,1440,480";
    std::string big(255, 'v');
    const struct {
        const char* what;
        std::vector<std::string> values;
        std::string expected;
    } rows[] = {
        {"no user values", {}, "SS_Mode=S&SS_Sound=2&SS_RunCount=1" + monitor},
        {"a user value", {"&Lang=EN"}, "SS_Mode=S&SS_Sound=2&SS_RunCount=1&Lang=EN" + monitor},
        // 34 + 3 * 255 = 799; a fourth of 224 gave 1023 alone, and with the pieces it is left out.
        {"a value that would leave no room",
         {big, big, big, std::string(224, 't')},
         "SS_Mode=S&SS_Sound=2&SS_RunCount=1" + big + big + big + monitor},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const char* values[kUserValueCount] = {};
        for (size_t i = 0; i < row.values.size(); ++i) values[i] = row.values[i].c_str();
        char text[kCommandTextSize];
        int sound = SoundNever;
        int runCount = 1;
        BuildParameterText(text, true, sound, runCount, values, monitor.c_str());
        EXPECT_EQ(row.expected, text);
        EXPECT_LT(std::string(text).size(), kCommandTextSize);
    }
}
