#include "core/GameObjectParams.h"

#include <cstddef>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameEvents.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TGameObjectBaseParam, TBaseGameObject)
ZORV_DEFINE_CLASS(TGameObjectSubParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectCurSubParam, TGameObjectSubParam)
ZORV_DEFINE_CLASS(TGameObjectMaxSubParam, TGameObjectSubParam)
ZORV_DEFINE_CLASS(TGameObjectStringParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectIntParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectIntNonSavedParam, TGameObjectIntParam)
ZORV_DEFINE_CLASS(TGameObjectLinkParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectDelayedLinkParam, TGameObjectLinkParam)
ZORV_DEFINE_CLASS(TGameObjectFreeLink, TBaseGameObject)
ZORV_DEFINE_CLASS(TGameObjectMethodParam, TBaseGameObject)
ZORV_DEFINE_CLASS(TGameObjectVectorParam, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectParam, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectIncDecParam, TGameObjectParam)
ZORV_DEFINE_CLASS(TGameObjectParamP_engine, TGameObjectParam)
ZORV_DEFINE_CLASS(TGameObjectParamP_versatility, TGameObjectParam)
ZORV_DEFINE_CLASS(TGameMinMaxParam, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameMinMaxPhysicParams, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameObjectParams, TBaseGameObjectList)

// A number's and an integer's value lies in the padding that ends the tree
// node: each is two cache lines, and their kept blocks start on one.
static_assert(sizeof(TGameObjectSubParam) == 2 * kCacheLine &&
              sizeof(TGameObjectIntParam) == 2 * kCacheLine);

namespace {
TLuaMachine& Lua() {
    return RunningLuaMachine();
}

// The destination of a value copy must hold the same kind of value. A copy
// between two nodes of one class (a template's value into its copy's) needs
// no cast: the source is a T, so a destination of its very class is one too.
template <class T> T* SameKind(TBaseGameObject* dest, const TBaseGameObject* src) {
    if (dest && &dest->ClassType() == &src->ClassType()) return static_cast<T*>(dest);
    auto* d = KeptCast<T>(dest);
    if (!d)
        throw EEngineFault(std::string(src->ClassName()) +
                           ".CopyTo: " + (dest ? dest->GetDebugPath() : std::string("nil")) +
                           " is a " + (dest ? dest->ClassName() : "nil"));
    return d;
}

// The physics unit of a game object (its render unit's), through the
// interfaces the core declares: the core calls nothing of the render or
// physics libraries itself.
IPhysicsControl* PhysicsOf(TBaseGameObject* obj) {
    ISceneRenderUnit* bru = SceneRenderUnitOf(obj);
    return bru ? bru->PhysicsControl() : nullptr;
}

// The physics limits of a game object's mesh entry (the target of its "mesh"
// link), or nil.
// The mesh entry the object's "mesh" link names, or nil.
TBaseGameObject* MeshOf(TBaseGameObject* obj) {
    auto* link = dynamic_cast<TGameObjectLinkParam*>(obj->Find("mesh"));
    return link ? link->getValue() : nullptr;
}

TBaseGameObject* MinMaxOf(TBaseGameObject* obj) {
    TBaseGameObject* mesh = MeshOf(obj);
    return mesh ? mesh->Find("minmax_ph_param") : nullptr;
}

// The physics parameters of an object: its own "physic_params", else those
// of its mesh entry, where a game object keeps them. An object with neither
// gets the tree's fatal report of the missing child.
TBaseGameObject* PhysicParamsOf(TBaseGameObject* obj) {
    if (TBaseGameObject* own = obj->Find("physic_params")) return own;
    TBaseGameObject* mesh = MeshOf(obj);
    TBaseGameObject* params = mesh ? mesh->Find("physic_params") : nullptr;
    return params ? params : obj->Get("physic_params");
}

[[maybe_unused]] const bool registered = (RegisterParamClasses(), true);
} // namespace

void RegisterParamClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TGameMinMaxParam::StaticClass());
    cm.RegisterClass(TGameObjectCurSubParam::StaticClass());
    cm.RegisterClass(TGameObjectParam::StaticClass());
    cm.RegisterClass(TGameObjectStringParam::StaticClass());
    cm.RegisterClass(TGameObjectSubParam::StaticClass());
    cm.RegisterClass(TGameObjectIntParam::StaticClass());
    cm.RegisterClass(TGameObjectVectorParam::StaticClass());
}

