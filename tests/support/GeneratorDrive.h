#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "Thread/My_WorkThread.h"
#include "support/RecordingEnvironment.h"

namespace tarq_test {

// A driver whose cards are fed by a generator thread instead of hardware, so acquisition
// can be recorded end to end: generator -> FIFOs -> merge -> save threads -> store.
// Every record is a pure function of its generation number, which its time field carries
// (hit g arrives at g x HitPeriodNs, waveform w starts at w x WavePeriodNs), so a reader
// can check any stored record against what was generated. Hits go round the channels,
// waveforms round the cards; the generator keeps pace with the driver's clock.
class GeneratorDrive : public CKEMDrive {
public:
    struct Plan {
        int Cards = 4;                     // 4 channels each
        uint64_t HitPeriodNs = 1000000;    // 0: no hits
        uint64_t WavePeriodNs = 0;         // 0: no waveforms
        uint32_t WaveSamples = 2000;
        uint64_t HitLimit = UINT64_MAX;    // generation stops after so many
        uint64_t WaveLimit = UINT64_MAX;
        // Waveforms as fast as the FIFOs take them instead of keeping pace with the clock:
        // a card's waveform FIFO is never filled beyond 90 %, so none is lost.
        bool ThrottledWaves = false;
        // The transfers of this card reach its FIFOs HeldNs after their last hit's time,
        // as when its thread is held up while the others' are not.
        int HeldCard = -1;
        uint64_t HeldNs = 0;
        // Hits carry their wall clock, from kWallClockStart on.
        bool WallClock = false;
    };
    static constexpr SYSTEMTIME kWallClockStart{2026, 12, 1, 14, 10, 0, 0, 0};

    GeneratorDrive(const Plan& plan, CKEMDataFileManager* store) : m_plan(plan), m_store(store), m_state(*this)
    {
        m_wave.resize(WaveRecordSize(plan.WaveSamples));
    }
    ~GeneratorDrive() override
    {
        StopThread(kThreadData);
        StopThread(kThreadSaveParam);
        StopThread(kThreadSaveWave);
    }

    const char* GetRuntimeClassName() const override { return "CKEMDrive_Generator"; }

    int Open(int) override
    {
        for (int c = 0; c < m_plan.Cards; ++c) {
            if (CardSlot(c) == nullptr) {
                auto card = std::make_unique<CKEM_HardWare>(CKEM_HardWare::kMaxChannels);
                card->CardNo = c;
                card->Drive = this;
                card->SetWaveLength(m_plan.WaveSamples);
                SetCardSlot(c, std::move(card));
            }
        }
        SetOpened(1);
        return m_plan.Cards;
    }

    int StartSample() override
    {
        SetStartTimeNow();
        CKEMDrive::StartSample();
        m_firstHit = SavedHitCount();
        m_firstWave = SavedWaveCount();
        // The cards hand over their hits as real cards do: nothing before the first transfer.
        for (int c = 0; c < m_plan.Cards; ++c) {
            CardSlot(c)->HitsCompleteUpTo.store(0);
            CardSlot(c)->CardState.store(CKEM_HardWare::kStateSampling);
        }
        m_hits.store(0);
        m_waves.store(0);
        m_generateNs.store(0);
        m_pushNs.store(0);
        SetState(1);
        StartThread(kThreadSaveParam);
        StartThread(kThreadSaveWave);
        StartThread(kThreadData);
        return 1;
    }

    void StopSample() override
    {
        StopThread(kThreadData);
        SetState(0);
        StopThread(kThreadSaveParam);
        StopThread(kThreadSaveWave);
        CKEMDrive::StopSample();
    }

    int StartThread(int kind) override
    {
        switch (kind) {
        case kThreadData:
            StopThread(kThreadData);
            m_generator = std::make_unique<Generator>(*this);
            m_generator->CreateThread(true);
            m_generator->ResumeThread();
            return 1;
        case kThreadSaveParam:
            return StartSaveThread(m_hitSaver, this, m_store);
        case kThreadSaveWave:
            return StartSaveThread(m_waveSaver, this, m_store);
        default:
            return 0;
        }
    }

    int StopThread(int kind) override
    {
        switch (kind) {
        case kThreadData:
            if (m_generator) {
                m_generator->Stop(false);
                m_generator->HandOverHeld(UINT64_MAX);
                m_generator.reset();
            }
            return 1;
        case kThreadSaveParam:
            return StopSaveThread(m_hitSaver);
        case kThreadSaveWave:
            return StopSaveThread(m_waveSaver);
        default:
            return 0;
        }
    }

