#include "render/RE_Engine.h"

#include "core/ConfigRecord.h"
#include "platform/win/Clock.h"
#include "platform/win/Window.h"
#include "render/RE_FrameCounter.h"

ZORV_DEFINE_CLASS(TEngineClass, TEngineObject)

namespace {
bool deviceExists = false;
platform::MainWindow* deviceWindow = nullptr;
std::unique_ptr<BRUTickManager> tickMan;
TEngineClass* engine = nullptr;
} // namespace

bool D3DRoutineClass::failNextCreate = false;

bool D3DRoutineClass::RE_InitDevices(platform::MainWindow* window) {
    if (failNextCreate) {
        failNextCreate = false;
        return false;
    }
    deviceExists = true;
    deviceWindow = window;
    return true;
}

void D3DRoutineClass::ReleaseDevice() {
    if (!deviceExists) return;
    if (engine) engine->EndScene();
    deviceExists = false;
    if (deviceWindow) {
        deviceWindow->Minimise();
        deviceWindow->RemoveFocus();
    }
    platform::Clock().Sleep(2000);
}

bool D3DRoutineClass::DeviceExists() {
    return deviceExists;
}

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
    if (deviceExists) Log("BeginScene");
}
void TEngineClass::RenderFrame() {
    if (deviceExists) Log("RenderFrame");
}
void TEngineClass::SelectMainViewport() {
    if (deviceExists) Log("SelectViewport");
}
void TEngineClass::EndScene() {
    if (deviceExists) Log("EndScene");
}
void TEngineClass::Present() {
    if (deviceExists) Log("Present");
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

void CreateRenderManagers() {}

BRUTickManager* BRUTickMan() {
    return tickMan.get();
}
void CreateBRUTickMan(int limit, const std::string& name, int step) {
    tickMan = std::make_unique<BRUTickManager>(BRUTickManager{limit, name, step});
}

void UpdaterManagerClass::Update(float dt) {
    elapsed_ += dt;
}

UpdaterManagerClass& UpdaterManager() {
    static UpdaterManagerClass m;
    return m;
}

RenderFrameCounterClass& RenderFrameCounter() {
    static RenderFrameCounterClass c;
    return c;
}
