/*
 * Starts other programs, ends this one and keeps its command line and allocator settings.
 * StartProgram and OpenDocument resolve their path and go through Spawn, which records each
 * child's pid so that a later Spawn can collect it once it has ended. The handler, arguments,
 * opener and child list are function-local statics, built on first use.
 */
#include "platform/win/Process.h"

#include "platform/win/Files.h"

#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

EndProcessHandler& Handler() {
    static EndProcessHandler handler;
    return handler;
}

std::vector<std::string>& Arguments() {
    static std::vector<std::string> args;
    return args;
}

std::string& Opener() {
    static std::string opener = "/usr/bin/xdg-open";
    return opener;
}

// Children are not waited for; those that have ended by the next start are
// collected then, so they do not linger as zombies.
std::vector<pid_t>& Children() {
    static std::vector<pid_t> children;
    return children;
}

void ReapChildren() {
    auto& children = Children();
    // A finished child's slot is filled with the last entry, and i stays put so that the moved pid
    // is checked too. A waitpid error (-1) also drops the entry; only 0, still running, keeps it.
    for (size_t i = 0; i < children.size();) {
        if (waitpid(children[i], nullptr, WNOHANG) != 0) {
            children[i] = children.back();
            children.pop_back();
        } else {
            ++i;
        }
    }
}

bool Spawn(const std::string& program, const std::vector<std::string>& args) {
    ReapChildren();
    // These pointers borrow the strings of program and args, which outlive the call; the list must
    // end in a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    Children().push_back(pid);
    return true;
}

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

bool StartProgram(const std::string& path, const std::vector<std::string>& args) {
    if (path.empty()) return false;
    return Spawn(ResolvePath(path), args);
}

void EndProcess(int code) {
    if (Handler()) {
        const EndProcessHandler handler = Handler(); // it may replace itself
        handler(code);
        return;
    }
    // _exit skips atexit handlers and static destructors and does not flush stdio, so buffered
    // output is written out first.
    std::fflush(nullptr);
    _exit(code);
}

void SetEndProcessHandler(EndProcessHandler handler) {
    Handler() = std::move(handler);
}

bool OpenDocument(const std::string& path) {
    if (path.empty() || !HasDisplay()) return false;
    return Spawn(Opener(), {ResolvePath(path)});
}

void SetDocumentOpener(const std::string& program) {
    Opener() = program.empty() ? "/usr/bin/xdg-open" : program;
}

void SetCommandLine(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    Arguments() = std::move(args);
}

void SetCommandLine(const std::vector<std::string>& args) {
    Arguments() = args;
}

const std::vector<std::string>& CommandLine() {
    return Arguments();
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
    // The initializer of a local static runs once, so repeated calls skip mallopt.
    static const bool kept = [] {
        // Blocks up to the largest size the allocator's heaps serve come from
        // them, and the heaps' free tops stay.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)kept;
#endif
}

} // namespace platform
