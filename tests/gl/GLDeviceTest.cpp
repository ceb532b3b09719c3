// The OpenGL backend on a real (virtual) display: the same device calls as
// the headless backend, with the same call log, and the pixels they draw,
// read back through a system-memory twin of the back buffer. Pixels are
// sampled with a tolerance: the software rasteriser may round differently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9GL.h"
#include "platform/d3d9/D3D9Headless.h"
#include "platform/d3dx9/D3DXEffect.h"
#include "platform/d3dx9/ShaderText.h"
#include "platform/image/ImageFile.h"
#include "platform/win/Backend.h"
#include "platform/win/SdlWindow.h"
#include "platform/win/Window.h"
#include "support/ShownDevice.h"

#include <SDL2/SDL.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

using namespace platform::d3d9;

namespace {

constexpr uint32_t kW = 320, kH = 240;
// Red 0x20, green 0x30 and blue 0x40 differ from one another by more than Near's default tolerance
// of 12, so a result with swapped channels does not pass for the clear colour.
constexpr uint32_t kClear = 0xFF203040;

struct Px {
    int r, g, b;
};
// Alpha is dropped, so every comparison through Near looks at colour only; the top byte of a pixel
// read back has no influence on a result.
Px Split(uint32_t c) {
    return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}
int Brightness(uint32_t c) {
    const Px p = Split(c);
    return p.r + p.g + p.b;
}
::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol = 12) {
    const Px a = Split(got), b = Split(want);
    // Each channel has to lie within the tolerance by itself; a large error in one is not evened
    // out by the other two. With tol 12, red 0x20 accepts 0x14 to 0x2C.
    if (std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol)
        return ::testing::AssertionSuccess();
    char buf[96];
    std::snprintf(buf, sizeof buf, "pixel %08X, wanted %08X within %d", got, want, tol);
    return ::testing::AssertionFailure() << buf;
}

// Render states are 32-bit integers, and the float ones, such as the fog distances, are passed as
// the bits of the float: 2.0f goes in as 0x40000000, not as 2. The memcpy copies the bits without
// an aliasing cast.
uint32_t FBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The fields stand in the order the vertex format prescribes and without gaps, 28 bytes in all,
// because sizeof(TLVertex) is the stride of the draws. A change here needs the same change in
// kTLFVF.
struct TLVertex { // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kTLFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Eight floats, 32 bytes. The same layout is named by 0x112 both when the vertex buffer is made
// and in SetFVF, so the three have to change together.
struct ModelVertex { // XYZ | NORMAL | TEX1 (0x112)
    float x, y, z, nx, ny, nz, u, v;
};

// A device of one backend on a window of that backend.
class Device : public testsupport::ShownDevice {
public:
    // The backend is a process-wide choice and has to be forced before Make creates the window and
    // the device. A failure is only noted in `ok`, since a constructor returns nothing; the user
    // of the class checks it before drawing.
    explicit Device(platform::DisplayBackend backend) {
        platform::ForceDisplayBackend(backend);
        ok = Make(kW, kH, "zorv device test", "zorv");
        if (ok) dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf());
    }
    // The surface goes before its device and the device before the Direct3D object. After that the
    // process-wide choice returns to headless, even if another Device on OpenGL is still alive;
    // whoever holds such a one has to force OpenGL again.
    ~Device() {
        back.Reset();
        dev.Reset();
        d3d.Reset();
        platform::ForceDisplayBackend(platform::DisplayBackend::Headless);
    }

    // The pixels of a render target through a system-memory twin.
    std::vector<uint32_t> Read(IDirect3DSurface9* rt = nullptr) {
        if (!rt) rt = back.Get();
        D3DSURFACE_DESC d{};
        rt->GetDesc(&d);
        D3DRef<IDirect3DTexture9> twin;
        // GetRenderTargetData copies only between surfaces of the same size and format, with the
        // destination in system memory, so the twin is made from the target's own description.
        dev->CreateTexture(d.Width, d.Height, 1, 0, d.Format, D3DPOOL_SYSTEMMEM,
                           twin.ReleaseAndGetAddressOf());
        D3DRef<IDirect3DSurface9> s;
        twin->GetSurfaceLevel(0, s.ReleaseAndGetAddressOf());
        EXPECT_EQ(dev->GetRenderTargetData(rt, s.Get()), D3D_OK);
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(s->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // The result is packed without padding, while the locked surface may have a Pitch larger
        // than Width * 4; hence the copy row by row. Four bytes per pixel are assumed, which holds
        // for the X8R8G8B8 targets of these tests.
        std::vector<uint32_t> px(size_t(d.Width) * d.Height);
        for (uint32_t y = 0; y < d.Height; ++y)
            std::memcpy(&px[size_t(y) * d.Width], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                        d.Width * 4);
        s->UnlockRect();
        // At has no other way to know the row length, so it fits the pixels of the latest Read.
        // After reading a target of another width, older pixel vectors can no longer be looked up
        // through it.
        width = d.Width;
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, uint32_t x, uint32_t y) const {
        return px[size_t(y) * width + x];
    }

    // Builds a one-level managed texture: `argb` is asked for every texel, the 32-bit colours are
    // encoded into the format `f`, and the encoded rows are copied into the locked level. Callers
    // can therefore state colours as ARGB whatever the format stores.
    D3DRef<IDirect3DTexture9> Texture(uint32_t w, uint32_t h, D3DFORMAT f,
                                      const std::function<uint32_t(uint32_t, uint32_t)>& argb) {
        D3DRef<IDirect3DTexture9> t;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, f, D3DPOOL_MANAGED, t.ReleaseAndGetAddressOf()),
                  D3D_OK);
        std::vector<uint32_t> px(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                px[size_t(y) * w + x] = argb(x, y);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(platform::image::EncodeFromArgb(f, px, w, h, bytes));
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
        const uint32_t pitch = platform::image::LevelPitch(f, w);
        // Block formats store one row of data for four rows of texels, rounded up. An 8 x 8
        // texture thus has (8 + 3) / 4 = 2 rows in a block format and 8 in the others. Source and
        // destination have their own pitches, so rows are copied singly.
        const uint32_t rows = platform::image::IsBlockFormat(f) ? (h + 3) / 4 : h;
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &bytes[size_t(y) * pitch],
                        pitch);
        t->UnlockRect(0);
        return t;
    }

    // A screen-space rectangle in one colour through stage 0's diffuse or texture.
    void Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f) {
        // The corners run top left, top right, bottom left, bottom right, which makes the strip
        // clockwise on the screen and keeps it under Direct3D's default culling. An rhw of 1 means
        // no perspective. Whether the colour or the texture shows depends on the stage states the
        // caller has set.
        const TLVertex v[4] = {{x0, y0, z, 1, color, 0, 0},
                               {x1, y0, z, 1, color, 1, 0},
                               {x0, y1, z, 1, color, 0, 1},
                               {x1, y1, z, 1, color, 1, 1}};
        dev->SetFVF(kTLFVF);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TLVertex)), D3D_OK);
    }

    D3DRef<IDirect3DSurface9> back;
    bool ok = false;
    uint32_t width = kW;
};

