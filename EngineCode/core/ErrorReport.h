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

// The crash report of a fatal signal. A signal handler may not build strings,
// allocate, open files by the resolver or format times, so everything the
// report needs is prepared while the game runs: the real folder and file
// name, the report's text before and after the error texts, the error texts
// as they gather. The handler then only writes those bytes with plain system
// calls, adds the signal's name and a backtrace, and ends the process. It runs
// on a stack of its own, so a stack overflow also leaves a report.
// Prepares (again) the parts of the report that change only at start-up: the
// file's folder and name, the general information, the parameters and the
// system. The hardware section, whose processor measurement takes a while, is
// made once in the background; a crash before it is ready leaves it out.
void PrepareCrashReport();
// Renders the gathered error texts into the prepared report (the error router
// calls it whenever a text is added).
void PrepareCrashReportTexts();
// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on its
// own signal stack.
void InstallFatalSignalHandlers();
// What the handler does for `sig`, minus ending the process: writes the
// prepared report with the signal's name and a backtrace. Returns the path
// written, or an empty text when no file could be made. Safe in a signal.
const char* WriteCrashReportForSignal(int sig);
