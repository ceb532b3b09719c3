/*
 * Carries out the work of a Direct3D 9 device with OpenGL's compatibility profile, in a window
 * held by SDL. MakeRenderer sets the display mode, creates the context and hands back a
 * GLRenderer; resources then arrive under 64-bit ids, become GL objects in maps, and are looked up
 * by those ids when a draw names them. Draw works in a fixed order: vertex layout, target, choice
 * of vertex and fragment stage, fixed-function state, uniforms, vertex arrays, draw call. A zero
 * stage id leaves that stage to OpenGL's fixed functions. Direct3D counts rows from the top and
 * OpenGL from the bottom, so drawing into a texture flips y and keeps row 0 first, while back
 * buffer rectangles are converted.
 */
#include "platform/d3d9/D3D9GL.h"

#include <SDL2/SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/image/ImageFile.h"
#include "platform/win/SdlWindow.h"

namespace platform::d3d9::gl {

namespace {

// When true, block-compressed textures are expanded to 32-bit pixels even if the driver has S3TC.
bool decodeBlocks = false;
// Counts failed compiles and failed links together, over the whole process and not per renderer.
std::atomic<uint64_t> shaderFailures{0};

// Render states are stored as 32-bit integers, and the float ones hold the bits of the float.
// Copying the bytes reinterprets them without breaking the aliasing rules: 0x3F800000 comes out as
// 1.0, where a cast would give 1065353216.
float Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Reorders alpha-first packed colours into OpenGL's red, green, blue, alpha: 0x80FF0000 becomes
// {1, 0, 0, 0.502}.
std::array<float, 4> Color(uint32_t argb) {
    return {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
            float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
}

// --- Vertex layouts -------------------------------------------------------------------

// Direct3D's declaration usages.
enum Usage : uint8_t {
    // These numbers must stay Direct3D's own. FromElements copies the usage byte of a declaration
    // unconverted, and BindVertices compares it with the usage numbers written in the shader text
    // that ShaderInputs parses.
    kPosition = 0,
    kNormal = 3,
    kPointSize = 4,
    kTexCoord = 5,
    kPositionT = 9,
    kColor = 10,
};

// One vertex element in the terms of OpenGL's pointer calls. The offset counts bytes from the
// start of the vertex; BindVertices adds the stream's offset and the first vertex.
struct Attribute {
    uint8_t usage = 0, index = 0;
    uint32_t stream = 0, offset = 0;
    GLint size = 0;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    bool bgra = false; // a D3DCOLOR: bytes blue, green, red, alpha
};

// The attributes of an FVF, all in stream 0.
std::vector<Attribute> FromFVF(uint32_t fvf) {
    // An FVF has no offsets of its own: the fields lie packed in a fixed order, so the order of
    // the add calls below is the memory layout. XYZ with a normal and one two-float coordinate set
    // gives offsets 0, 12 and 24 in a 32-byte vertex.
    std::vector<Attribute> a;
    uint32_t off = 0;
    auto add = [&](uint8_t usage, uint8_t index, GLint size, GLenum type, bool norm, bool bgra,
                   uint32_t bytes) {
        // The offset is taken before it grows by this field's bytes; the zero before it is the
        // stream.
        a.push_back({usage, index, 0, off, size, type, norm, bgra});
        off += bytes;
    };
    const uint32_t pos = fvf & D3DFVF_POSITION_MASK;
    if (pos == D3DFVF_XYZ) {
        add(kPosition, 0, 3, GL_FLOAT, false, false, 12);
    } else if (pos == D3DFVF_XYZRHW) {
        add(kPositionT, 0, 4, GL_FLOAT, false, false, 16);
    } else if (pos == D3DFVF_XYZW) {
        add(kPosition, 0, 4, GL_FLOAT, false, false, 16);
    } else if (pos >= D3DFVF_XYZB1 && pos <= D3DFVF_XYZB5) {
        // Blend weights are stepped over but not exported as an attribute. The position codes rise
        // by 2 per weight from XYZRHW (4): XYZB1 is 6 and takes 12 + 4 = 16 bytes, XYZB5 is 14 and
        // takes 12 + 20 = 32.
        add(kPosition, 0, 3, GL_FLOAT, false, false, 12 + 4 * ((pos - D3DFVF_XYZRHW) / 2));
    }
    if (fvf & D3DFVF_NORMAL) add(kNormal, 0, 3, GL_FLOAT, false, false, 12);
    if (fvf & D3DFVF_PSIZE) add(kPointSize, 0, 1, GL_FLOAT, false, false, 4);
    if (fvf & D3DFVF_DIFFUSE) add(kColor, 0, 4, GL_UNSIGNED_BYTE, true, true, 4);
    if (fvf & D3DFVF_SPECULAR) add(kColor, 1, 4, GL_UNSIGNED_BYTE, true, true, 4);
    const uint32_t sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can say up to 15; stopping at 8 keeps the shift below
    // within the 32-bit code.
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        // Each set has a two-bit size code from bit 16 up, and the codes are not in order of size:
        // 0 means two floats, 1 three, 2 four and 3 one. With code 1 for set 0, bits 16 and 17
        // hold 1 and the set takes 12 bytes.
        static constexpr GLint kSizes[4] = {2, 3, 4, 1};
        const GLint n = kSizes[(fvf >> (16 + 2 * i)) & 3];
        add(kTexCoord, uint8_t(i), n, GL_FLOAT, false, false, 4 * uint32_t(n));
    }
    return a;
}

// Translates a vertex declaration once, when it is created, so that a draw can use the result
// directly. Unlike an FVF, a declaration gives its own stream and offset for each element.
std::vector<Attribute> FromElements(const std::vector<D3DVERTEXELEMENT9>& elements) {
    std::vector<Attribute> a;
    for (const D3DVERTEXELEMENT9& e : elements) {
        Attribute t;
        t.usage = e.Usage;
        t.index = e.UsageIndex;
        t.stream = e.Stream;
        t.offset = e.Offset;
        switch (e.Type) {
        case 0:
        case 1:
        case 2:
        case 3: // one to four floats
            // The type numbers start at 0 for one float, so type 2 is three floats.
            t.size = e.Type + 1;
            break;
        case 4: // D3DCOLOR
            t.size = 4, t.type = GL_UNSIGNED_BYTE, t.normalized = true, t.bgra = true;
            break;
        case 5: // UBYTE4
            // Left unnormalized, so a byte of 3 arrives as 3.0 and can serve as an index; the
            // normalized byte type below would deliver 3/255.
            t.size = 4, t.type = GL_UNSIGNED_BYTE;
            break;
        case 6:
        case 7: // SHORT2, SHORT4
            t.size = e.Type == 6 ? 2 : 4, t.type = GL_SHORT;
            break;
        case 8: // UBYTE4N
            t.size = 4, t.type = GL_UNSIGNED_BYTE, t.normalized = true;
            break;
        case 9:
        case 10: // SHORT2N, SHORT4N
            t.size = e.Type == 9 ? 2 : 4, t.type = GL_SHORT, t.normalized = true;
            break;
        case 11:
        case 12: // USHORT2N, USHORT4N
            t.size = e.Type == 11 ? 2 : 4, t.type = GL_UNSIGNED_SHORT, t.normalized = true;
            break;
        case 15:
        case 16: // FLOAT16_2, FLOAT16_4
            t.size = e.Type == 15 ? 2 : 4, t.type = GL_HALF_FLOAT;
            break;
        default:
            // Leaves the switch and goes on with the next element, skipping the push_back. The
            // terminating entry of a declaration, whose type is 17, drops out here as well.
            continue;
        }
        a.push_back(t);
    }
    return a;
}

GLenum Primitive(D3DPRIMITIVETYPE t) {
    switch (t) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    }
    return GL_POINTS;
}

// Takes the numbers of D3DBLEND. A number that is not listed blends with GL_ONE.
GLenum BlendFactor(uint32_t b) {
    switch (b) {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    case 14:
        return GL_CONSTANT_COLOR; // blend factor
    case 15:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// Takes the numbers of D3DBLENDOP. Plain addition (1) has no case and reaches the final return, as
// an unset 0 does.
GLenum BlendOp(uint32_t op) {
    switch (op) {
    case 2:
        return GL_FUNC_SUBTRACT;
    case 3:
        return GL_FUNC_REVERSE_SUBTRACT;
    case 4:
        return GL_MIN;
    case 5:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// D3DCMP_NEVER (1) to D3DCMP_ALWAYS (8) are GL_NEVER to GL_ALWAYS in the same order.
GLenum Compare(uint32_t f) {
    // GL's comparison constants are consecutive, so 4 (less or equal) becomes GL_NEVER + 3, which
    // is GL_LEQUAL. Zero and numbers above 8 let everything pass.
    return f >= 1 && f <= 8 ? GL_NEVER + (f - 1) : GL_ALWAYS;
}

// Takes the numbers of D3DTEXTUREADDRESS; wrapping (1) and unknown values repeat the texture.
GLint Address(uint32_t a) {
    switch (a) {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    case 4:
        return GL_CLAMP_TO_BORDER;
    case 5:
        return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// --- Texture formats --------------------------------------------------------------------

struct TexFormat {
    // How a Direct3D format is stored and uploaded. A nonzero compressed selects the compressed
    // calls and leaves format and type unused; otherwise format and type describe the bytes handed
    // to OpenGL.
    GLint internal = 0;
    GLenum format = 0, type = 0;
    GLenum compressed = 0; // an S3TC format uploaded as it is
    // Applied when the texture is sampled, not when it is stored, so it can correct channels
    // without touching the pixels on upload.
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool decode = false; // decoded to 32-bit pixels on upload
};

// Each brace assignment below replaces the whole struct and puts the swizzle back to its default,
// so a swizzle has to be set after it.
TexFormat FormatOf(D3DFORMAT f, bool s3tc) {
    TexFormat t;
    // For formats whose alpha bits are unused: whatever those bits hold, sampling yields an alpha
    // of 1.
    const std::array<GLint, 4> opaque{GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    switch (uint32_t(f)) {
    case 21:
        // A little-endian ARGB word lies in memory as blue, green, red, alpha, hence GL_BGRA with
        // bytes.
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        break;
    case 22:
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        t.swizzle = opaque;
        break;
    case 20:
        t = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE};
        break;
    case 23:
        t = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        break;
    case 24:
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        t.swizzle = opaque;
        break;
    case 25:
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        break;
    case 26:
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        break;
    case 30:
        t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        t.swizzle = opaque;
        break;
    case 32:
        t = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        break;
    case 33:
        t = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        t.swizzle = opaque;
        break;
    case 28: // A8: (0, 0, 0, a)
        t = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        // One stored channel stands for alpha, and the colour channels read as zero; without the
        // swizzle the value would show up as red.
        t.swizzle = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        break;
    case 50: // L8: (l, l, l, 1)
        t = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        t.swizzle = {GL_RED, GL_RED, GL_RED, GL_ONE};
        break;
    case 51: // A8L8
        t = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        t.swizzle = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        break;
    default:
        if (image::IsBlockFormat(f)) {
            if (s3tc) {
                // DXT1 takes the RGBA variant so that its one-bit transparency survives. DXT4 has
                // the block layout of DXT5, and the remaining formats share that of DXT3; the
                // members of a pair differ in whether colour is premultiplied, not in how blocks
                // are read.
                t.compressed =
                    f == D3DFMT_DXT1 ? GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
                    : f == MakeFourCC('D', 'X', 'T', '5') || f == MakeFourCC('D', 'X', 'T', '4')
                        ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                        : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
                t.internal = GLint(t.compressed);
            } else {
                // The storage is plain 32-bit, and TextureLevelData expands the blocks first. A
                // DXT1 block of 8 bytes becomes 16 pixels of 4 bytes, eight times the memory.
                t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
                t.decode = true;
            }
        } else {
            t = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        }
        break;
    }
    return t;
}

// --- Shaders ----------------------------------------------------------------------------

GLuint Compile(GLenum kind, const std::string& text, std::string& log) {
    // Returns 0 on failure with the driver's message in log, cut to what fits the buffer. On
    // success the caller owns the shader object. OpenGL copies the source in glShaderSource, so
    // the text need not outlive the call.
    const GLuint s = glCreateShader(kind);
    const char* src = text.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
        log = buf;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Vertex programs of our own for what OpenGL's fixed-function stage cannot
// do as Direct3D's does. Pre-transformed vertices: screen position, depth
// and rhw (interpolation correct for perspective), the fog factor in the
// specular alpha. Point sizes per vertex, scaled by distance as Direct3D
// scales them.
// Transformed vertices in an effect pass take the fixed transform; every
// one of these hands the effect programs the quad's coordinate as "uv".
enum Builtin : uint64_t {
    // These sit at the very top of the 64-bit range and the effect ids begin at 2^62, because both
    // share shaders_ and programs_ with the device's own ids. That works as long as the device's
    // ids stay below 2^62.
    kBuiltinPretransformed = ~uint64_t(0),
    kBuiltinPointSize = ~uint64_t(0) - 1,
    kBuiltinTransformed = ~uint64_t(0) - 2,
};
// The fragment programs of effect passes take ids from here on.
constexpr uint64_t kEffectIds = uint64_t(1) << 62;

// Relies on kBuiltinTransformed being the lowest built-in id. A further program placed below it
// needs this comparison moved too.
bool IsBuiltin(uint64_t id) {
    return id >= kBuiltinTransformed;
}

// The closing part of all three programs. A vertex program replaces the whole fixed vertex stage,
// so colours and coordinates that the fragment stage reads must be passed on here or they are
// undefined. The coordinates are copied as they are, with no texture matrix.
constexpr const char* kCopyOut = "    uv = gl_MultiTexCoord0.xy;\n"
                                 "    gl_FrontColor = gl_Color;\n"
                                 "    gl_FrontSecondaryColor = gl_SecondaryColor;\n"
                                 "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                 "    gl_TexCoord[1] = gl_MultiTexCoord1;\n"
                                 "    gl_TexCoord[2] = gl_MultiTexCoord2;\n"
                                 "    gl_TexCoord[3] = gl_MultiTexCoord3;\n"
                                 "    gl_TexCoord[4] = gl_MultiTexCoord4;\n"
                                 "    gl_TexCoord[5] = gl_MultiTexCoord5;\n"
                                 "    gl_TexCoord[6] = gl_MultiTexCoord6;\n"
                                 "    gl_TexCoord[7] = gl_MultiTexCoord7;\n";

// Builds the GLSL for one built-in id; an id that matches neither test gets the point size
// program.
std::string BuiltinSource(uint64_t kind) {
    const std::string head = "#version 120\nvarying vec2 uv;\n";
    if (kind == kBuiltinTransformed)
        return head +
               "void main() {\n"
               "    gl_Position = ftransform();\n"
               "    gl_FogFragCoord = abs((gl_ModelViewMatrix * gl_Vertex).z);\n" +
               kCopyOut + "}\n";
    // The fourth position component is 1/w. The program divides by it to get w, computes the
    // position in clip space and multiplies by w, so the hardware's division gives the same
    // position back while interpolation becomes perspective correct. With rhw 0.5, w is 2 and a
    // clip position of (0.25, 0.5) is sent as (0.5, 1.0) with w 2. A zero or negative rhw is drawn
    // with w 1.
    if (kind == kBuiltinPretransformed)
        return head +
               "uniform vec4 zorv_screen;\n" // x scale, y scale, x offset, y offset
               "uniform float zorv_psize;\n"
               "void main() {\n"
               "    float w = gl_Vertex.w > 0.0 ? 1.0 / gl_Vertex.w : 1.0;\n"
               "    gl_Position = vec4(gl_Vertex.x * zorv_screen.x + zorv_screen.z,\n"
               "                       gl_Vertex.y * zorv_screen.y + zorv_screen.w,\n"
               "                       gl_Vertex.z, 1.0) * w;\n"
               "    gl_FogFragCoord = 1.0 - gl_SecondaryColor.a;\n"
               "    gl_PointSize = zorv_psize;\n" +
               kCopyOut + "}\n";
    // With scaling on, the size is height * size * sqrt(1 / (A + B*d + C*d*d)), d being the
    // distance to the eye. For height 600, size 2, A and B 0, C 1 and d 10 that is 600 * 2 * 0.1 =
    // 120 pixels, before the clamp to the limits.
    return head +
           "attribute float zorv_size;\n"
           "uniform vec4 zorv_scale;\n"  // on, A, B, C
           "uniform vec3 zorv_limits;\n" // viewport height, minimum, maximum
           "void main() {\n"
           "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
           "    gl_Position = gl_ProjectionMatrix * eye;\n"
           "    gl_FogFragCoord = abs(eye.z);\n"
           "    float size = zorv_size;\n"
           "    if (zorv_scale.x > 0.5) {\n"
           "        float d = length(eye.xyz);\n"
           "        size = zorv_limits.x * size *\n"
           "               sqrt(1.0 / (zorv_scale.y + zorv_scale.z * d + zorv_scale.w * d * d));\n"
           "    }\n"
           "    gl_PointSize = clamp(size, zorv_limits.y, zorv_limits.z);\n" +
           kCopyOut + "}\n";
}

// The vertex inputs a translated vertex shader declares: lines
// "// input <register> <usage> <index>".
std::vector<std::array<int, 3>> ShaderInputs(const std::string& glsl) {
    // The translated shader text carries its input table in comments. A line "// input 3 5 0"
    // yields {3, 5, 0}: register 3 takes texture coordinate set 0. ProgramFor names the attributes
    // from it and BindVertices connects them.
    std::vector<std::array<int, 3>> r;
    size_t p = 0;
    while ((p = glsl.find("// input ", p)) != std::string::npos) {
        int reg = 0, usage = 0, index = 0;
        // A line without three numbers is skipped, and the search goes on behind the nine
        // characters of the marker, so it cannot find the same one again.
        if (std::sscanf(glsl.c_str() + p, "// input %d %d %d", &reg, &usage, &index) == 3)
            r.push_back({reg, usage, index});
        p += 9;
    }
    return r;
}

// --- The renderer -----------------------------------------------------------------------

// The generic attribute of the per-vertex point size.
constexpr GLuint kSizeAttribute = 6;

// Owns the context and the GL objects made in it; the window remains its caller's. An id that is
// not in the maps is tolerated in a draw: a missing texture samples white, a missing vertex buffer
// leaves its attributes out, and a missing index buffer drops the draw.
class GLRenderer final : public Renderer {
public:
    // The context must already be current, since GL calls start at once and this constructor does
    // not switch to it.
    GLRenderer(SDL_Window* w, SDL_GLContext ctx, uint32_t width, uint32_t height)
        : window_(w), ctx_(ctx), width_(width), height_(height) {
        // Decided once for the renderer's life, so its textures agree on whether blocks are stored
        // or expanded.
        s3tc_ = SDL_GL_ExtensionSupported("GL_EXT_texture_compression_s3tc") && !decodeBlocks;
        // Direct3D's clip space has depth from 0 to w, OpenGL's default runs from -w to w. With
        // this setting the device's projection matrices can be used unchanged; without it depth
        // would be squeezed into the upper half of the range.
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        // Rows are handed over without padding. With the default alignment of 4, a three-byte
        // format 5 pixels wide would be read as 16 bytes a row instead of 15.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGenSamplers(8, samplers_.data());
        glGenBuffers(1, &upBuffer_);
        glGenTextures(1, &white_);
        glBindTexture(GL_TEXTURE_2D, white_);
        const uint32_t px = 0xFFFFFFFFu;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &px);
        // The default minifying filter wants mipmaps; ending the chain at level 0 makes this
        // one-pixel texture complete. It stands in where a stage or an effect names no known
        // texture, as white leaves a product unchanged.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glGenFramebuffers(1, &readFbo_);
        glGenFramebuffers(1, &drawFbo_);
        // Keeps the specular light apart and adds it after texturing, as Direct3D does. Otherwise
        // the texture would darken the highlights.
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        glHint(GL_FOG_HINT, GL_NICEST);
    }
    ~GLRenderer() override {
        // Another renderer's context may be current, and the names below would then delete its
        // objects.
        MakeCurrent();
        for (auto& [id, b] : buffers_)
            glDeleteBuffers(1, &b);
        for (auto& [id, t] : textures_)
            DeleteTexture(t);
        for (auto& [id, s] : shaders_)
            glDeleteShader(s.object);
        for (auto& [key, p] : programs_)
            glDeleteProgram(p.object);
        for (auto& [key, rb] : depth_)
            glDeleteRenderbuffers(1, &rb);
        // The samplers, the white texture and the other objects not deleted by name above go with
        // the context.
        SDL_GL_DeleteContext(ctx_);
        if (fullScreen_) SDL_SetWindowFullscreen(window_, 0);
    }

    // Records the mode for the destructor, which takes the window out of full screen; it does not
    // change the window itself.
    void SetFullScreen(bool on) { fullScreen_ = on; }

    // Resources.
    void BufferData(uint64_t id, bool index, const uint8_t* bytes, uint32_t size, uint32_t offset,
                    uint32_t length) override {
        MakeCurrent();
        const GLenum target = index ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
        // The first call for an id creates the buffer from the whole contents and ignores offset
        // and length. Later calls replace a range within that storage, so the size is fixed by the
        // first call.
        auto it = buffers_.find(id);
        if (it == buffers_.end()) {
            GLuint b = 0;
            glGenBuffers(1, &b);
            glBindBuffer(target, b);
            glBufferData(target, size, bytes, GL_DYNAMIC_DRAW);
            buffers_[id] = b;
            return;
        }
        glBindBuffer(target, it->second);
        // The pointer refers to the start of the whole buffer, not of the range: offset 96 and
        // length 32 send bytes 96 to 127 to the same place.
        glBufferSubData(target, offset, length, bytes + offset);
    }

    void TextureCreated(uint64_t id, uint32_t w, uint32_t h, uint32_t levels, D3DFORMAT format,
                        uint32_t usage) override {
        MakeCurrent();
        Tex t;
        t.width = w;
        t.height = h;
        t.levels = levels;
        t.format = format;
        t.target = (usage & D3DUSAGE_RENDERTARGET) != 0;
        t.gl = FormatOf(format, s3tc_);
        glGenTextures(1, &t.name);
        glBindTexture(GL_TEXTURE_2D, t.name);
        // OpenGL would otherwise expect a chain down to one pixel and treat a texture with fewer
        // levels as incomplete when a mipmap filter is used.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, t.gl.swizzle.data());
        // Storage for the levels is made now because TextureLevelData uses sub-image calls, which
        // need an existing level.
        for (uint32_t l = 0; l < levels; ++l) {
            // Each side halves on its own and stops at 1: level 7 of a 256 by 64 texture is 2 by
            // 1.
            const GLsizei lw = GLsizei(std::max(1u, w >> l)), lh = GLsizei(std::max(1u, h >> l));
            if (t.gl.compressed) {
                const uint64_t bytes = image::LevelSize(format, uint32_t(lw), uint32_t(lh));
                std::vector<uint8_t> zero(bytes, 0);
                glCompressedTexImage2D(GL_TEXTURE_2D, GLint(l), t.gl.compressed, lw, lh, 0,
                                       GLsizei(bytes), zero.data());
            } else {
                glTexImage2D(GL_TEXTURE_2D, GLint(l), t.gl.internal, lw, lh, 0, t.gl.format,
                             t.gl.type, nullptr);
            }
        }
        textures_[id] = t;
    }

    void TextureLevelData(uint64_t id, uint32_t level, const uint8_t* bytes,
                          uint32_t pitch) override {
        auto it = textures_.find(id);
        // Data for an unknown texture or a level beyond its chain is ignored.
        if (it == textures_.end() || level >= it->second.levels) return;
        MakeCurrent();
        const Tex& t = it->second;
        const uint32_t w = std::max(1u, t.width >> level), h = std::max(1u, t.height >> level);
        glBindTexture(GL_TEXTURE_2D, t.name);
        // The pitch plays no part here: the rows of blocks must follow each other without gaps.
        if (t.gl.compressed) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h),
                                      t.gl.compressed, GLsizei(image::LevelSize(t.format, w, h)),
                                      bytes);
            return;
        }
        if (t.gl.decode) {
            std::vector<uint32_t> argb;
            // If decoding fails, the level keeps its earlier contents.
            if (!image::DecodeToArgb(t.format, bytes, image::LevelSize(t.format, w, h), w, h, pitch,
                                     argb))
                return;
            glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), GL_BGRA,
                            GL_UNSIGNED_BYTE, argb.data());
            return;
        }
        const uint32_t bpp = image::BytesPerPixel(t.format);
        // OpenGL wants the row length in pixels, not bytes: a pitch of 1024 at 4 bytes a pixel is
        // 256. The pitch must therefore be a multiple of the pixel size. A pixel size of 0 falls
        // back to rows as wide as the level.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, bpp ? GLint(pitch / bpp) : 0);
        glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(w), GLsizei(h), t.gl.format,
                        t.gl.type, bytes);
        // Row length is context state, and the decoded upload above relies on it being 0.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    void DeclarationCreated(uint64_t id, const std::vector<D3DVERTEXELEMENT9>& e) override {
        decls_[id] = FromElements(e);
    }

    void ShaderCreated(uint64_t id, bool vertex, const std::string& glsl) override {
        MakeCurrent();
        std::string log;
        const GLuint s = Compile(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, glsl, log);
        if (!s) ++shaderFailures;
        if (!s)
            std::fprintf(stderr, "OpenGL shader %s:\n%s\n%s\n", vertex ? "vertex" : "pixel",
                         log.c_str(), glsl.c_str());
        // A shader that fails to compile is stored too, with object 0. ProgramFor then leaves it
        // out of the program, and a built-in one is not compiled again at each draw.
        shaders_[id] = {s, vertex, vertex ? ShaderInputs(glsl) : std::vector<std::array<int, 3>>{}};
    }

    // The id does not tell what kind of resource it is, so each map is asked.
    void ResourceFreed(uint64_t id) override {
        MakeCurrent();
        if (auto it = buffers_.find(id); it != buffers_.end()) {
            glDeleteBuffers(1, &it->second);
            buffers_.erase(it);
        }
        if (auto it = textures_.find(id); it != textures_.end()) {
            DeleteTexture(it->second);
            textures_.erase(it);
        }
        decls_.erase(id);
        if (auto it = shaders_.find(id); it != shaders_.end()) {
            if (it->second.object) glDeleteShader(it->second.object);
            shaders_.erase(it);
            // Linked programs are keyed by the ids of their two shaders. If they stayed, a later
            // shader given the same id would be drawn with the old program.
            for (auto p = programs_.begin(); p != programs_.end();)
                if (p->first.first == id || p->first.second == id) {
                    glDeleteProgram(p->second.object);
                    p = programs_.erase(p);
                } else {
                    ++p;
                }
        }
    }

    // The frame.
    void Clear(const SurfaceRef& target, const D3DVIEWPORT9& vp, uint32_t count, const RECT* rects,
               uint32_t flags, D3DCOLOR color, float z) override {
        MakeCurrent();
        BindTarget(target, GL_FRAMEBUFFER);
        // glClear obeys the write masks that the last draw left behind, so they are opened first.
        // ApplyStates sets them again for the next draw.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        const auto c = Color(color);
        glClearColor(c[0], c[1], c[2], c[3]);
        glClearDepth(z);
        const GLbitfield bits = ((flags & D3DCLEAR_TARGET) ? GL_COLOR_BUFFER_BIT : 0) |
                                ((flags & D3DCLEAR_ZBUFFER) ? GL_DEPTH_BUFFER_BIT : 0);
        // glClear ignores the viewport but obeys the scissor, which is how the clear is held to
        // the viewport and the given rectangles.
        glEnable(GL_SCISSOR_TEST);
        const RECT whole{int32_t(vp.X), int32_t(vp.Y), int32_t(vp.X + vp.Width),
                         int32_t(vp.Y + vp.Height)};
        // Cuts a rectangle to the viewport. In a viewport from 0 to 640, one from 600 to 700
        // clears 600 to 640. An empty result is skipped, since a negative width or height is an
        // error for glScissor.
        auto clearRect = [&](RECT r) {
            r.left = std::max(r.left, whole.left);
            r.top = std::max(r.top, whole.top);
            r.right = std::min(r.right, whole.right);
            r.bottom = std::min(r.bottom, whole.bottom);
            if (r.left >= r.right || r.top >= r.bottom) return;
            Scissor(target, r);
            glClear(bits);
        };
        // No rectangles means the whole viewport, not nothing.
        if (count == 0) clearRect(whole);
        for (uint32_t i = 0; i < count; ++i)
            clearRect(rects[i]);
        glDisable(GL_SCISSOR_TEST);
    }

    void ColorFill(const SurfaceRef& s, const RECT& r, D3DCOLOR color) override {
        MakeCurrent();
        BindTarget(s, GL_FRAMEBUFFER);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const auto c = Color(color);
        glClearColor(c[0], c[1], c[2], c[3]);
        glEnable(GL_SCISSOR_TEST);
        // The rectangle is used as given, without the viewport cut that Clear makes.
        Scissor(s, r);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    void StretchRect(const SurfaceRef& src, const RECT& a, const SurfaceRef& dst, const RECT& b,
                     D3DTEXTUREFILTERTYPE filter) override {
        MakeCurrent();
        BindTarget(src, GL_READ_FRAMEBUFFER);
        BindTarget(dst, GL_DRAW_FRAMEBUFFER);
        // Rows: the back buffer's run bottom up, a render target's top down.
        auto ys = [](const SurfaceRef& s, const RECT& r, GLint& y0, GLint& y1) {
            // The rows are given in reverse, y0 above y1, which makes the blit mirror when just
            // one side is the back buffer. With 480 rows, the top 100 become 480 to 380, so the
            // screen's top row lands in a texture's row 0. Between two surfaces of the same kind
            // nothing is mirrored.
            if (s.backBuffer()) {
                y0 = GLint(s.height) - r.top;
                y1 = GLint(s.height) - r.bottom;
            } else {
                y0 = r.top;
                y1 = r.bottom;
            }
        };
        GLint sy0, sy1, dy0, dy1;
        ys(src, a, sy0, sy1);
        ys(dst, b, dy0, dy1);
        glBlitFramebuffer(a.left, sy0, a.right, sy1, b.left, dy0, b.right, dy1, GL_COLOR_BUFFER_BIT,
                          filter == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        // Unbinds reading and drawing together, leaving the window's framebuffer current.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void ReadPixels(const SurfaceRef& src, uint8_t* bytes, uint32_t pitch) override {
        MakeCurrent();
        BindTarget(src, GL_READ_FRAMEBUFFER);
        // GL_BACK names a buffer of the window and is an error for a framebuffer object, hence the
        // test.
        if (src.backBuffer()) glReadBuffer(GL_BACK);
        // Read without gaps first, since the caller's pitch may be wider than a row and the order
        // of rows may have to change.
        std::vector<uint8_t> rows(size_t(src.width) * src.height * 4);
        glReadPixels(0, 0, GLsizei(src.width), GLsizei(src.height), GL_BGRA, GL_UNSIGNED_BYTE,
                     rows.data());
        for (uint32_t y = 0; y < src.height; ++y) {
            // The back buffer's first row in OpenGL is its bottom one.
            const uint32_t from = src.backBuffer() ? src.height - 1 - y : y;
            // For a back buffer of 480 rows, output row 0 comes from row 479. The pitch has to
            // hold at least width * 4 bytes; bytes beyond that are left untouched.
            std::memcpy(bytes + size_t(y) * pitch, rows.data() + size_t(from) * src.width * 4,
                        size_t(src.width) * 4);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void Present() override {
        MakeCurrent();
        SDL_GL_SwapWindow(window_);
    }

    void Draw(const DrawRecord& d, const DrawInput& in) override;

private:
    // A texture with what is needed to upload to it and to draw into it. Its framebuffers are made
    // by BindTarget when a level is first used as a target.
    struct Tex {
        GLuint name = 0;
        uint32_t width = 0, height = 0, levels = 0;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        bool target = false;
        TexFormat gl;
        std::map<uint32_t, GLuint> fbos; // by level
    };
    // An object of 0 marks a shader that did not compile. The inputs are triples of register,
    // usage and usage index, filled for vertex shaders.
    struct ShaderObject {
        GLuint object = 0;
        bool vertex = false;
        std::vector<std::array<int, 3>> inputs;
    };
    // A linked pair of stages with its uniform locations. A location of -1 means the program does
    // not use that uniform, and Draw skips it. An object of 0 marks a pair that failed to link.
    struct Program {
        GLuint object = 0;
        GLint c = -1, i = -1, b = -1, flip = -1;
        GLint screen = -1, psize = -1, scale = -1, limits = -1;
        std::array<GLint, 8> samplers{};
        std::vector<std::array<int, 3>> inputs;
    };

    void MakeCurrent() {
        // Switching contexts is costly, so it is done just when another one is current.
        if (SDL_GL_GetCurrentContext() != ctx_) SDL_GL_MakeCurrent(window_, ctx_);
    }

    // Deletes the GL objects but leaves the map entry, which the caller has to erase.
    void DeleteTexture(Tex& t) {
        for (auto& [level, fbo] : t.fbos)
            glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &t.name);
    }

    // A depth buffer of the size, shared by the render targets that have it.
    GLuint Depth(uint32_t w, uint32_t h) {
        // A new key starts at 0, which is the sign to create the buffer. Targets of equal size
        // share it, so depth written for one 512 by 512 texture is still there when another of
        // that size is drawn, until it is cleared. The buffers live as long as the renderer.
        GLuint& rb = depth_[{w, h}];
        if (!rb) {
            glGenRenderbuffers(1, &rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
        }
        return rb;
    }

    void BindTarget(const SurfaceRef& s, GLenum which) {
        // Framebuffer 0 is the window's. A texture id that is not known ends up there too.
        if (s.backBuffer()) {
            glBindFramebuffer(which, 0);
            return;
        }
        auto it = textures_.find(s.texture);
        if (it == textures_.end()) {
            glBindFramebuffer(which, 0);
            return;
        }
        Tex& t = it->second;
        // The map adds a 0 for a level used for the first time, and the framebuffer is then built
        // and kept with the texture.
        GLuint& fbo = t.fbos[s.level];
        if (!fbo) {
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name,
                                   GLint(s.level));
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      Depth(s.width, s.height));
        }
        glBindFramebuffer(which, fbo);
    }

    // A rectangle of Direct3D's top-down rows on the target.
    void Scissor(const SurfaceRef& s, const RECT& r) {
        // OpenGL measures from the lower edge: on a back buffer of 480 rows, rows 10 to 110 start
        // at y 370. A texture target has Direct3D's row 0 at y 0 and needs no change.
        const GLint y = s.backBuffer() ? GLint(s.height) - r.bottom : r.top;
        glScissor(r.left, y, r.right - r.left, r.bottom - r.top);
    }

    Program* ProgramFor(uint64_t vs, uint64_t ps);
    uint64_t EffectShader(const std::string& glsl);
    void ApplyEffect(const Program& p, const EffectProgram& e);
    // What a draw's vertices hold and which vertex stage draws them.
    struct Layout {
        // Draw fills these from the attributes. They decide the built-in vertex program, whether
        // the vertex colour can feed the material, and whether the specular colour carries fog.
        bool pretransformed = false, normal = false, color = false, specular = false;
        bool pointSize = false;
        bool shaderVertex = false; // the device's vertex shader
    };
    void ApplyStates(const DrawState& st, bool flip, const Layout& l);
    void ApplyStages(const DrawState& st, bool fixedFragment);
    void BindVertices(const DrawRecord& d, const DrawInput& in, const std::vector<Attribute>& attrs,
                      const Program* prog, int64_t first);

    SDL_Window* window_;
    SDL_GLContext ctx_;
    // The back buffer's size at creation; the window tells the size in use.
    [[maybe_unused]] uint32_t width_, height_;
    bool s3tc_ = false;
    bool fullScreen_ = false;
    std::unordered_map<uint64_t, GLuint> buffers_;
    std::unordered_map<uint64_t, Tex> textures_;
    std::unordered_map<uint64_t, std::vector<Attribute>> decls_;
    std::unordered_map<uint64_t, ShaderObject> shaders_;
    // Keyed by vertex id, then pixel id, with 0 for a stage left to the fixed functions. A
    // std::map keeps its elements in place, so the pointers ProgramFor returns survive later
    // insertions.
    std::map<std::pair<uint64_t, uint64_t>, Program> programs_;
    std::map<std::pair<uint32_t, uint32_t>, GLuint> depth_;
    std::array<GLuint, 8> samplers_{};
    GLuint upBuffer_ = 0, white_ = 0, readFbo_ = 0, drawFbo_ = 0;
    // The generic attributes switched on by the last draw, which the next BindVertices switches
    // off.
    std::vector<GLint> enabledArrays_;
    // The current draw's input, copied so that ApplyStates can read the target's size.
    DrawInput in_;
    // Keyed by the full source text, so passes with identical text share one shader.
    std::map<std::string, uint64_t> effectShaders_;
    uint64_t nextEffectId_ = kEffectIds;
};

GLRenderer::Program* GLRenderer::ProgramFor(uint64_t vs, uint64_t ps) {
    // Built-in programs are compiled at first use, through the same path as the device's shaders.
    if (IsBuiltin(vs) && !shaders_.count(vs)) ShaderCreated(vs, true, BuiltinSource(vs));
    auto key = std::make_pair(vs, ps);
    if (auto it = programs_.find(key); it != programs_.end())
        return it->second.object ? &it->second : nullptr;
    Program p;
    GLuint prog = glCreateProgram();
    // An id of 0 or a shader without an object is not attached; the compatibility profile then
    // runs the fixed functions for that stage.
    for (uint64_t id : {vs, ps}) {
        auto it = shaders_.find(id);
        if (id && it != shaders_.end() && it->second.object) {
            glAttachShader(prog, it->second.object);
            if (it->second.vertex) p.inputs = it->second.inputs;
        }
    }
    // Locations take effect at linking, so they must be bound before it. Register 3 is the
    // attribute named v3 at location 3, which lets BindVertices use register numbers directly.
    for (const auto& in : p.inputs)
        glBindAttribLocation(prog, GLuint(in[0]), ("v" + std::to_string(in[0])).c_str());
    glBindAttribLocation(prog, kSizeAttribute, "zorv_size");
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buf[2048];
        glGetProgramInfoLog(prog, sizeof buf, nullptr, buf);
        std::fprintf(stderr, "OpenGL program: %s\n", buf);
        ++shaderFailures;
        glDeleteProgram(prog);
        // The failure is remembered as an empty entry, so a bad pair is linked and reported once
        // and later lookups return null at once.
        programs_[key] = {};
        return nullptr;
    }
    p.object = prog;
    p.c = glGetUniformLocation(prog, "c");
    p.i = glGetUniformLocation(prog, "i");
    p.b = glGetUniformLocation(prog, "b");
    p.flip = glGetUniformLocation(prog, "zorv_flip");
    p.screen = glGetUniformLocation(prog, "zorv_screen");
    p.psize = glGetUniformLocation(prog, "zorv_psize");
    p.scale = glGetUniformLocation(prog, "zorv_scale");
    p.limits = glGetUniformLocation(prog, "zorv_limits");
    for (int s = 0; s < 8; ++s)
        p.samplers[s] = glGetUniformLocation(prog, ("s" + std::to_string(s)).c_str());
    return &(programs_[key] = p);
}

// Gives effect fragment programs an id of their own, so that they pass through ShaderCreated and
// ProgramFor like the device's shaders. A text that failed to compile keeps its id and is not
// tried again.
uint64_t GLRenderer::EffectShader(const std::string& glsl) {
    auto it = effectShaders_.find(glsl);
    if (it != effectShaders_.end()) return it->second;
    const uint64_t id = nextEffectId_++;
    ShaderCreated(id, false, glsl);
    effectShaders_[glsl] = id;
    return id;
}

// The effect's values by name: its floats, "stage<n>" for the texture of
// stage n, its own textures on the units after the eight stages.
void GLRenderer::ApplyEffect(const Program& p, const EffectProgram& e) {
    // The program must be in use already, because glUniform calls act on the current one.
    for (const EffectProgram::Floats& f : e.floats) {
        const GLint loc = glGetUniformLocation(p.object, f.name.c_str());
        // A name the program does not use has no location. The column test also guards the
        // division below against zero.
        if (loc < 0 || f.columns == 0 || f.columns > 4) continue;
        // The number of vectors, not of floats: 16 values in 4 columns are 4 vectors.
        const GLsizei n = GLsizei(f.values.size() / f.columns);
        switch (f.columns) {
        case 1:
            glUniform1fv(loc, n, f.values.data());
            break;
        case 2:
            glUniform2fv(loc, n, f.values.data());
            break;
        case 3:
            glUniform3fv(loc, n, f.values.data());
            break;
        default:
            glUniform4fv(loc, n, f.values.data());
            break;
        }
    }
    for (int s = 0; s < 8; ++s) {
        const GLint loc = glGetUniformLocation(p.object, ("stage" + std::to_string(s)).c_str());
        if (loc >= 0) glUniform1i(loc, s);
    }
    // Units 0 to 7 belong to the stages. A unit is used up just when the program knows the name.
    GLint unit = 8;
    for (const auto& [name, id] : e.textures) {
        const GLint loc = glGetUniformLocation(p.object, name.c_str());
        if (loc < 0) continue;
        auto it = textures_.find(id);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, it != textures_.end() ? it->second.name : white_);
        // With no sampler object bound, the texture's own filter and wrap settings apply.
        glBindSampler(GLuint(unit), 0);
        glUniform1i(loc, unit++);
    }
    // Other code binds textures on the active unit and expects it to be the first.
    glActiveTexture(GL_TEXTURE0);
}

// Sets the fixed-function state anew for each draw, as nothing tracks what the last one left. in_
// must be filled first, because the viewport depends on the target's size. Transform order
// matters: lights and clip planes are placed after the view matrix and before the world matrix.
void GLRenderer::ApplyStates(const DrawState& st, bool flip, const Layout& l) {
    const bool pretransformed = l.pretransformed && !l.shaderVertex;
    const bool shaderVertex = l.shaderVertex, hasNormal = l.normal, hasColor = l.color;
    auto rs = [&](uint32_t s) { return st.renderStates[s]; };

    // Culling: Direct3D's faces are clockwise on the screen; the rows of a
    // render target run top down in OpenGL's bottom-up space, which mirrors it.
    glFrontFace(flip ? GL_CCW : GL_CW);
    switch (rs(D3DRS_CULLMODE)) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        // The faces that are clockwise in Direct3D were declared the front ones above, so culling
        // clockwise removes the front.
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default:
        glDisable(GL_CULL_FACE);
        break;
    }
    const uint32_t fill = rs(D3DRS_FILLMODE);
    glPolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
    glShadeModel(rs(9) == 1 ? GL_FLAT : GL_SMOOTH);

