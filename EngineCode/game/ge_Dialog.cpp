/*
 * Reads a tagged dialogue script into a tree of levels and cues, walks it by the scripts'
 * conditions and hands the current cue with its answers to Lua as one text. Loading builds the
 * speech tree, a second tree of typed replies and a script library, then starts the walk, which
 * fills data_. Lua then fetches that text or picks an answer, which runs the answer's actions and
 * moves the walk on. Any condition, action or text variable runs Lua that may load another
 * dialogue, so the walking methods test Stale() after such calls and leave data_ to the newer
 * load.
 */
#include "game/ge_Dialog.h"

#include <algorithm>
#include <utility>

#include "core/Errors.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/RE_Math.h"

namespace {

// Null until CreateGameDialog runs; the Lua functions below turn a null holder into a reported
// error.
std::unique_ptr<TGameDialog> holder;

using platform::LowerAscii;
using platform::UpperAscii;

// The script's Lua code evaluated (a condition) or run (an action).
bool RunCode(const std::string& code, bool condition) {
    // Only a condition has a result. An action gives false whether it ran or was skipped for want
    // of a Lua machine, and RunActions ignores that value.
    if (condition) return script_GetBool(code);
    if (TLuaMachine* m = LuaMachine()) m->RunCommand(code);
    return false;
}

} // namespace

// --- The tag reader ----------------------------------------------------------

// One tag: its name (upper-cased), at most 8 attributes (names upper-cased,
// values upper-cased but INCLUDES) and its body.
struct TGameDialog::Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string body;
    bool syntaxError = false;

    // `attr` must be given in upper case, as names are stored that way. The first of two equal
    // names wins, and a missing attribute cannot be told from an empty one.
    std::string Attr(const char* attr) const {
        for (const auto& [n, v] : attrs)
            if (n == attr) return v;
        return "";
    }
    bool Closing() const { return !name.empty() && name[0] == '/'; }
};