// With ZORV_GL_SNAPSHOTS set to a folder, the pixels a test reads are also
// written there as PNG files, for a person to look at.
void Snapshot(const std::vector<uint32_t>& px, uint32_t w, const char* name) {
    const char* dir = std::getenv("ZORV_GL_SNAPSHOTS");
    if (!dir) return;
    std::vector<uint8_t> rgb;
    // Alpha is left out, so the picture shows the colours even where the target's top byte is
    // zero. The height follows from the pixel count divided by the width.
    for (uint32_t c : px) {
        rgb.push_back(uint8_t(c >> 16));
        rgb.push_back(uint8_t(c >> 8));
        rgb.push_back(uint8_t(c));
    }
    const std::string file = std::string(dir) + "/" + name + ".png";
    stbi_write_png(file.c_str(), int(w), int(px.size() / w), 3, rgb.data(), int(w) * 3);
}

// The call log with object numbers taken out, which differ between runs.
std::vector<std::string> Normalised() {
    std::vector<std::string> r;
    static const std::regex id("#[0-9]+");
    // Just the number goes: "#12" becomes "#". The order of the calls and the rest of their text,
    // arguments included, stay part of the comparison.
    for (const std::string& t : CallTexts())
        r.push_back(std::regex_replace(t, id, "#"));
    return r;
}

// The unit box of 24 vertices, each face wound clockwise seen from outside.
void Box(std::vector<ModelVertex>& v, std::vector<uint16_t>& idx) {
    // One outward normal per face. Six faces of four vertices and six indices give the 24 vertices
    // and 36 indices, that is 12 triangles, that DrawScene passes to its draw call. Faces share no
    // vertices because each needs its own normal and texture coordinates.
    const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& f : n) {
        // The two other axes span the face.
        float u[3] = {0, 0, 0}, w[3] = {0, 0, 0};
        // u runs across the face and w up it. For the faces along x these are z and y, for those
        // along y they are x and z, for those along z they are x and y.
        if (f[0] != 0)
            u[2] = 1, w[1] = 1;
        else if (f[1] != 0)
            u[0] = 1, w[2] = 1;
        else
            u[0] = 1, w[1] = 1;
        const uint16_t base = uint16_t(v.size());
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        // A corner is the normal plus or minus each axis, so the box reaches from -1 to 1. For the
        // normal (0, 0, -1) the corner (-1, 1) gives the position (-1, 1, -1) and the texture
        // coordinates (0, 0), the top left of the texture.
        for (const auto& c : corners) {
            ModelVertex mv{};
            mv.x = f[0] + c[0] * u[0] + c[1] * w[0];
            mv.y = f[1] + c[0] * u[1] + c[1] * w[1];
            mv.z = f[2] + c[0] * u[2] + c[1] * w[2];
            mv.nx = f[0], mv.ny = f[1], mv.nz = f[2];
            mv.u = (c[0] + 1) / 2, mv.v = (1 - c[1]) / 2;
            v.push_back(mv);
        }
        // Two triangles that share the diagonal between corners 1 and 2.
        uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
        const ModelVertex &a = v[base], &b = v[base + 1], &c = v[base + 2];
        const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z},
                    e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const float cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        // The cross product of two edges is compared with the outward normal. Face (0, 0, -1)
        // gives (0, 0, -4), product 4, and keeps its order. Face (0, 0, 1) gives the same vector,
        // product -4, so both triangles are turned to 0 2 1 and 1 2 3. Without this, half the
        // faces would be culled from outside and show their insides.
        if (cr[0] * f[0] + cr[1] * f[1] + cr[2] * f[2] < 0) {
            std::swap(tri[1], tri[2]);
            std::swap(tri[3], tri[4]);
        }
        // The indices count within the face; base moves them to the face's own four vertices in
        // the shared list.
        for (uint16_t t : tri)
            idx.push_back(uint16_t(base + t));
    }
}

constexpr uint32_t kCheckA = 0xFFFFFFFF, kCheckB = 0xFF2040FF;

// The scene both backends draw: a cleared frame; a lit box textured with a
// checker through the material and a directional light; a blended quad;
// then a second frame of fogged quads at two distances.
void DrawScene(Device& d) {
    IDirect3DDevice9* dev = d.dev.Get();
    // The log starts empty here, so the calls that made the device are not part of what the two
    // backends are compared on.
    ClearCallLog();
    // Frame 1.
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);

    std::vector<ModelVertex> v;
    std::vector<uint16_t> idx;
    Box(v, idx);
    D3DRef<IDirect3DVertexBuffer9> vb;
    D3DRef<IDirect3DIndexBuffer9> ib;
    dev->CreateVertexBuffer(uint32_t(v.size() * sizeof v[0]), D3DUSAGE_WRITEONLY, 0x112,
                            D3DPOOL_MANAGED, vb.ReleaseAndGetAddressOf());
    dev->CreateIndexBuffer(uint32_t(idx.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                           D3DPOOL_MANAGED, ib.ReleaseAndGetAddressOf());
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof v[0]);
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, idx.data(), idx.size() * 2);
    ib->Unlock();
    D3DRef<IDirect3DTexture9> checker =
        d.Texture(64, 64, D3DFMT_X8R8G8B8, [](uint32_t x, uint32_t y) {
            // Squares of 16 texels, four by four. Texel (16, 0) has the sum 1 and is blue; (16,
            // 16) has the sum 2 and is white again.
            return ((x / 16 + y / 16) % 2) ? kCheckB : kCheckA;
        });

    D3DXMATRIX world, view, proj;
    D3DXMatrixIdentity(&world);
    // The eye stands to the right of the box, above it and on its negative z side, so the front
    // face at z = -1 and the right face at x = 1 are both in view. The pixel checks rely on this.
    const D3DXVECTOR3 eye(2.2f, 1.8f, -4.0f), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 0.9f, float(kW) / kH, 0.5f, 50.0f);
    dev->SetTransform(D3DTS_WORLD, &world);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATERIAL9 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    dev->SetMaterial(&m);
    // This is the only light the right face gets: the light's direction is at right angles to its
    // normal, so its diffuse part is zero, while the front face takes the full light.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF303030);
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1, 1, 1, 1};
    l.Direction = {0, 0, 1}; // straight onto the front face, along the right one
    l.Range = 9999;
    dev->SetLight(0, &l);
    dev->LightEnable(0, true);
    dev->SetRenderState(D3DRS_LIGHTING, 1);
    dev->SetTexture(0, checker.Get());
    // Texture times lit vertex colour, so the checker shows the shading of each face. The pixel
    // test needs both: the two colours on the front and the darker right face.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetFVF(0x112);
    dev->SetStreamSource(0, vb.Get(), 0, sizeof(ModelVertex));
    dev->SetIndices(ib.Get());
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12), D3D_OK);

    // The blended quad: half-transparent red over the clear colour.
    dev->SetTexture(0, nullptr);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Blending uses the alpha that the stage gives out, so alpha has to be selected from the
    // vertex as well as colour. That brings the 0x80 of the quad's colour to SRCALPHA, about one
    // half.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d.Quad(20, 20, 80, 60, 0x80FF0000);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev->EndScene();
}

