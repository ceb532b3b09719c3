// The interface tools the core calls: interface start-up, the frame step, the
// build version, the console file runner; and what the
// interface nodes share: the name cache, the dump filter, node scripts and
// the interface error report.
#pragma once
#include <cstdint>
#include <string>

class TSimpleNode;
class THashEngine;

// Creates the interface start-up objects: the colour table and the interface
// tools' state, and registers the interface node classes by name.
void CreateInterfaceObjects();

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
    // The node whose script was started last.
    static const std::string& CurrentNodeName();
    // The desktop's modifier bits (those of its hot key); 0 without a desktop.
    static uint8_t GetModifiers();
    // The desktop's double-click flag.
    static bool IsDoubleClick();

    // Counts frames per second and, while time warp is on, clamps the frame
    // time to the engine variable "maxlag".
    static void FrameStep(float& ms);
    static bool TimeWarp();
    static void SetTimeWarp(bool on);
    // "Unknow" until ReadBuildVersion.
    static std::string GetBuildVersion();
    static void ReadBuildVersion();
    static int FramesPerSecond();
};
