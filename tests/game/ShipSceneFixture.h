// The game in the running core with a planet system and ships built from
// the mesh entry "hull" (model "ship": a shield and the mount points
// "gun_h", "gun_h2" and "cockpit_h"), their units and physics made by the
// scene holder. Models are written from descriptions into the game folder,
// whose path the mesh entries name.
#pragma once
#include <string>
#include <vector>

#include "GameTestFixture.h"
#include "core/GameObjectParams.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"

class ShipSceneTest : public GameTest {
protected:
    void SetUp() override;

    void Model(const std::string& name, const char* description);
    // The game folder as the mesh entries name it (no trailing slash).
    std::string ModelPath() const;
    // A ship in "obj" of the entry "hull", power 50/100 and capacity 0/100,
    // with its unit and physics unless `withUnit` is false.
    TGameObject* Ship(const std::string& name, bool withUnit = true);
    // The reports, without those of the render objects the game's core
    // cannot fill: it runs without a display device.
    std::vector<std::string> Reports();
    static std::string Value(TBaseGameObject* node, const char* name);

    TGameMesh* hull = nullptr;
};
