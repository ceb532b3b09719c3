#include "core/GameObjectParams.h"

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Routines.h"
#include "platform/win/Text.h"

ZORV_DEFINE_CLASS(TGameObjectBaseParam, TBaseGameObject)
ZORV_DEFINE_CLASS(TGameObjectStringParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectIntParam, TGameObjectBaseParam)
ZORV_DEFINE_CLASS(TGameObjectMethodParam, TBaseGameObject)

namespace {
TLuaMachine& Lua() {
    TLuaMachine* m = LuaMachine();
    if (!m) throw EEngineFault("The Lua machine is not running");
    return *m;
}

// The destination of a value copy must hold the same kind of value.
template <class T> T* SameKind(TBaseGameObject* dest, const TBaseGameObject* src) {
    auto* d = dynamic_cast<T*>(dest);
    if (!d)
        throw EEngineFault(std::string(src->ClassName()) +
                           ".CopyTo: " + (dest ? dest->GetDebugPath() : std::string("nil")) +
                           " is a " + (dest ? dest->ClassName() : "nil"));
    return d;
}

[[maybe_unused]] const bool registered = (RegisterParamClasses(), true);
} // namespace

void RegisterParamClasses() {
    ClassManager().RegisterClass(TGameObjectStringParam::StaticClass());
    ClassManager().RegisterClass(TGameObjectIntParam::StaticClass());
}

void TGameObjectBaseParam::UpdateToEngine(const std::string& luaName) {
    stringUpdate(script_GetVar(luaName));
}

// --- Text ------------------------------------------------------------------

TGameObjectStringParam::TGameObjectStringParam(const std::string& name, TBaseGameObject* parent,
                                               const std::string& value) {
    TGameObjectStringParam::Create(name, parent);
    value_ = value;
}

void TGameObjectStringParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Create(name, parent);
    value_.clear();
}

void TGameObjectStringParam::CreateEmpty() {
    TGameObjectBaseParam::CreateEmpty();
    value_.clear();
}

void TGameObjectStringParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Init(name, parent);
    value_.clear();
}

void TGameObjectStringParam::UpdateToScript(const std::string& luaName) {
    // A long bracket keeps its text as written except carriage returns (Lua
    // reads every line end as "\n") and zero bytes (which end the command):
    // such texts go as quoted strings.
    const bool exact = value_.find_first_of(std::string("\r\0", 2)) == std::string::npos;
    Lua().RunCommand(luaName + "=" + (exact ? LuaLongBracket(value_) : LuaQuote(value_)));
}

void TGameObjectStringParam::CopyTo(TBaseGameObject* dest) {
    SameKind<TGameObjectStringParam>(dest, this)->value_ = value_;
}

// --- Integer ---------------------------------------------------------------

TGameObjectIntParam::TGameObjectIntParam(const std::string& name, TBaseGameObject* parent,
                                         int32_t value) {
    TGameObjectIntParam::Create(name, parent);
    value_ = value;
}

void TGameObjectIntParam::Create(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Create(name, parent);
    value_ = 0;
}

void TGameObjectIntParam::CreateEmpty() {
    TGameObjectBaseParam::CreateEmpty();
    value_ = 0;
}

void TGameObjectIntParam::Init(const std::string& name, TBaseGameObject* parent) {
    TGameObjectBaseParam::Init(name, parent);
    value_ = 0;
}

void TGameObjectIntParam::stringUpdate(const std::string& text) {
    setValue(brels2i(text, "TGameObjectIntParam.stringUpdate error " + GetDebugPath()));
}

void TGameObjectIntParam::UpdateToScript(const std::string& luaName) {
    Lua().RunCommand(luaName + "=" + LuaQuote(std::to_string(value_)));
}

void TGameObjectIntParam::CopyTo(TBaseGameObject* dest) {
    SameKind<TGameObjectIntParam>(dest, this)->setValue(value_);
}

// --- Method ----------------------------------------------------------------

int TGameObjectMethodParam::Execute(lua_State*) {
    if (!method_) {
        ReportError(platform::Utf8ToCp1251("TGameObjectMethodParam.Execute error: обьекту ") +
                        GetDebugPath() +
                        platform::Utf8ToCp1251(" не назначена исполняеммая процедура"),
                    "mhl");
        return 0;
    }
    method_();
    return 0;
}
