/*
 * Builds effect units from the sub-objects of a model, hangs them on a helper of a target unit and
 * kills them when their life runs out. CreateFromLua reads the lifetime and the pieces from the
 * script; SetFromDescStruct then makes the follow position, places the unit and spawns the sounds,
 * in that order. After that, Tick counts the life down and calls the virtual UpdatePlacement,
 * which the directed kind overrides to turn towards the cursor. Both kinds depend on
 * FollowPosition: while it is null, placement does nothing.
 */
#include "effects/FX_Mesh.h"

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/Routines.h"
#include "core/UnitInterfaces.h"
#include "render/CM_Parser.h"
#include "render/RE_Engine.h"
#include "render/RE_LuaAdapter.h"
#include "render/RE_Math.h"
#include "render/RE_Multirole.h"
#include "render/RE_RenderPause.h"

ZORV_DEFINE_CLASS(FXMeshClass, FXBaseClass)
ZORV_DEFINE_CLASS(FXDirectedMeshClass, FXMeshClass)

TBaseRenderUnit* PlayerCursorUnit() {
    // A missing link anywhere in this chain gives nil, so callers must expect it.
    TGlobalObjects* root = GlobalObjects();
    TBaseGameObject* player = root ? root->Find("player") : nullptr;
    TBaseGameObject* cursor = player ? player->Find("cursor") : nullptr;
    auto* scene = dynamic_cast<IGameSceneObject*>(cursor);
    return scene ? dynamic_cast<TBaseRenderUnit*>(scene->SceneRenderUnit()) : nullptr;
}

// ---- FXMeshClass ----------------------------------------------------------------------------

TBaseRenderUnit* FXMeshClass::CreateFromLua(const std::string& id) {
    FXBaseClass::CreateFromLua(id);
    MeshLifeTime = MeshLifeLeft =
        static_cast<float>(brels2f(script_GetVar(FxField(id, "LifeTime")),
                                   "FXMeshClass.CreateFromLua: " + Name + ": LifeTime"));
    const std::string mesh = script_GetVar(FxField(id, "meshname"));
    // The unit is still returned, with its lifetime but without pieces.
    if (mesh.empty()) {
        ReportError("fx[\"" + id + "\"].meshname = \"\"", "mhl");
        return this;
    }
    LuaAdapterClass& adapter = LuaAdapter();
    adapter.SetMesh(mesh);
    std::string path, name;
    adapter.GetMeshPath(path);
    adapter.GetMeshName(name);
    CMTreeClass* model = CMTreeManager().GetCMTree(path + "/" + name);
    int it = 0;
    std::string sub;
    // An empty name ends the list just as a false result does.
    for (adapter.FirstSubObject(it); adapter.NextSubObject(it, sub) && !sub.empty();) {
        MultiroleBRUClass* unit = AddSubMesh(this, sub, 2, 0, model);
        AddChild(unit);
        unit->SetVisible(true);
    }
    return this;
}

void FXMeshClass::Attach(const FXDescrStruct& d) {
    FollowPosition = DynamicPositionClass::Create(this, d.MeshTargetBRU, d.MeshTargetHelper);
}

// Needs Attach first, since the sounds are carried by FollowPosition. The fresh descriptor keeps
// the caller's other fields away from them.
void FXMeshClass::SpawnSoundsHere() {
    FXDescrStruct own;
    own.SoundCarrier = FollowPosition;
    SpawnSounds(Engine(), &own);
}

void FXMeshClass::SetFromDescStruct(const FXDescrStruct& d) {
    if (!d.MeshTargetBRU) return;
    Attach(d);
    UpdatePlacement();
    SpawnSoundsHere();
}

void FXMeshClass::UpdatePlacement() {
    if (!FollowPosition) return;
    D3DXVECTOR3 p;
    FollowPosition->GetPosition(p);
    // Directly under the engine root the unit takes the helper's whole matrix, turn included;
    // under another parent it takes only the position and goes through that parent's matrix.
    if (PParent && PParent == Engine()) {
        D3DXMATRIX m;
        FollowPosition->GetMatrix(m);
        SetLocalMatrix(m);
        SmartTransform(nullptr);
    } else {
        SetPosition(p);
        SmartTransform(PParent ? &PParent->WorldMatrix : nullptr);
    }
}

