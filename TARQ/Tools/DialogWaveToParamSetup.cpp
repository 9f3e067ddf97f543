/*
 * Turns recorded and current channel rows, the external-parameter block and the typed dialog
 * values into Pulsor channel configurations, then runs stored waveforms through one Pulsor handle.
 * Create builds and imports the configurations, selects the output parameters and starts the
 * handle; it has to return Ready before waveforms are fed. Process converts one waveform and feeds
 * it, while FlushQuiet and Finish close hits that are still open. These three pass their ready
 * count to Fetch, which copies records into a shared buffer and hands them to the caller's sink.
 * The per-channel block lengths set by Create also decide which channels are served.
 */
#include "Tools/DialogWaveToParamSetup.h"

#include <algorithm>

#include "HardDrive/PulsorInput.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "Tools/WaveFileWalker.h"

namespace tools {

uint32_t AnalogFilterCode(uint32_t filterHigh, uint32_t filterLow)
{
    // Rows are the high-pass choice, columns the low-pass choice: high 1 with low 2 gives 6. A
    // high choice above 2 gives 10 whatever the low choice is, because it is tested first.
    static constexpr uint32_t kCodes[3][4] = {{1, 2, 3, 4}, {0, 5, 6, 7}, {0, 0, 8, 9}};
    if (filterHigh > 2)
        return 10;
    return filterLow > 3 ? 0 : kCodes[filterHigh][filterLow];
}

uint32_t GainCodeOf(uint32_t gain)
{
    // The codes do not follow the order of the choices, and a choice outside 1 to 3, 0 included,
    // gets 5.
    switch (gain) {
    case 1: return 4;
    case 2: return 3;
    case 3: return 1;
    default: return 5;
    }
}

uint32_t WindowCodeOf(uint32_t winType)
{
    // Choices 1 to 4 become codes 2 to 5; anything else falls back to code 1, so 0 and 5 give the
    // same window.
    return winType >= 1 && winType <= 4 ? winType + 1 : 1;
}

DigitalFilter DigitalFilterOf(uint32_t digFilterLow, uint32_t digFilterHigh, uint32_t sampleRateKhz)
{
    DigitalFilter f;
    if (digFilterLow == 0 && digFilterHigh == 0)
        return f;
    // The order of the two corners picks the filter: low 400 with high 100 is a band-pass from 100
    // to 400, low 100 with high 400 a band-stop over the same range. Equal nonzero corners take
    // the second branch.
    if (digFilterHigh < digFilterLow) {
        f.Type = 3;
        f.Upper = digFilterLow;
        f.Lower = digFilterHigh;
    } else {
        f.Type = 4;
        f.Upper = digFilterHigh;
        f.Lower = digFilterLow;
    }
    if (f.Lower < 1)
        f.Lower = 1;
    if (f.Upper == 0)
        f.Upper = 2000;
    // The upper corner has to stay below half the sample rate. At 1000 kHz the limit is 499.99, so
    // 500 is pulled down to 450 while 499 is kept.
    if (f.Upper > 0.49999 * sampleRateKhz)
        f.Upper = static_cast<uint32_t>(sampleRateKhz * 0.45);
    f.On = 1;
    return f;
}

PulsorChannelCfg ChannelCfgFor(const CChannelConfigGridRow& recorded, const CChannelConfigGridRow& current,
                               const ExParamConfig& ex, const WaveToParamValues& values, PulsorBand* bands)
{
    PulsorChannelCfg c{};
    // Rate, length and wave threshold come from the recording's row too, since they describe the
    // blocks as stored; gain, filters and enables come from the row in force, and the hit
    // threshold and timings from the dialog.
    c.Channel = static_cast<uint32_t>(static_cast<int32_t>(recorded.ChannelId));
    c.SampleRate = recorded.SampleFreq;
    c.WaveLength = recorded.SampleLength;
    c.WaveEnable = current.WaveEnable;
    c.ParamEnable = current.ParamEnable;
    c.WaveThreshold = recorded.SampleThreshold;
    c.ParamThreshold = static_cast<uint32_t>(values.ThresholdDb);
    c.HitDefTime = static_cast<uint32_t>(values.Hdt);
    c.PeakDefTime = static_cast<uint32_t>(values.Pdt);
    c.HitLockTime = static_cast<uint32_t>(values.Hlt);
    c.PreampGain = current.IncrementDB;
    // Read as signed, so a negative length counts as no pre-sampling and gives mode 1 with length
    // 0.
    const bool preSample = static_cast<int32_t>(current.PreSampleLength) > 0;
    c.SamplingMode = preSample ? 2 : 1;
    c.PreSampleLength = preSample ? current.PreSampleLength : 0;
    c.AnalogFilter = AnalogFilterCode(current.FilterHigh, current.FilterLow);
    c.GainCode = GainCodeOf(current.Gain);
    const DigitalFilter f = DigitalFilterOf(current.DigFilterLow, current.DigFilterHigh, recorded.SampleFreq);
    c.FilterOn = f.On;
    c.FilterType = f.Type;
    c.FilterUpper = f.Upper;
    c.FilterLower = f.Lower;
    c.Reserved76 = 0;
    const uint32_t mode = ex.Spectrum.WorkMode;
    c.BandPowerOn = (mode & 0x3) != 0 ? 1 : 0;
    // Needs a bit of 0x3 and one of 0xC set and both bits of 0x30 clear. Mode 0x5 gives setting 1
    // with the typed threshold; 0x15 gives 3 and 0.
    const bool byThreshold = c.BandPowerOn != 0 && (mode & 0x30) == 0 && (mode & 0xC) != 0;
    c.SpectrumSetting[0] = byThreshold ? 1 : 3;
    c.SpectrumSetting[1] = byThreshold ? static_cast<uint32_t>(values.ThresholdDb) : 0;
    // The FFT page's window: the rows' own spectrum block is not kept in settings files.
    c.SpectrumSetting[2] = WindowCodeOf(ex.Spectrum.WinType);
    c.SpectrumStep = ex.Spectrum.DecimateRate;
    c.BandCount = kWaveToParamBands;
    for (uint32_t k = 0; k < kWaveToParamBands; ++k)
        bands[k] = PulsorBand{ex.Spectrum.PartPowerEnables[k], ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k]};
    // Only the pointer is stored, so the caller's array must outlive the use of this
    // configuration.
    c.Bands = bands;
    const uint32_t streaming = current.IsStreaming != 0 ? 1 : 0;
    c.Reserved112 = streaming;
    c.Reserved116 = streaming;
    return c;
}

