// Scene trees of render units for tests: a root unit with the root flag, units
// made under it by their virtual constructor, the recording error router, and
// a teardown that discards the whole tree and empties the destroy queue.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/SaveData.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_PhysicsUnit.h"
#include "support/TestSupport.h"

// A physics unit that records its owners and its freeing, and whose
// parameter record carries a collision distance.
class TestPhysics : public TEngineObject, public IBasePhysicsUnit {
public:
    void SetEnginePower(TBaseGameObject*, float, float) override {}
    void SetSpeedPercent(float) override {}
    void SetSpeed(float) override {}
    void SetVersatility(TBaseGameObject*, float) override {}
    TEngineObject* PhysicsObject() override { return this; }
    void SetOwnerBRU(TBaseRenderUnit* u) override { owners.push_back(u); }
    TBaseRenderUnit* GetOwnerBRU() override { return owners.empty() ? nullptr : owners.back(); }
    void UpdateBRUMatrix() override {}
    void GetVelocity(D3DXVECTOR3* v, D3DXVECTOR3* d, float* l) override {
        if (v) *v = velocity;
        if (d) *d = velocity;
        if (l) *l = speed;
    }
    TEngineObject* GetVelocityVectorObject() override { return this; }
    void GetAxes(D3DXVECTOR3* x, D3DXVECTOR3* y, D3DXVECTOR3* z) override {
        if (x) *x = {1, 0, 0};
        if (y) *y = {0, 1, 0};
        if (z) *z = axisZ;
    }
    D3DXVECTOR3 velocity{0, 0, 0}, axisZ{0, 0, 1};
    float speed = 0;
    int32_t GetPhClass() override { return phClass; }
    int32_t phClass = 0;
    void SetMatrix(const D3DXMATRIX&) override {}
    D3DXVECTOR3 GetPos() override { return {0, 0, 0}; }
    void SetVelocity(const D3DXVECTOR3&) override {}
    float GetMaxVelocity() override { return 0; }
    void Tick(float) override {}
    void LoadFromString(TStringStream*) override {}
    void GetPhysicParams(void* record) override {
        std::memset(record, 0, 76);
        std::memcpy(static_cast<char*>(record) + 28, &distance, sizeof distance);
    }
    void Free() override {
        freed.push_back(Ref());
        TEngineObject::Free();
    }
    float distance = 1.5f;
    static inline std::vector<TBaseRenderUnit*> owners;
    static inline std::vector<uint32_t> freed;
};

// The interface the unit answers for `iid`, or nil.
template <class I> I* Ask(TBaseRenderUnit* u, const TGUID& iid) {
    void* p = nullptr;
    return u->QueryInterface(iid, &p) == S_OK ? static_cast<I*>(p) : nullptr;
}

class BRUFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorRouter();
        ErrorHooks() = ErrorRouterHooks{};
        // What the physics units recorded belongs to the test that made them.
        TestPhysics::owners.clear();
        TestPhysics::freed.clear();
        root = TBaseRenderUnit::New<TBaseRenderUnit>(nullptr);
        root->Name = "root";
        root->Set(bru::ROOT);
    }
    void TearDown() override {
        if (root->DiscardBRU()) root->Release();
        for (TBaseRenderUnit* u : loose)
            if (u->DiscardBRU()) u->Release();
        DestroyManager().Process();
        ResetErrorRouter();
    }

    // A unit of class T named `name`, added to `parent` (the root when nil).
    template <class T = TBaseRenderUnit>
    T* Add(const std::string& name, TBaseRenderUnit* parent = nullptr) {
        if (!parent) parent = root;
        T* u = TBaseRenderUnit::New<T>(parent);
        u->Name = name;
        parent->AddChild(u);
        return u;
    }
    // A unit in no tree; the teardown discards it.
    template <class T = TBaseRenderUnit> T* Loose(const std::string& name) {
        T* u = TBaseRenderUnit::New<T>(nullptr);
        u->Name = name;
        loose.push_back(u);
        return u;
    }
    std::vector<std::string> ChildNames(TBaseRenderUnit* u) {
        std::vector<std::string> out;
        for (int i = 0; i < u->ChildCount(); ++i)
            out.push_back(u->ChildAt(i) ? u->ChildAt(i)->Name : "<nil>");
        return out;
    }
    std::vector<std::string> Reports() { return testsupport::ReportLines(); }
    // The end of a frame: clean-up, pack and the destroy queue.
    void EndFrame() {
        root->CleanAndRemoveZeroElementsFromChildsBRUList();
        root->PackChildLists();
        DestroyManager().Process();
    }

    TBaseRenderUnit* root = nullptr;
    std::vector<TBaseRenderUnit*> loose;
};
