/*
 * Sorts clients into five updaters and drives them in a set order each tick: general, bullets,
 * morphed, scenes, key animations. The group is chosen only when a client is added. Removal and
 * lookup ask all five instead, so they still find a client whose group would be chosen differently
 * by then.
 */
#include "render/RE_UpdaterManager.h"

#include "render/RE_CollDetector.h"
#include "render/RE_KeyAnimation.h"
#include "render/RE_Scene.h"

ZORV_DEFINE_ABSTRACT_CLASS(UpdaterManagerClass, TEngineObject)

UpdaterManagerClass::UpdaterManagerClass(IEngineObject* owner) {
    if (owner) Subscribe(owner);
    General = new UpdaterClass();
    Bullets = new UpdaterClass();
    Scenes = new UpdaterClass();
    Morphed = new UpdaterClass();
    KeyAnimations = new UpdaterClass();
}

// Compares class records by address, so an object of a derived class does not match its parent's
// group and lands in General.
UpdaterClass* UpdaterManagerClass::GroupOf(IEngineObject* client) const {
    const TClassInfo* cls = &client->GetObject()->ClassType();
    if (bulletClass_ && cls == bulletClass_) return Bullets;
    if (cls == &SceneClass::StaticClass()) return Scenes;
    if (morphedClass_ && cls == morphedClass_) return Morphed;
    if (cls == &SimpleKeyAnimationClass::StaticClass()) return KeyAnimations;
    return General;
}

void UpdaterManagerClass::AddClient(IEngineObject* client) {
    GroupOf(client)->AddClient(client);
}

void UpdaterManagerClass::RemoveClient(IEngineObject* client) {
    // Takes out at most one entry per group; a client added twice needs two calls.
    for (UpdaterClass* u : {General, Bullets, Scenes, Morphed, KeyAnimations})
        if (u->IsClient(client)) u->RemoveClient(client);
}

bool UpdaterManagerClass::IsClient(IEngineObject* client) {
    for (UpdaterClass* u : {General, Bullets, Scenes, Morphed, KeyAnimations})
        if (u->IsClient(client)) return true;
    return false;
}

int UpdaterManagerClass::Update(float elapsedMs, int& steps) {
    // With 45 ms elapsed and no remainder, General makes two 20 ms steps and keeps 5 ms, while
    // Bullets makes one step of 45 ms.
    int n = General->Update(elapsedMs, steps);
    {
        // The bullets sweep for ships one after another: one index serves them.
        CollDetectorClass::SweepBatch batch;
        n += Bullets->UpdateOnce(elapsedMs, steps);
    }
    n += Morphed->Update(elapsedMs, steps);
    n += Scenes->UpdateOnce(elapsedMs, steps);
    n += KeyAnimations->UpdateOnce(elapsedMs, steps);
    return n;
}

void UpdaterManagerClass::Free() {
    for (UpdaterClass* u : {General, Bullets, Scenes, Morphed, KeyAnimations}) {
        // Walks a copy, because RemoveClient changes the list itself. Emptying the group first
        // matters: a client still listed when the updater is freed counts as a fault.
        for (IEngineObject* c : std::vector<IEngineObject*>(u->Clients()))
            if (c) u->RemoveClient(c);
        u->Free();
    }
    TEngineObject::Free();
}

UpdaterManagerClass& UpdaterManager() {
    static UpdaterManagerClass* manager = new UpdaterManagerClass();
    return *manager;
}