bool ObjectFromRefText(const std::string& text, const std::string& context, TEngineObject*& out) {
    out = nullptr;
    const int32_t ref = brels2i(text, context);
    if (ref == 0) {
        // brels2i gives 0 for a zero and for text it reported; only a zero names nil.
        const bool zero = text.find('0') != std::string::npos &&
                          text.find_first_not_of(" +-$0") == std::string::npos;
        return zero;
    }
    out = ObjectRegistry::Find(static_cast<uint32_t>(ref));
    if (!out) {
        ReportError("Invalid object reference: " + std::to_string(static_cast<uint32_t>(ref)) +
                        " " + context,
                    "mhl");
        return false;
    }
    return true;
}

void TGameObjectBaseParam::UpdateToEngine(const std::string& luaName) {
    stringUpdate(script_GetVar(luaName));
}

// --- Number ----------------------------------------------------------------

TGameObjectSubParam::TGameObjectSubParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectSubParam::Create(name, parent);
}

void TGameObjectSubParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Create(name, parent);
    value_ = 0;
}

void TGameObjectSubParam::CreateEmpty() {
    TGameObjectBaseParam::CreateEmpty();
    value_ = 0;
}

void TGameObjectSubParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Init(name, parent);
    value_ = 0;
    NoteValueChange();
}

void TGameObjectSubParam::stringUpdate(const std::string& text) {
    const double v =
        brels2f(text, Cp("TGameObjectSubParam.stringUpdate error: инициализация обьекта ") +
                          GetDebugPath() + Cp(" неправильным значением") + text);
    setValue(static_cast<float>(v));
}

std::string TGameObjectSubParam::stringValue() {
    return SingleToStr(value_);
}

void TGameObjectSubParam::UpdateToScript(const std::string& luaName) {
    Lua().RunCommand(luaName + "=" + SingleToStr(value_));
}

void TGameObjectSubParam::CopyTo(TBaseGameObject* dest) {
    SameKind<TGameObjectSubParam>(dest, this)->Store(value_);
}

TGameObjectCurSubParam::TGameObjectCurSubParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectCurSubParam::Create(name, parent);
}

void TGameObjectCurSubParam::ResetBounds() {
    upper_ = 1e9f;
    lower_ = -1e9f;
}

void TGameObjectCurSubParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectSubParam::Create(name, parent);
    ResetBounds();
}

void TGameObjectCurSubParam::CreateEmpty() {
    TGameObjectSubParam::CreateEmpty();
    ResetBounds();
}

void TGameObjectCurSubParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectSubParam::Init(name, parent);
    ResetBounds();
}

void TGameObjectCurSubParam::setValue(float value) {
    if (value > upper_)
        value = upper_;
    else if (value < lower_)
        value = lower_;
    Store(value);
}

TGameObjectMaxSubParam::TGameObjectMaxSubParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectSubParam::Create(name, parent);
}

void TGameObjectMaxSubParam::setValue(float value) {
    Store(value);
    if (parent_)
        if (auto* cur = dynamic_cast<TGameObjectCurSubParam*>(parent_->Find("cur")))
            cur->SetUpperBound(value);
}

// --- Text ------------------------------------------------------------------

TGameObjectStringParam::TGameObjectStringParam(const std::string& name, TBaseGameObject* parent,
                                               const std::string& value) {
    TGameObjectStringParam::Create(name, parent);
    value_ = value;
}

void TGameObjectStringParam::Create(const std::string& name, TBaseGameObject* parent) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(TGameObjectStringParam, parent_) == kKeptLineStart &&
                  offsetof(TGameObjectStringParam, value_) + sizeof(value_) <=
                      kKeptLineStart + kCacheLine);
#pragma GCC diagnostic pop
    TGameObjectBaseParam::Create(name, parent);
    value_.clear();
}

void TGameObjectStringParam::CreateEmpty() {
    TGameObjectBaseParam::CreateEmpty();
    value_.clear();
}

void TGameObjectStringParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Init(name, parent);
    value_.clear();
    NoteValueChange();
}

