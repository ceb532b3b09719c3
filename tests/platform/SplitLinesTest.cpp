/*
 * Checks how text is cut into lines: a final line feed ends the last line and starts no new one,
 * so "" gives no line and "\n" one empty line.
 */
#include <gtest/gtest.h>

#include "platform/win/Text.h"

TEST(SplitLines, LineEndsOfBothKindsAndALastLineWithoutOne) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V lines;
    } cases[] = {
        {"", V{}},
        {"a", V{"a"}},
        {"a\n", V{"a"}},
        {"a\r\nb", V{"a", "b"}},
        {"a\n\nb\n", V{"a", "", "b"}},
        {"a\r\r\n", V{"a\r"}}, // only the carriage return before the line feed goes
        {"\n", V{""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitLines(c.text), c.lines) << c.text;
}