void DrawFog(Device& d) {
    IDirect3DDevice9* dev = d.dev.Get();
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
    D3DXMATRIX id, proj;
    D3DXMatrixIdentity(&id);
    D3DXMatrixPerspectiveFovLH(&proj, 1.2f, float(kW) / kH, 0.5f, 100.0f);
    // With identity world and view, a vertex's z is its distance from the eye, so the fog can be
    // worked out directly from the z of the quads.
    dev->SetTransform(D3DTS_WORLD, &id);
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    // The quads below list their bottom corners first, which makes them counter-clockwise on the
    // screen; the default culling would drop them.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Fog as the fog objects set it: linear vertex fog, no table fog.
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    // Linear fog leaves (end - z) / (end - start) of the colour. At z = 4 that is 26 / 28, about
    // 0.93; at z = 20 it is 10 / 28, about 0.36. White over green fog thus keeps a red of about
    // 237 near and 91 far.
    dev->SetRenderState(D3DRS_FOGSTART, FBits(2.0f));
    dev->SetRenderState(D3DRS_FOGEND, FBits(30.0f));
    struct V {
        float x, y, z;
        uint32_t c;
    };
    // Two white quads side by side: the left near, the right far, both
    // filling the same part of the screen's height.
    for (float z : {4.0f, 20.0f}) {
        // Size and offset grow with z, so the projection evens them out: the near quad spans x -2
        // to -1 at z 4, the far one 2 to 7 at z 20. On the 320-pixel screen they land at about
        // columns 72 to 116 and 178 to 221, where the test samples them.
        const float s = z * 0.25f, x = z == 4.0f ? -z * 0.5f : z * 0.1f;
        const V q[4] = {{x, -s, z, 0xFFFFFFFF},
                        {x + s, -s, z, 0xFFFFFFFF},
                        {x, s, z, 0xFFFFFFFF},
                        {x + s, s, z, 0xFFFFFFFF}};
        dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V)), D3D_OK);
    }
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    dev->EndScene();
}

class GLDevice : public ::testing::Test {
protected:
    // Headless state is cleared before the device is made, and the log after it, so a test begins
    // without the calls of creation. The backend is asserted because these tests would mean little
    // if another one had been chosen in OpenGL's place.
    void SetUp() override {
        ResetHeadless();
        gl = std::make_unique<Device>(platform::DisplayBackend::OpenGL);
        ASSERT_EQ(platform::ChosenDisplayBackend(), platform::DisplayBackend::OpenGL)
            << platform::DisplayBackendText();
        ASSERT_TRUE(gl->ok) << "no OpenGL device";
        ClearCallLog();
    }
    void TearDown() override {
        // The device goes first: its destructor still makes releases and switches the backend, and
        // the headless state is reset only once that is done.
        gl.reset();
        ResetHeadless();
    }
    std::unique_ptr<Device> gl;
};

} // namespace

TEST_F(GLDevice, TheSceneGivesTheSameCallLogAsHeadlessAndItsPixels) {
    DrawScene(*gl);
    // Taken before Read, which makes device calls of its own (a texture, a copy, locks). A log
    // taken later would hold calls that the headless run below does not make.
    const std::vector<std::string> glLog = Normalised();
    std::vector<uint32_t> px = gl->Read();
    Snapshot(px, kW, "scene");
    gl->dev->Present(nullptr, nullptr, nullptr, nullptr);
    {
        // The same calls on the headless backend give the same log.
        Device headless(platform::DisplayBackend::Headless);
        ASSERT_TRUE(headless.ok);
        DrawScene(headless);
        EXPECT_EQ(Normalised(), glLog);
    }
    ASSERT_EQ(platform::ChosenDisplayBackend(), platform::DisplayBackend::Headless);
    // The destructor of the headless device in the block above has left headless chosen. The
    // OpenGL device is still in use below, so its backend is chosen again first.
    platform::ForceDisplayBackend(platform::DisplayBackend::OpenGL);

    // The clear colour in the corners.
    for (auto [x, y] : {std::pair{2u, 2u}, {kW - 3, 2u}, {2u, kH - 3}, {kW - 3, kH - 3}})
        EXPECT_TRUE(Near(gl->At(px, x, y), kClear)) << x << ", " << y;

    // The front face (lit head-on) left of the centre, the right face (lit
    // only by the ambient light) right of it: both checker colours on the
    // front, and the front brighter.
    int frontA = 0, frontB = 0, front = 0, right = 0, nFront = 0, nRight = 0;
    // Two sample areas of 60 rows around the centre: 40 columns on the front face and 20 on the
    // right one, 2400 and 1200 pixels. Sums are divided by their own counts before they are
    // compared.
    for (uint32_t y = kH / 2 - 30; y < kH / 2 + 30; ++y) {
        for (uint32_t x = kW / 2 - 50; x < kW / 2 - 10; ++x) {
            const uint32_t c = gl->At(px, x, y);
            // The wider tolerance takes in pixels where filtering or shading shifts the colour a
            // little. White and the blue differ by 223 in red, so no pixel can count for both.
            if (Near(c, kCheckA, 40)) ++frontA;
            if (Near(c, kCheckB, 40)) ++frontB;
            front += Brightness(c);
            ++nFront;
        }
        for (uint32_t x = kW / 2 + 25; x < kW / 2 + 45; ++x) {
            right += Brightness(gl->At(px, x, y));
            ++nRight;
        }
    }
    EXPECT_GT(frontA, 50);
    EXPECT_GT(frontB, 50);
    EXPECT_GT(front / nFront, 2 * (right / nRight));
    EXPECT_FALSE(Near(gl->At(px, kW / 2 + 35, kH / 2), kClear)) << "the right face is drawn";

    // The blended quad: half its red, half the clear colour.
    const uint32_t mixed = 0xFF000000u | uint32_t(0.5 * 255 + 0.5 * 0x20) << 16 |
                           uint32_t(0.5 * 0x30) << 8 | uint32_t(0.5 * 0x40);
    // The expected colour is red 127.5 + 16 = 143, green 24 and blue 32, or 0xFF8F1820. The
    // tolerance of 6 leaves room for 0x80 being slightly more than half.
    EXPECT_TRUE(Near(gl->At(px, 50, 40), mixed, 6));

    // Fog: the far quad is nearer the fog's green than the near one.
    DrawFog(*gl);
    px = gl->Read();
    Snapshot(px, kW, "fog");
    const uint32_t nearPx = gl->At(px, kW / 2 - 60, kH / 2),
                   farPx = gl->At(px, kW / 2 + 20, kH / 2);
    EXPECT_FALSE(Near(nearPx, kClear)) << "the near quad is drawn";
    EXPECT_FALSE(Near(farPx, kClear)) << "the far quad is drawn";
    // By the linear fog formula about 237 against 91, so a margin of 60 holds on a rasteriser that
    // rounds differently. Green is 255 in both white and fog and stays high at any distance; red
    // tells how much fog there is.
    EXPECT_GT(Split(nearPx).r, Split(farPx).r + 60);
    EXPECT_GT(Split(farPx).g, 200);
    EXPECT_LT(Split(nearPx).r, 255 - 10) << "the near quad is fogged a little";
}

