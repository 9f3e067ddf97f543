#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

#include "HardDrive/DataFilePair.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/CriticalSection.h"
#include "Platform/Event.h"

class RecordingWriteBehind;
class TiXmlDocument;
class TiXmlElement;

// What the recording store asks of the current driver.
class IRecordingDriverState {
public:
    virtual ~IRecordingDriverState() = default;
    virtual int DriveKind() const = 0;       // 100: replay of the store's own recordings
    virtual int SampleState() const = 0;     // 1 while sampling
    virtual uint32_t SavedHitCount() const = 0;
    // False while there is no driver at all (the pair's own count stands in then).
    virtual bool HasDriver() const { return true; }
};

// The recording store: the file pairs of the current recording, their files and mappings.
// Creates, rotates, cycles, closes and reopens recordings; hands out mapped windows.
class CKEMDataFileManager : public IRecordingCounters {
public:
    static constexpr int kMaxPairs = 400;
    static constexpr int kMaxViews = 400;
    // Access of a mapped view.
    enum ViewAccess { kViewRead = 1, kViewWrite = 2 };
    static constexpr int kReplayOwnKind = 100;
    enum Disposition { CreateAlways = 2, OpenExisting = 3 };

    CKEMDataFileManager();
    ~CKEMDataFileManager() override;
    CKEMDataFileManager(const CKEMDataFileManager&) = delete;
    CKEMDataFileManager& operator=(const CKEMDataFileManager&) = delete;

    // openExisting 0: a new recording of folder + label, whose start tick (what tells it from
    // other recordings of the label) is read from the millisecond clock now; 1: the recorded
    // group of the file folder + label (label is then a file name with its extension).
    // recomputed: the group's hits are written anew while it is open (a recomputing replay),
    // so its files count as written for the other programs, as those of a recording do.
    int CreateDataFiles(const std::string& folder, const std::string& label, int openExisting, bool recomputed = false);
    // Why the newest pair the store tried to create was not created: an errno value, 0 when it
    // was. A recording whose next pair cannot be created is closed, and the stop is posted
    // (event 4208) with this value, so that the user is told the reason.
    int LastCreateError() const { return CreateError.load(); }
    // Why a writer's view of this recording last could not be mapped: an errno value, 0 when
    // none failed. A writer that gets no window stops the recording with it (event 4208): a
    // view needs a descriptor of its own, and the open-file limit may leave none.
    int LastViewError() const { return ViewError.load(); }
    int OpenFilePair(const std::string& folder, const std::string& label, Disposition disposition,
                     uint32_t capacity, bool recomputed = false);
    bool IsCurrentFileFull();
    int SwitchToNextFilePair();
    int CloseAll(int final);
    // The recomputation of hits going on now ends unfinished at the next close, its stop
    // included: the group's recorded hit files are put back (the program is ended from
    // outside, and what is half recomputed would hide what was recorded).
    void PutBackRecomputationOnClose();
    // The last close ended a recomputation unfinished and put the recorded hit files back.
    bool RecordedHitsPutBackAtClose() const { return RecordedHitsPutBack; }
    int WriteFileHeader(int index, int final);
    // Mapped windows (views) of the pairs, by record index. MapParamView: count hit records
    // from index first; count becomes the number available from the pointer on. MapWaveView:
    // the waveform record with the index, or for the index just past the newest record the
    // free space behind it; bytes becomes the bytes mapped from the pointer on. Callers of
    // MapWaveView do not call while the store switches pairs. Every view handed out is
    // released with UnmapView. nullptr when nothing can be mapped.
    // A reader that passes why gets the records from exactly first (index) on or nothing
    // (nothing while the store switches pairs), and learns why nothing, as the store stood
    // when it refused; its hit windows may start with a record of no valid channel. Virtual
    // so that tests can stand in a store that changes meanwhile.
    enum class Refusal {
        Later, // no files open, switching pairs or closing, or not stored yet
        Gone,  // cycled away, or the waveform record does not check out
    };
    virtual HitRecord* MapParamView(uint32_t first, uint32_t& count, int access, Refusal* why = nullptr);
    virtual void* MapWaveView(uint32_t index, uint32_t& bytes, int access, Refusal* why = nullptr);
    int UnmapView(const void* view);
    // Stores bytes at offset from a write view's pointer through the file rather than
    // through the mapping: a fresh page of a preallocated file costs far more to fault in
    // than to write. What is written goes to the disk at once, and what lies well behind the
    // newest bytes written leaves the page cache once it is there (readers fault it back
    // in). The view keeps the file alive, as for stores through it. 1 on success;
    // 0 when view is no write view of the store, the range leaves it, or the write fails.
    int WriteIntoView(const void* view, uint64_t offset, const void* data, size_t bytes);
    // grow 1: room for further recomputed hits in the first pair's hit file; grow 0: the
    // first pair's header refreshed and its hit file cut to its records. atLimit, when given,
    // tells whether a 0 of grow 1 is the hit file at the size a recording file stays below.
    int UpdateCurrentFile(int grow, bool* atLimit = nullptr);

