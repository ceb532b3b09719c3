/*
 * Lets scripts read and change the game tree. A handler turns its arguments into text, does its
 * C++ work inside Guard, which reports faults and stores a Result in a shared slot, and then has
 * Push hand that slot to Lua. This order keeps Lua calls that may raise an error out of frames
 * holding C++ objects, whose destructors a jump out of the frame could skip. engine_Execute goes
 * another way: the node itself reads the stack and pushes its results.
 */
#include "core/TreeLuaFunctions.h"

#include <stdexcept>
#include <vector>

#include "core/BaseGameObject.h"
#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ObjManagersManager.h"
#include "core/Routines.h"
#include "platform/win/Text.h"

extern "C" {
#include <lua.h>
}

namespace {

// A stale or forged reference: reported with its own text.
class EBadReference : public EEngineFault {
public:
    using EEngineFault::EEngineFault;
};

// Arguments are made text first (LuaArgsToText, in the handler's own frame),
// so reading them afterwards cannot raise a Lua error.
std::string Arg(lua_State* L, int i) {
    return LuaArgText(L, i);
}

// An empty text counts as not given, so a script can pass "" as the class and still name a
// template after it.
bool HasArg(lua_State* L, int i) {
    return lua_gettop(L) >= i && !Arg(L, i).empty();
}

TBaseGameObject* NodeOrRoot(const std::string& path) {
    return FindByPath(path); // the root for an empty path
}

TBaseGameObject* NodeByRef(const std::string& text, const std::string& context) {
    const int32_t ref = brels2i(text, context);
    // 0 names no object: the text was empty or no number (brels2i reported it).
    if (ref == 0) throw EEngineFault(context + " no reference");
    // The signed number is looked up in its unsigned form, and the report below prints that form
    // too: -1 would appear as 4294967295.
    TEngineObject* obj = ObjectRegistry::Find(static_cast<uint32_t>(ref));
    if (!obj)
        throw EBadReference("Invalid object reference: " +
                            std::to_string(static_cast<uint32_t>(ref)) + " " + context);
    auto* node = dynamic_cast<TBaseGameObject*>(obj);
    if (!node) throw EEngineFault(context + " not a tree object: " + text);
    return node;
}

// What a handler hands back to Lua.
struct Result {
    // Tells Push which field to read; the default None gives the script no value.
    enum Kind { None, Text, Number } kind = None;
    std::string text;
    double number = 0;
    static Result Str(std::string s) { return {Text, std::move(s), 0}; }
    static Result Num(double v) { return {Number, {}, v}; }
};

// The result of the handler that finished last. It lives outside the
// handlers' frames, so that pushing it (which may raise a Lua error) happens
// in a frame holding no C++ objects. Handlers run inside other handlers (a
// loadData script calls engine_AddVar), but each sets it only as it returns.
Result& Out() {
    static Result* r = new Result(); // lives until the process ends
    return *r;
}

// Runs the C++ work of a handler; a fault is reported with the handler's text.
template <class Work> void Guard(const char* faultText, Work&& work) {
    // Local while the work runs, because a nested handler writes the shared slot. If the work
    // throws, it stays None and the script gets nothing back.
    Result r;
    try {
        r = work();
    } catch (const EBadReference& e) {
        ReportError(e.what(), "mhl");
    } catch (const ETreeTooDeep& e) {
        ReportError(std::string(faultText) + ": " + e.what(), "mhl");
    } catch (...) {
        // Any other exception is reported by the handler's text alone; the message it carries does
        // not reach the report.
        ReportError(faultText, "mhl");
    }
    // Done after a fault as well, otherwise Push would return the result of an earlier handler.
    Out() = std::move(r);
}

// Holds only a reference, so a Lua error raised by a push skips no destructor here. The return
// value is the number of results Lua takes from the stack, and the explicit length lets a text
// contain zero bytes.
int Push(lua_State* L) {
    const Result& r = Out();
    switch (r.kind) {
    case Result::Text:
        lua_pushlstring(L, r.text.data(), r.text.size());
        return 1;
    case Result::Number:
        lua_pushnumber(L, r.number);
        return 1;
    default:
        return 0;
    }
}

// The class named in argument 3 wins, then the class the parent sets for its children, then the
// plain tree object. An unknown name is a fault and does not fall back to the other two.
const TClassInfo* ClassFor(lua_State* L, TBaseGameObject* parent) {
    if (HasArg(L, 3)) {
        const TClassInfo* cls = ClassManager().GetClass(Arg(L, 3));
        if (!cls) throw EEngineFault("unknown class"); // reported by the registry
        return cls;
    }
    if (parent->ChildClass()) return parent->ChildClass();
    return &TBaseGameObject::StaticClass();
}

// Runs when the node already exists, so a fault in finding or copying the template is reported but
// does not take the node away.
void CopyTemplate(lua_State* L, TBaseGameObject* node) {
    if (HasArg(L, 4)) FindByPath(Arg(L, 4))->CopyTo(node);
}

// Arguments: the parent's path (empty for the root), the new name, and optionally a class and the
// path of a template.
int l_AddVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_AddVar error: AV", [L] {
        TBaseGameObject* parent = NodeOrRoot(Arg(L, 1));
        const TClassInfo* cls = ClassFor(L, parent);
        TBaseGameObject* node = CreateGameObject(*cls, Arg(L, 2), parent);
        CopyTemplate(L, node);
        return Result{};
    });
    return Push(L);
}

