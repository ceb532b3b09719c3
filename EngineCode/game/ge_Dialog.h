// Conversations between the player and the non-player characters.
//
// A dialogue is a tag file under the dialogue folder: levels of cues spoken by
// a character or offered to the player as answers, jumps between labelled
// levels and cues, Lua conditions and actions, generic reactions of a speaker
// (ANSWERS) and a library of shared scripts. TGameDialog holds one loaded
// dialogue and walks it; the scripts drive it through engine_LoadDialog and
// engine_GetDialog, and provide getPersFace (a speaker's name, portrait and
// duty) and DialogVar (the text of a [name] in a cue).
//
// The file is outside input: the reader keeps to each line's length, holds at
// most 8 attributes a tag, 21 speakers, 21 answers and 100 alternative texts,
// and builds, walks and frees the element tree without recursion, so no file
// can exhaust the stack.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

class TGameDialog;
class TDialogElement;

// A Lua text attached to a level or a cue, or a library script: a condition
// (TYPE "CONDITION") or an action. SRC names a library script by its LABEL or
// a file of the dialogue folder whose lines go in front of the body.
class TDialogScript {
public:
    TGameDialog* dialog = nullptr;
    std::string body, TYPE, SRC, LABEL;

    bool IsCondition() const { return TYPE == "CONDITION"; }
    // A condition: "TRUE", "FALSE" or the code evaluated as a boolean. An
    // action runs its code as a Lua command and yields false.
    bool Run() const;
};

// A level (kind 1) or a cue (kind 0). A level's children are its cues, a
// cue's children the levels nested under it.
class TDialogElement {
public:
    static constexpr uint8_t kCue = 0;
    static constexpr uint8_t kLevel = 1;

    std::vector<TDialogScript> scripts;
    std::vector<TDialogElement*> children; // owned by the dialogue
    TDialogElement* parent = nullptr;
    uint8_t kind = kLevel;
    std::string text, label, AT, DEFAULT, JUMP, TYPE;
    std::string AUTH; // a level's speaker alias; empty for the player's answers
    bool randomDone = false;

    bool IsLevel() const { return kind == kLevel; }
    // A level of a speaker, or a cue of one.
    bool OfSpeaker() const;
    // Its first condition (true without one).
    bool Condition() const;
    // Every script but the condition, in order.
    void RunActions() const;
};

// One speaker of the dialogue.
struct TNPCData {
    std::string alias, group, id, name, duty, NPCHead;
};

struct TDialogAnswer {
    std::string text;
    TDialogElement* element = nullptr;
    std::string type;
};

// What engine_GetDialog reports.
struct TDialogData {
    static constexpr int kMaxAnswers = 21;
    TNPCData npc;
    std::string cue;
    int32_t count = 0;
    TDialogAnswer answers[kMaxAnswers];

    void ClearAnswers() { count = 0; }
    void AddAnswer(const std::string& text, TDialogElement* element, const std::string& type);
    // "NPCName=…^NPCDuty=…^NPCHead=…^NPCCue=…^" and "Answer_<i>=…^" for each answer.
    std::string Text() const;
};

class TGameDialog {
public:
    static constexpr int kMaxNPC = 21;
    static constexpr int kMaxAttributes = 8;
    static constexpr int kMaxAlternatives = 100;

    TGameDialog();
    ~TGameDialog();
    TGameDialog(const TGameDialog&) = delete;
    TGameDialog& operator=(const TGameDialog&) = delete;

    // The text put in front of every file name.
    void SetDir(const std::string& dir) { dir_ = dir; }
    const std::string& Dir() const { return dir_; }
    // Reads folder + file and starts it: 0; -1 no such file, -2 no HEAD tag
    // first, -3 no DIALOG tag next (each with its log line). Speakers named
    // without a group and id are the character group.id.
    int LoadDialog(const std::string& file, const std::string& group, const std::string& id);
    // The same over a file's bytes (the reader of LoadDialog).
    int LoadDialogText(const std::string& file, const std::string& bytes, const std::string& group,
                       const std::string& id);
    void Start();
    // Answer `index` (0-based) of the current data; false when there is no
    // such answer or nothing follows it.
    bool ChooseAnswer(int index);
    // Continues at the element labelled `label`; a missing label is a fatal report.
    bool JumpToNextDialog(const std::string& label);
    const TDialogData& GetData() const { return data_; }

    const std::string& Name() const { return name_; }
    const std::string& Author() const { return author_; }
    const std::vector<TNPCData>& NPCs() const { return npcs_; }
    const TDialogElement& Levels() const { return *levels_; }
    const TDialogElement& Answers() const { return *answers_; }
    const std::vector<TDialogScript>& Library() const { return library_; }
    const TDialogElement* Current() const { return current_; }

    // The code a script runs: its library script or SRC file, then its body.
    std::string ScriptCode(const TDialogScript& script) const;
    // The cue's text as shown: a RANDOM alternative (chosen once), then each
    // [name] replaced by DialogVar(name).
    std::string CueText(TDialogElement& cue);
    // The type of the answer chosen last.
    const std::string& SelectedType() const { return selectedType_; }
    // True while a walk goes on over a dialogue that a script of it has
    // replaced by loading another: the walk stops at once.
    bool Stale() const { return walkLoad_ != loads_; }

private:
    struct Tag;
    class Reader;
    class Walk;

    void Clear();
    TDialogElement* NewElement(TDialogElement* parent, uint8_t kind);
    // The next tag; a bad attribute writes the syntax error's log line.
    bool ReadTag(Reader& r, Tag& t);
    void ReadIncludes(const std::string& file, const std::string& list, const std::string& group,
                      const std::string& id);
    void ReadLevels(Reader& r, const Tag& opening, TDialogElement* parent);
    void ReadLibrary(Reader& r);
    void ReportLabelNotFound(const std::string& label) const;
    bool Enter(TDialogElement* element);
    void ShowFrom(TDialogElement* cue);
    void Show(TDialogElement* cue);
    void ListAnswers(TDialogElement* level);
    void ListFileAnswers(const std::vector<std::string>& lines);
    TDialogElement* Find(const std::string& label) const;
    std::vector<std::string> FileLines(const std::string& name) const;

    std::vector<std::unique_ptr<TDialogElement>> elements_;
    TDialogElement* levels_ = nullptr;
    TDialogElement* answers_ = nullptr;
    std::vector<TDialogScript> library_;
    std::string name_ = "NoName";
    std::string author_ = "Unknow";
    std::vector<TNPCData> npcs_;
    TDialogElement* current_ = nullptr;
    TDialogData data_;
    std::string selectedType_;
    std::string dir_;
    // Elements of replaced dialogues still held by a walk under way.
    std::vector<std::unique_ptr<TDialogElement>> retired_;
    int walks_ = 0;
    uint32_t loads_ = 0;
    uint32_t walkLoad_ = 0;
};

TGameDialog* GameDialog();
void CreateGameDialog();

// engine_LoadDialog(file, group, id) and engine_GetDialog(n).
int engine_LoadDialog(lua_State* L);
int engine_GetDialog(lua_State* L);
