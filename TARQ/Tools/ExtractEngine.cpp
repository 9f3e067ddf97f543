#include "Tools/ExtractEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/WaveRecord.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/TagRenumbering.h"
#include "Tools/WaveFileWalker.h"

namespace tools {

namespace {

constexpr uint64_t kData = recording_file::kDataOffset;

bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

SYSTEMTIME WithoutMs(SYSTEMTIME t)
{
    t.wMilliseconds = 0;
    return t;
}

bool ChannelTicked(const ExtractSettings& s, int64_t channel)
{
    return channel >= 1 && channel <= 128 && s.Channels[static_cast<size_t>(channel - 1)] != 0;
}

// What a record's time says: keep, skip, or end the scan of its file.
enum class Verdict { Keep, Skip, EndOfFile };

Verdict TimeVerdict(const ExtractSettings& s, const SYSTEMTIME& t, const SYSTEMTIME& start, const SYSTEMTIME& end)
{
    if (!s.TimeRange)
        return Verdict::Keep;
    if (CompareSystemTime(t, end) > 0)
        return Verdict::EndOfFile;
    if (CompareSystemTime(t, start) < 0)
        return Verdict::Skip;
    return Verdict::Keep;
}

// The header text of the file's first 131072 bytes, or of all of it when it is shorter.
bool ReadLeadingHeader(const CRecordReader& reader, std::string& utf8)
{
    std::vector<char> region(recording_file::kHeaderRegionSize, '\0');
    const size_t n = static_cast<size_t>(std::min<uint64_t>(reader.Size(), region.size()));
    if (!reader.ReadAt(0, region.data(), n))
        return false;
    return recording_file::HeaderUtf8Of(region.data(), n, utf8);
}

void SetCounter(TiXmlElement* dataFile, const char* name, uint64_t value)
{
    settings_xml::SetInt(dataFile, name, static_cast<int32_t>(static_cast<uint32_t>(value)));
}

// Rewrites the counters and tags of the header text for the extracted file of count records
// (fileSize bytes of waveforms) and writes it; the file takes the identity of its sources.
HeaderWrite WriteExtractedHeader(const std::string& headerText, const std::vector<std::string>& sources,
                                 const CTagRenumbering& tags, CRecordWriter& output, bool waves, uint32_t count,
                                 uint64_t fileSize)
{
    TiXmlDocument doc;
    if (!settings_xml::ParseText(headerText, doc))
        return HeaderWrite::NoDataFile;
    TiXmlElement* dataFile = DataFileElement(doc);
    if (dataFile == nullptr)
        return HeaderWrite::NoDataFile;
    SetCounter(dataFile, "CurFileIndex", 0);
    SetCounter(dataFile, "ParamStartIndex", 0);
    SetCounter(dataFile, "ParamCount", waves ? 0 : count);
    SetCounter(dataFile, "WaveStartIndex", 0);
    SetCounter(dataFile, "WaveCount", waves ? count : 0);
    SetCounter(dataFile, "DataOffset", kData);
    SetCounter(dataFile, "WaveFileSize", waves ? fileSize : 0);
    // A reader that follows the header stops at "WaveDataSize": it must be this file's end,
    // not the first source's.
    SetCounter(dataFile, "WaveDataSize", waves ? fileSize : 0);
    // The extractions of one recording's hit files and of its waveform files replay as one.
    int32_t firstTick = 0;
    settings_xml::GetInt(dataFile, "TickCount", firstTick);
    settings_xml::SetInt(dataFile, "TickCount", ToolOutputTickCount(firstTick, sources));
    tags.WriteTags(dataFile);
    return WriteHeaderRegion(output, doc);
}

// The records of one kind of a recording file in file order, those its header counts that it
// holds.
class RecordWalk {
public:
    RecordWalk(bool waves, CRecordReader& reader, const HeldRecords& held)
        : m_waves(waves), m_reader(reader), m_hitsLeft(held.Hits)
    {
        if (waves) {
            m_walker.emplace(reader, kData);
            m_walker->LimitRecords(held.Waves);
        }
        reader.Seek(kData);
    }