// Takes the arguments of l_AddVar, but gets the node from a pool, so name and parent are set by
// Init instead of at creation.
int l_AddCashedVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_AddCashedVar error: AV", [L] {
        TBaseGameObject* parent = NodeOrRoot(Arg(L, 1));
        const TClassInfo* cls = ClassFor(L, parent);
        TObjManagersManager* goman = ObjManagers();
        if (!goman) throw EEngineFault("no pool manager");
        TBaseGameObject* node = goman->GetObject(*cls);
        // Covers Init alone: the object has left its pool but is not yet set up, and nobody else
        // would hand it back. The rethrow lets Guard report the fault.
        try {
            node->Init(Arg(L, 2), parent);
        } catch (...) {
            node->Free(); // back to its pool
            throw;
        }
        CopyTemplate(L, node);
        return Result{};
    });
    return Push(L);
}

int l_DelVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_DelVar error: AV", [L] {
        FindByPath(Arg(L, 1))->Delete();
        return Result{};
    });
    return Push(L);
}

int l_IsVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_IsVar error: AV", [L] {
        TBaseGameObject* node = FindByPathOrNil(Arg(L, 1));
        // A node can still be found after it was marked as deleted, and then counts as absent. The
        // answer is a number, and Lua treats 0 as true, so a script has to compare it with 1.
        return Result::Num(node && !node->Deleted() ? 1 : 0);
    });
    return Push(L);
}

int l_SetVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetVar error: AV", [L] {
        // The count must match exactly, so a call without a value changes nothing instead of
        // writing an empty text.
        if (lua_gettop(L) != 2) {
            ReportError("engine_SetVar error: lua_gettop(L)<>2", "mhl");
            return Result{};
        }
        FindByPath(Arg(L, 1))->stringUpdate(Arg(L, 2));
        return Result{};
    });
    return Push(L);
}

int l_GetVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_GetVar error: AV", [L] {
        const std::string path = Arg(L, 1);
        TBaseGameObject* node = FindByPathOrNil(path);
        // The lookup that allows nil lets the report name the path. The script gets no value,
        // which an assignment turns into nil.
        if (!node) {
            ReportError(Cp("engine_GetVar error: элемента ") + path + Cp(" не существует"), "mhl");
            return Result{};
        }
        return Result::Str(node->stringValue());
    });
    return Push(L);
}

int l_GetHex(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_GetHex error: AV", [L] { return Result::Str(ObjToStr(FindByPath(Arg(L, 1)))); });
    return Push(L);
}

// Takes a reference such as l_GetHex returns, not a path; l_GetId does the same.
int l_GetPath(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_GetPath error: AV",
          [L] { return Result::Str(NodeByRef(Arg(L, 1), "engine_GetPath error:")->GetPath()); });
    return Push(L);
}

int l_GetId(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_GetId error: AV",
          [L] { return Result::Str(NodeByRef(Arg(L, 1), "engine_GetId error:")->Name()); });
    return Push(L);
}

int l_SetParent(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SetParent error: AV", [L] {
        TBaseGameObject* node = FindByPath(Arg(L, 1));
        // An empty second argument moves the node directly under the root.
        node->SetParent(NodeOrRoot(Arg(L, 2)));
        return Result{};
    });
    return Push(L);
}

int l_GetTable(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_GetTable error: AV",
          [L] { return Result::Str(TreeChildTable(FindByPath(Arg(L, 1)))); });
    return Push(L);
}

