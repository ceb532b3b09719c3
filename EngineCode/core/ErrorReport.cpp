#include "core/ErrorReport.h"

#include <algorithm>
#include <cstdio>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/OSInfo.h"
#include "platform/win/Process.h"
#include "platform/win/SysInfo.h"
#include "platform/win/Text.h"

TConfigRecord g_Config;

ErrorReportSources& ReportSources() {
    static ErrorReportSources s;
    return s;
}

std::string ReportValueLine(const std::string& label, const std::string& value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-22s", label.c_str());
    return std::string(buf) + " : " + value + "\n";
}

std::string ReportTitle(const std::string& title) {
    return title + "\n" + std::string(title.size(), '-') + "\n";
}

uint32_t RatedCpuSpeed(const std::string& vendor, const std::string& name, uint32_t clockMhz) {
    if (platform::LowerAscii(vendor) != "authenticamd" || name.empty()) return clockMhz;
    std::string digits;
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == ' ') break;
        if (c >= '0' && c <= '9') digits.insert(digits.begin(), c);
    }
    if (digits.empty() || digits.size() > 9) return clockMhz;
    uint32_t v = static_cast<uint32_t>(std::stoul(digits));
    return v >= clockMhz ? v : clockMhz;
}

namespace {

std::string GeneralInfo() {
    std::string version = "Unknow";
    if (ReportSources().buildVersion) version = ReportSources().buildVersion();
    return ReportTitle("General Info") + ReportValueLine("Application", "zorv") +
           ReportValueLine("Version", version) + "\n";
}

std::string ErrorTextLines() {
    std::string s;
    if (!HasErrorTexts())
        s += ReportValueLine("ErrorText", "Warning Error Is Unknown. This should never happen....");
    for (const std::string& t : ErrorReportTexts())
        s += ReportValueLine("ErrorText", t);
    return s + "\n";
}

std::string ParamLines() {
    const auto& args = platform::CommandLine();
    std::string joined;
    for (size_t i = 1; i < args.size(); ++i) {
        if (i > 1) joined += ' ';
        joined += platform::UpperAscii(args[i]);
    }
    const size_t count = args.empty() ? 0 : args.size() - 1;
    return ReportValueLine("Params", joined) +
           ReportValueLine("ParamCount", std::to_string(count)) + "\n";
}

std::string LuaDebug() {
    // lines: Source, What, Name, NameWhat, LineDefined, CurrentLine; an empty
    // text leaves its line out (the two numbers are always written).
    static const char* labels[6] = {"Source",   "What",        "Name",
                                    "NameWhat", "LineDefined", "CurrentLine"};
    std::string s = ReportTitle("LUA Debug");
    for (int level = 3; level >= 0; --level) {
        std::string lines[6];
        if (!ReportSources().luaLevel || !ReportSources().luaLevel(level, lines)) continue;
        for (int i = 0; i < 6; ++i) {
            if (lines[i].empty() && i < 4) continue;
            std::string label = i == 0 ? "Debug " + std::to_string(level) : "";
            s += ReportValueLine(label, std::string(labels[i]) + ": " + lines[i] + " ");
        }
    }
    return s + "\n";
}

std::string WindowsInfoSection() {
    const WindowsInfo v = TOSInfo::CurrentInfo();
    return ReportTitle("Windows Info") + ReportValueLine("Product", v.product) +
           ReportValueLine("Win32MajorVersion", v.win32MajorVersion) +
           ReportValueLine("Win32MinorVersion", v.win32MinorVersion) +
           ReportValueLine("BuildNumber", v.buildNumber) +
           ReportValueLine("ServicePack", v.servicePack) +
           ReportValueLine("ServicePackMajor", v.servicePackMajor) +
           ReportValueLine("ServicePackMinor", v.servicePackMinor) + "\n";
}

std::string HardwareInfo() {
    std::string s = ReportTitle("Hardware Info");
    const platform::MemoryStatus mem = platform::ReadMemoryStatus();
    s += ReportValueLine("Physical Memory", std::to_string(mem.totalPhysKB / 1024 + 1) + "MB");
    const platform::CpuInfo cpu = platform::ReadCpuInfo();
    if (cpu.ok) {
        s += ReportValueLine("CPU Name", cpu.name);
        s += ReportValueLine("CPU Clock", std::to_string(cpu.mhz) + "Mhz");
        const uint32_t rated = RatedCpuSpeed(cpu.vendor, cpu.name, cpu.mhz);
        if (rated != cpu.mhz) s += ReportValueLine("CPU Speed", std::to_string(rated) + "Mhz");
    } else {
        for (const char* l : {"CPU Name", "CPU Clock", "CPU Speed"})
            s += ReportValueLine(l, "Error Obtaining Information");
    }
    const uint32_t ms = ReportSources().cpuMeasureMs;
    const uint32_t actual = std::max(platform::MeasureCpuMhz(ms), platform::MeasureCpuMhz(ms));
    s += ReportValueLine("\"Actual\" CPU Speed", std::to_string(actual) + "Mhz");
    s += ReportValueLine("VideoCard", g_Config.AdapterDescription());
    s += ReportValueLine("Resolution", std::to_string(g_Config.U32(TConfigRecord::kWidth)) + "x" +
                                           std::to_string(g_Config.U32(TConfigRecord::kHeight)));
    return s;
}

} // namespace

std::string BuildErrorReport() {
    std::string text = GeneralInfo() + ErrorTextLines() + ParamLines() + LuaDebug() +
                       WindowsInfoSection() + HardwareInfo();
    return platform::Cp1251ToUtf8(text);
}
