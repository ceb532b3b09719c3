/*
 * Draws a lens flare as a row of textured screen quads on the line from the sun's screen position
 * through the centre of the viewport. Build reads the lenses from Lua and makes each a child of
 * the flare. Whenever the flare is drawn it projects its own origin to pixels, passes that point
 * to the lenses, and starts them fading in or out depending on whether the sun is on screen and
 * unobstructed. The lenses carry out the fade in Tick and draw themselves at the place they were
 * last given.
 */
#include "world/WE_Lensflare.h"

#include <algorithm>
#include <cstring>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "render/CM_Chunks.h"
#include "render/CM_Parser.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_Math.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_ShipsOps.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "render/RE_Viewport.h"
#include "world/WE_Environment.h"
#include "world/WE_Planet.h"

ZORV_DEFINE_CLASS(LensClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(LensflareClass, TBaseRenderUnit)

namespace {

// z test off, lighting off, z writes off, clipping off.
constexpr uint64_t kLensSetMask = 0x2002A;

// Without a tick manager nothing is registered, and the fades get no time from it.
void RegisterTick(TBaseRenderUnit* unit) {
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(unit, unit->TickSlot);
}

uint32_t Pack(const D3DCOLORVALUE& c) {
    const float rgba[4] = {c.r, c.g, c.b, c.a};
    return CMColourToARGB(rgba);
}

// The quad around (x, y) with half size h, as a strip of four corners.
void WriteQuad(TRenderObject* quad, float x, float y, float h, uint32_t colour) {
    if (!quad || !quad->GetVertexBuffer()) return;
    void* data = nullptr;
    if (quad->LockVertices(&data, 0, 4, 0) != D3D_OK || !data) return;
    auto* v = static_cast<uint8_t*>(data);
    // Screen y grows downwards, so y + h is the lower edge. Centre (100, 50) with h 10 gives (90,
    // 60), (90, 40), (110, 60), (110, 40); the strip's two triangles share the middle two corners.
    const float corners[4][4] = {
        {x - h, y + h, 0, 0}, {x - h, y - h, 0, 1}, {x + h, y + h, 1, 0}, {x + h, y - h, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        TVertexTL t{corners[i][0], corners[i][1], 0.9f, 1.0f, colour, 0,
                    corners[i][2], corners[i][3]};
        std::memcpy(v + i * sizeof(TVertexTL), &t, sizeof t);
    }
    quad->UnlockVertices();
}

} // namespace

// ---- LensClass ----------------------------------------------------------------

void LensClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::PASS1);
    Set(bru::LENSFLARE);
    // A second Init keeps the quad it already has.
    if (!Quad) {
        Quad = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, kLensSetMask, 0,
                                               RO_BUILDSCREENSTRIPQUAD, 1, 0);
        // Two-sided, as every screen quad: the material's clockwise culling
        // would drop the quad, whose corners run clockwise on the screen.
        if (ROMaterialClass* m = Quad->GetMaterial(0)) {
            m->SetTechnique(lensflare::TECHNIQUE);
            m->SetTwoSided();
        }
    }
    // Must follow the making of the quad, because SetTexture also puts the texture into the quad's
    // material.
    SetTexture("lens.bmp");
    WriteQuad(Quad, 0, 0, 1, 0xFFFFFFFF);
    RelativePos = 0;
    Spread = 1.5f;
    RelativeSize = 1;
    BaseColor = {0, 0, 0, 0};
    CurColor = {1, 1, 1, 1};
    FadeMax = 0.3f;
    Fade = 0;
    Size = 600;
    BeginFading(true);
    RegisterTick(this);
}

void LensClass::Free() {
    if (Quad) {
        Quad->Free();
        Quad = nullptr;
    }
    Texture = nullptr;
    TBaseRenderUnit::Free();
}

