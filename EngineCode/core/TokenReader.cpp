/*
 * Cuts tokens out of one global text through a shared cursor that counts from 1, hence the
 * subtraction at each access. All callers move the same cursor, so readers of different texts
 * cannot be interleaved without saving it.
 */
#include "core/TokenReader.h"

std::string TokenSource;
int TokenPos = 1;
const std::string TokenLineEnd = "\r\n";

namespace {
bool InSource(int pos) {
    return pos >= 1 && static_cast<size_t>(pos) <= TokenSource.size();
}
bool IsDelimiter(char c, const std::string& delimiters) {
    return delimiters.find(c) != std::string::npos;
}
} // namespace

char ReadTokenChar() {
    if (!InSource(TokenPos)) return '\0';
    return TokenSource[TokenPos++ - 1];
}

char PeekTokenChar() {
    return InSource(TokenPos) ? TokenSource[TokenPos - 1] : '\0';
}

std::string GetNextToken(const std::string& delimiters) {
    const int length = static_cast<int>(TokenSource.size());
    if (TokenPos < 1 || TokenPos >= length || length <= 1) return "";
    std::string token;
    if (PeekTokenChar() == '"') {
        ReadTokenChar();
        while (InSource(TokenPos)) {
            char c = PeekTokenChar();
            if (c == '"') {
                ReadTokenChar();
                break;
            }
            if (TokenLineEnd.find(c) != std::string::npos) break; // unclosed: up to the line end
            token += ReadTokenChar();
        }
    } else {
        // Taken without a delimiter test, so each call advances: ",a" before a delimiter gives the
        // token ",a".
        token += ReadTokenChar();
        while (InSource(TokenPos) && !IsDelimiter(PeekTokenChar(), delimiters))
            token += ReadTokenChar();
    }
    // A run of delimiters separates once: after "a" in "a,,b" the cursor stands at 4, on "b".
    while (InSource(TokenPos) && IsDelimiter(PeekTokenChar(), delimiters))
        ReadTokenChar();
    return token;
}
