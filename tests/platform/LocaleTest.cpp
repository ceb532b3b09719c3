/*
 * Checks which Windows language id a locale name gives, and which environment variable supplies
 * that name. The second test changes the process environment, so it saves the three variables
 * first and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/Locale.h"

namespace {

TEST(Locale, LanguageIdsOfLocaleNames) {
    const std::pair<const char*, uint16_t> cases[] = {
        {"ru_RU.UTF-8", 0x419},
        {"ru", 0x419},
        {"en_GB.UTF-8", 0x809},
        {"en_US.UTF-8", 0x409},
        {"de_DE", 0x409},
        {"C", 0x409},
        {"", 0x409},
        {"EN_GB", 0x409},
    };
    for (auto [name, id] : cases)
        EXPECT_EQ(platform::LangIDOfLocale(name), id) << name;
}

TEST(Locale, TheFirstSetVariableDecides) {
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(n);
        // An unset variable is kept apart from an empty one, so that the restore can unset it
        // again.
        saved.push_back({n, v ? v : "", v != nullptr});
    }
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "en_GB.UTF-8", 1);
    setenv("LANG", "ru_RU.UTF-8", 1);
    EXPECT_EQ(platform::GetSystemDefaultLangID(), 0x809); // LC_ALL is empty
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(platform::GetSystemDefaultLangID(), 0x419);
    // The unknown de_DE still decides and gives 0x409; falling through to LANG would give 0x419.
    setenv("LC_ALL", "de_DE", 1);
    EXPECT_EQ(platform::GetSystemDefaultLangID(), 0x409);
    unsetenv("LC_ALL");
    unsetenv("LANG");
    EXPECT_EQ(platform::GetSystemDefaultLangID(), 0x409);
    for (const Saved& s : saved)
        s.set ? setenv(s.name, s.value.c_str(), 1) : unsetenv(s.name);
}

} // namespace
