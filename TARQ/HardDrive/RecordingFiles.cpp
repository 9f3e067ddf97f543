/*
 * Handles both files of a recording pair: names, sizes, the settings header with its counters, and
 * the waveform records behind it. Header bytes pass through HeaderTextOf and HeaderUtf8Of into
 * ParseHeaderRegion, which makes sure of the "DataFile" element that the counter functions work
 * on. WaveRecordWalk steps from record to record by length, and where a header does not check out
 * it searches on with NextReadableWave and lets Takes judge each candidate. WaveOffsetIndex keeps
 * record offsets in chunks that never move, so entries already published can be read while more
 * are appended.
 */
#include "HardDrive/RecordingFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/DataFilePair.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/PositionedIo.h"
#include "Platform/TextEncoding.h"

namespace recording_file {

int ClampSaveFileMaxSize(int saveFileMaxSize)
{
    if (saveFileMaxSize < 1)
        return 1;
    if (saveFileMaxSize > kMaxSaveFileMaxSize)
        return kMaxSaveFileMaxSize;
    return saveFileMaxSize;
}

PairSize ComputePairSize(int saveFileMaxSize, int saveFile)
{
    PairSize s;
    // Clamping comes before the multiplication: 4095 MB is 0xFFF00000 and fits 32 bits, while 4096
    // MB would wrap to 0.
    s.Nominal = saveFile != 0 ? static_cast<uint32_t>(ClampSaveFileMaxSize(saveFileMaxSize)) * 1048576u
                              : kSavingOffNominal;
    // The margin must not carry the sum past 32 bits. 3495 MB still gets it; 3496 MB is
    // 0xDA800000, above the limit, and its capacity equals its nominal size.
    s.Capacity = s.Nominal < kMarginLimit ? s.Nominal + kMargin : s.Nominal;
    return s;
}

std::string PairFileName(const std::string& folder, const std::string& label, const SYSTEMTIME& t,
                         const char* ext)
{
    char digits[64];
    // Six fields of two digits and three digits of milliseconds make the fifteen that
    // ParsePairTime insists on, which holds for the years 2000 to 2099.
    std::snprintf(digits, sizeof digits, "_%02d%02d%02d%02d%02d%02d%03d", t.wYear - 2000, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return folder + label + digits + ext;
}

std::string OtherFileOfPair(const std::string& path)
{
    const size_t n = path.size();
    if (n < 4)
        return {};
    // The comparison is case-sensitive: a name ending in ".PRA" gives an empty result.
    const std::string_view ext(path.data() + n - 4, 4);
    if (ext != ".pra" && ext != ".aed")
        return {};
    return path.substr(0, n - 4) + (ext == ".pra" ? ".aed" : ".pra");
}

bool ParsePairTime(std::string_view name, SYSTEMTIME& t)
{
    const size_t us = name.find('_');
    if (us == std::string_view::npos)
        return false;
    std::string_view d = name.substr(us + 1);
    const size_t dot = d.rfind('.');
    if (dot != std::string_view::npos)
        d = d.substr(0, dot);
    // Only the number of digits and the digits themselves are checked, not their ranges: a month
    // of 13 is handed on as it stands. t is untouched when the result is false.
    if (d.size() != 15)
        return false;
    for (char c : d) {
        if (c < '0' || c > '9')
            return false;
    }
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = 0; i < len; ++i)
            v = v * 10 + (d[at + i] - '0');
        return static_cast<uint16_t>(v);
    };
    // Fields that the name does not carry become zero.
    t = SYSTEMTIME{};
    t.wYear = static_cast<uint16_t>(2000 + num(0, 2));
    t.wMonth = num(2, 2);
    t.wDay = num(4, 2);
    t.wHour = num(6, 2);
    t.wMinute = num(8, 2);
    t.wSecond = num(10, 2);
    t.wMilliseconds = num(12, 3);
    return true;
}

std::string HeaderTextOf(const char* region, size_t size)
{
    if (size == 0)
        return {}; // an empty file may come without a buffer
    const void* zero = std::memchr(region, 0, size);
    const size_t len = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - region) : size;
    return std::string(region, len);
}

