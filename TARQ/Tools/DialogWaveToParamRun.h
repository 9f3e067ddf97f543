#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SystemTime.h"
#include "Pulsor.h"
#include "Tools/DialogWaveToParamSetup.h"

class CKEMDrive;

// The hit recomputation without its window: the stored waveforms of a recording group,
// limited to chosen channels, a time range and a range of wave indexes, run through Pulsor
// into one new hit file numbered from 0.
namespace tools {

struct WaveToParamSettings {
    std::vector<std::string> WaveFiles;      // the group's wave files in group order
    std::string OutputPath;
    std::string HeaderText;                  // the chosen wave file's settings text, UTF-8
    std::set<uint32_t> Channels;             // chosen channel numbers, 1-based
    bool TimeRange = false;
    SYSTEMTIME Begin{};
    SYSTEMTIME End{};
    bool FrameRange = false;
    uint32_t BeginIndex = 0;
    uint32_t EndIndex = 0;
    uint32_t IndexBase = 0;                  // the first file's start index: the bounds count from it
    WaveToParamValues Values;
    std::vector<CChannelConfigGridRow> RecordedRows;  // the recording's own rows
    std::vector<CChannelConfigGridRow> CurrentRows;   // the rows in force
    ExParamConfig CurrentEx;
    uint32_t TotalWaves = 0;                 // what the group's headers report
};

// Turns one parameter record into a hit whose clock time is start (the start of the
// recording its waveform came from) plus its arrival; false when no card serves its channel.
class IWaveToParamHits {
public:
    virtual ~IWaveToParamHits() = default;
    virtual bool Build(const PulsorHitParams& params, const SYSTEMTIME& start, HitRecord& hit) = 0;
};

// Hits built by the cards of a replay reader.
class CReaderHits : public IWaveToParamHits {
public:
    explicit CReaderHits(CKEMDrive& reader) : m_reader(reader) {}
    bool Build(const PulsorHitParams& params, const SYSTEMTIME& start, HitRecord& hit) override;

private:
    CKEMDrive& m_reader;
};

class IWaveToParamObserver {
public:
    virtual ~IWaveToParamObserver() = default;
    // At most every 250 ms, and on the first record of each file.
    virtual void Progress(int percent, uint32_t total, uint32_t done) {}
};

enum class WaveToParamFailure {
    None,
    OutOfMemory,   // no processing handle, or Pulsor refused the configuration
    BadHeader,     // the settings text has no "TARQ"/"DataFile", or a block too long for the buffers
    OutputOpen,    // the output cannot be made (FailedPath)
    WaveOpen,      // a wave file of the group cannot be opened (FailedPath)
    WaveFailed,    // a wave of a channel without configuration (FailedPath)
    WriteFailed,   // the disk refused the output (FailedPath)
    OutputIsInput, // the output's name is one of the wave files (FailedPath): nothing is written
    WavesUnlikeRows, // the recording's rows would cut its waveforms (FailedPath): nothing is written
    TooLarge,      // the output would reach the size a recording file stays below: it is deleted
};

struct WaveToParamResult {
    int Result = 0;                 // 0 failed (the output is deleted), 1 succeeded
    bool Cancelled = false;
    WaveToParamFailure Failure = WaveToParamFailure::None;
    std::string FailedPath;
    std::string FailedReason;       // WriteFailed: why, as the system words it
    uint32_t Converted = 0;
    uint32_t Hits = 0;
    std::map<uint32_t, uint32_t> WavesPerChannel;   // every wave read, by channel
    uint32_t DamagedStretches = 0;
    uint32_t SkippedHits = 0;       // parameter records no card could build
    uint64_t DroppedRecords = 0;    // records beyond the parameter buffer
    bool HeaderWritten = false;
};

// cancel is set by the window; the run polls it before each file and after each wave.
WaveToParamResult RunWaveToParam(const WaveToParamSettings& settings, const std::atomic<int>& cancel,
                                 IWaveToParamHits& hits, IWaveToParamObserver& observer);

// "%X_%s.pra" beside the wave file: the tick count in hex and the part of the title behind
// its last underscore. False when the title has no underscore after its first character.
bool WaveToParamOutputPath(const std::string& wavePath, uint32_t tickCount, std::string& out);

// The reader class of a recording from its first 3 bytes and the 27 bytes at offset 41;
// "" when there is none.
std::string WaveToParamReaderClass(const std::string& first3, const std::string& at41);

// "%04d/%02d/%02d %02d:%02d:%02d:%d" both ways; parsing checks every field's range.
std::string FormatRangeTime(const SYSTEMTIME& t);
bool ParseRangeTime(const std::string& text, SYSTEMTIME& out);
// Both times convert to calendar seconds and begin is not later than end.
bool RangeTimesValid(const SYSTEMTIME& begin, const SYSTEMTIME& end);

// One entry of the dialog's channel list.
struct WaveToParamChannelEntry {
    uint32_t Channel = 0;
    bool Checked = false;
};

struct WaveToParamReportData {
    int64_t ElapsedSeconds = 0;
    std::string WaveFile;
    std::string OutputPath;
    uint32_t TotalWaves = 0;
    uint32_t Converted = 0;
    uint32_t Hits = 0;
    bool TimeRange = false;
    SYSTEMTIME Begin{};
    SYSTEMTIME End{};
    bool FrameRange = false;
    uint32_t BeginIndex = 0;
    uint32_t EndIndex = 0;
    std::vector<WaveToParamChannelEntry> Entries;
    std::map<uint32_t, uint32_t> WavesPerChannel;
};

// The text of "Report.txt"; Chinese lines when chinese, else English.
std::string WaveToParamReport(const WaveToParamReportData& data, bool chinese);

} // namespace tools

namespace tools {

// The recording's own channel rows from its settings text: the root "TARQ" must hold
// "Devices" and "DataFile". False otherwise.
bool ReadRecordedRows(const std::string& headerText, std::vector<CChannelConfigGridRow>& rows);

// The rows and the external-parameter block in force now.
void CurrentProcessingSettings(std::vector<CChannelConfigGridRow>& rows, ExParamConfig& ex);

} // namespace tools

#include <memory>

namespace tools {

// The replay reader whose cards build the hits: created by class name and opened on
// wavePath through the replay folder and file name of the settings, which are put back
// afterwards. nullptr when the class does not exist.
std::unique_ptr<CKEMDrive> OpenWaveToParamReader(const std::string& className, const std::string& wavePath);

} // namespace tools
