/*
 * Drives a camera from two units, one for the eye and one for the target, which Init hangs under a
 * carrier. AttachAnimators gives each unit an animation or a fixed matrix, and Tick then copies
 * their positions into the camera on each updater step. Message clears the pointers to the camera
 * and both units when those objects go away, so Tick tests them every time.
 */
#include "camera/CA_CameraAdapter.h"

#include "camera/CA_Camera.h"
#include "camera/CA_UnitAccess.h"
#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_MorphedAnimatedObj.h"
#include "render/RE_UpdaterManager.h"

ZORV_DEFINE_ABSTRACT_CLASS(CameraAdapterClass, TEngineObject)

CameraAdapterClass* CameraAdapterClass::Init(CameraClass* camera, TBaseRenderUnit* carrier) {
    if (camera) camera->ResetFlag(CAM_MOUSE_CONTROL | CAM_FLUCTUATION);
    if (!carrier) {
        ReportError("CameraAdapterClass.Init: carrier = nil", "mhl");
        return nullptr;
    }
    auto* a = new CameraAdapterClass();
    a->camera_ = camera;
    if (camera) a->Subscribe(camera);
    a->carrier_ = carrier;
    const std::string name = ObjToHex2(a);
    a->eye_ = new TBaseRenderUnit();
    a->eye_->Name = "cam_for_camadapter_" + name;
    a->target_ = new TBaseRenderUnit();
    a->target_->Name = "camtarget_for_camadapter_" + name;
    // Each unit is both parented and watched: as a child it belongs to the carrier, and the
    // subscription lets Message drop the pointer when the unit is gone.
    for (TBaseRenderUnit* u : {a->eye_, a->target_}) {
        carrier->AddChild(u);
        a->Subscribe(u);
    }
    UpdaterManager().AddClient(a);
    return a;
}

int32_t CameraAdapterClass::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IUpdatableInterface) {
        *out = static_cast<IUpdatableInterface*>(this);
        return S_OK;
    }
    return TEngineObject::QueryInterface(iid, out);
}

void CameraAdapterClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
        TEngineObject* obj = sender->GetObject();
        if (obj == camera_) camera_ = nullptr;
        if (obj == eye_) eye_ = nullptr;
        if (obj == target_) target_ = nullptr;
    }
    TEngineObject::Message(sender, msg, param);
}

void CameraAdapterClass::AttachAnimators(CMTreeClass* tree, const std::string& cameraName,
                                         const std::string& targetName) {
    if (!tree || tree->cameras.empty()) {
        ReportError("CameraAdapterClass.AttachAnimators: _cmtree.CameraList = nil", "mhl");
        return;
    }
    // A unit without an animation of the name takes the static record's matrix.
    CMCameraStruct* record = nullptr;
    // record is read only after FindCamera has succeeded. A name found neither as an animation nor
    // as a record leaves the unit's matrix as it was.
    if (eye_ && !eye_->LoadAnimation(tree, cameraName) && tree->FindCamera(cameraName, record))
        eye_->SetLocalMatrix(record->matrix);
    if (target_ && !target_->LoadAnimation(tree, targetName) &&
        tree->FindCamera(targetName, record))
        target_->SetLocalMatrix(record->matrix);
}

void CameraAdapterClass::Tick(float) {
    if (!camera_ || !eye_ || !target_) return;
    camera_->SetPosAndTarget(camunit::Position(eye_), camunit::Position(target_));
}

void InstallCameraAdapterFactory() {
    CameraAdapterFactory() = [](IRenderCamera* camera, TBaseRenderUnit* carrier, CMTreeClass* model,
                                const std::string& cameraName,
                                const std::string& targetName) -> IEngineObject* {
        // A null camera, or one that is not a CameraClass, gives a null cam. Init accepts that, so
        // the adapter is still made and its Tick simply returns.
        auto* cam = camera ? dynamic_cast<CameraClass*>(camera->GetObject()) : nullptr;
        CameraAdapterClass* a = CameraAdapterClass::Init(cam, carrier);
        if (a) a->AttachAnimators(model, cameraName, targetName);
        return a;
    };
}
