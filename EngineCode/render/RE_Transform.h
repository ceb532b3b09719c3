// ITransform: the matrices and position of a render unit as its parts reach
// them (meshes that follow the unit, components, helpers). Matrices are the
// Direct3D row layout with the translation in the fourth row; the getters
// return copies.
#pragma once
#include "core/eClasses.h"
#include "platform/d3dx9/D3DXMath.h"

// {8E4DE1C6-6473-4177-85F2-788311565BA2}
constexpr TGUID IID_ITransform = {
    0x8E4DE1C6, 0x6473, 0x4177, {0x85, 0xF2, 0x78, 0x83, 0x11, 0x56, 0x5B, 0xA2}};

class ITransform {
public:
    // The engine object behind the interface.
    virtual TEngineObject* GetObject() = 0;
    virtual D3DXMATRIX GetWorldMatrix() = 0;
    virtual D3DXMATRIX GetLocalMatrix() = 0;
    virtual void SetLocalMatrix(const D3DXMATRIX& m) = 0;
    // Sets the base and the local matrix.
    virtual void SetBaseMatrix(const D3DXMATRIX& m) = 0;
    virtual D3DXMATRIX GetBaseMatrix() = 0;
    // The world centre of the unit's bounds.
    virtual D3DXVECTOR3 GetBoundsCenter() = 0;
    virtual double GetRadius() = 0;
    virtual float GetRadiusF() = 0;
    // The translation of the world matrix (until the next transform).
    virtual void SetWorldPosition(const D3DXVECTOR3& position) = 0;
    virtual void SetPosition(const D3DXVECTOR3& position) = 0;
    virtual void GetPosition(D3DXVECTOR3& out) = 0;

protected:
    ~ITransform() = default;
};