// Reads the tags of a file's lines in order; the unread rest of a line is
// kept for the next tag.
class TGameDialog::Reader {
public:
    explicit Reader(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    // The next tag; false at the end of the lines.
    bool Next(Tag& t) {
        for (;;) {
            if (pos_ >= cur_.size()) {
                if (line_ >= lines_.size()) return false;
                cur_ = std::move(lines_[line_++]);
                pos_ = 0;
                // The cut is made before any tag is parsed, so "//" ends the line even inside a
                // quoted value or a script body.
                const size_t comment = cur_.find("//");
                if (comment != std::string::npos) cur_.erase(comment);
            }
            const size_t lt = cur_.find('<', pos_);
            const size_t gt = cur_.find('>', pos_);
            // A tag must open and close on one line. If no complete tag is found from pos_ on, or
            // a '>' comes before the next '<', the rest of the line is dropped.
            if (lt == std::string::npos || gt == std::string::npos || gt < lt) {
                pos_ = cur_.size();
                continue;
            }
            Parse(cur_.substr(lt + 1, gt - lt - 1), t);
            const size_t body = gt + 1;
            // A script body may hold '<' as a Lua comparison, so it runs to the first "</" and not
            // to the next '<' as other bodies do: "a<b</SCRIPT>" gives "a<b". The closing tag is
            // skipped here (9 characters) because ReadLevels would take it for the end of a level.
            if (t.name == "SCRIPT") {
                const size_t close = cur_.find("</", body);
                if (close != std::string::npos &&
                    UpperAscii(cur_.substr(close, 9)) == "</SCRIPT>") {
                    t.body = cur_.substr(body, close - body);
                    pos_ = close + 9;
                } else {
                    t.body = cur_.substr(body);
                    pos_ = cur_.size();
                }
            } else {
                const size_t next = std::min(cur_.find('<', body), cur_.size());
                t.body = cur_.substr(body, next - body);
                pos_ = next;
            }
            return true;
        }
    }

private:
    // name, then NAME="value" pairs separated by one space.
    static void Parse(const std::string& text, Tag& t) {
        // Callers reuse one Tag for the whole file, so the attributes and the error mark of the
        // tag before must go first.
        t = Tag();
        const size_t space = text.find(' ');
        t.name = UpperAscii(text.substr(0, space));
        if (space == std::string::npos) return;
        size_t pos = space + 1;
        while (pos < text.size() && t.attrs.size() < size_t(kMaxAttributes)) {
            const size_t eq = text.find('=', pos);
            if (eq == std::string::npos) break;
            const size_t open = eq + 1;
            // For CUE LABEL="A1" JUMP="B2" the first round has pos 4, eq 9, open 10 and close 13,
            // which gives LABEL and A1. The next pos is 15, past the quote and the single space.
            const size_t close = open < text.size() && text[open] == '"' ? text.find('"', open + 1)
                                                                         : std::string::npos;
            // The attributes read so far are kept and the tag is still returned. ReadTag logs the
            // error, and only a faulty HEAD stops the load.
            if (close == std::string::npos) {
                t.syntaxError = true;
                break;
            }
            std::string name = UpperAscii(text.substr(pos, eq - pos));
            std::string value = text.substr(open + 1, close - open - 1);
            // The INCLUDES value keeps its case because its group and id are passed on to a Lua
            // function as they stand.
            if (name != "INCLUDES") value = UpperAscii(std::move(value));
            t.attrs.emplace_back(std::move(name), std::move(value));
            pos = close + 2;
        }
    }

    std::vector<std::string> lines_;
    size_t line_ = 0;
    std::string cur_; // the line being read, from pos_ on
    size_t pos_ = 0;
};

// --- Elements, scripts, data -------------------------------------------------

bool TDialogScript::Run() const {
    // These two constants are answered without Lua, and without looking at SRC. Bodies keep the
    // case of the file, so "true" in lower case is evaluated as Lua.
    if (IsCondition()) {
        if (body == "TRUE") return true;
        if (body == "FALSE") return false;
    }
    return RunCode(dialog ? dialog->ScriptCode(*this) : body, IsCondition());
}

// A cue takes the answer from its level. A level with an AUTH holds lines spoken by a character;
// one without holds the player's answers.
bool TDialogElement::OfSpeaker() const {
    const TDialogElement* level = IsLevel() ? this : parent;
    return level && !level->AUTH.empty();
}

// Only the first condition counts, and an element without one holds. Running it may replace the
// dialogue, so callers must test Stale() before using the result.
bool TDialogElement::Condition() const {
    for (const TDialogScript& s : scripts)
        if (s.IsCondition()) return s.Run();
    return true;
}

// Runs the actions in file order. Once one of them has loaded another dialogue, the remaining ones
// belong to the old one and are not run.
void TDialogElement::RunActions() const {
    for (const TDialogScript& s : scripts) {
        if (s.IsCondition()) continue;
        s.Run();
        if (s.dialog && s.dialog->Stale()) return;
    }
}

// Answers beyond kMaxAnswers are dropped without a report. `element` is not owned and is null for
// an answer read from an answer file.
void TDialogData::AddAnswer(const std::string& text, TDialogElement* element,
                            const std::string& type) {
    if (count >= kMaxAnswers) return;
    answers[count++] = {text, element, type};
}

// Fields are "key=value" pairs, each ended by '^', which is not escaped inside values. Answers are
// numbered from 1, as engine_GetDialog expects: two answers give "Answer_1=Yes^Answer_2=No^" at
// the end.
std::string TDialogData::Text() const {
    std::string out = "NPCName=" + npc.name + "^NPCDuty=" + npc.duty + "^NPCHead=" + npc.NPCHead +
                      "^NPCCue=" + cue + "^";
    for (int i = 0; i < count; ++i)
        out += "Answer_" + std::to_string(i + 1) + "=" + answers[i].text + "^";
    return out;
}

// --- Loading -----------------------------------------------------------------

TGameDialog::TGameDialog() {
    // Makes the two root levels, so that Find and ChooseAnswer have trees to search before any
    // dialogue is loaded.
    Clear();
}

TGameDialog::~TGameDialog() = default;

void TGameDialog::Clear() {
    // The answers refer to elements: they go with them.
    data_ = TDialogData();
    current_ = nullptr;
    library_.clear();
    // Freed only once no walk of this dialogue is under way (a script of the
    // dialogue may load another one); a walk sees the change and stops.
    if (walks_ > 0)
        for (auto& e : elements_)
            retired_.push_back(std::move(e));
    elements_.clear();
    // The new number is what makes the walks already under way stale.
    ++loads_;
    levels_ = NewElement(nullptr, TDialogElement::kLevel);
    answers_ = NewElement(nullptr, TDialogElement::kLevel);
}

// elements_ owns every element; parent and children are plain pointers into it. They stay valid
// while the vector grows because each element has its own allocation. Children keep the order of
// the file, which decides which one is tried first.
TDialogElement* TGameDialog::NewElement(TDialogElement* parent, uint8_t kind) {
    elements_.push_back(std::make_unique<TDialogElement>());
    TDialogElement* e = elements_.back().get();
    e->kind = kind;
    e->parent = parent;
    if (parent) parent->children.push_back(e);
    return e;
}

bool TGameDialog::ReadTag(Reader& r, Tag& t) {
    if (!r.Next(t)) return false;
    if (t.syntaxError)
        WriteLog(Cp("Ошибка синтаксиса диалога ") + name_ +
                 Cp(". Ошибка в описании параметра тега"));
    return true;
}

// Returns 0, or -1 for a file that cannot be read, -2 for a missing or faulty HEAD and -3 for a
// missing DIALOG. With -1 the former tree and data_ stay, but npcs_ is already empty; with -2 and
// -3 the former dialogue is gone.
int TGameDialog::LoadDialog(const std::string& file, const std::string& group,
                            const std::string& id) {
    npcs_.clear();
    std::string bytes;
    if (!platform::FileExists(dir_ + file) || !platform::ReadWholeFile(dir_ + file, bytes)) {
        WriteLog(Cp("Ошибка загрузки файла диалога. Файл не найден"));
        return -1;
    }
    return LoadDialogText(file, bytes, group, id);
}

int TGameDialog::LoadDialogText(const std::string& file, const std::string& bytes,
                                const std::string& group, const std::string& id) {
    npcs_.clear();
    Clear();
    Reader r(platform::SplitLines(bytes));
    Tag t;
    if (!ReadTag(r, t) || t.name != "HEAD" || t.syntaxError) {
        WriteLog(Cp("Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>"));
        return -2;
    }
    name_ = t.Attr("NAME");
    author_ = LowerAscii(t.Attr("AUTH"));
    if (!ReadTag(r, t) || t.name != "DIALOG") {
        WriteLog(Cp("Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>"));
        return -3;
    }
    // INCLUDES is seen only as the first attribute of DIALOG. The characters must be known before
    // Start, since Show looks the speaker up among them.
    if (!t.attrs.empty() && t.attrs[0].first == "INCLUDES")
        ReadIncludes(file, t.attrs[0].second, group, id);
    while (ReadTag(r, t)) {
        if (t.name == "LEVEL")
            ReadLevels(r, t, levels_);
        else if (t.name == "ANSWERS")
            ReadLevels(r, t, answers_);
        else if (t.name == "LIBRARY")
            ReadLibrary(r);
    }
    // The walk starts only after the last line, as a JUMP, an SRC or an answer type may refer to
    // something further down the file.
    Start();
    return 0;
}

// Fills npcs_ from a comma-separated list. With group "G" and id "3", the list "bob,eva=crew.7"
// gives bob with G and 3, and eva with crew and 7. Refused entries are reported and take none of
// the kMaxNPC places.
void TGameDialog::ReadIncludes(const std::string& file, const std::string& list,
                               const std::string& group, const std::string& id) {
    size_t start = 0;
    while (start <= list.size() && npcs_.size() < size_t(kMaxNPC) && !list.empty()) {
        const size_t comma = list.find(',', start);
        const bool last = comma == std::string::npos;
        const std::string entry = list.substr(start, last ? std::string::npos : comma - start);
        const std::string rest = list.substr(start);
        // Going one past the size ends the loop after the last entry. A trailing comma leaves
        // start equal to the size, so one more, empty entry is still handled.
        start = last ? list.size() + 1 : comma + 1;

        TNPCData npc;
        npc.alias = entry;
        npc.group = group;
        npc.id = id;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            npc.alias = entry.substr(0, eq);
            const std::string who = entry.substr(eq + 1);
            const size_t point = who.find('.');
            if (point == std::string::npos) {
                ReportError("function TGameDialog.LoadDialog fault - wrong NPC data in script " +
                                file + ". Check tag \"<dialog includes=...\"",
                            "mhl");
                continue;
            }
            npc.group = who.substr(0, point);
            npc.id = who.substr(point + 1);
        }
        const std::string face =
            script_GetVar("getPersFace(" + LuaQuote(npc.group) + "," + LuaQuote(npc.id) + ")");
        const size_t a = face.find('^');
        const size_t b = a == std::string::npos ? a : face.find('^', a + 1);
        // The answer must hold exactly two '^'. "Bob^12^Pilot" has a = 3 and b = 6, which gives
        // the name "Bob", the head "12" and the duty "Pilot".
        if (b == std::string::npos || face.find('^', b + 1) != std::string::npos) {
            ReportError(last ? "function TGameDialog.LoadDialog fault: invalid NPC data -" + entry
                             : "function TGameDialog.LoadDialog fault: invalid NPC data or "
                               "\"getPersFace\" fault - " +
                                   rest,
                        "mhl");
            continue;
        }
        npc.name = face.substr(0, a);
        npc.NPCHead = face.substr(a + 1, b - a - 1);
        npc.duty = face.substr(b + 1);
        npcs_.push_back(std::move(npc));
    }
}

