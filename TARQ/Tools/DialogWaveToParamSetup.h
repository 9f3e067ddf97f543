#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/WaveRecord.h"
#include "Pulsor.h"

// The processing side of the hit recomputation: what Pulsor is told for each channel, and
// one stored waveform turned into Pulsor's parameter records.
namespace tools {

inline constexpr size_t kWaveToParamIds = 21;
// Every log line of the recomputation, in whichever file, names the dialog it works for.
inline constexpr const char* kWaveToParamLogSource = "KEMDialog/DialogWaveToParam";
inline constexpr uint32_t kWaveToParamBands = 5;

// The values typed into the dialog when the run started.
struct WaveToParamValues {
    int32_t ThresholdDb = 40;
    int32_t Hdt = 2000;
    int32_t Hlt = 20000;
    int32_t Pdt = 1000;
};

// Analog filter code from the high-pass choice h and the low-pass choice l.
uint32_t AnalogFilterCode(uint32_t filterHigh, uint32_t filterLow);
// Pulsor's gain code of a settings "Gain" choice.
uint32_t GainCodeOf(uint32_t gain);
// Pulsor's window code of a settings "WinType".
uint32_t WindowCodeOf(uint32_t winType);

struct DigitalFilter {
    uint32_t On = 0;
    uint32_t Type = 0;   // 3 band-pass, 4 band-stop, 0 none
    uint32_t Upper = 0;  // kHz
    uint32_t Lower = 0;
};
// The block filter from "DigFilterLow" and "DigFilterHigh" (kHz) at a sample rate in kHz.
DigitalFilter DigitalFilterOf(uint32_t digFilterLow, uint32_t digFilterHigh, uint32_t sampleRateKhz);

// One channel's configuration: recorded is the recording's own row, current the row in
// force now. bands receives the five band entries the record points at.
PulsorChannelCfg ChannelCfgFor(const CChannelConfigGridRow& recorded, const CChannelConfigGridRow& current,
                               const ExParamConfig& ex, const WaveToParamValues& values, PulsorBand* bands);

// The parameters each output record holds, 64 bytes in all.
std::array<uint32_t, kWaveToParamIds> WaveToParamIds(bool fftEnable);

// A Pulsor handle for one run: configured from the recorded rows whose channel (ChannelId
// + 1) is chosen, fed one stored waveform at a time. Used by one thread.
class CWaveToParamProcessor {
public:
    static constexpr uint32_t kParamRecords = 3000;

    enum class Setup { Ready, NoHandle, TooLong, Refused };

    CWaveToParamProcessor();
    ~CWaveToParamProcessor();
    CWaveToParamProcessor(const CWaveToParamProcessor&) = delete;
    CWaveToParamProcessor& operator=(const CWaveToParamProcessor&) = delete;

    // recorded: the recording's rows; current: the rows in force (a row missing there counts
    // as a default row).
    Setup Create(const std::vector<CChannelConfigGridRow>& recorded, const std::vector<CChannelConfigGridRow>& current,
                 const ExParamConfig& ex, const std::set<uint32_t>& channels, const WaveToParamValues& values);
    void Release();

    using Sink = std::function<void(const PulsorHitParams&)>;

    // Runs one waveform through Pulsor; each parameter record ready goes to sink. False when
    // no channel of the handle serves the record's channel.
    bool Process(const WaveRecord& wave, const Sink& sink);
    // Completes the hits still open on every configured channel.
    void Finish(const Sink& sink);
    // Completes the hit still open on each channel whose last block ended more than quietNs
    // before nowNs. With quietNs at least the hit definition and lockout times, the hit is
    // the one the channel's next block would complete: flushed now, it is the same record.
    void FlushQuiet(uint64_t nowNs, uint64_t quietNs, const Sink& sink);

    // Records Pulsor had ready beyond what the parameter buffer holds, over the run.
    uint64_t DroppedRecords() const { return m_dropped; }
    bool Configured(uint32_t channelIndex) const;
    // Whether the record's channel is configured with a block that takes it whole
    // (WaveFitsBlock).
    bool Fits(const WaveRecord& wave) const;

private:
    void Fetch(int32_t ready, const Sink& sink);

    PulsorHandle* m_handle = nullptr;
    int16_t m_extValues[PULSOR_EXT_PARAMS] = {};
    std::vector<PulsorHitParams> m_params;
    std::vector<int32_t> m_samples;
    std::array<uint32_t, PULSOR_MAX_CHANNELS> m_waveLength{};
    std::array<uint32_t, PULSOR_MAX_CHANNELS> m_sampleRate{};
    // Where each channel's last block ended, and whether it was fed since its last flush.
    std::array<uint64_t, PULSOR_MAX_CHANNELS> m_blockEnd{};
    std::array<bool, PULSOR_MAX_CHANNELS> m_fed{};
    uint64_t m_dropped = 0;
};

// Sample k of a stored record as the integer Pulsor is fed.
int32_t PulsorSampleOf(int16_t sample, uint16_t dataFormat);

} // namespace tools
