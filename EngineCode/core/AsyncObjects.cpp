/*
 * Spin locks on a busy flag, and a manager that guards its member list with the flag it inherits.
 * Shutdown runs through Free: wait until no member is locked, take the list, free the members,
 * then the manager itself.
 */
#include "core/AsyncObjects.h"

#include <thread>

#include "core/Errors.h"

const TClassInfo& AsyncLockedObjectClass::StaticClass() {
    static const TClassInfo info{"AsyncLockedObjectClass", &TEngineObject::StaticClass(),
                                 []() -> TEngineObject* {
                                     ReportError("AsyncLockedObjectClass.Create: use Init", "mhl");
                                     return nullptr;
                                 }};
    return info;
}
ZORV_DEFINE_ABSTRACT_CLASS(AsyncObjectsManClass, AsyncLockedObjectClass)

namespace {
// Made when the unit starts, as the program's manager is.
AsyncObjectsManClass* manager = new AsyncObjectsManClass("re_async_man");
} // namespace

void AsyncLockedObjectClass::Lock() {
    // test_and_set returns the old value, so only the thread that found the flag clear leaves the
    // loop. A thread that locks twice spins forever.
    while (busy_.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void AsyncObjectsManClass::Add(AsyncLockedObjectClass* member) {
    Lock();
    members_.push_back(member);
    Unlock();
}

void AsyncObjectsManClass::WaitAllUnlocked() {
    for (;;) {
        Lock();
        bool locked = false;
        for (const AsyncLockedObjectClass* m : members_)
            if (m && m->IsLocked()) {
                locked = true;
                break;
            }
        // Released before the yield, so Add can get in between two rounds.
        Unlock();
        if (!locked) return;
        std::this_thread::yield();
    }
}

void AsyncObjectsManClass::Free() {
    WaitAllUnlocked();
    Lock();
    std::vector<AsyncLockedObjectClass*> members;
    // Emptied under the lock but freed after Unlock, so a member's Free may take the manager's
    // lock.
    members.swap(members_);
    Unlock();
    for (AsyncLockedObjectClass* m : members)
        if (m) m->Free();
    if (manager == this) manager = nullptr;
    AsyncLockedObjectClass::Free();
}

AsyncObjectsManClass* AsyncObjectsMan() {
    return manager;
}

void FreeAsyncObjectsMan() {
    if (AsyncObjectsManClass* m = manager) m->Free();
}