void TGameObjectStringParam::UpdateToScript(const std::string& luaName) {
    // A long bracket keeps its text as written except carriage returns (Lua
    // reads every line end as "\n") and zero bytes (which end the command):
    // such texts go as quoted strings.
    const bool exact = value_.find_first_of(std::string("\r\0", 2)) == std::string::npos;
    Lua().RunCommand(luaName + "=" + (exact ? LuaLongBracket(value_) : LuaQuote(value_)));
}

void TGameObjectStringParam::CopyTo(TBaseGameObject* dest) {
    CopyTextTo(SameKind<TGameObjectStringParam>(dest, this));
}

// --- Integer ---------------------------------------------------------------

TGameObjectIntParam::TGameObjectIntParam(const std::string& name, TBaseGameObject* parent,
                                         int32_t value) {
    TGameObjectIntParam::Create(name, parent);
    value_ = value;
}

void TGameObjectIntParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Create(name, parent);
    value_ = 0;
}

void TGameObjectIntParam::CreateEmpty() {
    TGameObjectBaseParam::CreateEmpty();
    value_ = 0;
}

void TGameObjectIntParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Init(name, parent);
    value_ = 0;
}

void TGameObjectIntParam::stringUpdate(const std::string& text) {
    setValue(brels2i(text, "TGameObjectIntParam.stringUpdate error " + GetDebugPath()));
}

void TGameObjectIntParam::UpdateToScript(const std::string& luaName) {
    Lua().RunCommand(luaName + "=" + LuaQuote(std::to_string(value_)));
}

void TGameObjectIntParam::CopyTo(TBaseGameObject* dest) {
    SameKind<TGameObjectIntParam>(dest, this)->setValue(value_);
}

TGameObjectIntNonSavedParam::TGameObjectIntNonSavedParam(const std::string& name,
                                                         TBaseGameObject* parent, int32_t value) {
    TGameObjectIntParam::Create(name, parent);
    setValue(value);
}

// --- Link by name ----------------------------------------------------------

TGameObjectLinkParam::TGameObjectLinkParam(const std::string& name, TBaseGameObject* parent,
                                           TBaseGameObject* table) {
    TGameObjectLinkParam::Create(name, parent);
    SetTable(table);
}

void TGameObjectLinkParam::MakeLinker() {
    if (Find("linker")) return;
    auto* linker = new TGameLinker();
    linker->AttachTo("linker", this);
    linkerRef_ = linker->Ref();
}

TBaseGameObject* TGameObjectLinkParam::Find(const std::string& name) {
    if (name != "linker") return nullptr;
    auto* linker = dynamic_cast<TGameLinker*>(ObjectRegistry::Find(linkerRef_));
    return linker && linker->Parent() == this ? linker : nullptr;
}

void TGameObjectLinkParam::Delete() {
    if (Deleted()) return;
    TBaseGameObject* linker = Find("linker");
    TGameObjectBaseParam::Delete();
    if (linker) linker->Delete();
}

void TGameObjectLinkParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Create(name, parent);
    MakeLinker();
}

void TGameObjectLinkParam::Init(const std::string& name, TBaseGameObject* parent) {
    // A pooled link left its subscriptions when it went back to the pool.
    linked_ = nullptr;
    tableRef_ = 0;
    TGameObjectBaseParam::Init(name, parent);
    MakeLinker();
}

TBaseGameObject* TGameObjectLinkParam::Table() const {
    return dynamic_cast<TBaseGameObject*>(ObjectRegistry::Find(tableRef_));
}

void TGameObjectLinkParam::SetTable(TBaseGameObject* table) {
    tableRef_ = table ? table->Ref() : 0;
}

TGameLinker* TGameObjectLinkParam::Linker() {
    return Child<TGameLinker>(this, "linker");
}

bool TGameObjectLinkParam::CheckTable(const char* who) {
    if (Table()) return true;
    ReportError(std::string(who) + Cp(".stringUpdate error: в ссылке ") + GetDebugPath() +
                    Cp(" не указана ассоциативная таблица"),
                "mhl");
    return false;
}

void TGameObjectLinkParam::setValue(TBaseGameObject* node) {
    if (!Table()) {
        ReportError(Cp("TGameObjectLinkParam.setValue error: в ссылке ") + GetDebugPath() +
                        Cp(" не указана ассоциативная таблица"),
                    "mhl");
        return;
    }
    if (node == linked_) return;
    if (linked_) Unsubscribe(linked_);
    linked_ = node;
    NoteChange();
    if (node) Subscribe(node);
}

