#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/WaveRecord.h"
#include "Tools/RecordIo.h"

// Walks a waveform file record by record by each record's own header: the sync word, a
// sample count of 1 to 131056 and a whole record before the end of the file, each record
// under its own number. A damaged record does not shift the later ones: the walk takes the
// next record that checks out at its own number and counts what it skipped, so the tool can
// say so.
namespace tools {

using ::kMaxWaveSamples;
inline constexpr size_t kMaxWaveRecordBytes = kWaveSlotBytes;

class CWaveFileWalker {
public:
    // Walks reader from offset start (the first record behind the header region). The
    // records are placed by their numbers less the first number the file's header gives
    // ("WaveStartIndex"), or, without it, the first record's that checks out.
    explicit CWaveFileWalker(CRecordReader& reader, uint64_t start);
    // Walks reader from offset start, where the record numbered numberAtStart lies.
    CWaveFileWalker(CRecordReader& reader, uint64_t start, uint32_t numberAtStart);

    // Ends the walk after count records: the records a header counts, so that the zeros
    // behind them in a file whose program died are neither read nor taken for damage. Past
    // damage the records are counted by their own numbers: the damaged ones count too.
    void LimitRecords(uint64_t count) { m_limit = count; }

    // The next good record, or nullptr at the end of the file or of the limit (or when
    // reading fails). The record lies on an 8-byte boundary, wherever it lies in the file.
    // The record stays valid until the next call.
    const WaveRecord* Next();
    size_t RecordBytes() const { return m_recordBytes; }
    // Where the last record returned starts, and its place in the walk (its number less the
    // number of the first).
    uint64_t Offset() const { return m_offset; }
    uint32_t Place() const { return m_place; }
    // Records returned so far, and whether the walk found the end of the file (or a read
    // failure) before the limit: the file held fewer records than its header counts.
    uint64_t Returned() const { return m_returned; }
    bool EndedShort() const { return m_endedShort; }

    // Damaged stretches met so far and the bytes they held; a tail too short for a whole
    // record counts as one.
    uint32_t DamagedStretches() const { return m_damaged; }
    uint64_t SkippedBytes() const { return m_skipped; }

private:
    void Start();
    // Ends the walk; the bytes from damageFrom to the end of the file are damage unless the
    // walk reached its limit.
    const WaveRecord* Finish(uint64_t damageFrom);
    // The record read in place, or a copy of it when it does not lie on an 8-byte boundary.
    const WaveRecord* Aligned(const unsigned char* record, size_t bytes);

    CRecordReader& m_reader;
    uint64_t m_start;
    std::optional<uint32_t> m_firstNumber;
    std::optional<recording_file::WaveRecordWalk> m_walk;
    size_t m_recordBytes = 0;
    uint64_t m_offset = 0;
    uint32_t m_place = 0;
    uint64_t m_limit = UINT64_MAX;
    uint64_t m_returned = 0;
    uint32_t m_damaged = 0;
    uint64_t m_skipped = 0;
    bool m_endedShort = false;
    bool m_done = false;
    std::vector<uint64_t> m_copy;
};

// The first and the last of the first count records of a waveform file, as a walk takes
// them; false when it holds none.
bool FirstAndLastWave(CRecordReader& reader, uint64_t count, WaveRecord& first, WaveRecord& last);

} // namespace tools
