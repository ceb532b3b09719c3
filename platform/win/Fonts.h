// Font resources: a font file added for the life of the process. The engine
// draws text through FreeType later; here the file is checked and remembered.
#pragma once
#include <string>

namespace platform {

// True when the file exists and is a font file (TrueType or OpenType header).
bool AddFontResource(const std::string& path);
bool RemoveFontResource(const std::string& path);
bool FontResourceAdded(const std::string& path);

} // namespace platform
