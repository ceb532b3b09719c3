/*
 * Draws a scaled, tinted sphere model whose radius, colour and opacity come from the script entry
 * or from the spawn description. CreateFromLua loads the model and applies the values at once;
 * SetFromDescStruct merely stores them, and RenderSelf has UpdateBaseParams put them into the
 * material and the local matrix. As template and copies share one render object, the values live
 * in each unit and are written again at every draw.
 */
#include "effects/FX_Sphere.h"

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Engine.h"
#include "render/RE_Lights.h"
#include "render/RE_LuaAdapter.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

ZORV_DEFINE_CLASS(FXSphereClass, FXBaseClass)

void FXSphereClass::Init(TBaseRenderUnit* parent) {
    FXBaseClass::Init(parent);
    Opacity = 0.5f;
    Color = 0x808080;
    Radius = 100.0f;
    Set(bru::PASS1);
}

TBaseRenderUnit* FXSphereClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    const std::string mesh = script_GetVar(FxField(id, "mesh"));
    LuaAdapterClass& adapter = LuaAdapter();
    adapter.SetMesh(mesh);
    std::string path, name;
    adapter.GetMeshPath(path);
    adapter.GetMeshName(name);
    CMTree = CMTreeManager().GetCMTree(path + "/" + name + ".cm");
    // Without a model no render object is added here, and UpdateBaseParams below reports it.
    if (TRenderObject* ro = CMTree ? CMTree->CreateRO("base", 0) : nullptr) {
        IRenderStatesInterface* rs = ro->GetRenderStates();
        rs->ClearUnnamed();
        rs->SetFromFlags(0x10025, 0);
        AddRO(ro);
    }
    const std::string r = script_GetVar(FxField(id, "r"));
    Radius =
        static_cast<float>(brels2f(r, "FXSphereClass.CreateFromLua: r: " + r + " for " + Name));
    const std::string color = script_GetVar(FxField(id, "color"));
    // The entry holds the digits alone; the "$" is put in front here.
    Color = static_cast<uint32_t>(
        brels2i("$" + color, "FXSphereClass.CreateFromLua: color: " + color + " for " + Name));
    const std::string opacity = script_GetVar(FxField(id, "opacity"));
    Opacity = static_cast<float>(
        brels2f(opacity, "FXSphereClass.CreateFromLua: opacity: " + opacity + " for " + Name));
    UpdateBaseParams();
    return this;
}

void FXSphereClass::SetFromDescStruct(const FXDescrStruct& d) {
    Radius = d.SphereRadius;
    Color = d.SphereColor;
    Opacity = d.SphereOpacity;
}

TBaseRenderUnit* FXSphereClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    if (auto* s = dynamic_cast<FXSphereClass*>(copy)) {
        s->Opacity = Opacity;
        s->Color = Color;
        s->Radius = Radius;
    }
    return copy;
}

void FXSphereClass::UpdateBaseParams() {
    // The material is looked up in the first render object, so exactly one is expected; otherwise
    // colour and scale stay as they were.
    if (ROCount() != 1) {
        ReportError("FXSphereClass.UpdateBaseParams: ROList.Count<>1", "mhl");
        return;
    }
    ROMaterialClass* mat = nullptr;
    TRenderObject* ro = (*ROList)[0];
    if (!ro || !ro->TryGetMaterial(0, mat) || !mat) {
        ReportError("FXSphereClass.UpdateBaseParams: not ro.GetMaterial(0,mat)", "mhl");
        return;
    }
    mat->GetD3DMaterialRef()->Ambient = ColorValueOf(ScaleColor(Color, Opacity));
    D3DXMATRIX m;
    // A model of radius 1 thus comes out with the wanted radius, 100 for the default.
    D3DXMatrixScaling(&m, Radius, Radius, Radius);
    SetLocalMatrix(m);
}

void FXSphereClass::RenderSelf() {
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    // The lights set here are undone by ResetLights after the loop.
    ApplyLights(2);
    // Must precede the drawing: the shared material may still hold the colour of another sphere.
    UpdateBaseParams();
    ApplyRenderStates();
    if (ROList)
        for (TRenderObject* ro : *ROList) {
            if (TEngineClass* engine = Engine()) engine->CountDraw();
            if (ro) ro->Render();
        }
    ResetLights();
}

void RegisterSphereFX() {
    RegisterFXType("sphere", {&FXSphereClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXSphereClass::StaticClass(), FXSpawnKind::Sphere);
}