void LensClass::SetTexture(const std::string& name) {
    IBrelTexture* t = nullptr;
    // Without a texture manager the lens ends with a null texture, in its field and in the
    // material.
    if (TextureManager()) TextureManager()->GetTexture("Fx\\" + name, D3DFMT_UNKNOWN, true, t);
    Texture = t;
    if (Quad)
        if (ROMaterialClass* m = Quad->GetMaterial(0)) m->SetTexture(0, t);
}

void LensClass::SetPosition(const D3DXVECTOR3& p) {
    TBaseRenderUnit::SetPosition(p);
    float w = 0, h = 0;
    if (TViewportClass* vps = RenderViewports())
        if (const D3DVIEWPORT9* vp = vps->GetViewportRecord(ViewportIndex))
            w = float(vp->Width), h = float(vp->Height);
    // The factor says how far to go from the sun's point p towards the centre: 0 stays on p, 1 is
    // the centre, 2 the mirrored point. With an 800 x 600 viewport, p (100, 100), RelativePos 0.5
    // and Spread 1.5 it is 1.5, which gives (550, 400).
    const float k = 2 * RelativePos * Spread;
    Screen = {p.x + (w / 2 - p.x) * k, p.y + (h / 2 - p.y) * k};
    WorldMatrix._41 = Screen.x;
    WorldMatrix._42 = Screen.y;
}

void LensClass::Tick(float ms) {
    TBaseRenderUnit::Tick(ms);
    // Fade stays between 0 and FadeMax, so f runs from 0 to 1; FadeMax must not be zero. The
    // colour uses Fade as it was before this tick's step.
    const float f = Fade / FadeMax;
    // Only red, green and blue follow the fade; alpha is constant.
    CurColor = {BaseColor.r * f, BaseColor.g * f, BaseColor.b * f, 0.3f};
    // A negative FadeDirection raises Fade. At -1, a tick of 15 ms adds 0.015, so the whole way to
    // 0.3 takes 300 ms.
    Fade = std::clamp(Fade - ms * 0.001f * FadeDirection, 0.0f, FadeMax);
}

void LensClass::RenderSelf() {
    // Place, size and colour may all have changed since the last draw, so the corners are written
    // anew. Size is the full width: 600 reaches 300 pixels to each side.
    WriteQuad(Quad, Screen.x, Screen.y, Size / 2, Pack(CurColor));
    if (CurColor.a > 1.0f / 255.0f && Quad) Quad->Render();
}

// ---- LensflareClass -----------------------------------------------------------

void LensflareClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "Lensflare";
    Set(bru::PASS1);
    Set(bru::LENSFLARE);
    BaseSize = 600.0f;
    // There are no lenses yet, so this changes nothing; ForLenses accepts an empty flare here
    // without a report.
    BeginFading(true);
    RegisterTick(this);
    Flare = this;
}

void LensflareClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The sender is an interface, so its object is what must be compared with the sun. Sun is
    // cleared before Kill so that the dead pointer is not used again.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && Sun && sender->GetObject() == Sun) {
        Sun = nullptr;
        Kill();
    }
    TBaseRenderUnit::Message(sender, msg, param);
}

bool LensflareClass::AddLens(LensClass*& out) {
    out = TBaseRenderUnit::New<LensClass>(this);
    AddChild(out);
    return true;
}

// Runs f on each child lens in order. An empty flare is an error only when emptyReport is given;
// otherwise it counts as success. A child that is not a lens stops the walk with false, and the
// lenses before it keep their change. The count is taken once, so f must not add or remove
// children.
template <class F>
bool LensflareClass::ForLenses(const char* op, const char* emptyReport, const char* emptyLog,
                               F&& f) {
    if (ChildCount() == 0 && emptyReport) {
        ReportError(std::string("LensflareClass.") + op + ": ChildsBRU.Count=0, " + emptyReport +
                        ", " + Name,
                    "mhl");
        WriteLog(std::string("LensflareClass.") + op + ": ChildsBRU.Count=0 " + emptyLog + ", " +
                 Name);
        return false;
    }
    for (int i = 0, n = ChildCount(); i < n; ++i) {
        TBaseRenderUnit* c = ChildAt(i);
        if (!c) continue;
        auto* lens = dynamic_cast<LensClass*>(c);
        if (!lens || !c->Is(bru::LENSFLARE)) {
            ReportError(std::string("LensflareClass.") + op + ": not bru._Is(BRU_LENSFLARE); " +
                            Name,
                        "mhl");
            return false;
        }
        f(lens);
    }
    return true;
}

