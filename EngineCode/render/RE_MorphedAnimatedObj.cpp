#include "render/RE_MorphedAnimatedObj.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Errors.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/CM_Parser.h"
#include "render/RE_AnimatedObj.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_FrameCounter.h"
#include "render/RE_Morpher.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_UpdaterManager.h"
#include "render/RE_Video.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(TMorphedAnimatedObjClass, TBaseRenderUnit)

CameraAdapterMaker& CameraAdapterFactory() {
    static CameraAdapterMaker maker;
    return maker;
}

namespace {

constexpr uint64_t kEyeOption = 0x4;
constexpr uint64_t kSubUnitOption = 0x400;

std::string MeshValue(const std::string& key, const std::string& field) {
    return script_GetVar("mesh[" + LuaQuote(key) + "]." + field);
}

bool PoorFXSet() {
    static TIniValue poorfx("poorfx");
    const std::string& v = poorfx.Text("");
    return !v.empty() && v != "0";
}

bool NameContains(const std::string& name, const char* part) {
    return platform::LowerAscii(name).find(part) != std::string::npos;
}

// A sub-unit of the model's object, animated from the animation model, with
// the sub-unit option, made visible (not yet a child).
MultiroleBRUClass* SubUnit(TBaseRenderUnit* parent, const std::string& object, CMTreeClass* model,
                           CMTreeClass* animModel, const std::string& track) {
    MultiroleBRUClass* sub = TBaseRenderUnit::AddSubMesh(parent, object, 0, 0, model);
    sub->LoadAnimation(animModel, track);
    sub->Set2(kSubUnitOption);
    sub->SetVisible(true);
    return sub;
}

} // namespace

template <class F> void TMorphedAnimatedObjClass::ForEachLinked(F f) {
    std::vector<TMorphedAnimatedObjClass*> seen;
    for (TMorphedAnimatedObjClass* u = this; u; u = u->Linked) {
        for (TMorphedAnimatedObjClass* s : seen)
            if (s == u) return;
        seen.push_back(u);
        f(u);
    }
}

void TMorphedAnimatedObjClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "MorphedAnimatedObj";
    Set(bru::PASS2 | bru::High(0x10000020));
    AnimFlags = 0;
    UpdaterManager().SetMorphedClass(&StaticClass());
    if (!UpdaterManager().IsClient(this)) UpdaterManager().AddClient(this);
    Video = nullptr;
    RenderStamp = ~0ull;
}

int32_t TMorphedAnimatedObjClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(&updatable_);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void TMorphedAnimatedObjClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        if (Linked && obj == Linked) Linked = nullptr;
        if (CameraAdapter && obj == CameraAdapter->GetObject()) CameraAdapter = nullptr;
        if (Video && obj == Video) Video = nullptr;
    }
    TBaseRenderUnit::Message(sender, msg, param);
}

void TMorphedAnimatedObjClass::Free() {
    if (UpdaterManager().IsClient(this)) UpdaterManager().RemoveClient(this);
    if (CameraAdapter) {
        IEngineObject* a = CameraAdapter;
        CameraAdapter = nullptr;
        Unsubscribe(a->GetObject());
        a->GetObject()->Release();
    }
    // The video renderer is a component: it goes with its carrier.
    Video = nullptr;
    FreeMorphedROs();
    TBaseRenderUnit::Free();
}

bool TMorphedAnimatedObjClass::DiscardBRU() {
    FreeMorphedROs();
    return TBaseRenderUnit::DiscardBRU();
}

void TMorphedAnimatedObjClass::FreeMorphedROs() {
    // The morphing render objects were made for this unit alone (the model
    // keeps no list of them): the last holder of the list frees them.
    if (!ROList || ROList.use_count() != 1) return;
    for (TRenderObject*& ro : *ROList)
        if (ro && ro->HasFlag(RO_MORPHRESULT)) {
            ro->Free();
            ro = nullptr;
        }
}

void TMorphedAnimatedObjClass::UnlinkFrom(TMorphedAnimatedObjClass* unit) {
    if (IsSubscriber(unit)) Unsubscribe(unit);
    if (unit->IsSubscriber(this)) unit->Unsubscribe(this);
}

void TMorphedAnimatedObjClass::SetLinkedUnit(TMorphedAnimatedObjClass* unit) {
    if (Linked == unit) return;
    if (Linked) UnlinkFrom(Linked);
    Linked = unit;
    if (!unit) return;
    if (!IsSubscriber(unit)) Subscribe(unit);
    if (!unit->IsSubscriber(this)) unit->Subscribe(this);
}

IBrelVideoRenderer* TMorphedAnimatedObjClass::GetVideoRenderer() const {
    return Video;
}