bool HeaderRegionText(const std::string& utf8, std::string& cp936)
{
    cp936 = platform::Utf8ToCp936OrDefault(utf8);
    // The longest text that fits has 131071 bytes, one less than the region.
    if (cp936.size() < kHeaderRegionSize)
        return true;
    cp936.clear();
    return false;
}

bool HeaderUtf8Of(const char* region, size_t size, std::string& utf8)
{
    const std::string text = HeaderTextOf(region, size);
    // The order decides: UTF-8 is considered only for bytes that fail as code page 936. Plain
    // ASCII reads the same either way.
    if (platform::Cp936ToUtf8(text, utf8))
        return true;
    if (!platform::IsValidUtf8(text))
        return false;
    utf8 = text;
    return true;
}

bool ParseHeaderRegion(const char* region, size_t size, TiXmlDocument& doc)
{
    // The size is tested first, so memcmp never reads past a short buffer; the three bytes turn
    // away a blank region before any conversion or parsing.
    if (size != kHeaderRegionSize || std::memcmp(region, "<?x", 3) != 0)
        return false;
    std::string utf8;
    if (!HeaderUtf8Of(region, size, utf8) || !settings_xml::ParseText(utf8, doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("TARQ");
    return root != nullptr && root->FirstChildElement("DataFile") != nullptr;
}

namespace {

// The cases follow the order of kCounterNames. Entries 2, 4 and 7 (ParamCount, WaveCount,
// WaveDataSize) give null, and ReadCounters assigns those through the members themselves.
uint32_t* CounterField(DataFilePair& p, int i)
{
    static_assert(sizeof(AtomicU32) == sizeof(uint32_t));
    switch (i) {
    case 0: return &p.CurFileIndex;
    case 1: return &p.ParamStartIndex;
    case 3: return &p.WaveStartIndex;
    case 5: return &p.DataOffset;
    case 6: return &p.WaveFileSize;
    case 8: return &p.TickCount;
    default: return nullptr;
    }
}

uint32_t CounterValue(const DataFilePair& p, int i)
{
    // The default stands for index 8; the callers pass 0 to 8 only.
    switch (i) {
    case 0: return p.CurFileIndex;
    case 1: return p.ParamStartIndex;
    case 2: return p.ParamCount;
    case 3: return p.WaveStartIndex;
    case 4: return p.WaveCount;
    case 5: return p.DataOffset;
    case 6: return p.WaveFileSize;
    case 7: return p.WaveDataSize;
    default: return p.TickCount;
    }
}

} // namespace

uint32_t RecordsHeld(uint32_t counted, uint64_t fileLength, uint64_t recordBytes)
{
    // Keeps the division from a zero divisor and the subtraction from wrapping below zero.
    if (recordBytes == 0 || fileLength <= kDataOffset)
        return 0;
    // A record cut off at the end does not count: with 1000 hits of 256 bytes counted but only
    // 2660 bytes behind the header region, the result is 10.
    const uint64_t whole = (fileLength - kDataOffset) / recordBytes;
    return static_cast<uint32_t>(std::min<uint64_t>(counted, whole));
}

void ReadCounters(const TiXmlElement* dataFile, DataFilePair& pair)
{
    for (int i = 0; i < 9; ++i) {
        uint32_t v = CounterValue(pair, i);
        if (!settings_xml::GetInt(dataFile, kCounterNames[i], v))
            continue;
        if (uint32_t* f = CounterField(pair, i))
            *f = v;
        else if (i == 2)
            pair.ParamCount = v;
        else if (i == 4)
            pair.WaveCount = v;
        else
            pair.WaveDataSize = v;
    }
}

void WriteCounters(TiXmlElement* dataFile, const DataFilePair& pair)
{
    // A counter from 2^31 on is passed as a negative number: 3000000000 becomes -1294967296.
    for (int i = 0; i < 9; ++i)
        settings_xml::SetInt(dataFile, kCounterNames[i], static_cast<int32_t>(CounterValue(pair, i)));
}

void UpdatePresentCounters(TiXmlElement* dataFile, const DataFilePair& pair)
{
    for (int i = 0; i < 9; ++i) {
        if (dataFile->Attribute(kCounterNames[i]) != nullptr)
            settings_xml::SetInt(dataFile, kCounterNames[i], static_cast<int32_t>(CounterValue(pair, i)));
    }
}

bool IsReadableWaveHeader(const WaveRecord& header, uint64_t bytesLeft)
{
    // The sample count is bounded before its size is worked out, so a garbage count never reaches
    // WaveRecordSize.
    return header.sync == kWaveSync && header.sampleCount <= kMaxWaveSamples &&
           WaveRecordSize(header.sampleCount) <= bytesLeft;
}

// Searches window by window for the sync word and reads the header behind each hit. Rejected
// candidates overwrite header too, so it means something only when the result lies before end.
// Callers compare the result with their own end, which therefore must not exceed fileLength; the
// walk limits it beforehand.
uint64_t NextReadableWave(int fd, uint64_t from, uint64_t end, uint64_t fileLength, WaveRecord& header)
{
    // The sync word reads the same in both byte orders.
    static constexpr unsigned char kSync[4] = {0xBB, 0x55, 0x55, 0xBB};
    std::vector<unsigned char> window(65536);
    end = std::min(end, fileLength);
    while (from + sizeof kSync <= end) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(window.size(), end - from));
        const ssize_t got = ::pread(fd, window.data(), want, static_cast<off_t>(from));
        // A failed read, or one too short to hold a sync word, ends the search as if nothing were
        // found.
        if (got < static_cast<ssize_t>(sizeof kSync))
            return end;
        const auto* p = window.data();
        const auto* last = p + got;
        for (const unsigned char* s = p; s + sizeof kSync <= last;) {
            const void* hit = ::memmem(s, static_cast<size_t>(last - s), kSync, sizeof kSync);
            if (hit == nullptr)
                break;
            const uint64_t at = from + static_cast<uint64_t>(static_cast<const unsigned char*>(hit) - p);
            // Read from the file again, since the header may reach past the window.
            if (::pread(fd, &header, sizeof header, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof header) &&
                IsReadableWaveHeader(header, fileLength - at))
                return at;
            // One byte on, not four: the last 0xBB of one hit can be the first of the next.
            s = static_cast<const unsigned char*>(hit) + 1;
        }
        // Windows overlap by three bytes so that a sync word across the border is found: after a
        // full window at 0 the next starts at 65533. At least four bytes were read, so the search
        // always moves on.
        from += static_cast<uint64_t>(got) - (sizeof kSync - 1);
    }
    return end;
}