TEST_F(GLDevice, CullModesKeepDirect3DsClockwiseFrontFacesOnBackBufferAndTarget) {
    IDirect3DDevice9* dev = gl->dev.Get();
    D3DRef<IDirect3DTexture9> rtTex;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 rtTex.ReleaseAndGetAddressOf()),
              D3D_OK);
    D3DRef<IDirect3DSurface9> rt;
    rtTex->GetSurfaceLevel(0, rt.ReleaseAndGetAddressOf());
    // A triangle clockwise on the screen: top left, top right, bottom left.
    const TLVertex tri[3] = {{10, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {110, 10, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                             {10, 110, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetFVF(kTLFVF);
    // The mode names the winding that is removed, so the clockwise triangle stays under CCW, goes
    // under CW, and stays under NONE.
    const struct {
        D3DCULL mode;
        bool drawn;
    } cases[] = {{D3DCULL_CCW, true}, {D3DCULL_CW, false}, {D3DCULL_NONE, true}};
    // OpenGL counts rows from the bottom, and turning a picture over also turns its winding over.
    // The back buffer and a texture target are therefore both tried with every mode, and have to
    // agree.
    for (IDirect3DSurface9* target : {gl->back.Get(), rt.Get()}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.mode) + (target == rt.Get() ? " on the target" : ""));
            ASSERT_EQ(dev->SetRenderTarget(0, target), D3D_OK);
            dev->BeginScene();
            // Black again for each case; otherwise the triangle of the case before would still be
            // there when this one draws nothing.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            dev->SetRenderState(D3DRS_CULLMODE, c.mode);
            dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(TLVertex));
            dev->EndScene();
            const std::vector<uint32_t> px = gl->Read(target);
            // Inside the triangle near its right angle, and outside it.
            EXPECT_EQ(Near(gl->At(px, 20, 20), 0xFFFFFFFF), c.drawn);
            // The long edge runs along x + y = 120: (20, 20) lies well inside it, (100, 100) well
            // outside.
            EXPECT_TRUE(Near(gl->At(px, 100, 100), 0xFF000000));
            if (c.drawn) {
                // Pixel centres are whole numbers: the edge at x = 10 starts there.
                EXPECT_TRUE(Near(gl->At(px, 10, 50), 0xFFFFFFFF));
                EXPECT_TRUE(Near(gl->At(px, 9, 50), 0xFF000000));
            }
        }
    }
    // The target's rows come back top first, and drawn as a texture it stands
    // the right way up; StretchRect copies it the right way up too.
    dev->SetRenderTarget(0, gl->back.Get());
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetTexture(0, rtTex.Get());
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    gl->Quad(0, 0, float(kW), float(kH), 0xFFFFFFFF);
    dev->EndScene();
    std::vector<uint32_t> px = gl->Read();
    EXPECT_TRUE(Near(gl->At(px, 20, 20), 0xFFFFFFFF));
    // Together the two points tell an upside-down picture: turned over, row 20 would come from row
    // 219, below the triangle and black, and row 200 from row 39, which is white.
    EXPECT_TRUE(Near(gl->At(px, 20, 200), 0xFF000000));
    dev->SetTexture(0, nullptr);
    // Blue is neither of the colours expected below, so a StretchRect that copied nothing would
    // not pass on the picture left from the draw before.
    dev->ColorFill(gl->back.Get(), nullptr, 0xFF0000FF);
    ASSERT_EQ(dev->StretchRect(rt.Get(), nullptr, gl->back.Get(), nullptr, D3DTEXF_POINT), D3D_OK);
    px = gl->Read();
    EXPECT_TRUE(Near(gl->At(px, 20, 20), 0xFFFFFFFF));
    EXPECT_TRUE(Near(gl->At(px, 20, 200), 0xFF000000));
    // Locks of default-pool render targets are refused, as on the headless backend.
    D3DLOCKED_RECT lr{};
    EXPECT_EQ(rt->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(gl->back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
}

TEST_F(GLDevice, EveryTextureFormatOfTheTextureManagerDrawsItsColour) {
    // Set in each round below, since the fixture's device is replaced there and a pointer taken
    // now would dangle.
    IDirect3DDevice9* dev = nullptr;
    // Everything is blended over black, so `shown` is the texel's colour times its alpha.
    // 0x80FF8000 has an alpha of about one half: red 0xFF becomes 0x80 and green 0x80 becomes
    // 0x40. The tolerance is wider where a format keeps fewer bits for a channel.
    const struct {
        D3DFORMAT format;
        uint32_t texel, shown; // the colour written, the colour drawn over black
        int tol;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0x80FF8000, 0xFF804000, 8}, // blended by its alpha
        {D3DFMT_X8R8G8B8, 0x00FF8000, 0xFFFF8000, 8}, // no alpha: opaque
        {D3DFMT_R8G8B8, 0xFF10C0F0, 0xFF10C0F0, 8},
        {D3DFMT_R5G6B5, 0xFFFF8000, 0xFFFF8000, 10},
        {D3DFORMAT(26), 0x80FF8800, 0xFF804400, 12}, // A4R4G4B4
        {D3DFORMAT(25), 0xFF00FF00, 0xFF00FF00, 10}, // A1R5G5B5
        {D3DFORMAT(28), 0x80FFFFFF, 0xFF000000, 8},  // A8: black, half covering black
        {D3DFORMAT(50), 0xFF808080, 0xFF808080, 8},  // L8
        {D3DFMT_DXT1, 0xFFFF0000, 0xFFFF0000, 12},
        {D3DFORMAT(MakeFourCC('D', 'X', 'T', '3')), 0xFF0000FF, 0xFF0000FF, 12},
        {D3DFORMAT(MakeFourCC('D', 'X', 'T', '5')), 0x800000FF, 0xFF000080, 12},
    };
    for (bool decode : {false, true}) {
        // Block formats through S3TC, then decoded on upload.
        gl::SetDecodeBlockFormats(decode);
        // The new Device is built before the assignment destroys the old one, whose destructor
        // then chooses headless. So headless is the chosen backend from here on, although this
        // device was made on OpenGL; the next round's constructor forces OpenGL again.
        gl = std::make_unique<Device>(platform::DisplayBackend::OpenGL);
        ASSERT_TRUE(gl->ok);
        dev = gl->dev.Get();
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        for (const auto& c : cases) {
            // The other formats do not depend on the switch, so the second round draws the block
            // formats alone.
            if (decode && !platform::image::IsBlockFormat(c.format)) continue;
            SCOPED_TRACE(std::to_string(uint32_t(c.format)) + (decode ? " decoded" : ""));
            // All texels have one colour, so neither filtering nor the block encoding mixes it
            // with a neighbour, and one pixel in the middle of the quad is enough.
            D3DRef<IDirect3DTexture9> t =
                gl->Texture(8, 8, c.format, [&](uint32_t, uint32_t) { return c.texel; });
            dev->BeginScene();
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            dev->SetTexture(0, t.Get());
            gl->Quad(0, 0, 64, 64, 0xFFFFFFFF);
            // The texture is released at the end of this round; the stage lets go of it first.
            dev->SetTexture(0, nullptr);
            dev->EndScene();
            const std::vector<uint32_t> px = gl->Read();
            EXPECT_TRUE(Near(gl->At(px, 32, 32), c.shown, c.tol));
        }
    }
    // The switch belongs to the process, not to the device, and would carry over into later tests.
    gl::SetDecodeBlockFormats(false);
}