std::array<uint32_t, kWaveToParamIds> WaveToParamIds(bool fftEnable)
{
    // Nine fixed ids are followed by twelve consecutive ones, 16 to 27 with FFT or 23 to 34
    // without, filling all 21 places.
    std::array<uint32_t, kWaveToParamIds> ids{0, 1, 6, 2, 3, 4, 5, 9, 10};
    const uint32_t first = fftEnable ? 16 : 23;
    for (uint32_t k = 0; k < 12; ++k)
        ids[9 + k] = first + k;
    return ids;
}

int32_t PulsorSampleOf(int16_t sample, uint16_t dataFormat)
{
    const double scale = dataFormat == 1 ? 131072.0 : 32768.0;
    return static_cast<int32_t>(SampleToValue(sample, static_cast<int16_t>(dataFormat), 1.0) * scale + 0.5);
}

CWaveToParamProcessor::CWaveToParamProcessor() : m_params(kParamRecords) {}

CWaveToParamProcessor::~CWaveToParamProcessor()
{
    Release();
}

void CWaveToParamProcessor::Release()
{
    // The null test lets Create and the destructor call this whether or not a handle exists.
    // Zeroed lengths make Configured false for every channel; m_dropped is kept, so the count can
    // still be read afterwards.
    if (m_handle != nullptr)
        PulsorCleanup(m_handle);
    m_handle = nullptr;
    m_waveLength.fill(0);
    m_sampleRate.fill(0);
    m_blockEnd.fill(0);
    m_fed.fill(false);
}

bool CWaveToParamProcessor::Configured(uint32_t channelIndex) const
{
    return channelIndex < PULSOR_MAX_CHANNELS && m_waveLength[channelIndex] != 0;
}

bool CWaveToParamProcessor::Fits(const WaveRecord& wave) const
{
    // Channel 0 would wrap to a huge index here, but the test below rejects it before ch is used.
    // Configured must also come before the m_waveLength lookup, as it checks the bound.
    const uint32_t ch = wave.channel - 1;
    return wave.channel >= 1 && Configured(ch) && WaveFitsBlock(wave, m_waveLength[ch]);
}

CWaveToParamProcessor::Setup CWaveToParamProcessor::Create(const std::vector<CChannelConfigGridRow>& recorded,
                                                           const std::vector<CChannelConfigGridRow>& current,
                                                           const ExParamConfig& ex, const std::set<uint32_t>& channels,
                                                           const WaveToParamValues& values)
{
    // After TooLong or Refused the new handle stays until the next Release, but all lengths are
    // still 0, so Process turns every waveform away.
    Release();
    m_dropped = 0;
    m_handle = PulsorCreate();
    if (m_handle == nullptr)
        return Setup::NoHandle;

    std::vector<PulsorChannelCfg> cfgs;
    std::vector<std::array<PulsorBand, kWaveToParamBands>> bands;
    std::vector<size_t> rows;
    for (size_t i = 0; i < recorded.size(); ++i)
        if (channels.count(static_cast<uint32_t>(recorded[i].ChannelId + 1)) != 0)
            rows.push_back(i);
    // Sized once before the loop, because each configuration keeps a pointer into this vector and
    // later growth would move the bands.
    bands.resize(rows.size());
    const CChannelConfigGridRow defaults;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t i = rows[k];
        // Rows are paired by position, not by ChannelId.
        const CChannelConfigGridRow& now = i < current.size() ? current[i] : defaults;
        cfgs.push_back(ChannelCfgFor(recorded[i], now, ex, values, bands[k].data()));
        // Pulsor reads a whole configured block from the sample buffer.
        if (cfgs.back().WaveLength > kMaxWaveSamples) {
            KEM_LOG_AS(kWaveToParamLogSource, "波形文件数据异常. SampleLength " + std::to_string(cfgs.back().WaveLength));
            return Setup::TooLong;
        }
    }
    if (PulsorImportCfg(m_handle, cfgs.data(), static_cast<int32_t>(cfgs.size())) == -1) {
        KEM_LOG_AS(kWaveToParamLogSource, "失败: 波形转参数配置失败.");
        return Setup::Refused;
    }
    // Lengths are stored only once the import is accepted. The longest one sizes m_samples, which
    // Process fills without a bounds check of its own.
    uint32_t longest = 0;
    for (const PulsorChannelCfg& c : cfgs) {
        if (c.Channel < PULSOR_MAX_CHANNELS) {
            m_waveLength[c.Channel] = c.WaveLength;
            m_sampleRate[c.Channel] = c.SampleRate;
        }
        longest = std::max(longest, c.WaveLength);
    }
    m_samples.assign(longest, 0);
    const auto ids = WaveToParamIds(ex.Spectrum.FFTEnable != 0);
    PulsorSelectParam(m_handle, ids.data(), static_cast<int32_t>(ids.size()), sizeof(PulsorHitParams));
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
    PulsorStart(m_handle, m_extValues);
    return Setup::Ready;
}

