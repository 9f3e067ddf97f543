#pragma once
// The spectrum settings the hit list's frequency columns show from, for one test: spectrum
// off, decimation 2 and one channel row sampled at 2.048 MHz (1000 Hz a bin); what stood
// before comes back at the end of the scope.
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "KEMCommon/SystemConfig.h"

namespace tarq_test {

class SpectrumScope {
public:
    SpectrumScope() : m_spectrum(g_SystemConfig.ExParam.Spectrum), m_rows(g_SystemConfig.Rows)
    {
        g_SystemConfig.ExParam.Spectrum.FFTEnable = 0;
        g_SystemConfig.ExParam.Spectrum.DecimateRate = 2;
        g_SystemConfig.Rows.assign(1, CChannelConfigGridRow{});
        g_SystemConfig.Rows[0].SampleFreq = 2'048'000;
    }
    ~SpectrumScope()
    {
        g_SystemConfig.ExParam.Spectrum = m_spectrum;
        g_SystemConfig.Rows = m_rows;
    }
    SpectrumScope(const SpectrumScope&) = delete;
    SpectrumScope& operator=(const SpectrumScope&) = delete;

    // The hit-list columns of exactly these formats.
    static ParamViewConfig Columns(std::initializer_list<int> formats)
    {
        ParamViewConfig columns;
        columns.SetDefaults();
        std::fill(std::begin(columns.IsCheck), std::end(columns.IsCheck), 0);
        for (int f : formats)
            columns.IsCheck[f] = 1;
        return columns;
    }

private:
    SpectrumSettings m_spectrum;
    std::vector<CChannelConfigGridRow> m_rows;
};

} // namespace tarq_test