    // The writers' bookkeeping after they filled part of their window: the hit count; the
    // waveform count, data size and the records' positions. The records count in the pair
    // whose file window maps, the newest pair without a window. A writer that was late for
    // a switch still counts what it wrote into the pair before in that pair, and the pairs
    // after it, which hold none of its records yet, number on behind them.
    void AddParamCount(uint32_t count, const void* window = nullptr);
    void CommitWaveRecords(const void* records, uint32_t bytes, uint32_t count, const void* window = nullptr);
    // False when a switch went ahead without the writer of window: it then gives the window
    // back and maps its next one in the newest pair.
    bool InNewestPair(const void* window);

    // After a tag was added to the settings in use (the last of their tags, their text
    // rebuilt): whether the open recording takes it. A recording being made, or none, takes
    // it when its headers still fit their region with the settings' tags; a group opened for
    // reading gets it written at once after its own tags in the headers of every pair, its
    // settings and counters kept, and NotWritten (err: the errno value) leaves every header
    // as it was.
    enum class TagsTaken { Taken, TooBig, NotWritten };
    TagsTaken TakeTags(int& err);
    // After the open group's hits were recomputed: every tag of its headers and of the
    // settings in use counts the hits that arrived by the first sample of its waveform, the
    // moment it marks (the waveforms keep their numbers). Raises 4421.
    void RecountTagHits();
    // The number of the first hit that arrived after timeNs in the open group: the number of
    // its first hit held plus the hits held that arrived no later. False without an open group
    // or while a pair's hit file is not open.
    bool HitNumberAfter(uint64_t timeNs, uint32_t& number);

    // Reads the header region of the open file fd into pair; with apply set its settings
    // become the current settings.
    int ReadFileHeader(int fd, DataFilePair& pair, int apply);
    // Name of the recording's first hit file, without folder; "" when the table is empty.
    std::string GetCurrentFileName();

    // What the open files of the table hold of the hits or of the waveforms: First, the first
    // pair's first number (those before it were cycled away); End, one past the newest record
    // held; Count, how many are held. The pairs of a recorded group keep the numbers their
    // records carry, so a pair that lacks a file or holds fewer records than its header
    // counted leaves numbers between it and the next pair that no file holds.
    struct HeldRecords {
        uint32_t First = 0;
        uint32_t End = 0;
        uint32_t Count = 0;
    };
    HeldRecords HeldHits();
    HeldRecords HeldWaves();
    // The first number from index on that an open file holds: index itself when it is held
    // or lies before the first pair, or when no file holds one from there on.
    uint32_t NextHeldHit(uint32_t index);
    uint32_t NextHeldWave(uint32_t index);
    // How many hits the open hit files hold below index: none of the pairs cycled away, nor
    // of the gaps a pair without its hit file leaves. With no file open nothing is known to
    // leave out: index itself.
    uint32_t HeldHitsBelow(uint32_t index);

    // Why a group was refused for recomputation, where the user can be told before asking.
    enum class GroupRefusal { Other, NoWaves, InUse, CannotWrite };
    // 1 when the group's hit files were moved aside (with checkOnly: when they could be, and
    // nothing is changed). why, when given, is set with a refusal; cannotWrite, with CannotWrite,
    // gets the errno value of the file or folder of the group that cannot be written.
    static int PrepareRecordingGroup(const std::string& folder, const std::string& name, bool checkOnly = false,
                                     GroupRefusal* why = nullptr, int* cannotWrite = nullptr);
    // What writers killed midway left in the folder of recordings, mended before a recording
    // of it is read: a hidden new file goes, a file cut while written in place gets its old
    // text back, and a recomputation of hits that did not finish gets the recorded hit files
    // back (also one cut in this program, whose store no longer holds it).
    static void MendAfterKilledWriters(const std::string& folder);
    // The recording of folder named name (one of its files) has recorded hit files that a
    // recomputation which did not finish moved aside and that could not be put back yet.
    static bool RecordedHitsLeftAside(const std::string& folder, const std::string& name);
    static int CheckDiskSpace(const std::string& path, int requiredMB);
    static int FileExists(const std::string& path);

