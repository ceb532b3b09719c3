// The translator of shader assembly into GLSL: what it takes, what it
// refuses with the line, and that the assembler refuses the same.
#include "platform/d3dx9/ShaderGlsl.h"
#include "platform/d3dx9/ShaderText.h"

#include <gtest/gtest.h>

using namespace platform::shader;

// Looks for telling pieces of the GLSL instead of comparing whole texts, so the translator may
// change its layout without breaking the test. The sampler follows the register in the 1.x shaders
// (r1 reads s1) and is named by the instruction in ps_2_0 (s2). The m4x4 from c4 takes four rows,
// so its last dot product uses c[7]. The comment "input 3 5 1" stands for v3 with usage 5,
// texcoord, and index 1.
TEST(ShaderGlsl, TranslatedShadersReadTheirRegistersAndWriteTheirOutputs) {
    const struct {
        const char* text;
        std::vector<const char*> want; // pieces of the GLSL
    } cases[] = {
        {"ps_1_1\ntex t0\nmul_x2 r0, t0, v0_bx2\n",
         {"t0.xyzw = t_.xyzw", "texture2D(s0, gl_TexCoord[0].xy)", "(2.0 * gl_Color - 1.0)",
          "t_ *= 2.0;", "gl_FragColor = r0;"}},
        {"ps.1.4\ndef c0, 0.5, 0.5f, 0, 1\ntexld r1, t0\nphase\nmad_sat r0, r1, c0, -v0\n",
         {"const vec4 c0 = vec4(0.5, 0.5, 0.0, 1.0)", "texture2D(s1, (gl_TexCoord[0]).xy)",
          "clamp(t_, 0.0, 1.0)", "(-gl_Color)"}},
        {"ps_2_0\ndcl t0.xy\ndcl_2d s2\ntexld r0, t0, s2\ncmp r0.rgb, r0.a, r0, c1\nmov oC0, r0\n",
         {"texture2D(s2, (gl_TexCoord[0]).xy)", "r0.xyz = t_.xyz", "gl_FragColor = o_c0;"}},
        {"vs_1_1\ndcl_position v0\ndcl_texcoord1 v3\nm4x4 oPos, v0, c4\nmov oT0.xy, v3\n"
         "mov a0.x, v3.x\nmov oD0, c[a0.x + 8]\n",
         {"// input 0 0 0", "// input 3 5 1", "dot(v0, c[7])", "gl_Position = o_pos;",
          "gl_Position.y *= zorv_flip;", "c[0 + (a0.x+8)]", "gl_TexCoord[0] = o_t0;"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string glsl, messages;
        ASSERT_TRUE(TranslateText(c.text, "s", glsl, messages)) << messages;
        for (const char* piece : c.want)
            EXPECT_NE(glsl.find(piece), std::string::npos) << piece << "\n" << glsl;
    }
}

TEST(ShaderGlsl, TextsOutsideTheSubsetAreRefusedWithTheLineByTheAssemblerToo) {
    const std::pair<const char*, const char*> cases[] = {
        {"ps_1_1\ntex t0\ntexbem t1, t0\n",
         "post.txt(3): error: the OpenGL backend does not translate 'texbem'\n"},
        {"vs_2_0\ndcl_position v0\nloop aL, i0\nendloop\n",
         "post.txt(3): error: the OpenGL backend does not translate 'loop'\n"
         "post.txt(4): error: the OpenGL backend does not translate 'endloop'\n"},
        {"ps_2_0\nif_gt r0.x, c0.x\nmov oC0, c0\n", "post.txt(3): error: a block is not closed\n"},
        {"ps_2_0\ntexld r0, t0_dz, s0\n",
         "post.txt(2): error: the source modifier '_dz' is not supported\n"},
        {"vs_2_sw\nmov oPos, c0\n",
         "post.txt(1): error: software shader versions are not supported\n"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::string glsl, messages;
        EXPECT_FALSE(TranslateText(text, "post.txt", glsl, messages));
        EXPECT_EQ(messages, message);
        std::vector<uint32_t> code;
        // `messages` still holds the translator's text here, so an assembler that appended to it
        // would fail the comparison below.
        EXPECT_FALSE(Assemble(text, "post.txt", code, messages));
        EXPECT_EQ(messages, message);
        EXPECT_TRUE(code.empty());
    }
}
