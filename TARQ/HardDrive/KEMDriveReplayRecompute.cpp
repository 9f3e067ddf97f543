// Recomputation of hits from the replayed waveforms: Pulsor set-up, the waveform step that
// feeds it, and the appending of the sorted hits to the recording's hit file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/PulsorInput.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"

namespace {

// The recomputation is the replay thread's work: its lines carry the thread's name.
constexpr const char* kLogSource = "HardDrive/KEMDriveReplayThread";
constexpr int kBandCount = 5;

uint32_t AnalogFilterCode(uint32_t high, uint32_t low)
{
    if (high >= 3)
        return 10;
    static constexpr uint32_t kCodes[3][4] = {{1, 2, 3, 4}, {0, 5, 6, 7}, {0, 0, 8, 9}};
    return low < 4 ? kCodes[high][low] : 0;
}

uint32_t GainCodeOf(uint32_t gain)
{
    switch (gain) {
    case 1: return 4;
    case 2: return 3;
    case 3: return 1;
    default: return 5;
    }
}

} // namespace

PulsorChannelCfg CKEMDriveReplayThread::ChannelCfgOfRow(const CChannelConfigGridRow& row, const ExParamConfig& ex)
{
    PulsorChannelCfg c{};
    c.Channel = static_cast<uint32_t>(row.ChannelId);
    c.SampleRate = row.SampleFreq;
    c.WaveLength = row.SampleLength;
    c.WaveEnable = row.WaveEnable;
    c.ParamEnable = row.ParamEnable;
    c.WaveThreshold = row.SampleThreshold;
    c.ParamThreshold = row.ParamThreashold;
    c.HitDefTime = row.ParamInterval;
    c.PeakDefTime = row.ParamPDT;
    c.HitLockTime = row.ParamLockOut;
    c.PreampGain = row.IncrementDB;
    c.SamplingMode = row.PreSampleLength != 0 ? 2 : 1;
    c.PreSampleLength = row.PreSampleLength;
    c.AnalogFilter = AnalogFilterCode(row.FilterHigh, row.FilterLow);
    c.GainCode = GainCodeOf(row.Gain);

    const uint32_t lowPass = row.DigFilterLow;
    const uint32_t highPass = row.DigFilterHigh;
    if (lowPass != 0 || highPass != 0) {
        c.FilterOn = 1;
        if (highPass >= lowPass) {
            c.FilterType = 4;
            c.FilterUpper = highPass;
            c.FilterLower = lowPass;
        } else {
            c.FilterType = 3;
            c.FilterUpper = lowPass;
            c.FilterLower = highPass;
        }
        if (c.FilterLower == 0)
            c.FilterLower = 1;
        if (c.FilterUpper == 0)
            c.FilterUpper = 2000;
        if (c.FilterUpper > 0.49999 * row.SampleFreq)
            c.FilterUpper = static_cast<uint32_t>(0.45 * row.SampleFreq);
    }

    if (ex.Spectrum.WorkMode & 0x3) {
        c.BandPowerOn = 1;
        const bool byThreshold = (ex.Spectrum.WorkMode & 0xC) != 0 && (ex.Spectrum.WorkMode & 0x30) == 0;
        c.SpectrumSetting[0] = byThreshold ? 1 : 3;
        c.SpectrumSetting[1] = byThreshold ? row.ParamThreashold : 0;
    } else {
        c.SpectrumSetting[0] = 3;
    }
    c.SpectrumSetting[2] = row.Spectrum.WinType >= 1 && row.Spectrum.WinType <= 4 ? row.Spectrum.WinType + 1 : 1;
    c.SpectrumStep = ex.Spectrum.DecimateRate;
    c.BandCount = kBandCount;
    c.Reserved112 = row.IsStreaming ? 1 : 0;
    c.Reserved116 = row.IsStreaming ? 1 : 0;
    return c;
}