    // Depth, blending, alpha test, colour writes.
    if (rs(D3DRS_ZENABLE)) {
        // With the test off OpenGL writes no depth either, whatever the depth mask says.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(Compare(rs(23)));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(rs(D3DRS_ZWRITEENABLE) ? GL_TRUE : GL_FALSE);
    if (rs(D3DRS_ALPHABLENDENABLE)) {
        glEnable(GL_BLEND);
        glBlendFunc(BlendFactor(rs(D3DRS_SRCBLEND)), BlendFactor(rs(D3DRS_DESTBLEND)));
        glBlendEquation(BlendOp(rs(171)));
        // The constant colour is read by the two constant blend factors, states 14 and 15 in
        // BlendFactor.
        const auto f = Color(rs(193));
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisable(GL_BLEND);
    }
    if (rs(D3DRS_ALPHATESTENABLE)) {
        glEnable(GL_ALPHA_TEST);
        // The reference is a byte, while OpenGL compares fractions: 128 becomes 0.502.
        glAlphaFunc(Compare(rs(25)), float(rs(24) & 0xFF) / 255.0f);
    } else {
        glDisable(GL_ALPHA_TEST);
    }
    const uint32_t cw = rs(168);
    // Bits 0 to 3 are red, green, blue and alpha, so 7 writes colour and keeps the target's alpha.
    glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);

