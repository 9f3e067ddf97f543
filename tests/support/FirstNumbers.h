#pragma once
// Recordings started while it lives number their first hit and waveform as given, as the
// program does with TARQ_FIRST_NUMBERS set: a test starts them just below the wrap.
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tarq_test {

class FirstNumbersScope {
public:
    FirstNumbersScope(uint32_t hit, uint32_t wave)
    {
        if (const char* before = std::getenv(kName); before != nullptr)
            m_before = before;
        ::setenv(kName, (std::to_string(hit) + "," + std::to_string(wave)).c_str(), 1);
    }
    ~FirstNumbersScope()
    {
        if (m_before.empty())
            ::unsetenv(kName);
        else
            ::setenv(kName, m_before.c_str(), 1);
    }
    FirstNumbersScope(const FirstNumbersScope&) = delete;
    FirstNumbersScope& operator=(const FirstNumbersScope&) = delete;

private:
    static constexpr const char* kName = "TARQ_FIRST_NUMBERS";
    std::string m_before;
};

} // namespace tarq_test
