#pragma once
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "Pulsor.h"

class CKEMDrive;

// Hits recomputed from the waveforms of a raw replay: a Pulsor handle configured from the
// settings rows, fed one waveform at a time; the hits go to the hit FIFOs of the waveform's
// card. Belongs to the replay thread alone.
class CRawReplayPulsor {
public:
    static constexpr uint32_t kResults = 300;

    CRawReplayPulsor();
    ~CRawReplayPulsor();
    CRawReplayPulsor(const CRawReplayPulsor&) = delete;
    CRawReplayPulsor& operator=(const CRawReplayPulsor&) = delete;

    // Creates, configures and starts a handle; false when Pulsor gives none.
    bool Create();
    void Release();
    bool IsCreated() const { return m_handle != nullptr; }
    // Configures a handle with every settings row that has hits or waveforms switched on. 1,
    // or 0 when Pulsor refused the configuration (the user is told).
    int Configure(PulsorHandle* handle);
    // One waveform of a 1-based channel. Pulsor reads exactly the length the channel was
    // configured with: a shorter waveform is padded with zeros, a longer one cut.
    void Recompute(CKEMDrive& driver, uint32_t channel, uint64_t timeNs, const int32_t* samples, uint32_t count);
    // The same with the record's own 16-bit samples.
    void Recompute(CKEMDrive& driver, const WaveRecord& wave);

private:
    PulsorHandle* m_handle = nullptr;
    int16_t m_extValues[PULSOR_EXT_PARAMS] = {};
    std::vector<PulsorHitParams> m_results;
    uint32_t m_waveLength[PULSOR_MAX_CHANNELS] = {};
    std::vector<int32_t> m_samples;
};
