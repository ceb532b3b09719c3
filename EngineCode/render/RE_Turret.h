// Guns mounted on ships: the turret, whose base turns about its vertical axis
// (yaw) and whose barrel "burel" tilts (pitch), both limited and turned at
// limited rates towards a target, after which the AI model's callback fires;
// the fixed cannon; and the plain mesh unit the barrel is made of. Angles are
// radians; degrees from the tables are divided by 57.3.
//
// The game items make these by class name (CannonClass, TurretClass and
// WingClass, of RE_Wing, are in the class registry), name them, load them with
// LoadFromFile and attach them to slots; the unit builder loads ray cannons
// with LoadWithSubObjects.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "render/RE_BaseRenderUnit.h"

// Degrees to radians as the gun tables have it.
constexpr float kDegreesPerRadian = 57.3f;

// The point a turret aims at: it follows a target unit (subscribed to it) and
// calls back once when the unit goes away.
class TurretAimPoint : public TEngineObject {
    ZORV_ENGINE_CLASS(TurretAimPoint)
public:
    // `mirror`, when given, is kept equal to the target at every change of
    // it (SetTargetObj, ReleaseTarget, the target's end), so that its owner
    // reads the target on a line of its own instead of the point's.
    static TurretAimPoint* Create(std::function<void()> onLost, TBaseRenderUnit** mirror = nullptr);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;
    void SetTargetObj(TBaseRenderUnit* unit);
    void ReleaseTarget();
    bool HasTarget() const { return target_ != nullptr; }
    TBaseRenderUnit* Target() const { return target_; }
    // The target's world position; false (untouched) without one.
    bool GetPos(D3DXVECTOR3& out) const;
    // Stops keeping the mirror (its owner lets the point go).
    void DropMirror() { mirror_ = nullptr; }

protected:
    TurretAimPoint() = default;

private:
    void SetTarget(TBaseRenderUnit* unit) {
        target_ = unit;
        if (mirror_) *mirror_ = unit;
    }
    TBaseRenderUnit* target_ = nullptr;
    TBaseRenderUnit** mirror_ = nullptr;
    std::function<void()> onLost_;
};

// The parent ship's physics unit of a gun; `who` names the class in the
// fatal report of a gun without game operations.
bool GunBPU(TBaseRenderUnit* gun, const char* who, IBasePhysicsUnit*& out);

// How a weapon draws: turrets and mesh units only on screen; cannons set the
// world transform before that test; wings make no test.
enum class GunDraw { OnScreen, TransformFirst, Always };
// Draws the unit's render objects lit by the suns, in the given order.
void DrawGun(TBaseRenderUnit* unit, GunDraw order);

// Scales the weapon helpers of `carrier` by the scale of `gun`'s parent:
// "weapon" and "weapon_out", then "weapon"n and "weapon_out"n from 1 until
// the first missing one.
void ScaleWeaponHelpers(TBaseRenderUnit* gun, TBaseRenderUnit* carrier);

// The render object's specular material source: 0 while it draws, 2 after.
void SpecularSourceWhileDrawing(TRenderObject* ro);

// A gunmodel value (expression text) as a number; nothing for an empty
// answer, and nothing with a log line naming the expression for a text that
// is not a number.
std::optional<float> GunModelValue(const std::string& expression);

class MeshClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(MeshClass)
public:
    MeshClass() = default;
    void Init(TBaseRenderUnit* parent) override;
    void RenderSelf() override { DrawGun(this, GunDraw::OnScreen); }
    // The model's spheres and helpers; the unit takes the name and strID.
    bool LoadModel(const std::string& file, const std::string& name, const std::string& id);
    // The model's object as the unit's render object, at the object's matrix;
    // a missing object is fatal.
    bool AddROFromCM(const std::string& file, const std::string& objectName);

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
};

class TurretClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(TurretClass)
public:
    using AimedCallback = std::function<void()>;
    TurretClass() = default;

    // The model file through the game operations (IID_ICMTreeInfo).
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Init(TBaseRenderUnit* parent) override;
    void Free() override;
    void RenderSelf() override { DrawGun(this, GunDraw::OnScreen); }
    void OnAttach(TBaseRenderUnit* parent) override;
    void Tick(float ms) override;
    bool GetBPU(IBasePhysicsUnit*& out) override;

    // Loads the gun key's model: its "base", the barrel child and the
    // gunmodel values. The unit, name and class name are not used. Returns false.
    bool LoadFromFile(TBaseRenderUnit* unit, const std::string& gunKey, const std::string& name,
                      const std::string& className);
    // The six gunmodel values of the gun key, in degrees; missing ones keep
    // their current value.
    void ReadGunModel(const std::string& gunKey);
    // Sets the limits (radians) and FullCircle.
    void SetLimits(float left, float right, float down, float up);
    // Yaw and pitch of a world point as seen by the turret and its barrel. On
    // the vertical axis the yaw is the wanted yaw.
    void GetObjSphericalCoord(const D3DXVECTOR3& point, float& yaw, float& pitch);
    // Both bounds inclusive.
    bool IsInSector(const D3DXVECTOR3& point);
    void SetAimTarget(TBaseRenderUnit* unit, AimedCallback onAimed);
    void ResetAim();
    // One turning step towards the wanted angles.
    void TransformTurret();

    MeshClass* ChildBurrel = nullptr;
    float TurretRotV = 50 / kDegreesPerRadian;
    float BurrelRotV = 50 / kDegreesPerRadian;
    float RighTurretAngle = 180 / kDegreesPerRadian;
    float LefTurretAngle = -180 / kDegreesPerRadian;
    float UpBurrelAngle = 90 / kDegreesPerRadian;
    float DownBurrelAngle = 0;
    uint8_t FullCircle = 1;
    uint8_t Returning = 0;
    uint8_t AimReached = 0;
    float Yaw = 0, Pitch = 0;
    float TargetYaw = 0, TargetPitch = 0;
    float TickSeconds = 0.02f;
    // MovePoint's target, as the point keeps it here: the tick reads it
    // beside TickSeconds without reaching the point.
    TBaseRenderUnit* AimTarget = nullptr;
    AimedCallback OnAimed;
    TurretAimPoint* MovePoint = nullptr;

protected:
    // Transforms through the base SmartTransform.
    const TClassInfo* BaseTransformClass() const override { return &StaticClass(); }
    // Excludes and lists through the base IsExcluded and CollectInList.
    const TClassInfo* BaseExclusionClass() const override { return &StaticClass(); }
    const TClassInfo* BaseListingClass() const override { return &StaticClass(); }
};

// Whether the unit lies in the turret's sector; a nil turret is fatal.
bool IsTurretTurget(TurretClass* turret, TBaseRenderUnit* unit);

class CannonClass : public TBaseRenderUnit {
    ZORV_ENGINE_CLASS(CannonClass)
public:
    CannonClass() = default;
    // The model file through the game operations (IID_ICMTreeInfo).
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Init(TBaseRenderUnit* parent) override;
    void RenderSelf() override { DrawGun(this, GunDraw::TransformFirst); }
    void OnAttach(TBaseRenderUnit* parent) override;
    bool GetBPU(IBasePhysicsUnit*& out) override;
    // Loads "cannon" of the gun key's model, or of mesh[meshKey] when one is
    // given (its empty path is fatal). Returns 1.
    int32_t LoadFromFile(TBaseRenderUnit* unit, const std::string& gunKey, const std::string& name,
                         const std::string& className, const std::string& meshKey = "");
    // The model of mesh[meshKey] with a visible sub-unit for each name of the
    // entry's "adsubobjects". Returns 1.
    int32_t LoadWithSubObjects(const std::string& meshKey);

private:
    // "path/key" of the mesh entry; empty (reported) without a path.
    std::string MeshFile(const std::string& meshKey);
};
