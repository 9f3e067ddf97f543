#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "KEMCommon/StringTableAbi.h"

// The program's string table: the Chinese texts compiled in, the English ones in
// libTARQ.resources.so, loaded when the user-interface language is English. While the
// library is loaded every string comes from it; otherwise from the Chinese table.
// LoadResString (ResString.h) reads whichever is current.

// The compiled-in Chinese table, sorted by id.
extern const TarqStringEntry g_ChineseStringTable[];
extern const std::size_t g_ChineseStringTableSize;

// libTARQ.resources.so in the program folder (TARQ_HOME when set, else the executable's).
std::filesystem::path DefaultResourceLibraryPath();

// Loads the English library from the program folder and makes it the string source.
// 1 on success; 0 when it is missing or unusable, and the Chinese table stays current.
int LoadEnglishResourceLibrary();
// The same from an explicit file.
int LoadResourceLibraryFrom(const std::filesystem::path& file);
// Back to the compiled-in Chinese table.
void UnloadResourceLibrary();
bool IsResourceLibraryLoaded();

// The text of id in the current source; found is false when the id is missing.
std::string LookUpString(unsigned id, bool* found = nullptr);
