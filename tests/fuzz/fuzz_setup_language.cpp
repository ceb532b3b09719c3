// The settings program's language file reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "setup/setup_language.h"

// Loads the bytes, then asks for texts 0 to 29 and one language identifier; a LanguageError is an
// accepted outcome, while other exceptions escape and end the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup::TLanguages langs;
    try {
        langs.AddFromBuffer(std::string(reinterpret_cast<const char*>(data), size));
        langs.current = 0;
        for (uint16_t n = 0; n < 30; ++n)
            langs.GetText(n);
        langs.IndexOfLangID(0x409);
    } catch (const setup::LanguageError&) {
    }
    return 0;
}
