// The general Lua functions that the interface tools serve: text widths,
// folders, the ini variables, hex text, upper case, the time of day, and the
// desktop's scene switch and first drawing.
//
// Each checks its argument count where it has one ("<name>: NumElements<>n",
// "mhl") and catches at its own boundary ("function <name>", "mhl"). Those
// that answer their argument push nothing and return one result: Lua gets
// the value on top of the stack.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "core/Errors.h"
#include "core/Localisation.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Tools.h"
#include "platform/win/Clock.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"

namespace {

// Passes the length, so zero bytes inside the text survive. Lua makes its own copy, so the string
// may go right after.
void PushText(lua_State* L, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
}

// Runs the body; any fault is "function <name>".
template <class F> bool Guarded(const char* name, F&& body) {
    // Exceptions stop here so that none unwinds through Lua's own call frames. False tells the
    // caller that its result was not made; callers that answer their argument ignore it and return
    // the same either way.
    try {
        body();
        return true;
    } catch (...) {
        ReportError(std::string("function ") + name, "mhl");
        return false;
    }
}

// The nearest integer, halves to even; out of range is a fault.
int32_t NearestInt(double v) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // Must stand before the cast, which is undefined for a value out of range. The test is written
    // as a negation so that NaN, which fails both comparisons, throws as well.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw EEngineFault("not an integer");
    return static_cast<int32_t>(r);
}

// The width goes back as decimal text, not as a Lua number, and is "0" without a text layer. Hex
// text is decoded first, so that its characters are measured and not its digits.
int l_GetLineWidth(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_GetLineWidth", 2)) return 0;
    std::string width;
    if (!Guarded("engine_GetLineWidth", [&] {
            std::string text = LuaArgText(L, 1);
            if (IsHexEncoded(text)) text = platform::Utf16ToCp1251(HexStr2WideString(text));
            const float size = static_cast<float>(lua_tonumber(L, 2));
            width = std::to_string(TiTools::GetTextWidth(text, size));
        }))
        return 0;
    PushText(L, width);
    return 1;
}

int l_GetDirContent(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_GetDirContent", 1)) return 0;
    // Gathered before the table is made, so a fault returns no result instead of a half-filled
    // table. No match gives an empty table.
    std::vector<std::string> names;
    if (!Guarded("engine_GetDirContent", [&] { names = platform::FindFiles(LuaArgText(L, 1)); }))
        return 0;
    lua_newtable(L);
    for (size_t i = 0; i < names.size(); ++i) {
        // Lua lists count from 1, so names[0] gets key 1.
        lua_pushnumber(L, double(i + 1));
        PushText(L, names[i]);
        // Key and value lie above the table, which puts it at -3. The call pops both and leaves
        // the table on top for the next round and for the return.
        lua_settable(L, -3);
    }
    return 1;
}

// With exactly one argument, the top of the stack is the path itself. The script gets it back even
// after a reported fault, so the result does not tell whether the folder was made.
int l_CreateDir(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_CreateDir", 1)) return 0;
    Guarded("engine_CreateDir", [&] { platform::CreateDirectory(LuaArgText(L, 1)); });
    return 1;
}

int l_RemoveDir(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_RemoveDir", 1)) return 0;
    Guarded("engine_RemoveDir", [&] { platform::RemoveDirectory(LuaArgText(L, 1)); });
    return 1;
}

int l_GetIniParam(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_GetIniParam", 1)) return 0;
    int value = 0;
    // The number is pushed only after a successful read; after a fault the script gets no result.
    if (!Guarded("engine_GetIniParam",
                 [&] { value = VarList("ini").Get(LuaArgText(L, 1)).AsInt(); }))
        return 0;
    lua_pushnumber(L, value);
    return 1;
}

// Returns the second argument as passed, not the value stored: for 2.5 the variable becomes 2 and
// the script gets 2.5. An argument that is no number reads as 0 in lua_tonumber and is stored so.
// A number out of range is reported and leaves the variable unchanged.
int l_SetIniParam(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_SetIniParam", 2)) return 0;
    Guarded("engine_SetIniParam", [&] {
        VarList("ini").Put(LuaArgText(L, 1), TVarValue::Int(NearestInt(lua_tonumber(L, 2))));
    });
    return 1;
}

