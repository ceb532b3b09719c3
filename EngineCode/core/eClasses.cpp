#include "core/eClasses.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "core/Errors.h"
#include "core/Routines.h"
#include "platform/win/Process.h"
#include "platform/win/Window.h"

bool TClassInfo::InheritsFrom(const TClassInfo* other) const {
    for (const TClassInfo* c = this; c; c = c->parent)
        if (c == other) return true;
    return false;
}

const TClassInfo& TEngineObject::StaticClass() {
    static const TClassInfo info{"TEngineObject", nullptr,
                                 []() -> TEngineObject* { return new TEngineObject(); }};
    return info;
}

namespace {

struct Registry {
    std::unordered_map<uint32_t, TEngineObject*> live;
    uint32_t next = 1;

    uint32_t Add(TEngineObject* obj) {
        // Numbers are never reused within a run; 2^31-1 objects is beyond any game.
        if (next == 0x7FFFFFFFu) throw EEngineFault("ObjectRegistry: reference numbers exhausted");
        uint32_t ref = next++;
        live.emplace(ref, obj);
        return ref;
    }
};

Registry& Reg() {
    static Registry* r = new Registry(); // lives until the process ends
    return *r;
}

// A programming error that the original showed in a message box before ending.
[[noreturn]] void FatalBox(const std::string& text) {
    platform::ShowMessageBox(text, "Error");
    platform::EndProcess(1);
    // A test handler returns from EndProcess; the caller's state is broken, so stop here.
    throw EEngineFault(text);
}

} // namespace

TEngineObject* ObjectRegistry::Find(uint32_t ref) {
    auto it = Reg().live.find(ref);
    return it == Reg().live.end() ? nullptr : it->second;
}

TEngineObject* ObjectRegistry::Resolve(uint32_t ref, const std::string& context) {
    TEngineObject* obj = Find(ref);
    if (!obj) {
        std::string text = "Invalid object reference: " + std::to_string(ref);
        if (!context.empty()) text += " " + context;
        throw EEngineFault(text);
    }
    return obj;
}

size_t ObjectRegistry::LiveCount() {
    return Reg().live.size();
}

TEngineObject::TEngineObject() {
    ref_ = Reg().Add(this);
}

void TEngineObject::TakeNewRef() {
    Reg().live.erase(ref_);
    ref_ = Reg().Add(this);
}

TEngineObject::~TEngineObject() {
    Reg().live.erase(ref_);
}

int32_t TEngineObject::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IEngineObject) {
        *out = static_cast<IEngineObject*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

void TEngineObject::Message(IEngineObject* sender, int32_t msg, int32_t param) {
    if (msg != EM_SENDER_IS_NO_LONGER_EXISTS) return;
    try {
        RemoveSubscriber(sender);
    } catch (...) {
        ReportError(std::string("TEngineObject.Message: RemoveSubscriber AV: self: \"") +
                        ClassName() +
                        "\", sender: " + (sender ? sender->GetObject()->ClassName() : "nil"),
                    "mhl");
    }
}

void TEngineObject::AddSubscriber(IEngineObject* subscriber) {
    if (!subscriber) FatalBox("TEngineObject.AddSubscriber: _Subscriber=nil: INVALID SUBSCRIBER");
    subscribers_.push_back(subscriber);
}

void TEngineObject::RemoveSubscriber(IEngineObject* subscriber) {
    if (!subscriber) FatalBox("TEngineObject.RemoveSubscriber: _Subscriber=nil");
    // The entry is emptied, not removed, so that a notification pass walking
    // the list is undisturbed. A subscriber that is not there is left alone:
    // the base Message removes every sender of message 1, so one-way
    // subscriptions reach here too.
    auto it = std::find(subscribers_.begin(), subscribers_.end(), subscriber);
    if (it == subscribers_.end()) return;
    *it = nullptr;
    dirty_ = true;
    if (listUsersCount_ == 0) EndUseListCompact();
}

void TEngineObject::EndUseListCompact() {
    if (dirty_ && listUsersCount_ == 0) {
        dirty_ = false;
        subscribers_.erase(std::remove(subscribers_.begin(), subscribers_.end(), nullptr),
                           subscribers_.end());
    }
}

void TEngineObject::EndUseList() {
    --listUsersCount_;
    if (listUsersCount_ < 0)
        platform::ShowMessageBox("TEngineObject.EndUseList: ListUsersCount<0", "Error");
    EndUseListCompact();
}

void TEngineObject::NotifyAllSubscribers(int32_t msg, int32_t param) {
    try {
        BeginUseList();
        const size_t count = subscribers_.size();
        for (size_t i = 0; i < count; ++i) {
            IEngineObject* feo = subscribers_[i];
            if (!feo) continue;
            try {
                feo->Message(this, msg, param);
            } catch (...) {
                ReportError(std::string("TEngineObject.NotifyAllSubscribers AV: (feo as "
                                        "IEngineObject).Message: self.classname: ") +
                                ClassName() + ", feo.classname: " + feo->GetObject()->ClassName(),
                            "mhl");
            }
        }
        EndUseList();
        if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && listUsersCount_ == 0) subscribers_.clear();
    } catch (...) {
        ReportError(std::string("TEngineObject.NotifyAllSubscribers AV: self.classname: ") +
                        ClassName(),
                    "mhl");
    }
}

void TEngineObject::Subscribe(IEngineObject* other) {
    AddSubscriber(other);
    if (other) other->AddSubscriber(this);
}

void TEngineObject::Unsubscribe(IEngineObject* other) {
    RemoveSubscriber(other);
    if (other) other->RemoveSubscriber(this);
}

bool TEngineObject::IsSubscriber(IEngineObject* other) {
    return other &&
           std::find(subscribers_.begin(), subscribers_.end(), other) != subscribers_.end();
}

void TEngineObject::Release() {
    if (queued_) {
        ReportError("TEngineObject.Release: already in list:" + Hex8(ref_) + "_" + ClassName(),
                    "mhl");
        return;
    }
    queued_ = true;
    DestroyManager().Add(this);
}

void TEngineObject::Free() {
    const std::string quoted = std::string("\"") + ClassName() + "\"";
    try {
        NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS, 0);
    } catch (...) {
        ReportError("TEngineObject.Free: NotifyAllSubscribers(EM_SENDER_IS_NO_LONGER_EXISTS) AV: " +
                        quoted,
                    "mhl");
    }
    subscribers_.clear();
    subscribers_.shrink_to_fit();
    try {
        delete this;
    } catch (...) {
        ReportError("TEngineObject.Free: inherited AV: " + quoted, "mhl");
    }
}

bool ClearIfSame(IEngineObject* iface, IEngineObject*& var) {
    if (!var || !iface) return false;
    if (iface->GetObject() != var->GetObject()) return false;
    var = nullptr;
    return true;
}

int TEODestroyManagerClass::Process() {
    // The count is read on every pass: objects released by a Free running here
    // are freed in the same pass, in queue order.
    for (size_t i = 0; i < list_.size(); ++i) {
        try {
            list_[i]->Free();
        } catch (...) {
            ReportError("TEODestroyManagerClass.Process: AV", "mhl");
        }
    }
    int n = static_cast<int>(list_.size());
    list_.clear();
    return n;
}

void TEODestroyManagerClass::FreeList() {
    list_.clear();
    list_.shrink_to_fit();
}

TEODestroyManagerClass& DestroyManager() {
    static TEODestroyManagerClass* m = new TEODestroyManagerClass(); // never freed
    return *m;
}