TEST_F(GLDevice, ShadersAndDeclarationsWithSeveralStreamsDraw) {
    IDirect3DDevice9* dev = gl->dev.Get();
    // A failed assembly is recorded with its messages and the test goes on: ASSERT macros need a
    // function that returns void, and this one returns the code.
    auto assemble = [](const char* text) {
        std::vector<uint32_t> code;
        std::string messages;
        EXPECT_TRUE(platform::shader::Assemble(text, "test", code, messages)) << messages;
        return code;
    };
    // Positions in stream 0, colours in stream 1; the vertex shader scales
    // by its constants, the pixel shader modulates a texture by the colour.
    const std::vector<uint32_t> vsCode =
        assemble("vs_1_1\ndcl_position v0\ndcl_color v1\ndcl_texcoord v2\n"
                 "m4x4 oPos, v0, c0\nmul oD0, v1, c4\nmov oT0, v2\n");
    const std::vector<uint32_t> psCode = assemble("ps_1_1\ntex t0\nmul r0, t0, v0\n");
    const std::vector<uint32_t> ps2Code =
        assemble("ps_2_0\ndef c0, 0, 1, 0, 1\ndcl t0.xy\nmov oC0, c0\n");
    D3DRef<IDirect3DVertexShader9> vs;
    D3DRef<IDirect3DPixelShader9> ps, ps2;
    ASSERT_EQ(dev->CreateVertexShader(vsCode.data(), vs.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(psCode.data(), ps.ReleaseAndGetAddressOf()), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(ps2Code.data(), ps2.ReleaseAndGetAddressOf()), D3D_OK);
    // Each entry starts with its stream and its byte offset. Stream 1 holds the colour at 0 and
    // the texture coordinates at 4, the layout of CT, whose 12 bytes are the stride set below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, 2, 0, 0, 0},  // float3 position
                                          {1, 0, 4, 0, 10, 0}, // colour
                                          {1, 4, 1, 0, 5, 0},  // float2 texcoord
                                          D3DDECL_END()};
    D3DRef<IDirect3DVertexDeclaration9> decl;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, decl.ReleaseAndGetAddressOf()), D3D_OK);
    // A quad over the middle of clip space.
    const float pos[4][3] = {
        {-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
    struct CT {
        uint32_t c;
        float u, v;
    } ct[4] = {{0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 1, 0}, {0xFFFFFFFF, 0, 1}, {0xFFFFFFFF, 1, 1}};
    D3DRef<IDirect3DVertexBuffer9> s0, s1;
    // The vertex format is 0 because the declaration, not the buffer, describes the layout.
    dev->CreateVertexBuffer(sizeof pos, 0, 0, D3DPOOL_MANAGED, s0.ReleaseAndGetAddressOf());
    dev->CreateVertexBuffer(sizeof ct, 0, 0, D3DPOOL_MANAGED, s1.ReleaseAndGetAddressOf());
    void* p;
    s0->Lock(0, 0, &p, 0);
    std::memcpy(p, pos, sizeof pos);
    s0->Unlock();
    s1->Lock(0, 0, &p, D3DLOCK_DISCARD);
    std::memcpy(p, ct, sizeof ct);
    s1->Unlock();
    D3DRef<IDirect3DTexture9> tex =
        gl->Texture(4, 4, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) { return 0xFF80FF40u; });
    // Twenty floats fill five registers: c0 to c3 are the identity matrix, which leaves the
    // positions as they are, and c4 is (1, 0.5, 1, 1), which halves the green of the vertex
    // colour.
    const float c[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0.5f, 1, 1};

    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetVertexDeclaration(decl.Get());
    dev->SetStreamSource(0, s0.Get(), 0, 12);
    dev->SetStreamSource(1, s1.Get(), 0, sizeof(CT));
    dev->SetVertexShader(vs.Get());
    dev->SetVertexShaderConstantF(0, c, 5);
    dev->SetTexture(0, tex.Get());
    // The same geometry under two pixel shaders. The first gives 0x80, 0xFF * 0.5 = 0x80 and 0x40;
    // the second ignores texture and colour and puts out its own constant, green, which shows that
    // the shader was really exchanged.
    for (IDirect3DPixelShader9* shader : {ps.Get(), ps2.Get()}) {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        dev->SetPixelShader(shader);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        dev->EndScene();
        const std::vector<uint32_t> px = gl->Read();
        // The texture (0x80FF40) times the colour scaled by c4 (1, 0.5, 1).
        EXPECT_TRUE(Near(gl->At(px, kW / 2, kH / 2), shader == ps.Get() ? 0xFF808040 : 0xFF00FF00));
        // The quad covers half of clip space each way, columns 80 to 240 and rows 60 to 180, so
        // this pixel keeps the clear colour.
        EXPECT_TRUE(Near(gl->At(px, 10, 10), 0xFF000000));
    }
    // Integer and boolean constants: a loop counted by i0 and a branch on b0.
    const std::vector<uint32_t> vs2Code = assemble(
        "vs_2_0\ndcl_position v0\nm4x4 oPos, v0, c0\nmov r0, c8\nrep i0\n"
        "add r0, r0, c5\nendrep\nif b0\nmov r0.y, c6.y\nendif\nmov r0.w, c6.w\nmov oD0, r0\n");
    D3DRef<IDirect3DVertexShader9> vs2;
    ASSERT_EQ(dev->CreateVertexShader(vs2Code.data(), vs2.ReleaseAndGetAddressOf()), D3D_OK);
    // c5 is (0.25, 0, 0, 0), the step of the loop; c6 is (0, 1, 0, 1), the green of the branch and
    // the alpha; c8 is zero, the start value. The matrix in c0 to c3 stays from the draws before.
    const float more[16] = {0.25f, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    dev->SetVertexShaderConstantF(5, more, 2);
    dev->SetVertexShaderConstantF(8, more + 8, 1);
    // Without a pixel shader the fixed stages take over, and selecting the diffuse colour shows
    // oD0 of the vertex shader unchanged.
    dev->SetPixelShader(nullptr);
    dev->SetTexture(0, nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetVertexShader(vs2.Get());
    // Three loops add 0.25 to red three times, 0.75 or 0xBF, and the branch sets green to 1:
    // 0xFFBFFF00. One loop without the branch leaves 0.25, or 0x40, and no green: 0xFF400000.
    for (const auto& [loops, branch, want] : {std::tuple{3, 1, 0xFFBFFF00u}, {1, 0, 0xFF400000u}}) {
        const int32_t ic[4] = {loops, 0, 0, 0}, bc[1] = {branch};
        dev->SetVertexShaderConstantI(0, ic, 1);
        dev->SetVertexShaderConstantB(0, bc, 1);
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        dev->EndScene();
        const std::vector<uint32_t> px = gl->Read();
        EXPECT_TRUE(Near(gl->At(px, kW / 2, kH / 2), want)) << loops << " loops, branch " << branch;
    }
    dev->SetVertexShader(nullptr);
    dev->SetPixelShader(nullptr);
}

TEST(GLDisplay, AdaptersAndModesComeFromTheDisplayAndFullScreenNeedsOneOfThem) {
    // This test has no fixture, so it forces OpenGL itself and goes back to headless at its end.
    platform::ForceDisplayBackend(platform::DisplayBackend::OpenGL);
    ASSERT_EQ(platform::ChosenDisplayBackend(), platform::DisplayBackend::OpenGL);
    D3DRef<IDirect3D9> d3d = D3DRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    ASSERT_GE(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STRNE(id.Description, "");
    D3DDISPLAYMODE current{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &current), D3D_OK);
    const uint32_t n = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GE(n, 1u);
    bool listed = false;
    for (uint32_t i = 0; i < n; ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        EXPECT_GT(m.RefreshRate, 0u);
        // Several modes may share a size and differ in refresh rate; it is enough that one of them
        // has the size of the current mode.
        listed |= m.Width == current.Width && m.Height == current.Height;
    }
    EXPECT_TRUE(listed) << "the current mode is among the modes";

    // Tries to make a full-screen device of the given size and hands back the result, so one
    // helper serves both the mode that exists and the one that does not. It draws only if the
    // device was made.
    auto fullScreen = [&](uint32_t w, uint32_t h) {
        std::unique_ptr<platform::MainWindow> win = platform::NewMainWindow();
        platform::WindowCreateParams wp;
        wp.caption = "full screen";
        wp.style = platform::WS_POPUP;
        wp.width = int(w);
        wp.height = int(h);
        EXPECT_TRUE(win->Create(wp));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = w;
        pp.BackBufferHeight = h;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 2;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = false;
        pp.hDeviceWindow = win.get();
        pp.EnableAutoDepthStencil = true;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        // Declared after the window and therefore destroyed before it, so the device does not
        // outlive the window it presents to.
        D3DRef<IDirect3DDevice9> dev;
        const HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, win.get(), 0x44, &pp,
                                             dev.ReleaseAndGetAddressOf());
        if (hr == D3D_OK) {
            // The full-screen back buffer is the mode's size and draws.
            dev->BeginScene();
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
            dev->EndScene();
            D3DRef<IDirect3DSurface9> back;
            dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.ReleaseAndGetAddressOf());
            D3DSURFACE_DESC d{};
            back->GetDesc(&d);
            EXPECT_EQ(d.Width, w);
            dev->Present(nullptr, nullptr, nullptr, nullptr);
        }
        return hr;
    };
    EXPECT_EQ(fullScreen(current.Width, current.Height), D3D_OK);
    // Sixteen more each way is a size taken to be no mode of the display, and full screen accepts
    // listed modes only.
    EXPECT_NE(fullScreen(current.Width + 16, current.Height + 16), D3D_OK);
    d3d.Reset();
    platform::ForceDisplayBackend(platform::DisplayBackend::Headless);
}

