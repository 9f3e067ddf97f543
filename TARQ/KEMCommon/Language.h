#pragma once
#include <atomic>

// The user-interface language in its two forms, decided at start-up.
// Language index: 0 Chinese, 1 English; picks the text of a pair held in code.
inline std::atomic<int> g_LanguageIndex{0};
// Primary language identifier: 4 Chinese, 9 English; picks export headers and is handed to
// the calibration library and the rating program.
inline std::atomic<int> g_PrimaryLanguageId{4};

// The Chinese or the English text of a pair, by the language index.
template <typename T>
const T& ByLanguageIndex(const T& zh, const T& en)
{
    return g_LanguageIndex.load(std::memory_order_relaxed) == 0 ? zh : en;
}

// The Chinese text when the primary language identifier is 4, else the English one.
template <typename T>
const T& ByPrimaryLanguage(const T& zh, const T& en)
{
    return g_PrimaryLanguageId.load(std::memory_order_relaxed) == 4 ? zh : en;
}
