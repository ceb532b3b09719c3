#include "render/RE_Ship.h"

#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/Routines.h"
#include "render/RE_BRUBuilder.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_CollDetector.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DynamicPosition.h"
#include "render/RE_Engine.h"
#include "render/RE_GameOps.h"
#include "render/RE_LOD.h"
#include "render/RE_Nozzles.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_ShipsOps.h"

ZORV_DEFINE_CLASS(ShipClass, TBaseRenderUnit)

bool& ShowLowPoly() {
    static bool on = false;
    return on;
}

float LODSelector(float radius, float cameraDistance) {
    return radius / (cameraDistance + 1.0f) * 100.0f;
}

void ShipClass::Init(TBaseRenderUnit* parent) {
    TBaseRenderUnit::Init(parent);
    Set(bru::SHIP | bru::PASS2);
    Set2(bru::OPT_ENVAMBIENT | bru::OPT_UPDATESPHERES);
    ShipLightMode = 2;
    SetPriority(1.0f);
    if (GameOps) GameOps->Release();
    GameOps = GameOpsClass::Create(this);
    CreateBSpheresContainer();
    DeferLeafWorlds();
    if (BRUTickManClass* tm = BRUTickMan()) tm->Register(this, TickSlot);
}

void ShipClass::SetWorldPosition(const D3DXVECTOR3& p) {
    EndLeafWorldDeferrals();
    TBaseRenderUnit::SetWorldPosition(p);
}

int32_t ShipClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IBRUCollisionInfo) {
        // One component per record, not one per question: the components
        // live as long as the ship, and a fight asks many times.
        if (CollData && !CollInfo) CollInfo = CollDetectorClass::MakeCollisionInfo(CollData, this);
        if (!CollData || !CollInfo) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return CollInfo->QueryInterface(iid, out);
    }
    if (iid == IID_ICMTreeInfo) return GetGameOps()->QueryInterface(iid, out);
    if (iid == IID_ILODList) {
        if (!LODList) LODList = TBRULOD::Create();
        *out = static_cast<ILODList*>(LODList);
        return S_OK;
    }
    int32_t result = 0;
    if (QueryNozzles(this, Nozzles, iid, out, result)) return result;
    if (iid == IID_IShipUnit) {
        *out = static_cast<IShipUnit*>(this);
        return S_OK;
    }
    if (iid == IID_IVelocitySource) {
        *out = static_cast<IVelocitySource*>(this);
        return S_OK;
    }
    return TBaseRenderUnit::QueryInterface(iid, out);
}

void ShipClass::SetLODList(TBRULOD* list) {
    if (LODList && LODList != list) LODList->Free();
    LODList = list;
}

void ShipClass::GetVelocity(D3DXVECTOR3& out) {
    IBasePhysicsUnit* unit = nullptr;
    if (GetBPU(unit) && unit) unit->GetVelocity(&out, nullptr, nullptr);
}

void ShipClass::RenderSelf() {
    if (ShowLowPoly()) return;
    if (!IsOnScreen()) return;
    if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &WorldMatrix);
    ApplyLights(ShipLightMode);
    ApplyRenderStates();
    TRenderObject* ro = nullptr;
    int32_t primitives = 0;
    const bool chosen =
        LODList && LODList->SelectLod(LODSelector(Radius, CameraDistance()), primitives, ro);
    if (TEngineClass* engine = Engine()) engine->CountDraw();
    if (chosen && ro && Is(bru::VISIBLE)) ro->Render();
    ResetLights();
}

void ShipClass::SmartTransform(const D3DXMATRIX* parentMatrix) {
    TBaseRenderUnit::SmartTransform(parentMatrix);
    GetBounds(nullptr, nullptr, nullptr);
}

TBaseRenderUnit::TransformKindAnswer ShipClass::TransformKind() const {
    // Called for a unit of this class alone, whose bounds are the base's.
    static const uint8_t kind =
        AddTransformKind({nullptr, [](TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix) {
                              unit->TBaseRenderUnit::SmartTransform(parentMatrix);
                              unit->TBaseRenderUnit::GetBounds(nullptr, nullptr, nullptr);
                          }});
    return {&StaticClass(), kind};
}

int32_t ShipClass::Load(const std::string& meshKey, const std::string& name,
                        ShipConfigClass* config) {
    BuildUnitFromMesh(this, BRUB_SHIP_FLAGS, meshKey, name, config);
    return 0;
}

void ShipClass::AddCollisionSpheres(CMTreeClass* model) {
    TBaseRenderUnit::AddCollisionSpheres(model);
    if (ExtraSpheres && !ExtraSpheres->empty()) return;
    const BRUSphereStruct* main = GetBoundingSphere();
    AddExtraSphere(main->centre, main->radius, 0);
}

void ShipClass::Tick(float ms) {
    if (!RenderPaused()) DetectCollision();
    TBaseRenderUnit::Tick(ms);
}

void ShipClass::DetectCollision() {
    GameOpsClass* ops = GetGameOps();
    if (!ops->HasCollisionDetector()) return;
    CollDataClass* record = nullptr;
    if (!ops->GetCollisionDetector()->CheckCollision(record) || !record) return;
    KeepCollision(record);
    SetPosition(record->Point);
    SetWorldPosition(record->Point);
    TBaseRenderUnit* other = record->Other();
    IGameCollisionEvent* theirs = other ? other->GetCollisionEvent() : nullptr;
    if (CollisionEvent && theirs) {
        CollisionEvent->SetEventData(theirs->GetEventObj());
        CollisionEvent->Event();
    }
}

void ShipClass::KeepCollision(CollDataClass* record) {
    if (CollInfo) {
        // Unsubscribed first, so that the ship's own end does not make the
        // component release itself a second time.
        CollisionInformatorClass* info = CollInfo;
        CollInfo = nullptr;
        Unsubscribe(info);
        info->Release();
    }
    if (CollData) CollData->Release();
    CollData = record;
}

void ShipClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        // A dynamic position's end (the ship hears of those that follow it
        // or aim at it at every shot) is none of the objects the ship's
        // fields hold: only the list that holds it changes.
        if (IsDynamicPosition(obj)) {
            TEngineObject::Message(sender, msg, param);
            return;
        }
        if (CollInfo && obj == CollInfo) CollInfo = nullptr;
    }
    TBaseRenderUnit::Message(sender, msg, param);
}

bool ShipClass::DiscardBase() {
    try {
        return TBaseRenderUnit::DiscardBRU();
    } catch (const std::exception&) {
        ReportError("ShipClass.DiscardBRU AV: \"" + Name + "\"[" + ObjToHex(this) +
                        "] try call inherited DiscardBRU",
                    "mhl");
        return true;
    }
}

bool ShipClass::DiscardBRU() {
    // The children go first while the controller is still there: a wing
    // takes its jets and lamps out of the ship's lists before its own
    // controller frees them. The controller releases itself when the ship
    // tells it it is gone.
    const bool result = DiscardBase();
    Nozzles = nullptr;
    return result;
}

TBaseRenderUnit* ShipClass::CreateCopy(const TClassInfo&, TBaseRenderUnit*) {
    ReportError("ShipClass.CreateCopy: NOT SUPPORTED", "mhl");
    return nullptr;
}

void ShipClass::Free() {
    // The information component releases itself when the ship goes.
    CollInfo = nullptr;
    if (CollData) {
        CollData->Release();
        CollData = nullptr;
    }
    if (LODList) {
        LODList->Free();
        LODList = nullptr;
    }
    TBaseRenderUnit::Free();
}