namespace {
TDialogScript MakeScript(TGameDialog* owner, const std::string& body, const std::string& type,
                         const std::string& src, const std::string& label) {
    TDialogScript s;
    // ScriptCode needs the owner to resolve SRC, and RunActions needs it to notice a new load.
    s.dialog = owner;
    s.body = body;
    s.TYPE = type;
    s.SRC = src;
    s.LABEL = label;
    return s;
}
} // namespace

// `opening` is the LEVEL or ANSWERS tag just read. Reading goes on until the level it opens is
// closed; a file that ends earlier simply ends all open levels.
void TGameDialog::ReadLevels(Reader& r, const Tag& opening, TDialogElement* parent) {
    // Nested levels are kept on a stack of their own, so no file can nest
    // deeper than memory allows.
    struct Open {
        TDialogElement* level;
        TDialogElement* lastCue;
        bool first; // nothing read yet after the level's own tag
    };
    std::vector<Open> open;
    auto start = [&](TDialogElement* under, const Tag& t) {
        TDialogElement* level = NewElement(under, TDialogElement::kLevel);
        level->label = t.Attr("LABEL");
        level->AUTH = LowerAscii(t.Attr("AUTH"));
        open.push_back({level, nullptr, true});
    };
    start(parent, opening);
    Tag t;
    while (!open.empty() && ReadTag(r, t)) {
        Open& top = open.back();
        const bool first = top.first;
        top.first = false;
        // Any closing tag ends the innermost level, whatever its name, so cues must be written
        // without one.
        if (t.Closing()) {
            open.pop_back();
        } else if (t.name == "SCRIPT") {
            TDialogScript s =
                MakeScript(this, t.body, t.Attr("TYPE"), t.Attr("SRC"), t.Attr("LABEL"));
            // Only a script directly after the level's tag belongs to the level. Later ones go to
            // the cue before them, and one with no cue before it is dropped.
            if (first)
                top.level->scripts.push_back(std::move(s));
            else if (top.lastCue)
                top.lastCue->scripts.push_back(std::move(s));
        } else if (t.name == "CUE") {
            TDialogElement* cue = NewElement(top.level, TDialogElement::kCue);
            cue->text = t.body;
            cue->label = t.Attr("LABEL");
            cue->JUMP = t.Attr("JUMP");
            cue->DEFAULT = t.Attr("DEFAULT");
            cue->AT = t.Attr("AT");
            cue->TYPE = t.Attr("TYPE");
            top.lastCue = cue;
        } else if (t.name == "LEVEL" && top.lastCue) {
            // The nested level becomes a child of the last cue. `start` grows `open`, so `top`
            // must not be used after this call.
            start(top.lastCue, t);
        }
    }
}

