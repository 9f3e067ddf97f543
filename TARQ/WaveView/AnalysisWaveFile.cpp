#include "WaveView/AnalysisWaveFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/SystemTime.h"
#include "Session/AcquisitionSession.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/WaveFileWalker.h"
#include "UiKit/Dialog.h"
#include "WaveView/StoredWaves.h"

namespace wave {
namespace {

int32_t Int32At(const unsigned char* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A "viz" sample is a plain integer; the compressed word holds 16 bits of it.
int16_t VizSample(int32_t v)
{
    return static_cast<int16_t>(CompressSample(std::clamp(v, -32767, 32767)));
}

// The wave count of a recording's header, 0 when it says none.
int ReadWaveCount(const tools::CRecordReader& reader, const char* logSource)
{
    std::string text;
    TiXmlDocument doc;
    int32_t count = 0;
    if (!tools::ReadHeaderText(reader, text) || !settings_xml::ParseText(text, doc) ||
        !settings_xml::GetInt(tools::DataFileElement(doc), "WaveCount", count) || count < 0) {
        LogWriteText("波形文件数据异常.", logSource != nullptr ? logSource : KEM_SOURCE_FILE, __LINE__);
        return 0;
    }
    return count;
}

// Takes bytes[0..n) as a record when its header and samples are whole; the rest of the slot
// is zero, so a view that reads a default length past a short record reads silence.
bool TakeRecord(const unsigned char* bytes, size_t n, std::vector<unsigned char>& record)
{
    const WaveRecord* w = WaveRecordAt(bytes, std::min(n, kWaveSlotBytes));
    if (w == nullptr)
        return false;
    record.assign(kWaveSlotBytes, 0);
    std::memcpy(record.data(), bytes, WaveRecordSize(w->sampleCount));
    return true;
}

using Walk = CAnalysisWaveFile::Walk;

// The record at offset when it checks out at the fixed place of the waveform numbered k past
// first: the sync word, the first record's length, the number k past the first record's (the
// program numbers the records of a file one by one, so records of other lengths before it
// cannot put another record there unnoticed), and whole before the file's end.
bool PlacedAt(const tools::CRecordReader& reader, uint64_t offset, const WaveRecord& first, uint64_t k)
{
    WaveRecord h{};
    return offset + WaveRecordSize(first.sampleCount) <= reader.Size() && reader.ReadAt(offset, &h, sizeof h) &&
           h.sync == kWaveSync && h.sampleCount == first.sampleCount && h.index == uint32_t(first.index + k);
}

// Goes on with walk until it holds waveform target or meets the end of the file or of the
// count. Each record is placed by its own number, counted from the first record's; the places
// of the records that do not check out are damaged.
void Extend(tools::CRecordReader& reader, Walk& walk, uint64_t target, uint64_t recordSize, const WaveRecord& first,
            uint64_t count)
{
    const uint64_t base = walk.First + walk.Offsets.size();
    if (walk.Done || base >= count)
        return;
    tools::CWaveFileWalker walker(reader, walk.End, uint32_t(first.index + base));
    walker.LimitRecords(count - base);
    while (walk.First + walk.Offsets.size() <= target) {
        const WaveRecord* w = walker.Next();
        if (w == nullptr) {
            walk.Done = true; // what follows the last record is no record
            return;
        }
        walk.Offsets.insert(walk.Offsets.end(), base + walker.Place() - (walk.First + walk.Offsets.size()), Walk::kDamaged);
        if (walker.RecordBytes() != recordSize)
            walk.Mixed = true;
        walk.Offsets.push_back(walker.Offset());
        walk.End = walker.Offset() + walker.RecordBytes();
        if (walk.First + walk.Offsets.size() >= count) {
            walk.Done = true;
            return;
        }
    }
}

uint64_t OffsetIn(const Walk& walk, uint64_t index)
{
    return index >= walk.First && index - walk.First < walk.Offsets.size() ? walk.Offsets[index - walk.First]
                                                                             : Walk::kDamaged;
}

} // namespace

WaveFileStatus VizToRecord(const unsigned char* file, size_t size, std::vector<unsigned char>& record)
{
    using L = VizLayout;
    if (size < L::kWaveOffset + 5 * sizeof(int32_t))
        return WaveFileStatus::NotARecording;
    if (Int32At(file + L::kVersionOffset) != L::kVersion)
        return WaveFileStatus::VersionConflict;
    const int32_t n = Int32At(file + L::kSampleCountOffset);
    const auto divisor = static_cast<uint32_t>(Int32At(file + L::kRateDivisorOffset));
    if (n < 0 || uint32_t(n) > kMaxWaveSamples || divisor == 0 || L::kRateBase / divisor == 0)
        return WaveFileStatus::BadWaveform;
    if ((size - L::kWaveOffset) / sizeof(int32_t) < uint64_t(n) + 5)
        return WaveFileStatus::BadWaveform;

    const unsigned char* words = file + L::kWaveOffset;
    const auto word0 = static_cast<uint32_t>(Int32At(words));
    const auto word1 = static_cast<uint32_t>(Int32At(words + 4));
    const uint32_t w = word0 & 0xFFFF;
    const uint32_t channel = (w & 3) + ((w >> 2) & 63) * 2 + 1;
    if (channel > 128)
        return WaveFileStatus::BadWaveform;

    std::vector<unsigned char> out(kWaveSlotBytes, 0);
    auto* r = reinterpret_cast<WaveRecord*>(out.data());
    r->sync = kWaveSync;
    r->index = static_cast<uint32_t>(Int32At(words + 8));
    r->channel = channel;
    r->sampleCount = uint32_t(n);
    r->sampleRate = L::kRateBase / divisor;
    r->recordKind = 1;
    r->dataFormat = 0;
    r->timeNs = (uint64_t(word1) * 65536 + (word0 >> 16)) * 100;
    SYSTEMTIME start;
    std::memcpy(&start, file + L::kStartTimeOffset, sizeof start);
    AddNanosecondsToSystemTime(&r->wallClock, &start, r->timeNs);
    int16_t* samples = r->Samples();
    for (int32_t i = 0; i < n; ++i)
        samples[i] = VizSample(Int32At(words + 4 * (5 + size_t(i))));
    record = std::move(out);
    return WaveFileStatus::Ok;
}

bool AcceptFirstRecord(const WaveRecord& h)
{
    const SYSTEMTIME& t = h.wallClock;
    return h.sync == kWaveSync && t.wYear >= 2000 && t.wYear <= 9998 && t.wMonth >= 1 && t.wMonth <= 12 &&
           t.wDay >= 1 && t.wDay <= 31 && h.sampleCount < kMaxWaveSamples;
}

WaveFileStatus CAnalysisWaveFile::Open(const std::string& path, std::vector<unsigned char>& record)
{
    tools::CRecordReader reader;
    char head[3] = {};
    if (!reader.Open(path) || !reader.ReadAt(0, head, sizeof head))
        return reader.IsOpen() && reader.Size() < sizeof head ? WaveFileStatus::NotARecording
                                                                : WaveFileStatus::CannotOpen;

    if (std::memcmp(head, "viz", 3) == 0) {
        using L = VizLayout;
        // The header and the whole first waveform; a sample count beyond the file is refused.
        const uint64_t want = std::min<uint64_t>(reader.Size(), L::kWaveOffset + 4 * (uint64_t(kMaxWaveSamples) + 5));
        std::vector<unsigned char> bytes(want);
        if (!reader.ReadAt(0, bytes.data(), bytes.size()))
            return WaveFileStatus::CannotOpen;
        const WaveFileStatus status = VizToRecord(bytes.data(), bytes.size(), record);
        if (status == WaveFileStatus::Ok) {
            m_path = path;
            m_viz = true;
            m_waveCount = 1;
            m_recordSize = 0;
            m_walk = Walk{};
            m_local = Walk{};
        }
        return status;
    }
    if (std::memcmp(head, "<?x", 3) != 0)
        return WaveFileStatus::NotARecording;

    WaveRecord first{};
    if (!reader.ReadAt(kHeaderBytes, &first, sizeof first) || !AcceptFirstRecord(first))
        return WaveFileStatus::NotARecording;
    const int waveCount = ReadWaveCount(reader, m_logSource);
    // A first record whose length runs over the records behind it does not check out.
    recording_file::WaveRecordWalk walk(
        reader.Handle(), reader.Size(), first.index, uint32_t(std::max(waveCount, 1)),
        [&reader](uint64_t at, WaveRecord& h) { return reader.ReadAt(at, &h, sizeof h); }, kHeaderBytes);
    uint32_t position = 0;
    uint64_t at = 0;
    WaveRecord taken{};
    if (!walk.Next(position, at, taken) || at != kHeaderBytes)
        return WaveFileStatus::NotARecording;
    std::vector<unsigned char> bytes(WaveRecordSize(first.sampleCount));
    if (!reader.ReadAt(kHeaderBytes, bytes.data(), bytes.size()))
        return WaveFileStatus::NotARecording;
    TakeRecord(bytes.data(), bytes.size(), record);
    m_path = path;
    m_viz = false;
    m_waveCount = waveCount;
    m_recordSize = m_waveCount > 0 ? bytes.size() : 0;
    m_first = first;
    // Nothing past the first record is read now: the others are found when asked for.
    m_walk = Walk{};
    m_local = Walk{};
    m_walk.Offsets.push_back(kHeaderBytes);
    m_walk.End = kHeaderBytes + bytes.size();
    return WaveFileStatus::Ok;
}

WaveFileStatus CAnalysisWaveFile::ReadWave(int index, std::vector<unsigned char>& record, const BeforeWalk& beforeWalk) const
{
    if (m_viz) {
        CAnalysisWaveFile again(m_logSource);
        return index == 0 ? again.Open(m_path, record) : WaveFileStatus::NotARecording;
    }
    if (index < 0 || index >= m_waveCount)
        return WaveFileStatus::NotARecording;
    tools::CRecordReader reader;
    if (!reader.Open(m_path))
        return WaveFileStatus::CannotOpen;
    const auto n = uint64_t(index);
    const auto fixedAt = [this](uint64_t k) { return kHeaderBytes + k * m_recordSize; };
    const uint64_t walked = m_walk.Offsets.size();
    const bool localBefore = !m_local.Offsets.empty() && m_local.First <= n;
    const uint64_t localEnd = localBefore ? m_local.First + m_local.Offsets.size() : 0;
    // Past records of another length the fixed places are not the records' own.
    const bool pastMixed = m_walk.Mixed || (localBefore && m_local.Mixed);
    uint64_t offset = Walk::kDamaged;
    if (n < walked) {
        offset = m_walk.Offsets[n];
    } else if (localBefore && n < localEnd) {
        offset = m_local.Offsets[n - m_local.First];
    } else if (!pastMixed && PlacedAt(reader, fixedAt(n), m_first, n)) {
        offset = fixedAt(n);
    } else {
        if (beforeWalk)
            beforeWalk();
        Walk* walk = m_walk.Mixed ? &m_walk : localBefore && m_local.Mixed ? &m_local : nullptr;
        if (walk == nullptr) {
            // Walk from the nearest record before it that stands at its fixed place, else on
            // from the nearest walk before it.
            const uint64_t lowest = std::max(walked, localEnd);
            for (uint64_t back = 1; back <= n - lowest && walk == nullptr; back *= 2)
                if (PlacedAt(reader, fixedAt(n - back), m_first, n - back)) {
                    m_local = Walk{};
                    m_local.First = n - back;
                    m_local.End = fixedAt(n - back);
                    walk = &m_local;
                }
            if (walk == nullptr)
                walk = localBefore ? &m_local : &m_walk;
        }
        Extend(reader, *walk, n, m_recordSize, m_first, uint64_t(m_waveCount));
        offset = OffsetIn(*walk, n);
    }
    if (offset == Walk::kDamaged)
        return WaveFileStatus::BadWaveform;
    WaveRecord h{};
    if (!reader.ReadAt(offset, &h, sizeof h) || h.sync != kWaveSync || h.sampleCount > kMaxWaveSamples)
        return WaveFileStatus::BadWaveform;
    std::vector<unsigned char> bytes(WaveRecordSize(h.sampleCount));
    if (!reader.ReadAt(offset, bytes.data(), bytes.size()))
        return WaveFileStatus::BadWaveform;
    return TakeRecord(bytes.data(), bytes.size(), record) ? WaveFileStatus::Ok : WaveFileStatus::BadWaveform;
}

int64_t NavigationTarget(int mode, int64_t current, int64_t count, int64_t typedNumber)
{
    switch (mode) {
    case 0:
        return 0;
    case 1:
        return current - 1;
    case 2:
        return current + 1;
    case 3:
        return count - 1;
    case 4:
        return typedNumber - 1;
    default:
        return -1;
    }
}

QString ShownNumber(int64_t current)
{
    return QString::number(uint32_t(current + 1));
}

int64_t TypedNumber(const QString& text)
{
    return ui::parseWideInt(text).value_or(-1);
}

SteppedWave StepToWave(int mode, int64_t current, int64_t typedNumber, bool fromFile, const CAnalysisWaveFile& file,
                       IAcquisitionSession& session, const BeforeWalk& beforeWalk)
{
    SteppedWave step;
    if (fromFile) {
        const int64_t count = int64_t(file.WaveCount());
        const int64_t target = NavigationTarget(mode, current, count, typedNumber);
        if (target < 0 || target >= count || target == current)
            return step;
        step.Target = target;
        step.Status = file.ReadWave(int(target), step.Slot, beforeWalk); // left empty unless Ok
        return step;
    }
    // The recording's numbers are 32 bits and may wrap between its oldest waveform held and
    // its newest: they are stepped through by place, from 0 unless the held ones pass the wrap,
    // then from the oldest held.
    uint32_t held = 0;
    uint32_t end = 0;
    if (!session.StoredWaveRange(held, end))
        held = end = 0;
    const uint32_t base = held != 0 && SeqWithinOrNext(0, held, uint32_t(end - held)) ? held : 0;
    const auto placeOf = [base](int64_t number) { return number < 0 ? int64_t{-1} : int64_t{uint32_t(uint32_t(number) - base)}; };
    const int64_t count = uint32_t(end - base);
    // A typed 1-based number n is waveform n - 1; 0 the last before the wrap.
    // Held numbers that pass the wrap are placed from the oldest held: one cycled away before
    // it has no place; stepped from, it stands as before the first.
    const auto cycledAway = [base](uint32_t number) { return base != 0 && SeqBefore(number, base); };
    const bool typed = typedNumber >= 0 && typedNumber <= int64_t{0xFFFFFFFF};
    const uint32_t typedWave = uint32_t(uint32_t(typedNumber) - 1u);
    const int64_t lowest = uint32_t(held - base);
    // A number typed is shown only when held: one the recording never held or no longer holds
    // is told, as every go-to tells it.
    const int64_t typedPlace = typed ? placeOf(int64_t{typedWave}) + 1 : 0;
    if (mode == 4 && typed && (typedPlace - 1 < lowest || typedPlace - 1 >= count)) {
        step.NotHeld = true;
        step.Typed = uint32_t(typedNumber);
        step.HeldFirst = held;
        step.HeldEnd = end;
        return step;
    }
    const bool fromCycled = current >= 0 && cycledAway(uint32_t(current));
    const int64_t target = NavigationTarget(mode, fromCycled ? -1 : placeOf(current), count, typedPlace);
    if (target < 0 || target >= count)
        return step;
    std::vector<unsigned char> read;
    // First and Next from a waveform cycled away go to the oldest waveform the recording still
    // holds (its oldest pairs may have been cycled away); Previous from there has nowhere to go.
    const bool fromOldest = (mode == 0 || mode == 2) && target < lowest;
    // Next and Previous pass over numbers the recording does not hold (a pair of the group
    // without its waveform file, or cut short), as far as the stored ones reach; so does a
    // step to the oldest held.
    const int64_t way = mode == 2 || fromOldest ? 1 : (mode == 1 ? -1 : 0);
    int64_t at = fromOldest ? lowest : target;
    IAcquisitionSession::WaveWalk walk = ReadStoredWave(session, uint32_t(base + uint32_t(at)), read);
    while (walk == IAcquisitionSession::WaveWalk::Gone && way != 0 && at + way >= lowest && at + way < count) {
        at += way;
        walk = ReadStoredWave(session, uint32_t(base + uint32_t(at)), read);
    }
    const WaveRecord* w = walk == IAcquisitionSession::WaveWalk::Walked ? WaveRecordAt(read.data(), read.size()) : nullptr;
    if (w == nullptr || w->sampleCount > kMaxWaveSamples)
        return step;
    step.Target = uint32_t(base + uint32_t(at));
    step.Slot.assign(kWaveSlotBytes, 0);
    std::memcpy(step.Slot.data(), w, WaveRecordSize(w->sampleCount));
    return step;
}

} // namespace wave
