/*
 * Replays recorded waves and hits into the FIFOs of the driver's cards. Open opens the recordings,
 * clears the batch counters and resumes the thread; each DoWork call is then one step that refills
 * used-up batches, orders hits and waves by time and sleeps. Waves and hits read from file go to
 * the first card found, whatever their channel. If hits are wanted but their file does not open,
 * Pulsor recalculates them from the waves and they go to the card that owns the channel. When the
 * data runs out, sampling stops, both files are closed and Pulsor is released.
 */
#include "HardDrive/USB16Bit/USB30_File_Thread.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/USB16Bit/HardWare_USB16Bit.h"
#include "HardDrive/USB16Bit/KEMDrive_File_USB30.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

CUSB30_File_Thread::CUSB30_File_Thread()
    : m_waves(std::make_unique<uint8_t[]>(size_t{kWaveBatch} * kSlotBytes)),
      m_hits(std::make_unique<HitRecord[]>(kHitBatch)),
      m_rawHit(std::make_unique<uint8_t[]>(usb30raw::kHitBytes)),
      m_rawWave(std::make_unique<uint8_t[]>(usb30raw::kWaveHeaderBytes + 4 * size_t{usb30raw::kMaxWaveLength}))
{
}

CUSB30_File_Thread::~CUSB30_File_Thread()
{
    // The thread is stopped first because DoWork reads the files and uses the Pulsor handle that
    // are released next.
    if (IsCreated())
        Stop(false);
    CloseFiles();
    ReleasePulsor();
}

void CUSB30_File_Thread::CloseFiles()
{
    if (m_hitFile)
        std::fclose(m_hitFile);
    if (m_waveFile)
        std::fclose(m_waveFile);
    // DoWork takes null to mean that nothing is open, and a repeated call finds nothing left to
    // close.
    m_hitFile = m_waveFile = nullptr;
}

