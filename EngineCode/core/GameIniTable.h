// The ini table: the node "ini" under "_G", whose parameters are saved to and
// loaded from "new.cfg" and can be overridden by command-line pairs; and the
// extra ini file beside the program.
#pragma once
#include <cstdint>
#include <string>

#include "core/BaseGameObject.h"

class TGameObjectIntParam;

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

// One parameter of the ini table read by a fixed name, for reads made many
// times a frame: the node is remembered while the table's children stay the
// same (a parameter deleted, renamed or made again, or a new table, makes the
// next read search again), and its value is read on every call, so a change
// from the scripts shows at the next read. The text of an integer parameter,
// the number written out, is kept with the number it was written from and
// written again only when the parameter holds another number.
class TIniValue {
public:
    explicit TIniValue(const char* name) : name_(name) {}
    // The parameter's text, or `missing` when there is no table or no such
    // parameter; it stands until the next read.
    const std::string& Text(const char* missing);

private:
    const char* name_;
    // The node found for the table's ChildrenVersion version_ (0: none found,
    // searched again at the next read), and the same node when it is of the
    // integer class itself.
    uint64_t version_ = 0;
    TBaseGameObject* node_ = nullptr;
    TGameObjectIntParam* number_ = nullptr;
    std::string text_;
    // text_ is kept_ written out.
    int32_t kept_ = 0;
    bool numberKept_ = false;
};

// The desktop modes in which post-effects may run, a set of mode numbers.
extern uint16_t g_PFXAcceptSet;
// Reads "zorv_extra.ini" in the program folder: log_enable and pfxacceptlist.
void ReadExtraIni();
// Parses a pfxacceptlist value ("game;space;") into a set of mode numbers.
uint16_t ParsePFXAcceptList(const std::string& value);
