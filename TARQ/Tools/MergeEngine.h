#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/TagRenumbering.h"

// The work of the merge tool without its window: checking the chosen recording files,
// ordering them by their first records and copying their records behind one header.
namespace tools {

// Why a file is left out of a merge.
enum class MergeRefusal {
    None,
    VersionConflict,     // cannot be opened, header short, not XML or without "TARQ"
    AlreadyMerged,       // the character before its extension is "M"
    Empty,               // no first record, or not a hit or waveform file
    TypeDifferent,       // kind differs from the first accepted file, or header does not parse
    FileError,           // a read failed while checking
};

struct MergeFileInfo {
    int Kind = -1;          // 0 hit file, 1 waveform file, -1 not recognised
    std::string Path;
    MergeRefusal Refusal = MergeRefusal::None;
    int64_t TimeKey = 0;    // first record's wall-clock time in calendar seconds; 0 before 1900
    // Where the file's recording started, in ms of local time: its first record's clock time
    // less its time since the start (both kept to the ms by the cards); 0 before 1900.
    int64_t StartMs = 0;
    uint64_t FirstNs = 0;   // its first record's time since that start
    // The recording it belongs to: "TickCount" of its header, which every file of one
    // recording shares; none when the header has none.
    std::optional<int32_t> Recording;
    // What its records' times since the start grow by in the merged file.
    uint64_t OffsetNs = 0;
    uint32_t Size = 0;      // hit file: 256; waveform file: sample count of its first record
    // The records its header counts that the file holds (HeldRecords): a preallocated
    // file of a recording that was killed holds nothing but zeros behind them.
    uint64_t Records = 0;
    uint32_t Counted = 0;   // what its header counts; UINT32_MAX when it lacks the count
    // The bytes of the records the copy takes from it at most: its hits, or its waveforms up
    // to the end its header gives (the file's end when it gives none).
    uint64_t Bytes = 0;
    int Row = 0;
    int TagSource = -1;     // its tags among those the merged file takes
};

// What the engine tells its window while it works, on the engine's thread.
class IMergeObserver {
public:
    virtual ~IMergeObserver() = default;
    virtual void CheckingFile(int row, const std::string& path, int percent) {}
    virtual void FileChecked(const MergeFileInfo& info) {}
    // The merged file's path, once the checks have accepted a file.
    virtual void OutputChosen(const std::string& path) {}
    virtual void CopyingFile(int row, int number, int count) {}
    virtual void CopyProgress(int percent) {}
    // ok false: the file could not be read to its end.
    virtual void FileCopied(int row, bool ok) {}
};

// DiskFull: the disk had no room for the merged file; like any failure it leaves no output.
// OutputIsInput: the merged file's name is one of the files listed (an earlier merge among
// them); nothing is written. TooLarge: the merged file would reach the size a recording file
// stays below; no output is left.
enum class MergeOutcome {
    Completed,
    Cancelled,
    NoFiles,
    CreateFailed,
    HeaderTooLarge,
    Failed,
    DiskFull,
    OutputIsInput,
    TooLarge,
    TagsTooMany,   // the tags the merged file would hold do not fit its header: nothing is written
};

struct MergeResult {
    MergeOutcome Outcome = MergeOutcome::Failed;
    std::string OutputPath;
    // Not completed, a file of the output's name from before stays as it was.
    bool EarlierKept = false;
    uint32_t Records = 0;
    // Damaged stretches of waveform files that were skipped (the records around them are kept).
    uint32_t DamagedStretches = 0;
    // The files left out, in list order, each with why.
    std::vector<MergeFileInfo> Refused;
    // The merged files that held fewer records than their headers count, in merge order.
    std::vector<ShortInput> ShortInputs;
    // Failed, CreateFailed: the file it failed on (the merged file, or a file merged or checked, a lack of
    // memory among the causes) and why, as the system words it (empty where no call said).
    std::string FailedPath;
    std::string FailedReason;
    // TagsTooMany: the tags the merged file would hold, and how many of them its header has room for.
    size_t Tags = 0;
    size_t TagsFitting = 0;
    // The merged file of the other kind beside it whose header could not take the tags both
    // carry, and why as the system words it.
    std::string PairNotRetagged;
    std::string PairNotRetaggedWhy;
};

class CMergeEngine {
public:
    explicit CMergeEngine(const std::atomic<int>& cancel) : m_cancel(cancel) {}

    // Reads one file's header and first record; the header text (UTF-8) for the caller.
    static MergeRefusal CheckFile(const std::string& path, MergeFileInfo& info, std::string& headerText);
    // The output's name: the path with "Merge-" before its file name; "" for "".
    static std::string MergedName(const std::string& path);
    // A file whose name has "M" just before its extension counts as merged already.
    static bool IsMergedName(const std::string& path);

    // Checks the rows in list order; 1 when at least one file is accepted. The accepted
    // files are then in merge order: by their first records' times (to the ns where the
    // recording's start is known, else by time key), files of equal times in list order.
    // Each gets the offset that puts its times since the start on the merged file's start:
    // the earliest start of the accepted recordings, the files of one recording sharing
    // the start of its earliest file.
    int CheckFiles(const std::vector<std::string>& rows, IMergeObserver& observer);
    const std::vector<MergeFileInfo>& Accepted() const { return m_accepted; }
    const std::vector<MergeFileInfo>& Refused() const { return m_refused; }

    // Checks, then writes the merged file. A cancelled or failed merge leaves no output.
    MergeResult Run(const std::vector<std::string>& rows, IMergeObserver& observer);

private:
    // Appends the accepted files' records, renumbered; false when a file could not be read
    // to its end or a write failed.
    bool CopyRecords(CRecordWriter& output, IMergeObserver& observer, MergeResult& result);
    // Sets the counters of the header document for count records and writes it.
    HeaderWrite WriteMergedHeader(CRecordWriter& output, uint32_t count);
    // The "TickCount" the merged file takes.
    int32_t Identity() const;
    // The tags the merged file will hold, as the files' headers count their records, and how
    // many of them, in order, its header has room for with every number at its widest.
    std::pair<size_t, size_t> RoomForTags();
    bool Cancelled() const { return m_cancel.load() != 0; }

    const std::atomic<int>& m_cancel;
    std::vector<MergeFileInfo> m_accepted;
    std::vector<MergeFileInfo> m_refused;
    std::unique_ptr<TiXmlDocument> m_header;
    // The accepted files' tags, renumbered as their records are copied, and as they will be
    // when every file holds what its header counts.
    std::unique_ptr<CTagRenumbering> m_tags;
    std::unique_ptr<CTagRenumbering> m_expectedTags;
    std::string m_pair; // the merged file of the other kind beside the output
    std::string m_outputPath;
    uint64_t m_dataBytes = 0; // the bytes of the records copied
    std::string m_inHand;     // the file being checked or copied
};

} // namespace tools