WaveHeaderAt WaveHeadersOf(int fd)
{
    // Captures the bare descriptor, which has to stay open as long as the returned function is
    // used.
    return [fd](uint64_t at, WaveRecord& h) { return platform::ReadAt(fd, &h, sizeof h, at); };
}

WaveRecordWalk::WaveRecordWalk(int fd, uint64_t fileLength, uint32_t firstNumber, uint32_t count,
                               WaveHeaderAt headerAt, uint64_t from)
    : m_fd(fd), m_length(fileLength), m_first(firstNumber), m_count(count), m_headerAt(std::move(headerAt)), m_pos(from)
{
    // A first record that the record behind it follows on from numbers the file, whatever
    // its header says (one written before a late writer moved the pair's start).
    WaveRecord h{};
    // With 100 passed as firstNumber but records 120 and 121 at the start, m_first becomes 120. If
    // the second does not follow on, firstNumber stands.
    WaveRecord next{};
    uint32_t ignored = 0;
    uint32_t nextNumber = 0;
    if (count > 0 && RecordAt(from, h, ignored) &&
        (count == 1 || (RecordAt(from + WaveRecordSize(h.sampleCount), next, nextNumber) && next.index == h.index + 1)))
        m_first = h.index;
}

bool WaveRecordWalk::RecordAt(uint64_t at, WaveRecord& header, uint32_t& position) const
{
    // The length is compared before it is subtracted from, as the unsigned difference would wrap
    // for an offset past the end.
    if (at > m_length || m_length - at < sizeof header || !m_headerAt(at, header) ||
        !IsReadableWaveHeader(header, m_length - at))
        return false;
    // Unsigned on purpose of the range tests: number 99 with a first number of 100 gives
    // 4294967295, which fails any comparison with the count. That comparison is left to the
    // callers.
    position = header.index - m_first;
    return true;
}

