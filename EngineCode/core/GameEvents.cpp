#include "core/GameEvents.h"

#include <type_traits>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "core/SpecialLists.h"
#include "core/UnitInterfaces.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TGameEvent, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TonTick, TGameEvent)
ZORV_DEFINE_CLASS(TGameObjectParamTick, TonTick)
ZORV_DEFINE_CLASS(TonCreated, TGameEvent)
ZORV_DEFINE_CLASS(TonLoad, TGameEvent)
ZORV_DEFINE_CLASS(TonLink, TonTick)
ZORV_DEFINE_CLASS(tOnCollision, TGameEvent)
ZORV_DEFINE_CLASS(TonDestroyed, TGameEvent)
ZORV_DEFINE_CLASS(TGameEventList, TBaseGameObjectList)
ZORV_DEFINE_CLASS(TGameEventManager, TBaseGameObjectList)

namespace {
// The registration list of a role, when start-up made it; the lists it makes
// are told by their class without a cast.
TGameEventRegistry* Registry(TBaseGameObjectList* list) {
    if (!list) return nullptr;
    const TClassInfo& cls = list->ClassType();
    if (&cls == &tTickedObjects::StaticClass() || &cls == &TGameLinkersManager::StaticClass())
        return static_cast<TGameEventRegistry*>(list);
    return KeptCast<TGameEventRegistry>(list);
}

// The render unit of a scene object, or nil.
ISceneRenderUnit* UnitOfScene(IGameSceneObject* scene) {
    return scene ? scene->SceneRenderUnit() : nullptr;
}

[[maybe_unused]] const bool registered = (RegisterEventClasses(), true);
} // namespace

void RegisterEventClasses() {
    TClassManager& cm = ClassManager();
    cm.RegisterClass(TGameEventList::StaticClass());
    cm.RegisterClass(TGameEvent::StaticClass());
    cm.RegisterClass(TGameEventManager::StaticClass());
}

// --- TGameEvent ------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const uint16_t TGameEvent::kFiringFields = offsetof(TGameEvent, ownerCall_);
const uint16_t TGameEvent::kFiringFieldsEnd = offsetof(TGameEvent, objLink_);
#pragma GCC diagnostic pop

TGameEvent::TGameEvent(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

void TGameEvent::Create(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Create(name, parent);
    Build();
}

void TGameEvent::Init(const std::string& name, TBaseGameObject* parent) {
    TBaseGameObjectList::Init(name, parent);
    Build();
}

void TGameEvent::Build() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(TGameEvent, ownerCall_) % kCacheLine == 0 &&
                      offsetof(TGameEvent, ownerCallAlone_) <
                          offsetof(TGameEvent, ownerCall_) + kCacheLine,
                  "a firing's own fields lie on one line");
#pragma GCC diagnostic pop
    if (children_.empty()) {
        // A new event (one of a pool's new objects, most of all): none of the
        // four is there to be found, so they are made without a lookup, and
        // the lookups of them are remembered as the list stands with all four.
        children_.reserve(4);
        auto* obj = new TGameObjectFreeLink("eventObj", this);
        auto* data = new TGameObjectFreeLink("eventData", this);
        auto* code = new TGameObjectStringParam("event", this);
        auto* active = new TGameObjectIntNonSavedParam("active", this);
        eventObj_.Keep(this, obj);
        eventData_.Keep(this, data);
        code_.Keep(this, code);
        active_.Keep(this, active);
    } else {
        if (!Find("eventObj")) new TGameObjectFreeLink("eventObj", this);
        if (!Find("eventData")) new TGameObjectFreeLink("eventData", this);
        if (!Find("event")) new TGameObjectStringParam("event", this);
        if (!Find("active")) new TGameObjectIntNonSavedParam("active", this);
    }
    ForgetLinks();
    asleep_ = false;
    // The object that owns the event list.
    if (TGameObjectFreeLink* l = EventObjLink()) l->setValue(parent_ ? parent_->Parent() : nullptr);
    activatable_ = false;
    fired_ = false;
    handler_ = nullptr;
    ownerCallAlone_ = false;
    handlerOwner_ = nullptr;
    handlerOwnerRef_ = 0;
    ownerCall_ = nullptr;
    Setup();
}

int32_t TGameEvent::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IGameEvent) {
        *out = static_cast<IGameEvent*>(this);
        return S_OK;
    }
    if (iid == IID_IGameCollisionEvent) {
        *out = static_cast<IGameCollisionEvent*>(this);
        return S_OK;
    }
    return TBaseGameObjectList::QueryInterface(iid, out);
}

