// Dynamic positions: small engine objects that follow a render unit (usually
// a helper point of a ship) and answer where it is, how it moves and how it
// is turned, keeping the last answers after the unit has gone. When the
// followed unit goes, every subscriber of the position is sent message 6.
//
// DynamicTargetPositionClass is handed out by a DynamicTargetBRUClass, which
// owns it; DynamicPositionClass is made directly by its owner, cloneable, and
// releases itself when its owner goes.
#pragma once
#include <cstddef>
#include <string>

#include "core/KeptBlocks.h"
#include "core/Prefetch.h"
#include "platform/d3dx9/D3DXMath.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Cloneable.h"

// {8560E28C-652E-4FA9-A3C9-A4A79DE4DCBB}
constexpr TGUID IID_IDynamicTargetPosition = {
    0x8560E28C, 0x652E, 0x4FA9, {0xA3, 0xC9, 0xA4, 0xA7, 0x9D, 0xE4, 0xDC, 0xBB}};

// The followed unit is gone (sent to a position's subscribers).
constexpr int32_t EM_DYNAMIC_TARGET_LOST = 6;

class IDynamicTargetPosition {
public:
    virtual TEngineObject* GetObject() = 0;
    // The unit's world position (the last one once it is gone); true while it is there.
    virtual bool GetPosition(D3DXVECTOR3& out) = 0;
    virtual bool GetTarget(TEngineObject*& out) = 0;
    // The physics unit's velocity, else zero; true only when a physics unit answered.
    virtual bool GetVelocity(D3DXVECTOR3& out) = 0;
    virtual bool GetVelocityVector(TEngineObject*& out) = 0;
    virtual bool GetMatrix(D3DXMATRIX& out) = 0;
    // The physics unit's third axis, else (1, 0, 0).
    virtual bool GetDirection(D3DXVECTOR3& out) = 0;

protected:
    ~IDynamicTargetPosition() = default;
};

// The part both kinds share: the owner, the followed unit, the last values.
class DynamicPositionBase : public TEngineObject, public IDynamicTargetPosition {
    ZORV_ENGINE_CLASS(DynamicPositionBase)
public:
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    TEngineObject* GetObject() override { return this; }
    bool GetPosition(D3DXVECTOR3& out) override;
    bool GetTarget(TEngineObject*& out) override;
    bool GetVelocity(D3DXVECTOR3& out) override;
    bool GetVelocityVector(TEngineObject*& out) override;
    bool GetMatrix(D3DXMATRIX& out) override;
    bool GetDirection(D3DXVECTOR3& out) override;
    void Free() override;

    TBaseRenderUnit* Target() const { return target_; }
    IEngineObject* Owner() const { return owner_; }

protected:
    DynamicPositionBase() = default;
    void SetOwner(IEngineObject* owner);
    void SetTarget(TBaseRenderUnit* unit);
    // The stored values filled once.
    void ReadAll();
    // The followed unit went: its pointer cleared and message 6 sent once.
    bool OnTargetGone(IEngineObject* sender);

    IEngineObject* owner_ = nullptr;
    TBaseRenderUnit* target_ = nullptr;
    D3DXVECTOR3 lastPosition_{0, 0, 0};
    D3DXVECTOR3 lastVelocity_{0, 0, 0};
    // The followed unit is a helper, of no class of its own (set with the
    // unit): its position is its WorldPlace, read without a call through its
    // class, so that an ask of the position reads nothing of the helper's
    // first line, which the walks pass by. On the line of the face.
    bool followsHelper_ = false;
    D3DXMATRIX lastMatrix_;
};

class DynamicTargetPositionClass : public DynamicPositionBase {
    ZORV_ENGINE_CLASS(DynamicTargetPositionClass)
public:
    // The unit itself, or its helper of that name; nil on a fault (reported).
    static DynamicTargetPositionClass* Create(IEngineObject* owner, TBaseRenderUnit* unit,
                                              const std::string& helperName);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
};

