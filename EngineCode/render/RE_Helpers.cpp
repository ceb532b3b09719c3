/*
 * Provides named points that hang below a render unit, and the two containers that hold them. A
 * container attaches itself to its parent, removes the scale from the parent's matrix and passes
 * the result down, so helper offsets are not stretched by a scaled ship. Helpers are looked up by
 * HelperName, which stays as given while the unit's Name may get a suffix. World matrices of
 * helpers may be left uncomputed until needed, so code that moves a helper or its container ends
 * that deferral first.
 */
#include "render/RE_Helpers.h"

#include <cstring>

#include "core/Errors.h"
#include "core/Routines.h"
#include "render/CM_Parser.h"
#include "render/RE_Lamp.h"
#include "render/RE_Math.h"

ZORV_DEFINE_CLASS(HelperClass, TBaseRenderUnit)
ZORV_DEFINE_CLASS(UniHelperClass, HelperClass)
ZORV_DEFINE_ABSTRACT_CLASS(HelperContainerBase, TBaseRenderUnit)
ZORV_DEFINE_CLASS(HelpersContainerClass, HelperContainerBase)
ZORV_DEFINE_CLASS(UHelpersContainerClass, HelperContainerBase)

// ---- Helpers ----------------------------------------------------------------------------

bool HelperClass::GetParentShip(TBaseRenderUnit*& out) {
    out = nullptr;
    try {
        // Starts at the parent and never considers the helper itself. An exception during the walk
        // is reported and ends in false.
        for (TBaseRenderUnit* u = PParent; u; u = u->PParent)
            if (u->Is(bru::SHIP)) {
                out = u;
                return true;
            }
    } catch (...) {
        ReportError("HelperClass.GetParentShip AV: " + Name, "mhl");
    }
    return false;
}

// A helper has no physics of its own and answers with that of the ship above it; without such a
// ship the result is false and null.
bool HelperClass::GetBPU(IBasePhysicsUnit*& out) {
    out = nullptr;
    TBaseRenderUnit* ship = nullptr;
    return GetParentShip(ship) && ship->GetBPU(out);
}

D3DXVECTOR3 HelperClass::GetScreenPos() {
    UpdateScreenPos();
    return ScreenPos;
}

// Reads through WorldPlace and not straight from WorldMatrix, which may still be deferred.
void HelperClass::GetPosition(D3DXVECTOR3& out) {
    out = WorldPlace();
}

void HelperClass::SetPosition(const D3DXVECTOR3& p) {
    // The deferral ends before the base writes the new place. The other two setters below keep
    // this order, and a further one that moves the helper needs it too.
    EndWorldDeferral();
    TBaseRenderUnit::SetPosition(p);
}

void HelperClass::SetLocalMatrix(const D3DXMATRIX& m) {
    EndWorldDeferral();
    TBaseRenderUnit::SetLocalMatrix(m);
}

void HelperClass::SetWorldPosition(const D3DXVECTOR3& p) {
    EndWorldDeferral();
    TBaseRenderUnit::SetWorldPosition(p);
}

void HelperClass::Kill() {
    // The changed name hides the helper from Find while it may still be among the children: "gun"
    // becomes "_deletedgun", so a new "gun" can be added and found right away.
    HelperName = "_deleted" + HelperName;
    TBaseRenderUnit::Kill();
}

TBaseRenderUnit* HelperClass::CreateCopy(const TClassInfo& cls, TBaseRenderUnit* parent) {
    TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
    // HelperName is what Find compares, so the copy needs it to be found in its own container. The
    // cast is tested because cls may name a class that is not a helper.
    if (auto* h = dynamic_cast<HelperClass*>(copy)) h->HelperName = HelperName;
    return copy;
}

// A helper draws nothing itself and only passes the call on to its children.
void HelperClass::RenderInList(int layer, int pass) {
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->RenderInList(layer, pass);
}

void HelperClass::CollectInList(RenderListBuckets& out, unsigned mask) {
    CollectChildrenInList(out, mask);
}

// ---- Containers -------------------------------------------------------------------------

void HelperContainerBase::InitContainer(TBaseRenderUnit* parent, const char* tag) {
    TBaseRenderUnit::Init(parent);
    Name = (parent ? parent->Name : std::string()) + tag + ObjToHex(this);
    Set(bru::DONTCREATECOPY);
    // Most helpers are never read (a hit's point whose effect has no burst):
    // their world matrices are worked out when they are.
    DeferLeafWorlds();
    // Without a parent the container is still named and set up, but it is attached to nothing and
    // subscribes to nobody.
    if (parent) {
        parent->AddChild(this);
        Subscribe(parent);
    }
}

