#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "Tools/RecordingHeader.h"

// The work of the range extraction without its window: the records of a recording group
// that match a time window, a frame range and a set of channels, copied into one new file
// of the same kind, renumbered from 0 behind the first file's header.
namespace tools {

struct ExtractSettings {
    std::vector<std::string> Sources;   // the group's files of one kind, oldest first
    bool Waves = false;                 // waveform files, else hit files
    std::string OutputFolder;           // ends with "/"
    bool TimeRange = false;
    SYSTEMTIME Start{};                 // compared without milliseconds
    SYSTEMTIME End{};
    bool FrameRange = false;
    uint32_t FirstFrame = 0;
    uint32_t LastFrame = 0;
    uint32_t FrameBase = 0;             // the first number of the group: the bounds count from it
    std::array<uint8_t, 128> Channels{}; // index channel - 1; non-zero: extracted
};

class IExtractObserver {
public:
    virtual ~IExtractObserver() = default;
    virtual void OutputCreated(const std::string& path) {}
    // One record read.
    virtual void Advance() {}
};

// The output is kept, with a header counting what it holds, unless said otherwise.
enum class ExtractOutcome {
    Completed,
    Stopped,          // the running flag was cleared by the user
    CreateFailed,     // the output could not be made
    CannotOpen,       // a source cannot be opened: the run ends there
    VersionConflict,  // a waveform source is no recording: the run ends there
    NotARecording,    // a hit source is no recording (cut, or not a recording at all): the output is deleted
    HeaderTooLarge,   // the rewritten header does not fit its region: the output is deleted
    WriteFailed,      // the disk refused a write: the output is deleted
    OutputIsInput,    // the output's name is one of the sources: nothing is written
    TooLarge,         // the output would reach the size a recording file stays below: it is deleted
};

struct ExtractResult {
    ExtractOutcome Outcome = ExtractOutcome::Completed;
    std::string OutputPath;
    uint32_t Records = 0;
    uint32_t DamagedStretches = 0;
    bool HeaderWritten = false;
    bool Kept = false;           // the output is left, as a recording that opens
    bool EarlierKept = false;    // not kept, a file of its name from before stays as it was
    // CreateFailed, WriteFailed: the output that could not be made or written, or (FailedExtracting) the source in
    // hand when the work itself failed, a lack of memory among it; and why, as the system
    // words it (empty where no call failed).
    std::string FailedPath;
    std::string FailedReason;
    bool FailedExtracting = false;
    std::string ForeignSource;   // the source refused
    // The sources that held fewer records than their headers count, in source order.
    std::vector<ShortInput> ShortInputs;
    // The output of the other kind beside it whose header could not take the tags both carry,
    // and why as the system words it.
    std::string PairNotRetagged;
    std::string PairNotRetaggedWhy;
};

// "to" + the first source's file name, in the output folder.
std::string ExtractOutputPath(const std::string& folder, const std::string& firstSource);

// running is the flag the window clears to stop; the worker reads it before every record.
ExtractResult RunExtraction(const ExtractSettings& settings, const std::atomic<int>& running,
                            IExtractObserver& observer);

} // namespace tools