TBaseGameObject* TGameObjectLinkParam::getValue() {
    return linked_;
}

void TGameObjectLinkParam::stringUpdate(const std::string& name) {
    if (!CheckTable("TGameObjectLinkParam")) return;
    if (!name.empty()) {
        if (TBaseGameObject* node = Table()->Find(name)) {
            setValue(node);
            Linker()->OnLink()->Deactivate();
        } else {
            Linker()->DelayLink(Table(), this, name);
        }
        return;
    }
    setValue(nullptr);
    Linker()->OnLink()->Deactivate();
}

std::string TGameObjectLinkParam::stringValue() {
    return linked_ ? linked_->Name() : "";
}

void TGameObjectLinkParam::UpdateToScript(const std::string& luaName) {
    // The name goes in the long bracket it cannot close, so any name reads back.
    if (linked_) Lua().RunCommand(luaName + "=" + LuaLongBracket(linked_->Name()));
}

void TGameObjectLinkParam::CopyTo(TBaseGameObject* dest) {
    auto* d = SameKind<TGameObjectLinkParam>(dest, this);
    if (TBaseGameObject* linker = Find("linker"))
        if (TBaseGameObject* to = d->Find("linker")) linker->CopyTo(to);
    d->SetTable(Table());
    if (d->Table()) d->setValue(linked_);
}

void TGameObjectLinkParam::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if ((msg == EM_SENDER_IS_NO_LONGER_EXISTS || msg == EM_SENDER_DELETED_OR_SHUTDOWN) && linked_ &&
        sender && sender->GetObject() == static_cast<TEngineObject*>(linked_)) {
        linked_ = nullptr;
        NoteChange();
    }
    TGameObjectBaseParam::Message(sender, msg, param);
}

void TGameObjectLinkParam::Free() {
    // Freeing tells the linked node (a subscriber) that this link is gone. A
    // linker still below the link goes with it (a deleted one waits in "deleted").
    linked_ = nullptr;
    if (!PoolSlot() && !InPool())
        if (TBaseGameObject* linker = Find("linker")) linker->Free();
    TGameObjectBaseParam::Free();
}

TGameObjectDelayedLinkParam::TGameObjectDelayedLinkParam(const std::string& name,
                                                         TBaseGameObject* parent,
                                                         TBaseGameObject* table) {
    TGameObjectLinkParam::Create(name, parent);
    SetTable(table);
}

void TGameObjectDelayedLinkParam::stringUpdate(const std::string& name) {
    if (!CheckTable("TGameObjectDelayedLinkParam")) return;
    if (name.empty()) setValue(nullptr);
    Linker()->DelayLink(Table(), this, name);
}

// --- Link to any object ----------------------------------------------------

TGameObjectFreeLink::TGameObjectFreeLink(const std::string& name, TBaseGameObject* parent) {
    TGameObjectFreeLink::Create(name, parent);
}

void TGameObjectFreeLink::Create(const std::string& name, TBaseGameObject* parent) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(TGameObjectFreeLink, parent_) == kKeptLineStart &&
                  offsetof(TGameObjectFreeLink, watcherRef_) + sizeof(watcherRef_) <=
                      kKeptLineStart + kCacheLine);
#pragma GCC diagnostic pop
    TBaseGameObject::Create(name, parent);
}

void TGameObjectFreeLink::Init(const std::string& name, TBaseGameObject* parent) {
    linked_ = nullptr; // a pooled link left its subscriptions in the pool
    Changed();
    TBaseGameObject::Init(name, parent);
}

void TGameObjectFreeLink::setValue(TEngineObject* obj) {
    if (obj == linked_) return;
    if (linked_) Unsubscribe(linked_);
    linked_ = obj;
    if (obj) Subscribe(obj);
    Changed();
}

void TGameObjectFreeLink::SetWatcher(IFreeLinkWatcher* watcher, const TEngineObject* obj) {
    watcher_ = watcher;
    watcherObj_ = obj;
    watcherRef_ = obj ? obj->Ref() : 0;
}

void TGameObjectFreeLink::Changed() {
    NoteChange();
    if (!watcher_) return;
    // Numbers are never reused: a watcher that went, or was handed out again
    // from its pool, is not found under its old number. A watcher that holds
    // the link in its child list is alive (a list lets go of its children
    // before it goes), so its own number tells what the registry would,
    // without the registry's line.
    const bool live = parent_ && parent_ == watcherObj_
                          ? watcherObj_->Ref() == watcherRef_
                          : ObjectRegistry::Find(watcherRef_) == watcherObj_;
    if (live) watcher_->LinkChanged(this);
}

