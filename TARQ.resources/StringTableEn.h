#pragma once
#include <cstddef>

#include "KEMCommon/StringTableAbi.h"

// The English texts, sorted by id (generated from the gathered texts).
extern const TarqStringEntry g_EnglishStringTable[];
extern const std::size_t g_EnglishStringTableSize;