    bool Next()
    {
        if (m_waves) {
            m_wave = m_walker->Next();
            return m_wave != nullptr;
        }
        const unsigned char* p = m_hitsLeft > 0 ? m_reader.Peek(sizeof(HitRecord)) : nullptr;
        if (p == nullptr)
            return false;
        std::memcpy(&m_hit, p, sizeof(m_hit));
        m_reader.Skip(sizeof(HitRecord));
        --m_hitsLeft;
        return true;
    }

    uint32_t Number() const { return m_waves ? m_wave->index : m_hit.sequence; }
    int64_t Channel() const { return m_waves ? int64_t{m_wave->channel} : int64_t{m_hit.channel}; }
    SYSTEMTIME WallClock() const { return m_waves ? m_wave->wallClock : m_hit.wallClock; }

    // The same record but for its number (a waveform by its header).
    bool SameAs(const RecordWalk& other) const
    {
        if (m_waves) {
            WaveRecord a = *m_wave;
            WaveRecord b = *other.m_wave;
            a.index = b.index = 0;
            return std::memcmp(&a, &b, sizeof(a)) == 0;
        }
        HitRecord a = m_hit;
        HitRecord b = other.m_hit;
        a.sequence = b.sequence = 0;
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    }

private:
    bool m_waves;
    CRecordReader& m_reader;
    std::optional<CWaveFileWalker> m_walker;
    const WaveRecord* m_wave = nullptr;
    HitRecord m_hit{};
    uint32_t m_hitsLeft = 0;
};

class Extraction {
public:
    Extraction(const ExtractSettings& s, const std::atomic<int>& running, IExtractObserver& observer)
        : m_s(s), m_running(running), m_observer(observer), m_start(WithoutMs(s.Start)), m_end(WithoutMs(s.End)),
          m_tags(s.Waves)
    {
        m_tags.CountOtherByRecords();
    }

    ExtractResult Run()
    {
        try {
            return Extract();
        } catch (const std::bad_alloc&) {
            return FailedWith(std::strerror(ENOMEM));
        } catch (const std::exception& e) {
            return FailedWith(e.what());
        }
    }

private:
    ExtractResult Extract()
    {
        if (m_s.Sources.empty())
            return m_result;
        m_result.OutputPath = ExtractOutputPath(m_s.OutputFolder, m_s.Sources.front());
        if (OutputAmongInputs(m_result.OutputPath, m_s.Sources) != nullptr) {
            m_result.Outcome = ExtractOutcome::OutputIsInput;
            return m_result;
        }
        if (!m_output.CreateRecording(m_result.OutputPath)) {
            m_result.Outcome = ExtractOutcome::CreateFailed;
            m_result.FailedPath = m_result.OutputPath;
            m_result.FailedReason = m_output.Why();
            return m_result;
        }
        m_observer.OutputCreated(m_result.OutputPath);
        m_output.Seek(kData);
        std::string headerText;
        bool haveHeader = false;
        for (const std::string& path : m_s.Sources) {
            if (!Running())
                break;
            m_inHand = path;
            CRecordReader reader;
            if (!reader.Open(path)) {
                // Left out without a word, its records would be missed by nobody.
                m_result.Outcome = ExtractOutcome::CannotOpen;
                m_result.ForeignSource = path;
                break;
            }
            TiXmlDocument header;
            if (m_s.Waves) {
                if (!StartsAsRecording(reader) || !ReadRecordingHeader(reader, header)) {
                    m_result.Outcome = ExtractOutcome::VersionConflict;
                    m_result.ForeignSource = path;
                    break;
                }
                if (!EndsWith(path, "aed"))
                    continue;
                BeginTags(path, header);
                ExtractWaves(reader, path, HeldRecordsOf(header, reader.Size()).Waves);
            } else {
                if (!ReadRecordingHeader(reader, header)) {
                    m_result.Outcome = ExtractOutcome::NotARecording;
                    m_result.ForeignSource = path;
                    break;
                }
                if (!haveHeader)
                    haveHeader = ReadLeadingHeader(reader, headerText);
                BeginTags(path, header);
                const HeldRecords held = HeldRecordsOf(header, reader.Size());
                ExtractParams(reader, held.Hits);
                NoteShortInput(m_result.ShortInputs, path, held.Hits, held.CountedHits);
            }
            if (m_failed)
                break;
        }
        if (m_s.Waves) {
            // The header is the first source's, as in the original recording, when it is one.
            CRecordReader first;
            haveHeader = first.Open(m_s.Sources.front()) && ReadRecordingHeaderText(first, headerText);
        }
        CountOtherKind(haveHeader ? &headerText : nullptr);
        m_inHand.clear();
        return Finish(haveHeader ? &headerText : nullptr);
    }

