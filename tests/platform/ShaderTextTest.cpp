/*
 * Assembles shader texts and reads the result back through the functions that take the code:
 * version, source text and shader kind. The refusal test gives broken texts and compares the
 * complete message, file name and line included. In both, a text's first instruction must name its
 * version, since that decides which instructions are known.
 */
#include "platform/d3dx9/ShaderText.h"

#include <gtest/gtest.h>

using namespace platform::shader;

TEST(ShaderText, ShadersAssembleAndKeepTheirText) {
    struct Case {
        const char* text;
        uint32_t version;
    };
    // The high half of the version is 0xFFFF for pixel and 0xFFFE for vertex shaders, and the low
    // half holds major and minor, so ps.1.4 gives 0xFFFF0104. Dots and capitals are accepted in
    // the version line.
    const Case cases[] = {
        {"ps_1_1\n// blend two textures\ntex t0\ntex t1\nmul r0, t0, t1_bx2\n"
         "+mov r0.a, 1-t0.a ; co-issued\n",
         0xFFFF0101},
        {"ps.1.4\ndef c0, 0.5, 0.5f, 0, 1\ntexld r0, t0\nphase\nmad_sat r0, r0, c0, -v0\n",
         0xFFFF0104},
        {"PS_2_0\ndcl t0.xy\ndcl_2d s0\n/* sample\n   and scale */\ntexld r0, t0, s0\n"
         "mul r0, r0, c0\nmov oC0, r0\n",
         0xFFFF0200},
        {"vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c[a0.x + 4]\nlit r0, r1\n",
         0xFFFE0101},
        {"ps_3_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\nif_gt v0.x, c0.x\ntexld r0, v0, s0\nelse\n"
         "mov r0, c1\nendif\nmov oC0, r0\n",
         0xFFFF0300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> code;
        std::string messages;
        ASSERT_TRUE(Assemble(c.text, "shader.txt", code, messages)) << messages;
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(VersionToken(code), c.version);
        // The source comes back unchanged, with its comments, capitals and line ends.
        EXPECT_EQ(SourceText(code), c.text);
        EXPECT_EQ(code.back(), kEndToken);
        const bool pixel = (c.version >> 16) == 0xFFFF;
        EXPECT_EQ(IsPixelShaderCode(code.data(), code.size()), pixel);
        EXPECT_EQ(IsVertexShaderCode(code.data(), code.size()), !pixel);
    }
}

TEST(ShaderText, FilesThatAreNoShadersAreRefusedWithTheLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "post.txt(1): error: no shader version\n"},
        {"-- a Lua script\nx = 1\n",
         "post.txt(1): error: the first instruction must be a shader version (ps_x_x or vs_x_x)\n"},
        {"ps_9_9\nmov r0, t0\n",
         "post.txt(1): error: the first instruction must be a shader version (ps_x_x or vs_x_x)\n"},
        {"ps_1_1\n\ntex t0\nfrobnicate r0, t0\n",
         "post.txt(4): error: unknown instruction 'frobnicate'\n"},
        {"ps_1_1\nmov r0, banana\n", "post.txt(2): error: bad operand 'banana'\n"},
        {"ps_2_0\nlit r0, r1\n", "post.txt(2): error: unknown instruction 'lit'\n"},
        {"ps_1_1\nmov_wobble r0, t0\n",
         "post.txt(2): error: unknown instruction modifier 'wobble'\n"},
        {"ps_1_1\ndef c0, 1, 2, 3\n", "post.txt(2): error: bad constant definition\n"},
        {"\x89PNG\r\n\x1a\n", "post.txt(1): error: the first instruction must be a shader version "
                              "(ps_x_x or vs_x_x)\n"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // Starts with words in it, to show that a failed call empties the result.
        std::vector<uint32_t> code = {1, 2, 3};
        std::string messages;
        EXPECT_FALSE(Assemble(text, "post.txt", code, messages));
        EXPECT_TRUE(code.empty());
        EXPECT_EQ(messages, message);
    }
}