    int ReadDataFileElement(const TiXmlElement* dataFile);
    int WriteDataFileElement(TiXmlElement* dataFile);
    int ReadCounters(const TiXmlElement* dataFile) override { return ReadDataFileElement(dataFile); }
    int WriteCounters(TiXmlElement* dataFile) override { return WriteDataFileElement(dataFile); }

    // The table. Entries and PairCount change under TableLock; the writers advance the
    // counters of the newest entry without it.
    int GetPairCount() const { return PairCount.load(std::memory_order_acquire); }
    DataFilePair& Pair(int index) { return PairTable[index]; }
    CMyCriticalSection& GetTableLock() { return TableLock; }
    bool IsSwitchingPairs() const { return IsSwitching.load(std::memory_order_acquire) != 0; }
    // The tick of the recording made here last, read from the millisecond clock when it
    // was started; every pair of it carries this tick.
    uint32_t GetStartTick() const { return StartTick.load(std::memory_order_relaxed); }

    // While a recording made here is open, a thread of the store writes the counters into
    // the header of the newest pair every refresh interval, whichever driver writes and by
    // whatever road, so that a recording whose program dies opens with every record
    // published up to then.
    // Writes the newest pair's counters into its header now; 0 when nothing was written.
    int RefreshNewestHeader();
    static constexpr std::chrono::milliseconds kHeaderRefreshInterval{250};

    // Seams. The driver the store asks whether it samples, its kind and saved hit count: the
    // one set here, else the default the program installs (its current driver), else none.
    void SetDriverState(IRecordingDriverState* state) { DriverState.store(state); }
    void SetDefaultDriverState(IRecordingDriverState* state) { DefaultDriverState.store(state); }
    // How long the first writer to find the pair full waits for the other one.
    void SetSwitchWait(std::chrono::milliseconds wait) { SwitchWait.store(wait.count()); }
    static constexpr std::chrono::milliseconds kSwitchWait{1500};
    // Reserves the blocks of a new file (0 or an errno value). Tests replace it to simulate
    // a full disk; nullptr restores posix_fallocate.
    using PreallocateFunction = int (*)(int fd, uint64_t length);
    static void SetPreallocateFunction(PreallocateFunction fn);

private:
    static int PreallocateBlocks(int fd, uint64_t length);
    const IRecordingDriverState* CurrentDriverState() const;
    int DriveKind() const;
    int DriverSampleState() const;
    // The configuration's header text with pair's counters, in code page 936: 1; 0 when it
    // does not fit the region (unless whole, without its view layout); -1 when there is no
    // document with "TARQ" and "DataFile".
    int HeaderWithCounters(const DataFilePair& pair, std::string& cp936, bool quiet, bool whole = false);
    // Both headers of pair rewritten with its counters; false when nothing was written.
    bool WriteCountersToHeaders(DataFilePair& pair, bool quiet);
    // What a call does once it has let go of the store's locks: events, messages and a
    // close raise nothing and build no settings text under them.
    struct LaterSteps {
        bool Close = false;        // CloseAll(1): a pair or a group could not be opened
        bool TooBig = false;       // the "File size too big!" message
        bool TagsRead = false;     // event 4421: a header's tags became the current tags
        bool LimitReached = false; // event 4208 with string 617
        int PairNotCreated = 0;    // event 4208 with the errno value: the next pair failed
    };
    void RunLaterSteps(const LaterSteps& later);
    // The configuration's settings text rebuilt where it may be, before a header is made.
    static void RebuildSettingsText();
    int SwitchPairs(LaterSteps& later);
    // Whether the close writes pair's headers: a pair recorded or recomputed here.
    static bool WritesHeaders(const DataFilePair& pair);
    bool AnyWritesHeaders();
    // WriteFileHeader with the settings text as it stands.
    int WriteFinalHeader(int index);
    // Writes header (the settings text with the counters) at the start of fd; without one,
    // the file's own header with counters' counters. False when nothing was written.
    bool WriteFinalCounters(int fd, const std::string* header, const DataFilePair& counters);
    // The header region of fd as it is with the counters given; false when that header does
    // not read or no longer fits.
    static bool OwnHeaderRegion(int fd, const DataFilePair& counters, std::vector<char>& region);
    bool ReadHeaderAndTags(int fd, DataFilePair& pair, int apply);
    int OpenNewPair(uint32_t capacity, LaterSteps& later);
    // Hands the file system back the blocks of pair's files behind their records, unless a
    // view maps the file. The files keep their size.
    void GiveBackBlocksBehindRecords(const DataFilePair& pair);
    int OpenRecordedGroup(LaterSteps& later, bool recomputed);
    void ClosePairHandles(DataFilePair& pair);
    void DeletePairFiles(const DataFilePair& pair, bool retry);
    bool WriteHeaderText(int fd, const std::string& cp936Text);
    // True when a registered view maps the file fd (its blocks must stay).
    bool HasViewOf(int fd);
    // Views registered with write access: the writers' windows.
    int WriteViewCount();
    void ClearTable();
    // Maps length bytes of the file behind mapping at offset (a multiple of 65536) and
    // registers the view; nullptr on failure or when the view table is full.
    void* MapAndRegister(const FileMapping& mapping, uint64_t offset, uint64_t length, uint64_t handedOffset,
                         int access, uint64_t pairSerial);
    // Where records written through view count: pair, the entry whose file it maps (-1 when
    // cycling deleted that pair), and firstLater, the first entry made after it; the newest
    // pair for a view the store cannot place. False when the table is empty or the view
    // belongs to an earlier recording. Under TableLock.
    bool PairOfView(const void* view, int& pair, int& firstLater);

