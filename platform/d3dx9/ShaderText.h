// The headless shader assembler: checks a vertex or pixel shader text well
// enough to refuse a file that is not a shader (its version line, then one
// known instruction a line with register operands), and keeps the text.
//
// The code it makes has the shape of Direct3D 9 shader code: the version
// token, one comment token holding the source text, and the end token. There
// is no real compilation; a device reads the version token to know the kind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::shader {

constexpr uint32_t kPixelVersionBase = 0xFFFF0000u;
constexpr uint32_t kVertexVersionBase = 0xFFFE0000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentOpcode = 0xFFFEu;

// Assembles `text`; on failure `messages` holds "<name>(<line>): error: <what>"
// lines and `code` is empty.
bool Assemble(const std::string& text, const std::string& name, std::vector<uint32_t>& code,
              std::string& messages);

// The version token of assembled code (0 when there is none) and the source
// text kept in its comment token.
uint32_t VersionToken(const std::vector<uint32_t>& code);
bool IsPixelShaderCode(const uint32_t* code, size_t dwords);
bool IsVertexShaderCode(const uint32_t* code, size_t dwords);
std::string SourceText(const std::vector<uint32_t>& code);

// The pieces of the text both the assembler and the translator read.
std::string Trim(const std::string& s);
// The text without its "//", ";" and "/* */" comments, line breaks kept.
std::string StripComments(const std::string& text);
// A version line ("ps_1_1", "vs.2.0"...); false when it is none.
bool ParseVersion(const std::string& line, bool& pixel, uint32_t& major, uint32_t& minor);
std::vector<std::string> SplitOperands(const std::string& s);
// Calls `each` with the number (from 1) and the trimmed text of every line
// of the shader text that is not empty once its comments are gone, until
// `each` returns false.
void ForEachLine(const std::string& text,
                 const std::function<bool(int lineNo, const std::string& line)>& each);

} // namespace platform::shader
