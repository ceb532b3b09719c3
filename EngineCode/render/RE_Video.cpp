/*
 * Plays a video through an external texture renderer and shows its picture on a screen quad.
 * Construction loads the library and makes the quad; Load then opens a file and fetches the media
 * interfaces that Play, Stop, Seek and the tick work through. Play enters the renderer into the
 * updater manager, whose ticks watch for the end of the video. Before a successful Load those
 * interfaces are null and the playback calls do nothing, and a renderer that could not be made
 * leaves texRen_ null, which the drawing calls check.
 */
#include "render/RE_Video.h"

#include <algorithm>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "platform/win/Library.h"
#include "platform/win/Text.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_Material.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UpdaterManager.h"

ZORV_DEFINE_CLASS(VideoRendererClass, ClamClass)

namespace pv = platform::video;

bool g_VideoWideScreen = false;

namespace {

// One vertex of the pre-transformed quad (its layout's specular colour unused).
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};
// SetRect copies these records raw into the locked vertex buffer, so their size must equal the
// vertex stride.
static_assert(sizeof(QuadVertex) == 32);

constexpr uint64_t kQuadFlags = 0x1000000; // one pre-transformed strip quad
constexpr uint64_t kQuadSetMask = 0x2002A; // z-buffer, lighting, z-writes and clipping off
constexpr int32_t kQuadTechnique = 60;

} // namespace

VideoRendererClass::VideoRendererClass() {
    InitTextureRenderer();
}

VideoRendererClass* VideoRendererClass::Init(IEngineObject* carrier) {
    auto* v = new VideoRendererClass();
    v->InitClam(carrier);
    return v;
}

int32_t VideoRendererClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IBrelVideoRenderer) {
        *out = static_cast<IBrelVideoRenderer*>(this);
        return S_OK;
    }
    // The cast comes before the conversion to void*: each base interface sits at its own address
    // in the object, and the caller casts straight back to the interface.
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(this);
        return S_OK;
    }
    return ClamClass::QueryInterface(iid, out);
}

void VideoRendererClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    // The end event's object is going away: both pointers are dropped so that FireOnEnd can't call
    // into it. The base class gets the message in either case.
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && onEndObj_ && sender &&
        sender->GetObject() == onEndObj_) {
        onEnd_ = nullptr;
        onEndObj_ = nullptr;
    }
    ClamClass::Message(sender, msg, param);
}

void VideoRendererClass::InitTextureRenderer() {
    platform::HMODULE lib = platform::LoadLibraryA(libraryName_.c_str());
    if (!lib) {
        ReportError("VideoRendererClass.InitTextureRenderer: LoadLibrary(" + libraryName_ + ")",
                    "mhl");
        return;
    }
    auto make = reinterpret_cast<pv::BrelCreateTexRenProc>(
        platform::GetProcAddress(lib, exportName_.c_str()));
    if (!make) {
        ReportError("VideoRendererClass.InitTextureRenderer: GetProcAddress(hinst," + exportName_ +
                        ")",
                    "mhl");
        return;
    }
    // The creation's reference is the one kept for the renderer's life.
    texRen_ = make();
    if (!texRen_) return;
    CheckHResult(texRen_->Init(d3d.Get(), d3dd.Get()),
                 "VideoRendererClass.InitTextureRenderer: TexRen.Init", "mhl");
    // The quad comes first, with its texture node still null; the node is registered next and then
    // bound to the quad's material.
    CreateRenderObject();
    TextureManager()->RegisterTexture(std::string(ClassName()) + "_" + ObjToHex(this) + ".avi",
                                      nullptr, quadTexture_);
    if (quad_ && quad_->GetMaterial(0)) quad_->GetMaterial(0)->SetTexture(0, quadTexture_);
}

void VideoRendererClass::CreateRenderObject() {
    quad_ = TRenderObject::CreateWithFormat(D3DPOOL_MANAGED, kQuadSetMask, 0, kQuadFlags, 1,
                                            D3DUSAGE_WRITEONLY);
    ROMaterialClass* m = quad_ ? quad_->GetMaterial(0) : nullptr;
    if (!m) return;
    // The technique first: it rebuilds the stages the filters below belong to.
    m->SetTechnique(kQuadTechnique);
    TexturePropertiesClass* stage = m->GetTextureProp(0);
    stage->SetMipBias(-20);
    stage->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    m->SetTwoSided();
    quad_->SetName(fileName_);
    m->SetPrimitiveCount(2);
    // Leaves the quad with no area, so nothing shows until a caller gives it a real rectangle.
    SetRect(0, 0, 0, 0);
}