// Has no closing condition: it reads to the end of the file and keeps only SCRIPT tags, so the
// library must come after all levels and answers.
void TGameDialog::ReadLibrary(Reader& r) {
    Tag t;
    while (ReadTag(r, t))
        if (t.name == "SCRIPT")
            library_.push_back(
                MakeScript(this, t.body, t.Attr("TYPE"), t.Attr("SRC"), t.Attr("LABEL")));
}

// --- Scripts and texts ---------------------------------------------------------

std::vector<std::string> TGameDialog::FileLines(const std::string& name) const {
    // An empty name, a missing file and a failed read all give no lines, which callers treat as
    // "no file". The names come from attributes that Parse has upper-cased, so finding them relies
    // on file names that ignore case, as on Windows.
    std::string bytes;
    if (name.empty() || !platform::FileExists(dir_ + name) ||
        !platform::ReadWholeFile(dir_ + name, bytes))
        return {};
    return platform::SplitLines(bytes);
}

// The shared code goes before the script's own body, so the body can use what it defines. A
// library script with the label SRC wins over a file of that name; if neither exists, the body
// stands alone. The "\r" is a line end to Lua and keeps the parts from running together.
std::string TGameDialog::ScriptCode(const TDialogScript& script) const {
    std::string code;
    if (!script.SRC.empty()) {
        auto lib = std::find_if(library_.begin(), library_.end(),
                                [&](const TDialogScript& s) { return s.LABEL == script.SRC; });
        if (lib != library_.end())
            code = lib->body + "\r";
        else
            for (const std::string& line : FileLines(script.SRC))
                code += line + "\r";
    }
    return code + script.body;
}

