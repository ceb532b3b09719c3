/*
 * Builds the settings table as a node with a fixed set of typed child parameters, which can be
 * loaded, overridden from the command line and saved. The table constructed last is kept in a
 * file-level pointer that GameIniTable() hands out and TIniValue reads through. ApplyCommandLine
 * keeps the texts it replaces and SaveOnExit writes them back before saving, so both must run on
 * the same object, in that order. ReadExtraIni stands apart: it sets global variables and leaves
 * the table alone.
 */
#include "core/GameIniTable.h"

#include "core/Errors.h"
#include "core/GameObjectParams.h"
#include "core/Logs.h"
#include "core/VarManager.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(tGameIniTable, TBaseGameObjectList)

uint16_t g_PFXAcceptSet = 0;

namespace {
tGameIniTable* table = nullptr;
}

tGameIniTable* GameIniTable() {
    // A deleted table waits in the deleted list to be freed: it is gone already.
    return table && !table->Deleted() ? table : nullptr;
}

const std::string& TIniValue::Text(const char* missing) {
    tGameIniTable* table = GameIniTable();
    if (!table || version_ == 0 || table->ChildrenVersion() != version_) {
        node_ = table ? table->Find(name_) : nullptr;
        version_ = node_ ? table->ChildrenVersion() : 0;
        // The class must match exactly: an object of a derived class takes the general path below,
        // through its own stringValue.
        number_ = node_ && &node_->ClassType() == &TGameObjectIntParam::StaticClass()
                      ? static_cast<TGameObjectIntParam*>(node_)
                      : nullptr;
        // kept_ alone cannot show that text_ is stale: a newly found node may hold the same number
        // while text_ still has another parameter's text or the fallback.
        numberKept_ = false;
    }
    if (number_) {
        // The integer parameter's text is its number written out.
        const int32_t number = number_->Value();
        if (!numberKept_ || number != kept_) {
            text_ = number_->stringValue();
            kept_ = number;
            numberKept_ = true;
        }
        return text_;
    }
    // The result is stored in text_ because the caller gets a reference, which a temporary would
    // not outlive.
    text_ = node_ ? node_->stringValue() : std::string(missing);
    return text_;
}

void tGameIniTable::Free() {
    // A newer table may have taken the pointer already; freeing an older one must not clear it.
    if (table == this) table = nullptr;
    TBaseGameObjectList::Free();
}

tGameIniTable::tGameIniTable(const std::string& name, TBaseGameObject* parent)
    : TBaseGameObjectList(name, parent) {
    table = this;
    auto text = [this](const char* n, const char* v = "") {
        new TGameObjectStringParam(n, this, v);
    };
    auto num = [this](const char* n) { new TGameObjectIntParam(n, this); };
    text("defaultInterface");
    text("curPlayerProfile");
    num("turretsEnabled");
    text("playerProfile");
    text("defPlayerProfile");
    num("showSubtitles");
    num("cutSceneDebug");
    text("showBSpheres");
    text("startLocation", "system_talestra_core");
    for (const char* n : {"godmode", "loadGlobalObjects", "useCollision", "poorfx",
                          "detailSoundLog", "maxstars", "maxbigstars"})
        num(n);
    text("win_caption");
    num("sound");
    num("profile");
    for (const char* n : {"cam_from", "cam_to", "cam_ori"})
        new TGameObjectVectorParam(n, this);
    for (const char* n : {"cam_fov", "cam_angle", "fps", "con_h", "sensitivity", "filter", "dx",
                          "dy", "hardware_acceleration", "debugkeys", "xmode"})
        num(n);
    text("path_data");
    text("spts");
    num("sound_log");
    num("nozzlesEnable");
    // Holds a float, so a fractional value is kept, unlike the integers made by num.
    new TGameObjectSubParam("jSensitivity", this);
    num("controllerInversion");
    num("joystick");
}

std::string tGameIniTable::Text(const std::string& name) {
    return Get(name)->stringValue();
}

void tGameIniTable::SetText(const std::string& name, const std::string& value) {
    Get(name)->stringUpdate(value);
}

void tGameIniTable::LoadFromFile() {
    TBaseGameObjectList::LoadFromFile(kIniFile);
}

void tGameIniTable::ApplyCommandLine() {
    const auto& args = platform::CommandLine();
    const size_t argc = args.size() ? args.size() - 1 : 0; // arguments after the program
    // Names sit at odd indices with their values right after. With four arguments argc is 4, so k
    // is 1 and 3 and args[4] is the last one read; with three, the unpaired third is ignored. The
    // limit of 7 allows four pairs and keeps k inside previous_.
    for (size_t k = 1; k < argc && k <= 7; k += 2) {
        TBaseGameObject* p = Get(args[k]);
        previous_[k] = p->stringValue();
        p->stringUpdate(args[k + 1]);
    }
}

void tGameIniTable::SaveOnExit() {
    if (VarList("ini").Get("autoSaveIni").AsInt() != 1) return;
    const auto& args = platform::CommandLine();
    const size_t argc = args.size() ? args.size() - 1 : 0;
    // Also discards what a script wrote to an overridden parameter during the run.
    for (size_t k = 1; k < argc && k <= 7; k += 2)
        Get(args[k])->stringUpdate(previous_[k]);
    SaveToFile(kIniFile);
}

uint16_t ParsePFXAcceptList(const std::string& value) {
    static const char* modes[10] = {"init",  "game",          "shell",  "main menu",
                                    "black", "loading",       "videos", "cut scene",
                                    "space", "hide interface"};
    uint16_t set = 0;
    size_t start = 0;
    while (start < value.size()) {
        size_t p = value.find(';', start);
        std::string name =
            value.substr(start, p == std::string::npos ? std::string::npos : p - start);
        // A name that matches no mode, including an empty one between two semicolons, counts as
        // mode 0. "game;space;" sets bits 1 and 8, giving 0x102; the final semicolon adds nothing,
        // since start then equals the size.
        int found = 0;
        for (int i = 0; i < 10; ++i)
            if (name == modes[i]) found = i;
        set |= uint16_t(1u << found);
        if (p == std::string::npos) break;
        start = p + 1;
    }
    // The loop never runs for an empty value, so mode 0 is set here.
    if (value.empty()) set |= 1;
    return set;
}

void ReadExtraIni() {
    std::string data;
    if (!platform::ReadWholeFile(platform::ProgramFolder() + "zorv_extra.ini", data)) return;
    for (const std::string& line : platform::SplitLines(data)) {
        std::string key = line, value;
        if (size_t eq = line.find('='); eq != std::string::npos) {
            key = platform::LowerAscii(line.substr(0, eq));
            value = platform::LowerAscii(line.substr(eq + 1));
        }
        // Spaces around "=" are not trimmed, so "log_enable = true" matches no key. A bare key
        // without "=" must be in lower case and acts with an empty value.
        if (key == "pfxacceptlist")
            g_PFXAcceptSet = ParsePFXAcceptList(value);
        else if (key == "log_enable")
            g_LogEnable = value == "true";
    }
}
