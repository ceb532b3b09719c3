// A render camera for unit tests: a position, target, up vector and field of
// view whose matrices Setup computes as the render camera does, a frustum,
// and a record of the units taken out of its list.
#pragma once
#include <vector>

#include "render/RE_BRUInterfaces.h"
#include "render/RE_Math.h"

class TestCamera : public TEngineObject, public IRenderCamera {
public:
    TestCamera() { Setup(); }
    TEngineObject* GetObject() override { return this; }
    D3DXVECTOR3 GetPos() override { return pos; }
    D3DXVECTOR3 GetTarget() override { return target; }
    D3DXVECTOR3 GetUp() override { return up; }
    D3DXVECTOR3 GetDir() override { return target - pos; }
    float GetFOV() override { return fov; }
    FrustumClass& GetFrustum() override { return frustum; }
    void GetViewMatrix(D3DXMATRIX& m) override { m = t.view; }
    void GetProjMatrix(D3DXMATRIX& m) override { m = t.proj; }
    void GetRotationMatrix(D3DXMATRIX& m) override { m = t.rotation; }
    void GetInvViewMatrix(D3DXMATRIX& m) override { m = t.invView; }
    void GetDirMatrix(D3DXMATRIX& m) override {
        D3DXVECTOR3 f, r, u;
        VecNormalized(target - pos, f);
        VecNormalized(VecCrossOf(D3DXVECTOR3(0, 0, 1), f), r);
        VecNormalized(VecCrossOf(f, r), u);
        m = D3DXMATRIX(f.x, f.y, f.z, 0, r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, pos.x, pos.y, pos.z,
                       1);
    }
    void SetupTransforms(bool, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float) override {
        ++setups;
    }
    void SetViewportSize(float w, float h) override { width = w, height = h; }
    void RemoveObj(TBaseRenderUnit* u) override { removed.push_back(u); }

    // The matrices and frustum from the current values: the left-handed
    // look-at, its inverse and rotation, the perspective with the aspect
    // -(width / height).
    void Setup() {
        MatrixLookAt(pos, target, up, 0.0f, t.view);
        D3DXMatrixInverse(&t.invView, nullptr, &t.view);
        t.rotation = t.invView;
        MatrixClearTranslation(t.rotation);
        MatrixPerspectiveFov(t.proj, fov * 3.14159265f / 180.0f, -height / width, 1.0f, 150000.0f);
        frustum.SetFromCamera(pos, target - pos, up, fov);
    }

    D3DXVECTOR3 pos{0, 0, 0}, target{1, 0, 0}, up{0, 0, 1};
    float fov = 60, width = 800, height = 600;
    int setups = 0;
    struct {
        D3DXMATRIX view, invView, proj, rotation;
    } t;
    FrustumClass frustum;
    std::vector<TBaseRenderUnit*> removed;
};