int CUSB30_File_Thread::Open()
{
    if (!m_driver)
        return 0;
    CloseFiles();
    if (g_SystemConfig.ReplayParam) {
        m_hitFile = std::fopen(CKEMDrive_File_USB30::RecordingPath(".pra").c_str(), "rb");
        // A hit file that does not open is no error here: it switches DoWork to recalculating the
        // hits.
        m_reExtract = m_hitFile == nullptr;
    }
    if (g_SystemConfig.ReplayWave)
        m_waveFile = std::fopen(CKEMDrive_File_USB30::RecordingPath(".aed").c_str(), "rb");
    for (std::FILE* f : {m_hitFile, m_waveFile}) {
        if (f)
            std::fseek(f, usb30raw::kHeaderBytes, SEEK_SET);
    }
    // Equal next and count values mean an empty batch, so leftovers of an earlier replay are
    // dropped and the next working step reads from the files.
    m_waveCount = m_waveNext = m_hitCount = m_hitNext = 0;
    m_interval = kStepMs;
    if (m_reExtract)
        KEM_LOG("回放: 无撞击文件，由波形重新计算撞击");
    if (!IsCreated()) {
        if (!CreateThread(true))
            return 0;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return 1;
}

void CUSB30_File_Thread::Sleep(int ms)
{
    // Waiting on the stop event, not just pausing, lets a signalled stop end the delay early.
    m_StopEvent.Wait(std::chrono::milliseconds(ms));
}

// Valid only while m_waveNext is below m_waveCount; RefillWaves overwrites the slot behind the
// reference.
const WaveRecord& CUSB30_File_Thread::NextWave() const
{
    return *reinterpret_cast<const WaveRecord*>(m_waves.get() + size_t{kSlotBytes} * m_waveNext);
}

bool CUSB30_File_Thread::RefillWaves(CKEM_HardWare& first)
{
    const uint32_t samples = first.ChannelRecords()[0].SampleLength;
    if (samples == 0 || samples > usb30raw::kMaxWaveLength)
        return true; // the open refused such a recording
    // A record on file is a header plus four bytes per sample, so 1024 samples take 4096 bytes
    // after the header. A record cut off at the end of the file fails the size test and ends the
    // batch.
    const size_t bytes = usb30raw::kWaveHeaderBytes + 4 * size_t{samples};
    uint32_t built = 0;
    while (built < kWaveBatch && std::fread(m_rawWave.get(), 1, bytes, m_waveFile) == bytes) {
        auto* slot = reinterpret_cast<WaveRecord*>(m_waves.get() + size_t{kSlotBytes} * built);
        const uint32_t channel =
            usb30raw::ConvertWave(m_rawWave.get(), samples, first.ChannelRecords()[0].SampleFreq,
                                  m_driver->GetStartTime(), slot);
        // Channels count from 1 with two per card, so channel 5 belongs to card (5 - 1) / 2 = 2.
        // If that card is absent the whole batch is dropped, including the waves already
        // converted.
        if (m_driver->GetCard(static_cast<int>((channel - 1) / 2)) == nullptr) {
            m_waveCount = m_waveNext = 0;
            return false;
        }
        ++built;
    }
    m_waveCount = built;
    m_waveNext = 0;
    return true;
}

void CUSB30_File_Thread::RefillHits()
{
    uint32_t read = 0;
    while (read < kHitBatch && std::fread(m_rawHit.get(), 1, usb30raw::kHitBytes, m_hitFile) == usb30raw::kHitBytes)
        usb30raw::ConvertHit(m_rawHit.get(), &m_hits[read++]);
    m_hitCount = read;
    m_hitNext = 0;
}

void CUSB30_File_Thread::HandOnWave(CKEM_HardWare& first)
{
    first.WaveFIFO.Push(NextWave());
    ++m_waveNext;
}

void CUSB30_File_Thread::HandOnHit(CKEM_HardWare& first)
{
    const HitRecord& h = m_hits[m_hitNext++];
    // Odd channels use FIFO 0 and even ones FIFO 1: channel 6 gives (6 - 1) % 2 = 1. A channel
    // below 1 falls back to FIFO 0.
    const int position = h.channel >= 1 ? (h.channel - 1) % 2 : 0;
    first.ParamFIFO[position].Push(h, 1);
}

int CUSB30_File_Thread::BuildPulsorConfig(PulsorHandle* handle)
{
    constexpr size_t kBands = 5;
    const ExParamConfig ex = g_SystemConfig.ExParam;
    std::vector<PulsorChannelCfg> cfgs;
    std::vector<std::array<PulsorBand, kBands>> bands;
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows) {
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
        // Window types up to 4 are passed on one higher, so 0 becomes 1 and 4 becomes 5; anything
        // larger becomes 1.
        c.SpectrumSetting[2] = row.Spectrum.WinType <= 4 ? row.Spectrum.WinType + 1 : 1;
        cfgs.push_back(c);
        std::array<PulsorBand, kBands> b{};
        for (size_t k = 0; k < kBands; ++k)
            b[k] = PulsorBand{ex.Spectrum.PartPowerEnables[k], ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k]};
        bands.push_back(b);
    }
    // The pointers are taken only now because growing the vector in the loop above can move its
    // arrays. They point into a local, which has to outlive the import below.
    for (size_t i = 0; i < cfgs.size(); ++i)
        cfgs[i].Bands = bands[i].data();
    // Cleared before the import, so that after a refused configuration each length is 0 and
    // Recompute yields nothing.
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
    // One buffer sized for the longest configured channel serves all of them.
    m_samples.assign(longest, 0);
    return 1;
}