void LensflareClass::SetRelativeDelta2(float spread) {
    ForLenses("SetRelativeDelta2", "(there is no element to set ", "(there is no element to set )",
              [&](LensClass* l) { l->Spread = spread; });
}

void LensflareClass::SetOnlyBaseColor(uint32_t argb) {
    const D3DCOLORVALUE c{float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                          float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    ForLenses("SetOnlyBaseColor", "(there is no element to set base color",
              "(there is no element to set base color)", [&](LensClass* l) { l->BaseColor = c; });
}

// The argument is ignored: each lens gets BaseSize times its own RelativeSize, so 600 and 0.5 give
// 300. Callers pass 0 just to have the sizes worked out again.
void LensflareClass::SetSize(float) {
    ForLenses("SetSize", nullptr, nullptr,
              [&](LensClass* l) { l->Size = BaseSize * l->RelativeSize; });
}

void LensflareClass::BeginFading(bool in) {
    ForLenses("BeginFading", nullptr, nullptr, [&](LensClass* l) { l->BeginFading(in); });
}

bool LensflareClass::Build(const BoundingSphereStruct& sphere, const std::string& lightName,
                           uint32_t colour) {
    const std::string entry = "fx[" + LuaQuote(lightName) + "].lens[";
    // Lenses are numbered from 1, and the first one without a RelativePos ends the list, so a gap
    // in the numbers hides all that follow.
    for (int n = 1; n <= lensflare::MAX_LENSES; ++n) {
        const std::string lens = entry + std::to_string(n) + "]";
        const std::string pos = script_GetVar(lens + ".RelativePos");
        if (pos.empty()) break;
        const std::string size = script_GetVar(lens + ".RelativeSize");
        // Once a lens has a position, its size and texture are required. Failing here leaves the
        // flare with the lenses already added, but without size, colour and placement from the
        // steps below.
        if (size.empty()) {
            ReportError("RelativeSize", "mhl");
            return false;
        }
        const std::string texture = script_GetVar(lens + ".texture");
        if (texture.empty()) {
            ReportError("texture", "mhl");
            return false;
        }
        LensClass* l = nullptr;
        AddLens(l);
        l->SetRelativePos(float(brels2f(pos, "1112")));
        l->SetRelativeSize(float(brels2f(size, "1113")));
        l->SetTexture(texture);
        l->Name = Name + "_" + ObjToHex(this) + ".lensfx_" + ObjToHex(l);
    }
    // Only now do all the lenses have their RelativeSize.
    SetSize(0);
    if (ChildCount() == 0) {
        SetOnlyBaseColor(colour); // the report of a flare without lenses
        return false;
    }
    SetOnlyBaseColor(colour);
    // Scales the three axis rows by the radius and leaves the translation row to SetPosition.
    D3DXMATRIX m = LocalMatrix;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] *= sphere.radius;
    SetBaseMatrix(m);
    SetPosition(sphere.centre);
    return true;
}