TGameObjectIntParam* TGameEvent::ActiveParam() {
    return active_.Find(this, "active");
}

TGameObjectFreeLink* TGameEvent::EventObjLink() {
    return eventObj_.Find(this, "eventObj");
}

TGameObjectFreeLink* TGameEvent::EventDataLink() {
    return eventData_.Find(this, "eventData");
}

bool TGameEvent::Active() {
    if (ChildAnswerKept()) return false;
    TGameObjectIntParam* a = ActiveParam();
    return a && a->Value() == 1;
}

void TGameEvent::SetActiveValue(int32_t v) {
    // The never-saved integer adds nothing to the plain one's setValue.
    static_assert(std::is_same_v<decltype(&TGameObjectIntNonSavedParam::setValue),
                                 void (TGameObjectIntParam::*)(int32_t)>);
    if (TGameObjectIntParam* a = ActiveParam()) SetValueAs(a, active_.Exact(), v);
}

void TGameEvent::ForgetLinks() {
    objMirror_ = dataMirror_ = LinkMirror{};
    objMirrorRef_ = dataMirrorRef_ = 0;
    objLink_ = dataLink_ = nullptr;
}

TEngineObject* TGameEvent::Target(TGameObjectFreeLink* link, LinkMirror& mirror, uint32_t& ref,
                                  const TGameObjectFreeLink*& kept) {
    const uint64_t version = ChildrenVersion();
    if (mirror.version != 0 && mirror.version == version && kept == link && ref == Ref())
        return mirror.value;
    // A list whose version cannot tell its children's changes keeps nothing.
    kept = link;
    mirror.version = version;
    ref = Ref();
    mirror.value = link->getValue();
    if (version != 0) link->SetWatcher(this, this);
    return mirror.value;
}

void TGameEvent::LinkChanged(const TGameObjectFreeLink* link) {
    if (objLink_ == link) objMirror_.version = 0;
    if (dataLink_ == link) dataMirror_.version = 0;
    if (asleep_) Wake();
}

bool TGameEvent::Sleep() {
    if (!registeredIn_ || managedIndex_ < 0 || dataMirror_.version == 0 ||
        dataMirror_.version != ChildrenVersion() || dataMirrorRef_ != Ref())
        return false;
    // A firing that runs code does something each time: only an event
    // without code sleeps (a gauge's tick runs none), and its code is a plain
    // text, whose change wakes it.
    if (&ClassType() != &TGameObjectParamTick::StaticClass()) {
        const TGameObjectStringParam* code = code_.Find(this, "event");
        if (!code || &code->ClassType() != &TGameObjectStringParam::StaticClass() ||
            !code->Value().empty())
            return false;
    }
    if (!registeredIn_->Sleep(managedIndex_, this)) return false;
    asleep_ = true;
    return true;
}

void TGameEvent::Wake() {
    TBaseGameObjectList::Wake();
    if (registeredIn_) registeredIn_->Wake(managedIndex_, this);
}

void TGameEvent::WriteEventData(TEngineObject* data) {
    TGameObjectFreeLink* l = EventDataLink();
    if (!l || Target(l, dataMirror_, dataMirrorRef_, dataLink_) == data) return;
    l->setValue(data);
}

void TGameEvent::SetEventObj(TEngineObject* obj) {
    TGameObjectFreeLink* l = EventObjLink();
    if (!l || Target(l, objMirror_, objMirrorRef_, objLink_) == obj) return;
    l->setValue(obj);
}

TEngineObject* TGameEvent::ReadEventData() {
    TGameObjectFreeLink* l = EventDataLink();
    return l ? Target(l, dataMirror_, dataMirrorRef_, dataLink_) : nullptr;
}

TEngineObject* TGameEvent::ReadEventObj() {
    TGameObjectFreeLink* l = EventObjLink();
    return l ? Target(l, objMirror_, objMirrorRef_, objLink_) : nullptr;
}

void TGameEvent::Activate() {
    if (!activatable_) {
        ReportError(Cp("TGameEvent.Activate error: попытка активизации обьекта ") + GetDebugPath() +
                        " ",
                    "mhl");
        return;
    }
    TGameEventRegistry* manager = Registry(Manager());
    if (!manager || Active()) return;
    SetActiveValue(1);
    managedIndex_ = manager->Add(this);
    registeredIn_ = manager;
}