void CUSB30_File_Thread::CreatePulsor()
{
    PulsorHandle* handle = PulsorCreate();
    if (handle == nullptr)
        return;
    BuildPulsorConfig(handle);
    static constexpr uint32_t kIds[21] = {0, 1, 6, 2, 3, 4, 5, 9, 10, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    // Recompute passes these result records to BuildHitFromPacket as raw bytes, so the selection
    // and record size must fit the packet layout read there.
    PulsorSelectParam(handle, kIds, 21, sizeof(PulsorHitParams));
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
    PulsorStart(handle, m_extValues);
    m_results.resize(kPulsorResults);
    // Set last: while it is null, DoWork tries the creation again on its next step.
    m_pulsor = handle;
}

void CUSB30_File_Thread::ReleasePulsor()
{
    if (m_pulsor != nullptr)
        PulsorCleanup(m_pulsor);
    m_pulsor = nullptr;
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
}

void CUSB30_File_Thread::Recompute(const WaveRecord& wave)
{
    if (m_pulsor == nullptr || wave.channel == 0 || wave.channel > PULSOR_MAX_CHANNELS)
        return;
    const uint32_t ch = wave.channel - 1;
    // A shorter record is padded with zeros, a longer one cut; a channel without
    // configuration yields nothing.
    const uint32_t length = m_waveLength[ch];
    if (length == 0 || m_samples.size() < length)
        return;
    // With a configured length of 2048, a wave of 1000 samples is copied and followed by 1048
    // zeros, while one of 3000 loses its last 952.
    const uint32_t n = std::min(wave.sampleCount, length);
    const int16_t* in = wave.Samples();
    std::copy(in, in + n, m_samples.begin());
    std::fill(m_samples.begin() + n, m_samples.begin() + length, 0);
    const int32_t completed = PulsorProc(m_pulsor, static_cast<int32_t>(ch), wave.timeNs, m_samples.data(), 0);
    if (completed <= 0)
        return;
    // The request is capped at the number of records m_results holds.
    const int32_t got = PulsorGetParam(m_pulsor, std::min<uint32_t>(static_cast<uint32_t>(completed), kPulsorResults),
                                       m_results.data());
    // The cast gives null for an absent card or one of another type, and the results are then
    // dropped.
    auto* card = dynamic_cast<CHardWare_USB16Bit*>(m_driver->GetCard(static_cast<int>(ch / 2)));
    for (int32_t i = 0; card != nullptr && i < got; ++i) {
        HitRecord hit;
        if (card->BuildHitFromPacket(&hit, reinterpret_cast<const uint8_t*>(&m_results[static_cast<size_t>(i)])) == 1)
            card->ParamFIFO[static_cast<size_t>(hit.channel - 1) % 2].Push(hit, 1);
    }
}

// DoWork calls this only while a file is open. As both are closed here, the closing message
// appears once per replay.
void CUSB30_File_Thread::Finish()
{
    if (m_driver->State() == 1)
        m_driver->StopSample();
    CloseFiles();
    ReleasePulsor();
    m_reExtract = false;
    ShowUserMessage(LoadResString(kStrReplayDone));
}

void CUSB30_File_Thread::DoWork()
{
    if (!m_driver) {
        Sleep(m_interval);
        return;
    }
    if (m_reExtract && m_pulsor == nullptr)
        CreatePulsor();
    if (m_driver->State() != 1 || m_driver->StartAnnouncement() == 0) {
        Sleep(m_interval);
        return;
    }
    CKEM_HardWare* first = nullptr;
    for (int n = 0; n < CKEMDrive::kMaxLiveCards && !first; ++n)
        first = m_driver->GetCard(n);
    if (!first) {
        Sleep(m_interval);
        return;
    }
    if (m_waveNext >= m_waveCount && m_waveFile && !RefillWaves(*first)) {
        KEM_LOG("回放: 波形所属的卡不存在，本批丢弃");
        Sleep(m_interval);
        return;
    }
    if (m_hitNext >= m_hitCount && m_hitFile)
        RefillHits();
    const bool waves = m_waveNext < m_waveCount;
    const bool hits = m_hitNext < m_hitCount;
    if (!waves && !hits) {
        if (m_hitFile || m_waveFile)
            Finish();
        m_interval = kIdleMs;
        Sleep(m_interval);
        return;
    }
    m_interval = kStepMs;
    const bool hitMode = g_SystemConfig.ReplayParam != 0;
    const bool waveMode = g_SystemConfig.ReplayWave != 0;
    auto handHits = [&] {
        // The count runs from the budget down to 0: budget + 1 hits.
        for (uint32_t left = m_budget + 1; left > 0 && m_hitNext < m_hitCount; --left)
            HandOnHit(*first);
    };
    if (hitMode && waveMode && hits && waves) {
        // Hits up to the lead after the wave go first, and the wave follows unless the last of
        // them is more than the lead before it. With a lead of 10 and a wave at 100, hits at 20
        // and 60 go out but the wave waits, since 100 > 60 + 10. If the next step finds a hit at
        // 150, that hit stays, becomes the reference and lets the wave go.
        const uint64_t t = NextWave().timeNs;
        uint64_t reference = m_hits[m_hitNext].arrivalNs;
        while (m_hitNext < m_hitCount && m_hits[m_hitNext].arrivalNs <= t + kLeadNs) {
            reference = m_hits[m_hitNext].arrivalNs;
            HandOnHit(*first);
        }
        if (t <= reference + kLeadNs)
            HandOnWave(*first);
    } else if (hits && hitMode) {
        handHits();
    } else if (waves) {
        // The recalculated hits are queued before the wave itself is handed on.
        if (m_reExtract && hitMode && waveMode)
            Recompute(NextWave());
        HandOnWave(*first);
    } else {
        handHits();
    }
    // A single step that used up the last wanted step says so once.
    const int32_t wanted = m_driver->CountDownReplayStep();
    if (wanted > 0)
        RaiseAcquisitionStarted(wanted - 1);
    Sleep(m_interval);
}

int RegisterUSB30_File_Thread()
{
    ClassRegistry& registry = GetClassRegistry();
    // A repeated call finds the class registered and reports success without registering it again.
    if (registry.CanCreate(CUSB30_File_Thread::kClassName))
        return 1;
    return registry.Register<CUSB30_File_Thread, CMy_WorkThread>(CUSB30_File_Thread::kClassName, "CMy_WorkThread");
}
