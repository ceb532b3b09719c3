// The dialogue reader over arbitrary file text, and a walk through what it
// read: up to twelve answers chosen in turn. The dialogue's scripts run in the
// game's Lua state with the speaker functions of a game, with no file, system
// or engine functions but the two of the dialogues (loading only from the
// dialogue folder), and under an instruction and memory budget. Whatever the
// text, the load gives one of its result codes, the reader keeps its limits
// and every step gives a well-formed state.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "fuzz/LuaBudget.h"
#include "fuzz/ScratchFolder.h"
#include "game/ge_Dialog.h"
#include "game/ge_LuaFunctions.h"

namespace {

const char* kScript = R"(
_ALERT = function() end
for k in pairs(_G) do
  if string.find(k, "^engine_") and k ~= "engine_LoadDialog" and k ~= "engine_GetDialog" then
    _G[k] = nil
  end
end
os, io, debug, package, require, dofile, loadfile = nil, nil, nil, nil, nil, nil, nil
string.rep = nil
-- Dialogues load others only from their own folder.
local load = engine_LoadDialog
engine_LoadDialog = function(f, g, i)
  if type(f) == "string" and not string.find(f, "[/\\]") then load(f, g, i) end
end
function getPersFace(g, i)
  if g == "bad" then return "two^parts" end
  return "N" .. g .. "^" .. i .. ".tga^duty"
end
function DialogVar(n) return "<" .. n .. ">" end
)";

// Files the dialogues name: alternatives, an answers file and a script source.
const char* kFiles[][2] = {
    {"rnd.txt", "RANDOM\nfirst\nsecond [v]\nthird\n"},
    {"ans.txt", "NORMAL\n<CUE TYPE=\"a\">yes<SCRIPT TYPE=\"CONDITION\">TRUE</SCRIPT>\n"
                "<CUE TYPE=\"b\">no<SCRIPT TYPE=\"CONDITION\">x == 1</SCRIPT>\n"},
    {"src.lua", "function twice(v) return 2 * v end\n"},
};

// A dialogue that uses every part of the format.
const char* kSeed = R"(<HEAD NAME="seed" AUTH="tester">
<DIALOG INCLUDES="npc,boss=chief.7,bad=bad.1">
// a comment line
<LEVEL LABEL="start" AUTH="npc">
<SCRIPT TYPE="ACTION">x = 1</SCRIPT>
<CUE LABEL="c1" DEFAULT="rnd.txt" JUMP="ask">Hello [name]
<CUE LABEL="c2" TYPE="t">Never<SCRIPT TYPE="CONDITION">FALSE</SCRIPT>
</LEVEL>
<LEVEL LABEL="ask">
<CUE DEFAULT="ans.txt">unused
<CUE JUMP="boss" TYPE="">To the boss<SCRIPT TYPE="ACTION" SRC="src.lua">y = twice(2)</SCRIPT>
<CUE TYPE="rude">Go away
<CUE>Nested
<LEVEL><SCRIPT TYPE="CONDITION">x == 1</SCRIPT>
<CUE JUMP="c1">back</CUE>
</LEVEL>
</LEVEL>
<LEVEL LABEL="boss" AUTH="boss">
<CUE JUMP="start">Speak<SCRIPT TYPE="ACTION" SRC="lib">z = 1</SCRIPT>
</LEVEL>
<ANSWERS AUTH="npc">
<CUE AT="RUDE">How dare you
</ANSWERS>
<LIBRARY>
<SCRIPT LABEL="lib">function lib() return 1 end</SCRIPT>
)";

void Check(bool ok) {
    if (!ok) std::abort();
}

void Setup() {
    static const bool ready = [] {
        ErrorHooks() = ErrorRouterHooks{};
        RegisterGameLuaFunctions();
        LUA_Init();
        LuaMachine()->RunCommand(kScript);
        const std::string& dir = fuzzsupport::ScratchFolder("zorv_fuzz_dialog");
        for (const auto& f : kFiles)
            std::ofstream(dir + f[0], std::ios::binary) << f[1];
        CreateGameDialog();
        GameDialog()->SetDir(dir);
        return true;
    }();
    (void)ready;
}

void CheckState(const TGameDialog& d) {
    const TDialogData& data = d.GetData();
    Check(data.count >= 0 && data.count <= TDialogData::kMaxAnswers);
    Check(d.NPCs().size() <= size_t(TGameDialog::kMaxNPC));
    Check(data.Text().rfind("NPCName=", 0) == 0);
}

} // namespace

// Writes the seed dialogue into the corpus folder (the first argument that is
// no option) when that folder is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        if ((*argv)[i][0] == '-') continue;
        std::error_code ec;
        const std::string corpus = (*argv)[i];
        if (std::filesystem::is_directory(corpus, ec) && std::filesystem::is_empty(corpus, ec))
            std::ofstream(corpus + "/seed_dialog", std::ios::binary) << kSeed;
        break;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    ResetErrorRouter();
    lua_State* L = LuaMachine()->State();
    fuzzsupport::StartLuaBudget(L);

    TGameDialog& d = *GameDialog();
    const int code = d.LoadDialogText(
        "in.txt", std::string(reinterpret_cast<const char*>(data), size), "g", "1");
    Check(code == 0 || code == -2 || code == -3);
    CheckState(d);
    for (int step = 0; step < 12 && d.GetData().count > 0; ++step) {
        if (!d.ChooseAnswer(step % d.GetData().count)) break;
        CheckState(d);
    }

    fuzzsupport::StopLuaBudget(L);
    ResetErrorRouter();
    return 0;
}