bool CKEMDriveReplayThread::CanRecompute(CKEMDrive& driver)
{
    std::vector<PulsorChannelCfg> cfgs;
    bool hitsPossible = false;
    const ExParamConfig ex = g_SystemConfig.ExParam;
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows) {
        if (row.Exsisted == 0)
            continue;
        cfgs.push_back(ChannelCfgOfRow(row, ex));
        const PulsorChannelCfg& c = cfgs.back();
        if (c.Channel < PULSOR_MAX_CHANNELS && c.WaveLength > 0 &&
            driver.GetCardByChannel(static_cast<int>(c.Channel) + 1) != nullptr)
            hitsPossible = true;
    }
    if (!hitsPossible)
        return false;
    // Pulsor refuses a configuration as a whole: tried on a handle of its own, as the
    // replay thread will import it.
    PulsorHandle* probe = PulsorCreate();
    if (probe == nullptr)
        return false;
    const bool taken = PulsorImportCfg(probe, cfgs.data(), static_cast<int32_t>(cfgs.size())) != -1;
    PulsorCleanup(probe);
    return taken;
}

CKEMDriveReplayThread::RowsFit CKEMDriveReplayThread::WavesFitRows(const std::string& wavePath)
{
    // The rows of one recording describe all its waveforms: the first few tell.
    constexpr uint32_t kLooked = 256;
    std::array<const CChannelConfigGridRow*, PULSOR_MAX_CHANNELS> rowOf{};
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows) {
        const auto ch = static_cast<uint32_t>(row.ChannelId);
        if (row.Exsisted != 0 && ch < PULSOR_MAX_CHANNELS)
            rowOf[ch] = &row; // a channel given twice routes to its last row, as in Pulsor
    }
    const int fd = ::open(wavePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return RowsFit::Whole; // the store's own checks tell a missing file
    struct stat st {};
    const uint64_t length = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    // The first records that check out at their own numbers, from the first that checks out.
    WaveRecord w{};
    const uint64_t first = recording_file::NextReadableWave(fd, recording_file::kDataOffset, length, length, w);
    recording_file::WaveRecordWalk walk(fd, length, w.index, kLooked, recording_file::WaveHeadersOf(fd), first);
    uint32_t looked = 0;
    uint32_t read = 0;
    RowsFit fit = RowsFit::Whole;
    uint32_t position = 0;
    uint64_t offset = 0;
    for (; first < length && walk.Next(position, offset, w); ++looked) {
        const CChannelConfigGridRow* row = w.channel >= 1 && w.channel <= PULSOR_MAX_CHANNELS ? rowOf[w.channel - 1] : nullptr;
        if (row == nullptr)
            continue;
        ++read;
        if (!WaveFitsBlock(w, row->SampleLength)) {
            KEM_LOG_AS(kLogSource, "Replay: a waveform of channel " + std::to_string(w.channel) + " holds " +
                                       std::to_string(w.sampleCount) + " samples, its settings row " +
                                       std::to_string(row->SampleLength));
            fit = RowsFit::Cut;
            break;
        }
    }
    ::close(fd);
    return fit == RowsFit::Whole && looked > 0 && read == 0 ? RowsFit::NoRow : fit;
}

int CKEMDriveReplayThread::ConfigurePulsor(PulsorHandle* handle)
{
    std::vector<PulsorChannelCfg> cfgs;
    std::vector<std::array<PulsorBand, kBandCount>> bands;
    const ExParamConfig ex = g_SystemConfig.ExParam;
    for (const CChannelConfigGridRow& row : g_SystemConfig.Rows) {
        if (row.Exsisted == 0)
            continue;
        cfgs.push_back(ChannelCfgOfRow(row, ex));
        std::array<PulsorBand, kBandCount> b{};
        for (int k = 0; k < kBandCount; ++k)
            b[size_t(k)] = PulsorBand{ex.Spectrum.PartPowerEnables[k], ex.Spectrum.PartPowerFroms[k], ex.Spectrum.PartPowerTos[k]};
        bands.push_back(b);
    }
    for (size_t i = 0; i < cfgs.size(); ++i)
        cfgs[i].Bands = bands[i].data();

    std::lock_guard lock(m_lock);
    m_waveLength.fill(0);
    if (PulsorImportCfg(handle, cfgs.data(), static_cast<int32_t>(cfgs.size())) == -1) {
        ShowUserMessage("Pulsor Configuration initialization failed.\n");
        return 0;
    }
    uint32_t longest = 0;
    for (const PulsorChannelCfg& c : cfgs) {
        // A channel given twice routes to its last record, as in Pulsor.
        if (c.Channel < PULSOR_MAX_CHANNELS)
            m_waveLength[c.Channel] = c.WaveLength;
        longest = std::max(longest, c.WaveLength);
    }
    try {
        m_samples.assign(longest, 0);
    } catch (const std::bad_alloc&) {
        KEM_LOG_AS(kLogSource, "Replay: no memory for the recomputation's samples");
        m_waveLength.fill(0);
        return 0;
    }
    return 1;
}

