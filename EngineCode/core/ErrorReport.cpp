/*
 * Builds the crash report by two routes that share the section builders. BuildErrorReport makes
 * the whole text on demand, with the processor measurement, while the game can still allocate. For
 * a fatal signal, PrepareCrashReport and PrepareCrashReportTexts render the sections beforehand
 * into the block behind Crash(), and the handler only copies those bytes to a file. Preparation
 * therefore has to come before a signal, and a changed section must be prepared again to show up
 * in the signal's report.
 */
#include "core/ErrorReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/ConfigRecord.h"
#include "core/Errors.h"
#include "core/OSInfo.h"
#include "platform/win/Files.h"
#include "platform/win/Process.h"
#include "platform/win/SysInfo.h"
#include "platform/win/Text.h"

// Zero-filled until the record is loaded; a report made before that shows an empty video card and
// the resolution 0x0.
TConfigRecord g_Config;

ErrorReportSources& ReportSources() {
    static ErrorReportSources s;
    return s;
}

std::string ReportValueLine(const std::string& label, const std::string& value) {
    char buf[32];
    // The width pads short labels but cuts none; the buffer does, at 31 characters.
    std::snprintf(buf, sizeof buf, "%-22s", label.c_str());
    return std::string(buf) + " : " + value + "\n";
}

std::string ReportTitle(const std::string& title) {
    return title + "\n" + std::string(title.size(), '-') + "\n";
}

// Reads the name backwards to its last space and gathers the digits, skipping other characters.
// For "Model 2400+" at a clock of 2000 the "+" is skipped and 2400 is returned; at a clock of 2600
// the digits are below it, so 2600 is returned.
uint32_t RatedCpuSpeed(const std::string& vendor, const std::string& name, uint32_t clockMhz) {
    if (platform::LowerAscii(vendor) != "authenticamd" || name.empty()) return clockMhz;
    std::string digits;
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == ' ') break;
        if (c >= '0' && c <= '9') digits.insert(digits.begin(), c);
    }
    // Nine digits always fit in 32 bits, while ten might not, so longer numbers fall back to the
    // clock.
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
    // The first entry is left out of both the text and the count: three entries give two
    // parameters and ParamCount 2.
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
    // Goes from level 3 down to 0 and skips a level the source has no data for. Without a source
    // only the title is written.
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

// `measure` off leaves out the processor measurement, which takes a second.
std::string HardwareInfo(bool measure = true) {
    std::string s = ReportTitle("Hardware Info");
    const platform::MemoryStatus mem = platform::ReadMemoryStatus();
    // The division drops the fraction and the added one makes up for it: 2096640 KB is 2047.5 MB,
    // which becomes 2047 and then 2048.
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
    if (measure) {
        const uint32_t ms = ReportSources().cpuMeasureMs;
        // Takes two measurements in a row and keeps the higher, so the caller is held up for twice
        // cpuMeasureMs.
        const uint32_t actual = std::max(platform::MeasureCpuMhz(ms), platform::MeasureCpuMhz(ms));
        s += ReportValueLine("\"Actual\" CPU Speed", std::to_string(actual) + "Mhz");
    } else {
        s += ReportValueLine("\"Actual\" CPU Speed", "Not measured");
    }
    s += ReportValueLine("VideoCard", g_Config.AdapterDescription());
    s += ReportValueLine("Resolution", std::to_string(g_Config.U32(TConfigRecord::kWidth)) + "x" +
                                           std::to_string(g_Config.U32(TConfigRecord::kHeight)));
    return s;
}

} // namespace

std::string BuildErrorReport() {
    std::string text = GeneralInfo() + ErrorTextLines() + ParamLines() + LuaDebug() +
                       WindowsInfoSection() + HardwareInfo();
    // The sections are joined in code page 1251 and converted once here; converting a section
    // earlier would encode it twice.
    return platform::Cp1251ToUtf8(text);
}

// --- The report of a fatal signal -------------------------------------------

namespace {

// One prepared text, published whole: the writer fills the slot the reader is
// not using and then flips to it, so a handler never sees a text half-made.
class PreparedText {
public:
    void Set(std::string text) {
        // Expects one writer at a time, since two would pick the same slot. A reference from Get
        // outlasts the next Set but not the one after, which refills that slot.
        const int next = 1 - current_.load(std::memory_order_relaxed);
        slots_[next] = std::move(text);
        current_.store(next, std::memory_order_release);
    }
    const std::string& Get() const { return slots_[current_.load(std::memory_order_acquire)]; }

private:
    std::string slots_[2];
    std::atomic<int> current_{0};
};

struct CrashPrepared {
    PreparedText logsFolder;   // the real path of the logs folder
    PreparedText reportFolder; // its ErrorLogs folder
    PreparedText fileStem;     // "<folder>/<date>_ZORVErrorLog_"
    PreparedText head;         // general information
    PreparedText texts;        // the error text lines gathered so far
    PreparedText middle;       // parameters and the Lua stack as of the last preparation
    PreparedText system;       // the system section
    PreparedText hardware;     // the hardware section, without the processor measurement
    char path[4096] = {};      // the file last written
};

// The first call allocates, so it has to happen during preparation and not inside the handler.
CrashPrepared& Crash() {
    static CrashPrepared* c = new CrashPrepared(); // lives until the process ends
    return *c;
}

// --- Signal-safe pieces: plain system calls on prepared bytes only ---------

void WriteAll(int fd, const char* p, size_t n) {
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error drops the rest.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}
void WriteText(int fd, const char* s) {
    WriteAll(fd, s, std::strlen(s));
}
void WriteText(int fd, const std::string& s) {
    WriteAll(fd, s.data(), s.size());
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGFPE:
        return "Floating point exception";
    case SIGILL:
        return "Illegal instruction";
    case SIGABRT:
        return "Aborted";
    default:
        return "Fatal signal";
    }
}