    // The work failed (memory ran out): no output is left, and the source in hand is named.
    ExtractResult FailedWith(const std::string& why)
    {
        m_result.EarlierKept = m_output.Replaces();
        m_output.Abandon();
        m_result.Outcome = ExtractOutcome::WriteFailed;
        m_result.Kept = false;
        m_result.FailedExtracting = true;
        m_result.FailedPath = m_inHand.empty() ? m_result.OutputPath : m_inHand;
        m_result.FailedReason = why;
        return m_result;
    }

    // The source's tags, and where its records go from here on: one group is one recording.
    void BeginTags(const std::string& path, TiXmlDocument& header)
    {
        m_tagSources.emplace_back(path, m_tags.AddSource(0, DataFileElement(header)));
        m_tags.BeginCopy(m_tagSources.back().second);
    }

    // A record of either kind by its channel and time.
    Verdict Wanted(int64_t channel, const SYSTEMTIME& t) const
    {
        return ChannelTicked(m_s, channel) ? TimeVerdict(m_s, t, m_start, m_end) : Verdict::Skip;
    }

    // The tags count the other kind over the output of that kind beside this one, the pair
    // the store replays with it, and both carry the tags they both hold. Without one they count
    // it as its extraction with the same time window and channels would number it, from the
    // files of that kind beside the sources begun. Frames number one kind only and are not
    // applied to the other.
    void CountOtherKind(const std::string* headerText)
    {
        if (!m_tags.HasTags())
            return;
        if (headerText != nullptr && Running()) {
            const std::string pair =
                PairedOutput(m_result.OutputPath, ToolOutputTickCount(HeaderTickCount(*headerText), m_s.Sources));
            if (!pair.empty()) {
                if (CountOtherInPair(pair)) {
                    m_pair = pair;
                    m_tags.JudgeWithOther();
                    return;
                }
                // Not of these files as they stand: counted as if it were not there.
                m_tags.ForgetOther();
            }
        }
        uint32_t out = 0;
        for (const auto& [path, source] : m_tagSources) {
            if (!Running())
                break;
            CRecordReader reader;
            std::optional<RecordWalk> walk;
            // A pair without a file of that kind gives that extraction nothing either.
            if (!OpenOtherKind(path, reader, walk))
                continue;
            while (Running() && walk->Next()) {
                const Verdict v = Wanted(walk->Channel(), walk->WallClock());
                if (v == Verdict::EndOfFile)
                    break;
                if (v == Verdict::Keep)
                    m_tags.OtherCopied(source, walk->Number(), out++);
            }
        }
    }

    // The file of the other kind of the source's pair, its records to be walked.
    bool OpenOtherKind(const std::string& source, CRecordReader& reader, std::optional<RecordWalk>& walk)
    {
        m_inHand = std::filesystem::path(source).replace_extension(m_s.Waves ? ".pra" : ".aed").string();
        TiXmlDocument header;
        if (!reader.Open(m_inHand) || !StartsAsRecording(reader) || !ReadRecordingHeader(reader, header))
            return false;
        walk.emplace(!m_s.Waves, reader, HeldRecordsOf(header, reader.Size()));
        return true;
    }