int l_AnsiStr2HexString(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_AnsiStr2HexString", 1)) return 0;
    std::string hex;
    if (!Guarded("engine_AnsiStr2HexString",
                 [&] { hex = WideStr2HexString(platform::Cp1251ToUtf16(LuaArgText(L, 1))); }))
        return 0;
    PushText(L, hex);
    return 1;
}

int l_HexStr2AnsiString(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_HexStr2AnsiString", 1)) return 0;
    std::string text;
    if (!Guarded("engine_HexStr2AnsiString",
                 [&] { text = platform::Utf16ToCp1251(HexStr2WideString(LuaArgText(L, 1))); }))
        return 0;
    PushText(L, text);
    return 1;
}

int l_UpperCase(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_UpperCase", 1)) return 0;
    std::string text;
    if (!Guarded("engine_UpperCase", [&] {
            text = LuaArgText(L, 1);
            // Hex text is decoded, raised and encoded again, because raising the case of the
            // digits would not change the letters they stand for.
            text = IsHexEncoded(text)
                       ? WideStr2HexString(platform::UpperUtf16(HexStr2WideString(text)))
                       : platform::UpperCp1251(text);
        }))
        return 0;
    PushText(L, text);
    return 1;
}

// At least two digits.
std::string TwoDigits(int v) {
    // Pads but never cuts: 7 gives "07", 250 stays "250". A negative number gets no zero.
    return (v >= 0 && v < 10 ? "0" : "") + std::to_string(v);
}

int l_GetTime(lua_State* L) {
    if (!LuaArgCountIs(L, "engine_GetTime", 0)) return 0;
    std::string text;
    if (!Guarded("engine_GetTime", [&] {
            const platform::LocalDateTime t = platform::LocalNow();
            // Hour, minute and second fill the first six characters; the milliseconds take two or
            // three more. 9:05:07 with 42 ms gives "09050742", with 250 ms "090507250".
            text = TwoDigits(t.hour) + TwoDigits(t.minute) + TwoDigits(t.second) +
                   TwoDigits(t.millisecond);
        }))
        return 0;
    PushText(L, text);
    return 1;
}

int l_EnableRender(lua_State* L) {
    Guarded("engine_EnableRender", [&] {
        // The sense is reversed: the text "0" turns camera-only on, and any other text turns it
        // off.
        if (TDeskTop* desk = DeskTop()) desk->SetCameraOnly(LuaArgText(L, 1) == "0");
    });
    return 0;
}

int l_FirstTimeInit(lua_State*) {
    Guarded("FirstTimeInit", [] {
        // Draws a frame at once, inside the script's call; without a desktop nothing happens.
        if (TDeskTop* desk = DeskTop()) desk->RenderFrame();
    });
    return 0;
}

// engine_Desktop, set and run: the arguments are the words of one command.
int l_Desktop(lua_State* L) {
    LuaArgsToText(L);
    try {
        std::vector<std::string> words;
        std::string text;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            words.push_back(LuaArgText(L, i));
            // Kept only for the report below, which then shows the whole command. Each word brings
            // a leading space.
            text += " " + words.back();
        }
        bool failed = false;
        TiTools::RunScript(words, failed);
        // A command that fails without throwing ends here, while an exception goes to the handler
        // below. The script gets no result in either case.
        if (failed) ReportError("engine_Desktop fault: script = " + text, "m");
    } catch (...) {
        ReportError("engine_Desktop fault. fucking lua...", "mhl");
    }
    return 0;
}

// Looks a node up by name and returns the handle that the fast functions below take in place of a
// name. Without a desktop or a matching node the handle is "$00000000", so only a fault leaves the
// script without a result.
int l_GetHex(lua_State* L) {
    std::string handle;
    if (!Guarded("get_hex", [&] {
            TDeskTop* desk = DeskTop();
            handle = NodeHandle(desk ? desk->GetChild(LuaArgText(L, 1), false) : nullptr);
        }))
        return 0;
    PushText(L, handle);
    return 1;
}

