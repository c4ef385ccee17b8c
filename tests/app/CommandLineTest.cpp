// The switch grammar: which letter is read, and what number follows it.
#include <gtest/gtest.h>

#include <cstring>

#include "CommandLine.h"

namespace {

struct SwitchCase {
    const char* text;
    SwitchKind kind;
    const char* rest;  // what is left after the letter
};

TEST(CommandLine, SwitchLetter) {
    const SwitchCase cases[] = {
        {"/s", SwitchKind::FullScreen, ""},
        {"-s", SwitchKind::FullScreen, ""},
        {"s", SwitchKind::FullScreen, ""},
        {"/S", SwitchKind::FullScreen, ""},
        {"   /s", SwitchKind::FullScreen, ""},     // leading spaces are skipped
        {"\t/s", SwitchKind::Configure, "/s"},     // a tab is not, and is no letter
        {"/save", SwitchKind::FullScreen, "ave"},  // only the first letter counts
        {"/p 1234", SwitchKind::Preview, " 1234"},
        {"/preview 1234", SwitchKind::Preview, "review 1234"},
        {"/l 1234", SwitchKind::Preview, " 1234"},
        {"/P:1234", SwitchKind::Preview, ":1234"},
        {"/a 99", SwitchKind::ChangePassword, " 99"},
        {"/c", SwitchKind::ConfigureForeground, ""},
        {"-C", SwitchKind::ConfigureForeground, ""},
        {"c", SwitchKind::ConfigureForeground, ""},
        {"/c:1234", SwitchKind::ConfigureForeground, ":1234"},
        {"/x", SwitchKind::Configure, ""},
        {"", SwitchKind::Configure, ""},
        {"/", SwitchKind::Configure, ""},
        {"//s", SwitchKind::Configure, "s"},  // one prefix only
        {"-/s", SwitchKind::Configure, "s"},
        {"\xe4", SwitchKind::Configure, ""},  // no upper-casing outside ASCII
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        const char* rest = nullptr;
        EXPECT_EQ(c.kind, ParseSwitch(c.text, &rest));
        ASSERT_NE(nullptr, rest);
        EXPECT_STREQ(c.rest, rest);
    }
}

TEST(CommandLine, ArgumentsFollowTheProgramName) {
    const struct {
        const char* line;
        const char* arguments;
    } cases[] = {
        {"\"C:\\My Savers\\Blue Sea.scr\" /s", " /s"},
        {"\"C:\\x.scr\"\t/s", "\t/s"},
        {"\"C:\\x.scr\"/p 12", "/p 12"},
        {"C:\\x.scr /c", " /c"},
        {"C:\\x.scr\t/s", "\t/s"},
        {"C:\\x.scr", ""},
        {"\"C:\\unclosed /s", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(c.arguments, ArgumentText(c.line));
    }
}

struct NumberCase {
    const char* text;
    uint32_t number;
};

TEST(CommandLine, WindowNumber) {
    const NumberCase
        cases
            [] =
                {
                    {" 1234", 1234},    {":1234", 1234},     {"1234", 1234}, {": 1234", 1234}, {":\t\r\n 77", 77},
                    {"+5", 5},          {"-1", 0xFFFFFFFFu}, {" 12ab", 12},  {"", 0},          {" abc", 0},
                    {"review 1234", 0},  // letters after the switch hold no number
                    {"::12", 0},         // one colon only
                    {"4294967297", 1},   // wraps in 32 bits
                    {" - 5", 0},         // no blank after the sign
                };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        EXPECT_EQ(c.number, ParseHandleNumber(c.text));
    }
}

}  // namespace
