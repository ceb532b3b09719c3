// The global updater manager: the fixed-step updater's clients in five
// groups by the exact class of the client's object. The general and the
// morph-animation groups run in 20 ms steps (their remainders carry over);
// bullets, scenes and key animations run once per game tick with the whole
// elapsed time. The core ticks it once per game tick.
#pragma once
#include "render/RE_Updater.h"

class UpdaterManagerClass : public TEngineObject, public IUpdater {
    ZORV_ENGINE_CLASS(UpdaterManagerClass)
public:
    // With an owner, the two watch each other; makes the five updaters.
    explicit UpdaterManagerClass(IEngineObject* owner = nullptr);

    void AddClient(IEngineObject* client) override;
    void RemoveClient(IEngineObject* client) override;
    bool IsClient(IEngineObject* client) override;
    // The sum of the five groups' entry counts; `steps` is the last group's (1).
    int Update(float elapsedMs, int& steps) override;
    void Free() override;

    // The classes of the bullet and morph-animation groups, set when those
    // classes start; until then their groups stay empty.
    void SetBulletClass(const TClassInfo* cls) { bulletClass_ = cls; }
    void SetMorphedClass(const TClassInfo* cls) { morphedClass_ = cls; }

    UpdaterClass* General = nullptr;
    UpdaterClass* Bullets = nullptr;
    UpdaterClass* Scenes = nullptr;
    UpdaterClass* Morphed = nullptr;
    UpdaterClass* KeyAnimations = nullptr;

private:
    UpdaterClass* GroupOf(IEngineObject* client) const;
    const TClassInfo* bulletClass_ = nullptr;
    const TClassInfo* morphedClass_ = nullptr;
};

// The global updater manager (made on first use).
UpdaterManagerClass& UpdaterManager();
