// The data and profile paths, set in the start-up stage "InitPaths" from the
// engine variable path.data of the list "ini".
#pragma once
#include <string>

const std::string& DataPath();
const std::string& ProfilesPath();
void InitPaths();
// Tests set the data path directly.
void SetDataPath(const std::string& path);
