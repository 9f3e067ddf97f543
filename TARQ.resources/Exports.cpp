/*
 * Exports the English string table and, when count is given, its length.
 */
#include "StringTableEn.h"

extern "C" __attribute__((visibility("default"))) const TarqStringEntry* TarqResourcesStringTable(std::size_t* count)
{
    if (count != nullptr)
        *count = g_EnglishStringTableSize;
    return g_EnglishStringTable;
}