void VideoRendererClass::SetRect(float x, float y, float w, float h) {
    if (!quad_) return;
    // This class hands the renderer's texture to the node only here, so a new texture reaches the
    // quad at the next SetRect.
    if (quadTexture_) quadTexture_->SetD3DTexture(texRen_ ? texRen_->GetTexture() : nullptr);
    const float width = float(g_Config.U32(TConfigRecord::kWidth));
    // Fits the height to the screen width by moving both v edges. At 1024 f is 0 and the whole
    // texture shows; at 1280 f is -0.125, so v runs from 0.125 to 0.875 and an eighth is cut off
    // at each end.
    const float f = g_VideoWideScreen ? 0.0f : 0.5f - 0.5f * (width / 1024.0f);
    constexpr uint32_t colour = 0x80FFFFFF;
    // Strip order: bottom left, top left, bottom right, top right, which makes the two triangles
    // set as the primitive count. The bottom edge gets the low v, so the texture's first row is
    // drawn at the bottom.
    const QuadVertex v[4] = {{x, y + h, 0.9f, 1.0f, colour, 0, 0.0f, -f},
                             {x, y, 0.9f, 1.0f, colour, 0, 0.0f, 1.0f + f},
                             {x + w, y + h, 0.9f, 1.0f, colour, 0, 1.0f, -f},
                             {x + w, y, 0.9f, 1.0f, colour, 0, 1.0f, 1.0f + f}};
    void* p = nullptr;
    if (quad_->LockVertices(&p, 0, 4, 0) != D3D_OK || !p) return;
    std::copy_n(reinterpret_cast<const uint8_t*>(v), sizeof v, static_cast<uint8_t*>(p));
    quad_->UnlockVertices();
}

void VideoRendererClass::Load(const std::string& name) {
    if (!platform::FileExists(name)) {
        ReportError("VideoRendererClass.Load: not FileExists(" + name + ")", "mhl");
        return;
    }
    // The name is taken before the file is opened, so later reports name this file even when
    // loading it fails.
    fileName_ = name;
    if (quad_) quad_->SetName(name);
    try {
        // Thrown to reach the catch below, so a missing renderer ends in the same report as a
        // fault while loading.
        if (!texRen_) throw EEngineFault("no renderer");
        const HRESULT hr = texRen_->Load(platform::Cp1251ToUtf16(name));
        if (hr < 0) {
            // The decoder's own reason goes to the error log beside the report.
            const std::string& why = platform::video::LastVideoError();
            if (!why.empty()) WriteErrLog("VideoRendererClass.Load: " + name + ": " + why);
            CheckHResult(hr, "VideoRendererClass.Load: TexRen.Load(" + name + ")", "mhl");
            return;
        }
        // Still works on the previous video's interfaces, so it must come before they are
        // replaced. On the first load control_ is null and it does nothing.
        Stop();
        control_ = texRen_->GetMediaControl();
        position_ = texRen_->GetMediaPosition();
        window_ = texRen_->GetVideoWindow();
        seeking_ = texRen_->GetMediaSeeking();
        if (seeking_) {
            for (const pv::VideoGUID& f :
                 {pv::TIME_FORMAT_MEDIA_TIME, pv::TIME_FORMAT_FRAME, pv::TIME_FORMAT_FIELD,
                  pv::TIME_FORMAT_BYTE, pv::GUID_NULL_FORMAT}) {
                // A refused format is passed over; each accepted one replaces the one before, so
                // the last accepted stays in force.
                if (seeking_->SetTimeFormat(&f) != D3D_OK) continue;
                uint32_t caps = 0;
                CheckHResult(seeking_->GetCapabilities(&caps), "fMediaSeeking.GetCapabilities",
                             "mhl");
            }
        }
    } catch (...) {
        ReportError("VideoRendererClass.Load: TexRen.Load AV " + name, "mhl");
        return;
    }
    if (texRen_->Render() < 0)
        ReportError("VideoRendererClass.Load: TexRen.Render AV (possible invalid video res)",
                    "mhl");
    Stop();
}

void VideoRendererClass::Play() {
    if (!control_) return;
    // Sets the position to 0 on every call, so Play after Pause starts the video again from its
    // beginning. Only negative results are failures; other success codes pass.
    if (control_->Run() < 0 || position_->put_CurrentPosition(0) < 0) {
        ReportError("VideoRendererClass.Play: " + fileName_, "mhl");
        return;
    }
    RegisterTick();
}

