// Starting the other program of the game and ending this one.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Starts the program at `path` (a path inside the program folder, resolved as
// by ResolvePath) with the given arguments, which follow argument 0 (the
// path): posix_spawn, no shell, no PATH search. True when started; the program
// is not waited for.
bool StartProgram(const std::string& path, const std::vector<std::string>& args);

// Ends the process with the code. Tests install a handler that records the
// request and returns instead; the default flushes standard streams and exits.
void EndProcess(int code);
using EndProcessHandler = std::function<void(int code)>;
void SetEndProcessHandler(EndProcessHandler handler); // empty restores the default

// Opens a document with the desktop's default action (xdg-open), only where a
// display exists; false otherwise.
bool OpenDocument(const std::string& path);
// The program OpenDocument starts (tests put a recorder there); empty restores
// /usr/bin/xdg-open.
void SetDocumentOpener(const std::string& program);

// The command-line arguments of the program, argument 0 being the program.
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const std::vector<std::string>& args);
const std::vector<std::string>& CommandLine();

// Keeps the memory of freed blocks of up to 32 MB in the process for the next
// allocations, instead of handing it back to the system, which would fault it
// in and zero it again: the models' large arrays are freed and made again on
// every load. Later calls change nothing.
void KeepFreedMemory();

} // namespace platform
