// The interfaces of render units and of what they reach outside this library.
//
// A render unit answers IFlags, IFlags2, INameInterface, ITransform and the
// camera and projection interfaces from its QueryInterface. The render camera
// (IRenderCamera) and the effect configurator (IFXConfigBase) live in higher
// libraries; they implement these interfaces, and the render units call
// nothing else of them. The physics unit's interface is in RE_PhysicsUnit.h.
#pragma once
#include <cstdint>
#include <string>

#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"

class TBaseRenderUnit;
class FrustumClass;
class HelperClass;
class CMTreeClass;

// {929587B2-4918-4FF1-8E40-4CB9B3FF9F11}
constexpr TGUID IID_IFlags = {
    0x929587B2, 0x4918, 0x4FF1, {0x8E, 0x40, 0x4C, 0xB9, 0xB3, 0xFF, 0x9F, 0x11}};
// {950056B4-FE86-48F3-86E7-4F977CA541BD}
constexpr TGUID IID_IFlags2 = {
    0x950056B4, 0xFE86, 0x48F3, {0x86, 0xE7, 0x4F, 0x97, 0x7C, 0xA5, 0x41, 0xBD}};
// {D05B4A1B-3791-4DAD-9328-04EB94A89F04}
constexpr TGUID IID_ICameraDistance = {
    0xD05B4A1B, 0x3791, 0x4DAD, {0x93, 0x28, 0x04, 0xEB, 0x94, 0xA8, 0x9F, 0x04}};
// {A4A84C49-EEFC-4BC1-A833-AF21381CBF6F}
constexpr TGUID IID_ICameraMatrices = {
    0xA4A84C49, 0xEEFC, 0x4BC1, {0xA8, 0x33, 0xAF, 0x21, 0x38, 0x1C, 0xBF, 0x6F}};
// {BFAFFE49-B417-4F04-B05D-3A9163B8BA7E}
constexpr TGUID IID_IScreenProjection = {
    0xBFAFFE49, 0xB417, 0x4F04, {0xB0, 0x5D, 0x3A, 0x91, 0x63, 0xB8, 0xBA, 0x7E}};
// {F544F4CB-D63D-4139-B0B4-3C9765958B14}
constexpr TGUID IID_IRenderPause = {
    0xF544F4CB, 0xD63D, 0x4139, {0xB0, 0xB4, 0x3C, 0x97, 0x65, 0x95, 0x8B, 0x14}};
// {5B198880-E950-4AC8-B348-83AFFE21BECB}
constexpr TGUID IID_ICreateCopy = {
    0x5B198880, 0xE950, 0x4AC8, {0xB3, 0x48, 0x83, 0xAF, 0xFE, 0x21, 0xBE, 0xCB}};
// {C6064AAF-43F1-496D-A264-658EA2A11605}
constexpr TGUID IID_IFXConfigBase = {
    0xC6064AAF, 0x43F1, 0x496D, {0xA2, 0x64, 0x65, 0x8E, 0xA2, 0xA1, 0x16, 0x05}};
// {6D054BF8-5272-48E5-8BC7-D0BA58563954}
constexpr TGUID IID_ICameraPosition = {
    0x6D054BF8, 0x5272, 0x48E5, {0x8B, 0xC7, 0xD0, 0xBA, 0x58, 0x56, 0x39, 0x54}};

// {DA4B352F-B4A3-48EF-9FFB-DCA5B98ACEAD}
constexpr TGUID IID_IViewerCamera = {
    0xDA4B352F, 0xB4A3, 0x48EF, {0x9F, 0xFB, 0xDC, 0xA5, 0xB9, 0x8A, 0xCE, 0xAD}};

// The two 64-bit words of a unit, each tested, set and cleared with a mask
// given as (low half, high half); a test is true when any bit is shared.
class IFlags {
public:
    virtual bool _Is(uint32_t low, uint32_t high) = 0;
    virtual void _Set(uint32_t low, uint32_t high) = 0;
    virtual void _Reset(uint32_t low, uint32_t high) = 0;

protected:
    ~IFlags() = default;
};

class IFlags2 : public IFlags {
public:
    virtual bool _Is2(uint32_t low, uint32_t high) = 0;
    virtual void _Set2(uint32_t low, uint32_t high) = 0;
    virtual void _Reset2(uint32_t low, uint32_t high) = 0;

protected:
    ~IFlags2() = default;
};

// The distance from a unit to its viewport camera.
class ICameraDistance {
public:
    virtual float CameraDistance() = 0;

protected:
    ~ICameraDistance() = default;
};

// The matrices of a unit's viewport camera.
class ICameraMatrices {
public:
    virtual void GetCameraViewMatrix(D3DXMATRIX& out) = 0;
    virtual void GetCameraProjMatrix(D3DXMATRIX& out) = 0;
    virtual void GetCameraRotationMatrix(D3DXMATRIX& out) = 0;
    virtual void GetCameraInvViewMatrix(D3DXMATRIX& out) = 0;

protected:
    ~ICameraMatrices() = default;
};

// Screen projection of a unit through its viewport camera.
class IScreenProjection {
public:
    // Clip coordinates of the unit's origin (always given) and, when given,
    // the screen position, the camera and its view and projection matrices.
    virtual void ProjectToScreen(D3DXVECTOR4& clipOut, D3DXVECTOR3* screenOut,
                                 class IRenderCamera** cameraOut, D3DXMATRIX* viewOut,
                                 D3DXMATRIX* projOut) = 0;
    // x * |value| / |a - b| * 3.
    virtual float ScreenSizeFactor(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float x,
                                   float value) = 0;
    virtual bool IsOnScreen() = 0;
    // Not supported: a fatal report.
    virtual void ConvertWToSC() = 0;
    virtual D3DXVECTOR3 GetScreenPos() = 0;
    virtual void UpdateScreenPos() = 0;
    virtual float GetScreenDepth() = 0;

protected:
    ~IScreenProjection() = default;
};

