/*
 * Keeps the interface's shared state in one record and serves it through static functions, next to
 * start-up and thin wrappers for Lua, error reports and text widths. CreateInterfaceObjects comes
 * first, since it replaces the whole record and then registers the node classes scripts may name.
 * FrameStep then takes each frame's time, updates the frame counters and may shorten the time in
 * place for its caller. The desktop is kept as a registry number and looked up again on use, so
 * modifiers and texture counts are 0 without one. Texture figures stand still between counts.
 */
#include "interface/IE_Tools.h"

#include <unordered_set>

#include "core/ClassManager.h"
#include "core/Errors.h"
#include "core/LuaMachine.h"
#include "core/VarManager.h"
#include "interface/IE_AHLayer.h"
#include "interface/IE_AHSelector.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudLabels.h"
#include "interface/IE_Indicator.h"
#include "interface/IE_LabelNode.h"
#include "interface/IE_MovingNode.h"
#include "interface/IE_Radar.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Variator.h"
#include "interface/IE_ViewportNode.h"
#include "platform/win/Clock.h"
#include "render/RE_TextureManager.h"

namespace {
// The interface tools' state, as start-up makes it.
struct NodeTools {
    std::string buildVersion = "Unknow";
    uint8_t timeWarp = 1;
    int32_t maxLag = 1000;
    std::string currentNode;
    int32_t dumpFilter = dfAll;
    // The running window of just over a second.
    int32_t frameCount = 0;
    // Milliseconds in the running window, summed before any clamp.
    float timeTotal = 0;
    int32_t fps = 0;
    int64_t textureMemory = 0;
    int32_t textureCount = 0;
    // Milliseconds cut so far in the running window, and those of the last finished one.
    int32_t timeCut = 0, lastTimeCut = 0;
    int32_t duplicateTextures = 0;
    bool videoFinished = false;
    THashEngine cache;
    // Registry number of the desktop, 0 for none. A number, unlike a pointer, can be checked with
    // the registry at each use.
    uint32_t deskTopRef = 0;
};
NodeTools& Tools() {
    static NodeTools* t = new NodeTools(); // nodes freed at exit still leave the cache
    return *t;
}
} // namespace

void CreateInterfaceObjects() {
    CreateSysColorTable();
    // Assigning in place resets the cache, desktop reference, lag limit and counters together, so
    // set those after this call. A reference got earlier from Cache() still points at the same
    // object.
    Tools() = NodeTools();
    ICursor().Reset();
    CursorSequencer().Reset();
    ResetShipController();
    // Every interface node class that scripts may name.
    static const TClassInfo* const classes[] = {
        &THotKeyNode::StaticClass(), &TImageNode::StaticClass(), &TAHLayer::StaticClass(),
        &TLabelNode::StaticClass(), &TEditNode::StaticClass(), &TMegaButton::StaticClass(),
        &TTestPoint::StaticClass(),
        // The head-up display classes of the start-up's own list.
        &TGameTimer::StaticClass(), &TNoiseGenerator::StaticClass()};
    for (const TClassInfo* cls : classes)
        ClassManager().RegisterClass(*cls);
    // The head-up display units that register their own classes.
    RegisterIndicatorClasses();
    RegisterMarkerClasses();
    RegisterMovingNodeClass();
    RegisterRadarClasses();
    size_t count = 0;
    // The call fills count, so the loop below must come after it.
    const TClassInfo* const* variators = VariatorClasses(count);
    for (size_t i = 0; i < count; ++i)
        ClassManager().RegisterClass(*variators[i]);
    RegisterViewportClasses();
    RegisterHudLabelClasses();
    RegisterHudBarClasses();
}

void TiTools::Error(const std::string& message, int level) {
    // The reset outlasts this call: the filter stays at "ALL" until SetDumpFilter changes it.
    Tools().dumpFilter = dfAll;
    WriteTreeDump(DeskTopNode(), DumpFilterWord(dfAll));
    ReportError(message, level == 2 ? "mh" : "m");
}

void TiTools::SetDeskTopNode(TSimpleNode* node) {
    Tools().deskTopRef = node ? node->Ref() : 0;
}
TSimpleNode* TiTools::DeskTopNode() {
    const uint32_t ref = Tools().deskTopRef;
    return ref ? KeptCast<TSimpleNode>(ObjectRegistry::Find(ref)) : nullptr;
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
    // Stored before the Lua check, so CurrentNodeName gives this node even when nothing could run.
    // It is not put back afterwards: a script that runs another node's script leaves the inner
    // name here, and likewise in slf.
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
    // A desktop that is not a TScriptNode answers 0, just like none.
    const auto* desk = dynamic_cast<const TScriptNode*>(DeskTopNode());
    return desk ? desk->Modifiers() : 0;
}
bool TiTools::IsDoubleClick() {
    return DeskTop() && DeskTop()->DoubleClick();
}