int l_GetVisible(lua_State* L) {
    // Stays -1 when no node was found, which the check after the guard turns into no result. A
    // found node gives 0 or 1.
    int visible = -1;
    if (!Guarded("get_visible",
                 [&] {
                     TDeskTop* desk = DeskTop();
                     TSensNode* node = desk ? desk->GetChild(LuaArgText(L, 1), false) : nullptr;
                     if (node)
                         visible = node->Visible() ? 1 : 0;
                     else
                         ReportError("fucking engine_InterfaceGetVisible fault...", "mhl");
                 }) ||
        visible < 0)
        return 0;
    lua_pushnumber(L, visible);
    return 1;
}

// The node of the handle in argument 1 when it is a live node of the desktop
// tree of class T.
template <class T> T* HandleArg(lua_State* L) {
    // Null for a dead handle and also for a live node of another class, so callers must test it.
    return dynamic_cast<T*>(NodeOfHandle(LuaArgText(L, 1)));
}

int l_SetFastVisible(lua_State* L) {
    Guarded("setfast_visible", [&] {
        // A handle that fits no such node is passed over without a report. Only a number that
        // rounds to 1 shows the node: 0 and 2 both hide it, and so does a Lua boolean, which
        // lua_tonumber reads as 0.
        if (auto* node = HandleArg<TSensNode>(L))
            node->SetVisible(NearestInt(lua_tonumber(L, 2)) == 1);
    });
    return 0;
}

int l_SetFastText(lua_State* L) {
    Guarded("setfast_text", [&] {
        if (auto* label = HandleArg<TLabelNode>(L)) label->SetText(LuaArgText(L, 2));
    });
    return 0;
}

int l_GetFastText(lua_State* L) {
    const TLabelNode* label = nullptr;
    if (!Guarded("getfast_text", [&] { label = HandleArg<TLabelNode>(L); })) return 0;
    // nil means the handle names no label, which keeps that apart from a label whose text is
    // empty.
    if (label)
        PushText(L, label->GetText());
    else
        lua_pushnil(L);
    return 1;
}

int l_GetFastVisible(lua_State* L) {
    const TSensNode* node = nullptr;
    if (!Guarded("getfast_visible", [&] { node = HandleArg<TSensNode>(L); })) return 0;
    // A missing node gives nil and no report here, whereas get_visible reports it and returns
    // nothing.
    if (node)
        lua_pushnumber(L, node->Visible() ? 1 : 0);
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

// engine_Desktop, set and run share one handler. It sees only the arguments, not the name it was
// called by, so the three behave alike.
void RegisterToolsLuaFunctions() {
    AddMissingLuaFunctions({
        {"engine_Desktop", l_Desktop},
        {"set", l_Desktop},
        {"run", l_Desktop},
        {"get_hex", l_GetHex},
        {"get_visible", l_GetVisible},
        {"setfast_visible", l_SetFastVisible},
        {"setfast_text", l_SetFastText},
        {"getfast_text", l_GetFastText},
        {"getfast_visible", l_GetFastVisible},
        {"FirstTimeInit", l_FirstTimeInit},
        {"engine_GetLineWidth", l_GetLineWidth},
        {"engine_GetDirContent", l_GetDirContent},
        {"engine_CreateDir", l_CreateDir},
        {"engine_RemoveDir", l_RemoveDir},
        {"engine_GetIniParam", l_GetIniParam},
        {"engine_SetIniParam", l_SetIniParam},
        {"engine_AnsiStr2HexString", l_AnsiStr2HexString},
        {"engine_HexStr2AnsiString", l_HexStr2AnsiString},
        {"engine_UpperCase", l_UpperCase},
        {"engine_GetTime", l_GetTime},
        {"engine_EnableRender", l_EnableRender},
    });
}
