/*
 * Computes hits anew from replayed waveforms by running them through a Pulsor handle and pushes
 * the results into the parameter FIFOs of the USB 16-bit cards. Create sets up the handle from the
 * enabled channel rows, and Configure leaves behind the block length of each channel, which
 * decides later how a waveform is cut or padded. Both Recompute overloads work through one shared
 * sample buffer. Without a handle, before Create or after Release, they do nothing.
 */
#include "HardDrive/RawReplay/RawReplayPulsor.h"

#include <algorithm>
#include <array>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

CRawReplayPulsor::CRawReplayPulsor() : m_results(kResults) {}

CRawReplayPulsor::~CRawReplayPulsor()
{
    Release();
}

int CRawReplayPulsor::Configure(PulsorHandle* handle)
{
    constexpr size_t kBands = 5;
    const ExParamConfig ex = g_SystemConfig.ExParam;
    std::vector<PulsorChannelCfg> cfgs;
    std::vector<std::array<PulsorBand, kBands>> bands;
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows) {
        // A row with neither waveform nor parameters enabled is left out, so its channel keeps
        // length 0 and Recompute skips it.
        if (row.WaveEnable == 0 && row.ParamEnable == 0)
            continue;
        PulsorChannelCfg c = CKEMDriveReplayThread::ChannelCfgOfRow(row, ex);
        // The raw recordings name the digital filter by its type and pass its corners as
        // they stand.
        const bool filtered = row.DigFilterType >= 1 && row.DigFilterType <= 4;
        c.FilterOn = filtered ? 1 : 0;
        c.FilterType = filtered ? static_cast<uint32_t>(row.DigFilterType) : 0;
        c.FilterUpper = row.DigFilterLow;
        c.FilterLower = row.DigFilterHigh;
        // Window types 0 to 4 become 1 to 5 and larger ones fall back to 1: 3 gives 4, 7 gives 1.
        c.SpectrumSetting[2] = row.Spectrum.WinType <= 4 ? row.Spectrum.WinType + 1 : 1;
        cfgs.push_back(c);
        std::array<PulsorBand, kBands> b{};
        for (size_t k = 0; k < kBands; ++k)
            b[k] = PulsorBand{ex.Spectrum.PartPowerEnables[k], ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k]};
        bands.push_back(b);
    }
    // The pointers are set only now, because a growing vector moves its arrays and would leave
    // earlier pointers dangling.
    for (size_t i = 0; i < cfgs.size(); ++i)
        cfgs[i].Bands = bands[i].data();
    // Cleared before the import, so that after a failure no channel keeps a length from an earlier
    // configuration.
    std::fill(std::begin(m_waveLength), std::end(m_waveLength), 0u);
    if (PulsorImportCfg(handle, cfgs.data(), static_cast<int32_t>(cfgs.size())) == -1) {
        ShowUserMessage("Pulsor Configuration initialization failed.\n");
        return 0;
    }
    uint32_t longest = 0;
    for (const PulsorChannelCfg& c : cfgs) {
        if (c.Channel < PULSOR_MAX_CHANNELS)
            m_waveLength[c.Channel] = c.WaveLength;
        longest = std::max(longest, c.WaveLength);
    }
    // Sized for the longest block, so Recompute can pad any configured channel without allocating.
    m_samples.assign(longest, 0);
    return 1;
}

bool CRawReplayPulsor::Create()
{
    PulsorHandle* handle = PulsorCreate();
    if (handle == nullptr)
        return false;
    // The result is not needed here: after a failed import all lengths are 0 and Recompute yields
    // nothing.
    Configure(handle);
    static constexpr uint32_t kIds[21] = {0, 1, 6, 2, 3, 4, 5, 9, 10, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    // The count must match the number of ids in the list.
    PulsorSelectParam(handle, kIds, 21, sizeof(PulsorHitParams));
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
    PulsorStart(handle, m_extValues);
    m_handle = handle;
    return true;
}

void CRawReplayPulsor::Release()
{
    if (m_handle != nullptr)
        PulsorCleanup(m_handle);
    // Nulling the handle makes a repeated Release harmless and turns Recompute off.
    m_handle = nullptr;
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
}

void CRawReplayPulsor::Recompute(CKEMDrive& driver, uint32_t channel, uint64_t timeNs, const int32_t* samples,
                                 uint32_t count)
{
    // Channels count from 1 here and from 0 in Pulsor and m_waveLength, so 0 has to be refused
    // before the subtraction.
    if (m_handle == nullptr || channel == 0 || channel > PULSOR_MAX_CHANNELS)
        return;
    const uint32_t ch = channel - 1;
    // A channel without configuration yields nothing.
    const uint32_t length = m_waveLength[ch];
    if (length == 0 || m_samples.size() < length)
        return;
    // The block always has the configured length: with length 1024, a waveform of 1500 samples is
    // cut to 1024 and one of 600 gets 424 zeros.
    const uint32_t n = std::min(count, length);
    // The other overload passes this very buffer, already filled, and then nothing needs copying.
    if (samples != m_samples.data())
        std::copy(samples, samples + n, m_samples.begin());
    // Without this the end of an earlier, longer waveform would be taken as signal.
    std::fill(m_samples.begin() + n, m_samples.begin() + length, 0);
    const int32_t completed = PulsorProc(m_handle, static_cast<int32_t>(ch), timeNs, m_samples.data(), 0);
    if (completed <= 0)
        return;
    // More results may be complete than m_results holds, so the request is capped at kResults.
    const int32_t got =
        PulsorGetParam(m_handle, std::min<uint32_t>(static_cast<uint32_t>(completed), kResults), m_results.data());
    // Two channels share a card: channel 4 has index 3 and belongs to card 1, and a hit of channel
    // 4 goes to that card's FIFO 1. If the card is missing or of another type, the results are
    // dropped.
    auto* card = dynamic_cast<CHardWare_USB16Bit*>(driver.GetCard(static_cast<int>(ch / 2)));
    for (int32_t i = 0; card != nullptr && i < got; ++i) {
        HitRecord hit;
        if (card->BuildHitFromPacket(&hit, reinterpret_cast<const uint8_t*>(&m_results[static_cast<size_t>(i)])) == 1)
            card->ParamFIFO[static_cast<size_t>(hit.channel - 1) % 2].Push(hit, 1);
    }
}

void CRawReplayPulsor::Recompute(CKEMDrive& driver, const WaveRecord& wave)
{
    // The checks of the other overload are needed here too, because the length lookup and the copy
    // into m_samples come before that call.
    if (m_handle == nullptr || wave.channel == 0 || wave.channel > PULSOR_MAX_CHANNELS)
        return;
    const uint32_t length = m_waveLength[wave.channel - 1];
    if (length == 0 || m_samples.size() < length)
        return;
    // Widened in place, then handed on from the same buffer.
    const uint32_t n = std::min(wave.sampleCount, length);
    const int16_t* in = wave.Samples();
    std::copy(in, in + n, m_samples.begin());
    Recompute(driver, wave.channel, wave.timeNs, m_samples.data(), n);
}