// The position and view direction of a camera (look-at point minus position).
class ICameraPosition {
public:
    virtual D3DXVECTOR3 GetCameraPos() = 0;
    virtual D3DXVECTOR3 GetCameraDir() = 0;

protected:
    ~ICameraPosition() = default;
};

// The render camera as the render units use it; the camera library's
// CameraClass implements it.
class IRenderCamera {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual D3DXVECTOR3 GetPos() = 0;
    virtual D3DXVECTOR3 GetTarget() = 0;
    virtual D3DXVECTOR3 GetUp() = 0;
    // Target minus position, not normalised.
    virtual D3DXVECTOR3 GetDir() = 0;
    // Degrees.
    virtual float GetFOV() = 0;
    // The camera's own frustum, kept by the camera.
    virtual FrustumClass& GetFrustum() = 0;
    virtual void GetViewMatrix(D3DXMATRIX& out) = 0;
    virtual void GetProjMatrix(D3DXMATRIX& out) = 0;
    // The inverse view matrix without its translation.
    virtual void GetRotationMatrix(D3DXMATRIX& out) = 0;
    virtual void GetInvViewMatrix(D3DXMATRIX& out) = 0;
    // The orientation built from the view direction (the basis completed
    // with the world Z axis), the position as translation.
    virtual void GetDirMatrix(D3DXMATRIX& out) = 0;
    // Nothing before the device exists. The view from eye along dir when an
    // eye is given; else from the position to the target, or with `flag` from
    // the origin along the view direction. Sets the device's view and
    // projection transforms.
    virtual void SetupTransforms(bool flag, const D3DXVECTOR3* eye, const D3DXVECTOR3* dir,
                                 float nearPlane, float farPlane) = 0;
    virtual void SetViewportSize(float width, float height) = 0;
    // Takes the unit out of the camera's list of followed units.
    virtual void RemoveObj(TBaseRenderUnit* unit) = 0;

protected:
    ~IRenderCamera() = default;
};

// What an interface viewer sets on its viewport's camera (the camera
// library's CameraClass answers it from QueryInterface): clearing camera
// flags (1 mouse control, 8 fluctuation) and placing it.
class IViewerCamera {
public:
    virtual void ClearViewerFlags(uint64_t flags) = 0;
    virtual void PlaceViewer(const D3DXVECTOR3& position, const D3DXVECTOR3& target) = 0;

protected:
    ~IViewerCamera() = default;
};

// An effect configurator: the second way to spawn an effect. The effects
// library implements it.
class IFXConfigBase {
public:
    virtual TEngineObject* GetObject() = 0;
    // The unit under which the effect is spawned.
    virtual TBaseRenderUnit* GetSpawnParent() = 0;
    // The spawned copy becomes the configuration's owner.
    virtual void SetOwner(TBaseRenderUnit* unit) = 0;

protected:
    ~IFXConfigBase() = default;
};

// A component that copies itself onto another carrier (a copied unit).
class ICreateCopy {
public:
    virtual IEngineObject* CreateCopy(TBaseRenderUnit* carrier) = 0;

protected:
    ~ICreateCopy() = default;
};

// The render pause: true while the game is paused.
class IRenderPause {
public:
    virtual bool IsPaused() = 0;

protected:
    ~IRenderPause() = default;
};

// {475A9453-242D-4BDD-AA92-EC617345A4DA}
constexpr TGUID IID_IHelpers = {
    0x475A9453, 0x242D, 0x4BDD, {0xAA, 0x92, 0xEC, 0x61, 0x73, 0x45, 0xA4, 0xDA}};
// {07A05A61-F546-4C47-B963-2FF27E27E2D4}
constexpr TGUID IID_IUHelpers = {
    0x07A05A61, 0xF546, 0x4C47, {0xB9, 0x63, 0x2F, 0xF2, 0x7E, 0x27, 0xE2, 0xD4}};

// A unit's helper points, as a unit answers them (the unit's own operations
// of the same names).
class IHelpers {
public:
    virtual bool GetHelper(const std::string& name, HelperClass*& out) = 0;
    virtual HelperClass* AddHelper(const std::string& name, const D3DXVECTOR3& position) = 0;
    virtual void AddHelpersFromModel(CMTreeClass* model) = 0;
    virtual void GetWHelper(const std::string& name, D3DXVECTOR3& out) = 0;
    virtual void RemoveHelper(const std::string& name) = 0;
    virtual void ShowHelpers(float size) = 0;

protected:
    ~IHelpers() = default;
};

// A unit's universal helpers, as a unit answers them.
class IUHelpers {
public:
    virtual bool GetUHelper(const std::string& name, HelperClass*& out) = 0;
    virtual bool GetUHelperByIndex(int index, HelperClass*& out) = 0;
    virtual HelperClass* AddUHelper(const std::string& name, const D3DXVECTOR3& position,
                                    float range) = 0;
    virtual void AddUHelpersFromModel(CMTreeClass* model) = 0;
    virtual bool FindUHelper(TBaseRenderUnit*& helper) = 0;
    virtual void GetWUHelper(const std::string& name, D3DXVECTOR3& out) = 0;
    virtual void RemoveUHelper(TBaseRenderUnit* helper) = 0;
    virtual void RemoveUHelper(const std::string& name) = 0;

protected:
    ~IUHelpers() = default;
};
