/*
 * Turns each SDL display into one Direct3D adapter record. SdlDisplayAdapters starts SDL's video
 * subsystem, fills a record from DefaultAdapter, passes the display's modes through ModesFromSdl
 * and lets ProbeOpenGL replace capabilities with what a real context reports. The probe runs on a
 * hidden window that is destroyed before the next display is tried. ShadersLink and SampleCounts
 * issue GL calls themselves, so they need the context that ProbeOpenGL has just made current.
 */
#include "platform/d3d9/SdlAdapters.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "platform/win/Text.h"

namespace platform::d3d9 {

namespace {

// Shaders of the form the game's pixel shaders take once translated:
// texture reads, constants and arithmetic.
const char* const kVertexShader = "#version 110\n"
                                  "varying vec2 uv;\n"
                                  "void main() {\n"
                                  "    uv = gl_MultiTexCoord0.xy;\n"
                                  "    gl_Position = ftransform();\n"
                                  "}\n";
const char* const kPixelShader =
    "#version 110\n"
    "uniform sampler2D t0;\n"
    "uniform sampler2D t1;\n"
    "uniform vec4 c[8];\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    vec4 r0 = texture2D(t0, uv) * c[0];\n"
    "    vec4 r1 = texture2D(t1, uv + c[1].xy);\n"
    "    r0.rgb = mix(r0.rgb, r1.rgb, c[2].x) + dot(r1.rgb, c[3].rgb);\n"
    "    gl_FragColor = clamp(r0 * r1.a + c[4], 0.0, 1.0);\n"
    "}\n";

// Needs a current GL context, because on some platforms the addresses belong to it. A name that
// SDL cannot resolve comes back as null.
template <class F> F Proc(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

// Builds one real program from the two sample shaders and keeps only the verdict; the GL objects
// it makes are deleted before it returns.
bool ShadersLink() {
    auto createShader = Proc<PFNGLCREATESHADERPROC>("glCreateShader");
    auto shaderSource = Proc<PFNGLSHADERSOURCEPROC>("glShaderSource");
    auto compileShader = Proc<PFNGLCOMPILESHADERPROC>("glCompileShader");
    auto getShaderiv = Proc<PFNGLGETSHADERIVPROC>("glGetShaderiv");
    auto createProgram = Proc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    auto attachShader = Proc<PFNGLATTACHSHADERPROC>("glAttachShader");
    auto linkProgram = Proc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    auto getProgramiv = Proc<PFNGLGETPROGRAMIVPROC>("glGetProgramiv");
    auto deleteShader = Proc<PFNGLDELETESHADERPROC>("glDeleteShader");
    auto deleteProgram = Proc<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
    // Checked before any object is created, so this early return has nothing to clean up.
    if (!createShader || !shaderSource || !compileShader || !getShaderiv || !createProgram ||
        !attachShader || !linkProgram || !getProgramiv || !deleteShader || !deleteProgram)
        return false;
    // Gives 0 on a failed compile, after deleting the shader. GL does not use 0 as a shader name,
    // so callers can test the result as a flag.
    auto compile = [&](GLenum kind, const char* text) -> GLuint {
        const GLuint s = createShader(kind);
        shaderSource(s, 1, &text, nullptr);
        compileShader(s);
        GLint ok = 0;
        getShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            deleteShader(s);
            return 0;
        }
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint ps = compile(GL_FRAGMENT_SHADER, kPixelShader);
    GLint linked = 0;
    if (vs && ps) {
        const GLuint prog = createProgram();
        attachShader(prog, vs);
        attachShader(prog, ps);
        linkProgram(prog);
        // The status has to be read while the program still exists. Deleting the program then
        // detaches both shaders, so the deletes below free them at once instead of only marking
        // them.
        getProgramiv(prog, GL_LINK_STATUS, &linked);
        deleteProgram(prog);
    }
    // Each is tested by itself, since one shader may have compiled while the other failed.
    if (vs) deleteShader(vs);
    if (ps) deleteShader(ps);
    return linked != 0;
}

// The sample counts the driver lists for RGBA8 render buffers; without the
// query, the powers of two up to its largest count.
std::vector<uint32_t> SampleCounts() {
    std::vector<uint32_t> counts;
    GLint max = 0;
    // A context that does not know this enum leaves max at 0, and the fallback loop below then
    // adds nothing.
    glGetIntegerv(GL_MAX_SAMPLES, &max);
    // Drops an error left by the line above, which would otherwise be taken for a failure of the
    // query below.
    glGetError();
    auto query = Proc<PFNGLGETINTERNALFORMATIVPROC>("glGetInternalformativ");
    GLint n = 0;
    if (query) {
        query(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &n);
        if (glGetError() != GL_NO_ERROR) n = 0;
    }
    if (n > 0) {
        // GL_NUM_SAMPLE_COUNTS gave the length, so the buffer is sized before GL_SAMPLES fills it.
        // Only counts from 2 to 16 are kept: a list of 32, 8, 4, 1 ends as 4, 8.
        std::vector<GLint> listed(n);
        query(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, n, listed.data());
        for (GLint s : listed)
            if (s >= 2 && s <= 16) counts.push_back(uint32_t(s));
    } else {
        // A maximum of 8 gives 2, 4, 8; a maximum of 6 gives 2, 4.
        for (GLint s = 2; s <= std::min<GLint>(max, 16); s *= 2)
            counts.push_back(uint32_t(s));
    }
    // std::unique drops only neighbouring equals, so the sort must come first.
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// What an OpenGL context on the display tells: pixel shaders, multisample
// types and the limits of the capabilities.
void ProbeOpenGL(int display, HeadlessAdapter& a) {
    // Cleared before anything can fail: without a window or context the adapter reports no pixel
    // shaders and no multisampling, while its other limits keep the values it came with.
    a.caps.PixelShaderVersion = 0;
    a.multisampleTypes.clear();
    SDL_Window* w = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED_DISPLAY(display),
                                     SDL_WINDOWPOS_UNDEFINED_DISPLAY(display), 16, 16,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!w) return;
    // SDL makes a new context current, which the GL calls in this block rely on.
    if (SDL_GLContext ctx = SDL_GL_CreateContext(w)) {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        // atoi stops at the first dot, so "4.6.0" gives 4. A string that does not begin with a
        // number gives 0 and skips the shader test.
        const int major = version ? std::atoi(version) : 0;
        if (major >= 2 && ShadersLink()) a.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        a.multisampleTypes = SampleCounts();
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        if (size > 0) a.caps.MaxTextureWidth = a.caps.MaxTextureHeight = uint32_t(size);
        GLint lights = 0;
        glGetIntegerv(GL_MAX_LIGHTS, &lights);
        // Capped at 8 however many the driver reports. Like the other limits here, it replaces the
        // default only when the query gave a positive value.
        if (lights > 0) a.caps.MaxActiveLights = uint32_t(std::min(lights, 8));
        GLfloat points[2] = {0, 0};
        glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, points);
        if (points[1] > 0) a.caps.MaxPointSize = points[1];
        glGetError();
        SDL_GL_DeleteContext(ctx);
    }
    SDL_DestroyWindow(w);
}

} // namespace

// The 60 Hz substitution happens before duplicates are dropped, so 1920x1080 at rate 0 and at rate
// 60 become a single entry.
std::vector<D3DDISPLAYMODE> ModesFromSdl(const std::vector<SdlModeInfo>& modes) {
    std::vector<D3DDISPLAYMODE> out;
    for (const SdlModeInfo& m : modes) {
        if (m.bytesPerPixel != 4 || m.width <= 0 || m.height <= 0) continue;
        out.push_back({uint32_t(m.width), uint32_t(m.height),
                       uint32_t(m.refreshRate > 0 ? m.refreshRate : 60), D3DFMT_X8R8G8B8});
    }
    auto key = [](const D3DDISPLAYMODE& m) {
        return std::make_tuple(m.Width, m.Height, m.RefreshRate);
    };
    std::sort(out.begin(), out.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool SdlDisplayAdapters(std::vector<HeadlessAdapter>& adapters, std::string& why) {
    adapters.clear();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = std::string("SDL's video subsystem did not start: ") + SDL_GetError();
        return false;
    }
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        HeadlessAdapter a = DefaultAdapter();
        const char* name = SDL_GetDisplayName(d);
        // A display without a name is called by its index, as in "Display 0".
        a.description = platform::Utf8ToCp1251(name ? name : "Display " + std::to_string(d));
        std::vector<SdlModeInfo> sdl;
        for (int i = 0, n = SDL_GetNumDisplayModes(d); i < n; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(d, i, &m) == 0)
                sdl.push_back({m.w, m.h, m.refresh_rate, int(SDL_BYTESPERPIXEL(m.format))});
        }
        a.modes = ModesFromSdl(sdl);
        SDL_DisplayMode desk{};
        if (SDL_GetDesktopDisplayMode(d, &desk) == 0) {
            // The byte count is given as 4 outright, so the desktop mode passes the filter
            // whatever its pixel format; only an empty size can leave cur without an entry.
            const auto cur = ModesFromSdl({{desk.w, desk.h, desk.refresh_rate, 4}});
            if (!cur.empty()) a.currentMode = cur[0];
            // A display that lists no modes (SDL finds none through RandR at
            // times) can still show its desktop mode.
            if (a.modes.empty() && !cur.empty()) a.modes = cur;
        }
        ProbeOpenGL(d, a);
        adapters.push_back(std::move(a));
    }
    // SDL counts subsystem starts, so this balances the start above and leaves video running for a
    // caller that had started it already.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Also reached when SDL returns a negative display count, as the loop then does not run.
    if (adapters.empty()) {
        why = "SDL knows no display";
        return false;
    }
    return true;
}

} // namespace platform::d3d9
