/*
 * Builds a wing from its mesh entry and shares its jets and lamps with the ship it hangs under.
 * LoadFromFile has to run before attaching, because OnAttach finds the mesh entry by the key
 * stored there. OnAttach makes the wing's nozzles and lists them with the ship; OnDetach takes
 * them out again and releases them.
 */
#include "render/RE_Wing.h"

#include "core/BaseGameObject.h"
#include "core/Errors.h"
#include "render/CM_Parser.h"
#include "render/RE_BRUBuilder.h"
#include "render/RE_GameOps.h"
#include "render/RE_Nozzles.h"
#include "render/RE_Turret.h"

ZORV_DEFINE_CLASS(WingClass, TBaseRenderUnit)

void WingClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(0x00040000 | bru::PASS2);
    Set2(bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES);
    // Init of the base class may have left a game operations object, which is released before the
    // wing's own takes its place.
    if (GameOps) GameOps->Release();
    GameOps = GameOpsClass::Create(this);
}

int32_t WingClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_ICMTreeInfo) return GetGameOps()->QueryInterface(iid, out);
    int32_t result = 0;
    // Nozzle interfaces are answered from the Nozzles field; a request that is not one of them
    // falls through to the base class.
    if (QueryNozzles(this, Nozzles, iid, out, result)) return result;
    return TBaseRenderUnit::QueryInterface(iid, out);
}

int32_t WingClass::LoadFromFile(TBaseRenderUnit*, const std::string& meshKey,
                                const std::string& name, const std::string&) {
    BuildUnitFromMesh(this, BRUB_WING_FLAGS, meshKey, name, nullptr);
    MeshKey = meshKey;
    return 0;
}

INozzlesBuilder* WingClass::ShipNozzles(const char* who) {
    TBaseRenderUnit* ship = nullptr;
    // A wing without a ship, or one that is itself the topmost unit, is a normal case and gives
    // null with no report.
    if (!GetGameOps()->GetParentShip(ship) || !ship || ship == this) return nullptr;
    void* p = nullptr;
    const int32_t hr = ship->QueryInterface(IID_INozzlesBuilder, &p);
    if (hr != S_OK || !p) {
        // A call that succeeds but hands back no pointer is reported as E_NOINTERFACE, so that it
        // does not pass for success.
        CheckHResult(hr == S_OK ? E_NOINTERFACE : hr, std::string(who) + GetObjStrInfo(), "mhl");
        return nullptr;
    }
    return static_cast<INozzlesBuilder*>(p);
}

void WingClass::OnAttach(TBaseRenderUnit* parent) {
    TBaseRenderUnit::OnAttach(parent);
    SmartTransform(parent ? &parent->WorldMatrix : nullptr);
    TBaseGameObject* entry = FindByPath("mesh")->Get(MeshKey);
    const auto text = [&](const char* key) {
        TBaseGameObject* v = entry->Find(key);
        // A field missing from the entry reads as empty text.
        return v ? v->stringValue() : std::string();
    };
    CMTreeManager().GetCMTree(text("path") + "/" + text("name") + ".cm");
    void* p = nullptr;
    // The pointer p is not used: the query is made so that the Nozzles field is filled before the
    // next line goes through it.
    QueryInterface(IID_INozzlesBuilder, &p);
    Nozzles->CreateNozzles(NozzlesOf(entry));
    if (INozzlesBuilder* ship = ShipNozzles("WingClass.OnAttach: ")) {
        ship->AppendJets(&Nozzles->GetJets());
        ship->AppendLamps(&Nozzles->GetLamps());
    }
}

void WingClass::OnDetach() {
    // Asked before the base class detaches, while the wing can still find its ship.
    INozzlesBuilder* ship = ShipNozzles("WingClass.OnDetach: ");
    if (Nozzles) {
        // Copies: removing from the wing's own lists changes them.
        const JetList jets = Nozzles->GetJets();
        const LampList lamps = Nozzles->GetLamps();
        // Without a ship the jets and lamps still end with the nozzles, so
        // that attaching again does not leave the old jets burning.
        INozzlesBuilder* from = ship ? ship : Nozzles;
        from->RemoveJets(jets);
        from->RemoveLamps(lamps);
        Nozzles->ReleaseOnce();
        Nozzles = nullptr;
    }
    TBaseRenderUnit::OnDetach();
}

bool WingClass::DiscardBRU() {
    // Detaching clears Nozzles, so if OnDetach runs again later it skips the removal and releases
    // nothing twice.
    OnDetach();
    Nozzles = nullptr;
    return TBaseRenderUnit::DiscardBRU();
}

bool WingClass::GetBPU(IBasePhysicsUnit*& out) {
    return GunBPU(this, "WingClass", out);
}

void WingClass::RenderSelf() {
    DrawGun(this, GunDraw::Always);
}