std::string TGameDialog::CueText(TDialogElement& cue) {
    if (!cue.randomDone) {
        const std::vector<std::string> lines = FileLines(cue.DEFAULT);
        if (lines.size() > 1 && lines[0].find("RANDOM") != std::string::npos) {
            const size_t n = std::min<size_t>(lines.size() - 1, kMaxAlternatives);
            cue.text = lines[1 + RandomInt(static_cast<int32_t>(n))];
            cue.randomDone = true;
        }
    }
    const std::string text = cue.text;
    std::string out;
    // In "Hi, [NAME]!" a is 4 and b is 9: "Hi, " is copied, the value of NAME is added, and p = 10
    // leaves "!". Inserted values are not searched for brackets again, and a '[' without its ']'
    // stays as text.
    size_t p = 0;
    for (;;) {
        const size_t a = text.find('[', p);
        const size_t b = a == std::string::npos ? a : text.find(']', a + 1);
        if (b == std::string::npos) break;
        out += text.substr(p, a - p);
        out += script_GetVar("DialogVar(" + LuaQuote(text.substr(a + 1, b - a - 1)) + ")");
        p = b + 1;
    }
    return out + text.substr(p);
}

// --- Walking -------------------------------------------------------------------

// Marks a walk of the loaded dialogue. A script run on the way may load
// another dialogue: the walk then sees Stale() and stops, and the elements it
// still holds are freed when the outermost walk ends.
class TGameDialog::Walk {
public:
    // Walks nest, so each puts back the mark of the one around it. If a script in a walk of load 5
    // loads another dialogue, the inner walk marks 6 and then restores 5, which no longer equals
    // loads_, so the outer walk stops.
    explicit Walk(TGameDialog& d) : d_(d), saved_(d.walkLoad_) {
        ++d_.walks_;
        d_.walkLoad_ = d_.loads_;
    }
    ~Walk() {
        d_.walkLoad_ = saved_;
        if (--d_.walks_ == 0) d_.retired_.clear();
    }

private:
    TGameDialog& d_;
    uint32_t saved_;
};

void TGameDialog::Start() {
    Walk walk(*this);
    current_ = levels_;
    Enter(levels_);
}

// Takes the first child level whose condition holds and does not evaluate those after it. Returns
// false when none holds or the dialogue was replaced; after ChooseAnswer, engine_GetDialog then
// gives "0".
bool TGameDialog::Enter(TDialogElement* element) {
    for (TDialogElement* level : element->children) {
        const bool holds = level->Condition();
        if (Stale()) return false;
        if (!holds) continue;
        level->RunActions();
        if (Stale()) return false;
        if (level->OfSpeaker()) {
            if (!level->children.empty()) ShowFrom(level->children.front());
        } else {
            ListAnswers(level);
        }
        return true;
    }
    return false;
}

// Tries the cue and those after it, not those before. If no condition holds, the level's last cue
// is shown all the same, so a speaker is not left silent. The cue must have a parent.
void TGameDialog::ShowFrom(TDialogElement* cue) {
    const std::vector<TDialogElement*>& cues = cue->parent->children;
    auto it = std::find(cues.begin(), cues.end(), cue);
    for (; it != cues.end(); ++it) {
        const bool holds = (*it)->Condition();
        if (Stale()) return;
        if (holds) {
            Show(*it);
            return;
        }
    }
    Show(cues.back());
}