TEST(GLWindow, ClosingFocusAndMinimisingReachTheWindowProcedure) {
    platform::ForceDisplayBackend(platform::DisplayBackend::OpenGL);
    // The window procedure below writes into this list by reference, so it is declared before the
    // window and outlives it.
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    std::unique_ptr<platform::MainWindow> w = platform::NewMainWindow();
    ASSERT_NE(dynamic_cast<platform::SdlWindow*>(w.get()), nullptr);
    platform::WindowCreateParams wp;
    wp.caption = "pump";
    wp.style = platform::WS_SYSMENU;
    wp.width = 200;
    wp.height = 150;
    wp.proc = [&](uint32_t msg, uintptr_t wparam, intptr_t) -> intptr_t {
        got.push_back({msg, wparam});
        return 0;
    };
    ASSERT_TRUE(w->Create(wp));
    SDL_Window* sw = static_cast<SDL_Window*>(w->NativeWindow());
    ASSERT_TRUE(sw);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(sw, &cw, &ch);
    // The parameters give the outer size; the style's frame takes 6 from the width and 28 from the
    // height, which leaves 194 by 122.
    EXPECT_EQ(cw, 200 - 6); // the client area: less the frame of the style
    EXPECT_EQ(ch, 150 - 28);
    // Creating and showing a window brings messages of its own. They are pumped and thrown away so
    // that the list starts with what the test sends.
    w->PumpMessages();
    got.clear();
    // The system's events as SDL hands them on.
    auto push = [&](uint8_t event) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        // The event names this window by its SDL number, as the system's own events do.
        e.window.windowID = SDL_GetWindowID(sw);
        e.window.event = event;
        SDL_PushEvent(&e);
    };
    // A key takes another way than the window events: it does not appear among the expected
    // messages but waits in the window's input list, which is read at the end.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&key);
    // Losing the focus gives two messages, WM_ACTIVATE with 0 and WM_KILLFOCUS; each of the other
    // three gives one. Four window events therefore make the five messages of `want`, in the order
    // they were pushed.
    push(SDL_WINDOWEVENT_FOCUS_LOST);
    push(SDL_WINDOWEVENT_MINIMIZED);
    push(SDL_WINDOWEVENT_RESTORED);
    push(SDL_WINDOWEVENT_CLOSE);
    w->PumpMessages();
    const std::vector<std::pair<uint32_t, uintptr_t>> want = {
        {platform::WM_ACTIVATE, 0},
        {platform::WM_KILLFOCUS, 0},
        {platform::WM_ACTIVATE, 0x10000}, // minimised
        {platform::WM_ACTIVATE, 1},
        {platform::WM_DESTROY, 0}};
    // Events SDL adds of its own (focus, exposure) may come first; ours keep their order.
    std::vector<std::pair<uint32_t, uintptr_t>> tail(
        got.end() - std::ptrdiff_t(std::min(got.size(), want.size())), got.end());
    // Only the last five messages are compared. The min keeps the start of the tail inside the
    // list when fewer arrived, and the comparison then fails normally.
    EXPECT_EQ(tail, want);
    // The close request ended the window itself, but the object lives on and still hands out the
    // key that arrived before it.
    EXPECT_FALSE(w->Exists());
    const std::vector<platform::InputEvent> input = w->TakeInputEvents();
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(input[0].kind, platform::InputEvent::KeyDown);
    EXPECT_EQ(input[0].key, int(SDL_SCANCODE_A));
    platform::ForceDisplayBackend(platform::DisplayBackend::Headless);
}

