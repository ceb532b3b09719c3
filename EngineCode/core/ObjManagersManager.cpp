#include "core/ObjManagersManager.h"

#include <memory>

#include "core/ClassManager.h"

const std::vector<TStandardPool>& TObjManagersManager::StandardPools() {
    static const std::vector<TStandardPool> pools = {
        {"TGameObjectBullet", 100},
        {"TGameObjectRocket", 50},
        {"TGameObjectFx", 150},
        {"TGameObjectDestroyFx", 150},
        {"TDamageEffect", 150},
        {"TTaskteleportToHelper", 100},
        {"TTaskstartShotToDefAiObj", 100},
        {"TTaskoneStepAttackToDefAiObj", 100},
        {"TTaskoneStepFollowToDefAiObj", 100},
        {"TTaskuseSequence", 150},
        {"TTaskoneShotToDefAiObj", 100},
        {"TTaskrelinkDefaultAiObject", 100},
        {"TTaskstartShooting", 100},
        {"TTaskaiEvent", 100},
        {"TTaskoneStepToDefAiObj", 100},
        {"TTaskwait", 100},
        {"TTaskstop", 100},
        {"TTaskendShooting", 100},
        {"TTaskstepToPoint", 100},
        {"TTaskstepToGameObj", 100},
        {"TTasksendMessage", 100},
        {"TTasksetAiParam", 500},
    };
    return pools;
}

void TObjManagersManager::createStandartManagers() {
    for (const TStandardPool& p : StandardPools())
        if (const TClassInfo* c = ClassManager().FindClass(p.className)) made_.push_back(c);
}

namespace {
std::unique_ptr<TObjManagersManager> goman;
}

TObjManagersManager* ObjManagers() {
    return goman.get();
}
void CreateObjManagers() {
    goman = std::make_unique<TObjManagersManager>();
}
