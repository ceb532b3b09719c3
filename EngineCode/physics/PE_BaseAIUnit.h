// The physics unit of a game object, in its least form until the physics is
// built: it keeps what the game asks of it (engine power, wanted speed,
// versatility) so that callers and tests can see the requests. Its render
// unit holds it as IBasePhysicsUnit; the core reaches the setters through
// IPhysicsControl.
#pragma once
#include <cstdint>
#include <vector>

#include "core/eClasses.h"
#include "render/RE_PhysicsUnit.h"

class BaseAIUnitClass : public TEngineObject, public IBasePhysicsUnit {
    ZORV_ENGINE_CLASS(BaseAIUnitClass)
public:
    BaseAIUnitClass() = default;

    void SetEnginePower(float percent1, float percent2) override;
    void SetSpeedPercent(float percent) override;
    void SetSpeed(float speed) override;
    void SetVersatility(float percent) override;
    TEngineObject* PhysicsObject() override { return this; }
    void SetOwnerBRU(TBaseRenderUnit* unit) override { owner_ = unit; }
    TBaseRenderUnit* GetOwnerBRU() override { return owner_; }
    // No physics position yet: the owner's matrix is left as it is.
    void UpdateBRUMatrix() override {}
    // The record is all zero but for the collision distance at offset 28.
    void GetPhysicParams(void* record76) override;
    void SetCollisionDistance(float d) { collisionDistance_ = d; }
    // Records the unit's reference in FreedUnits, then frees it.
    void Free() override;
    // The references of the physics units freed so far, in order.
    static std::vector<uint32_t>& FreedUnits();

    float EnginePower1() const { return enginePower1_; }
    float EnginePower2() const { return enginePower2_; }
    float SpeedPercent() const { return speedPercent_; }
    float WantedSpeed() const { return wantedSpeed_; }
    float Versatility() const { return versatility_; }
    // How many requests came, of any kind.
    int Requests() const { return requests_; }

private:
    float enginePower1_ = 0, enginePower2_ = 0;
    float speedPercent_ = 0;
    float wantedSpeed_ = 0;
    float versatility_ = 0;
    int requests_ = 0;
    TBaseRenderUnit* owner_ = nullptr;
    float collisionDistance_ = 0;
};
