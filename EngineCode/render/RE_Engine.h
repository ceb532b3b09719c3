// The render side as the core's start-up, frame and tick call it: the device
// routine, the render engine root "3DEngine" with its frame calls, and the
// managers start-up creates. This headless form keeps the calls' order and
// counts so the core can be run and tested without a display; the device,
// units and managers grow into it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"
#include "render/RE_BRUManagers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_UpdaterManager.h"

namespace platform {
class MainWindow;
}

class TEngineClass : public TEngineObject {
    ZORV_ENGINE_CLASS(TEngineClass)
public:
    TEngineClass();
    ~TEngineClass() override;
    void CreateDrawObjects();
    void BeginScene();
    void RenderFrame();
    void SelectMainViewport();
    void EndScene();
    void Present();
    void SortChildsByPriority() {}
    void SmartTransform();
    void TickTree(float dt);
    void StopCapture();
    // Post-processing: makes the global manager, enables it and loads
    // "data/shaders/post_process.fx" at the device viewport's size.
    void InitPostProcess();
    // Only while the settings record allows post effects and the effect loaded.
    void EnablePostProcess(bool on);
    // The render-to-texture display switch the post-effect controller sets.
    void EnableRenderToTexture(bool on) { renderToTexture_ = on; }
    bool RenderToTexture() const { return renderToTexture_; }

    // The calls made, in order, for tests ("BeginScene", "RenderFrame", ...).
    const std::vector<std::string>& CallLog() const { return calls_; }
    void ClearCallLog() { calls_.clear(); }

private:
    void Log(const char* call);
    std::vector<std::string> calls_;
    bool sceneOpen_ = false;
    bool renderToTexture_ = false;
};

// The render engine root; null before the stage "RE_Initialization".
TEngineClass* Engine();
void CreateEngine();

// The objects the stage "RE_Initialization" makes after the device.
void CreateRenderManagers();
