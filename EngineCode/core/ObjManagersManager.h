// Per-class pools of tree objects. Each class has one pool of pre-built empty
// objects; the standard pools are made in the start-up stage
// "goman.createStandartManagers".
#pragma once
#include <string>
#include <vector>

struct TClassInfo;

struct TStandardPool {
    const char* className;
    int slots;
};

class TObjManagersManager {
public:
    static constexpr int kMaxManagers = 500;
    // The standard pools, in the order they are made.
    static const std::vector<TStandardPool>& StandardPools();
    // Makes the pool of each standard class that is registered by now; the
    // classes are those of the game logic, which registers them when it starts.
    void createStandartManagers();
    size_t ManagerCount() const { return made_.size(); }

private:
    std::vector<const TClassInfo*> made_;
};

TObjManagersManager* ObjManagers();
void CreateObjManagers();