void TMorphedAnimatedObjClass::SetPaused(bool on) {
    ForEachLinked([on](TMorphedAnimatedObjClass* u) {
        if (on)
            u->AnimFlags |= anim::PAUSED;
        else
            u->AnimFlags &= ~anim::PAUSED;
    });
}

void TMorphedAnimatedObjClass::SetLooped(bool on) {
    ForEachLinked([on](TMorphedAnimatedObjClass* u) {
        if (on)
            u->AnimFlags |= anim::LOOP;
        else
            u->AnimFlags &= ~anim::LOOP;
        if (u->Video) u->Video->SetLoop(on);
    });
}

void TMorphedAnimatedObjClass::SetVisible(bool on) {
    ForEachLinked([on](TMorphedAnimatedObjClass* u) {
        if (u->Video) {
            u->Video->SetVisible(on);
            if (on)
                u->Video->Play();
            else
                u->Video->Stop();
        }
        u->TBaseRenderUnit::SetVisible(on);
    });
}

void TMorphedAnimatedObjClass::Load(const std::string& meshKey, const std::string& unitName,
                                    uint32_t loadFlags, bool extras, const std::string& object,
                                    const std::string& animSource) {
    std::string folder, entryName;
    try {
        Name = unitName;
        entryName = MeshValue(meshKey, "name");
        folder = MeshValue(meshKey, "path") + "/";
        if (PParent) PParent->AddChild(this);
    } catch (const std::exception&) {
        ReportError("TMorphedAnimatedObjClass.Load  AV (1)", "mhl");
        return;
    }

    // A cinematics video of the mesh key's name takes the model's place.
    const char* kinds[] = {".avi", ".wmv", ".ogg"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = DataPath() + "cinematics/" + meshKey + kinds[i];
        if (!platform::FileExists(file)) continue;
        try {
            Video = VideoRendererClass::Init(this);
            Subscribe(Video);
            Video->Load(file);
            Video->Stop();
        } catch (const std::exception&) {
            ReportError("TMorphedAnimatedObjClass.Load  AV (" + std::to_string(i + 2) + ")", "mhl");
        }
        return;
    }

    Model = CMTreeManager().GetCMTree(folder + meshKey + ".cm");
    if (TRenderObject* ro = Model->CreateMorphedRO(object, RO_MORPHRESULT)) {
        SetLocalMatrix(ro->LocalMatrix());
        AddRO(ro);
    }
    const std::string animFile = animSource.empty()
                                     ? folder + meshKey + ".cma"
                                     : MeshValue(animSource, "path") + "/" + animSource + ".cm";
    CMTreeClass* animModel = CMTreeManager().GetCMTree(animFile);
    CMTree = animModel;
    LoadAnimation(animModel, object);

    CMTreeClass* sourceModel = nullptr;
    auto source = [&]() {
        if (!sourceModel)
            sourceModel =
                CMTreeManager().GetCMTree(MeshValue(animSource, "path") + "/" + animSource + ".cm");
        return sourceModel;
    };
    if (extras) {
        AttachEyes(animModel);
        AttachAccessories(animModel);
        if (PParent) PParent->AddLampsFromModel(animModel, Model);
        AttachBackground((loadFlags & morph::LOAD_BACKGROUND) ? source() : Model, animModel);
    }

    TBaseRenderUnit* holder = FindParentByFlags(0, 0x40000000);
    if (!holder) {
        ReportError("TMorphedAnimatedObjClass.Load: VPCH not found", "mhl");
        return;
    }
    if (auto* root = dynamic_cast<MultiroleBRUClass*>(holder))
        root->SetAmbient(((loadFlags & morph::LOAD_COLOUR) ? source() : Model)->GetSceneColor());

    if (!animModel->animationTracks.empty()) {
        if (!animModel->animationRoot) {
            ReportError("CMAData.PAnimationRoot=nil", "mhl");
            return;
        }
        TRenderObject* ro = FindRO(object);
        if (!ro) {
            ReportError("(ro:=FindRO(Base)=nil)", "mhl");
            return;
        }
        ro->GetMorpher()->BindAnimationTracks(animModel);
        const CMAnimationTrackStruct& first = animModel->animationTracks.front();
        Duration = (first.lastFrame - first.firstFrame) / 30.0f;
    }

    if (animModel->cameras.size() == 2 && CameraAdapterFactory()) {
        CameraAdapter = CameraAdapterFactory()(
            GetCamera(), this, animModel, animModel->cameras[0].name, animModel->cameras[1].name);
        if (CameraAdapter) Subscribe(CameraAdapter->GetObject());
    }

    if (PParent) AddSubMeshesFromTable(PParent, entryName, Model);
}

