// The camera as the render side reaches it. The render camera lives above
// the render library; it implements these interfaces, and render units, the
// viewports and the sprite renderer use nothing else of it.
//
// Vectors are world vectors (Z up); matrices are the Direct3D row layout used
// with row vectors. The getters copy out what the camera holds, so callers
// never recompute a matrix.
#pragma once
#include <string>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"

class FrustumClass;
class TBaseRenderUnit;

// {6D054BF8-5272-48E5-8BC7-D0BA58563954}
constexpr TGUID IID_ICameraPosition = {
    0x6D054BF8, 0x5272, 0x48E5, {0x8B, 0xC7, 0xD0, 0xBA, 0x58, 0x56, 0x39, 0x54}};

// The pose of a camera. The camera components drive a camera only through it.
class ICameraPosition : public IInterface {
public:
    virtual D3DXVECTOR3 GetPos() = 0;
    // Target minus position, not normalised.
    virtual D3DXVECTOR3 GetDir() = 0;
    virtual D3DXVECTOR3 GetUp() = 0;
    virtual D3DXVECTOR3 GetTarget() = 0;
    // Units per second, from the last update.
    virtual D3DXVECTOR3 GetVelocity() = 0;
    // Position := v; nothing else changes.
    virtual void SetPos(const D3DXVECTOR3& v) = 0;
    // Direction := v (in free look the angles follow it), then the derived
    // state (target, view plane, frustum) is refreshed.
    virtual void SetDir(const D3DXVECTOR3& v) = 0;
    // Target := v, direction := target − position.
    virtual void SetTarget(const D3DXVECTOR3& v) = 0;
    virtual void SetUp(const D3DXVECTOR3& v) = 0;
    virtual float GetLookAtDist() = 0;
    // Vertical field of view in degrees.
    virtual float GetFOV() = 0;

protected:
    ~ICameraPosition() = default;
};

// {A4A84C49-EEFC-4BC1-A833-AF21381CBF6F}
constexpr TGUID IID_ICameraMatrices = {
    0xA4A84C49, 0xEEFC, 0x4BC1, {0xA8, 0x33, 0xAF, 0x21, 0x38, 0x1C, 0xBF, 0x6F}};

// The matrices of the last SetupTransforms. The rotation matrix is the inverse
// view without its translation (billboards turn by it).
class ICameraMatrices : public IInterface {
public:
    virtual void GetViewMatrix(D3DXMATRIX& out) = 0;
    virtual void GetProjMatrix(D3DXMATRIX& out) = 0;
    virtual void GetRotationMatrix(D3DXMATRIX& out) = 0;
    virtual void GetInvViewMatrix(D3DXMATRIX& out) = 0;

protected:
    ~ICameraMatrices() = default;
};

// What a viewport does with its camera: select it (viewport size, then the
// transforms), read it back, and tell it of units that go away.
class IRenderCamera {
public:
    virtual ICameraPosition* Position() = 0;
    virtual ICameraMatrices* Matrices() = 0;
    // Nothing without a device. Without an eye: from the position to the
    // target, or, with rotationOnly, from the origin along the direction. With
    // an eye: from it along dir. Sets the device's view and projection.
    virtual void SetupTransforms(bool rotationOnly, const D3DXVECTOR3* eye, const D3DXVECTOR3* dir,
                                 float nearPlane, float farPlane) = 0;
    // The view and projection for an eye looking along dir, without touching
    // the camera's matrices.
    virtual void CalcViewProjMatrices(D3DXMATRIX& view, D3DXMATRIX& projection,
                                      const D3DXVECTOR3& dir, const D3DXVECTOR3* eye,
                                      D3DXMATRIX& rotation) = 0;
    virtual void SetViewportSize(float width, float height) = 0;
    // The camera's own frustum, kept up to date by every refresh.
    virtual FrustumClass& GetFrustum() = 0;
    // Rows: forward, right, up; the position as translation.
    virtual void GetDirMatrix(D3DXMATRIX& out) = 0;
    // Fixes the camera at the position looking at the target.
    virtual void SetPosAndTarget(const D3DXVECTOR3& position, const D3DXVECTOR3& target) = 0;
    virtual void SetHelperFromName(const std::string& name) = 0;
    virtual void ResetFlag(uint64_t mask) = 0;
    // Forgets the unit wherever the camera keeps it.
    virtual void RemoveObj(TBaseRenderUnit* unit) = 0;

protected:
    ~IRenderCamera() = default;
};

// The game camera's render camera "generic", the default camera of every
// viewport; null until the game camera is initialised.
IRenderCamera* GameRenderCamera();
void SetGameRenderCamera(IRenderCamera* camera);
