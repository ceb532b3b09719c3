// The settings program's readers of "local.ini" and "zorv_extra.ini", and
// the line edits it writes them back with, over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/Text.h"
#include "setup/SettingsFiles.h"
#include "setup/setup_language.h"

// Runs one text through both settings readers, which share the same choices object, then splits
// that text into lines and makes two edits on them. Nothing checks the results, so an input fails
// only by crashing or throwing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    setup::TIniChoices choices;
    setup::TPFXAcceptSet set = setup::kPFXStartSet;
    setup::TLanguages langs;
    // The length 16 is given because the text holds zero bytes, at which a plain literal would
    // end. The pieces stay apart so that no escape takes in the next character: "\0" followed by
    // "0" would become one octal escape.
    langs.AddFromBuffer(std::string("\xFF\xFE"
                                    "E\0n\0\r\0\n\0"
                                    "4\0"
                                    "0\0"
                                    "9\0",
                                    16));
    setup::ReadLocalIniText(text, choices);
    setup::ReadExtraIniText(text, choices, set, langs);
    setup::PFXSetToText(set);
    std::vector<std::string> lines = platform::SplitLines(text);
    setup::SetIniLine(lines, "fps", "1", setup::IniKeyRule::Console);
    setup::SetIniLine(lines, "setuplang", "1033", setup::IniKeyRule::Extra);
    return 0;
}