void TGameDialog::Show(TDialogElement* cue) {
    // The actions run before the text is built, so that its variables show their effect.
    cue->RunActions();
    if (Stale()) return;
    // AUTH was lower-cased on reading while an alias keeps the case of the file, so an alias must
    // be written in lower case to match. Without a match the former speaker stays in data_.
    for (const TNPCData& npc : npcs_)
        if (npc.alias == cue->parent->AUTH) {
            data_.npc = npc;
            break;
        }
    const std::string text = CueText(*cue);
    if (Stale()) return;
    data_.cue = text;
    // When a character speaks next, the player gets a single answer that carries this cue. Picking
    // it lets ChooseAnswer follow the cue's JUMP or children.
    auto next = [&] {
        data_.ClearAnswers();
        data_.AddAnswer(Cp("Далее..."), cue, cue->TYPE);
    };
    if (!cue->JUMP.empty()) {
        TDialogElement* target = Find(cue->JUMP);
        if (!target)
            ReportLabelNotFound(cue->JUMP);
        else if (target->OfSpeaker())
            next();
        else
            ListAnswers(target->IsLevel() ? target : target->parent);
    } else if (!cue->children.empty()) {
        for (TDialogElement* level : cue->children) {
            const bool holds = level->Condition();
            if (Stale()) return;
            if (!holds) continue;
            if (level->OfSpeaker())
                next();
            else
                ListAnswers(level);
            return;
        }
    } else {
        // A cue with neither JUMP nor children ends the dialogue. If it has no TYPE either,
        // picking this answer makes ChooseAnswer return false.
        data_.ClearAnswers();
        data_.AddAnswer(Cp("Конец диалога."), cue, cue->TYPE);
    }
}

void TGameDialog::ListAnswers(TDialogElement* level) {
    data_.ClearAnswers();
    for (TDialogElement* cue : level->children) {
        const bool holds = cue->Condition();
        if (Stale()) return;
        if (!holds) continue;
        const std::vector<std::string> lines = FileLines(cue->DEFAULT);
        // A NORMAL file takes the place of the cue's own text and may add several answers. Other
        // cues, RANDOM ones included, go through CueText.
        if (!lines.empty() && lines[0].find("NORMAL") != std::string::npos) {
            ListFileAnswers(lines);
        } else {
            const std::string text = CueText(*cue);
            if (Stale()) return;
            data_.AddAnswer(text, cue, cue->TYPE);
        }
    }
}

// Each line after the header is one answer: a CUE tag and, before or after it, an optional
// condition. The text is taken as it stands, without replacing bracketed variables. The answers
// have no element, so only their TYPE can lead further.
void TGameDialog::ListFileAnswers(const std::vector<std::string>& lines) {
    for (size_t i = 1; i < lines.size(); ++i) {
        Reader r({lines[i]});
        Tag t;
        bool cue = false, conditioned = false;
        std::string text, type;
        TDialogScript condition;
        while (ReadTag(r, t)) {
            if (t.name == "CUE") {
                cue = true;
                text = t.body;
                type = t.Attr("TYPE");
            } else if (t.name == "SCRIPT" && t.Attr("TYPE") == "CONDITION" && !conditioned) {
                conditioned = true;
                condition = MakeScript(this, t.body, "CONDITION", t.Attr("SRC"), t.Attr("LABEL"));
            }
        }
        if (!cue) continue;
        const bool holds = !conditioned || condition.Run();
        if (Stale()) return;
        if (holds) data_.AddAnswer(text, nullptr, type);
    }
}

// Searches the speech tree in file order, so the first of equal labels wins; the replies in
// answers_ are not searched. Children are pushed in reverse so that the first one is popped first.
TDialogElement* TGameDialog::Find(const std::string& label) const {
    std::vector<TDialogElement*> stack{levels_};
    while (!stack.empty()) {
        TDialogElement* e = stack.back();
        stack.pop_back();
        if (e->label == label) return e;
        stack.insert(stack.end(), e->children.rbegin(), e->children.rend());
    }
    return nullptr;
}

void TGameDialog::ReportLabelNotFound(const std::string& label) const {
    ReportError("TGameDialog.JumpToNextDialog fault - label not found: \"" + label +
                    "\". Check script " + name_,
                "mhl");
}