void VideoRendererClass::Pause() {
    if (control_) control_->Pause();
}

void VideoRendererClass::Stop() {
    if (!control_) return;
    if (control_->GetState(1, &state_) < 0) {
        ReportError("VideoRendererClass.Stop", "mhl");
        return;
    }
    // An already stopped video returns here, so repeated Stop calls don't fire the end event
    // again.
    if (state_ == pv::State_Stopped) return;
    if (control_->StopWhenReady() < 0 || position_->put_CurrentPosition(0) < 0) {
        ReportError("VideoRendererClass.Stop", "mhl");
        return;
    }
    // A stop by hand fires the end event too, not just reaching the end of the video.
    FireOnEnd();
    UnregisterTick();
}

void VideoRendererClass::Render() {
    // Hiding the renderer also skips its texture renderer's Render call, not just the quad.
    if (!texRen_ || !visible_) return;
    if (texRen_->Render() < 0) {
        ReportError("VideoRendererClass.Render: " + fileName_, "mhl");
        return;
    }
    if (quad_) quad_->Render();
}

double VideoRendererClass::GetPosition() {
    double t = 0;
    if (position_) position_->get_CurrentPosition(&t);
    return t;
}

double VideoRendererClass::GetLength() {
    double t = 0;
    if (position_) position_->get_StopTime(&t);
    return t;
}

void VideoRendererClass::Seek(double t) {
    // Caps only the upper end: Seek(12) in a video of length 10 goes to 10, while a negative time
    // is passed on as it is.
    if (position_) position_->put_CurrentPosition(std::min(t, GetLength()));
}

void VideoRendererClass::SetOnEnd(IGameEvent* event) {
    TEngineObject* obj = nullptr;
    if (event) {
        void* p = nullptr;
        // Subscribing needs the event's engine object. An event without one is still kept, but its
        // end goes unnoticed here, so the caller must clear it with SetOnEnd(nullptr) first.
        if (event->QueryInterface(IID_IEngineObject, &p) == S_OK && p)
            obj = static_cast<IEngineObject*>(p)->GetObject();
    }
    if (onEndObj_ && onEndObj_ != obj) Unsubscribe(onEndObj_);
    // A different event on the same object keeps the existing subscription instead of adding a
    // second.
    if (obj && obj != onEndObj_) Subscribe(obj);
    onEnd_ = event;
    onEndObj_ = obj;
}

IDirect3DTexture9* VideoRendererClass::GetTexture() {
    return texRen_ ? texRen_->GetTexture() : nullptr;
}

void VideoRendererClass::_Tick() {
    if (!position_) return;
    double stop = 0, now = 0;
    if (position_->get_StopTime(&stop) < 0 || position_->get_CurrentPosition(&now) < 0) {
        ReportError("VideoRendererClass._Tick: " + fileName_, "mhl");
        return;
    }
    // The times are floating point, so the end is a small margin and not equality: with a stop
    // time of 10, 9.9995 still plays and 9.99995 counts as ended.
    if (stop - now >= 1e-4) return;
    if (loop_) {
        position_->put_CurrentPosition(0);
        Play();
    } else if (onEnd_) {
        FireOnEnd();
    }
}

void VideoRendererClass::FireOnEnd() {
    // onEnd_ is kept after firing, so the same event serves the next Play as well. Leaving the
    // updater is what keeps later ticks from firing it again.
    if (onEnd_) onEnd_->Event();
    UnregisterTick();
}

void VideoRendererClass::RegisterTick() {
    // AddClient makes no duplicate check, and the looping tick calls Play while already
    // registered; without this test each loop would add another entry and another tick per step.
    if (!UpdaterManager().IsClient(this)) UpdaterManager().AddClient(this);
}

void VideoRendererClass::UnregisterTick() {
    if (UpdaterManager().IsClient(this)) UpdaterManager().RemoveClient(this);
}

void VideoRendererClass::Free() {
    // Leaves the updater first, so no tick can reach a renderer whose parts are gone.
    UnregisterTick();
    if (onEndObj_) Unsubscribe(onEndObj_);
    onEnd_ = nullptr;
    onEndObj_ = nullptr;
    // The media interfaces are only forgotten, not released; the one reference given back here is
    // the renderer object's own, from its creation.
    control_ = nullptr;
    position_ = nullptr;
    window_ = nullptr;
    seeking_ = nullptr;
    if (quad_) quad_->Free();
    quad_ = nullptr;
    if (texRen_) texRen_->Release();
    texRen_ = nullptr;
    ClamClass::Free();
}