bool CKEMDriveReplayThread::HasPulsor() const
{
    std::lock_guard lock(m_lock);
    return m_pulsor != nullptr;
}

void CKEMDriveReplayThread::CreatePulsor(CKEMDrive*)
{
    PulsorHandle* handle = PulsorCreate();
    if (handle == nullptr)
        return; // the replay goes on without recomputation
    ConfigurePulsor(handle);
    static constexpr uint32_t kIdsHead[9] = {0, 1, 6, 2, 3, 4, 5, 9, 10};
    uint32_t ids[kParamCount];
    std::copy(std::begin(kIdsHead), std::end(kIdsHead), ids);
    const uint32_t tailFirst = g_SystemConfig.ExParam.Spectrum.FFTEnable ? 16 : 23;
    for (int k = 0; k < kParamCount - 9; ++k)
        ids[9 + k] = tailFirst + uint32_t(k);
    PulsorSelectParam(handle, ids, kParamCount, sizeof(PulsorHitParams));

    std::lock_guard lock(m_lock);
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
    PulsorStart(handle, m_extValues);
    auto pool = std::make_unique<MEMORYPOOL::CMemoryPool>();
    m_pool = pool->Init() ? std::move(pool) : nullptr;
    m_pulsor = handle;
}

int CKEMDriveReplayThread::ReleasePulsor()
{
    std::lock_guard lock(m_lock);
    if (m_pulsor != nullptr)
        PulsorCleanup(m_pulsor);
    m_pulsor = nullptr;
    std::fill(std::begin(m_extValues), std::end(m_extValues), int16_t{0});
    return 1;
}

void CKEMDriveReplayThread::FreeRecomputation()
{
    std::lock_guard lock(m_lock);
    ReleasePulsor();
    m_pool.reset();
}

void CKEMDriveReplayThread::Recompute(CKEMDrive* driver, const WaveRecord& wave)
{
    if (wave.channel == 0 || wave.channel > PULSOR_MAX_CHANNELS)
        return;
    const uint32_t ch = wave.channel - 1;
    // Pulsor reads exactly the length it was configured with: a shorter record is padded
    // with zeros, a longer one cut.
    const uint32_t length = m_waveLength[ch];
    if (length == 0 || m_samples.size() < length)
        return;
    const uint32_t n = std::min(wave.sampleCount, length);
    int32_t* out = m_samples.data();
    ConvertToPulsorInput(wave.Samples(), n, wave.dataFormat, out);
    std::fill(out + n, out + length, 0);
    const int32_t completed = PulsorProc(m_pulsor, static_cast<int32_t>(ch), wave.timeNs, out, 0);
    if (completed > 0)
        CollectHits(driver, completed);
}

