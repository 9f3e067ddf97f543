#pragma once
// A recording session whose driver also reports a waveform count and a drive kind, with
// waveforms of known channels and times: waveform k is on channel 1 + 4 x (k mod cards) and
// starts at k x 10 ms.
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>

#include "KEMCommon/SystemConfig.h"
#include "Thread/ThreadManager.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMWaveView.h"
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

// 3000 waveforms as WaveShape makes them, but waveforms 10 and 2990 are channel 3's: a
// channel with waveforms far apart.
inline tarq_test::RecordingBuilder::Shape SparseChannel3Shape()
{
    tarq_test::RecordingBuilder::Shape shape = WaveShape(3000, 2);
    shape.EditWave = [](uint32_t k, WaveRecord& w) {
        if (k == 10 || k == 2990)
            w.channel = 3;
    };
    return shape;
}

// Two cards of other lengths and rates: card 1's waveforms (channel 1, the even numbers) have
// 1024 samples at 5000 kHz (0.2048 ms), card 2's (channel 5, the odd ones) 4096 at 2000 kHz
// (2.048 ms).
inline tarq_test::RecordingBuilder::Shape MixedCardsShape(uint32_t waves)
{
    tarq_test::RecordingBuilder::Shape shape = WaveShape(waves, 2);
    shape.Plan.WaveSamples = 4096;
    shape.EditWave = [](uint32_t, WaveRecord& w) {
        w.sampleRate = w.channel == 1 ? 5000 : 2000;
        if (w.channel == 1)
            w.sampleCount = 1024;
    };
    return shape;
}

class WaveSession : public tarq_test::RecordingSession {
public:
    WaveSession(uint32_t waves, int cards) : WaveSession(WaveShape(waves, cards)) {}
    explicit WaveSession(const tarq_test::RecordingBuilder::Shape& shape)
        : RecordingSession(shape), savedWaves(shape.FirstWave + shape.Waves)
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

// A store that switches pairs while switching is set: every read is refused then, as the
// real store refuses it, and counted.
class SwitchingWaveSession : public WaveSession {
public:
    using WaveSession::WaveSession;

    bool ReadWave(uint32_t index, std::vector<unsigned char>& out) override
    {
        if (Refused())
            return false;
        return WaveSession::ReadWave(index, out);
    }
    WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take) override
    {
        if (Refused())
            return WaveWalk::Later;
        return WaveSession::WalkWaves(first, bytes, take);
    }

    std::atomic<bool> switching{false};
    std::atomic<int> refused{0};

private:
    bool Refused()
    {
        if (!switching.load())
            return false;
        ++refused;
        return true;
    }
};

// Counts how a reader reads the store: single waveforms, and walks over mapped windows.
class CountingSession : public WaveSession {
public:
    using WaveSession::WaveSession;
    bool ReadWave(uint32_t index, std::vector<unsigned char>& out) override
    {
        ++reads;
        return WaveSession::ReadWave(index, out);
    }
    WaveWalk WalkWaves(uint32_t first, uint32_t bytes, const std::function<bool(const WaveRecord&)>& take) override
    {
        ++walks;
        return WaveSession::WalkWaves(first, bytes, take);
    }
    // Stored so far: the first visible waveforms.
    bool StoredWaveRange(uint32_t& first, uint32_t& end) const override
    {
        const bool open = WaveSession::StoredWaveRange(first, end);
        end = std::min(end, visible.load());
        return open;
    }
    uint32_t StoredWaveCount() const override { return std::min(WaveSession::StoredWaveCount(), visible.load()); }
    std::atomic<int> reads{0};
    std::atomic<int> walks{0};
    std::atomic<uint32_t> visible{UINT32_MAX};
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

// Every range of the zoom events of code (kEventWaveZoom, kEventWaveletZoom), read while the
// raise lasts.
struct ZoomEvents {
    ZoomEvents(IAcquisitionSession& session, int code)
        : subscription(session, [this, code](const SessionNotification& n) {
              if (n.Code == code && n.HasRange)
                  ranges.push_back(ZoomRange{n.RangeFirst, n.RangeLast});
          })
    {
    }
    std::vector<ZoomRange> ranges;
    SessionSubscription subscription;
};

// Runs the wave browser's load tasks here: the run is read on queue 1 and handed back on
// queue 0 (the test program starts no queue workers).
inline void SettleBrowserLoads()
{
    CThreadManager::Instance().RunQueue(1);
    CThreadManager::Instance().RunQueue(0);
}

// The wave browsers the program shows or hides.
inline std::vector<CDialogWaveBrowser*> Browsers()
{
    std::vector<CDialogWaveBrowser*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<CDialogWaveBrowser*>(w))
            found.push_back(b);
    return found;
}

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

// A waveform view of two strips, on channels 1 and 5, at 900 x 600 with a cell of 8 x 16,
// polling a stopped driver and gone to waveform number (counted from 1).
inline std::unique_ptr<CKEMWaveView> TwoStripsAt(IAcquisitionSession& session, uint32_t number)
{
    auto view = std::make_unique<CKEMWaveView>(session);
    view->resize(900, 600);
    view->SetMetrics({8, 16});
    const int32_t two = 2;
    view->SetOptions(&two, 3);
    view->Strip(1).channel = 5;
    view->OnInitialUpdate();
    view->NavigateWave(2, number);
    WaitFor([&] { return view->Requested() == -1 && view->LastShown() == number; });
    (void)view->grab();
    return view;
}

} // namespace wave_test