void TGameObjectFreeLink::stringUpdate(const std::string& text) {
    TEngineObject* obj = nullptr;
    if (ObjectFromRefText(text, "TGameObjectFreeLink.stringUpdate error" + GetDebugPath(), obj))
        setValue(obj);
}

std::string TGameObjectFreeLink::stringValue() {
    return ObjToStr(linked_);
}

void TGameObjectFreeLink::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && linked_ && sender &&
        sender->GetObject() == linked_) {
        linked_ = nullptr;
        Changed();
    }
    TBaseGameObject::Message(sender, msg, param);
}

void TGameObjectFreeLink::Free() {
    // A freed link leaves its parent's child list, which its watcher (the
    // parent that remembers its target) sees by the list's version.
    linked_ = nullptr;
    watcher_ = nullptr;
    TBaseGameObject::Free();
}

// --- Method ----------------------------------------------------------------

int TGameObjectMethodParam::Execute(lua_State*) {
    if (!method_) {
        ReportError(Cp("TGameObjectMethodParam.Execute error: обьекту ") + GetDebugPath() +
                        Cp(" не назначена исполняеммая процедура"),
                    "mhl");
        return 0;
    }
    method_();
    return 0;
}

// --- Vector ----------------------------------------------------------------

TGameObjectVectorParam::TGameObjectVectorParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectVectorParam::Create(name, parent);
}

void TGameObjectVectorParam::MakeChildren() {
    for (const char* n : {"x", "y", "z"})
        if (!Find(n)) new TGameObjectSubParam(n, this);
}

void TGameObjectVectorParam::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameObjectVectorParam::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

void TGameObjectVectorParam::GetVector(float& x, float& y, float& z) {
    x = Get("x")->singleValue();
    y = Get("y")->singleValue();
    z = Get("z")->singleValue();
}

void TGameObjectVectorParam::SetVector(float x, float y, float z) {
    Child<TGameObjectSubParam>(this, "x")->setValue(x);
    Child<TGameObjectSubParam>(this, "y")->setValue(y);
    Child<TGameObjectSubParam>(this, "z")->setValue(z);
}

// --- Gauges ----------------------------------------------------------------

TGameObjectParam::TGameObjectParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectParam::Create(name, parent);
}

void TGameObjectParam::MakeChildren() {
    if (!Find("max")) new TGameObjectMaxSubParam("max", this);
    if (!Find("cur")) (new TGameObjectCurSubParam("cur", this))->SetLowerBound(0);
    if (!Find("speed")) new TGameObjectSubParam("speed", this);
    if (!Find("onTick")) new TGameObjectParamTick("onTick", this);
    asleep_ = false;
    sleptEvent_ = nullptr;
    sleptRef_ = 0;
    whenFull_.WakeHeld();
    TGameObjectParamTick* tick = TickEvent();
    tick->SetHandler(
        [this, tick](TEngineObject*, TEngineObject* data) {
            // The tick list hands itself over as the event data.
            tTickedObjects* list = AsTickedList(data);
            OnTick(list ? list->LastTimeStep() : 0.0f);
            if (list && AtRest()) Sleep(tick);
        },
        this);
}

bool TGameObjectParam::AtRest() {
    // OnTick's early returns: rising and full, or falling (or a speed that is
    // no number) and empty; without a speed its step is zero, which leaves a
    // value between 0 and the maximum where it is (the ticks' lengths are
    // finite).
    const float c = Cur()->Value();
    const float r = Speed()->Value();
    if (r > 0) return c == Max()->Value();
    if (r == 0) return c >= 0 && c <= Max()->Value();
    return c == 0;
}

void TGameObjectParam::Sleep(TGameObjectParamTick* tick) {
    if (!tick->Sleep()) return;
    asleep_ = true;
    sleptEvent_ = tick;
    sleptRef_ = tick->Ref();
}