// The cloneable face comes first, so that its table lies on the line of the
// engine object's bytes, which the position's end reads and writes anyway:
// the destructor writes the tables of the object's faces, and an end then
// touches the block's first two lines alone (the last matrix's line is
// written at the start and read by the asks of the matrix only).
class DynamicPositionClass : public ICloneable, public DynamicPositionBase {
    ZORV_ENGINE_CLASS(DynamicPositionClass)
public:
    // Every shot and hit makes several: a freed position's block is kept for
    // the next one. A block starts on a cache line and holds its position so
    // that the face a follower asks (IDynamicTargetPosition, after the
    // cloneable face's and the engine object's bytes), the followed unit and
    // the last position, which every ask of the position reads, share one
    // line.
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    static DynamicPositionClass* Create(IEngineObject* owner, TBaseRenderUnit* unit,
                                        const std::string& helperName);
    static DynamicPositionClass* CreateForOwner(IEngineObject* owner);
    int32_t QueryInterface(const TGUID& iid, void** out) override;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
    // A new position for the new owner on the same unit with the stored values.
    DynamicPositionClass* Clone(IEngineObject* newOwner);
    IEngineObject* Clone() override { return Clone(nullptr); }
};

namespace dynamic_position_detail {
// A position's face follows its cloneable face's and its engine object's
// bytes: its block starts that many bytes short of a line's end, so that the
// face starts the next line.
constexpr size_t kFaceAt = sizeof(ICloneable) + sizeof(TEngineObject);
using Placed = LinePlaced<kFaceAt>;
// The block of a position, the position kLead bytes into it: its blocks are
// kept as a class's are, each on a line.
struct alignas(kCacheLine) Block {
    static constexpr bool kStartsOnCacheLine = true;
    unsigned char bytes[Placed::kLead + sizeof(DynamicPositionClass)];
};
} // namespace dynamic_position_detail

inline void* DynamicPositionClass::operator new(size_t size) {
    using namespace dynamic_position_detail;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The face's table, the followed unit and the last position in one line,
    // the line before it holding the tables the destructor writes.
    static_assert(offsetof(DynamicPositionClass, lastPosition_) + sizeof(D3DXVECTOR3) <=
                  kFaceAt + kCacheLine);
    static_assert(offsetof(DynamicPositionClass, owner_) == kFaceAt + sizeof(void*));
#pragma GCC diagnostic pop
    // A larger subclass's block is its own, placed the same way.
    if (size != sizeof(DynamicPositionClass)) return Placed::New(size);
    return static_cast<unsigned char*>(KeptBlocks<Block>::Take(sizeof(Block))) + Placed::kLead;
}

inline void DynamicPositionClass::operator delete(void* block, size_t size) {
    using namespace dynamic_position_detail;
    if (!block) return;
    if (size != sizeof(DynamicPositionClass)) return Placed::Delete(block);
    KeptBlocks<Block>::Give(static_cast<unsigned char*>(block) - Placed::kLead, sizeof(Block));
}

class DynamicTargetBRUClass : public TEngineObject {
    ZORV_ENGINE_CLASS(DynamicTargetBRUClass)
public:
    static DynamicTargetBRUClass* Create(IEngineObject* owner);
    // Made once; later calls hand out the same position whatever they ask.
    bool GetPositionInterface(IDynamicTargetPosition*& out, IEngineObject* owner,
                              TBaseRenderUnit* unit, const std::string& helperName);
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

private:
    IEngineObject* owner_ = nullptr;
    DynamicTargetPositionClass* position_ = nullptr;
};

// Whether `obj` is a dynamic position: a unit told of an object's end passes
// by the fields of its helpers, spheres, physics unit and collision event
// when the object is one, as none of them is.
inline bool IsDynamicPosition(TEngineObject* obj) {
    return KeptCast<DynamicPositionBase>(obj) != nullptr;
}
