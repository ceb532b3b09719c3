// The shared token reader: a cursor over one global text that cuts it into
// tokens at a set of delimiter characters, with double-quoted tokens.
//
// The caller sets TokenSource and TokenPos (1-based). The source is expected
// to end with a delimiter (the console adds a carriage return to every line):
// no token starts at the last character. TokenLineEnd is the carriage return
// and line feed that callers add to their delimiter sets.
#pragma once
#include <string>

extern std::string TokenSource;
extern int TokenPos;
extern const std::string TokenLineEnd;

// The character at the position, advancing past it; '\0' past the end (no advance).
char ReadTokenChar();
// The character at the position without advancing; '\0' past the end.
char PeekTokenChar();
// The next token: empty unless the position is before the last character. A
// token that starts with a double quote runs to the next one, both removed,
// delimiters inside kept (without a closing quote it runs to the line end).
// Any other token takes its first character whatever it is, then up to the
// next delimiter. The delimiters after the token are skipped, so the position
// stands on the first character of the next token.
std::string GetNextToken(const std::string& delimiters);
