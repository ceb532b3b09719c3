// The user's language as a Windows language id, read from the locale
// variables: the first one of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty decides; "ru..." is Russian (0x419), "en_GB..." British English
// (0x809), anything else or none US English (0x409).
#pragma once
#include <cstdint>
#include <string>

namespace platform {

uint16_t GetSystemDefaultLangID();
// The id for a locale name such as "ru_RU.UTF-8"; exposed for tests.
uint16_t LangIDOfLocale(const std::string& locale);

} // namespace platform