void HelperContainerBase::SmartTransform(const D3DXMATRIX* parentMatrix) {
    if (!parentMatrix) return TBaseRenderUnit::SmartTransform(nullptr);
    D3DXMATRIX m = *parentMatrix;
    // The turn without scale depends on the first three rows alone. A ship's
    // containers mostly follow the same turn one after another (the ship's
    // own, its gun's and its barrel's under a gun that does not turn), so the
    // last one is kept and used again for the same bits.
    static D3DXMATRIX lastTurn, lastUnscaled;
    // These statics are shared by all containers, so calls must not overlap on different threads.
    // The flag keeps the first call from matching matrices that were never filled.
    static bool known = false;
    constexpr size_t kTurnRows = sizeof(float[3][4]);
    // Compares 48 bytes, three rows of four floats, and leaves out the fourth row with the
    // translation. Two containers with equal turn but different places therefore share the result,
    // and m keeps its own translation. The comparison is by bits, so 0.0 against -0.0 only costs a
    // new calculation.
    if (known && std::memcmp(m.m, lastTurn.m, kTurnRows) == 0) {
        std::memcpy(m.m, lastUnscaled.m, kTurnRows);
    } else {
        // The key is saved before MatrixRemoveScale overwrites m; saved afterwards, it would hold
        // the unscaled rows and miss the next scaled parent.
        std::memcpy(lastTurn.m, m.m, kTurnRows);
        MatrixRemoveScale(m);
        std::memcpy(lastUnscaled.m, m.m, kTurnRows);
        known = true;
    }
    TBaseRenderUnit::SmartTransform(&m);
}

uint8_t HelperContainerBase::ContainerTransformKind() {
    // The static registers the kind once, on the first call. The qualified call inside skips
    // virtual dispatch, so a subclass with its own SmartTransform must not use this kind.
    static const uint8_t kind = AddTransformKind(
        {nullptr, [](TBaseRenderUnit* unit, const D3DXMATRIX* parentMatrix) {
             static_cast<HelperContainerBase*>(unit)->HelperContainerBase::SmartTransform(
                 parentMatrix);
         }});
    return kind;
}

void HelperContainerBase::SetWorldPosition(const D3DXVECTOR3& p) {
    // Children with deferred world matrices are dealt with before the container moves.
    EndLeafWorldDeferrals();
    TBaseRenderUnit::SetWorldPosition(p);
}

void HelperContainerBase::RenderInList(int layer, int pass) {
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (TBaseRenderUnit* c = ChildAt(i)) c->RenderInList(layer, pass);
}

void HelperContainerBase::CollectInList(RenderListBuckets& out, unsigned mask) {
    // A helper lists only its children.
    CollectChildrenPassingEmpty(out, mask, HelperClass::StaticClass(),
                                UniHelperClass::StaticClass());
}

// With duplicate names the first in child order wins. Children that are not helpers are passed
// over.
HelperClass* HelperContainerBase::Find(const std::string& name) {
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (auto* h = dynamic_cast<HelperClass*>(ChildAt(i)); h && IsSameText(h->HelperName, name))
            return h;
    return nullptr;
}

// On a miss, out keeps the caller's value and the report names the public method given in who.
bool HelperContainerBase::WorldPosition(const std::string& name, D3DXVECTOR3& out,
                                        const char* who) {
    HelperClass* h = Find(name);
    if (!h) {
        ReportError(std::string(who) + ": helper not found in container: \"" + Name +
                        "\", helpername: \"" + name + "\"",
                    "mhl");
        return false;
    }
    h->GetPosition(out);
    return true;
}

void HelperContainerBase::Remove(const std::string& name, const char* missing) {
    if (HelperClass* h = Find(name))
        h->Kill();
    else
        ReportError(missing + name, "mhl");
}

template <class T>
T* HelperContainerBase::NewHelper(const std::string& unitName, const std::string& name,
                                  const D3DXVECTOR3& p) {
    T* h = New<T>(this);
    h->SetPosition(p);
    h->Name = unitName;
    h->HelperName = name;
    AddChild(h);
    // Transforms the helper at once by the container's matrix, so it need not wait for the
    // container's next transform.
    h->SmartTransform(&WorldMatrix);
    return h;
}

