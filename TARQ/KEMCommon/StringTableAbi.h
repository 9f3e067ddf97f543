#pragma once
#include <cstddef>

// What the English resource library exports: one C function that hands out its string table.
// Plain C so the program and the library need not agree on anything beyond this layout.
extern "C" {

struct TarqStringEntry {
    unsigned id;
    const char* text; // UTF-8, terminated
};

// Returns the table (sorted by id) and writes its entry count.
typedef const TarqStringEntry* (*TarqResourcesStringTableFn)(std::size_t* count);
}

inline constexpr const char* kResourceLibraryFileName = "libTARQ.resources.so";
inline constexpr const char* kResourceLibraryEntryName = "TarqResourcesStringTable";
