// Interfaces of the physics: what the physics asks of the libraries above it
// (declared here, header only, so that it needs nothing of them), and the
// two views other parts have of a physics unit, IPhObjInfo (read) and
// IOwnerPhObj (read and write), both answered by BaseAIUnitClass. (What the
// gauges ask of a physics unit, IPhysicsControl, is the core's.)
#pragma once
#include <cstdint>

#include "core/eClasses.h"
#include "physics/PE_PhysicParams.h"
#include "render/RE_Math.h"

class TBaseGameObject;
class TBaseRenderUnit;
class MatrixClass;
class IPhVector;

// {2AF89218-F74F-4CF8-9AB4-F9F4EF890725}
// How engine code gets the mesh entry of an object (game objects, rockets and
// debris answer it): the target of the object's "mesh" link.
constexpr TGUID IID_IGameMeshedObject = {
    0x2AF89218, 0xF74F, 0x4CF8, {0x9A, 0xB4, 0xF9, 0xF4, 0xEF, 0x89, 0x07, 0x25}};
class IGameMeshedObject {
public:
    virtual TBaseGameObject* GetMesh() = 0;

protected:
    ~IGameMeshedObject() = default;
};

// A bounding sphere as the physics reads it: world centre, world radius and
// collision radius (collDist × world radius for a unit with physics).
struct TPhSphere {
    D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    float collisionRadius = 0.0f;
};

class IPhObjInfo {
public:
    virtual TBaseRenderUnit* GetOwnerBRU() = 0;
    // The orientation object itself: unit axes, no scale, no translation.
    virtual MatrixClass* GetOrientationMatrix() = 0;
    virtual bool IsForsage() = 0;
    virtual float GetForsageSpeed() = 0;
    virtual IPhVector* GetVelocityPhVector() = 0;
    virtual IPhVector* GetRotationPhVector() = 0;
    virtual D3DXVECTOR3 GetPos() = 0;
    virtual D3DXVECTOR3 GetPrevPos() = 0;
    // The unbanked frame of the roll component; each output may be null.
    virtual void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) = 0;
    virtual D3DXMATRIX GetRollMatrix() = 0;
    virtual int32_t GetPhClass() = 0;
    virtual void GetPhysicParams(TShipPhysicParams& out) = 0;
    virtual void SetRollUsesParams(bool on) = 0;

protected:
    ~IPhObjInfo() = default;
};

class IOwnerPhObj : public IPhObjInfo {
public:
    // Places the unit from a world matrix (scale kept apart from the orientation).
    virtual void SetMatrix(const D3DXMATRIX& m) = 0;
    // The render unit's main bounding sphere now; false without one.
    virtual bool GetBoundingSphere(TPhSphere& out) = 0;
    // The main bounding sphere as fetched at the start of the last step.
    virtual bool GetCachedBoundingSphere(TPhSphere& out) = 0;
    virtual void GetPosD(TVec3d& out) = 0;
    virtual void GetPrevPosD(TVec3d& out) = 0;
    // The previous position := the current one; the position := v.
    virtual void SetPos(const D3DXVECTOR3& v) = 0;
    virtual void SetPosD(const TVec3d& v) = 0;
    virtual void SetPrevPos(const D3DXVECTOR3& v) = 0;
    virtual void SetPrevPosD(const TVec3d& v) = 0;
    virtual void SetVelocityDirection(const D3DXVECTOR3& v) = 0;
    // Whether the other unit follows this one.
    virtual bool IsFollower(IOwnerPhObj* other) = 0;
    virtual TEngineObject* GetObject() = 0;

protected:
    ~IOwnerPhObj() = default;
};
