#pragma once
// A recording session whose driver also reports a waveform count and a drive kind, with
// waveforms of known channels and times: waveform k is on channel 1 + 4 x (k mod cards) and
// starts at k x 10 ms.
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "KEMCommon/SystemConfig.h"
#include "support/ViewSession.h"

namespace wave_test {

inline tarq_test::RecordingBuilder::Shape WaveShape(uint32_t waves, int cards)
{
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 50;
    shape.Waves = waves;
    shape.Plan.Cards = cards;
    shape.Plan.WavePeriodNs = 10000000;
    return shape;
}

class WaveSession : public tarq_test::RecordingSession {
public:
    WaveSession(uint32_t waves, int cards) : WaveSession(WaveShape(waves, cards)) {}
    explicit WaveSession(const tarq_test::RecordingBuilder::Shape& shape)
        : RecordingSession(shape), savedWaves(shape.Waves)
    {
    }

    SessionDriverStatus Driver() const override
    {
        SessionDriverStatus s = RecordingSession::Driver();
        s.SavedWaves = savedWaves.load();
        s.Kind = kind.load();
        return s;
    }

    std::atomic<uint32_t> savedWaves;
    std::atomic<int> kind{100};
};

// Preamplifier gains (dB) of channels (1-based) in the program's settings, turned into
// amplitude ratios as an acquisition start does; every other channel has 0 dB. The settings
// and ratios are put back afterwards.
class ChannelGains {
public:
    explicit ChannelGains(std::initializer_list<std::pair<int, uint32_t>> gains) : m_saved(g_SystemConfig.Rows)
    {
        for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i) {
            g_SystemConfig.Rows[i].ChannelId = static_cast<int16_t>(i);
            g_SystemConfig.Rows[i].IncrementDB = 0;
        }
        for (const auto& [channel, dB] : gains)
            g_SystemConfig.Rows[size_t(channel - 1)].IncrementDB = dB;
        g_SystemConfig.UpdateChannelRatios();
    }
    void Set(int channel, uint32_t dB)
    {
        g_SystemConfig.Rows[size_t(channel - 1)].IncrementDB = dB;
        g_SystemConfig.UpdateChannelRatios();
    }
    ~ChannelGains()
    {
        g_SystemConfig.Rows = m_saved;
        for (float& r : g_SystemConfig.ChannelRatios)
            r = 1.0f;
    }

private:
    std::vector<CChannelConfigGridRow> m_saved;
};

// Waits for cond, processing UI events, for at most limit.
template <typename Cond>
bool WaitFor(Cond cond, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace wave_test