TEST_F(GLDevice, PreTransformedVerticesAndPointSizesFollowDirect3D) {
    IDirect3DDevice9* dev = gl->dev.Get();
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

    // rhw: a quad whose right edge is four times as far interpolates its
    // texture coordinates for perspective; 60 % across it is still in the
    // texture's dark left half.
    D3DRef<IDirect3DTexture9> halves =
        gl->Texture(16, 16, D3DFMT_X8R8G8B8,
                    [](uint32_t x, uint32_t) { return x < 8 ? 0xFF000000u : 0xFFFFFFFFu; });
    dev->SetTexture(0, halves.Get());
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    const TLVertex quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                              {200, 0, 0.5f, 0.25f, 0xFFFFFFFF, 1, 0},
                              {0, 100, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                              {200, 100, 0.5f, 0.25f, 0xFFFFFFFF, 1, 1}};
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
    dev->SetFVF(kTLFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TLVertex));
    dev->EndScene();
    std::vector<uint32_t> px = gl->Read();
    // At 60 % across, u is 0.6 * 0.25 / (0.4 * 1 + 0.6 * 0.25) = 0.15 / 0.55, about 0.27, in the
    // dark half. Plain linear interpolation would give 0.6, in the light half. At pixel 190 the
    // same sum gives about 0.83, light either way.
    EXPECT_TRUE(Near(gl->At(px, 120, 50), 0xFF000000)) << "interpolated for perspective";
    EXPECT_TRUE(Near(gl->At(px, 190, 50), 0xFFFFFFFF));
    dev->SetTexture(0, nullptr);

    // Fog of pre-transformed vertices: the specular alpha is the fog factor.
    struct Spec {
        // The order follows the vertex format set below: position with rhw, diffuse, specular,
        // texture coordinates. The fog factor travels in the top byte of `specular`.
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_FOGENABLE, 1);
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    // Two white quads with nothing but the fog factor between them: columns 0 to 50 with alpha
    // 0xFF, columns 100 to 150 with alpha 0. Both are sampled in their middle.
    for (const auto& [x, fog] : {std::pair{0.0f, 0xFF000000u}, {100.0f, 0x00000000u}}) {
        const Spec q[4] = {{x, 0, 0.5f, 1, 0xFFFFFFFF, fog, 0, 0},
                           {x + 50, 0, 0.5f, 1, 0xFFFFFFFF, fog, 0, 0},
                           {x, 50, 0.5f, 1, 0xFFFFFFFF, fog, 0, 0},
                           {x + 50, 50, 0.5f, 1, 0xFFFFFFFF, fog, 0, 0}};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Spec));
    }
    dev->EndScene();
    dev->SetRenderState(D3DRS_FOGENABLE, 0);
    px = gl->Read();
    EXPECT_TRUE(Near(gl->At(px, 25, 25), 0xFFFFFFFF)) << "factor 1: no fog";
    EXPECT_TRUE(Near(gl->At(px, 125, 25), 0xFF0000FF)) << "factor 0: all fog";

    // Point sprites take each vertex's size.
    struct Point {
        // The size stands between position and colour because that is where D3DFVF_PSIZE places
        // it.
        float x, y, z, size;
        uint32_t c;
    };
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    dev->SetTransform(D3DTS_WORLD, &id);
    // With three identity matrices the positions are clip space already: x -0.5 and 0.5 land on
    // columns 80 and 240, y 0 on row 120, the points sampled below.
    dev->SetTransform(D3DTS_VIEW, &id);
    dev->SetTransform(D3DTS_PROJECTION, &id);
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, 1);
    // Without scaling by distance, a size is a number of pixels on the screen. Size 4 reaches
    // about 2 pixels from its centre and size 24 about 12, so 8 pixels to the right is outside the
    // first and inside the second.
    dev->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
    const Point points[2] = {{-0.5f, 0, 0.5f, 4, 0xFFFFFFFF}, {0.5f, 0, 0.5f, 24, 0xFFFFFFFF}};
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 2, points, sizeof(Point)), D3D_OK);
    dev->EndScene();
    px = gl->Read();
    const uint32_t cy = kH / 2, left = kW / 4, right = kW * 3 / 4;
    EXPECT_TRUE(Near(gl->At(px, left, cy), 0xFFFFFFFF));
    EXPECT_TRUE(Near(gl->At(px, left + 8, cy), 0xFF000000)) << "the small point is small";
    EXPECT_TRUE(Near(gl->At(px, right + 8, cy), 0xFFFFFFFF)) << "the large point is large";
    dev->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
}