    // Ends generation; what was generated is still merged and saved while sampling.
    void StopGenerator() { StopThread(kThreadData); }
    uint64_t GeneratedHits() const { return m_hits.load(); }
    uint64_t GeneratedWaves() const { return m_waves.load(); }
    // Time the generator spent making hits and pushing them into the FIFOs.
    uint64_t HitGenerateNs() const { return m_generateNs.load(); }
    uint64_t HitPushNs() const { return m_pushNs.load(); }
    // Waits until everything generated is saved; false when it did not happen in time.
    bool WaitUntilSaved(std::chrono::milliseconds timeout) const
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        // Counted from the recording's first numbers, which may lie just below the wrap.
        while (uint32_t(SavedHitCount() - m_firstHit) < GeneratedHits() ||
               uint32_t(SavedWaveCount() - m_firstWave) < GeneratedWaves()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // The driver as the store sees it.
    IRecordingDriverState& StoreState() { return m_state; }
    CKEMDriveSaveParamThread* HitSaver() { return m_hitSaver.get(); }
    CKEMDriveSaveWaveThread* WaveSaver() { return m_waveSaver.get(); }
    const Plan& GetPlan() const { return m_plan; }

    int ChannelCount() const { return m_plan.Cards * static_cast<int>(CKEM_HardWare::kMaxChannels); }

    // Hit number g as generated (its sequence number is stamped by the merge).
    static HitRecord MakeHit(uint64_t g, const Plan& plan)
    {
        const int channels = plan.Cards * static_cast<int>(CKEM_HardWare::kMaxChannels);
        HitRecord h{};
        h.arrivalNs = g * plan.HitPeriodNs;
        h.arrivalUs = h.arrivalNs / 1000;
        h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
        h.arrivalSubMsNs = static_cast<uint32_t>(h.arrivalNs % 1000000);
        h.channel = 1 + static_cast<int32_t>(g % static_cast<uint64_t>(channels));
        h.amplitudeDb = 40.0 + static_cast<double>(g % 50);
        h.counts = 1 + static_cast<int32_t>(g % 100);
        h.riseCounts = static_cast<int32_t>(g % 7);
        h.endNs = h.arrivalNs + 1000 + g % 5000;
        h.peakNs = h.arrivalNs + 500;
        h.endUs = h.endNs / 1000;
        h.peakUs = h.peakNs / 1000;
        h.energy = static_cast<double>(g % 1000) * 0.5;
        h.rmsMv = 1.0 + static_cast<double>(g % 13);
        h.aslDb = 20.0 + static_cast<double>(g % 17);
        for (int k = 0; k < 17; ++k)
            h.params[k] = static_cast<double>(g) * (k + 1);
        if (plan.WallClock)
            AddNanosecondsToSystemTime(&h.wallClock, &kWallClockStart, h.arrivalNs);
        return h;
    }

    // Waveform number w as generated into buffer (WaveRecordSize(samples) bytes); its
    // index is stamped when it leaves the driver. The samples are a fixed ramp with the
    // number in the first two.
    static void MakeWave(uint64_t w, const Plan& plan, void* buffer)
    {
        auto* r = static_cast<WaveRecord*>(buffer);
        *r = WaveRecord{};
        r->sync = kWaveSync;
        r->channel = 1 + static_cast<uint32_t>(w % static_cast<uint64_t>(plan.Cards)) * CKEM_HardWare::kMaxChannels;
        r->sampleCount = plan.WaveSamples;
        r->timeNs = w * plan.WavePeriodNs;
        r->sampleRate = 1000;
        r->recordKind = kWaveKindTriggered;
        int16_t* s = r->Samples();
        for (uint32_t j = 0; j < plan.WaveSamples; ++j)
            s[j] = static_cast<int16_t>((j * 7) & 0x7FFF);
        if (plan.WaveSamples >= 2) {
            s[0] = static_cast<int16_t>(w & 0x7FFF);
            s[1] = static_cast<int16_t>((w >> 15) & 0x7FFF);
        }
    }

private:
    class Generator : public CMy_WorkThread {
    public:
        explicit Generator(GeneratorDrive& d) : m_drive(d) {}
        void DoWork() override
        {
            const Plan& plan = m_drive.m_plan;
            const uint64_t nowNs = static_cast<uint64_t>(std::max<int64_t>(m_drive.ElapsedMs(), 0)) * 1000000;
            HandOverHeld(nowNs);
            if (plan.HitPeriodNs != 0) {
                const uint64_t due = std::min(nowNs / plan.HitPeriodNs + 1, plan.HitLimit);
                // Hits go into the FIFOs as a transfer brings them: a millisecond's worth in
                // runs per channel, then every card marks it handed over, as a card does
                // after its transfer. A merge running meanwhile takes none of it before, even
                // when this thread falls behind the clock.
                const int channels = m_drive.ChannelCount();
                m_batches.resize(static_cast<size_t>(channels));
                const uint64_t perTransfer = std::clamp<uint64_t>(kTransferNs / plan.HitPeriodNs, 1, kMaxHitsPerTransfer);
                for (uint64_t from = m_drive.m_hits.load(); from < due;) {
                    const uint64_t to = std::min(due, from + perTransfer);
                    const auto t0 = std::chrono::steady_clock::now();
                    for (auto& b : m_batches)
                        b.clear();
                    for (uint64_t g = from; g < to; ++g) {
                        const HitRecord h = MakeHit(g, plan);
                        m_batches[static_cast<size_t>(h.channel - 1)].push_back(h);
                    }
                    const auto t1 = std::chrono::steady_clock::now();
                    const uint64_t lastNs = (to - 1) * plan.HitPeriodNs;
                    for (int c = 0; c < plan.Cards; ++c) {
                        if (c == plan.HeldCard)
                            m_held.push_back(Held{lastNs, Transfer(c)});
                        else
                            HandOver(c, &m_batches[static_cast<size_t>(c) * CKEM_HardWare::kMaxChannels], lastNs);
                    }
                    const auto t2 = std::chrono::steady_clock::now();
                    m_drive.m_generateNs += static_cast<uint64_t>(std::chrono::nanoseconds(t1 - t0).count());
                    m_drive.m_pushNs += static_cast<uint64_t>(std::chrono::nanoseconds(t2 - t1).count());
                    m_drive.m_hits.store(to);
                    from = to;
                }
            }
            bool held = false;
            if (plan.WavePeriodNs != 0) {
                const uint64_t due = plan.ThrottledWaves ? plan.WaveLimit
                                                         : std::min(nowNs / plan.WavePeriodNs + 1, plan.WaveLimit);
                // At most a burst per pass, so a stop is seen soon.
                const uint64_t from = m_drive.m_waves.load();
                for (uint64_t w = from; w < due && w - from < 4096; ++w) {
                    KEMWaveFIFO& fifo = m_drive.CardSlot(static_cast<int>(w % static_cast<uint64_t>(plan.Cards)))->WaveFIFO;
                    if (plan.ThrottledWaves && fifo.Count() >= fifo.Capacity() * 9 / 10) {
                        held = true;
                        break;
                    }
                    MakeWave(w, plan, m_drive.m_wave.data());
                    fifo.Push(*reinterpret_cast<const WaveRecord*>(m_drive.m_wave.data()));
                    m_drive.m_waves.store(w + 1);
                }
            }
            if (held)
                std::this_thread::yield();
            else
                m_StopEvent.Wait(std::chrono::milliseconds(1));
        }

        // Hands over the held card's transfers whose time has come.
        void HandOverHeld(uint64_t nowNs)
        {
            const Plan& plan = m_drive.m_plan;
            size_t n = 0;
            for (; n < m_held.size() && (nowNs == UINT64_MAX || m_held[n].lastNs + plan.HeldNs <= nowNs); ++n)
                HandOver(plan.HeldCard, m_held[n].batches.data(), m_held[n].lastNs);
            m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(n));
        }

    private:
        // The batches of one card's channels in a transfer.
        using CardBatches = std::array<std::vector<HitRecord>, CKEM_HardWare::kMaxChannels>;
        struct Held {
            uint64_t lastNs;
            CardBatches batches;
        };

        CardBatches Transfer(int card) const
        {
            CardBatches out;
            for (uint32_t k = 0; k < CKEM_HardWare::kMaxChannels; ++k)
                out[k] = m_batches[static_cast<size_t>(card) * CKEM_HardWare::kMaxChannels + k];
            return out;
        }

        // Pushes a card's transfer channel by channel, then marks it handed over, as a card
        // does after each transfer.
        void HandOver(int card, const std::vector<HitRecord>* batches, uint64_t lastNs)
        {
            CKEM_HardWare* target = m_drive.CardSlot(card);
            for (uint32_t k = 0; k < CKEM_HardWare::kMaxChannels; ++k)
                target->ParamFIFO[k].PushBatch(batches[k].data(), static_cast<uint32_t>(batches[k].size()), 1);
            target->HandedOverUpTo(lastNs);
        }

        static constexpr uint64_t kTransferNs = 1000000;
        static constexpr uint64_t kMaxHitsPerTransfer = 4096;
        GeneratorDrive& m_drive;
        std::vector<std::vector<HitRecord>> m_batches;
        std::vector<Held> m_held;
    };

    Plan m_plan;
    CKEMDataFileManager* m_store;
    DriveState m_state;
    uint32_t m_firstHit = 0;
    uint32_t m_firstWave = 0;
    std::atomic<uint64_t> m_hits{0};
    std::atomic<uint64_t> m_waves{0};
    std::atomic<uint64_t> m_generateNs{0};
    std::atomic<uint64_t> m_pushNs{0};
    std::vector<unsigned char> m_wave;
    std::unique_ptr<Generator> m_generator;
    std::unique_ptr<CKEMDriveSaveParamThread> m_hitSaver;
    std::unique_ptr<CKEMDriveSaveWaveThread> m_waveSaver;
};

} // namespace tarq_test
