#pragma once
// Recordings made to order for the replay tests, a card that turns Pulsor's records into
// hits, and a replay driver over such cards.
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDrive.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Pulsor.h"
#include "StoreFixture.h"

namespace replay_test {

inline HitRecord Hit(uint64_t arrivalNs, int32_t channel = 1)
{
    HitRecord h{};
    h.arrivalNs = arrivalNs;
    h.arrivalUs = arrivalNs / 1000;
    h.channel = channel;
    h.counts = 1;
    return h;
}

// A waveform of plain 16-bit samples (format 7); a burst of amplitude at [burstAt,
// burstAt + 40) when burstAt is below the sample count.
inline std::vector<unsigned char> Wave(uint32_t channel, uint64_t timeNs, uint32_t samples, uint32_t burstAt = UINT32_MAX,
                                       int16_t amplitude = 2000)
{
    std::vector<unsigned char> bytes(WaveRecordSize(samples));
    auto* r = reinterpret_cast<WaveRecord*>(bytes.data());
    r->sync = kWaveSync;
    r->channel = channel;
    r->sampleCount = samples;
    r->timeNs = timeNs;
    r->sampleRate = 1000;
    r->recordKind = kWaveKindTriggered;
    r->dataFormat = 7;
    r->wallClock = SYSTEMTIME{2026, 12, 1, 14, 8, 0, 0, 0};
    int16_t* s = r->Samples();
    for (uint32_t j = burstAt; j < samples && j < burstAt + 40; ++j)
        s[j] = static_cast<int16_t>((j % 2 == 0) ? amplitude : -amplitude);
    return bytes;
}

// Writes hits and waveforms as one new recording of folder + label through the store and
// closes it; the name of its first hit file.
inline std::string WriteRecording(CKEMDataFileManager& store, const std::string& folder, const std::string& label,
                                  const std::vector<HitRecord>& hits, const std::vector<std::vector<unsigned char>>& waves)
{
    if (store.CreateDataFiles(folder, label, 0) != 1)
        return "";
    // Numbered on from the recording's first numbers: 0, unless the test starts them elsewhere.
    const uint32_t firstHit = store.Pair(0).ParamStartIndex;
    const uint32_t firstWave = store.Pair(0).WaveStartIndex;
    if (!hits.empty()) {
        uint32_t n = static_cast<uint32_t>(hits.size());
        HitRecord* p = store.MapParamView(firstHit, n, CKEMDataFileManager::kViewWrite);
        if (p == nullptr || n < hits.size())
            return "";
        for (size_t i = 0; i < hits.size(); ++i) {
            p[i] = hits[i];
            p[i].sequence = firstHit + static_cast<uint32_t>(i);
        }
        store.UnmapView(p);
        store.AddParamCount(static_cast<uint32_t>(hits.size()));
    }
    for (size_t i = 0; i < waves.size(); ++i) {
        uint32_t bytes = static_cast<uint32_t>(waves[i].size());
        void* p = store.MapWaveView(firstWave + static_cast<uint32_t>(i), bytes, CKEMDataFileManager::kViewWrite);
        if (p == nullptr || bytes < waves[i].size())
            return "";
        std::memcpy(p, waves[i].data(), waves[i].size());
        static_cast<WaveRecord*>(p)->index = firstWave + static_cast<uint32_t>(i);
        store.CommitWaveRecords(p, static_cast<uint32_t>(waves[i].size()), 1);
        store.UnmapView(p);
    }
    const std::string name = store.GetCurrentFileName();
    store.CloseAll(1);
    return name;
}

// Fresh settings rows, each with its own channel number as a loaded configuration has.
inline void ResetRows(size_t count)
{
    g_SystemConfig.Rows.assign(count, CChannelConfigGridRow{});
    for (size_t i = 0; i < count; ++i)
        g_SystemConfig.Rows[i].ChannelId = static_cast<int16_t>(i);
}

// Channel rows that Pulsor finds one hit in per burst: 1 MHz, blocks of length samples,
// short timing windows, no filter.
inline void SetRecomputeRows(int rows, uint32_t length)
{
    for (int r = 0; r < rows; ++r) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[static_cast<size_t>(r)];
        row = CChannelConfigGridRow{};
        row.Exsisted = 1;
        row.ChannelId = static_cast<int16_t>(r);
        row.SampleFreq = 1000;
        row.SampleLength = length;
        row.PreSampleLength = 0;
        row.ParamInterval = 100;
        row.ParamPDT = 50;
        row.ParamLockOut = 200;
        row.DigFilterLow = 0;
        row.DigFilterHigh = 0;
    }
}

// Turns a Pulsor record into a hit with the record's channel and times.
class PulsorCard : public CKEM_HardWare {
public:
    PulsorCard() : CKEM_HardWare(4) {}
    int BuildHit(HitRecord* out, const void* paramRecord) override
    {
        const auto* p = static_cast<const PulsorHitParams*>(paramRecord);
        *out = HitRecord{};
        out->channel = p->Channel + 1;
        out->arrivalNs = ((uint64_t{p->ArrivalHigh} << 32) | p->ArrivalLow) * 100;
        out->arrivalUs = out->arrivalNs / 1000;
        out->counts = p->Counts;
        out->amplitudeDb = p->Amplitude;
        return 1;
    }
};

// A replay driver of four such cards; its stop only notes itself.
class ReplayTestDrive : public CKEMDrive {
public:
    ReplayTestDrive()
    {
        SetDriveKind(kKindReplay);
        for (int c = 0; c < 4; ++c)
            SetCardSlot(c, std::make_unique<PulsorCard>());
    }
    CKEM_HardWare* GetCardByChannel(int channel) override
    {
        return channel >= 1 && channel <= 16 ? CardSlot((channel - 1) / 4) : nullptr;
    }
    void StopSample() override
    {
        SetState(0);
        ++stops;
        CKEMDrive::StopSample();
    }
    std::atomic<int> stops{0};
};

// What core code showed the user. A message a replay thread tells as this goes out of scope
// lands in what the handler still holds.
class ShownMessages {
public:
    ShownMessages()
    {
        SetUserMessageHandler([shown = m_shown](const std::string& text) {
            std::lock_guard lock(shown->mutex);
            shown->texts.push_back(text);
        });
    }
    ~ShownMessages() { SetUserMessageHandler(nullptr); }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_shown->mutex);
        return m_shown->texts;
    }

private:
    struct Shown {
        std::mutex mutex;
        std::vector<std::string> texts;
    };
    std::shared_ptr<Shown> m_shown = std::make_shared<Shown>();
};

// Polls cond until it holds or timeout passes.
template <class Cond>
bool Eventually(Cond cond, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace replay_test
