// Level-of-detail lists: several render objects of one model object, each
// with the camera distance up to which it is drawn. A render unit asks the
// list for the render object that fits the current distance.
//
// TBRULOD keeps its records sorted by distance, ascending, and owns them; the
// render objects belong to the model they were built from and are never
// released here.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/eClasses.h"

class TRenderObject;

struct LodStruct {
    std::string name;
    float distance = 0;
    TRenderObject* ro = nullptr;
};
// A list of records as the model's level-of-detail builder returns it.
using LodList = std::vector<std::unique_ptr<LodStruct>>;

// {D4645B67-7558-4D4F-B4AA-25AA2C8CB44C}
constexpr TGUID IID_ILODList = {
    0xD4645B67, 0x7558, 0x4D4F, {0xB4, 0xAA, 0x25, 0xAA, 0x2C, 0x8C, 0xB4, 0x4C}};

class ILODList {
public:
    virtual TEngineObject* GetObject() = 0;
    virtual void AddLod(const std::string& name, TRenderObject* ro, float distance) = 0;
    // Takes the records of the list (which is left empty, with the caller);
    // nothing for a missing list.
    virtual void AddLodList(LodList* list) = 0;
    // The first entry whose distance is beyond `distance`, else the last one;
    // `primitives` adds up the primitive counters of every entry visited.
    // False when there is no render object to draw.
    virtual bool SelectLod(float distance, int32_t& primitives, TRenderObject*& out) = 0;
    // True when the index is below the count and its entry has a render object.
    virtual bool GetRO(int32_t index, TRenderObject*& out) = 0;

protected:
    ~ILODList() = default;
};

class TBRULOD : public TEngineObject, public ILODList {
    ZORV_ENGINE_CLASS(TBRULOD)
public:
    TBRULOD();
    static TBRULOD* Create() { return new TBRULOD(); }

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    void AddLod(const std::string& name, TRenderObject* ro, float distance) override;
    void AddLodList(LodList* list) override;
    bool SelectLod(float distance, int32_t& primitives, TRenderObject*& out) override;
    bool GetRO(int32_t index, TRenderObject*& out) override;
    // By distance, ascending; equal distances keep no defined order.
    void Sort();
    // Disposes the records and the list.
    void Free() override;

    size_t Count() const { return list_ ? list_->size() : 0; }
    const LodStruct& At(size_t i) const { return *(*list_)[i]; }

private:
    std::unique_ptr<LodList> list_;
};
