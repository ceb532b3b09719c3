// The model tool: dumps a ".cm" model file as readable text, and builds a
// ".cm" file from a readable description (the form the dump writes; see
// render/CM_ModelText.h for its statements).
//
//   cmtool dump <model.cm>              the model as text on standard output
//   cmtool build <description> <out.cm> the description as a model file
//
// The exit code is 0 on success, 1 when the input is refused (the reason on
// standard error), 2 on a usage error.
#include <cstdio>
#include <string>

#include "core/Errors.h"
#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "render/CM_ModelText.h"
#include "render/CM_Parser.h"
#include "render/CM_Writer.h"

namespace {

int Usage() {
    std::fputs("usage: cmtool dump <model.cm>\n"
               "       cmtool build <description> <out.cm>\n",
               stderr);
    return 2;
}

int Dump(const std::string& file) {
    CMTreeClass model;
    if (!model.LoadFromFile(file)) {
        for (const ErrorReportRecord& r : ReportedErrors())
            std::fprintf(stderr, "%s\n", platform::Cp1251ToUtf8(r.message).c_str());
        return 1;
    }
    const std::string text = CMDumpText(model);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int Build(const std::string& source, const std::string& out) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) {
        std::fprintf(stderr, "cmtool: cannot read %s\n", platform::Cp1251ToUtf8(source).c_str());
        return 1;
    }
    std::string bytes, error;
    if (!CMBuildFromDescription(text, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", platform::Cp1251ToUtf8(source).c_str(),
                     platform::Cp1251ToUtf8(error).c_str());
        return 1;
    }
    if (!platform::WriteWholeFile(out, bytes)) {
        CMError("cmtool: cannot write " + out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    // Paths arrive as UTF-8; engine paths are Windows-1251.
    auto arg = [&](int i) { return platform::Utf8ToCp1251(argv[i]); };
    if (command == "dump" && argc == 3) return Dump(arg(2));
    if (command == "build" && argc == 4) return Build(arg(2), arg(3));
    return Usage();
}
