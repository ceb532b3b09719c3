// One cut-scene shot of the render camera. The component follows one or more
// scene units through two move points, builds a moving frame of reference
// from them and animates the eye and the look-at point inside that frame over
// the shot's time; when the time is up it fires the shot's end event once and
// keeps the final framing, still following the units, until the camera's
// cut-scene flag is cleared. TPhTimer is the countdown it runs on.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "camera/CA_Components.h"
#include "camera/CA_UnitAccess.h"
#include "physics/PE_JetRotation.h"

class TPhMovePoint;

// Shot mode bits of a cut scene.
enum : uint64_t {
    CA_CUTMODE_ORI = 2,
    CA_CUTMODE_MOVETOOBJ = 4,
    CA_CUTMODE_FARNEARLOCK = 8,
    CA_CUTMODE_MIDDLELOOK = 16,
    CA_CUTMODE_ORIINERTIA = 32,
    CA_CUTMODE_64 = 64,
    CA_CUTMODE_MOVEWITHOBJ = 128,
    CA_CUTMODE_POSINERTIA = 256,
};

// One cut-scene shot as the game camera builds it from a task object.
struct TCutSceneParams {
    TBaseRenderUnit* farObj = nullptr;
    D3DXVECTOR3 nearFrom{0, 0, 0}, nearTo{0, 0, 0};
    float nearFromDist = 1.0f, nearToDist = 1.0f;
    float farFrom = 0, farTo = 0;
    D3DXVECTOR3 ori{0, 0, 0};
    float angle = 0; // degrees
    float animationTime = 0;
    float velocity = 0;
    float screenPercent = 0;
    float inertOriParam = 0, inertPosParam = 0;
    uint8_t nearBasisAuto = 0, farBasisAuto = 0;
    uint64_t mode = 0;
};

class TPhTimer {
public:
    explicit TPhTimer(std::function<void()> callback) : callback_(std::move(callback)) {}
    // duration := |t|, elapsed 0, stopped.
    void SetDuration(float t);
    void Start() { stopped_ = false; }
    void Stop() { stopped_ = true; }
    void Reset() {
        elapsed_ = 0;
        stopped_ = true;
    }
    // elapsed / duration, 0 for a duration of 0.
    float Fraction() const { return duration_ != 0 ? elapsed_ / duration_ : 0.0f; }
    // Nothing while stopped; at the duration the timer stops and calls back.
    void Tick(float s);
    float Duration() const { return duration_; }
    bool Stopped() const { return stopped_; }

private:
    float duration_ = 0, elapsed_ = 0;
    bool stopped_ = true;
    std::function<void()> callback_;
};

class TCutSceneComponent {
public:
    explicit TCutSceneComponent(ICameraPositionControl* camera);
    virtual ~TCutSceneComponent();
    TCutSceneComponent(const TCutSceneComponent&) = delete;
    TCutSceneComponent& operator=(const TCutSceneComponent&) = delete;
    // Sets up a shot of the units with the block; the end event fires once.
    virtual void SetCutSceneParams(IGameEvent* endEvent, const std::vector<TBaseRenderUnit*>& units,
                                   const TCutSceneParams& params);
    // One step of s seconds.
    virtual void Step(float s);

    bool Running() const { return running_; }
    const D3DXMATRIX& Frame() const { return frame_; }
    D3DXVECTOR3 NearA() const { return nearA_; }
    D3DXVECTOR3 NearB() const { return nearB_; }
    float LagRate() const { return lagRate_; }
    const TPhTimer& Timer() const { return timer_; }
    const TInertVector& OriInertia() const { return oriInertia_; }

protected:
    ICameraPositionControl* camera_;

private:
    void End();
    D3DXVECTOR3 SubjectPos();
    D3DXVECTOR3 AimPos();
    D3DXVECTOR3 Midpoint();
    float SubjectSpeed();

    TPhMovePoint* subject_;
    TPhMovePoint* aim_;
    D3DXVECTOR3 nearA_{0, 0, 0}, nearB_{0, 0, 0};
    D3DXVECTOR3 farStart_{0, 0, 0}, farDelta_{0, 0, 0};
    D3DXMATRIX frame_;
    float screenPercent_ = 0;
    TPhTimer timer_;
    TInertVector oriInertia_;
    float stepSeconds_ = 0;
    bool running_ = false;
    uint64_t mode_ = 0;
    camunit::EventRef endEvent_;
    float lagSpeed_ = 0, lagRate_ = 0;
};
