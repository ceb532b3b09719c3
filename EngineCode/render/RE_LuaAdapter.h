// A reader over one entry of the Lua "mesh" table: the entry's model file
// (path and name) and its list "adsubobjects" of further geometry objects of
// the same model, read one by one through the scripts' `length`. One
// instance serves the program; every user calls SetMesh first.
#pragma once
#include <string>

class TBaseGameObject;

class LuaAdapterClass {
public:
    // Takes the entry from the mesh table when the name changes (a missing
    // name is fatal there).
    void SetMesh(const std::string& name);
    bool GetMeshName(std::string& out);
    bool GetMeshPath(std::string& out);
    void FirstSubObject(int& it) { it = 1; }
    // The next name of "adsubobjects"; false at the end or without a list.
    bool NextSubObject(int& it, std::string& name);
    // The ini value showBSpheres is exactly "1".
    bool ShowBSpheres();
    const std::string& CurrentMesh() const { return name_; }

private:
    std::string name_;
    TBaseGameObject* entry_ = nullptr;
};

LuaAdapterClass& LuaAdapter();
