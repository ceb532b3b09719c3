// A camera stored in a model file driving a render camera: the model's camera
// and camera-target records place two units under a carrier, and on every
// 20 ms step of the fixed-step updater the adapter fixes the camera at the
// eye unit looking at the target unit. The adapter watches its camera; freed,
// it leaves the updater.
#pragma once
#include <string>

#include "core/eClasses.h"
#include "render/RE_Updater.h"

class CameraClass;
class CMTreeClass;
class TBaseRenderUnit;

class CameraAdapterClass : public TEngineObject, public IUpdatableInterface {
    ZORV_ENGINE_CLASS(CameraAdapterClass)
public:
    // Clears the camera's mouse control and fluctuation, makes the eye unit
    // "cam_for_camadapter_<name>" and the target unit
    // "camtarget_for_camadapter_<name>" under the carrier (name: the adapter's
    // reference as eight hexadecimal digits) and joins the updater. A carrier
    // of nil is a fatal report (and no adapter).
    static CameraAdapterClass* Init(CameraClass* camera, TBaseRenderUnit* carrier);
    // The eye and target take the model's records of those names.
    void AttachAnimators(CMTreeClass* tree, const std::string& cameraName,
                         const std::string& targetName);

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Tick(float stepMs) override;
    void PostTick() override {}

    TBaseRenderUnit* Eye() const { return eye_; }
    TBaseRenderUnit* Target() const { return target_; }

protected:
    CameraAdapterClass() = default;
    ~CameraAdapterClass() override = default;

private:
    CameraClass* camera_ = nullptr;
    TBaseRenderUnit* eye_ = nullptr;
    TBaseRenderUnit* target_ = nullptr;
    TBaseRenderUnit* carrier_ = nullptr;
};

// Lets morph-animated objects make camera adapters for their viewport
// cameras (the render library's CameraAdapterFactory).
void InstallCameraAdapterFactory();