void TGameEvent::Deactivate() {
    if (ChildAnswerKept()) return;
    // As Active and SetActiveValue, on the node found once.
    TGameObjectIntParam* a = ActiveParam();
    if (!a || a->Value() != 1) {
        KeepChildAnswer(a);
        return;
    }
    SetValueAs(a, active_.Exact(), 0);
    KeepChildAnswer(a);
    TGameEventRegistry* manager = registeredIn_ ? registeredIn_ : Registry(Manager());
    if (!manager) return;
    if (managedIndex_ == -1) {
        ReportError("TGameEvent.Deactivate error: managedIndex=-1", "mhl");
        return;
    }
    if (!manager->Unregister(managedIndex_, this)) {
        ReportError("TGameEvent.Deactivate error:eventManager.objects[managedIndex]<>self", "mhl");
        return;
    }
    managedIndex_ = -1;
    registeredIn_ = nullptr;
    asleep_ = false;
}

void TGameEvent::ManagerGone(const TGameEventRegistry* manager) {
    if (registeredIn_ != manager) return;
    registeredIn_ = nullptr;
    managedIndex_ = -1;
    asleep_ = false;
    SetActiveValue(0);
}

void TGameEvent::Delete() {
    if (Deleted()) return;
    Deactivate();
    TBaseGameObjectList::Delete();
}

void TGameEvent::Free() {
    // An event freed without deactivating (its owner freed whole) must not
    // stay behind in its manager's list.
    if (registeredIn_) registeredIn_->Unregister(managedIndex_, this);
    registeredIn_ = nullptr;
    managedIndex_ = -1;
    asleep_ = false;
    SetActiveValue(0);
    handler_ = nullptr;
    ownerCallAlone_ = false;
    handlerOwner_ = nullptr;
    handlerOwnerRef_ = 0;
    ownerCall_ = nullptr;
    TBaseGameObjectList::Free();
}

void TGameEvent::CopyTo(TBaseGameObject* dest) {
    // "active" tells whether the event is registered; a copy keeps its own
    // (0 for a new copy, 1 for a new TonCreated, which registered itself).
    // An event of this class (a pooled copy) finds its own through the node
    // it remembers.
    TGameEvent* event =
        dest && &dest->ClassType() == &ClassType() ? static_cast<TGameEvent*>(dest) : nullptr;
    auto active = [&]() -> TGameObjectIntParam* {
        if (event) return event->ActiveParam();
        return KeptCast<TGameObjectIntParam>(dest->Find("active"));
    };
    // Between two events holding just their own four children the links copy
    // nothing (they have no children) and "active" gets back the value it
    // had: the code is all that changes, and no other child is read. Both
    // codes are plain texts (HoldsBuiltChildren checks their class).
    if (event && HoldsBuiltChildren() && event->HoldsBuiltChildren()) {
        builtCode_->CopyTextTo(event->builtCode_);
        return;
    }
    int32_t keep = 0;
    if (dest)
        if (TGameObjectIntParam* a = active()) keep = a->Value();
    TBaseGameObjectList::CopyTo(dest);
    if (TGameObjectIntParam* a = active()) a->setValue(keep);
}

bool TGameEvent::HoldsBuiltChildren() {
    const uint64_t version = ChildrenVersion();
    if (version != 0 && version == builtVersion_) return true;
    builtVersion_ = 0;
    builtCode_ = nullptr;
    if (version == 0 || children_.size() != 4 || !FindsEachChildInPlace()) return false;
    TGameObjectStringParam* code = nullptr;
    unsigned seen = 0;
    for (TBaseGameObject* c : children_) {
        if (!c) return false;
        const TClassInfo* cls = &c->ClassType();
        const std::string& name = c->Name();
        if (cls == &TGameObjectFreeLink::StaticClass() && name == "eventObj") {
            seen |= 1;
        } else if (cls == &TGameObjectFreeLink::StaticClass() && name == "eventData") {
            seen |= 2;
        } else if (cls == &TGameObjectStringParam::StaticClass() && name == "event") {
            seen |= 4;
            code = static_cast<TGameObjectStringParam*>(c);
        } else if (cls == &TGameObjectIntNonSavedParam::StaticClass() && name == "active") {
            seen |= 8;
        } else {
            return false;
        }
    }
    // Four children of four names: each once.
    if (seen != 15 || ChildrenVersion() != version) return false;
    builtVersion_ = version;
    builtCode_ = code;
    return true;
}

void TGameEvent::stringUpdate(const std::string& code) {
    Get("event")->stringUpdate(code);
}

std::string TGameEvent::stringValue() {
    return Get("event")->stringValue();
}

int TGameEvent::Execute(lua_State* L) {
    // The arguments are text already (engine_Execute made them so), and
    // reading them allocates nothing in Lua.
    const int n = lua_gettop(L);
    const std::string context = "TGameEvent.Execute error " + GetDebugPath();
    TEngineObject* obj = nullptr;
    if (n >= 2) {
        if (!ObjectFromRefText(LuaArgText(L, 2), context, obj)) return 0;
        SetEventObj(obj);
    }
    if (n >= 3) {
        if (!ObjectFromRefText(LuaArgText(L, 3), context, obj)) return 0;
        SetEventData(obj);
    }
    Event();
    return 0;
}