TEST_F(GLDevice, AnEffectPassShadesWithItsProgramAndItsParameters) {
    IDirect3DDevice9* dev = gl->dev.Get();
    const char* text =
        "parameter tint float2[2]\n"
        "parameter g_tex texture\n"
        "technique tint\n"
        "    stages 0\n"
        "    reads tint g_tex\n"
        "    glsl\n"
        "        #version 120\n"
        "        uniform sampler2D stage0;\n"
        "        uniform sampler2D g_tex;\n"
        "        uniform vec2 tint[2];\n"
        "        varying vec2 uv;\n"
        "        void main() {\n"
        "            vec3 c = texture2D(stage0, uv).rgb * vec3(tint[0], tint[1].x);\n"
        "            gl_FragColor = vec4(c, 1.0) + texture2D(g_tex, uv) * tint[1].y;\n"
        "        }\n"
        "    endglsl\n"
        "end\n";
    ID3DXEffect* raw = nullptr;
    std::string errors;
    ASSERT_EQ(platform::d3dx9::CreateEffectFromText(dev, text, "test.fx", &raw, &errors), D3D_OK)
        << errors;
    // The creation call hands over a reference; the holder takes it without adding another and
    // releases it later.
    D3DRef<ID3DXEffect> effect = D3DRef<ID3DXEffect>::Adopt(raw);
    D3DRef<IDirect3DTexture9> grey =
        gl->Texture(4, 4, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) { return 0xFF808080u; });
    D3DRef<IDirect3DTexture9> blue =
        gl->Texture(4, 4, D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) { return 0xFF0000FFu; });
    // Sixteen bytes fill the two float2 of `tint`: (1, 0.5) and (0, 1). The first three numbers
    // scale red, green and blue of stage 0, the fourth is the weight of g_tex.
    const float tint[4] = {1, 0.5f, 0, 1};
    ASSERT_EQ(effect->SetValue("tint", tint, sizeof tint), D3D_OK);
    ASSERT_EQ(effect->SetTexture("g_tex", blue.Get()), D3D_OK);
    ASSERT_EQ(effect->SetTechnique("tint"), D3D_OK);

    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetTexture(0, grey.Get());
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // Draws one full-screen quad, inside pass 0 of the effect's current technique or without the
    // effect, and returns the pixels. The pass encloses the draw call; the reading back happens
    // after it has ended.
    auto draw = [&](bool inPass) {
        dev->BeginScene();
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        uint32_t passes = 0;
        if (inPass) {
            effect->Begin(&passes, 0);
            effect->BeginPass(0);
            effect->CommitChanges();
        }
        gl->Quad(0, 0, float(kW), float(kH), 0xFFFFFFFF);
        if (inPass) {
            effect->EndPass();
            effect->End();
        }
        dev->EndScene();
        return gl->Read();
    };
    // Grey times (1, 0.5, 0), plus the blue texture.
    std::vector<uint32_t> px = draw(true);
    // Grey 0x80 times (1, 0.5, 0) is (0x80, 0x40, 0); the blue texture with weight 1 adds 0xFF in
    // blue.
    EXPECT_TRUE(Near(gl->At(px, kW / 2, kH / 2), 0xFF8040FF));
    // After the pass the fixed-function stages draw again.
    px = draw(false);
    // Plain grey shows that neither the effect's program nor its second texture is still at work
    // after EndPass and End.
    EXPECT_TRUE(Near(gl->At(px, kW / 2, kH / 2), 0xFF808080));

    // Every program of the sample game's post-processing compiles and links.
    const std::string file = std::string(ZORV_SOURCE_DIR) + "/data/shaders/post_process.fx";
    std::string sample;
    {
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_TRUE(f) << file;
        char buf[4096];
        // Reads in pieces until nothing more comes, so the file may have any length.
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            sample.append(buf, n);
        std::fclose(f);
    }
    ASSERT_EQ(platform::d3dx9::CreateEffectFromText(dev, sample, "post_process.fx", &raw, &errors),
              D3D_OK)
        << errors;
    // `raw` was written over by the second creation; the first effect is released here, when the
    // holder takes the new one.
    effect = D3DRef<ID3DXEffect>::Adopt(raw);
    // The counter may already hold failures from earlier tests in the same process, so only its
    // growth counts.
    const uint64_t failuresBefore = gl::ShaderFailures();
    int techniques = 0;
    // The newline in front ties the match to the start of a line, which leaves out the word where
    // it stands inside one. The name is the captured group.
    static const std::regex technique("\ntechnique (\\w+)");
    for (std::sregex_iterator
             it(sample.begin(), sample.end(), technique, std::regex_constants::match_default),
         end;
         it != end; ++it) {
        SCOPED_TRACE((*it)[1].str());
        ASSERT_EQ(effect->SetTechnique((*it)[1].str().c_str()), D3D_OK);
        // The pixels are not looked at. Each technique is drawn once, and what counts is that
        // ShaderFailures has not grown after the loop.
        draw(true);
        ++techniques;
    }
    // Guards against a pattern that finds nothing: the loop would then not run and the check of
    // the counter would pass without having tried a program.
    EXPECT_GT(techniques, 1);
    EXPECT_EQ(gl::ShaderFailures(), failuresBefore);
    dev->SetTexture(0, nullptr);
}