// Copies `a` and then `b` into `out` (of `size` bytes), cut to fit.
void Join(char* out, size_t size, const char* a, const char* b) {
    // One byte is kept for the terminator, so size must be at least 1: with size 4, "ab" and "cd"
    // give "abc".
    size_t n = 0;
    for (const char* p = a; *p && n + 1 < size; ++p)
        out[n++] = *p;
    for (const char* p = b; *p && n + 1 < size; ++p)
        out[n++] = *p;
    out[n] = 0;
}

// Opens the first free numbered report file; -1 when none can be made.
int OpenNewReport(char* path, size_t size) {
    // The parent folder comes first because mkdir makes one level. Results are ignored, as the
    // folders usually exist; a real failure shows when the file is opened.
    CrashPrepared& c = Crash();
    ::mkdir(c.logsFolder.Get().c_str(), 0755);
    ::mkdir(c.reportFolder.Get().c_str(), 0755);
    for (unsigned n = 0; n < 10000; ++n) {
        // The digits are made by hand because snprintf is not on the list of signal-safe calls; n
        // = 42 gives "0042.txt".
        char num[10] = {char('0' + n / 1000 % 10),
                        char('0' + n / 100 % 10),
                        char('0' + n / 10 % 10),
                        char('0' + n % 10),
                        '.',
                        't',
                        'x',
                        't',
                        0};
        Join(path, size, c.fileStem.Get().c_str(), num);
        // O_EXCL checks and creates in one step, so an existing report is never overwritten. Only
        // a taken name moves on to the next number.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void OnFatalSignal(int sig) {
    // A different fatal signal raised while the report is being written finds this set and goes
    // straight to the exit instead of starting a second report.
    static volatile sig_atomic_t once = 0;
    if (!once) {
        once = 1;
        WriteCrashReportForSignal(sig);
    }
    // Leaves without running exit handlers or static destructors, which might touch broken state.
    // The status follows the shell's convention: signal 11 gives 139.
    _exit(128 + sig);
}

} // namespace

// Unlike ErrorTextLines it adds no placeholder when there are no texts, because the signal's name
// supplies an ErrorText line. The router calls this while holding its lock, which ErrorReportTexts
// takes again, so that lock must stay recursive.
void PrepareCrashReportTexts() {
    std::string lines;
    for (const std::string& t : ErrorReportTexts())
        lines += ReportValueLine("ErrorText", t);
    Crash().texts.Set(platform::Cp1251ToUtf8(lines));
}

void PrepareCrashReport() {
    CrashPrepared& c = Crash();
    // Resolved now because the handler passes these paths directly to mkdir and open.
    const std::string logs = platform::ResolvePath(platform::ProgramFolder() + "Logs");
    c.logsFolder.Set(logs);
    c.reportFolder.Set(logs + "/ErrorLogs");
    // The file name carries the date of the last preparation, not that of the crash.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%y_%m_%d", &tm);
    c.fileStem.Set(logs + "/ErrorLogs/" + date + "_ZORVErrorLog_");
    c.head.Set(platform::Cp1251ToUtf8(GeneralInfo()));
    c.middle.Set(platform::Cp1251ToUtf8(ParamLines() + LuaDebug()));
    c.system.Set(platform::Cp1251ToUtf8(WindowsInfoSection()));
    c.hardware.Set(platform::Cp1251ToUtf8(HardwareInfo(false)));
    PrepareCrashReportTexts();
    // The first backtrace loads what it needs; in the handler it must not.
    void* frames[4];
    backtrace(frames, 4);
}

// Writes the sections in the order of BuildErrorReport, with the signal's name as the last error
// text. The returned pointer is to the shared path buffer, which the next call overwrites.
const char* WriteCrashReportForSignal(int sig) {
    CrashPrepared& c = Crash();
    const int fd = OpenNewReport(c.path, sizeof c.path);
    if (fd < 0) {
        // No file: the report goes to the terminal, which is better than nothing.
        c.path[0] = 0;
    }
    // Descriptor 2 is standard error; it is not closed at the end, unlike a file opened here.
    const int out = fd >= 0 ? fd : 2;
    WriteText(out, c.head.Get());
    WriteText(out, c.texts.Get());
    char line[128];
    // The spacing is written out to match the 22-column label of ReportValueLine, which builds
    // strings and so cannot be used here.
    Join(line, sizeof line, "ErrorText              : ", SignalName(sig));
    WriteText(out, line);
    WriteText(out, "\n\n");
    WriteText(out, c.middle.Get());
    WriteText(out, c.system.Get());
    WriteText(out, c.hardware.Get());
    WriteText(out, "\nBacktrace\n---------\n");
    void* frames[64];
    const int n = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, n, out);
    if (fd >= 0) ::close(fd);
    return c.path;
}

void InstallFatalSignalHandlers() {
    // The handler's own stack: a stack overflow leaves none to run on.
    static char* altStack = new char[256 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = 256 * 1024;
    // The alternate stack belongs to the calling thread alone, so call this on the thread whose
    // stack overflow should be reported.
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    // Without SA_ONSTACK the handler would run on the interrupted stack and the one set above
    // would go unused.
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
}
