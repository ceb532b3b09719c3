/*
 * Converts typed values between int, float, text and bool, and keeps them in named lists whose
 * three shared instances are filled with defaults. A list maps each lower-case name to an index
 * into two parallel vectors, one of values and one of spellings. A name must be added before it
 * can be put, so the fill code adds first and then overwrites the zero defaults where needed. The
 * three lists are built on the first call that needs them, and each list registers itself as it is
 * constructed.
 */
#include "core/VarManager.h"

#include <cstdio>
#include <cstdlib>

#include "core/Errors.h"
#include "platform/win/Text.h"

int TVarValue::AsInt() const {
    // Type() casts the variant's index to the enum, so the enumerators and the variant's
    // alternatives must stay in the same order, or std::get throws here.
    switch (Type()) {
    case TVarType::Int:
        return std::get<int>(v_);
    case TVarType::Single:
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int>(std::get<float>(v_));
    case TVarType::Text:
        return std::atoi(std::get<std::string>(v_).c_str());
    case TVarType::Bool:
        return std::get<bool>(v_) ? 1 : 0;
    }
    return 0;
}

float TVarValue::AsSingle() const {
    switch (Type()) {
    case TVarType::Int:
        return static_cast<float>(std::get<int>(v_));
    case TVarType::Single:
        return std::get<float>(v_);
    case TVarType::Text:
        return std::strtof(std::get<std::string>(v_).c_str(), nullptr);
    case TVarType::Bool:
        return std::get<bool>(v_) ? 1.0f : 0.0f;
    }
    return 0;
}

std::string TVarValue::AsText() const {
    switch (Type()) {
    case TVarType::Int:
        return std::to_string(std::get<int>(v_));
    case TVarType::Single: {
        char buf[32];
        // %g keeps six significant digits, so 1234567 becomes "1.23457e+06" and reading the text
        // back can lose precision.
        std::snprintf(buf, sizeof buf, "%g", std::get<float>(v_));
        return buf;
    }
    case TVarType::Text:
        return std::get<std::string>(v_);
    case TVarType::Bool:
        return std::get<bool>(v_) ? "True" : "False";
    }
    return "";
}

bool TVarValue::AsBool() const {
    // Other types go through AsInt, so a Single of 0.5 truncates to 0 and reads as false.
    return Type() == TVarType::Bool ? std::get<bool>(v_) : AsInt() != 0;
}

namespace {
// A function-local static exists before the first list constructor pushes to it, whatever the
// start-up order. The pointers are not owned and nothing takes them out, so a list must stay at
// its address for as long as the vector is read.
std::vector<TVarList*>& Lists() {
    static std::vector<TVarList*> v;
    return v;
}
} // namespace

TVarList::TVarList(std::string name) : name_(std::move(name)) {
    Lists().push_back(this);
}

void TVarList::AddVar(const std::string& name, TVarType type) {
    TVarValue v;
    switch (type) {
    case TVarType::Int:
        v = TVarValue::Int(0);
        break;
    case TVarType::Single:
        v = TVarValue::Single(0);
        break;
    case TVarType::Text:
        v = TVarValue::Text("");
        break;
    case TVarType::Bool:
        v = TVarValue::Bool(false);
        break;
    }
    // The index is taken before the push, when the size is still the slot the new value will get.
    // Both vectors must grow together, since one index serves them both.
    names_[platform::LowerAscii(name)] = values_.size();
    values_.push_back(v);
    spellings_.push_back(name);
}

void TVarList::AddVector(const std::string& name, float x, float y, float z) {
    for (const char* s : {".x", ".y", ".z"})
        AddVar(name + s, TVarType::Single);
    // Runs after the three components exist, because Put reports a name it can't find.
    PutVector(name, x, y, z);
}

const TVarValue* TVarList::Find(const std::string& name) const {
    auto it = names_.find(platform::LowerAscii(name));
    // The pointer leads into the vector, so it holds only until the next AddVar or Clear.
    return it == names_.end() ? nullptr : &values_[it->second];
}

bool TVarList::Exists(const std::string& name) const {
    return Find(name) != nullptr;
}

TVarValue TVarList::Get(const std::string& name) const {
    if (const TVarValue* v = Find(name)) return *v;
    ReportError("Failed TVarList.Get()\nVariable not found: " + name, "mhl");
    // If the report returns, the caller gets an empty value, which still reads as the Int 0.
    return TVarValue();
}

void TVarList::Put(const std::string& name, const TVarValue& value) {
    // The check must come before operator[] below, which would insert an unknown name with index 0
    // and so overwrite the first variable.
    if (!Find(name)) {
        ReportError("Failed TVarList.Put()\nVariable not found: " + name, "mhl");
        return;
    }
    // The value is replaced together with its type; nothing converts it to the type given to
    // AddVar.
    values_[names_[platform::LowerAscii(name)]] = value;
}

void TVarList::PutVector(const std::string& name, float x, float y, float z) {
    Put(name + ".x", TVarValue::Single(x));
    Put(name + ".y", TVarValue::Single(y));
    Put(name + ".z", TVarValue::Single(z));
}

