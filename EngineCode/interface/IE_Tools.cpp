#include "interface/IE_Tools.h"

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_PolygonNode.h"
#include "interface/IE_SysColorTable.h"
#include "platform/win/Clock.h"

namespace {
bool timeWarp = false;
std::string buildVersion = "Unknow";
int fps = 0, framesThisSecond = 0;
uint32_t secondStart = 0;
// The interface tools' state for the nodes.
struct NodeTools {
    THashEngine cache;
    int32_t dumpFilter = dfAll;
    std::string currentNode;
    uint32_t deskTopRef = 0;
};
NodeTools& Tools() {
    static NodeTools* t = new NodeTools(); // nodes freed at exit still leave the cache
    return *t;
}
} // namespace

void CreateInterfaceObjects() {
    CreateSysColorTable();
    Tools() = NodeTools();
    ICursor().Reset();
    CursorSequencer().Reset();
    // Every interface node class that scripts may name.
    static const TClassInfo* const classes[] = {&THotKeyNode::StaticClass(),
                                                &TImageNode::StaticClass()};
    for (const TClassInfo* cls : classes)
        ClassManager().RegisterClass(*cls);
    // The head-up display units that register their own classes.
    RegisterIndicatorClasses();
}

void TiTools::Error(const std::string& message, int level) {
    Tools().dumpFilter = dfAll;
    WriteTreeDump(DeskTopNode(), DumpFilterWord(dfAll));
    ReportError(message, level == 2 ? "mh" : "m");
}

void TiTools::SetDeskTopNode(TSimpleNode* node) {
    Tools().deskTopRef = node ? node->Ref() : 0;
}
TSimpleNode* TiTools::DeskTopNode() {
    const uint32_t ref = Tools().deskTopRef;
    return ref ? dynamic_cast<TSimpleNode*>(ObjectRegistry::Find(ref)) : nullptr;
}
THashEngine& TiTools::Cache() {
    return Tools().cache;
}
int32_t TiTools::DumpFilter() {
    return Tools().dumpFilter;
}
void TiTools::SetDumpFilter(int32_t filter) {
    Tools().dumpFilter = filter;
}

void TiTools::RunNodeScript(const std::string& nodeName, const std::string& text) {
    Tools().currentNode = nodeName;
    TLuaMachine* lua = LuaMachine();
    if (!lua || !lua->State()) return;
    lua_State* L = lua->State();
    lua_pushlstring(L, nodeName.data(), nodeName.size());
    lua_setglobal(L, "slf");
    lua->RunCommand(text);
}
const std::string& TiTools::CurrentNodeName() {
    return Tools().currentNode;
}

uint8_t TiTools::GetModifiers() {
    const auto* desk = dynamic_cast<const TScriptNode*>(DeskTopNode());
    return desk ? desk->Modifiers() : 0;
}
bool TiTools::IsDoubleClick() {
    return DeskTop() && DeskTop()->DoubleClick();
}

void TiTools::FrameStep(float& ms) {
    ++framesThisSecond;
    const uint32_t now = platform::Clock().TickCount();
    if (now - secondStart >= 1000) {
        fps = framesThisSecond;
        framesThisSecond = 0;
        secondStart = now;
    }
    if (timeWarp) {
        const float maxlag = static_cast<float>(VarList("ie").Get("maxlag").AsInt());
        if (ms > maxlag) ms = maxlag;
    }
}

bool TiTools::TimeWarp() {
    return timeWarp;
}
void TiTools::SetTimeWarp(bool on) {
    timeWarp = on;
}
std::string TiTools::GetBuildVersion() {
    return buildVersion;
}
void TiTools::ReadBuildVersion() {
    buildVersion = ZORV_BUILD_VERSION;
}
int TiTools::FramesPerSecond() {
    return fps;
}