void TGameObjectParam::Wake() {
    TBaseGameObjectList::Wake();
    // Numbers are never reused: an event that went is not found under its old one.
    TGameObjectParamTick* ev = sleptEvent_;
    sleptEvent_ = nullptr;
    if (ev && ObjectRegistry::Find(sleptRef_) == static_cast<TEngineObject*>(ev)) ev->Wake();
    if (!whenFull_.Holds()) return;
    // A missing "cur" or "max" wakes the event too: its own lookup reports it.
    if (Filled())
        whenFull_.WakeHeld();
    else
        asleep_ = true; // still listening for the change that fills it
}

bool TGameObjectParam::Filled() {
    const TGameObjectCurSubParam* cur = cur_.Find(this, "cur");
    const TGameObjectMaxSubParam* max = max_.Find(this, "max");
    return !cur || !max || cur->Value() == max->Value();
}

bool TGameObjectParam::WakeWhenFull(TGameEvent* ev) {
    if (!whenFull_.Take(ev)) return false;
    asleep_ = true;
    return true;
}

bool TSleeperSlot::Take(TGameEvent* ev) {
    if (ev_ && ev_ != ev && ObjectRegistry::Find(ref_) == static_cast<TEngineObject*>(ev_))
        return false;
    ev_ = ev;
    ref_ = ev ? ev->Ref() : 0;
    return true;
}

void TSleeperSlot::WakeHeld() {
    TGameEvent* ev = ev_;
    ev_ = nullptr;
    if (ev && ObjectRegistry::Find(ref_) == static_cast<TEngineObject*>(ev)) ev->Wake();
}

void TGameObjectParam::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameObjectParam::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

TGameObjectMaxSubParam* TGameObjectParam::Max() {
    return Child(this, "max", max_);
}
TGameObjectCurSubParam* TGameObjectParam::Cur() {
    return Child(this, "cur", cur_);
}
TGameObjectSubParam* TGameObjectParam::Speed() {
    return Child(this, "speed", speed_);
}
TGameObjectParamTick* TGameObjectParam::TickEvent() {
    return Child(this, "onTick", tick_);
}

void TGameObjectParam::stringUpdate(const std::string& text) {
    Cur()->stringUpdate(text);
}

std::string TGameObjectParam::stringValue() {
    return Cur()->stringValue();
}

void TGameObjectParam::OnTick(float ms) {
    TGameObjectCurSubParam* cur = Cur();
    const float c = cur->Value();
    const float max = Max()->Value();
    // Extended arithmetic stored into singles, as the fields are: the step of
    // 20 units a second over 50 ms is then exactly 1 (in extended precision
    // alone it is 1 - 2^-64, and a gauge falling by it would stop a hair above 0).
    const long double r = Speed()->Value();
    const float step = static_cast<float>(r * static_cast<long double>(ms) * 0.001L);
    if (r >= 0) {
        if (c == max) return;
    } else if (c == 0) {
        return;
    }
    const long double e = static_cast<long double>(c) + step;
    const long double next = e > max ? max : (e >= 0 ? e : 0.0L);
    const float v = static_cast<float>(next);
    if (v != c) cur->setValue(v);
}

TGameObjectIncDecParam::TGameObjectIncDecParam(const std::string& name, TBaseGameObject* parent) {
    TGameObjectParam::Create(name, parent);
}

void TGameObjectIncDecParam::MakeChildren() {
    TGameObjectParam::MakeChildren();
    if (!Find("incSpeed")) new TGameObjectSubParam("incSpeed", this);
    if (!Find("decSpeed")) new TGameObjectSubParam("decSpeed", this);
}

TGameObjectParamP_engine::TGameObjectParamP_engine(const std::string& name,
                                                   TBaseGameObject* parent) {
    TGameObjectParam::Create(name, parent);
}

void TGameObjectParamP_engine::OnTick(float ms) {
    TGameObjectParam::OnTick(ms);
    const float cur = Cur()->Value();
    if (cur == lastPushed_) return;
    lastPushed_ = cur;
    // The gauge lives in its game object's gauge list.
    TBaseGameObject* obj = parent_ ? parent_->Parent() : nullptr;
    if (!obj) return;
    if (obj == PlayerShip()) {
        if (IPhysicsControl* bpu = PhysicsOf(obj)) {
            const float max = Max()->Value();
            bpu->SetEnginePower(MinMaxOf(obj), max, max);
            bpu->SetSpeedPercent(cur);
        }
        return;
    }
    const double maxVelocity = brels2f(PhysicParamsOf(obj)->Get("ph_MaxVelocity")->stringValue(),
                                       "TGameObjectParamP_engine.OnTick " + GetDebugPath());
    if (IPhysicsControl* bpu = PhysicsOf(obj))
        bpu->SetSpeed(static_cast<float>(static_cast<long double>(cur) * 0.01L *
                                         static_cast<long double>(maxVelocity)));
}

