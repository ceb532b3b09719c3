/*
 * Picks a Windows language id from the locale variables by prefix: rfind at position 0 matches
 * only the start, so "en_GB.UTF-8" gives 0x809.
 */
#include "platform/win/Locale.h"

#include <cstdlib>

namespace platform {

uint16_t LangIDOfLocale(const std::string& locale) {
    if (locale.rfind("ru", 0) == 0) return 0x419;
    if (locale.rfind("en_GB", 0) == 0) return 0x809;
    return 0x409;
}

uint16_t GetSystemDefaultLangID() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name); v && *v) return LangIDOfLocale(v);
    return 0x409;
}

} // namespace platform
