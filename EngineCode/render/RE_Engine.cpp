#include "render/RE_Engine.h"

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "render/RE_Material.h"
#include "render/RE_PostProcess.h"
#include "render/RE_Shaders.h"

ZORV_DEFINE_CLASS(TEngineClass, TEngineObject)

namespace {
TEngineClass* engine = nullptr;
} // namespace

TEngineClass::TEngineClass() {
    engine = this;
}
TEngineClass::~TEngineClass() {
    if (engine == this) engine = nullptr;
}

void TEngineClass::Log(const char* call) {
    calls_.push_back(call);
}

void TEngineClass::InitPostProcess() {
    Log("InitPostProcess");
    TPostProcessManager* pp = CreatePostProcessManager();
    pp->Enable();
    D3DVIEWPORT9 vp{};
    if (d3dd) d3dd->GetViewport(&vp);
    pp->Init(vp.Width, vp.Height, "data/shaders/post_process.fx");
}

void TEngineClass::EnablePostProcess(bool on) {
    TPostProcessManager* pp = PostProcessManager();
    if (!pp || g_Config.Byte(TConfigRecord::kPostEffects) == 0 || PostProcessUnavailable()) return;
    if (on)
        pp->Enable();
    else
        pp->Disable();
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
