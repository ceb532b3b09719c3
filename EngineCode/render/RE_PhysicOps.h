// The physics and collision side's view of a render unit (IPhysicOps): the
// unit, its box and main sphere, its low-poly collision mesh, its collision
// event and the other ships of the scene. Made on the unit's first request.
// EventConditionManagerClass keeps the event conditions of an effect.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"

class IMeshGeometry;

// {4B8063A1-8306-43DD-828F-8B4D23810D67}
constexpr TGUID IID_ICollisionBRU = {
    0x4B8063A1, 0x8306, 0x43DD, {0x82, 0x8F, 0x8B, 0x4D, 0x23, 0x81, 0x0D, 0x67}};
// {5357AA49-2E17-4A66-A766-80BFA62D33C8}
constexpr TGUID IID_IOwnerBRU = {
    0x5357AA49, 0x2E17, 0x4A66, {0xA7, 0x66, 0x80, 0xBF, 0xA6, 0x2D, 0x33, 0xC8}};
// {77B6C953-E78B-4934-B2D2-56016443DFC1}
constexpr TGUID IID_IOwnerBBInfo = {
    0x77B6C953, 0xE78B, 0x4934, {0xB2, 0xD2, 0x56, 0x01, 0x64, 0x43, 0xDF, 0xC1}};
// {12240449-3425-4E7E-B691-0B4995DD3E4D}
constexpr TGUID IID_IPhysicOps = {
    0x12240449, 0x3425, 0x4E7E, {0xB6, 0x91, 0x0B, 0x49, 0x95, 0xDD, 0x3E, 0x4D}};

class PhysicOpsClass : public ClamClass {
    ZORV_ENGINE_CLASS(PhysicOpsClass)
public:
    static PhysicOpsClass* Create(TBaseRenderUnit* unit);
    // Answers the four interfaces of the physics side with this object.
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Free() override;

    // The owner's world matrix without its scale; size BoxMax - BoxMin.
    bool GetBB(D3DXMATRIX& matrix, D3DXVECTOR3& size);
    bool GetMainSphere(D3DXVECTOR3& centre, float& radius);
    // The low-poly mesh through the owner's world matrix.
    bool GetMesh(D3DXVECTOR3*& positions, int32_t& indexCount, int32_t*& indices);
    bool GetPosition(D3DXVECTOR3& out);
    IGameCollisionEvent* GetCollisionEvent();
    TBaseRenderUnit* GetOwnerBRU() const { return Owner; }
    // The ships of the scene (the root's cached ship-flag list) but the owner.
    int GetBRUList(BRUList* list);
    // Not supported: fatal, 0.
    int GetBRUListWithSpecFlag();
    IMeshGeometry* GetMeshGeometry() const { return Geometry; }

    IMeshGeometry* Geometry = nullptr;
    TBaseRenderUnit* Owner = nullptr;

protected:
    PhysicOpsClass() = default;
};

// The event conditions of an effect: for each record, the condition is asked
// for each object of its set and the action runs where it holds.
class EventConditionManagerClass {
public:
    struct Record {
        std::function<bool(void* data, TEngineObject* obj, int32_t param)> condition;
        std::function<void(void* data, TEngineObject* obj, int32_t param)> action;
        void* data = nullptr;
        std::function<std::vector<TEngineObject*>()> objects;
        int32_t param = 0;
    };
    void Add(const Record& r) { conditions_.push_back(r); }
    void Remove(size_t index);
    void Process();
    size_t Count() const { return conditions_.size(); }

private:
    std::vector<Record> conditions_;
};