void FXMeshClass::Tick(float ms) {
    if (!RenderPaused()) {
        // Milliseconds to seconds: a LifeTime of 1 with ticks of 250 ms reaches 0 on the fourth
        // and is killed on the fifth, as 0 itself is not below 0. A pause stops the countdown, but
        // not the following.
        MeshLifeLeft -= ms * 0.001f;
        if (MeshLifeLeft < 0) Kill();
    }
    UpdatePlacement();
}

void FXMeshClass::RenderSelf() {
    if (DecSkipFrames()) ApplyRenderStates();
}

void FXMeshClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && FollowPosition &&
        sender->GetObject() == FollowPosition->GetObject()) {
        // Cleared before the kill, so that a later UpdatePlacement returns early instead of asking
        // a position that is gone.
        FollowPosition = nullptr;
        Kill();
    }
    FXBaseClass::Message(sender, msg, param);
}

void FXMeshClass::Free() {
    try {
        FXBaseClass::Free();
    } catch (...) {
        ReportError("FXMeshClass.Free AV", "mhl");
    }
}

TBaseRenderUnit* FXMeshClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXBaseClass::CreateCopy(cls, parent);
    if (auto* m = dynamic_cast<FXMeshClass*>(copy)) {
        m->MeshLifeTime = MeshLifeTime;
        m->MeshLifeLeft = MeshLifeLeft;
    }
    return copy;
}

// ---- FXDirectedMeshClass --------------------------------------------------------------------

void FXDirectedMeshClass::Init(TBaseRenderUnit* parent) {
    FXMeshClass::Init(parent);
    AimPosition = nullptr;
    Frozen = false;
}

void FXDirectedMeshClass::SetFromDescStruct(const FXDescrStruct& d) {
    // Repeats the base steps instead of calling them, because the aim must exist before the first
    // placement.
    if (!d.MeshTargetBRU) return;
    Attach(d);
    // The destination only says that the mesh aims: it aims at the cursor.
    if (d.MeshDestBRU) AimPosition = DynamicPositionClass::Create(this, PlayerCursorUnit(), "");
    UpdatePlacement();
    SpawnSoundsHere();
    if (d.MeshDestFlag) {
        // Must run before Frozen is set: a frozen mesh skips the turn and keeps the one already in
        // LocalMatrix, while still following its helper.
        UpdatePlacement();
        Frozen = true;
    }
}

void FXDirectedMeshClass::UpdatePlacement() {
    if (!FollowPosition) return;
    if (PParent && PParent == Engine()) {
        D3DXMATRIX m;
        FollowPosition->GetMatrix(m);
        if (!Frozen && AimPosition) {
            D3DXVECTOR3 aim, local;
            AimPosition->GetPosition(aim);
            // LocalMatrix is applied under m, so the aim has to be expressed in m's space.
            VecWorldToLocal(aim, m, local);
            // Rows 1 to 3 only: the local translation stays.
            BrelMatrixGetBasisForDirVect(local, {1, 0, 0}, LocalMatrix);
        }
        SmartTransform(&m);
    } else {
        // Under any other parent the mesh sits at the parent's origin and does not aim.
        SetPosition({0, 0, 0});
        SmartTransform(PParent ? &PParent->WorldMatrix : nullptr);
    }
}

void FXDirectedMeshClass::Free() {
    try {
        ReleasePosition(AimPosition);
        FXMeshClass::Free();
    } catch (...) {
        ReportError("FXDirectedMeshClass.Free AV", "mhl");
    }
}

TBaseRenderUnit* FXDirectedMeshClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = FXMeshClass::CreateCopy(cls, parent);
    if (auto* m = dynamic_cast<FXDirectedMeshClass*>(copy)) m->Frozen = Frozen;
    return copy;
}

void RegisterMeshFX() {
    RegisterFXType("mesh", {&FXMeshClass::StaticClass(), false, false, nullptr});
    RegisterFXType("directed_mesh", {&FXDirectedMeshClass::StaticClass(), false, false, nullptr});
    RegisterFXSpawnClass(FXMeshClass::StaticClass(), FXSpawnKind::Mesh);
    RegisterFXSpawnClass(FXDirectedMeshClass::StaticClass(), FXSpawnKind::DirectedMesh);
}
