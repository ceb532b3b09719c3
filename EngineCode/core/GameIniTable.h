// The ini table: the node "ini" under "_G", whose parameters are saved to and
// loaded from "new.cfg" and can be overridden by command-line pairs; and the
// extra ini file beside the program.
#pragma once
#include <cstdint>
#include <string>

#include "core/BaseGameObject.h"

class tGameIniTable : public TBaseGameObjectList {
    ZORV_ENGINE_CLASS(tGameIniTable)
public:
    tGameIniTable() = default;
    tGameIniTable(const std::string& name, TBaseGameObject* parent);
    // A parameter's text; an unknown name is a fault.
    std::string Text(const std::string& name);
    void SetText(const std::string& name, const std::string& value);
    static constexpr const char* kIniFile = "new.cfg"; // in the working folder
    using TBaseGameObjectList::LoadFromFile;
    // Loads "new.cfg" through the scripts' loadData.
    void LoadFromFile();
    void ApplyCommandLine();
    // Saves "new.cfg" when autoSaveIni is 1, with the command-line overrides undone.
    void SaveOnExit();
    // Clears GameIniTable() when it is this node.
    void Free() override;

private:
    std::string previous_[9];
};

// The node "ini" made at start-up, or nil once a script has deleted it.
tGameIniTable* GameIniTable();

// The desktop modes in which post-effects may run, a set of mode numbers.
extern uint16_t g_PFXAcceptSet;
// Reads "zorv_extra.ini" in the program folder: log_enable and pfxacceptlist.
void ReadExtraIni();
// Parses a pfxacceptlist value ("game;space;") into a set of mode numbers.
uint16_t ParsePFXAcceptList(const std::string& value);
