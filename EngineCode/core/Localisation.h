// Localisation files and hex text.
//
// A localisation file is UTF-16 little-endian text: a byte-order mark, then
// lines ended by carriage return and line feed, each "[" key "]=" text,
// optionally followed by "//" and a comment. Every line becomes the Lua entry
// strings[key] holding the text in hex form. A numeric key stays a number
// (strings[12]); any other key is quoted as a Lua string, so the file cannot
// run code through its keys.
//
// Hex text: "@", four upper-case hexadecimal digits per UTF-16 code unit, "@".
// It carries Unicode text through the engine's ANSI strings; mixed text holds
// plain Windows-1251 characters outside pairs of at signs.
#pragma once
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

std::string WideStr2HexString(const std::u16string& text);
// Mixed text to wide text. Four characters after an at sign that are not
// hexadecimal digits are the fatal report naming them and the whole text; the
// text decoded up to there is returned.
std::u16string HexStr2WideString(const std::string& text);
// Every character is 0-9, A-F or a-f.
bool IsHexDigits(const std::string& text);
// Begins and ends with an at sign.
bool IsHexEncoded(const std::string& text);

// The Lua commands for the bytes of a localisation file, one per line that
// has a key; a last line without its line end is not read.
std::vector<std::string> RefFileCommands(const std::string& bytes);
// Runs the commands of the file; a file that cannot be opened is skipped.
void ParseRefFile(const std::string& fileName);
// ParseRefFile of every file folder + "/" + prefix + "*.txt" (letter case
// ignored), in the order of their names.
void ParseRefFiles(const std::string& folder, const std::string& prefix);

// engine_ParseRefFile(file name), engine_ParseRefFiles(folder, prefix); no results.
int engine_ParseRefFile(lua_State* L);
int engine_ParseRefFiles(lua_State* L);
