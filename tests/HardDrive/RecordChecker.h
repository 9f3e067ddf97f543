#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/WaveRecord.h"
#include "support/GeneratorDrive.h"

namespace store_test {

using tarq_test::GeneratorDrive;

// Maps every record below the driver's saved counts by number and checks it against what
// the generator made; runs beside the recording and again after it was reopened. The
// recording's numbers start at firstHit and firstWave and may wrap.
class RecordChecker {
public:
    RecordChecker(CKEMDataFileManager& store, const GeneratorDrive::Plan& plan, uint32_t firstHit = 0,
                  uint32_t firstWave = 0)
        : m_store(store), m_plan(plan), m_firstHit(firstHit), m_firstWave(firstWave)
    {
    }

    // Reads hits up to hitLimit and waveforms up to waveLimit (numbers) that can be mapped now.
    void Poll(uint32_t hitLimit, uint32_t waveLimit)
    {
        while (m_hits < hitLimit - m_firstHit && !m_store.IsSwitchingPairs()) {
            const uint32_t at = m_firstHit + m_hits;
            uint32_t n = hitLimit - at;
            const HitRecord* p = m_store.MapParamView(at, n, CKEMDataFileManager::kViewRead);
            if (p == nullptr)
                break;
            for (uint32_t j = 0; j < n; ++j)
                CheckHit(p[j], m_hits + j);
            m_store.UnmapView(p);
            m_hits += n;
        }
        while (m_waves < waveLimit - m_firstWave && !m_store.IsSwitchingPairs()) {
            uint32_t bytes = 1;
            const uint32_t at = m_firstWave + m_waves;
            const auto* r = static_cast<const WaveRecord*>(m_store.MapWaveView(at, bytes, CKEMDataFileManager::kViewRead));
            if (r == nullptr)
                break;
            CheckWave(*r, at);
            m_store.UnmapView(r);
            ++m_waves;
        }
    }

    // How many were read, from the first numbers on.
    uint32_t Hits() const { return m_hits; }
    uint32_t Waves() const { return m_waves; }
    int Mismatches() const { return m_mismatches; }
    // Every waveform number 0..count-1 seen exactly once.
    bool AllWavesOnce(uint64_t count) const
    {
        if (m_waveSeen.size() < count)
            return false;
        for (uint64_t w = 0; w < count; ++w)
            if (m_waveSeen[w] != 1)
                return false;
        return true;
    }

private:
    void CheckHit(const HitRecord& h, uint32_t k)
    {
        // Arrival times rise with the generation number, so the merge keeps that order.
        HitRecord expect = GeneratorDrive::MakeHit(k, m_plan);
        expect.sequence = m_firstHit + k;
        if (std::memcmp(&h, &expect, sizeof h) != 0)
            ++m_mismatches;
    }
    void CheckWave(const WaveRecord& r, uint32_t k)
    {
        // Waveforms leave card by card: the number is known from the record's time.
        const uint64_t w = r.timeNs / m_plan.WavePeriodNs;
        m_buffer.resize(WaveRecordSize(m_plan.WaveSamples));
        GeneratorDrive::MakeWave(w, m_plan, m_buffer.data());
        reinterpret_cast<WaveRecord*>(m_buffer.data())->index = k;
        if (r.sampleCount != m_plan.WaveSamples || std::memcmp(&r, m_buffer.data(), m_buffer.size()) != 0)
            ++m_mismatches;
        if (m_waveSeen.size() <= w)
            m_waveSeen.resize(w + 1, 0);
        ++m_waveSeen[w];
    }

    CKEMDataFileManager& m_store;
    GeneratorDrive::Plan m_plan;
    uint32_t m_firstHit = 0;
    uint32_t m_firstWave = 0;
    uint32_t m_hits = 0;
    uint32_t m_waves = 0;
    int m_mismatches = 0;
    std::vector<int> m_waveSeen;
    std::vector<unsigned char> m_buffer;
};

} // namespace store_test