int l_SpawnVar(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SpawnVar error: AV", [L] {
        TBaseGameObject* pattern = FindByPath(Arg(L, 1));
        TBaseGameObject* parent = NodeOrRoot(Arg(L, 2));
        void* out = nullptr;
        // Asking for the interface comes before the cast, since a void pointer may only be cast
        // back to the type it was stored as.
        if (pattern->QueryInterface(IID_IGameObjectPattern, &out) != S_OK)
            throw EEngineFault("not a pattern: " + pattern->GetDebugPath());
        static_cast<IGameObjectPattern*>(out)->Spawn(Arg(L, 3), parent);
        return Result{};
    });
    return Push(L);
}

int l_SaveToFile(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_SaveToFile error: AV", [L] {
        FindByPath(Arg(L, 1))->SaveToFile(Arg(L, 2));
        return Result{};
    });
    return Push(L);
}

int l_LoadFromFile(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_LoadFromFile error: AV", [L] {
        FindByPath(Arg(L, 1))->LoadFromFile(Arg(L, 2));
        return Result{};
    });
    return Push(L);
}

// Resolves the path and leaves the meaning of argument 2 to the node, as do the save, load and
// l_UpdateToEngine handlers.
int l_UpdateToScript(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_UpdateToScript error: AV", [L] {
        FindByPath(Arg(L, 1))->UpdateToScript(Arg(L, 2));
        return Result{};
    });
    return Push(L);
}

int l_UpdateToEngine(lua_State* L) {
    LuaArgsToText(L);
    Guard("engine_UpdateToEngine error: AV", [L] {
        FindByPath(Arg(L, 1))->UpdateToEngine(Arg(L, 2));
        return Result{};
    });
    return Push(L);
}

// The node for engine_Execute, or nil (reported).
TBaseGameObject* ExecuteTarget(lua_State* L) {
    // Set from inside the lambda, whose own return value has to be a Result; it stays nil when the
    // lookup throws.
    TBaseGameObject* node = nullptr;
    Guard("engine_Execute error: AV", [L, &node] {
        const std::string path = Arg(L, 1);
        node = FindByPathOrNil(path);
        if (!node)
            ReportError(Cp("engine_Execute error: элемента ") + path + Cp(" не существует"), "mhl");
        return Result{};
    });
    return node;
}

int l_Execute(lua_State* L) {
    LuaArgsToText(L);
    // The lookup sits in its own function so that its path string is gone before the node starts
    // working on the Lua stack.
    TBaseGameObject* node = ExecuteTarget(L);
    if (!node) return 0;
    // The node reads its own arguments and pushes its own results.
    int results = 0;
    try {
        results = node->Execute(L);
    } catch (...) {
        ReportError("engine_Execute error: AV", "mhl");
        // Lua takes only as many values as the handler returns, so anything the node pushed before
        // the fault is ignored.
        results = 0;
    }
    return results;
}

} // namespace

// Children "a" and "b" give {[[a]],[[b]],}, where Lua allows the last comma; a node without a
// child list gives {}.
std::string TreeChildTable(const TBaseGameObject* node) {
    std::string out = "{";
    if (const std::vector<TBaseGameObject*>* list = node->ChildList())
        for (const TBaseGameObject* c : *list)
            if (c) out += LuaLongBracket(c->Name()) + ",";
    return out + "}";
}

void RegisterTreeLuaFunctions() {
    // The handlers are local to this unit and reach scripts only through this table, so a new one
    // needs an entry here.
    static const LuaFunctionEntry handlers[] = {
        {"engine_SetVar", l_SetVar},
        {"engine_GetVar", l_GetVar},
        {"engine_AddVar", l_AddVar},
        {"engine_AddCashedVar", l_AddCashedVar},
        {"engine_SpawnVar", l_SpawnVar},
        {"engine_UpdateToScript", l_UpdateToScript},
        {"engine_UpdateToEngine", l_UpdateToEngine},
        {"engine_SaveToFile", l_SaveToFile},
        {"engine_LoadFromFile", l_LoadFromFile},
        {"engine_DelVar", l_DelVar},
        {"engine_IsVar", l_IsVar},
        {"engine_Execute", l_Execute},
        {"engine_SetParent", l_SetParent},
        {"engine_GetHex", l_GetHex},
        {"engine_GetPath", l_GetPath},
        {"engine_GetId", l_GetId},
        {"engine_GetTable", l_GetTable},
    };
    // A handler provided for one of these names already (a test's own) stays.
    AddMissingLuaFunctions({std::begin(handlers), std::end(handlers)});
}