    // Transforms. Direct3D's row-vector matrices are OpenGL's column-vector
    // ones in the same memory; a render target's rows flip the y axis.
    const D3DVIEWPORT9& vp = st.viewport;
    const float flipY = flip ? -1.0f : 1.0f;
    glMatrixMode(GL_PROJECTION);
    if (!pretransformed) {
        // Loaded before the projection, the flip is applied after it, since the matrix multiplied
        // last acts on the vertex first. The sign turns y over in clip space and leaves depth
        // alone.
        const float f[16] = {1, 0, 0, 0, 0, flipY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glLoadMatrixf(f);
        glMultMatrixf(&st.projection.m[0][0]);
    }
    glMatrixMode(GL_MODELVIEW);
    // OpenGL transforms light positions and clip planes by the modelview matrix of the moment they
    // are set. The world matrix is multiplied in further down; were it here already, lights would
    // move with each object.
    glLoadMatrixf(&st.view.m[0][0]);

    // Lights and clip planes are given in world space: set with the view alone.
    const bool lit = !pretransformed && !shaderVertex && rs(D3DRS_LIGHTING);
    if (lit) {
        glEnable(GL_LIGHTING);
        for (GLenum l = 0; l < 8; ++l) {
            auto it = st.lights.find(l);
            // A light that is not in the map counts as switched off; the GL light must be disabled
            // because the last draw may have used it.
            if (it == st.lights.end() || !it->second.enabled) {
                glDisable(GL_LIGHT0 + l);
                continue;
            }
            const D3DLIGHT9& L = it->second.light;
            const GLenum n = GL_LIGHT0 + l;
            glEnable(n);
            glLightfv(n, GL_DIFFUSE, &L.Diffuse.r);
            const float zero[4] = {0, 0, 0, 0};
            // OpenGL has no switch for specular light alone, so black stands for off, here and in
            // the material.
            glLightfv(n, GL_SPECULAR, rs(D3DRS_SPECULARENABLE) ? &L.Specular.r : zero);
            glLightfv(n, GL_AMBIENT, &L.Ambient.r);
            if (L.Type == D3DLIGHT_DIRECTIONAL) {
                // OpenGL's direction points at the light.
                const float p[4] = {-L.Direction.x, -L.Direction.y, -L.Direction.z, 0};
                glLightfv(n, GL_POSITION, p);
                // A point light may have used this slot before; these values remove its falloff.
                glLightf(n, GL_CONSTANT_ATTENUATION, 1);
                glLightf(n, GL_LINEAR_ATTENUATION, 0);
                glLightf(n, GL_QUADRATIC_ATTENUATION, 0);
            } else {
                const float p[4] = {L.Position.x, L.Position.y, L.Position.z, 1};
                glLightfv(n, GL_POSITION, p);
                glLightf(n, GL_SPOT_CUTOFF, 180);
                glLightf(n, GL_CONSTANT_ATTENUATION, L.Attenuation0);
                glLightf(n, GL_LINEAR_ATTENUATION, L.Attenuation1);
                glLightf(n, GL_QUADRATIC_ATTENUATION, L.Attenuation2);
            }
        }
        const D3DMATERIAL9& m = st.material;
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
        const float zero[4] = {0, 0, 0, 0};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR,
                     rs(D3DRS_SPECULARENABLE) ? &m.Specular.r : zero);
        // OpenGL rejects a shininess outside 0 to 128 and would keep the old value.
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(m.Power, 0.0f, 128.0f));
        const auto amb = Color(rs(D3DRS_AMBIENT));
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb.data());
        // The vertex colour stands for the material colours its sources name.
        const bool vc = hasColor && rs(D3DRS_COLORVERTEX);
        const bool diffuse = vc && rs(D3DRS_DIFFUSEMATERIALSOURCE) == D3DMCS_COLOR1;
        const bool ambient = vc && rs(147) == D3DMCS_COLOR1;
        if (diffuse || ambient) {
            // The tracked property is chosen before tracking is enabled, as enabling copies the
            // current colour into whichever property is named at that moment.
            glColorMaterial(GL_FRONT_AND_BACK, diffuse && ambient ? GL_AMBIENT_AND_DIFFUSE
                                               : diffuse          ? GL_DIFFUSE
                                                                  : GL_AMBIENT);
            glEnable(GL_COLOR_MATERIAL);
        } else {
            glDisable(GL_COLOR_MATERIAL);
        }
        if (rs(D3DRS_NORMALIZENORMALS))
            glEnable(GL_NORMALIZE);
        else
            glDisable(GL_NORMALIZE);
        // Without normals Direct3D lights nothing but the ambient part.
        if (!hasNormal) glNormal3f(0, 0, 0);
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
    }
    const uint32_t planes = pretransformed ? 0 : rs(D3DRS_CLIPPLANEENABLE);
    for (GLenum p = 0; p < 6; ++p) {
        // One bit per plane: a mask of 5 enables planes 0 and 2.
        if (planes & (1u << p)) {
            const GLdouble eq[4] = {st.clipPlanes[p][0], st.clipPlanes[p][1], st.clipPlanes[p][2],
                                    st.clipPlanes[p][3]};
            glClipPlane(GL_CLIP_PLANE0 + p, eq);
            glEnable(GL_CLIP_PLANE0 + p);
        } else {
            glDisable(GL_CLIP_PLANE0 + p);
        }
    }
    // Pre-transformed vertices go through their own vertex program.
    if (!pretransformed) glMultMatrixf(&st.world.m[0][0]);

    // Viewport: Direct3D's rows run top down.
    if (pretransformed)
        glViewport(0, 0, GLsizei(in_.target.width), GLsizei(in_.target.height));
    else
        glViewport(GLint(vp.X),
                   flip ? GLint(vp.Y) : GLint(in_.target.height) - GLint(vp.Y + vp.Height),
                   GLsizei(vp.Width), GLsizei(vp.Height));
    // Pre-transformed vertices already hold their final depth and pixel position, so the
    // viewport's depth range is not applied to them a second time.
    glDepthRange(pretransformed ? 0.0 : vp.MinZ, pretransformed ? 1.0 : vp.MaxZ);

    // Fog, per vertex from the eye distance (the table mode is left at none).
    const uint32_t fogMode =
        rs(D3DRS_FOGTABLEMODE) ? rs(D3DRS_FOGTABLEMODE) : rs(D3DRS_FOGVERTEXMODE);
    if (pretransformed && rs(D3DRS_FOGENABLE) && rs(D3DRS_FOGTABLEMODE) == D3DFOG_NONE &&
        l.specular) {
        // The vertices carry their fog factor in the specular alpha: linear
        // fog from 0 to 1 over one minus it gives it back.
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // The vertex program outputs 1 - alpha as the fog coordinate. For alpha 0.25 that is 0.75,
        // and the linear formula (1 - 0.75) / (1 - 0) gives 0.25 back, the share of the pixel's
        // own colour.
        glFogf(GL_FOG_START, 0);
        glFogf(GL_FOG_END, 1);
        const auto c = Color(rs(D3DRS_FOGCOLOR));
        glFogfv(GL_FOG_COLOR, c.data());
    } else if (rs(D3DRS_FOGENABLE) && fogMode != D3DFOG_NONE && !pretransformed) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, fogMode == D3DFOG_EXP    ? GL_EXP
                            : fogMode == D3DFOG_EXP2 ? GL_EXP2
                                                     : GL_LINEAR);
        glFogf(GL_FOG_START, Float(rs(D3DRS_FOGSTART)));
        glFogf(GL_FOG_END, Float(rs(D3DRS_FOGEND)));
        glFogf(GL_FOG_DENSITY, Float(rs(D3DRS_FOGDENSITY)));
        const auto c = Color(rs(D3DRS_FOGCOLOR));
        glFogfv(GL_FOG_COLOR, c.data());
        // Lets the fixed vertex stage take the eye distance instead of a fog coordinate from the
        // vertices. A vertex program writes the fog coordinate itself.
        glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
    } else {
        glDisable(GL_FOG);
    }

    // Point sprites and sizes.
    const float size = Float(rs(154));
    // std::clamp needs its lower bound not above the upper one; taking the larger of the two
    // limits ensures it. With a minimum of 1 and a maximum of 0, the size becomes 1.
    glPointSize(std::clamp(size, Float(rs(155)), std::max(Float(rs(155)), Float(rs(166)))));
    glPointParameterf(GL_POINT_SIZE_MIN, Float(rs(155)));
    glPointParameterf(GL_POINT_SIZE_MAX, Float(rs(166)));
    if (rs(D3DRS_POINTSCALEENABLE)) {
        // Direct3D scales by the viewport height; OpenGL's factors take it in.
        const float h2 = float(vp.Height) * float(vp.Height);
        const float att[3] = {Float(rs(D3DRS_POINTSCALE_A)) / h2,
                              Float(rs(D3DRS_POINTSCALE_B)) / h2,
                              Float(rs(D3DRS_POINTSCALE_C)) / h2};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
    } else {
        // A constant factor of 1 cancels the attenuation left by an earlier draw.
        const float att[3] = {1, 0, 0};
        glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, att);
    }
    if (rs(D3DRS_POINTSPRITEENABLE))
        glEnable(GL_POINT_SPRITE);
    else
        glDisable(GL_POINT_SPRITE);
}

