// TNPCPhysicComponent: the steering physics of a non-player unit (AI ships,
// rockets, mines, containers) with its commands (INPCController and the plain
// methods the AI calls), the followers of a leader and their station points,
// the obstacle registration between NPC units, the container drift and the
// teleport. The physics unit owns one and activates it whenever the player's
// physics does not drive the unit.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "physics/PE_BasePhysicUnit.h"

// {8C0F13C0-B5D9-415B-93C0-A88665509A78}
constexpr TGUID IID_INPCController = {
    0x8C0F13C0, 0xB5D9, 0x415B, {0x93, 0xC0, 0xA8, 0x86, 0x65, 0x50, 0x9A, 0x78}};

// Told when the command it was given with ends.
class IPhCommandCompletion {
public:
    virtual void CommandDone() = 0;

protected:
    ~IPhCommandCompletion() = default;
};

class INPCController {
public:
    // Moves to a live ship found by its second name; nothing when none.
    virtual void AIApproachToObj(const std::string& shipName) = 0;
    // Registers the unit as an obstacle when its class shares a bit with the mask.
    virtual void AIAddObstacle(TBaseRenderUnit* unit) = 0;
    virtual void AIMoveToPoint(const D3DXVECTOR3& point, const D3DXVECTOR3* endDirection) = 0;
    virtual void AISetSpeed(float speed) = 0;
    virtual void AIFollowToObj(const std::string& shipName, float distance, bool flag,
                               int32_t formationType) = 0;
    virtual void AIStartContainerMove() = 0;
    virtual void AISetPosition(const TVec3d& position) = 0;
    virtual void AITeleportToPoint(const D3DXMATRIX& matrix) = 0;

protected:
    ~INPCController() = default;
};

class TNPCPhysicComponent : public BasePhysicUnitClass, public INPCController {
    ZORV_ENGINE_CLASS(TNPCPhysicComponent)
public:
    // Created inactive; registers obstacles with the other NPC units.
    static TNPCPhysicComponent* Create(IOwnerPhObj* owner, TShipPhysicParams* params,
                                       IRollComponent* roll);

    int32_t QueryInterface(const TGUID& iid, void** out) override;

    void AIApproachToObj(const std::string& shipName) override;
    void AIAddObstacle(TBaseRenderUnit* unit) override;
    void AIMoveToPoint(const D3DXVECTOR3& point, const D3DXVECTOR3* endDirection) override;
    void AISetSpeed(float speed) override { SetSpeed(speed, nullptr); }
    void AIFollowToObj(const std::string& shipName, float distance, bool flag,
                       int32_t formationType) override;
    void AIStartContainerMove() override;
    void AISetPosition(const TVec3d& position) override;
    void AITeleportToPoint(const D3DXMATRIX& matrix) override;

    void MoveToPoint(const D3DXVECTOR3& point, const D3DXVECTOR3* endDirection,
                     IPhCommandCompletion* completion);
    void MoveToObject(TBaseRenderUnit* unit, IPhCommandCompletion* completion);
    void DoFollowToObject(TBaseRenderUnit* leader, bool flag, IPhCommandCompletion* completion,
                          int32_t formationType);
    void Stop();
    void SetSpeed(float speed, IPhCommandCompletion* completion);
    void SetActive(bool on);
    bool Active() const { return active_; }
    bool IsFollowerComponent(BasePhysicUnitClass* other) override;
    // The station point of a follower; `point` holds this leader's position on entry.
    void GetFollowPoint(BasePhysicUnitClass* follower, D3DXVECTOR3& point);
    // Message 5 to the subscribers, all states cleared, StopForsage(0).
    void StopCommand();

    void OnCommandDone() override;
    // dt in milliseconds; a step over a second is skipped.
    void Tick(float dtMs) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    void Free() override;

    const std::vector<TNPCPhysicComponent*>& Followers() const { return followers_; }
    const std::vector<TNPCPhysicComponent*>& Formation() const { return formation_; }
    uint64_t ObstacleMask() const { return obstacleMask_; }

protected:
    TNPCPhysicComponent() = default;
    ~TNPCPhysicComponent() override = default;

private:
    void RegisterObstacles();
    static void Remove(std::vector<TNPCPhysicComponent*>& list, TNPCPhysicComponent* c);

    std::vector<TNPCPhysicComponent*> followers_;
    std::vector<TNPCPhysicComponent*> formation_;
    D3DXVECTOR3 formationOffset_{50.0f, 100.0f, 0.0f};
    float formationSpacing_ = 125.0f;
    uint64_t obstacleMask_ = 0;
    IPhCommandCompletion* completion_ = nullptr;
    bool active_ = false;
};