// `index` counts from 0. Returns false when the answer does not exist or leads nowhere, or when an
// action replaced the dialogue.
bool TGameDialog::ChooseAnswer(int index) {
    if (index < 0 || index >= data_.count) return false;
    Walk walk(*this);
    // A copy, because the actions and Show below rewrite data_.
    const TDialogAnswer answer = data_.answers[index];
    current_ = answer.element;
    if (!answer.element && answer.type.empty()) return false;
    selectedType_ = answer.type;
    if (answer.element) {
        answer.element->RunActions();
        if (Stale()) return false;
    }
    // A type goes before JUMP and children. The reply is the first cue whose AT equals it, in the
    // current speaker's first level under answers_. True is returned even if there is no such cue;
    // data_ then stays as it was.
    if (!answer.type.empty()) {
        for (TDialogElement* level : answers_->children) {
            if (level->AUTH != data_.npc.alias) continue;
            for (TDialogElement* cue : level->children)
                if (cue->AT == answer.type) {
                    Show(cue);
                    break;
                }
            break;
        }
        return true;
    }
    // The element cannot be null here: an answer with neither element nor type has already
    // returned.
    if (!answer.element->JUMP.empty()) return JumpToNextDialog(answer.element->JUMP);
    if (!answer.element->children.empty()) return Enter(answer.element);
    return false;
}

// Goes straight to the labelled place without testing the condition or running the actions of its
// level. A label on a player's cue lists every answer of its level, not that cue alone.
bool TGameDialog::JumpToNextDialog(const std::string& label) {
    Walk walk(*this);
    TDialogElement* e = Find(label);
    if (!e) {
        ReportLabelNotFound(label);
        return false;
    }
    if (e->IsLevel()) {
        if (!e->OfSpeaker())
            ListAnswers(e);
        else if (!e->children.empty())
            ShowFrom(e->children.front());
    } else if (e->OfSpeaker()) {
        ShowFrom(e);
    } else {
        ListAnswers(e->parent);
    }
    return true;
}

// --- The holder and its Lua functions --------------------------------------------

TGameDialog* GameDialog() {
    return holder.get();
}
void CreateGameDialog() {
    // A second call frees the former dialogue, so a pointer from GameDialog() must not be kept
    // across it.
    holder = std::make_unique<TGameDialog>();
}

namespace {

// Being noexcept, it must catch everything itself; faults reach Lua only as reports, since
// engine_LoadDialog returns no values.
void LoadDialogArgs(lua_State* L) noexcept {
    try {
        if (lua_gettop(L) < 3) {
            ReportError("engine_LoadDialog fault - low params", "m");
            return;
        }
        TGameDialog* d = GameDialog();
        if (!d) throw EEngineFault("no dialogue holder");
        const int code = d->LoadDialog(LuaArgText(L, 1), LuaArgText(L, 2), LuaArgText(L, 3));
        if (code != 0)
            ReportError("engine_LoadDialog fault - error code: " + std::to_string(code), "m");
    } catch (...) {
        ReportError("engine_LoadDialog fault", "mhl");
    }
}

// The text engine_GetDialog returns; false when it returns nothing.
bool GetDialogText(lua_State* L, std::string& out) noexcept {
    try {
        const std::string arg = LuaArgText(L, 1);
        int32_t n = 0;
        if (!TryTextToInt(arg, n) || n == -1) {
            ReportError("engine_GetDialog fault - wrong param: " + arg, "m");
            return false;
        }
        TGameDialog* d = GameDialog();
        if (!d) throw EEngineFault("no dialogue holder");
        // 0 asks for the current text without moving on, and n picks the answer numbered n in that
        // text. Negative numbers other than -1 act like 0. A choice that leads nowhere gives "0"
        // in place of the text.
        if (n > 0 && !d->ChooseAnswer(n - 1)) {
            out = "0";
            return true;
        }
        out = d->GetData().Text();
        return true;
    } catch (...) {
        ReportError("engine_GetDialog fault", "mhl");
        return false;
    }
}

} // namespace

int engine_LoadDialog(lua_State* L) {
    LuaArgsToText(L);
    LoadDialogArgs(L);
    return 0;
}

int engine_GetDialog(lua_State* L) {
    LuaArgsToText(L);
    std::string text;
    if (!GetDialogText(L, text)) return 0;
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}
