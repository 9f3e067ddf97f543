#pragma once
#include "KEMCommon/Language.h"

namespace tarq_test {

// The primary language identifier (4 Chinese, 9 English) for as long as the scope lives.
class PrimaryLanguageScope {
public:
    explicit PrimaryLanguageScope(int id) : m_saved(g_PrimaryLanguageId.load()) { g_PrimaryLanguageId.store(id); }
    ~PrimaryLanguageScope() { g_PrimaryLanguageId.store(m_saved); }
    PrimaryLanguageScope(const PrimaryLanguageScope&) = delete;
    PrimaryLanguageScope& operator=(const PrimaryLanguageScope&) = delete;

private:
    int m_saved;
};

} // namespace tarq_test
