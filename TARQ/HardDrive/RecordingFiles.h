#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"

class TiXmlDocument;
class TiXmlElement;
struct DataFilePair;

// What a recording looks like on disk: a ".pra" hit file and an ".aed" waveform file per
// pair, both starting with the settings document in a fixed header region.
namespace recording_file {

inline constexpr uint32_t kHeaderRegionSize = 0x20000;
inline constexpr uint32_t kDataOffset = kHeaderRegionSize;
inline constexpr uint32_t kHitSize = 256;
inline constexpr uint32_t kWaveHeaderSize = 48;
inline constexpr uint32_t kMargin = 104857600;            // behind the nominal size
inline constexpr uint32_t kMarginLimit = 0xDA7FFFFFu;     // from here on no margin is added
inline constexpr uint32_t kSavingOffNominal = 0x1FFFFFFFu;
inline constexpr int kMaxSaveFileMaxSize = 4095;          // MB; a pair stays below 4 GiB
inline constexpr uint32_t kRecomputeHitFileSize = 524288000;
// Every file of a recording stays below 4 GiB: its sizes, offsets and counters are 32-bit.
inline constexpr uint64_t kFileSizeLimit = uint64_t{1} << 32;

// The counters of a "DataFile" element, in their order.
inline constexpr const char* kCounterNames[9] = {"CurFileIndex", "ParamStartIndex", "ParamCount",
                                                "WaveStartIndex", "WaveCount", "DataOffset",
                                                "WaveFileSize", "WaveDataSize", "TickCount"};

// Nominal size N and capacity of a new pair from the save settings. A "SaveFileMaxSize"
// outside 1..4095 is taken as the nearest bound, so no product wraps and every file of a
// pair stays below 4 GiB.
struct PairSize {
    uint32_t Nominal = 0;
    uint32_t Capacity = 0;
};
PairSize ComputePairSize(int saveFileMaxSize, int saveFile);
// The value ComputePairSize uses.
int ClampSaveFileMaxSize(int saveFileMaxSize);

// "<folder><label>_YYMMDDhhmmssmmm<ext>" (ext with its dot).
std::string PairFileName(const std::string& folder, const std::string& label, const SYSTEMTIME& t,
                         const char* ext);
// The time of a name's fifteen digits between its first "_" and its extension; false when
// the name does not carry them.
bool ParsePairTime(std::string_view name, SYSTEMTIME& t);
// The other file of the pair path names (".pra" for ".aed" and back), empty for any other
// name. Both carry the same header: a kill during a rewrite tears at most one of them.
std::string OtherFileOfPair(const std::string& path);

// The settings text of a header region: the bytes up to the first zero, never past the
// region, even when it holds no zero.
std::string HeaderTextOf(const char* region, size_t size);
// The settings text of a header region in UTF-8: code page 936 converted, text that already
// is UTF-8 taken as it is. False for bytes that are neither; no parser is given those.
bool HeaderUtf8Of(const char* region, size_t size, std::string& utf8);

// The settings text (UTF-8) as it goes into a header region: code page 936, a character it
// has no place for written as "?", so a remark or a folder in another script never costs a
// recording its header. False, and cp936 empty, when it leaves no room for a terminating zero.
bool HeaderRegionText(const std::string& utf8, std::string& cp936);

// True when region is a whole header region (size kHeaderRegionSize) whose text is a
// settings document with the root "TARQ" and its "DataFile": what every recording starts
// with. doc gets the document, its text in UTF-8.
bool ParseHeaderRegion(const char* region, size_t size, TiXmlDocument& doc);

// The records a reader takes from a file whose header counts counted records of
// recordBytes each: never more than the whole records its length holds behind the header
// region. A file of a recording whose program died is preallocated with zeros behind what
// its header counts; a cut file holds less than it counts.
uint32_t RecordsHeld(uint32_t counted, uint64_t fileLength, uint64_t recordBytes);

// Reads the nine counters of a "DataFile" element into pair; absent ones stay as they are.
void ReadCounters(const TiXmlElement* dataFile, DataFilePair& pair);
// Sets all nine counters (creating the attributes).
void WriteCounters(TiXmlElement* dataFile, const DataFilePair& pair);
// Sets only the counters the element already carries.
void UpdatePresentCounters(TiXmlElement* dataFile, const DataFilePair& pair);

// A waveform record header a reader takes, bytesLeft bytes of the file from it on: the sync
// word, at most kMaxWaveSamples samples (a record may hold none) and the whole record before
// the end.
bool IsReadableWaveHeader(const WaveRecord& header, uint64_t bytesLeft);

// The first offset in [from, end) where a readable waveform record of a file of fileLength
// bytes starts, read through fd (header gets its header); end when there is none.
uint64_t NextReadableWave(int fd, uint64_t from, uint64_t end, uint64_t fileLength, WaveRecord& header);

// Reads the header of the record at a file offset; false when it cannot be read.
using WaveHeaderAt = std::function<bool(uint64_t offset, WaveRecord& header)>;
// Reads them from fd.
WaveHeaderAt WaveHeadersOf(int fd);
// Takes a record that checks out: its position in the file (its number less the first
// record's), its offset and its header; false ends the walk.
using WaveRecordFound = std::function<bool(uint32_t position, uint64_t offset, const WaveRecord& header)>;

// Walks the first count records of a waveform file of fileLength bytes whose first record is
// numbered firstNumber, from offset from on (where the record at position 0 of the walk
// lies), reading headers through headerAt and looking past damage through fd. Every record is
// taken at the position its own number gives. One follows another by its own length and
// carries the next number; past damage (a header that does not check out, a blank one before
// the counted end too, a number out of turn) the next record that checks out is placed by its
// own number: ahead of the damage, within the count, with room in the damaged stretch for the
// records it stands for, and not disowned by the two records behind it that follow on from
// each other. A record whose length would run over the start of a record further on that
// checks out at its own number reads too long: it is damage. The positions between are
// damaged.
class WaveRecordWalk {
public:
    WaveRecordWalk(int fd, uint64_t fileLength, uint32_t firstNumber, uint32_t count, WaveHeaderAt headerAt,
                   uint64_t from = kDataOffset);

    // The next record taken; false at the end of the count, of what the file holds or when
    // a header cannot be read.
    bool Next(uint32_t& position, uint64_t& offset, WaveRecord& header);
    // Where the walk stands: behind the last record taken, or at the start.
    uint64_t End() const { return m_pos; }
    // The position behind the last record taken.
    uint32_t NextPosition() const { return m_next; }

private:
    // A record that checks out at offset at, with the position its number gives.
    bool RecordAt(uint64_t at, WaveRecord& header, uint32_t& position) const;
    bool Takes(uint64_t at, const WaveRecord& header, uint32_t& position) const;
    bool RunsOverPlacedRecord(uint64_t at, uint64_t end, uint32_t position) const;

    int m_fd;
    uint64_t m_length;
    uint32_t m_first;
    uint32_t m_count;
    WaveHeaderAt m_headerAt;
    uint64_t m_pos;
    uint32_t m_next = 0;
};

// Walks a whole file as WaveRecordWalk, handing each record taken to found. Returns the
// positions up to the last record taken.
uint32_t WalkWaveRecords(int fd, uint64_t fileLength, uint32_t firstNumber, uint32_t count,
                         const WaveHeaderAt& headerAt, const WaveRecordFound& found);

} // namespace recording_file
