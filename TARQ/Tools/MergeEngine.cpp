#include "Tools/MergeEngine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <tuple>
#include <vector>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/WaveFileWalker.h"

namespace tools {

namespace {

constexpr uint64_t kData = recording_file::kDataOffset;

std::string UpperExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

int64_t TimeKeyOf(const SYSTEMTIME& t) { return t.wYear < 1900 ? 0 : static_cast<int64_t>(ToLocalTimeValue(t)); }

constexpr int64_t kNsPerMs = 1000000;

// The start of the recording a record of clock time t, sinceStartNs after it, belongs to.
void NoteStart(MergeFileInfo& info, const SYSTEMTIME& t, uint64_t sinceStartNs)
{
    SYSTEMTIME start{};
    SubtractNsFromSystemTime(&start, &t, sinceStartNs);
    info.FirstNs = sinceStartNs;
    info.StartMs = start.wYear < 1900 ? 0 : static_cast<int64_t>(ToLocalTimeValue(start)) * 1000 + start.wMilliseconds;
}

// The first record's time, to the ns where its start is known, for the merge order.
int64_t OrderKeyOf(const MergeFileInfo& f)
{
    return f.StartMs != 0 ? f.StartMs * kNsPerMs + static_cast<int64_t>(f.FirstNs) : f.TimeKey * 1000 * kNsPerMs;
}

// A hit of a recording that started offsetNs after the merged file's start, put on that
// start: every time since the start grows by the offset (whole ms), its clock time stays.
void MoveHitTimes(unsigned char* record, uint64_t offsetNs)
{
    HitRecord h;
    std::memcpy(&h, record, sizeof(h));
    const bool lowIsArrival = h.arrivalUsLow == static_cast<uint32_t>(h.arrivalUs);
    // The record is packed: its fields are moved by value, never through a pointer.
    h.arrivalNs = h.arrivalNs + offsetNs;
    h.endNs = h.endNs + offsetNs;
    h.peakNs = h.peakNs + offsetNs;
    h.arrivalUs = h.arrivalUs + offsetNs / 1000;
    h.endUs = h.endUs + offsetNs / 1000;
    h.peakUs = h.peakUs + offsetNs / 1000;
    if (lowIsArrival)
        h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    std::memcpy(record, &h, sizeof(h));
}

void SetCounter(TiXmlElement* dataFile, const char* name, uint32_t value)
{
    settings_xml::SetInt(dataFile, name, static_cast<int32_t>(value));
}

} // namespace

std::string CMergeEngine::MergedName(const std::string& path)
{
    if (path.empty())
        return std::string();
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "Merge-" + path;
    return path.substr(0, slash + 1) + "Merge-" + path.substr(slash + 1);
}

bool CMergeEngine::IsMergedName(const std::string& path)
{
    if (path.size() <= 5)
        return false;
    const char c = path[path.size() - 5];
    return std::toupper(static_cast<unsigned char>(c)) == 'M';
}

MergeRefusal CMergeEngine::CheckFile(const std::string& path, MergeFileInfo& info, std::string& headerText)
{
    info.Path = path;
    info.Kind = -1;
    CRecordReader reader;
    if (!reader.Open(path))
        return MergeRefusal::VersionConflict;
    if (!ReadHeaderText(reader, headerText))
        return reader.ReadFailed() ? MergeRefusal::FileError : MergeRefusal::VersionConflict;
    TiXmlDocument doc;
    if (!ReadRecordingHeader(reader, doc))
        return MergeRefusal::VersionConflict;
    if (IsMergedName(path))
        return MergeRefusal::AlreadyMerged;
    const std::string ext = UpperExtension(path);
    const HeldRecords held = HeldRecordsOf(doc, reader.Size());
    int32_t tick = 0;
    const TiXmlElement* dataFile = DataFileElement(doc);
    if (dataFile != nullptr && settings_xml::GetInt(dataFile, "TickCount", tick))
        info.Recording = tick;
    if (ext == ".AED") {
        info.Records = held.Waves;
        info.Counted = held.Waves;
        // The first record the copy takes: damage before it costs only the damaged records.
        CWaveFileWalker walker(reader, kData);
        walker.LimitRecords(info.Records);
        const WaveRecord* found = info.Records == 0 ? nullptr : walker.Next();
        if (found == nullptr)
            return MergeRefusal::Empty;
        const WaveRecord first = *found;
        info.Kind = 1;
        int32_t dataSize = 0;
        const bool ends = dataFile != nullptr && settings_xml::GetInt(dataFile, "WaveDataSize", dataSize) &&
                          static_cast<uint32_t>(dataSize) > kData;
        const uint64_t end = ends ? std::min<uint64_t>(static_cast<uint32_t>(dataSize), reader.Size()) : reader.Size();
        info.Bytes = end - kData;
        info.TimeKey = TimeKeyOf(first.wallClock);
        NoteStart(info, first.wallClock, first.timeNs);
        info.Size = first.sampleCount;
        return MergeRefusal::None;
    }
    if (ext == ".PRA") {
        HitRecord first{};
        if (!reader.ReadAt(kData, &first, sizeof(first)))
            return MergeRefusal::Empty;
        info.Records = held.Hits;
        info.Counted = held.CountedHits;
        if (info.Records == 0)
            return MergeRefusal::Empty;
        info.Kind = 0;
        info.Bytes = info.Records * recording_file::kHitSize;
        info.TimeKey = TimeKeyOf(first.wallClock);
        NoteStart(info, first.wallClock, first.arrivalNs);
        info.Size = recording_file::kHitSize;
        return MergeRefusal::None;
    }
    return MergeRefusal::Empty;
}

int CMergeEngine::CheckFiles(const std::vector<std::string>& rows, IMergeObserver& observer)
{
    m_accepted.clear();
    m_refused.clear();
    m_header.reset();
    m_tags.reset();
    m_expectedTags.reset();
    m_pair.clear();
    m_outputPath.clear();
    std::string firstAcceptedPath;
    const int count = static_cast<int>(rows.size());
    for (int row = 0; row < count && !Cancelled(); ++row) {
        observer.CheckingFile(row, rows[static_cast<size_t>(row)], (row + 1) * 100 / count);
        m_inHand = rows[static_cast<size_t>(row)];
        MergeFileInfo info;
        info.Row = row;
        std::string headerText;
        info.Refusal = CheckFile(rows[static_cast<size_t>(row)], info, headerText);
        // Waveform files of other record lengths join: the copy takes each record by its own header.
        if (info.Refusal == MergeRefusal::None && !m_accepted.empty() && info.Kind != m_accepted.front().Kind)
            info.Refusal = MergeRefusal::TypeDifferent;
        if (info.Refusal == MergeRefusal::None) {
            auto doc = std::make_unique<TiXmlDocument>();
            if (!settings_xml::ParseText(headerText, *doc)) {
                info.Refusal = MergeRefusal::TypeDifferent;
            } else {
                if (m_tags == nullptr) {
                    m_tags = std::make_unique<CTagRenumbering>(info.Kind == 1);
                    m_expectedTags = std::make_unique<CTagRenumbering>(info.Kind == 1);
                }
                // A file whose header tells no recording is a recording of its own.
                const int64_t recording = info.Recording ? *info.Recording : (int64_t{1} << 32) + row;
                info.TagSource = m_tags->AddSource(recording, DataFileElement(*doc));
                m_expectedTags->AddSource(recording, DataFileElement(*doc));
                if (m_header == nullptr)
                    m_header = std::move(doc);
            }
        }
        if (info.Refusal == MergeRefusal::None) {
            if (m_accepted.empty())
                firstAcceptedPath = info.Path;
            m_accepted.push_back(info);
        } else {
            m_refused.push_back(info);
        }
        observer.FileChecked(info);
    }
    m_inHand.clear();
    if (m_accepted.empty())
        return 0;
    // In the order of their first records' times, to the ns where known, so that the merged
    // file runs forward in time; files of equal times go in list order.
    std::stable_sort(m_accepted.begin(), m_accepted.end(),
                     [](const MergeFileInfo& a, const MergeFileInfo& b) { return OrderKeyOf(a) < OrderKeyOf(b); });
    // A recording's start is that of its earliest file: its other files' clock times may
    // stand a stamp's rounding apart, and its records keep their times to each other.
    for (MergeFileInfo& file : m_accepted) {
        if (!file.Recording)
            continue;
        for (const MergeFileInfo& earlier : m_accepted) {
            if (earlier.Recording == file.Recording) {
                file.StartMs = earlier.StartMs;
                break;
            }
        }
    }
    int64_t startMs = 0;
    for (const MergeFileInfo& file : m_accepted)
        if (file.StartMs != 0 && (startMs == 0 || file.StartMs < startMs))
            startMs = file.StartMs;
    for (MergeFileInfo& file : m_accepted)
        file.OffsetNs = file.StartMs != 0 ? static_cast<uint64_t>(file.StartMs - startMs) * kNsPerMs : 0;
    m_outputPath = MergedName(firstAcceptedPath);
    observer.OutputChosen(m_outputPath);
    return 1;
}

bool CMergeEngine::CopyRecords(CRecordWriter& output, IMergeObserver& observer, MergeResult& result)
{
    const bool waves = m_accepted.front().Kind == 1;
    unsigned char hit[recording_file::kHitSize];
    m_dataBytes = 0;
    uint32_t& written = result.Records;
    const int n = static_cast<int>(m_accepted.size());
    for (int k = 0; k < n && !Cancelled(); ++k) {
        const MergeFileInfo& file = m_accepted[static_cast<size_t>(k)];
        observer.CopyingFile(file.Row, k + 1, n);
        m_inHand = file.Path;
        // One recording in time: the later recordings' times continue the first one's.
        const uint64_t offsetNs = file.OffsetNs;
        m_tags->BeginCopy(file.TagSource);
        observer.CopyProgress(0);
        CRecordReader reader;
        // A file that was accepted but cannot be read now fails the merge rather than
        // leaving a gap that nobody is told about.
        bool fileOk = reader.Open(file.Path) && reader.Size() >= kData;
        const int openError = fileOk ? 0 : errno;
        bool writeFailed = false;
        const uint64_t span = fileOk ? reader.Size() - kData : 0;
        int percent = 0;
        auto progress = [&](uint64_t done) {
            const int now = span == 0 ? 100 : static_cast<int>(done * 100 / span);
            if (now != percent) {
                percent = now;
                observer.CopyProgress(now);
            }
        };
        if (fileOk && waves) {
            CWaveFileWalker walker(reader, kData);
            walker.LimitRecords(file.Records);
            while (!Cancelled()) {
                const WaveRecord* w = walker.Next();
                if (w == nullptr)
                    break;
                // Cards of other sample lengths share a recording: each record goes in whole,
                // with the length its own header declares.
                WaveRecord header = *w;
                m_tags->Copied(w->index, written);
                header.index = written;
                header.timeNs += offsetNs;
                if (!output.Write(&header, sizeof(header)) ||
                    !output.Write(w->Samples(), walker.RecordBytes() - sizeof(header))) {
                    fileOk = false;
                    writeFailed = true;
                    break;
                }
                ++written;
                m_dataBytes += walker.RecordBytes();
                progress(walker.Offset() + walker.RecordBytes() - kData);
            }
            result.DamagedStretches += walker.DamagedStretches();
            fileOk = fileOk && !reader.ReadFailed();
            if (fileOk && walker.EndedShort())
                NoteShortInput(result.ShortInputs, file.Path, walker.Returned(), file.Counted);
        } else if (fileOk) {
            const uint64_t hits = std::min<uint64_t>(file.Records, span / recording_file::kHitSize);
            NoteShortInput(result.ShortInputs, file.Path, hits, file.Counted);
            reader.Seek(kData);
            for (uint64_t j = 0; j < hits && !Cancelled(); ++j) {
                const unsigned char* p = reader.Peek(recording_file::kHitSize);
                if (p == nullptr) {
                    fileOk = false;
                    break;
                }
                std::memcpy(hit, p, recording_file::kHitSize);
                reader.Skip(recording_file::kHitSize);
                uint32_t number = 0;
                std::memcpy(&number, hit, sizeof(number));
                m_tags->Copied(number, written);
                std::memcpy(hit, &written, sizeof(written));
                MoveHitTimes(hit, offsetNs);
                if (!output.Write(hit, recording_file::kHitSize)) {
                    fileOk = false;
                    writeFailed = true;
                    break;
                }
                ++written;
                m_dataBytes += recording_file::kHitSize;
                progress((j + 1) * recording_file::kHitSize);
            }
        }
        observer.FileCopied(file.Row, fileOk);
        if (!fileOk) {
            // The merged file's own failure is named by the caller.
            if (!writeFailed) {
                result.FailedPath = file.Path;
                if (openError != 0)
                    result.FailedReason = std::strerror(openError);
            }
            return false;
        }
    }
    m_inHand.clear();
    return true;
}

HeaderWrite CMergeEngine::WriteMergedHeader(CRecordWriter& output, uint32_t count)
{
    TiXmlElement* dataFile = DataFileElement(*m_header);
    if (dataFile == nullptr)
        return HeaderWrite::NoDataFile;
    const bool waves = m_accepted.front().Kind == 1;
    for (const char* name : {"CurFileIndex", "ParamStartIndex", "WaveStartIndex", "WaveCount", "ParamCount"})
        SetCounter(dataFile, name, 0);
    SetCounter(dataFile, waves ? "WaveCount" : "ParamCount", count);
    // The records written, whatever their lengths.
    const auto fileSize = static_cast<uint32_t>(kData + m_dataBytes);
    SetCounter(dataFile, "WaveFileSize", fileSize);
    // A reader that follows the header stops at "WaveDataSize": it must be this file's end,
    // not the first source's.
    SetCounter(dataFile, "DataOffset", static_cast<uint32_t>(kData));
    SetCounter(dataFile, "WaveDataSize", waves ? fileSize : static_cast<uint32_t>(kData));
    m_tags->WriteTags(dataFile);
    settings_xml::SetInt(dataFile, "TickCount", Identity());
    return WriteHeaderRegion(output, *m_header);
}

int32_t CMergeEngine::Identity() const
{
    // The merges of one recording's hit files and of its waveform files replay as one.
    int32_t firstTick = 0;
    if (const TiXmlElement* dataFile = DataFileElement(*m_header))
        settings_xml::GetInt(dataFile, "TickCount", firstTick);
    std::vector<std::string> inputs;
    for (const MergeFileInfo& file : m_accepted)
        inputs.push_back(file.Path);
    return ToolOutputTickCount(firstTick, inputs);
}

std::pair<size_t, size_t> CMergeEngine::RoomForTags()
{
    uint32_t out = 0;
    for (const MergeFileInfo& file : m_accepted) {
        const auto records = static_cast<uint32_t>(file.Records);
        m_expectedTags->CopiedAsCounted(file.TagSource, records, out);
        out += records;
    }
    TiXmlDocument widest(*m_header);
    TiXmlElement* dataFile = DataFileElement(widest);
    if (dataFile == nullptr)
        return {0, 0};
    // Every number the header will carry as wide as it can print.
    constexpr uint32_t kWidest = 0x80000000u;
    for (const char* name : {"CurFileIndex", "ParamStartIndex", "WaveStartIndex", "WaveCount", "ParamCount",
                             "WaveFileSize", "DataOffset", "WaveDataSize", "TickCount"})
        SetCounter(dataFile, name, kWidest);
    m_expectedTags->WriteTags(dataFile);
    TiXmlElement* tags = dataFile->FirstChildElement("Tag");
    size_t count = 0;
    for (TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr; t != nullptr;
         t = t->NextSiblingElement("TagItem"), ++count) {
        SetCounter(t, "ParamNo", kWidest);
        SetCounter(t, "WaveNo", kWidest);
    }
    // The first n tags fit.
    const auto fits = [&widest](size_t n) {
        TiXmlDocument doc(widest);
        TiXmlElement* tag = DataFileElement(doc)->FirstChildElement("Tag");
        TiXmlElement* t = tag != nullptr ? tag->FirstChildElement("TagItem") : nullptr;
        for (size_t k = 0; t != nullptr && k < n; ++k)
            t = t->NextSiblingElement("TagItem");
        while (t != nullptr) {
            TiXmlElement* next = t->NextSiblingElement("TagItem");
            tag->RemoveChild(t);
            t = next;
        }
        return HeaderFits(doc);
    };
    if (fits(count))
        return {count, count};
    size_t low = 0;
    size_t high = count;
    while (low + 1 < high) {
        const size_t mid = low + (high - low) / 2;
        (fits(mid) ? low : high) = mid;
    }
    return {count, fits(low) ? low : 0};
}

MergeResult CMergeEngine::Run(const std::vector<std::string>& rows, IMergeObserver& observer)
{
    MergeResult result;
    CRecordWriter output;
    // The merged file is written beside its name: a merge that does not complete leaves an
    // earlier output of that name as it was.
    auto fail = [&](MergeOutcome outcome) {
        if (outcome == MergeOutcome::Failed && result.FailedPath.empty()) {
            result.FailedPath = m_outputPath;
            result.FailedReason = output.Why();
        }
        result.EarlierKept = output.Replaces();
        output.Abandon();
        result.Outcome = outcome;
        if (outcome == MergeOutcome::Failed && output.DiskFull())
            result.Outcome = MergeOutcome::DiskFull;
        else if (outcome == MergeOutcome::Failed && output.TooLarge())
            result.Outcome = MergeOutcome::TooLarge;
        return result;
    };
    try {
        const int accepted = CheckFiles(rows, observer);
        result.Refused = m_refused;
        // Also after a cancel: the user hears that nothing was mergeable, and the rows keep why.
        if (accepted == 0) {
            result.Outcome = MergeOutcome::NoFiles;
            return result;
        }
        result.OutputPath = m_outputPath;
        if (Cancelled()) {
            result.Outcome = MergeOutcome::Cancelled;
            return result;
        }
        // Its records would be read while the merged file takes their name.
        if (OutputAmongInputs(m_outputPath, rows) != nullptr) {
            result.Outcome = MergeOutcome::OutputIsInput;
            return result;
        }
        // Beside the merge of the other kind of the same files, both carry the tags both hold.
        m_pair = PairedOutput(m_outputPath, Identity());
        if (!m_pair.empty()) {
            m_tags->JudgeWithOther();
            m_expectedTags->JudgeWithOther();
        }
        // A merge whose tags its header cannot hold is told before a record is copied.
        if (m_tags->HasTags()) {
            std::tie(result.Tags, result.TagsFitting) = RoomForTags();
            if (result.TagsFitting < result.Tags) {
                result.Outcome = MergeOutcome::TagsTooMany;
                return result;
            }
        }
        if (!output.CreateRecording(m_outputPath)) {
            result.Outcome = MergeOutcome::CreateFailed;
            result.FailedPath = m_outputPath;
            result.FailedReason = output.Why();
            return result;
        }
        // A recording file stays below 4 GiB: a merge that would reach it is refused before
        // anything is written (the writer holds to the limit should the files hold more).
        uint64_t bytes = kData;
        for (const MergeFileInfo& file : m_accepted)
            bytes += file.Bytes;
        if (bytes >= CRecordWriter::RecordingSizeLimit())
            return fail(MergeOutcome::TooLarge);
        output.Seek(kData);
        const bool copied = CopyRecords(output, observer, result);
        if (Cancelled())
            return fail(MergeOutcome::Cancelled);
        if (!copied)
            return fail(MergeOutcome::Failed);
        const HeaderWrite header = WriteMergedHeader(output, result.Records);
        if (header == HeaderWrite::TooLarge)
            return fail(MergeOutcome::HeaderTooLarge);
        if (header != HeaderWrite::Written || !output.Flush() || !ReadsBackAsRecording(output.WorkingPath()) ||
            !output.Commit())
            return fail(MergeOutcome::Failed);
        result.Outcome = MergeOutcome::Completed;
        if (!m_pair.empty())
            RetagPair(m_pair, *m_tags, result.PairNotRetagged, result.PairNotRetaggedWhy);
        return result;
    } catch (const std::exception& e) {
        // Out of memory while merging: a failure of the merge, with the file in hand.
        result.FailedPath = m_inHand.empty() ? m_outputPath : m_inHand;
        result.FailedReason = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? std::strerror(ENOMEM) : e.what();
        return fail(MergeOutcome::Failed);
    }
}

} // namespace tools
