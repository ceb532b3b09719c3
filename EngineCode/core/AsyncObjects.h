// Objects another thread may hold locked while the render frame waits for
// them, and the global manager of such objects ("re_async_man").
//
// The busy flag is a lock: Lock is an atomic test-and-set that yields the
// processor while the flag is taken. The manager's WaitAllUnlocked returns
// once no member is locked (at once without members); it holds the
// manager's own lock while it looks at them.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "core/eClasses.h"

class AsyncLockedObjectClass : public TEngineObject {
    ZORV_ENGINE_CLASS(AsyncLockedObjectClass)
public:
    // The working constructor: the flag is clear. (The plain virtual
    // constructor is refused: "AsyncLockedObjectClass.Create: use Init".)
    AsyncLockedObjectClass() = default;
    bool IsLocked() const { return busy_.test(std::memory_order_acquire); }
    void Lock();
    void Unlock() { busy_.clear(std::memory_order_release); }

private:
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

class AsyncObjectsManClass : public AsyncLockedObjectClass {
    ZORV_ENGINE_CLASS(AsyncObjectsManClass)
public:
    explicit AsyncObjectsManClass(const std::string& name) : name_(name) {}
    const std::string& Name() const { return name_; }
    void Add(AsyncLockedObjectClass* member);
    size_t Count() const { return members_.size(); }
    void WaitAllUnlocked();
    // WaitAllUnlocked, frees every member and the list, then itself.
    void Free() override;

private:
    std::string name_;
    std::vector<AsyncLockedObjectClass*> members_;
};

// The global manager; null once the shutdown has freed it.
AsyncObjectsManClass* AsyncObjectsMan();
// Frees the global manager (shutdown); nothing when it is gone already.
void FreeAsyncObjectsMan();
