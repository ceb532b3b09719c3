// A scene for drawing tests: the headless device, the render engine root with
// one viewport and a test camera at the origin looking along +x, and units
// placed under the root. Named() picks device calls by their opening text.
#pragma once
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "TestCamera.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderPause.h"
#include "render/RE_Viewport.h"

class SceneDrawing : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        MakeDevice();
        GameRenderCamera() = &camera;
        CreateEngine();
        engine = Engine();
        viewports.AddViewport(nullptr, &camera);
        RenderViewports() = &viewports;
        platform::d3d9::ClearCallLog();
    }
    void TearDown() override {
        RenderViewports() = nullptr;
        engine->Free();
        DestroyManager().Process();
        for (TRenderObject* ro : ros)
            ro->Free();
        GameRenderCamera() = nullptr;
        DeviceFixture::TearDown();
    }
    // A unit of class T under the root at (x, 0, 0), transformed.
    template <class T> T* At(float x) {
        auto* u = TBaseRenderUnit::New<T>(engine);
        engine->AddChild(u);
        D3DXMATRIX m;
        D3DXMatrixTranslation(&m, x, 0, 0);
        u->SetLocalMatrix(m);
        u->SmartTransform(nullptr);
        return u;
    }
    // A render object freed by the teardown.
    TRenderObject* NewRO() {
        auto* ro = new TRenderObject();
        ros.push_back(ro);
        return ro;
    }
    std::vector<std::string> Named(std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const std::string& c : Calls())
            for (const char* n : names)
                if (c.rfind(n, 0) == 0) out.push_back(c);
        return out;
    }

    TestCamera camera;
    TViewportClass viewports;
    TEngineClass* engine = nullptr;
    std::vector<TRenderObject*> ros;
};