// Tests the straight segment from the camera to the flare, first against the planets of the
// current environment, then against the ships. Without an environment the answer is false before
// the ships are looked at.
bool LensflareClass::IsOccluded() {
    TEnvironmentClass* env = nullptr;
    if (!RE_GetEnvironment(env) || !env) return false;
    IRenderCamera* camera = GetCamera();
    const D3DXVECTOR3 a = camera ? camera->GetPos() : D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 b;
    GetPosition(b);
    bool hit = false;
    env->ForEachInTree(
        [&](TBaseRenderUnit* u, void*) {
            // The environment itself and units drawn in pass 1 do not count as obstacles. After
            // the first hit the callback returns false, as one is enough.
            if (u != env && u->Is(planet::KIND) && !u->Is(bru::PASS1) && u->IntersectSegment(a, b))
                hit = true;
            return !hit;
        },
        nullptr);
    if (hit) return true;
    TEngineClass* root = Engine();
    if (!root) return false;
    BRUList* ships = root->GetGameOps()->GetShipsOps()->GetShipsList(nullptr, SHIPS_LOOKUP_MASK, 0);
    if (ships)
        for (TBaseRenderUnit* s : *ships)
            if (s && s->IntersectSegment(a, b)) return true;
    return false;
}

void LensflareClass::RenderSelf() {
    IRenderCamera* camera = GetCamera();
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    // False asks for the camera's real position, since the environment draws with the eye at the
    // origin. It must come before the view and projection are read back below.
    if (camera) camera->SetupTransforms(false, nullptr, nullptr, 1.0f, 150000.0f);
    D3DXMATRIX view = CMIdentityMatrix(), proj = CMIdentityMatrix();
    D3DVIEWPORT9 vp{};
    if (d3dd) {
        d3dd->GetTransform(D3DTS_VIEW, &view);
        d3dd->GetTransform(D3DTS_PROJECTION, &proj);
    }
    // The flare's own viewport (the one set on the device when it is drawn).
    if (!RenderViewports() || !RenderViewports()->GetViewport(ViewportIndex, vp))
        if (d3dd) d3dd->GetViewport(&vp);
    const D3DXVECTOR3 eye = camera ? camera->GetPos() : D3DXVECTOR3(0, 0, 0);
    const D3DXVECTOR3 dir = camera ? camera->GetDir() : D3DXVECTOR3(1, 0, 0);

    D3DXMATRIX m;
    // Direct3D multiplies row vectors from the left, hence world, view, projection in this order.
    // D3DX allows the output to be one of the inputs.
    D3DXMatrixMultiply(&m, &WorldMatrix, &view);
    D3DXMatrixMultiply(&m, &m, &proj);
    const D3DXVECTOR4 origin(0, 0, 0, 1);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &origin, &m);
    const float W = float(vp.Width), H = float(vp.Height);
    D3DXVECTOR3 p(0, 0, 0);
    // At or behind the eye w is not positive, and dividing by it would fail or give a mirrored
    // point. The lenses then keep their last position.
    if (clip.w > 0) {
        // Maps -1..1 to pixels and turns y over, as clip space points up and the screen down. In
        // 800 x 600, (0.5, 0.5) after the division becomes (600, 150).
        p = {(clip.x / clip.w + 1) * W * 0.5f, (1 - clip.y / clip.w) * H * 0.5f, 0};
        ForLenses("SetPosition", nullptr, nullptr, [&](LensClass* l) { l->SetPosition(p); });
    }
    D3DXVECTOR3 at;
    GetPosition(at);
    // The cosine between the view direction and the direction to the flare; above 0 means less
    // than 90 degrees apart.
    const float c = VecCosAngle(dir, at - eye);
    if (c > 0) {
        SetVisible(true);
        // Looking straight at the sun gives 1.5, a cosine of 0.5 gives 2.25, and near 90 degrees
        // it nears 3, so the lenses move apart as the sun leaves the centre. They were placed
        // above with the previous spread; this one counts from the next SetPosition.
        SetRelativeDelta2(3 - 1.5f * c);
        const bool inside =
            clip.w > 0 && float(vp.X) < p.x && p.x < W && float(vp.Y) < p.y && p.y < H;
        // The order saves work: the walk over planets and ships is made only when the sun is on
        // screen.
        BeginFading(inside && !IsOccluded());
    } else {
        // The flare is not hidden here, so its lenses can fade out.
        BeginFading(false);
    }
    SetSize(0);
    ApplyRenderStates();
}