bool WaveRecordWalk::Takes(uint64_t at, const WaveRecord& header, uint32_t& position) const
{
    if (!IsReadableWaveHeader(header, m_length - at))
        return false;
    position = header.index - m_first;
    // Positions only rise, so a repeated or earlier number is refused.
    if (position < m_next || position >= m_count)
        return false;
    const uint64_t end = at + WaveRecordSize(header.sampleCount);
    // The last position of the count needs no successor; any other must have the next number right
    // behind it.
    const auto followedOn = [this](uint32_t p, bool hasBehind, uint32_t behind) {
        return p + 1 == m_count || (hasBehind && behind == p + 1);
    };
    WaveRecord next{};
    uint32_t nextPosition = 0;
    const bool hasNext = RecordAt(end, next, nextPosition);
    const bool followed = followedOn(position, hasNext, nextPosition);
    // At m_pos itself only m_next is accepted, because zero bytes have no room for a skipped
    // record. With m_next 5 and position 8, three empty records must fit between m_pos and at.
    if (at != m_pos || position != m_next) {
        // Out of turn: the damaged stretch before it holds at least a header for every
        // position it passes over.
        if (uint64_t{position - m_next} * WaveRecordSize(0) > at - m_pos)
            return false;
        // Two records behind it that follow on from each other under other numbers tell
        // that its own number was damaged.
        if (hasNext && !followed && nextPosition < m_count) {
            // Example: a candidate numbered as position 9 is followed by records at 6 and 7. Those
            // two confirm each other, so the 9 is refused.
            WaveRecord after{};
            uint32_t afterPosition = 0;
            const bool hasAfter = RecordAt(end + WaveRecordSize(next.sampleCount), after, afterPosition);
            if (followedOn(nextPosition, hasAfter, afterPosition))
                return false;
        }
    }
    // The scan through the record's bytes is made only when no successor confirms it.
    return followed || !RunsOverPlacedRecord(at, end, position);
}

bool WaveRecordWalk::RunsOverPlacedRecord(uint64_t at, uint64_t end, uint32_t position) const
{
    // Up to a sync word that starts before end.
    const uint64_t stop = std::min<uint64_t>(end + 3, m_length);
    // Sample data may contain a sync word by chance, so a find counts only if its position lies
    // further on, within the count, and the distance from at has room for the records between.
    WaveRecord inside{};
    for (uint64_t from = at + 1;;) {
        const uint64_t found = NextReadableWave(m_fd, from, stop, m_length, inside);
        if (found >= stop)
            return false;
        const uint32_t p = inside.index - m_first;
        if (p > position && p < m_count && uint64_t{p - position} * WaveRecordSize(0) <= found - at)
            return true;
        from = found + 1;
    }
}

bool WaveRecordWalk::Next(uint32_t& position, uint64_t& offset, WaveRecord& header)
{
    // A header that cannot be read at m_pos ends the walk. Whenever this returns false, m_pos and
    // m_next are unchanged, and position and offset must not be used.
    if (m_next >= m_count || m_pos > m_length || m_length - m_pos < sizeof header || !m_headerAt(m_pos, header))
        return false;
    offset = m_pos;
    if (!Takes(offset, header, position)) {
        // The records still to come lie within their longest possible length.
        const uint64_t end = std::min<uint64_t>(m_length, m_pos + uint64_t{m_count - m_next} * kWaveSlotBytes);
        // m_pos stays at the start of the damage during the search, because Takes measures the
        // damaged stretch from there.
        do {
            offset = NextReadableWave(m_fd, offset + 1, end, m_length, header);
            if (offset >= end)
                return false;
        } while (!Takes(offset, header, position));
    }
    // Taking position 8 when 5 was due leaves 5 to 7 as damaged, and the walk goes on with 9.
    m_next = position + 1;
    m_pos = offset + WaveRecordSize(header.sampleCount);
    return true;
}

