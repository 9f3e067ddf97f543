/*
 * Gives the raw-format replay threads their file reading, batch storage and thread control. A
 * format's reader opens the two files, fills the batches through the raw buffers and closes each
 * pass with EndStep. The read methods report success only for a whole record, so a file's end and
 * a cut-off tail look the same to the caller. The files are plain handles shared with the running
 * thread, so it has to be stopped before they are closed.
 */
#include "HardDrive/RawReplay/RawReplayFileThread.h"

#include <sys/stat.h>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/KEM_HardWare.h"
#include "KEMCommon/Log.h"

// The raw waveform buffer and the waveform slots start uninitialised, so a slot may be read only
// after a record has been converted into it.
CRawReplayFileThread::CRawReplayFileThread(size_t slotBytes, size_t rawHitBytes, size_t rawWaveBytes, int interval)
    : m_interval(interval),
      m_hits(std::make_unique<HitRecord[]>(kHitBatch)),
      m_rawHit(std::make_unique<uint8_t[]>(rawHitBytes)),
      m_rawWave(std::make_unique_for_overwrite<uint8_t[]>(rawWaveBytes)),
      m_slotBytes(slotBytes),
      m_rawHitBytes(rawHitBytes),
      m_waves(std::make_unique_for_overwrite<uint8_t[]>(kWaveBatch * slotBytes))
{
}

CRawReplayFileThread::~CRawReplayFileThread()
{
    CloseFiles();
}

std::FILE* CRawReplayFileThread::OpenRecordingFile(const char* extension, long headerBytes)
{
    std::FILE* file = std::fopen(CKEMDrive_File::RecordingPath(extension).c_str(), "rb");
    if (file)
        std::fseek(file, headerBytes, SEEK_SET);
    return file;
}

namespace {

bool HoldsBytes(std::FILE* file, size_t bytes)
{
    if (file == nullptr || bytes == 0)
        return false;
    // The position is checked against the size before subtracting, so a position past the end
    // cannot turn into a huge unsigned rest. In a file of 1000 bytes at position 904, a record of
    // 96 bytes fits and one of 97 does not.
    struct stat st {};
    const long at = std::ftell(file);
    return at >= 0 && ::fstat(::fileno(file), &st) == 0 && st.st_size >= at &&
           static_cast<uint64_t>(st.st_size - at) >= bytes;
}

} // namespace

bool CRawReplayFileThread::HoldsRecords(CKEMDrive& driver, size_t waveHeaderBytes, size_t sampleBytes) const
{
    // One whole hit is enough. Otherwise the waveform size depends on the first channel of the
    // first card; without a card, or with length 0, the answer is false.
    if (HoldsBytes(m_hitFile, m_rawHitBytes))
        return true;
    const CKEM_HardWare* first = FirstCard(driver);
    const uint32_t length = first != nullptr ? first->ChannelRecords()[0].SampleLength : 0;
    return length > 0 && HoldsBytes(m_waveFile, waveHeaderBytes + sampleBytes * size_t{length});
}

void CRawReplayFileThread::ResetBatches()
{
    m_handedOn = 0;
    m_waveCount = m_waveNext = m_hitCount = m_hitNext = 0;
}

bool CRawReplayFileThread::RunThread()
{
    // The priority is set only on creation; an existing thread is just resumed.
    if (!IsCreated()) {
        if (!CreateThread(true))
            return false;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return true;
}

void CRawReplayFileThread::StopAndClose()
{
    if (IsCreated())
        Stop(false);
    CloseFiles();
}

void CRawReplayFileThread::CloseFiles()
{
    if (m_hitFile)
        std::fclose(m_hitFile);
    if (m_waveFile)
        std::fclose(m_waveFile);
    // Cleared so that a second call, as from the destructor after StopAndClose, closes nothing
    // twice.
    m_hitFile = m_waveFile = nullptr;
}

void CRawReplayFileThread::Sleep(int ms)
{
    // Waiting on the stop event lets a stop cut the pause short.
    m_StopEvent.Wait(std::chrono::milliseconds(ms));
}

bool CRawReplayFileThread::ReadRawHit()
{
    const size_t got = std::fread(m_rawHit.get(), 1, m_rawHitBytes, m_hitFile);
    if (got > 0 && got != m_rawHitBytes)
        KEM_LOG("回放: 撞击文件末尾的记录不完整，已忽略");
    return got == m_rawHitBytes;
}

// bytes must not exceed the rawWaveBytes given to the constructor, the size of the buffer. Reading
// 0 bytes is the normal end and is not logged.
bool CRawReplayFileThread::ReadRawWave(size_t bytes)
{
    const size_t got = std::fread(m_rawWave.get(), 1, bytes, m_waveFile);
    if (got > 0 && got != bytes)
        KEM_LOG("回放: 波形文件末尾的记录不完整，已忽略");
    return got == bytes;
}

// Slots lie back to back: with 4096 bytes each, slot 3 starts at byte 12288. slot must be below
// kWaveBatch; it is not checked.
WaveRecord& CRawReplayFileThread::Wave(uint32_t slot) const
{
    return *reinterpret_cast<WaveRecord*>(m_waves.get() + m_slotBytes * slot);
}

CKEM_HardWare* CRawReplayFileThread::FirstCard(CKEMDrive& driver)
{
    CKEM_HardWare* first = nullptr;
    // Card numbers may have gaps, so the search goes on past empty places.
    for (int n = 0; n < CKEMDrive::kMaxLiveCards && !first; ++n)
        first = driver.GetCard(n);
    return first;
}

void CRawReplayFileThread::EndStep(CKEMDrive& driver)
{
    // The value found: a single step finds 1 and announces nothing, as the step counted
    // down was announced by the command that asked for it.
    RaiseAcquisitionStarted(driver.CountDownReplayStep());
    Sleep(m_interval);
}