void HelpersContainerClass::Init(TBaseRenderUnit* parent) {
    InitContainer(parent, ".HC_");
    if (parent) SmartTransform(&parent->WorldMatrix);
}

HelperClass* HelpersContainerClass::AddHelper(const std::string& name,
                                              const D3DXVECTOR3& position) {
    HelperClass* h = NewHelper<HelperClass>(name, name, position);
    // The name + "_" + the helper's number in 8 hex digits, written after the
    // name the helper has: every hit on a ship adds a helper, and no texts
    // are joined for it.
    std::string& text = h->Name;
    const size_t at = text.size();
    // For "gun" the old size is 3, so the text grows to 12: the underscore goes to index 3 and the
    // digits fill 4 to 11. HelperName stays "gun", so lookups do not need the number.
    text.resize(at + 1 + 8);
    text[at] = '_';
    WriteHex8(text.data() + at + 1, h->Ref());
    return h;
}

void HelpersContainerClass::AddHelpersFromModel(CMTreeClass* model) {
    if (!model) return;
    // Each helper also loads the model's animation stored under its own name.
    for (const CMHelperStruct& s : model->helpers)
        AddHelper(s.name, s.position)->LoadAnimation(model, s.name);
}

bool HelpersContainerClass::GetHelper(const std::string& name, HelperClass*& out) {
    out = Find(name);
    return out != nullptr;
}

bool HelpersContainerClass::GetWHelper(const std::string& name, D3DXVECTOR3& out) {
    return WorldPosition(name, out, "HelpersContainerClass.GetWHelper");
}

void HelpersContainerClass::RemoveHelper(const std::string& name) {
    Remove(name, "HelpersContainerClass.RemoveHelper: not GetHelper(_func,helper): ");
}

void HelpersContainerClass::ShowHelpers(float size) {
    int index = 0;
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (auto* h = dynamic_cast<HelperClass*>(ChildAt(i))) {
            if (TLampClass* lamp = h->AddLamp("hl" + std::to_string(index), {0, 0, 0}, 10))
                lamp->SetSize(size);
            // Counts helpers, not children, so the lamps are numbered hl0, hl1 and so on without
            // gaps.
            ++index;
        }
}

void UHelpersContainerClass::Init(TBaseRenderUnit* parent) {
    InitContainer(parent, ".uhelpers_container_");
}

UniHelperClass* UHelpersContainerClass::AddUHelper(const std::string& name,
                                                   const D3DXVECTOR3& position, float range) {
    UniHelperClass* h = NewHelper<UniHelperClass>(name, name, position);
    // Radius is written directly as a field, so the change of bounds has to be noted by hand.
    h->NoteBoundsChange();
    h->Radius = range;
    return h;
}

void UHelpersContainerClass::AddUHelpersFromModel(CMTreeClass* model) {
    if (!model) return;
    // The matrix is set last and so has the final word over the position passed to AddUHelper.
    for (const CMUniversalHelperStruct& s : model->universalHelpers)
        AddUHelper(s.name, s.position, s.radius)->SetLocalMatrix(s.matrix);
}

bool UHelpersContainerClass::GetUHelper(const std::string& name, HelperClass*& out) {
    out = Find(name);
    return out != nullptr;
}

bool UHelpersContainerClass::GetUHelperByIndex(int index, HelperClass*& out) {
    out = nullptr;
    // The index runs over all children; one that is not a helper gives false and null.
    if (index < 0 || index >= ChildCount()) return false;
    out = dynamic_cast<HelperClass*>(ChildAt(index));
    return out != nullptr;
}

// Checks that a pointer kept by the caller is still a child. It is only compared, never followed,
// so it may point to a unit that is gone; if not found it is set to null.
bool UHelpersContainerClass::FindUHelper(TBaseRenderUnit*& helper) {
    for (int i = 0, n = ChildCount(); i < n; ++i)
        if (helper && ChildAt(i) == helper) return true;
    helper = nullptr;
    return false;
}

bool UHelpersContainerClass::GetWUHelper(const std::string& name, D3DXVECTOR3& out) {
    return WorldPosition(name, out, "UHelpersContainerClass.GetWUHelper");
}

void UHelpersContainerClass::RemoveUHelper(const std::string& name) {
    Remove(name, "UHelpersContainerClass.RemoveUHelper: not GetUHelper(_func,uhelper): ");
}
