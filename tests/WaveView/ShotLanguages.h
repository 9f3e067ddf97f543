#pragma once
// Screenshot tests take each window in Chinese, then in English (the resource library
// loaded from the build's program folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"

namespace wave_test {

// shoot(language) with the language index 0 and then 1; the language is restored after.
template <typename Shoot>
void InBothLanguages(Shoot shoot)
{
    const int saved = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        shoot(language);
    }
    UnloadResourceLibrary();
    g_LanguageIndex = saved;
}

} // namespace wave_test
