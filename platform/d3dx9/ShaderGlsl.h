// Our translator of shader assembly into GLSL, for the OpenGL backend.
//
// It takes the versions ps_1_1 to ps_1_4, ps_2_0, ps_3_0, vs_1_1, vs_2_0 and
// vs_3_0 with the arithmetic instructions, the matrix products, lit, the
// comparisons and selections (slt, sge, cmp, cnd), the texture loads tex,
// texld, texcoord, texcrd and texkill, the declarations and constants, and
// if/else/endif and rep/endrep; the instruction and source modifiers of the
// 1.x pixel shaders are kept. Anything else is refused with the line. The
// assembler refuses what the translator refuses, so the headless and the
// OpenGL backends take the same shaders.
//
// The GLSL (version 1.20, beside OpenGL's fixed-function stages) reads:
// vertex shaders the attributes v<n> (a line "// input <n> <usage> <index>"
// per declared register), the uniforms c[256], i[16], b[16] and zorv_flip
// (-1 when drawing into a render target, whose rows run top down); pixel
// shaders the samplers s0 to s7, the colours and texture coordinates.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform::shader {

// `text` is the whole shader source; `name` starts the messages
// "<name>(<line>): error: <what>".
bool TranslateText(const std::string& text, const std::string& name, std::string& glsl,
                   std::string& messages);
// The same for assembled code, from the source it keeps.
bool TranslateToGlsl(const std::vector<uint32_t>& code, std::string& glsl, std::string& messages);

} // namespace platform::shader