void TMorphedAnimatedObjClass::AttachEyes(CMTreeClass* animModel) {
    for (const char* eye : {"eye1", "eye2"}) {
        GeomObjStruct* g = nullptr;
        if (!Model->FindGeomObject(eye, g)) continue;
        MultiroleBRUClass* sub = SubUnit(this, eye, Model, animModel, eye);
        CMAnimationTrackStruct* track = nullptr;
        if (!animModel->FindAnimationTrack(eye, track)) sub->Set2(kEyeOption);
        AddChild(sub);
    }
}

void TMorphedAnimatedObjClass::AttachAccessories(CMTreeClass* animModel) {
    // Walk by index: loading an accessory's model may add to the model cache,
    // never to this model's own lists.
    for (size_t i = 0; i < Model->geomObjects.size(); ++i) {
        const std::string name = Model->geomObjects[i].name;
        if (!NameContains(name, "headset_")) continue;
        MultiroleBRUClass* sub = SubUnit(this, name, Model, animModel, name);
        sub->SetLocalMatrix(CMIdentityMatrix());
        AddChild(sub);
    }
    for (size_t i = 0; i < Model->geomObjects.size(); ++i) {
        const std::string name = Model->geomObjects[i].name;
        if (!NameContains(name, "decor_") && !NameContains(name, "helmet_")) continue;
        CMTreeClass* accessory = CMTreeManager().GetCMTree(MeshValue(name, "path") + "/" + name);
        MultiroleBRUClass* sub = SubUnit(this, "base", accessory, animModel, "base");
        sub->Set2(kEyeOption);
        D3DXMATRIX m;
        Model->GetGeomObjectMatrix(name, m);
        sub->SetLocalMatrix(m);
        sub->AddLampsFromModel(animModel, accessory);
        sub->AddLampsFromMeshTable(accessory, name);
        AddChild(sub);
    }
}

void TMorphedAnimatedObjClass::AttachBackground(CMTreeClass* model, CMTreeClass* animModel) {
    GeomObjStruct* g = nullptr;
    if (!PParent || !model || !model->FindGeomObject("background", g)) return;
    MultiroleBRUClass* sub = SubUnit(PParent, "background", model, animModel, "background");
    PParent->AddChild(sub);
}

void TMorphedAnimatedObjClass::Tick(float ms) {
    if (RenderPaused()) return;
    if (Is(bru::VISIBLE))
        ForEachLinked([](TMorphedAnimatedObjClass* u) { u->AnimFlags &= ~anim::PAUSED; });
    if (AnimFlags & anim::PLAYING) {
        if (!(AnimFlags & anim::PAUSED)) Time += ms * 0.001f;
        if (Time >= Duration) {
            if (AnimFlags & anim::LOOP)
                Time = 0;
            else
                AnimFlags &= ~anim::PLAYING; // the time stays: so does the last key
        }
    }
    // An animation of no duration stays at phase 0.
    Phase = Duration > 0 ? std::min(Time / Duration, 1.0f) : 0.0f;
    if (CMTree && !CMTree->animationTracks.empty()) {
        const uint32_t keys = CMTree->animationTracks.front().keyCount;
        CurrentKey = keys > 0 ? int32_t(Phase * float(keys - 1)) : 0;
    }
    TBaseRenderUnit::Tick(ms);
}

void TMorphedAnimatedObjClass::ApplyLights(uint64_t mode) {
    ApplyAnimatedObjLights(this, mode);
}

void TMorphedAnimatedObjClass::RenderSelf() {
    RenderStamp = RenderFrameCounter().GetFrame();
    if (Video) {
        D3DVIEWPORT9 vp{};
        if (RenderViewports() && RenderViewports()->GetViewport(ViewportIndex, vp))
            Video->SetRect(float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
        Video->Render();
        return;
    }
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    ApplyLights(4);
    ApplyRenderStates();
    if (ROList && Is(bru::VISIBLE)) {
        const bool still = (AnimFlags & anim::PAUSED) || PoorFXSet();
        for (TRenderObject* ro : *ROList) {
            if (!ro) continue;
            if (!ro->HasFlag(RO_MORPHRESULT)) {
                ReportError("Unknown type of RO... 3D Engine crash", "mhl");
                continue;
            }
            if (!still) ro->UpdateMorphFrame(CurrentKey);
            ro->Render();
        }
    }
    ResetLights();
}

TBaseRenderUnit* TMorphedAnimatedObjClass::CreateCopy(const TClassInfo& cls,
                                                      TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    if (auto* m = dynamic_cast<TMorphedAnimatedObjClass*>(copy)) {
        m->AnimFlags = AnimFlags;
        m->Phase = Phase;
        m->CurrentKey = CurrentKey;
        m->Duration = Duration;
        m->Time = 0;
    }
    return copy;
}
