// The text of the crash report: general information, the gathered error
// texts, the command line, the Lua stack, the system and the hardware.
#pragma once
#include <functional>
#include <string>

// The whole report as written for people (UTF-8).
std::string BuildErrorReport();

// Sources of the report that live above the core, set at start-up.
struct ErrorReportSources {
    std::function<std::string()> buildVersion; // the interface tools' build version text
    std::function<bool(int level, std::string lines[6])> luaLevel; // see LuaStackLines
    uint32_t cpuMeasureMs = 500; // length of one processor-speed measurement
};
ErrorReportSources& ReportSources();

// "%-22s : %s"
std::string ReportValueLine(const std::string& label, const std::string& value);
// The title and a line of hyphens of its length.
std::string ReportTitle(const std::string& title);

// The rated processor speed: for an AMD processor with a name, the digits at
// the end of the name when they are not below the clock; otherwise the clock.
uint32_t RatedCpuSpeed(const std::string& vendor, const std::string& name, uint32_t clockMhz);