    // The records the paired output holds, told where the recording's files of that kind hold
    // them: an extraction copies them as they stand but for their numbers, in their order.
    // False when they are not all found so (it was made of other files).
    bool CountOtherInPair(const std::string& pairPath)
    {
        CRecordReader pairReader;
        TiXmlDocument pairHeader;
        m_inHand = pairPath;
        if (!pairReader.Open(pairPath) || !ReadRecordingHeader(pairReader, pairHeader))
            return false;
        RecordWalk pair(!m_s.Waves, pairReader, HeldRecordsOf(pairHeader, pairReader.Size()));
        bool more = pair.Next();
        uint32_t out = 0;
        for (const auto& [path, source] : m_tagSources) {
            CRecordReader reader;
            std::optional<RecordWalk> walk;
            if (!more || !Running())
                break;
            if (!OpenOtherKind(path, reader, walk))
                continue;
            while (more && Running() && walk->Next()) {
                if (!walk->SameAs(pair))
                    continue;
                m_tags.OtherCopied(source, walk->Number(), out++);
                more = pair.Next();
            }
        }
        return !more && Running();
    }

    bool Running() const { return m_running.load() != 0 && m_result.Outcome == ExtractOutcome::Completed && !m_failed; }

    void Append(const void* record, size_t bytes)
    {
        if (!m_output.Write(record, bytes)) {
            m_failed = true;
            return;
        }
        ++m_result.Records;
    }

    // Both read the records the source's header counts that the source holds.
    void ExtractWaves(CRecordReader& reader, const std::string& path, uint32_t waves)
    {
        CWaveFileWalker walker(reader, kData);
        walker.LimitRecords(waves);
        while (Running()) {
            const WaveRecord* w = walker.Next();
            if (w == nullptr)
                break;
            m_observer.Advance();
            const Verdict time = Wanted(w->channel, w->wallClock);
            if (time == Verdict::EndOfFile)
                break;
            if (time == Verdict::Skip)
                continue;
            if (m_s.FrameRange) {
                // By place from the group's first number, not by value: the numbers may wrap.
                const uint32_t at = w->index - m_s.FrameBase;
                const uint32_t last = m_s.LastFrame - m_s.FrameBase;
                if (at > last && at - last > 10)
                    break;
                if (!SeqFromTo(w->index, m_s.FirstFrame, m_s.LastFrame, m_s.FrameBase))
                    continue;
            }
            WaveRecord header = *w;
            m_tags.Copied(w->index, m_result.Records);
            header.index = m_result.Records;
            if (!m_output.Write(&header, sizeof(header))) {
                m_failed = true;
                break;
            }
            Append(w->Samples(), walker.RecordBytes() - sizeof(header));
        }
        m_result.DamagedStretches += walker.DamagedStretches();
        if (walker.EndedShort())
            NoteShortInput(m_result.ShortInputs, path, walker.Returned(), waves);
    }

    void ExtractParams(CRecordReader& reader, uint32_t hits)
    {
        reader.Seek(kData);
        HitRecord hit{};
        for (uint32_t read = 0; read < hits && Running(); ++read) {
            const unsigned char* p = reader.Peek(sizeof(HitRecord));
            if (p == nullptr)
                break;
            std::memcpy(&hit, p, sizeof(hit));
            reader.Skip(sizeof(HitRecord));
            m_observer.Advance();
            if (!ChannelTicked(m_s, hit.channel))
                continue;
            if (m_s.FrameRange && !SeqFromTo(hit.sequence, m_s.FirstFrame, m_s.LastFrame, m_s.FrameBase))
                continue;
            const Verdict time = TimeVerdict(m_s, hit.wallClock, m_start, m_end);
            if (time == Verdict::EndOfFile)
                break;
            if (time == Verdict::Skip)
                continue;
            m_tags.Copied(hit.sequence, m_result.Records);
            hit.sequence = m_result.Records;
            Append(&hit, sizeof(hit));
        }
    }

