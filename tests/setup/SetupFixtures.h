// Fixtures of the settings program's tests: a program folder and a working
// folder in fresh temporary folders, language files made from UTF-8 lines.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/Files.h"
#include "platform/win/Text.h"
#include "support/TestSupport.h"

namespace setuptest {

// The bytes of a language file: a byte-order mark, then the lines as UTF-16
// little-endian, each ended by `end` (CR LF unless said).
inline std::string LanguageFile(const std::vector<std::string>& utf8Lines,
                                const std::u16string& end = u"\r\n") {
    std::u16string units = u"\uFEFF";
    for (const std::string& l : utf8Lines)
        units += platform::Utf8ToUtf16(l) + end;
    std::string bytes;
    for (char16_t u : units) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

// The sample languages' structure with short texts: "English" (409;809;)
// and "Russian" (419), text n reading "<prefix> n".
inline std::vector<std::string> NumberedLanguage(const std::string& name, const std::string& ids,
                                                 const std::string& prefix, int texts = 22) {
    std::vector<std::string> lines = {name, ids};
    for (int i = 1; i <= texts; ++i)
        lines.push_back(std::to_string(i) + " " + prefix + " " + std::to_string(i));
    return lines;
}

// A program folder P and a working folder W, each a fresh temporary folder;
// the program folder is pointed at P and W is the working folder while the
// object lives.
class SetupFolders {
public:
    SetupFolders() : old_(platform::ProgramFolder()), cwd_(work_.Path()) {
        platform::SetProgramFolder(program_.Path());
    }
    ~SetupFolders() { platform::SetProgramFolder(old_); }

    const std::string& Program() const { return program_.Path(); }
    const std::string& Work() const { return work_.Path(); }
    void WriteLanguage(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(program_.Path() + "data/local");
        testsupport::WriteFile(program_.Path() + "data/local/" + name, bytes);
    }
    void WriteProgramFile(const std::string& name, const std::string& text) {
        testsupport::WriteFile(program_.Path() + name, text);
    }
    std::string ReadProgramFile(const std::string& name) const {
        return testsupport::ReadFile(program_.Path() + name);
    }

private:
    testsupport::ScratchDir program_, work_;
    std::string old_;
    testsupport::WorkingFolder cwd_;
};

} // namespace setuptest
