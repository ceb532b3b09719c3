/*
 * Puts one object of a model on a render unit and runs that object's animation clock. Loading adds
 * the render object, saves its material in two copies and takes the length from the first
 * animation track; it does not start the clock, which waits for the playing flag. Tick then turns
 * elapsed milliseconds into a phase and a key index, and RenderSelf draws with the drawn material
 * copy. The light routine stands outside the class and takes a plain render unit, so other unit
 * types can use it.
 */
#include "render/RE_AnimatedObj.h"

#include <cmath>

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "platform/win/Files.h"
#include "render/CM_Parser.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Lamp.h"
#include "render/RE_LightManager.h"
#include "render/RE_Lights.h"
#include "render/RE_RenderEnvironment.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Viewport.h"

ZORV_DEFINE_CLASS(AnimatedObjClass, TBaseRenderUnit)

namespace {

// Owner tags of the lights this unit adds.
constexpr uint16_t kEnvironmentLightTag = 18;
constexpr uint16_t kLampLightTag = 6;

// Alpha gets x as well, so a fade of 0.25 sets both colour and opacity to 0.25. The specular power
// is left as it was.
void SetColours(D3DMATERIAL9& m, float x) {
    for (D3DCOLORVALUE* c : {&m.Diffuse, &m.Ambient, &m.Specular, &m.Emissive})
        *c = {x, x, x, x};
}

} // namespace

// Duration stays 0 until LoadFrom finds an animation track, and Tick reads a zero duration as
// phase 0.
void AnimatedObjClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Name = "AnimatedObj";
    Set(0x8000);
    AnimFlags = 0;
    Time = 0;
    Duration = 0;
}

void AnimatedObjClass::Load(const std::string& meshKey, const std::string& object,
                            uint64_t roFlags) {
    const std::string folder = script_GetVar("mesh[" + LuaQuote(meshKey) + "].path") + "/";
    CMTreeClass* model = CMTreeManager().GetCMTree(folder + meshKey + ".cm");
    const std::string animFile = folder + meshKey + ".cma";
    CMTreeClass* animModel =
        platform::FileExists(animFile) ? CMTreeManager().GetCMTree(animFile) : model;
    LoadFrom(model, animModel, object, roFlags);
}

void AnimatedObjClass::LoadFrom(CMTreeClass* model, CMTreeClass* animModel,
                                const std::string& object, uint64_t roFlags) {
    // A missing object ends the load before CMTree is set, so Tick finds no tracks and leaves
    // CurrentKey alone.
    GeomObjStruct* g = nullptr;
    if (!model || !model->FindGeomObject(object, g)) {
        ReportError("not cmtree.GetGeomobject(_GOName,pgeomobj): " + object, "mhl");
        return;
    }
    CMTree = animModel;
    if (TRenderObject* ro = model->CreateRO(object, roFlags)) {
        // The render object must join the list first, because SaveRoMaterial reads the material
        // from the front of that list.
        AddRO(ro);
        SaveRoMaterial();
        SetLocalMatrix(ro->LocalMatrix());
    }
    LoadAnimation(animModel, object);
    // The lamps go to the parent, not to this unit; without a parent they are skipped.
    if (PParent) PParent->AddLampsFromModel(animModel, model);
    if (animModel && !animModel->animationTracks.empty()) {
        if (!animModel->animationRoot) {
            ReportError("CMAData.PAnimationRoot=nil", "mhl");
            return;
        }
        const CMAnimationTrackStruct& first = animModel->animationTracks.front();
        // Frames count at 30 a second: a track from frame 0 to 60 lasts 2 seconds.
        Duration = (first.lastFrame - first.firstFrame) / 30.0f;
    }
}

void AnimatedObjClass::SaveRoMaterial() {
    // No list at all is accepted silently, while an existing but empty list is reported.
    if (!ROList) return;
    if (ROList->empty()) {
        ReportError("AnimatedObjClass.SaveRoMaterial: ROList.Count=0", "mhl");
        return;
    }
    if (ROMaterialClass* m = ROList->front()->GetMaterial(0))
        Material = DrawnMaterial = m->GetD3DMaterial();
}

bool AnimatedObjClass::GetROMaterialPointer(D3DMATERIAL9*& working, D3DMATERIAL9*& drawn) {
    working = drawn = nullptr;
    if (!ROList) {
        ReportError("AnimatedObjClass.GetROMaterialPointer: ROList=nil", "mhl");
        return false;
    }
    if (ROList->empty()) {
        ReportError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
        return false;
    }
    // Both pointers lead into this unit's own members, so they must not be used after the unit is
    // gone.
    working = &Material;
    drawn = &DrawnMaterial;
    return true;
}

