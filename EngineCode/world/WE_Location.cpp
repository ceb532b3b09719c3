/*
 * Loads a planet system and its locations from model files, places fog effects at their fog
 * helpers and tears everything down in order. The holder keeps one planet system by reference
 * number, and the free functions at the end reach it through the newest holder. A load goes from
 * the holder to the planet system and on to the location code, which reads the model first and
 * takes spheres and helpers from it. Fog effects and the environment are killed explicitly before
 * the base class frees the unit, and pointers to them are cleared before the kill.
 */
#include "world/WE_Location.h"

#include <algorithm>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/Routines.h"
#include "effects/FX_Base.h"
#include "effects/FX_Particle.h"
#include "platform/win/Text.h"
#include "render/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_Helpers.h"
#include "render/RE_TextureManager.h"
#include "world/WE_Environment.h"

ZORV_DEFINE_CLASS(WELocationClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(WEPlanetSystemClass, WELocationClass)

namespace {

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Returned by reference so that the holder's constructor and destructor can assign it; as a local
// static it is ready on first use, even for a holder built during static initialisation.
TPlanetSystemHolder*& Holder() {
    static TPlanetSystemHolder* holder = nullptr;
    return holder;
}

} // namespace

// ---- Location ---------------------------------------------------------------------------

void WELocationClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Model.reset();
    FogList.reset();
    Flags = 0;
    SetFlags2(0);
}

void WELocationClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && FogList) {
        // Compares addresses only. While DestroyFog is killing effects FogList is already null, so
        // this step is skipped.
        TEngineObject* obj = sender->GetObject();
        std::erase_if(*FogList, [obj](TBaseRenderUnit* u) { return u == obj; });
    }
    TBaseRenderUnit::Message(sender, msg, param);
}

void WELocationClass::Free() {
    // Both fog steps come before the base Free, while the child list can still be walked.
    DestroyFog();
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i); c && c->IsClassType(WELocationClass::StaticClass()))
            static_cast<WELocationClass*>(c)->DestroyFog();
    Model.reset();
    TBaseRenderUnit::Free();
}

void WELocationClass::LoadFromFile(const std::string& fileName) {
    Model = std::make_unique<CMTreeClass>();
    Model->LoadFromFile(fileName);
    Name = fileName;
    AddCollisionSpheres(Model.get());
    AddHelpersFromModel(Model.get());
    AddUHelpersFromModel(Model.get());
    // A planet system is made with a null parent and so starts from the identity; a location
    // starts from its planet system's local matrix. The transform comes last so that it covers the
    // helpers just added.
    if (PParent) {
        SmartTransform(&PParent->LocalMatrix);
    } else {
        const D3DXMATRIX identity = IdentityMatrix();
        SmartTransform(&identity);
    }
}

void WELocationClass::CreateFog() {
    if (!Model) return;
    TEngineClass* engine = Engine();
    if (!engine) throw EEngineFault("WELocationClass.CreateFog: no render engine");
    const std::vector<CMUniversalHelperStruct>& helpers = Model->universalHelpers;
    for (size_t i = 0; i < helpers.size(); ++i) {
        const CMUniversalHelperStruct& h = helpers[i];
        // The match ignores case. For "fog:smoke01", 11 characters long, the cut below takes 5
        // characters from offset 4, which gives "smoke"; a name of 6 characters or fewer gives an
        // empty template name.
        if (platform::LowerAscii(h.name).find("fog:") == std::string::npos) continue;
        // The text after "fog:" without its last two characters; a name too
        // short for the cut names no template.
        const std::string templateName =
            h.name.size() > 6 ? h.name.substr(4, h.name.size() - 6) : std::string();
        D3DXVECTOR3 position;
        // The helper's point is in model space, so LocalMatrix must hold the location's final
        // placement before this runs; AssignLocation in the Lua functions sets it first for that
        // reason.
        D3DXVec3TransformCoord(&position, &h.position, &LocalMatrix);
        TBaseRenderUnit* fxTemplate = FindFXTemplate(templateName);
        if (!fxTemplate) return;
        const FXDescrStruct empty;
        TBaseRenderUnit* fx = engine->SpawnEffect(fxTemplate, &empty);
        if (!fx) return;
        fx->SetPosition(position);
        void* p = nullptr;
        if (fx->QueryInterface(IID_ISize, &p) != S_OK || !p) {
            ReportError("WELocationClass.CreateFog: par.QueryInterface(IID_ISize, fSR) <> S_OK",
                        "mhl");
            return;
        }
        static_cast<ISize*>(p)->SetSize(h.radius);
        if (!FogList) FogList = std::make_unique<BRUList>();
        FogList->push_back(fx);
        // The subscription lets Message take the effect out of FogList when it goes, so the list
        // keeps no dead pointer.
        Subscribe(fx);
        // The helper index gives each effect its own priority: index 3 gives 0.98003, and the
        // value stays below 1 up to index 1999.
        fx->SetPriority(0.98f + static_cast<float>(i) / 100000.0f);
    }
}