// A texture argument of a stage as a combiner source and operand.
void StageArg(uint32_t arg, GLenum& source, GLenum& operand, bool alpha) {
    // The low four bits choose the source and the higher ones modify it. Sources without a case,
    // the current colour among them, read the previous unit's result.
    switch (arg & 0xF) {
    case D3DTA_DIFFUSE:
        source = GL_PRIMARY_COLOR;
        break;
    case D3DTA_TEXTURE:
        source = GL_TEXTURE;
        break;
    case 3:
        source = GL_CONSTANT;
        break; // the texture factor
    default:
        source = GL_PREVIOUS;
        break;
    }
    // 0x10 takes one minus the value and 0x20 spreads the alpha over all channels. The argument
    // 0x12 thus reads the texture colour inverted. The alpha half accepts just alpha operands, so
    // it uses them in either case.
    const bool complement = arg & 0x10, replicate = arg & 0x20;
    if (alpha || replicate)
        operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    else
        operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
}

// One half (colour or alpha) of a stage as a combiner.
void Combiner(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2, bool first) {
    // Writes to the active texture unit, which ApplyStages selects beforehand. The colour and
    // alpha halves have separate constants for the same jobs, gathered in the two tables.
    const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
    const GLenum src[3] = {GLenum(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB),
                           GLenum(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                           GLenum(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
    const GLenum opnd[3] = {GLenum(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                            GLenum(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                            GLenum(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
    // Sets one input of the combiner; the slot is its position in the formula of the chosen mode.
    auto arg = [&](int slot, uint32_t a) {
        GLenum s, o;
        StageArg(a, s, o, alpha);
        if (first && s == GL_PREVIOUS)
            s = GL_PRIMARY_COLOR; // the first stage's current is the diffuse
        glTexEnvi(GL_TEXTURE_ENV, src[slot], GLint(s));
        glTexEnvi(GL_TEXTURE_ENV, opnd[slot], GLint(o));
    };
    GLint mode = GL_MODULATE;
    float scale = 1;
    switch (op) {
    case D3DTOP_DISABLE: // alpha only: the alpha goes on unchanged
        mode = GL_REPLACE;
        arg(0, D3DTA_CURRENT);
        break;
    case D3DTOP_SELECTARG1:
        mode = GL_REPLACE;
        arg(0, arg1);
        break;
    case 3:
        mode = GL_REPLACE;
        arg(0, arg2);
        break; // select argument 2
    case D3DTOP_MODULATE4X:
        // The cases fall through on purpose: 4x sets 2 and doubles it to 4, 2x doubles the initial
        // 1 to 2, plain modulate keeps 1. OpenGL accepts the scales 1, 2 and 4 and no others.
        scale = 2;
        [[fallthrough]];
    case D3DTOP_MODULATE2X:
        scale *= 2;
        [[fallthrough]];
    case D3DTOP_MODULATE:
        mode = GL_MODULATE;
        arg(0, arg1);
        arg(1, arg2);
        break;
    case D3DTOP_ADD:
    case 11:
        mode = GL_ADD;
        arg(0, arg1);
        arg(1, arg2);
        break; // add, add smooth
    case 9:
        scale = 2;
        [[fallthrough]]; // add signed 2x
    case 8:
        // Computes arg1 + arg2 - 0.5; the 2x form entered above doubles the result through the
        // scale.
        mode = GL_ADD_SIGNED;
        arg(0, arg1);
        arg(1, arg2);
        break;
    case 10:
        mode = GL_SUBTRACT;
        arg(0, arg1);
        arg(1, arg2);
        break;
    case 12:
    case 13:
    case 14:
    case 16: { // blend by the diffuse, texture, factor or current alpha
        mode = GL_INTERPOLATE;
        arg(0, arg1);
        arg(1, arg2);
        const uint32_t by = op == 12   ? D3DTA_DIFFUSE
                            : op == 13 ? D3DTA_TEXTURE
                            : op == 14 ? 3
                                       : D3DTA_CURRENT;
        // The result is arg1 * f + arg2 * (1 - f). Adding 0x20 makes f the alpha in the colour
        // half as well; with an alpha of 0.25, a quarter comes from arg1 and the rest from arg2.
        arg(2, by | 0x20);
        break;
    }
    case 24:
        mode = GL_DOT3_RGBA;
        arg(0, arg1);
        arg(1, arg2);
        break;
    default:
        mode = GL_MODULATE;
        arg(0, arg1);
        arg(1, arg2);
        break;
    }
    glTexEnvi(GL_TEXTURE_ENV, combine, mode);
    // Set even when it is 1, or a doubling from an earlier draw would remain on this unit.
    glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

void GLRenderer::ApplyStages(const DrawState& st, bool fixedFragment) {
    // False when a fragment program shades. The loop still binds textures and samplers for that
    // program and merely leaves the combiners off.
    bool on = fixedFragment;
    for (uint32_t s = 0; s < 8; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        const auto& ts = st.stageStates[s];
        // Once off, the later stages stay off whatever their own operation says: modulate,
        // disable, modulate enables unit 0 alone.
        if (on && ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) on = false; // the stages end here
        GLuint name = white_;
        if (auto it = textures_.find(st.textures[s]); it != textures_.end()) name = it->second.name;
        glBindTexture(GL_TEXTURE_2D, name);
        const auto& ss = st.samplerStates[s];
        // A sampler object overrides the texture's own settings, so one texture can be filtered
        // differently in two stages. There is one per stage, rewritten at each draw.
        const GLuint smp = samplers_[s];
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, Address(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, Address(ss[D3DSAMP_ADDRESSV]));
        // Filter kinds above linear, such as anisotropic, are treated as linear.
        const bool magLinear = ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        const uint32_t mip = ss[D3DSAMP_MIPFILTER];
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        // OpenGL joins the filter within a level and the one between levels in one value. Linear
        // with point mipmaps becomes GL_LINEAR_MIPMAP_NEAREST; with no mipmap filter, level 0
        // alone is sampled.
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER,
                            mip == D3DTEXF_NONE ? (minLinear ? GL_LINEAR : GL_NEAREST)
                            : mip == D3DTEXF_POINT
                                ? (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                : (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR));
        glBindSampler(s, smp);
        if (!on) {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // The texture factor, which StageArg's source 3 reads as the unit's constant.
        const auto f = Color(st.renderStates[60]);
        glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f.data());
        Combiner(false, ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2], s == 0);
        Combiner(true, ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2], s == 0);
        // Makes a point sprite run its own coordinates from 0 to 1 across the point instead of
        // using the vertex's single coordinate.
        glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE,
                  st.renderStates[D3DRS_POINTSPRITEENABLE] ? 1 : 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

void GLRenderer::BindVertices(const DrawRecord& d, const DrawInput& in,
                              const std::vector<Attribute>& attrs, const Program* prog,
                              int64_t first) {
    // Arrays enabled for an earlier draw would still be read, with pointers that belong to other
    // buffers, so everything is switched off before this draw's attributes are set.
    for (GLint a : enabledArrays_)
        glDisableVertexAttribArray(GLuint(a));
    enabledArrays_.clear();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
    for (int u = 0; u < 8; ++u) {
        glClientActiveTexture(GL_TEXTURE0 + u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    // Vertices without colours take these values: white diffuse and black specular. They are set
    // at each draw since a colour array leaves the current colour undefined.
    glColor4f(1, 1, 1, 1);
    glSecondaryColor3f(0, 0, 0);

    const bool fromMemory = d.fromMemory;
    if (fromMemory) {
        glBindBuffer(GL_ARRAY_BUFFER, upBuffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.vertexData.size()), d.vertexData.data(),
                     GL_STREAM_DRAW);
    }
    // Vertices passed in memory come without a stride, so it follows from the size: 96 bytes for 3
    // vertices are 32 each. This needs the data to hold exactly vertexCount vertices. Zero
    // vertices give 0 rather than a division by zero.
    const uint32_t upStride = d.vertexCount ? uint32_t(d.vertexData.size() / d.vertexCount) : 0;
    const auto& tci = d.state.stageStates;
    for (const Attribute& a : attrs) {
        uint32_t stride = upStride;
        uintptr_t base = 0;
        if (!fromMemory) {
            const StreamBinding& sb = d.state.streams[a.stream];
            auto it = buffers_.find(sb.buffer);
            if (it == buffers_.end()) continue;
            glBindBuffer(GL_ARRAY_BUFFER, it->second);
            stride = sb.stride;
            // The first vertex is folded into the pointers, which lets glDrawArrays start at 0.
            // With stream offset 64, first vertex 10 and stride 32 the base is 384; an attribute
            // at offset 12 is then read from 396.
            base = uintptr_t(sb.offset) + uintptr_t(std::max<int64_t>(first, 0)) * sb.stride;
        }
        // With a buffer bound, OpenGL takes the pointer argument as a byte offset into it, not as
        // an address.
        const void* ptr = reinterpret_cast<const void*>(base + a.offset);
        // GL_BGRA in place of the component count makes OpenGL swap red and blue. It is valid for
        // normalized unsigned bytes, which both sources of bgra attributes use.
        const GLint size = a.bgra ? GL_BGRA : a.size;
        // A translated vertex shader reads numbered attributes. The built-in programs declare no
        // such inputs and read the conventional arrays, like the fixed stage.
        if (prog && !prog->inputs.empty()) {
            for (const auto& input : prog->inputs) {
                // A shader that asks for a position also accepts a pre-transformed one; other
                // usages must match exactly, and the index in both cases.
                if (input[1] != a.usage && !(input[1] == kPosition && a.usage == kPositionT))
                    continue;
                if (input[2] != a.index) continue;
                glEnableVertexAttribArray(GLuint(input[0]));
                glVertexAttribPointer(GLuint(input[0]), size, a.type, a.normalized, GLsizei(stride),
                                      ptr);
                enabledArrays_.push_back(input[0]);
            }
            continue;
        }
        switch (a.usage) {
        case kPosition:
        case kPositionT:
            glEnableClientState(GL_VERTEX_ARRAY);
            // A pre-transformed position keeps its rhw for its vertex program.
            glVertexPointer(a.size, a.type, GLsizei(stride), ptr);
            break;
        case kPointSize:
            // The location is there just when the program reads zorv_limits, which marks the
            // built-in point size program. Elsewhere the per-vertex size is not passed on.
            if (prog && prog->limits >= 0) {
                glEnableVertexAttribArray(kSizeAttribute);
                glVertexAttribPointer(kSizeAttribute, 1, a.type, GL_FALSE, GLsizei(stride), ptr);
                enabledArrays_.push_back(GLint(kSizeAttribute));
            }
            break;
        case kNormal:
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(a.type, GLsizei(stride), ptr);
            break;
        case kColor:
            if (a.index == 0) {
                glEnableClientState(GL_COLOR_ARRAY);
                glColorPointer(size, a.type, GLsizei(stride), ptr);
            } else if (a.index == 1) {
                glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
                // In BGRA form the fourth byte comes along, and the pre-transformed program reads
                // its fog factor from that alpha.
                glSecondaryColorPointer(a.bgra ? GL_BGRA : 3, a.type, GLsizei(stride), ptr);
            }
            break;
        case kTexCoord:
            // Each stage reads the coordinate set its index names.
            for (int u = 0; u < 8; ++u) {
                // The set number is in the low 16 bits; the bits above it choose generated
                // coordinates and are masked off. Several stages may name the same set, so the
                // loop does not stop at the first match.
                if ((tci[u][D3DTSS_TEXCOORDINDEX] & 0xFFFF) != a.index) continue;
                glClientActiveTexture(GL_TEXTURE0 + u);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(a.size, a.type, GLsizei(stride), ptr);
            }
            glClientActiveTexture(GL_TEXTURE0);
            break;
        default:
            break;
        }
    }
    (void)in;
}

void GLRenderer::Draw(const DrawRecord& d, const DrawInput& in) {
    MakeCurrent();
    // Must come before ApplyStates, which reads the target's size from this copy.
    in_ = in;
    const DrawState& st = d.state;
    const std::vector<Attribute>* attrs = nullptr;
    std::vector<Attribute> fvfAttrs;
    // A declaration is preferred; without elements, or with an unknown declaration, the FVF
    // describes the vertices. fvfAttrs lives in this scope because attrs may point to it until the
    // draw is done.
    if (in.elements) {
        auto it = decls_.find(st.vertexDeclaration);
        if (it != decls_.end()) attrs = &it->second;
    }
    if (!attrs) {
        fvfAttrs = FromFVF(st.fvf);
        attrs = &fvfAttrs;
    }
    Layout l;
    for (const Attribute& a : *attrs) {
        l.pretransformed |= a.usage == kPositionT;
        l.normal |= a.usage == kNormal;
        l.color |= a.usage == kColor && a.index == 0;
        l.specular |= a.usage == kColor && a.index == 1;
        l.pointSize |= a.usage == kPointSize;
    }
    // True for a texture target. The same flag turns the projection, the front face, the viewport
    // and the built-in screen transform, which have to agree.
    const bool flip = !in.target.backBuffer();
    BindTarget(in.target, GL_FRAMEBUFFER);

    // The vertex stage: the device's shader, one of our own programs where
    // the fixed-function stage differs from Direct3D's, or the fixed one.
    l.shaderVertex = st.vertexShader && shaders_.count(st.vertexShader);
    uint64_t vertexStage = l.shaderVertex ? st.vertexShader : 0;
    // Pre-transformed positions must bypass the matrices. The point size program is used with
    // lighting off alone, because it passes the vertex colour on unlit.
    if (!l.shaderVertex && l.pretransformed)
        vertexStage = kBuiltinPretransformed;
    else if (!l.shaderVertex && l.pointSize && !st.renderStates[D3DRS_LIGHTING])
        vertexStage = kBuiltinPointSize;
    uint64_t pixelStage = st.pixelShader;
    if (in.effect) {
        // An effect pass shades with its own program.
        pixelStage = EffectShader(in.effect->glsl);
        if (!l.shaderVertex)
            vertexStage = l.pretransformed ? kBuiltinPretransformed : kBuiltinTransformed;
    }
    Program* prog = nullptr;
    // May be null after a failed link; the draw then goes on with the fixed functions.
    if (vertexStage || pixelStage) prog = ProgramFor(vertexStage, pixelStage);
    ApplyStates(st, flip, l);
    // The combiners are set up whenever no fragment program will run, which includes a pair that
    // failed to link.
    ApplyStages(st, !(prog && pixelStage));
    if (vertexStage)
        glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    else
        glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (prog) {
        glUseProgram(prog->object);
        const DeviceState& ds = *in.device;
        // Uploads the whole constant files of the vertex stage, 256 float vectors and 16 each of
        // integers and booleans, when the program declares them.
        if (prog->c >= 0) glUniform4fv(prog->c, 256, ds.vsConstantsF.data());
        if (prog->i >= 0) glUniform4iv(prog->i, 16, ds.vsConstantsI.data());
        if (prog->b >= 0) glUniform1iv(prog->b, 16, ds.vsConstantsB.data());
        if (prog->flip >= 0) glUniform1f(prog->flip, flip ? -1.0f : 1.0f);
        if (prog->screen >= 0) {
            // Pixel positions of the target to clip space: Direct3D's pixel
            // centres are whole numbers, OpenGL's halves.
            const float W = float(in.target.width), H = float(in.target.height);
            // Scale first, offset last. On a back buffer of 640 by 480, pixel (0, 0) maps to (-1 +
            // 1/640, 1 - 1/480), the centre of the top left pixel; without the half-pixel shift,
            // quads would sample between texels. For a texture target the y scale is positive and
            // row 0 lies at the bottom.
            glUniform4f(prog->screen, 2.0f / W, flip ? 2.0f / H : -2.0f / H, -1.0f + 1.0f / W,
                        flip ? -1.0f + 1.0f / H : 1.0f - 1.0f / H);
        }
        auto rs = [&](uint32_t k) { return Float(st.renderStates[k]); };
        // The same guard as in ApplyStates: the upper limit may not be below the lower one, or
        // std::clamp is undefined.
        const float minSize = rs(155), maxSize = std::max(rs(155), rs(166));
        if (prog->psize >= 0) glUniform1f(prog->psize, std::clamp(rs(154), minSize, maxSize));
        if (prog->scale >= 0)
            glUniform4f(prog->scale, st.renderStates[D3DRS_POINTSCALEENABLE] ? 1.0f : 0.0f,
                        rs(D3DRS_POINTSCALE_A), rs(D3DRS_POINTSCALE_B), rs(D3DRS_POINTSCALE_C));
        if (prog->limits >= 0)
            glUniform3f(prog->limits, float(st.viewport.Height), minSize, maxSize);
        // Sampler s reads unit s, where ApplyStages bound the texture of that stage.
        for (int s = 0; s < 8; ++s)
            if (prog->samplers[s] >= 0) glUniform1i(prog->samplers[s], s);
        if (in.effect) ApplyEffect(*prog, *in.effect);
    } else {
        glUseProgram(0);
    }

    const GLenum mode = Primitive(d.type);
    if (d.indexed) {
        auto it = buffers_.find(st.indices);
        if (it == buffers_.end()) return;
        // The first vertex is 0 because the draw call below adds the base vertex to each index
        // itself.
        BindVertices(d, in, *attrs, prog, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it->second);
        const GLenum type = in.indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // Here vertexCount is the number of indices, and the pointer is a byte offset into the
        // index buffer: start index 100 with 2-byte indices is 200.
        glDrawElementsBaseVertex(
            mode, GLsizei(d.vertexCount), type,
            reinterpret_cast<const void*>(uintptr_t(d.startIndex) * in.indexSize),
            d.baseVertexIndex);
    } else {
        // Vertices from memory begin at 0 in the upload buffer; otherwise BindVertices moves the
        // pointers to the start vertex.
        BindVertices(d, in, *attrs, prog, d.fromMemory ? 0 : int64_t(d.startVertex));
        glDrawArrays(mode, 0, GLsizei(d.vertexCount));
    }
    glUseProgram(0);
}

} // namespace

uint64_t ShaderFailures() {
    return shaderFailures;
}

// Takes effect for renderers made afterwards, since the constructor reads the flag once; existing
// renderers and their textures keep their way of storing blocks.
void SetDecodeBlockFormats(bool on) {
    decodeBlocks = on;
}

// Returns null with the reason in why on failure. The steps depend on each other: display mode,
// then context attributes, then the context, which must be current before GLRenderer is
// constructed.
std::shared_ptr<Renderer> MakeRenderer(HWND window, const D3DPRESENT_PARAMETERS& pp,
                                       std::string& why) {
    SDL_Window* w = window ? static_cast<SDL_Window*>(window->NativeWindow()) : nullptr;
    if (!w) {
        why = "the window is not a window of the display";
        return nullptr;
    }
    if (!pp.Windowed) {
        SDL_DisplayMode want{};
        want.w = int(pp.BackBufferWidth);
        want.h = int(pp.BackBufferHeight);
        want.refresh_rate = int(pp.FullScreen_RefreshRateInHz);
        SDL_DisplayMode got{};
        // SDL offers the nearest mode that is at least as large, so the size is compared
        // afterwards: asking for 800 by 600 and getting 1024 by 768 is refused. A different
        // refresh rate is accepted.
        if (!SDL_GetClosestDisplayMode(SDL_GetWindowDisplayIndex(w), &want, &got) ||
            got.w != want.w || got.h != want.h) {
            why = "the display has no such mode";
            return nullptr;
        }
        // The mode has to be set before the switch, as SDL uses the window's stored mode when it
        // enters full screen.
        SDL_SetWindowDisplayMode(w, &got);
        SDL_SetWindowSize(w, want.w, want.h);
        if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0) {
            why = SDL_GetError();
            return nullptr;
        }
    }
    // Attributes count for contexts created after them. The compatibility profile is required:
    // matrices, lights, combiners and client arrays do not exist in the core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, pp.EnableAutoDepthStencil ? 24 : 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, pp.EnableAutoDepthStencil ? 8 : 0);
    SDL_GLContext ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        why = std::string("no OpenGL context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(w, ctx);
    // Immediate presentation turns off waiting for the display's refresh; the other intervals wait
    // for one refresh per swap.
    SDL_GL_SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(w, &dw, &dh);
    // The drawable is measured in pixels and may differ from the requested back buffer, in which
    // case the window is resized to it.
    if (uint32_t(dw) != pp.BackBufferWidth || uint32_t(dh) != pp.BackBufferHeight)
        SDL_SetWindowSize(w, int(pp.BackBufferWidth), int(pp.BackBufferHeight));
    auto r = std::make_shared<GLRenderer>(w, ctx, pp.BackBufferWidth, pp.BackBufferHeight);
    r->SetFullScreen(!pp.Windowed);
    return r;
}

} // namespace platform::d3d9::gl
