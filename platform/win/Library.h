// Libraries loaded by name. On Linux there are no Windows libraries: the one
// name that resolves is the video texture library "ravlin.dll" (any letter
// case), the platform's own video module (platform/video), with its export
// "BrelCreateTexRen". Every other name (such as "dxerr9ab.dll") is missing.
#pragma once
#include <string>

namespace platform {

struct LibraryModule;
using HMODULE = LibraryModule*;

// Null when the library is missing.
HMODULE LoadLibraryA(const char* name);
// Null when the library has no such export.
void* GetProcAddress(HMODULE module, const char* name);
// Nothing to unload: the modules are part of the program.
void FreeLibrary(HMODULE module);

// Tests: while removed, the library (or only its export) cannot be loaded.
void SetLibraryRemovedForTests(const std::string& name, bool removed);
void SetExportRemovedForTests(const std::string& name, bool removed);

} // namespace platform