// The argument is both input and output. Only addresses are compared, and deeper descendants do
// not count.
bool WELocationClass::FindInChilds(WELocationClass*& location) {
    if (!location) {
        ReportError("WELocationClass.FindInChilds: _OutLocation=nil", "mhl");
        return false;
    }
    if (location == this) return true;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (ChildAt(i) == location) return true;
    location = nullptr;
    return false;
}

void WELocationClass::DestroyFog() {
    if (!FogList) return;
    // Works on a copy with FogList already reset, because a kill can send a message back to this
    // unit, and Message would then erase from the list being walked.
    const BRUList fog = *FogList;
    FogList.reset();
    for (TBaseRenderUnit* u : fog)
        if (u) u->Kill();
}

// ---- Planet system ----------------------------------------------------------------------

WEPlanetSystemClass::WEPlanetSystemClass() = default;
WEPlanetSystemClass::~WEPlanetSystemClass() = default;

void WEPlanetSystemClass::Init(TBaseRenderUnit* parent) {
    WELocationClass::Init(parent);
    Environment = nullptr;
}

void WEPlanetSystemClass::LoadFromFile(const std::string& fileName) {
    if (TextureManagerClass* tm = TextureManager()) tm->InvalidateAll();
    WELocationClass::LoadFromFile(fileName);
}

void WEPlanetSystemClass::DropEnvironment() {
    if (!Environment) return;
    TEnvironmentClass* env = Environment;
    // Forgotten before the kill, so GetEnvironment no longer hands it out. The new name keeps it
    // apart from a successor called "Environment" while both are listed.
    Environment = nullptr;
    env->Kill();
    env->SetName("Environment_DEAD");
    // The killed environment stays in the root's list until the frame ends,
    // and the planet system may be freed before that: it must not keep a
    // parent that is gone.
    if (TEngineClass* engine = Engine()) env->PParent = engine;
}

void WEPlanetSystemClass::Free() {
    DropEnvironment();
    WELocationClass::Free();
}

void WEPlanetSystemClass::CreateEnvironment(const std::string& fileName) {
    TEngineClass* engine = Engine();
    // Checked before the old environment is dropped, so a missing engine leaves the current one in
    // place.
    if (!engine) throw EEngineFault("WEPlanetSystemClass.CreateEnvironment: no render engine");
    DropEnvironment();
    auto* env = New<TEnvironmentClass>(this);
    env->SetName("Environment");
    env->SetPriority(0.0f);
    // Stored before loading, so an environment whose load throws is still reached by the next
    // DropEnvironment.
    Environment = env;
    env->LoadEnvironment(fileName);
    engine->AddChild(env);
}

bool WEPlanetSystemClass::GetEnvironment(TEnvironmentClass*& out) {
    out = Environment;
    if (!out) return false;
    // Every successful call sets the layer again, so this is more than a plain getter.
    out->SetLayer(1);
    return true;
}

// ---- Holder -----------------------------------------------------------------------------

TPlanetSystemHolder::TPlanetSystemHolder() {
    Holder() = this;
}

TPlanetSystemHolder::~TPlanetSystemHolder() {
    // If a second holder has replaced this one, destroying the first leaves the second current;
    // destroying the current one leaves none, not the earlier one.
    if (Holder() == this) Holder() = nullptr;
}

bool TPlanetSystemHolder::GetPlanetSystem(WEPlanetSystemClass*& out) const {
    // Looked up by number on each call, so a planet system freed elsewhere yields false and not a
    // stale pointer.
    auto* psys = KeptCast<WEPlanetSystemClass>(ObjectRegistry::Find(planetSystem_));
    if (!psys) return false;
    out = psys;
    return true;
}

bool TPlanetSystemHolder::CreatePlanetSystem(const std::string& fileName) {
    DestroyPlanetSystem();
    auto* psys = TBaseRenderUnit::New<WEPlanetSystemClass>(nullptr);
    // Kept before loading, so code run during the load already finds this planet system as the
    // current one, and a failed load can still be destroyed.
    planetSystem_ = psys->Ref();
    psys->LoadFromFile(fileName);
    return true;
}

void TPlanetSystemHolder::DestroyPlanetSystem() {
    WEPlanetSystemClass* psys = nullptr;
    if (!GetPlanetSystem(psys)) {
        planetSystem_ = 0;
        return;
    }
    WriteLog("DBG DestroyPlanetSystem: " + ObjToStr(psys));
    // Cleared before Free, so lookups made during the teardown find no planet system.
    planetSystem_ = 0;
    psys->Free();
}

TPlanetSystemHolder* PlanetSystemHolder() {
    return Holder();
}

WEPlanetSystemClass* CurrentPlanetSystem() {
    WEPlanetSystemClass* psys = nullptr;
    return Holder() && Holder()->GetPlanetSystem(psys) ? psys : nullptr;
}

bool PlanetSystemUHelper(const std::string& name, D3DXVECTOR3& position, float* range) {
    WEPlanetSystemClass* psys = CurrentPlanetSystem();
    HelperClass* helper = nullptr;
    // All checks come before the first write, so on false both outputs keep their old values.
    if (!psys || !psys->GetUHelper(name, helper) || !helper) return false;
    helper->GetPosition(position);
    if (range) *range = helper->GetRadiusF();
    return true;
}
