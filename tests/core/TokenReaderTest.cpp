/*
 * Exercises a tokenizer whose whole state is two globals, TokenSource and the 1-based TokenPos.
 * The position carries over between calls, so each test sets both before its first read. Reading a
 * token also moves the position, and an empty string means that no token is left.
 */
#include "core/TokenReader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::string> Tokens(const std::string& source, const std::string& delimiters) {
    TokenSource = source;
    TokenPos = 1;
    std::vector<std::string> out;
    for (std::string t = GetNextToken(delimiters); !t.empty(); t = GetNextToken(delimiters))
        out.push_back(t);
    return out;
}

TEST(TokenReaderTest, TokensOfTheReaderCases) {
    const std::string delims = " =" + TokenLineEnd;
    struct Case {
        std::string source;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"name = \"a b\"\r", {"name", "a b"}}, // quotes removed, blank kept inside
        {"fps=1\r", {"fps", "1"}},
        {"a  =  b\r\n", {"a", "b"}}, // runs of delimiters skipped
        {"cam.from = v(1 2 3)\r", {"cam.from", "v(1", "2", "3)"}},
        {"\"x=y\" z\r", {"x=y", "z"}},      // delimiters inside quotes stay
        {"\"open quote\r", {"open quote"}}, // unclosed: up to the line end
        {"word", {"word"}},
        {"ab", {"ab"}},
        {"x", {}}, // a one-character source holds no token
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.source, delims), c.tokens) << c.source;
}

TEST(TokenReaderTest, TheFirstCharacterAlwaysBelongsToTheToken) {
    // Called on a delimiter, the token still takes it.
    TokenSource = "=abc def\r";
    TokenPos = 1;
    EXPECT_EQ(GetNextToken("=" + TokenLineEnd), "=abc def");
    // The source has 9 characters, so a used-up source leaves the position at 10, one past the
    // last. The next call then gives an empty string.
    EXPECT_EQ(TokenPos, static_cast<int>(TokenSource.size()) + 1);
    EXPECT_EQ(GetNextToken("="), "");
}

TEST(TokenReaderTest, PositionAfterATokenStandsOnTheNextOne) {
    TokenSource = "lua  print(1)\r";
    TokenPos = 1;
    EXPECT_EQ(GetNextToken(" " + TokenLineEnd), "lua");
    // The token takes positions 1 to 3 and the two blanks 4 and 5 are skipped as well, so the
    // position is 6. Peeking leaves it there, which is why the next token still begins with 'p'.
    EXPECT_EQ(TokenPos, 6);
    EXPECT_EQ(PeekTokenChar(), 'p');
    EXPECT_EQ(GetNextToken(TokenLineEnd), "print(1)");
    EXPECT_EQ(ReadTokenChar(), '\0');
    TokenPos = 1;
    EXPECT_EQ(ReadTokenChar(), 'l');
    EXPECT_EQ(TokenPos, 2);
}

} // namespace