    // Bytes [Start, End) of one file written front to back through its write views; those
    // before Sent were sent to the disk, the pages before Given handed back to the kernel
    // (see WriteIntoView).
    struct WrittenRun {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        uint64_t Start = 0;
        uint64_t Sent = 0;
        uint64_t Given = 0;
        uint64_t End = 0;
    };
    std::string FolderPath;
    std::string FileLabel;
    std::atomic<uint32_t> StartTick{0};
    std::atomic<int> CreateError{0};
    std::atomic<int> ViewError{0};
    // One mapped view handed out: the caller's pointer, the mapping's start and length, the
    // file it maps and whether it is a writer's window.
    struct ViewEntry {
        void* Handed = nullptr;
        void* Base = nullptr;
        size_t Length = 0;
        uint64_t Device = 0;
        uint64_t Inode = 0;
        bool Write = false;
        int WriteFd = -1;         // a write view's own descriptor of its file
        uint64_t FileOffset = 0;  // of the handed pointer
        uint64_t PairSerial = 0;  // of the pair whose file it maps
        WrittenRun Run;           // End 0: nothing written through it yet
        int Guard = -1;           // a reader's guard against its file being cut
    };
    // Runs of write views already released, for the next window of the same file.
    WrittenRun ReleasedRuns[4];
    // The run a write at file offset at through view continues: the view's own, else the one
    // a released view of the same file left ending there, else a new one. Under ViewLock.
    WrittenRun RunForWrite(const ViewEntry& view, uint64_t at);
    void KeepReleasedRun(const WrittenRun& run);
    // Has the run's newest bytes sent to the disk and its pages far behind them given back.
    void WriteBehind(int fd, WrittenRun& run);
    std::unique_ptr<RecordingWriteBehind> PagesBehind;
    ViewEntry ViewTable[kMaxViews];
    CMyCriticalSection ViewLock;
    CMyCriticalSection SwitchLock;
    std::atomic<int> IsSwitching{0};
    int WriterCount = 2;
    std::atomic<int> SwitchRequests{0};
    DataFilePair PairTable[kMaxPairs];
    std::atomic<int> PairCount{0};
    // Serials of the pairs, under TableLock; those of the table's recording from the first.
    uint64_t NextPairSerial = 1;
    uint64_t FirstSerialOfRecording = 1;
    std::atomic<int64_t> SwitchWait{kSwitchWait.count()};
    CMyCriticalSection TableLock;
    std::atomic<IRecordingDriverState*> DriverState{nullptr};
    std::atomic<IRecordingDriverState*> DefaultDriverState{nullptr};
    // The parsed header document, kept while the configuration's text stays the same.
    std::mutex HeaderDocLock;
    std::string HeaderDocText;
    std::unique_ptr<TiXmlDocument> HeaderDoc;
    // The header refresh: its thread runs from the first recording made here to the
    // store's end, and refreshes while Recording is set.
    void StartHeaderRefresh();
    void RunHeaderRefresh();
    std::mutex RefreshThreadLock;
    std::thread RefreshThread;
    platform::Event RefreshStop{true};
    std::atomic<bool> Recording{false};
    // The journal of the preparation of the group opened to be recomputed, held until the
    // group closes; -1 when none.
    int RecomputeJournal = -1;
    std::string RecomputeJournalPath;
    std::atomic<bool> PutBackAtClose{false};
    bool RecordedHitsPutBack = false;
};

extern CKEMDataFileManager g_DataFileManager;

// Adds the store's start and end to the global objects: offers its counters to the
// configuration; at exit closes the recording.
void AddDataFileManagerGlobalHooks();