void TGameEvent::Event() {
    Fire();
}

void TGameEvent::Fire() {
    if (Deleted()) return;
    fired_ = true;
    if (!ownerCall_ && !handler_) {
        ReportError(" TGameEvent.Event error:" + GetDebugPath() + " fvalue not assigned", "mhl");
        return;
    }
    try {
        TEngineObject* obj = GetEventObj();
        CallHandler(obj, GetEventData());
    } catch (...) {
        WriteErrLog("TGameEvent.Event: AV: " + Name());
        if (TBaseGameObject* owner = parent_ ? parent_->Parent() : nullptr) {
            // The owner's state, through the scripts' saveData, whatever the log switch says.
            try {
                if (!g_LogFolder.empty()) platform::ForceDirectories(g_LogFolder);
                owner->SaveToFile(g_LogFolder + "last_AV_object.lua");
            } catch (...) {
            }
        }
        ReportError("Exception in the event object " + GetDebugPath() + " ", "mhl");
        return;
    }
    // A handler that deleted its own event (a timed effect ending itself)
    // took the event's code with it: the children went to "deleted".
    if (Deleted()) return;
    RunLua();
}

void TGameEvent::RunLua() {
    // Most events carry no code: their text is looked at where the event
    // holds it. A code that runs is copied, since running it may change or
    // free the text the error report names.
    TGameObjectStringParam* plain = code_.Find(this, "event");
    if (plain && plain->Value().empty()) return;
    const std::string code = plain ? plain->Value() : Get("event")->stringValue();
    if (code.empty()) return;
    try {
        TLuaMachine* lua = &RunningLuaMachine();
        lua->RunCommand("tmp={}");
        if (TEngineObject* obj = GetEventObj())
            lua->RunCommand("tmp[1]=" + LuaQuote(ObjToStr(obj)));
        if (TEngineObject* data = GetEventData())
            lua->RunCommand("tmp[2]=" + LuaQuote(ObjToStr(data)));
        // The path is data: it goes in quoted; the code goes in the long
        // bracket it cannot close (the plain "[[" form when it can).
        lua->RunCommand(" setHook(" + LuaQuote(GetDebugPath()) + "," + LuaLongBracket(code) +
                        "); " + code + "; emptyHook(); ");
    } catch (...) {
        ReportError("Exception in object " + GetDebugPath() + " in string " + code, "mhl");
    }
}

// --- Kinds -----------------------------------------------------------------

TonTick::TonTick(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

TBaseGameObjectList* TonTick::Manager() const {
    return GameLists().ticked;
}

TGameObjectParamTick::TGameObjectParamTick(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

void TGameObjectParamTick::Event() {
    fired_ = true;
    if (!ownerCall_ && !handler_) return;
    TEngineObject* obj = GetEventObj();
    CallHandler(obj, GetEventData());
}

TonCreated::TonCreated(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

TBaseGameObjectList* TonCreated::Manager() const {
    return GameLists().created;
}

void TonCreated::Setup() {
    activatable_ = true;
    Activate();
}

void TonCreated::Event() {
    Deactivate();
    Fire();
}

TonLoad::TonLoad(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

TBaseGameObjectList* TonLoad::Manager() const {
    return GameLists().created2;
}

void TonLoad::Event() {
    Fire();
    Deactivate();
}

TonLink::TonLink(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

TBaseGameObjectList* TonLink::Manager() const {
    return GameLists().linked;
}

void TonLink::Event() {
    Fire();
    Deactivate();
}

tOnCollision::tOnCollision(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}

void tOnCollision::Activate() {
    TGameEvent::Activate(); // no manager: "active" stays 0
    if (ISceneRenderUnit* bru = UnitOfScene(scene_.Cast(GetEventObj())))
        bru->SetCollisionEvent(static_cast<IGameCollisionEvent*>(this));
}

void tOnCollision::Deactivate() {
    TGameEvent::Deactivate();
    if (ISceneRenderUnit* bru = UnitOfScene(scene_.Cast(GetEventObj())))
        if (bru->GetCollisionEvent() == static_cast<IGameCollisionEvent*>(this))
            bru->SetCollisionEvent(nullptr);
}

TonDestroyed::TonDestroyed(const std::string& name, TBaseGameObject* parent) {
    TGameEvent::Create(name, parent);
}