bool CWaveToParamProcessor::Process(const WaveRecord& wave, const Sink& sink)
{
    if (m_handle == nullptr || wave.channel < 1 || wave.channel > PULSOR_MAX_CHANNELS)
        return false;
    const uint32_t ch = wave.channel - 1;
    const uint32_t length = m_waveLength[ch];
    if (length == 0) {
        KEM_LOG_AS(kWaveToParamLogSource, "转换遇到严重错误！！");
        return false;
    }
    // A shorter record is padded with zeros, a longer one cut to the configured block.
    const uint32_t n = std::min(wave.sampleCount, length);
    const int16_t* in = wave.Samples();
    for (uint32_t k = 0; k < n; ++k)
        m_samples[k] = PulsorSampleOf(in[k], wave.dataFormat);
    // The buffer is shared by all channels, so without this the tail would hold samples of an
    // earlier waveform.
    std::fill(m_samples.begin() + n, m_samples.begin() + length, 0);
    Fetch(PulsorProc(m_handle, static_cast<int32_t>(ch), wave.timeNs, m_samples.data(), 0), sink);
    // Pulsor's own block end: the configured length at the configured rate.
    const uint32_t rate = m_sampleRate[ch];
    // Samples divided by kHz are milliseconds, hence the factor 1000000 for nanoseconds: 2048
    // samples at 1000 kHz last 2048000 ns. The product is widened to 64 bits because it would
    // overflow 32 bits from 4295 samples on.
    m_blockEnd[ch] = wave.timeNs + (rate == 0 ? 0 : uint64_t(length) * 1000000u / rate);
    m_fed[ch] = true;
    return true;
}

void CWaveToParamProcessor::Finish(const Sink& sink)
{
    if (m_handle == nullptr)
        return;
    for (uint32_t ch = 0; ch < PULSOR_MAX_CHANNELS; ++ch)
        if (m_waveLength[ch] != 0) {
            Fetch(PulsorProc(m_handle, static_cast<int32_t>(ch), 0, nullptr, 1), sink);
            // Cleared so that a later FlushQuiet does not flush the channel again before it is
            // fed.
            m_fed[ch] = false;
        }
}

void CWaveToParamProcessor::FlushQuiet(uint64_t nowNs, uint64_t quietNs, const Sink& sink)
{
    if (m_handle == nullptr)
        return;
    for (uint32_t ch = 0; ch < PULSOR_MAX_CHANNELS; ++ch)
        if (m_fed[ch] && nowNs > m_blockEnd[ch] && nowNs - m_blockEnd[ch] > quietNs) {
            Fetch(PulsorProc(m_handle, static_cast<int32_t>(ch), 0, nullptr, 1), sink);
            m_fed[ch] = false;
        }
}

void CWaveToParamProcessor::Fetch(int32_t ready, const Sink& sink)
{
    if (ready <= 0)
        return;
    // Pulsor hands its records back from the start of its area: the buffer takes what fits.
    const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(ready), kParamRecords);
    const int32_t got = PulsorGetParam(m_handle, want, m_params.data());
    // A negative return counts as nothing copied, so all ready records are added to the dropped
    // count. With 3200 ready and 3000 copied, 200 are dropped.
    const uint32_t copied = got > 0 ? std::min<uint32_t>(static_cast<uint32_t>(got), want) : 0;
    if (copied < static_cast<uint32_t>(ready)) {
        m_dropped += static_cast<uint32_t>(ready) - copied;
        KEM_LOG_AS(kWaveToParamLogSource, "转换参数超出缓冲区, 丢弃 " + std::to_string(static_cast<uint32_t>(ready) - copied));
    }
    for (uint32_t i = 0; i < copied; ++i)
        sink(m_params[i]);
}

} // namespace tools
