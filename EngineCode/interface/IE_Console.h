// The developer console: a buffer of lines that every subsystem prints to and
// that the interface scripts show (iConsole), and the runner of console
// command lines, typed or read from console files ("data/scripts/default.ini"
// and "local.ini" at start-up). Most lines set engine variables: name = value.
#pragma once
#include <string>
#include <vector>

class TConsole {
public:
    static constexpr int kMaxLines = 10000;
    // Messages are cut into display lines of this many pixels.
    static constexpr float kWrapWidth = 983;

    // Prints a message: the text layer cuts it into display lines, and each
    // is stored and handed to iConsole.AddLine. Nothing happens before the
    // interface text layer exists.
    static void AddLine(const std::string& text);
    static void Clear();
    // Runs a console file (relative to the program folder): every line that
    // is not empty and does not begin with ";" is executed.
    static void RunFile(const std::string& fileName);
    static void Execute(const std::string& line);
    static void Start() {}

    static int LineCount();
    static const std::string& Line(int n); // 1-based
    // Every message printed, whether or not the text layer exists (for tests
    // and the buffered log's readers).
    static const std::vector<std::string>& Printed();
};
