// PhConfigObjClass builds a unit's physics parameter block from its mesh
// entry's "physic_params" list and its render unit's bounding radius. The
// scene holder makes one per scene object, hands IPhConfigObj to the physics
// unit's Init (which copies the block with GetData) and releases it.
#pragma once
#include <cstddef>
#include <string>

#include "core/BaseGameObject.h"
#include "core/eClasses.h"
#include "physics/PE_Interfaces.h"
#include "physics/PE_PhysicParams.h"

class TBaseRenderUnit;

class IPhConfigObj {
public:
    // Copies the whole block; a size other than the block's is the fatal
    // report "PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)"
    // and nothing is copied.
    virtual void GetData(void* destination, size_t size) = 0;
    virtual float GetAiMode() = 0;
    virtual float GetStaticRotate90Time() = 0;
    virtual int32_t GetReserved() = 0;
    virtual float GetTopSpeed() = 0;
    virtual float GetMaxVelocity() = 0;
    virtual float GetAccelerateTime() = 0;
    virtual int32_t GetPhClass() = 0;
    virtual float GetCollDist() = 0;
    virtual float GetPathFinderDist() = 0;
    virtual float GetStartMoveCos() = 0;
    virtual float GetMaxPitchAngle() = 0;
    virtual float GetRotateForceMultiply() = 0;
    virtual float GetRotateFading() = 0;
    virtual float GetMaxRotateVelocity() = 0;
    virtual float GetRotateMass() = 0;
    virtual float GetRollForceMultiply() = 0;
    virtual float GetRollFading() = 0;
    virtual float GetMaxRollAngle() = 0;
    virtual TEngineObject* GetObject() = 0;

protected:
    ~IPhConfigObj() = default;
};

class PhConfigObjClass : public TEngineObject, public IPhConfigObj {
    ZORV_ENGINE_CLASS(PhConfigObjClass)
public:
    // The block of the scene object's mesh entry (IGameMeshedObject, or the
    // target of its "mesh" link) for a render unit of bounding radius `radius`.
    // Without a mesh entry or its "physic_params" list the mesh values stay 0.
    static PhConfigObjClass* Create(TBaseGameObject* sceneObject, float radius);
    // The same for the render unit's bounding radius.
    static PhConfigObjClass* Create(TBaseGameObject* sceneObject, TBaseRenderUnit* unit);
    // The same from a mesh entry's "physic_params" list itself (may be nil).
    static PhConfigObjClass* CreateFromParams(TBaseGameObject* physicParams, float radius);
    // A configuration over a given block.
    static PhConfigObjClass* CreateFromData(const TShipPhysicParams& data);

    void GetData(void* destination, size_t size) override;
    float GetAiMode() override { return data_.aiMode; }
    float GetStaticRotate90Time() override { return data_.staticRotate90Time; }
    int32_t GetReserved() override { return data_.reserved; }
    float GetTopSpeed() override { return data_.topSpeed; }
    float GetMaxVelocity() override { return data_.maxVelocity; }
    float GetAccelerateTime() override { return data_.accelerateTime; }
    int32_t GetPhClass() override { return data_.phClass; }
    float GetCollDist() override { return data_.collDist; }
    float GetPathFinderDist() override { return data_.pathFinderDist; }
    float GetStartMoveCos() override { return data_.startMoveCos; }
    float GetMaxPitchAngle() override { return data_.maxPitchAngle; }
    float GetRotateForceMultiply() override { return data_.rotateForceMultiply; }
    float GetRotateFading() override { return data_.rotateFading; }
    float GetMaxRotateVelocity() override { return data_.maxRotateVelocity; }
    float GetRotateMass() override { return data_.rotateMass; }
    float GetRollForceMultiply() override { return data_.rollForceMultiply; }
    float GetRollFading() override { return data_.rollFading; }
    float GetMaxRollAngle() override { return data_.maxRollAngle; }
    TEngineObject* GetObject() override { return this; }

    const TShipPhysicParams& Data() const { return data_; }

protected:
    PhConfigObjClass() = default;
    ~PhConfigObjClass() override = default;

private:
    TShipPhysicParams data_{};
};

// The class bits of a "ph_Type" word (any letter case; an unknown word is 0),
// or, for an empty word, of the bounding radius: (0, 10) 1, [10, 100) 2,
// [100, 700) 4, 700 and more 8, 0 or less 0.
int32_t PhClassFromType(const std::string& type, float radius);
// The boolean value of a "ph_UseInFindWay" text: "true" and "false" in any
// letter case, or a number (non-zero is true); any other text is false.
bool PhBoolFromText(const std::string& text);
