// The physics unit of a render unit as the render side sees it. Render
// declares it and the physics library implements it, so that render needs
// nothing of the physics library: the render unit owns its physics unit
// through this interface and watches the engine object behind it.
#pragma once
#include "core/UnitInterfaces.h"
#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class TStringStream;

class IBasePhysicsUnit : public IPhysicsControl {
public:
    // The engine object that is the physics unit (watched by its render unit).
    virtual TEngineObject* PhysicsObject() = 0;
    // The render unit that owns the physics unit (nil to let go).
    virtual void SetOwnerBRU(TBaseRenderUnit* unit) = 0;
    virtual TBaseRenderUnit* GetOwnerBRU() = 0;
    // Writes the physics position and orientation into the owner's local matrix.
    virtual void UpdateBRUMatrix() = 0;
    // Copies the 76-byte physics parameter record; the collision distance is
    // the single at offset 28.
    virtual void GetPhysicParams(void* record76) = 0;
    // The velocity in world units per second, its direction and its length;
    // each output may be null.
    virtual void GetVelocity(D3DXVECTOR3* value, D3DXVECTOR3* direction, float* length) = 0;
    // The engine object of the velocity vector, nil without one.
    virtual TEngineObject* GetVelocityVectorObject() = 0;
    // The physics class bits (128: never a collision candidate).
    virtual int32_t GetPhClass() = 0;
    // Rows 1 to 3 of the roll component's orientation; each output may be null.
    virtual void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) = 0;
    // Takes the matrix's orientation and translation as the unit's (the
    // previous position too) and sets the owner's local matrix to it.
    virtual void SetMatrix(const D3DXMATRIX& m) = 0;
    // The position as floats.
    virtual D3DXVECTOR3 GetPos() = 0;
    // The velocity in world units per second.
    virtual void SetVelocity(const D3DXVECTOR3& v) = 0;
    // The current maximum velocity of the unit's parameters.
    virtual float GetMaxVelocity() = 0;
    // One physics step of `ms` milliseconds.
    virtual void Tick(float ms) = 0;
    // True when every change of the unit's speed is noted (NotePhysicsMotion):
    // what a sweep learnt of the unit's motion then holds until the next note.
    virtual bool NotesMotion() { return false; }
    // Loading a unit from text: not supported, a fatal report.
    virtual void LoadFromString(TStringStream* stream) = 0;

protected:
    ~IBasePhysicsUnit() = default;
};

// Notes a change that may set a unit moving or bring it to rest: a physics
// vector written, a render unit given or losing its physics unit, a ship
// created or gone. The collision detector keeps which units were moving
// until the next note.
void NotePhysicsMotion();