bool TGameObjectParamP_engine::AtRest() {
    // A value not yet handed to the physics is handed over on the next tick.
    return TGameObjectParam::AtRest() && Cur()->Value() == lastPushed_;
}

TGameObjectParamP_versatility::TGameObjectParamP_versatility(const std::string& name,
                                                             TBaseGameObject* parent) {
    TGameObjectParam::Create(name, parent);
}

void TGameObjectParamP_versatility::OnTick(float ms) {
    TGameObjectParam::OnTick(ms);
    TBaseGameObject* obj = parent_ ? parent_->Parent() : nullptr;
    if (!obj || obj != PlayerShip()) return;
    const float cur = Cur()->Value();
    if (cur == lastPushed_) return;
    lastPushed_ = cur;
    if (IPhysicsControl* bpu = PhysicsOf(obj)) bpu->SetVersatility(MinMaxOf(obj), cur);
}

bool TGameObjectParamP_versatility::AtRest() {
    // A value not yet handed over is handed over once the gauge's object is
    // the player's ship, which may be on any tick.
    return TGameObjectParam::AtRest() && Cur()->Value() == lastPushed_;
}

// --- Ranges ----------------------------------------------------------------

TGameMinMaxParam::TGameMinMaxParam(const std::string& name, TBaseGameObject* parent) {
    TGameMinMaxParam::Create(name, parent);
}

void TGameMinMaxParam::MakeChildren() {
    if (!Find("min")) new TGameObjectSubParam("min", this);
    if (!Find("max")) new TGameObjectSubParam("max", this);
}

void TGameMinMaxParam::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameMinMaxParam::CreateEmpty() {
    TBaseGameObjectList::CreateEmpty();
    MakeChildren();
}

void TGameMinMaxParam::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

TGameMinMaxPhysicParams::TGameMinMaxPhysicParams(const std::string& name, TBaseGameObject* parent) {
    TGameMinMaxPhysicParams::Create(name, parent);
}

void TGameMinMaxPhysicParams::MakeChildren() {
    for (const char* n : {"rollForceMultiply", "rollFading", "rollAngle", "rotateVelocity",
                          "rotateMass", "maxVelocity", "accelerateTime"})
        if (!Find(n)) new TGameMinMaxParam(n, this);
}

void TGameMinMaxPhysicParams::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameMinMaxPhysicParams::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

// --- The thirteen gauges ---------------------------------------------------

namespace {
const char* const kTicksOff[] = {"sensibility", "invisibility", "damagefactor", "defencefactor",
                                 "capacity"};
const char* const kTicksOn[] = {"versatility", "durability",   "armor",  "power",
                                "p_engine",    "force_charge", "shield", "temperature"};
} // namespace

TGameObjectParams::TGameObjectParams(const std::string& name, TBaseGameObject* parent) {
    TGameObjectParams::Create(name, parent);
}

void TGameObjectParams::MakeChildren() {
    auto make = [this](const char* name, auto build) {
        if (!Find(name)) build(name);
    };
    auto plain = [this](const char* n) { new TGameObjectParam(n, this); };
    make("durability", plain);
    make("armor", plain);
    make("versatility", [this](const char* n) { new TGameObjectParamP_versatility(n, this); });
    make("power", plain);
    make("p_engine", [this](const char* n) { new TGameObjectParamP_engine(n, this); });
    make("force_charge", [this](const char* n) { new TGameObjectIncDecParam(n, this); });
    for (const char* n : {"sensibility", "invisibility", "damagefactor", "defencefactor",
                          "capacity", "shield", "temperature"})
        make(n, plain);
    for (const char* n : kTicksOff)
        Child<TGameObjectParam>(this, n)->TickEvent()->Deactivate();
}

void TGameObjectParams::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    MakeChildren();
}

void TGameObjectParams::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    MakeChildren();
}

void TGameObjectParams::SetupTicks() {
    for (const char* n : kTicksOff)
        Child<TGameObjectParam>(this, n)->TickEvent()->Deactivate();
    for (const char* n : kTicksOn)
        Child<TGameObjectParam>(this, n)->TickEvent()->Activate();
}