TRenderObject* AnimatedObjClass::GetRenderObject() {
    if (!ROList || ROList->empty()) {
        ReportError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
        return nullptr;
    }
    return ROList->front();
}

void AnimatedObjClass::SetMaterialFade(float x) {
    SetColours(Material, 1.0f);
    SetColours(DrawnMaterial, x);
}

void AnimatedObjClass::Tick(float ms) {
    if (RenderPaused())
        AnimFlags |= anim::PAUSED;
    else
        AnimFlags &= ~anim::PAUSED;
    if (AnimFlags & anim::PLAYING) {
        if (!(AnimFlags & anim::PAUSED)) Time += ms * 0.001f;
        // A loop restarts at exactly 0 and drops the overshoot. Without a loop the clock stops at
        // 1 second, so a 2-second animation ends at phase 0.5. With no duration, the first tick
        // while playing already counts as the end.
        if (Time >= Duration) {
            if (AnimFlags & anim::LOOP) {
                Time = 0;
            } else {
                if (AnimFlags & anim::KILL) Kill();
                // One second, not the duration: the owners read this end phase.
                Time = 1.0f;
                AnimFlags &= ~anim::PLAYING;
            }
        }
    }
    // An animation of no duration stays at phase 0.
    Phase = Duration != 0 ? Time / Duration : 0.0f;
    if (CMTree && !CMTree->animationTracks.empty()) {
        const uint32_t keys = CMTree->animationTracks.front().keyCount;
        // Keys are spread evenly over the phase: with 11 keys, phase 0.5 gives key 5.
        CurrentKey = int32_t(std::nearbyint(Phase * (float(keys) - 1.0f)));
    }
}

void AnimatedObjClass::ApplyLights(uint64_t mode) {
    ApplyAnimatedObjLights(this, mode);
}

void ApplyAnimatedObjLights(TBaseRenderUnit* unit, uint64_t mode) {
    // The parent's lights are added before the viewport check, so they do not depend on it here.
    if (unit->Is2(bru::OPT_PARENTLIGHTS) && unit->PParent) unit->PParent->ApplyLights(mode);
    TViewportClass* viewports = RenderViewports();
    if (!viewports) return;
    TLightManager& manager = viewports->GetLightManager();
    D3DXVECTOR3 direction;
    D3DCOLORVALUE colour;
    if ((mode & 0x2) && RenderEnvironment() && RenderEnvironment()->GetLight(direction, colour))
        manager.AddDirectionalLight(kEnvironmentLightTag, direction, colour);
    if (!(mode & 0x4)) return;
    for (int i = 0, n = unit->ChildCount(); i < n; ++i) {
        auto* lamp = dynamic_cast<TLampClass*>(unit->ChildAt(i));
        if (!lamp || !lamp->Is(bru::LAMP)) continue;
        lamp->SetSize(0.01f);
        D3DCOLORVALUE c = ColorValueOf(lamp->GetColor());
        const float k = lamp->GetIntensity();
        // Intensity scales red, green and blue and leaves alpha alone.
        c.r *= k, c.g *= k, c.b *= k;
        D3DXVECTOR3 p;
        lamp->GetPosition(p);
        manager.AddPointLight(kLampLightTag, p, c, 1.0f, 0.0f);
    }
}

void AnimatedObjClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    // Mode 4 asks for the lamps without the environment's light; a parent whose lights are shared
    // receives the same mode.
    ApplyLights(0x4);
    ApplyRenderStates();
    if (ROList && Is(bru::VISIBLE))
        for (TRenderObject* ro : *ROList) {
            if (!ro) continue;
            // The drawn copy is put into the material just before the draw, so a fade set since
            // the last frame takes effect here.
            if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetD3DMaterial(DrawnMaterial);
            ro->Render();
        }
    ResetLights();
}

TBaseRenderUnit* AnimatedObjClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    if (auto* a = dynamic_cast<AnimatedObjClass*>(copy)) {
        // The flags go along with the clock, so a copy of a playing object carries on from the
        // same moment. If the class asked for is not an animated object, the base copy is returned
        // as it is.
        a->AnimFlags = AnimFlags;
        a->Phase = Phase;
        a->CurrentKey = CurrentKey;
        a->Time = Time;
        a->Duration = Duration;
    }
    return copy;
}
