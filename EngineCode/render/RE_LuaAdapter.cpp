/*
 * Reads one mesh entry in two ways: path and name come from the entry object SetMesh keeps, while
 * sub-object names are asked of the scripts through expressions built from the mesh name. The
 * shared instance holds one current mesh, so SetMesh changes it for every user.
 */
#include "render/RE_LuaAdapter.h"

#include "core/BaseGameObject.h"
#include "core/GameIniTable.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"

void LuaAdapterClass::SetMesh(const std::string& name) {
    // Without an entry the lookup runs again even for the same name.
    if (entry_ && name == name_) return;
    entry_ = FindByPath("mesh")->Get(name);
    name_ = name;
}

bool LuaAdapterClass::GetMeshName(std::string& out) {
    TBaseGameObject* v = entry_ ? entry_->Find("name") : nullptr;
    out = v ? v->stringValue() : std::string();
    return v != nullptr;
}

bool LuaAdapterClass::GetMeshPath(std::string& out) {
    TBaseGameObject* v = entry_ ? entry_->Find("path") : nullptr;
    out = v ? v->stringValue() : std::string();
    return v != nullptr;
}

bool LuaAdapterClass::NextSubObject(int& it, std::string& name) {
    // The mesh name goes in quoted, so no name can break the expression.
    const std::string list = "mesh[" + LuaQuote(name_) + "].adsubobjects";
    const std::string expr = "length(" + list + ")";
    const std::string count = script_GetVar(expr);
    if (count.empty()) return false;
    // Positions count from 1: with a count of 2, positions 1 and 2 are read and 3 ends the walk.
    if (brels2i(count, expr) < it) return false;
    name = script_GetVar(list + "[" + std::to_string(it) + "]");
    ++it;
    return true;
}

bool LuaAdapterClass::ShowBSpheres() {
    static TIniValue show("showBSpheres");
    return show.Text("") == "1";
}

LuaAdapterClass& LuaAdapter() {
    static LuaAdapterClass adapter;
    return adapter;
}