void TiTools::FrameStep(float& ms) {
    NodeTools& t = Tools();
    ++t.frameCount;
    t.timeTotal += ms;
    // With steady 16 ms frames the 62nd brings the sum to 992 and the 63rd to 1008, which closes
    // the window with fps 63. The 8 ms over are dropped, not carried on.
    if (t.timeTotal > 1000) {
        t.fps = t.frameCount;
        t.lastTimeCut = t.timeCut;
        t.frameCount = 0;
        t.timeTotal = 0;
        t.timeCut = 0;
    }
    const float maxLag = static_cast<float>(t.maxLag);
    if (t.timeWarp && ms > maxLag) {
        // Runs after the window may have closed, so the closing frame's cut counts for the next
        // window. With a limit of 1000, a frame of 2500 ms closes the window, books 1500 in the
        // new one and goes on as 1000. Fractions of a millisecond are dropped from the count.
        t.timeCut += static_cast<int32_t>(ms - maxLag);
        ms = maxLag;
    }
}

bool TiTools::TimeWarp() {
    return Tools().timeWarp != 0;
}
void TiTools::SetTimeWarp(bool on) {
    Tools().timeWarp = on ? 1 : 0;
}
int32_t TiTools::MaxLag() {
    return Tools().maxLag;
}
void TiTools::SetMaxLag(int32_t ms) {
    Tools().maxLag = ms;
}
int TiTools::FramesPerSecond() {
    return Tools().fps;
}
int32_t TiTools::LastTimeCut() {
    return Tools().lastTimeCut;
}
std::string TiTools::GetBuildVersion() {
    return Tools().buildVersion;
}
void TiTools::ReadBuildVersion() {
#ifdef ZORV_BUILD_VERSION
    Tools().buildVersion = ZORV_BUILD_VERSION;
#else
    Tools().buildVersion.clear();
#endif
}

void TiTools::SoundError(const std::string& message) {
    ReportError(message, "");
}
void TiTools::RunLua(const std::string& text) {
    // Leaves slf and the current node name as they were, so the text sees the slf of the last node
    // script.
    if (TLuaMachine* lua = LuaMachine()) lua->RunCommand(text);
}
int32_t TiTools::GetTextWidth(const std::string& text, float size) {
    return TextLayer() ? static_cast<int32_t>(TextLayer()->GetLineWidth(text, size)) : 0;
}

bool TiTools::VideoFinished() {
    return Tools().videoFinished;
}
void TiTools::SetVideoFinished(bool finished) {
    Tools().videoFinished = finished;
}

namespace {
// Walks the tree depth first; node must not be null. Textures are told apart by pointer, so two
// objects with equal pictures both count.
void CountTextures(TSimpleNode* node, std::unordered_set<IBrelTexture*>& seen, int64_t& bits,
                   int32_t& duplicates) {
    if (auto* image = dynamic_cast<TImageNode*>(node); image && image->Texture()) {
        IBrelTexture* tex = image->Texture();
        if (seen.insert(tex).second) {
            const D3DSURFACE_DESC* d = tex->GetSurfaceDesc();
            // Widening before the product matters: 8192 x 8192 x 32 is already 2^31, one more than
            // an int32_t holds. A texture without a description adds no bits but still counts as
            // seen.
            if (d) bits += int64_t(d->Width) * int64_t(d->Height) * 32;
        } else {
            // Counts nodes, not textures: three nodes sharing one texture give one distinct
            // texture and two duplicates.
            ++duplicates;
        }
    }
    for (int i = 0; i < node->ChildCount(); ++i)
        CountTextures(node->GetChild(i), seen, bits, duplicates);
}
} // namespace

int64_t TiTools::CountTextureMemory() {
    std::unordered_set<IBrelTexture*> seen;
    int64_t bits = 0;
    int32_t duplicates = 0;
    if (TSimpleNode* root = DeskTopNode()) CountTextures(root, seen, bits, duplicates);
    // Both counts are stored on a direct call too, while the byte total is only returned;
    // RefreshTextureMemory stores all three.
    Tools().textureCount = static_cast<int32_t>(seen.size());
    Tools().duplicateTextures = duplicates;
    // Bits to bytes: one 256 x 128 texture gives 1048576 bits, so 131072 bytes.
    return bits / 8;
}
void TiTools::RefreshTextureMemory() {
    Tools().textureMemory = CountTextureMemory();
}
int64_t TiTools::TextureMemory() {
    return Tools().textureMemory;
}
int32_t TiTools::TextureCount() {
    return Tools().textureCount;
}
int32_t TiTools::DuplicateTextures() {
    return Tools().duplicateTextures;
}