void CKEMDriveReplayThread::CollectHits(CKEMDrive* driver, int32_t n)
{
    const auto count = static_cast<size_t>(n);
    try {
        if (m_params.size() < count)
            m_params.resize(count);
        if (m_converted.size() < count)
            m_converted.resize(count);
    } catch (const std::bad_alloc&) {
        KEM_LOG_AS(kLogSource, "Replay: no memory for " + std::to_string(n) + " recomputed hits; they are lost");
        return;
    }
    const int32_t got = PulsorGetParam(m_pulsor, static_cast<uint32_t>(n), m_params.data());
    int built = 0;
    for (int32_t i = 0; i < got; ++i) {
        CKEM_HardWare* card = driver->GetCardByChannel(m_params[size_t(i)].Channel + 1);
        if (card != nullptr && card->BuildHit(&m_converted[size_t(built)], &m_params[size_t(i)]) == 1)
            ++built;
    }
    if (built > 0 && m_pool)
        m_pool->Add(m_converted.data(), built);
}

void CKEMDriveReplayThread::RecomputeStep(CKEMDrive* driver)
{
    const uint32_t first = m_waveCursor.load();
    const uint32_t cursor = SeqStepTowards(first, m_waveStep.load(), m_waveEnd.load());
    m_waveCursor.store(cursor);
    driver->SetSavedWaveCount(cursor);
    if (!g_SystemConfig.ReplayWaveToParam || !HasPulsor())
        return;

    // Walked in place in the block read, under the Pulsor lock a batch of up to 100 at a time.
    const uint32_t total = cursor - first;
    for (uint32_t done = 0; done < total;) {
        std::lock_guard lock(m_lock);
        if (m_pulsor == nullptr)
            break;
        uint32_t n = 0;
        for (; n < kRecomputeBatch && done + n < total; ++n) {
            const WaveRecord* wave = NextWave(first + done + n);
            if (wave == nullptr)
                break;
            Recompute(driver, *wave);
            // The pool is drained before it could overflow, else once per batch: every
            // append costs a call into the store, more than the few hits it writes.
            if (m_pool && m_pool->HeldCount() > MEMORYPOOL::CMemoryPool::kBlockCount / 2)
                while (FlushStep(0)) {
                }
        }
        while (FlushStep(0)) {
        }
        // A record that cannot be read is passed over.
        done += std::max<uint32_t>(n, 1);
    }
    m_waveBuffered = 0;
    m_wavePos = 0;
}

int CKEMDriveReplayThread::FlushStep(int flush)
{
    CKEMDrive* driver = Driver();
    if (driver == nullptr || driver->State() != 1 || !m_pool)
        return 0;
    bool atLimit = false;
    if (!m_store->UpdateCurrentFile(1, &atLimit)) {
        // A hit file at the size a recording file stays below is no full disk: said as such.
        g_ErrorEvent.PostRecord(kEventStorageStopped, nullptr, 0, KEM_SOURCE_FILE,
                                atLimit ? kStrHitFileLimit : kStrStorageFull);
        return 0;
    }
    const uint32_t start = driver->SavedHitCount();
    // What has left the pool goes in one write.
    uint32_t n = 0;
    while (n + MEMORYPOOL::CMemoryPool::kMaxTake <= kFlushRecords) {
        const int taken = m_pool->Take(m_taken + n, flush);
        n += uint32_t(std::max(taken, 0));
        if (taken < MEMORYPOOL::CMemoryPool::kMaxTake)
            break;
    }
    if (n == 0)
        return 0;
    {
        // Written through the file rather than a mapped view of it: the data are the same
        // to every reader, and a view given back costs every processor's address cache.
        std::lock_guard table(m_store->GetTableLock());
        DataFilePair* pair = m_store->GetPairCount() > 0 ? &m_store->Pair(0) : nullptr;
        const uint64_t offset = pair != nullptr ? pair->DataOffset + uint64_t{start} * sizeof(HitRecord) : 0;
        const size_t bytes = size_t(n) * sizeof(HitRecord);
        if (pair == nullptr || pair->ParamFile < 0 || offset + bytes > pair->ParamFileSize ||
            ::pwrite(pair->ParamFile, m_taken, bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes)) {
            KEM_LOG_AS(kLogSource, "Replay: " + std::to_string(n) + " recomputed hits could not be written");
            return 0;
        }
        pair->ParamCount = start + n;
    }
    driver->SetSavedHitCount(start + n);
    return 1;
}
