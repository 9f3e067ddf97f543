#pragma once
// The waveform files the analysis dialogs open: a recording's waveform file (the settings
// header, then records each as long as its own header says) or an older single-waveform "viz" file. No widget here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "KEMCommon/WaveRecord.h"

class IAcquisitionSession;

namespace wave {

// Why a file gave no waveform; the dialogs show one message for each.
enum class WaveFileStatus {
    Ok,
    CannotOpen,       // the file cannot be opened or read
    VersionConflict,  // a "viz" file of another version
    NotARecording,    // neither kind, or a first record that does not check out
    BadWaveform,      // a record or "viz" waveform whose values cannot be right
};

// The "viz" file's fields as the dialogs use them.
struct VizLayout {
    static constexpr size_t kVersionOffset = 24;
    static constexpr int32_t kVersion = 520;
    static constexpr size_t kStartTimeOffset = 400;
    static constexpr size_t kRateDivisorOffset = 416;
    static constexpr size_t kSampleCountOffset = 424;
    static constexpr size_t kWaveOffset = 72732;
    static constexpr uint32_t kRateBase = 40000;
};

// Builds the record of the first waveform of a "viz" file held whole in file[0..size).
// record gets kWaveSlotBytes bytes, zero past the samples; it is left alone unless Ok.
WaveFileStatus VizToRecord(const unsigned char* file, size_t size, std::vector<unsigned char>& record);

// The waveform a dialog's navigation goes to: mode 0 the first, 1 the one before current, 2
// the one after it, 3 the last of count, 4 the 1-based number typed; -1 for another mode.
// The caller checks that the target lies within what it can read.
int64_t NavigationTarget(int mode, int64_t current, int64_t count, int64_t typedNumber);

class CAnalysisWaveFile;

// Where a navigation step led: the waveform read into a slot of kWaveSlotBytes (zero past its
// samples), or an empty slot when there is nowhere to go or the recording's waveform cannot
// be read or has more samples than a slot holds. Status is a file's failure, for the user.
struct SteppedWave {
    int64_t Target = -1;
    std::vector<unsigned char> Slot;
    WaveFileStatus Status = WaveFileStatus::Ok;
    // A number typed that the recording does not hold (cycled away, or past the newest): the
    // number typed, and the sequence numbers held, from HeldFirst up to, not including, HeldEnd.
    bool NotHeld = false;
    uint32_t Typed = 0;
    uint32_t HeldFirst = 0;
    uint32_t HeldEnd = 0;
};

// Called once before a read walks over records of the file, so the user is shown the wait.
using BeforeWalk = std::function<void()>;

// The step of mode (as NavigationTarget) from current, through the open file when fromFile
// (staying put reads nothing) or else through the recording's stored waveforms, where First
// and Next from below the oldest held go to the oldest held, and a number typed that is not
// held goes nowhere (NotHeld). There current is a waveform's number, typedNumber any 32-bit
// number (outside them: none), and Target the number reached; steps and numbers pass the
// 32-bit wrap.
SteppedWave StepToWave(int mode, int64_t current, int64_t typedNumber, bool fromFile, const CAnalysisWaveFile& file,
                       IAcquisitionSession& session, const BeforeWalk& beforeWalk = nullptr);
// The number field of the analysis dialogs: the 1-based number shown for a waveform (the last
// before the 32-bit wrap shows 0), and the number typed, -1 when the text is none.
QString ShownNumber(int64_t current);
int64_t TypedNumber(const QString& text);

// The first record of a recording's waveform file passes when its date is plausible and
// its samples fit a slot.
bool AcceptFirstRecord(const WaveRecord& header);

class CAnalysisWaveFile {
public:
    static constexpr uint64_t kHeaderBytes = 131072;

    // logSource names the dialog in the log line of a header without a wave count; null
    // keeps this file's own name.
    explicit CAnalysisWaveFile(const char* logSource = nullptr) : m_logSource(logSource) {}

    // Reads the first waveform of path into record (kWaveSlotBytes bytes, zero past the
    // samples). A recording also gives its wave count (the header's "WaveCount") and its
    // record size; a "viz" file counts as one waveform. On any failure record and the
    // file's counts stay as they were. Reads the header region and the first record only,
    // whatever the file's size.
    WaveFileStatus Open(const std::string& path, std::vector<unsigned char>& record);

    // Reads waveform index (0-based) of the recording opened last into record. A record of
    // the first one's length and number at index x the record size is taken as it stands
    // (numbers run on one by one from the first record's); elsewhere the
    // records are walked by their own lengths from the nearest one known, past damage to
    // the next record that checks out (a damaged stretch stands for as many records of the
    // first length as it spans, one at least). BadWaveform for a damaged or missing record;
    // record stays as it was unless Ok. beforeWalk runs once when a walk is needed.
    WaveFileStatus ReadWave(int index, std::vector<unsigned char>& record, const BeforeWalk& beforeWalk = nullptr) const;

    const std::string& Path() const { return m_path; }
    int WaveCount() const { return m_waveCount; }
    // The first record's size; 0 when the file counts no waves.
    uint64_t RecordSize() const { return m_recordSize; }
    bool IsViz() const { return m_viz; }

    // Where a walk found each waveform from number First on (kDamaged for one refused), where
    // it goes on, whether it met the end of the file, and whether it met records of another
    // length than the first (the fixed places past it are then not the records' own).
    struct Walk {
        static constexpr uint64_t kDamaged = UINT64_MAX;
        uint64_t First = 0;
        std::vector<uint64_t> Offsets;
        uint64_t End = 0;
        bool Done = false;
        bool Mixed = false;
    };

private:
    const char* m_logSource = nullptr;
    std::string m_path;
    int m_waveCount = 0;
    uint64_t m_recordSize = 0;
    WaveRecord m_first{};
    // The walk from the first record on, and the last walk from a record found at its fixed
    // place, kept between reads.
    mutable Walk m_walk;
    mutable Walk m_local;
    bool m_viz = false;
};

} // namespace wave
