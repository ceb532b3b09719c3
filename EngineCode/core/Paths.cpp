/*
 * Keeps two path strings in step; SetDataPath adds no separator, so the path must bring its own:
 * "game/" gives "game/profiles/".
 */
#include "core/Paths.h"

#include "core/VarManager.h"

namespace {
std::string dataPath;
std::string profilesPath = "profiles/";
} // namespace

const std::string& DataPath() {
    return dataPath;
}
const std::string& ProfilesPath() {
    return profilesPath;
}

void SetDataPath(const std::string& path) {
    dataPath = path;
    profilesPath = dataPath + "profiles/";
}

void InitPaths() {
    SetDataPath(VarList("ini").Get("path.data").AsText());
}
