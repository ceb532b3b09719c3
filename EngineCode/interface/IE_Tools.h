// The interface tools the core calls: interface start-up, the frame step, the
// build version, the console file runner; and what the
// interface nodes share: the name cache, the dump filter, node scripts and
// the interface error report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TSimpleNode;
class THashEngine;

// Creates the interface start-up objects: the colour table and the interface
// tools' state, and registers the interface node classes by name.
void CreateInterfaceObjects();
// Hands the general interface Lua functions (engine_GetDirContent,
// engine_UpperCase, engine_GetTime, ...) to the Lua machine; call before
// LUA_Init.
void RegisterToolsLuaFunctions();

class TiTools {
public:
    // The interface error report: a full tree dump ("ALL", the dump filter
    // reset to it), then the message to the error router, "mh" at level 2
    // and "m" at level 1.
    static void Error(const std::string& message, int level);
    // The root of the interface tree (the desktop), which dumps and the
    // modifier state come from; held by its reference number.
    static void SetDeskTopNode(TSimpleNode* node);
    static TSimpleNode* DeskTopNode();
    // The cache of the desktop's named lookups.
    static THashEngine& Cache();
    // 0 "ALL" to 6 "TICK": which nodes a tree dump writes.
    static int32_t DumpFilter();
    static void SetDumpFilter(int32_t filter);
    // Sets the Lua global slf to the node's name, then runs the text.
    static void RunNodeScript(const std::string& nodeName, const std::string& text);
    // Runs one command of the desktop language (the words of one
    // engine_Desktop call). A node that cannot be found is reported at
    // level 1 and sets `failed`; a fault while the command runs is reported
    // with the command's first word.
    static void RunScript(const std::vector<std::string>& words, bool& failed);
    // The node whose script was started last.
    static const std::string& CurrentNodeName();
    // The desktop's modifier bits (those of its hot key); 0 without a desktop.
    static uint8_t GetModifiers();
    // The desktop's double-click flag.
    static bool IsDoubleClick();

    // Counts the frame into the running window of just over a second (the
    // unclamped time counts), then, while time warp is on, cuts a frame
    // longer than maxlag down to it, adding the cut to the window's time cut.
    static void FrameStep(float& ms);
    // On after start-up; off while a video plays.
    static bool TimeWarp();
    static void SetTimeWarp(bool on);
    // 1000 after start-up; the desktop loads the engine variable "maxlag".
    static int32_t MaxLag();
    static void SetMaxLag(int32_t ms);
    // The frame count of the last finished window, and its time cut.
    static int FramesPerSecond();
    static int32_t LastTimeCut();

    // "Unknow" until ReadBuildVersion, which takes the build's version text
    // (empty for a build without one).
    static std::string GetBuildVersion();
    static void ReadBuildVersion();

    // The error handler of the sound engine: the message goes to the error
    // log only.
    static void SoundError(const std::string& message);
    // Runs a Lua text (not on behalf of any node).
    static void RunLua(const std::string& text);
    // The text layer's width of the text at that size, truncated.
    static int32_t GetTextWidth(const std::string& text, float size);

    // Set when a video that does not loop has played to its end.
    static bool VideoFinished();
    static void SetVideoFinished(bool finished);

    // The bytes of the distinct textures of the image nodes under the
    // desktop (32 bits a pixel); counts the distinct textures and the nodes
    // that share one already counted.
    static int64_t CountTextureMemory();
    // Stores a fresh count.
    static void RefreshTextureMemory();
    static int64_t TextureMemory();
    static int32_t TextureCount();
    static int32_t DuplicateTextures();
};

// A script's handle of a node: "$" and the 8 upper-case hex digits of its
// registry number; "$00000000" for none.
std::string NodeHandle(const TSimpleNode* node);
// The node a handle names while it is a live node of the desktop tree, else
// null.
TSimpleNode* NodeOfHandle(const std::string& handle);
