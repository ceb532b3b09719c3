#include "render/RE_Engine.h"

#include "core/Errors.h"
#include "render/RE_Material.h"
#include "render/RE_Shaders.h"

ZORV_DEFINE_CLASS(TEngineClass, TEngineObject)

namespace {
TEngineClass* engine = nullptr;
} // namespace

TEngineClass::TEngineClass() {
    engine = this;
}

void TEngineClass::Log(const char* call) {
    calls_.push_back(call);
}

void TEngineClass::InitPostProcess() {
    Log("InitPostProcess");
}
void TEngineClass::CreateDrawObjects() {
    Log("CreateDrawObjects");
}

// Without a device the frame calls do nothing on it.
void TEngineClass::BeginScene() {
    if (!d3dd || sceneOpen_) return;
    CheckHResult(d3dd->BeginScene(), "Failed RE_BeginScene ", "mhl");
    sceneOpen_ = true;
    Log("BeginScene");
}
void TEngineClass::RenderFrame() {
    if (d3dd) Log("RenderFrame");
}
void TEngineClass::SelectMainViewport() {
    if (d3dd) Log("SelectViewport");
}
void TEngineClass::EndScene() {
    if (!d3dd || !sceneOpen_) return;
    CheckHResult(d3dd->EndScene(), "Failed d3dd.EndScene() ", "mhl");
    sceneOpen_ = false;
    Log("EndScene");
}
// A lost device is never reset, so the result is not looked at.
void TEngineClass::Present() {
    if (!d3dd) return;
    d3dd->Present(nullptr, nullptr, nullptr, nullptr);
    Log("Present");
}
void TEngineClass::SmartTransform() {}
void TEngineClass::TickTree(float) {}
void TEngineClass::StopCapture() {
    Log("StopCapture");
}

TEngineClass* Engine() {
    return engine;
}
void CreateEngine() {
    new TEngineClass();
}

// The shaders manager for the device with the pixel-shader class, then the
// material manager.
void CreateRenderManagers() {
    CreateShadersManager(d3dd.Get());
    CreateMaterialManager();
    CreateBRUCacheMan();
    CreateBRUMan();
}

void UpdaterManagerClass::Update(float dt) {
    elapsed_ += dt;
}

UpdaterManagerClass& UpdaterManager() {
    static UpdaterManagerClass m;
    return m;
}