uint32_t WalkWaveRecords(int fd, uint64_t fileLength, uint32_t firstNumber, uint32_t count,
                         const WaveHeaderAt& headerAt, const WaveRecordFound& found)
{
    WaveRecordWalk walk(fd, fileLength, firstNumber, count, headerAt);
    uint32_t position = 0;
    uint64_t at = 0;
    WaveRecord h{};
    uint32_t held = 0;
    // A record that found refuses is not counted. Damaged positions before a taken one are:
    // records at 0, 1 and 4 give 5.
    while (walk.Next(position, at, h) && found(position, at, h))
        held = position + 1;
    return held;
}

} // namespace recording_file

bool FileMapping::Create(int fd, uint32_t size)
{
    // The former descriptor and size are dropped first, so a negative fd leaves the object empty.
    Close();
    if (fd < 0)
        return false;
    Fd = fd;
    Size = size;
    return true;
}

void FileMapping::Close()
{
    // Only forgets the number; closing the descriptor is left to whoever opened it.
    Fd = -1;
    Size = 0;
}

WaveOffsetIndex::WaveOffsetIndex(uint32_t maxRecords)
    : m_maxRecords(maxRecords), m_chunkCount(maxRecords / kChunk + 1),
      m_chunks(new (std::nothrow) std::atomic<uint32_t*>[m_chunkCount])
{
    // With both limits at zero, Append refuses every offset and the destructor has nothing to
    // visit.
    if (!m_chunks) {
        m_chunkCount = 0;
        m_maxRecords = 0;
        return;
    }
    // Append takes a null slot to mean that its chunk is still to be allocated.
    for (uint32_t i = 0; i < m_chunkCount; ++i)
        m_chunks[i].store(nullptr, std::memory_order_relaxed);
}

WaveOffsetIndex::~WaveOffsetIndex()
{
    for (uint32_t i = 0; i < m_chunkCount; ++i)
        delete[] m_chunks[i].load(std::memory_order_relaxed);
}

bool WaveOffsetIndex::Append(uint32_t offset)
{
    // Relaxed loads suffice because a single thread appends. On false, when full or out of memory,
    // the size is unchanged.
    const uint32_t k = m_size.load(std::memory_order_relaxed);
    if (k >= m_maxRecords)
        return false;
    std::atomic<uint32_t*>& slot = m_chunks[k / kChunk];
    uint32_t* chunk = slot.load(std::memory_order_relaxed);
    if (chunk == nullptr) {
        chunk = new (std::nothrow) uint32_t[kChunk];
        if (chunk == nullptr)
            return false;
        slot.store(chunk, std::memory_order_release);
    }
    chunk[k % kChunk] = offset;
    // Published last: a reader that acquires the new size also sees the chunk and the offset in
    // it.
    m_size.store(k + 1, std::memory_order_release);
    return true;
}

bool WaveOffsetIndex::AppendDamaged(uint32_t offset)
{
    try {
        // Records the index the offset is about to get, before Append raises the size. The list
        // thus stays ascending, as the binary searches below need, and a failed Append takes the
        // entry back.
        m_damaged.push_back(Size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (Append(offset))
        return true;
    m_damaged.pop_back();
    return false;
}

bool WaveOffsetIndex::IsDamaged(uint32_t k) const
{
    return std::binary_search(m_damaged.begin(), m_damaged.end(), k);
}

uint64_t WaveOffsetIndex::RunEnd(uint32_t k) const
{
    // upper_bound skips k itself. With 4 and 9 damaged, k = 2 gives the offset of 4, k = 4 that of
    // 9, and k = 9 UINT64_MAX.
    const auto damaged = std::upper_bound(m_damaged.begin(), m_damaged.end(), k);
    return damaged == m_damaged.end() ? UINT64_MAX : At(*damaged);
}

uint32_t WaveOffsetIndex::At(uint32_t k) const
{
    // k must be below the size, since the chunk of a later entry may still be null.
    return m_chunks[k / kChunk].load(std::memory_order_acquire)[k % kChunk];
}