    ExtractResult Finish(const std::string* headerText)
    {
        const bool stopped = m_running.load() == 0 && m_result.Outcome == ExtractOutcome::Completed && !m_failed;
        const bool foreign = m_result.Outcome == ExtractOutcome::NotARecording;
        // A stopped run, too, leaves a file whose header counts what it holds.
        if (!m_failed && !foreign && headerText != nullptr) {
            const uint64_t fileSize = kData + m_output.Written();
            const HeaderWrite h = WriteExtractedHeader(*headerText, m_s.Sources, m_tags, m_output, m_s.Waves,
                                                       m_result.Records, m_s.Waves ? fileSize : 0);
            m_result.HeaderWritten = h == HeaderWrite::Written;
            if (h == HeaderWrite::TooLarge)
                m_result.Outcome = ExtractOutcome::HeaderTooLarge;
            else if (h == HeaderWrite::WriteFailed)
                m_failed = true;
        }
        if (!m_output.Flush())
            m_failed = true;
        if (m_failed)
            m_result.Outcome = m_output.TooLarge() ? ExtractOutcome::TooLarge : ExtractOutcome::WriteFailed;
        else if (stopped && m_result.Outcome == ExtractOutcome::Completed)
            m_result.Outcome = ExtractOutcome::Stopped;
        // Only a file that opens as a recording is left behind.
        m_result.Kept = m_result.HeaderWritten && !m_failed && ReadsBackAsRecording(m_output.WorkingPath());
        // A run that met no other cause but left nothing readable failed in its writing.
        if (!m_result.Kept && (m_result.Outcome == ExtractOutcome::Completed || m_result.Outcome == ExtractOutcome::Stopped))
            m_result.Outcome = ExtractOutcome::WriteFailed;
        if (!m_result.Kept) {
            m_output.Abandon();
        } else if (m_result.Outcome == ExtractOutcome::Completed) {
            m_result.Kept = m_output.Commit();
            if (!m_result.Kept)
                m_result.Outcome = ExtractOutcome::WriteFailed;
        } else {
            // The part of a run that did not finish takes no earlier output's place.
            m_result.Kept = m_output.CommitUnlessReplacing();
        }
        m_result.EarlierKept = !m_result.Kept && m_output.Replaces();
        // The pair beside it carries the same tags.
        if (m_result.Kept && m_result.Outcome == ExtractOutcome::Completed && !m_pair.empty())
            RetagPair(m_pair, m_tags, m_result.PairNotRetagged, m_result.PairNotRetaggedWhy);
        if (m_result.Outcome == ExtractOutcome::WriteFailed) {
            m_result.FailedPath = m_result.OutputPath;
            m_result.FailedReason = m_output.Why();
        }
        return m_result;
    }

    const ExtractSettings& m_s;
    const std::atomic<int>& m_running;
    IExtractObserver& m_observer;
    const SYSTEMTIME m_start;
    const SYSTEMTIME m_end;
    CRecordWriter m_output;
    ExtractResult m_result;
    bool m_failed = false;
    CTagRenumbering m_tags;
    std::vector<std::pair<std::string, int>> m_tagSources; // each source begun, its id among the tags' sources
    std::string m_inHand; // the source being read
    std::string m_pair;   // the output of the other kind beside this one, whose records the tags count
};

} // namespace

std::string ExtractOutputPath(const std::string& folder, const std::string& firstSource)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    const size_t slash = firstSource.find_last_of('/');
    return dir + "to" + (slash == std::string::npos ? firstSource : firstSource.substr(slash + 1));
}

ExtractResult RunExtraction(const ExtractSettings& settings, const std::atomic<int>& running, IExtractObserver& observer)
{
    try {
        return Extraction(settings, running, observer).Run();
    } catch (const std::exception& e) {
        // Out of memory before the run began: said with the first source, never carried further.
        ExtractResult failed;
        failed.Outcome = ExtractOutcome::WriteFailed;
        failed.FailedExtracting = true;
        if (!settings.Sources.empty())
            failed.FailedPath = settings.Sources.front();
        failed.FailedReason = dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? std::strerror(ENOMEM) : e.what();
        return failed;
    }
}

} // namespace tools