void TVarList::Clear() {
    names_.clear();
    values_.clear();
    spellings_.clear();
}

std::vector<std::string> TVarList::Names() const {
    std::vector<std::string> out;
    // The map walks its lower-case keys in order, and the index leads back to the spelling given
    // at creation.
    for (const auto& [lower, index] : names_)
        out.push_back(spellings_[index]);
    return out;
}

void TVarList::GetVector(const std::string& name, float& x, float& y, float& z) const {
    x = Get(name + ".x").AsSingle();
    y = Get(name + ".y").AsSingle();
    z = Get(name + ".z").AsSingle();
}

namespace {

void Ints(TVarList& l, std::initializer_list<const char*> names) {
    for (const char* n : names)
        l.AddVar(n, TVarType::Int);
}

struct Lists3 {
    // Members are constructed in declaration order, and that is also their order in the registered
    // vector.
    TVarList sp{"sp"}, ie{"ie"}, ini{"ini"}; // the console searches them in this order
    Lists3() { Fill(); }
    // Expects empty lists: a second fill without Clear would append new entries and leave the old
    // ones in the vectors, out of reach by name.
    void Fill() {
        using T = TVarType;
        Ints(ini, {"maxstars", "maxbigstars", "win.x", "win.y", "win.w", "win.h", "sound",
                   "sound_log", "texture_res", "profile"});
        ini.Put("sound", TVarValue::Int(-1));
        ini.Put("texture_res", TVarValue::Int(-1));
        ini.AddVar("win.caption", T::Text);
        ini.Put("win.caption", TVarValue::Text("Zorv Mirevo"));
        Ints(ini, {"fullscreen", "fullscreen.w", "fullscreen.h", "loadenv", "loadobj"});
        ini.Put("fullscreen", TVarValue::Int(-1));
        ini.AddVar("path.data", T::Text);
        Ints(ini, {"hardware_acceleration", "debugkeys", "xmode", "autoSaveIni"});
        ini.AddVar("font", T::Text);
        ini.Put("font", TVarValue::Text("verdana.ttf"));
        ini.AddVar("nocinimaticmenuback", T::Bool);

        sp.AddVar("env", T::Int);
        sp.AddVector("env.angle", 0, 0, 0);
        Ints(sp, {"env.skysphere", "env.stars", "env.bigstars", "env.stars.low", "vis.wiremode",
                  "vis.cubemode", "vis.gwaxis"});
        sp.AddVar("cam.mode", T::Text);
        sp.AddVector("cam.from", 0, 0, 0);
        sp.AddVector("cam.to", 0, 0, 0);
        sp.AddVector("cam.ori", 0, 0, 0);
        // Creates cam.Up.x and cam.Up.y as 0 and cam.Up.z as 1.
        sp.AddVector("cam.Up", 0, 0, 1);
        sp.AddVar("cam.fov", T::Single);
        sp.AddVar("cam.angle", T::Single);
        sp.AddVar("spts", T::Text);
        sp.AddVar("spts2", T::Text);

        ie.AddVar("fps", T::Int);
        ie.AddVar("con.h", T::Single);
        ie.AddVector("con.color", 0, 0, 0);
        ie.AddVector("con.fontcolor", 0, 0, 0);
        ie.AddVar("filter", T::Int);
        for (const char* n : {"dx", "dy", "sensitivity"})
            ie.AddVar(n, T::Single);
        Ints(ie, {"playvideo", "maxlag", "i_debug", "i_maxloadbar", "i_actions", "i_dialog",
                  "i_fly_mode", "i_instation", "i_navigation", "i_shipcrew", "i_loading",
                  "i_satellites", "i_crewskills", "i_camera", "i_trade", "i_repair", "i_upgrade",
                  "i_sound_off", "forcefeedback"});
        ie.Put("playvideo", TVarValue::Int(1));
        ie.Put("maxlag", TVarValue::Int(1000));
        ie.AddVar("i_local", T::Text);
        ie.Put("i_local", TVarValue::Text("rus"));
        ie.AddVar("i_unitcontrol", T::Int);
    }
};

Lists3& Three() {
    static Lists3* l = new Lists3(); // lives until the process ends
    return *l;
}

} // namespace

TVarList& VarList(const std::string& name) {
    Lists3& l = Three();
    // Only the comparison uses the lower-case copy, so "INI" finds ini while the exception shows
    // the name as the caller wrote it.
    const std::string n = platform::LowerAscii(name);
    if (n == "sp") return l.sp;
    if (n == "ie") return l.ie;
    if (n == "ini") return l.ini;
    throw EEngineFault("VarList: no list named " + name);
}

const std::vector<TVarList*>& AllVarLists() {
    // Builds the three lists if no call has done so yet; otherwise they could be absent from the
    // vector.
    Three();
    return Lists();
}

void ResetVarLists() {
    Lists3& l = Three();
    // Clear empties the contents but keeps the list objects, so references from VarList and the
    // registered pointers stay valid. All three are emptied first because Fill adds to all of
    // them.
    for (TVarList* v : {&l.ini, &l.sp, &l.ie})
        v->Clear();
    l.Fill();
}
