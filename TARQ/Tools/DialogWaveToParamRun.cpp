#include "Tools/DialogWaveToParamRun.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <chrono>
#include <map>
#include <queue>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <tinyxml.h>

#include "HardDrive/KEMDrive.h"
#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/SystemConfig.h"
#include "Tools/RecordIo.h"
#include "Tools/RecordingHeader.h"
#include "Tools/WaveFileWalker.h"

namespace tools {

namespace {

constexpr uint64_t kData = recording_file::kDataOffset;
constexpr uint64_t kNsPerUs = 1000;
// Pulsor ends a hit 30 ms after its arrival at the latest.
constexpr uint64_t kLongestHitNs = 30000000;
// How far the waveforms of a file may stand out of time order among the channels.
constexpr uint64_t kWaveJitterNs = 1000000000;

// A channel's hit leaves Pulsor only when the channel's next block completes it, so the hits
// of a channel that went quiet would come behind later hits of the others. They wait here
// and go out in arrival order (hits of one arrival in the order made), as a recording has them.
class CTimeOrderedHits {
public:
    void Push(const HitRecord& hit) { m_held.push(Held{hit.arrivalNs, m_made++, hit}); }

    // Hands out, in order, the hits that arrived before the time given (all of them for
    // UINT64_MAX).
    template <class Write>
    void Release(uint64_t before, Write&& write)
    {
        while (!m_held.empty() && (before == UINT64_MAX || m_held.top().Arrival < before)) {
            write(m_held.top().Hit);
            m_held.pop();
        }
    }

private:
    struct Held {
        uint64_t Arrival;
        uint64_t Made;
        HitRecord Hit;
    };
    struct Later {
        bool operator()(const Held& a, const Held& b) const
        {
            return a.Arrival != b.Arrival ? a.Arrival > b.Arrival : a.Made > b.Made;
        }
    };
    std::priority_queue<Held, std::vector<Held>, Later> m_held;
    uint64_t m_made = 0;
};

// Where the recording of each channel's last two waveforms started: a hit's clock time is
// that start plus its arrival (a file merged from several recordings changes start).
class CChannelStarts {
public:
    void Note(const WaveRecord& w)
    {
        Entry& e = m_entries[w.channel - 1];
        e.Previous = e.Current;
        e.Time = w.timeNs;
        SubtractNsFromSystemTime(&e.Current, &w.wallClock, w.timeNs);
        if (!e.Seen)
            e.Previous = e.Current;
        e.Seen = true;
    }
    // The start of the waveform a hit of the channel (1 to 128) arriving then came from.
    const SYSTEMTIME& Of(uint32_t channel, uint64_t arrivalNs) const
    {
        const Entry& e = m_entries[channel - 1];
        return arrivalNs >= e.Time ? e.Current : e.Previous;
    }

private:
    struct Entry {
        SYSTEMTIME Current{};
        SYSTEMTIME Previous{};
        uint64_t Time = 0;
        bool Seen = false;
    };
    std::array<Entry, 128> m_entries{};
};

// The recording's tags in the output: each counts the hits that arrived by the first sample of
// its waveform, the moment it marks (the waveforms keep their numbers). A tag whose waveform
// lies before the first waveform converted or after the last one is left out.
class CTagHitCounts {
public:
    explicit CTagHitCounts(const std::string& headerText)
    {
        TiXmlDocument doc;
        const TiXmlElement* dataFile = settings_xml::ParseText(headerText, doc) ? DataFileElement(doc) : nullptr;
        const TiXmlElement* tags = dataFile != nullptr ? dataFile->FirstChildElement("Tag") : nullptr;
        for (const TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr; t != nullptr;
             t = t->NextSiblingElement("TagItem")) {
            uint32_t wave = 0;
            settings_xml::GetInt(t, "WaveNo", wave);
            m_byWave.emplace(wave, m_tags.size());
            m_tags.emplace_back();
        }
    }

    // The next waveform of the walk, converted or not.
    void Walked(const WaveRecord& w, bool converted)
    {
        if (converted) {
            m_lastConverted = m_walked;
            if (!m_converted)
                m_firstConverted = m_walked;
            m_converted = true;
        }
        // A tag whose waveform was not read (damaged) stands at the next waveform read.
        const auto from = m_walked > 0 && m_lastIndex < w.index ? m_byWave.upper_bound(m_lastIndex)
                                                                : m_byWave.lower_bound(w.index);
        const auto to = m_byWave.upper_bound(w.index);
        m_lastIndex = w.index;
        for (auto it = from; it != to; ++it) {
            Tag& t = m_tags[it->second];
            if (t.Walked)
                continue;
            t.Walked = true;
            t.At = m_walked;
            // Hits go out in time order, well behind the waveforms walked: those by its
            // moment are still to be written unless the waveforms ran back in time.
            if (m_written > 0 && m_lastArrival > w.timeNs)
                Count(it->second, m_written);
            else
                m_waiting.push(Waiting{w.timeNs, it->second});
        }
        ++m_walked;
    }

    // A hit about to be written behind `written` others.
    void Writing(uint64_t arrivalNs, uint32_t written)
    {
        while (!m_waiting.empty() && m_waiting.top().TimeNs < arrivalNs) {
            Count(m_waiting.top().Tag, written);
            m_waiting.pop();
        }
        m_lastArrival = arrivalNs;
        m_written = written + 1;
    }

    // Every hit is written: the tags whose moment none came after count them all. The tags
    // of the header's "Tag" element in dataFile, in their order, take their counts.
    void WriteTags(TiXmlElement* dataFile, uint32_t written)
    {
        for (; !m_waiting.empty(); m_waiting.pop())
            Count(m_waiting.top().Tag, written);
        TiXmlElement* tags = dataFile->FirstChildElement("Tag");
        TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr;
        for (size_t k = 0; t != nullptr && k < m_tags.size(); ++k) {
            TiXmlElement* next = t->NextSiblingElement("TagItem");
            const Tag& tag = m_tags[k];
            if (m_converted && tag.Counted && tag.At >= m_firstConverted && tag.At <= m_lastConverted)
                settings_xml::SetInt(t, "ParamNo", static_cast<int32_t>(tag.Hits));
            else
                tags->RemoveChild(t);
            t = next;
        }
    }

private:
    struct Tag {
        bool Walked = false;
        bool Counted = false;
        uint64_t At = 0;   // its waveform's place in the walk
        uint32_t Hits = 0;
    };
    struct Waiting {
        uint64_t TimeNs;
        size_t Tag;
        bool operator<(const Waiting& other) const { return TimeNs > other.TimeNs; }
    };
    void Count(size_t k, uint32_t hits)
    {
        m_tags[k].Hits = hits;
        m_tags[k].Counted = true;
    }

    std::vector<Tag> m_tags;
    std::multimap<uint32_t, size_t> m_byWave;
    std::priority_queue<Waiting> m_waiting; // earliest moment on top
    uint64_t m_walked = 0;
    uint32_t m_lastIndex = 0; // the number of the waveform walked last
    bool m_converted = false;
    uint64_t m_firstConverted = 0;
    uint64_t m_lastConverted = 0;
    uint32_t m_written = 0;
    uint64_t m_lastArrival = 0;
};

uint64_t MicrosecondsAsNs(int32_t us)
{
    return us > 0 ? uint64_t(us) * kNsPerUs : 0;
}

class Conversion {
public:
    Conversion(const WaveToParamSettings& s, const std::atomic<int>& cancel, IWaveToParamHits& hits,
               IWaveToParamObserver& observer)
        : m_s(s), m_cancel(cancel), m_hits(hits), m_observer(observer),
          m_quietNs(MicrosecondsAsNs(s.Values.Hdt) + MicrosecondsAsNs(s.Values.Hlt) + kWaveJitterNs),
          m_windowNs(m_quietNs + kLongestHitNs + MicrosecondsAsNs(s.Values.Hdt) + MicrosecondsAsNs(s.Values.Hlt)),
          m_tags(s.HeaderText)
    {
    }

    WaveToParamResult Run()
    {
        if (!CreateProcessor())
            return m_r;
        ConvertGroup();
        m_r.DroppedRecords = m_processor.DroppedRecords();
        m_processor.Release();
        return m_r;
    }

private:
    bool Cancelled() const { return m_cancel.load() != 0; }

    bool CreateProcessor()
    {
        using Setup = CWaveToParamProcessor::Setup;
        switch (m_processor.Create(m_s.RecordedRows, m_s.CurrentRows, m_s.CurrentEx, m_s.Channels, m_s.Values)) {
        case Setup::Ready: return true;
        case Setup::NoHandle:
            KEM_LOG_AS(kWaveToParamLogSource, "失败: 分配波形转参数内存失败.");
            m_r.Failure = WaveToParamFailure::OutOfMemory;
            return false;
        case Setup::Refused: m_r.Failure = WaveToParamFailure::OutOfMemory; return false;
        case Setup::TooLong: m_r.Failure = WaveToParamFailure::BadHeader; return false;
        }
        return false;
    }

    void ConvertGroup()
    {
        if (const std::string* input = OutputAmongInputs(m_s.OutputPath, m_s.WaveFiles)) {
            KEM_LOG_AS(kWaveToParamLogSource, "输出文件是输入文件之一, 不写入: " + *input);
            m_r.Failure = WaveToParamFailure::OutputIsInput;
            m_r.FailedPath = m_s.OutputPath;
            return;
        }
        if (!WavesFitRows())
            return;
        if (!m_output.CreateRecording(m_s.OutputPath)) {
            KEM_LOG_AS(kWaveToParamLogSource, "打开文件失败." + m_s.OutputPath);
            m_r.Failure = WaveToParamFailure::OutputOpen;
            m_r.FailedPath = m_s.OutputPath;
            return;
        }
        m_output.Seek(kData);
        for (const std::string& path : m_s.WaveFiles) {
            if (Cancelled()) {
                m_r.Result = 1;
                break;
            }
            CRecordReader reader;
            if (!reader.Open(path)) {
                KEM_LOG_AS(kWaveToParamLogSource, "打开文件失败." + path);
                m_r.Failure = WaveToParamFailure::WaveOpen;
                m_r.FailedPath = path;
                break;
            }
            m_r.Result = ConvertWaves(reader, path);
            if (m_r.Result == 0)
                break;
        }
        m_r.Cancelled = Cancelled();
        if (m_r.Result != 0 && !m_r.Cancelled)
            m_processor.Finish([this](const PulsorHitParams& p) { TakeHit(p); });
        // A cancelled run, too, keeps every hit it made.
        if (m_r.Result != 0)
            m_ordered.Release(UINT64_MAX, [this](const HitRecord& hit) { WriteHit(hit); });
        // A cancelled run keeps a readable file: its header counts the hits written so far.
        if (m_r.Result != 0 && !m_failed)
            RewriteParamHeader();
        // Written beside its name: a run that fails, or is cancelled over an earlier output of
        // that name, leaves that file as it was.
        bool kept = false;
        if (m_r.Result != 0) {
            const bool written = !m_failed && m_output.Flush();
            if (written && m_r.Cancelled)
                kept = m_output.CommitUnlessReplacing();
            else if (written)
                kept = m_output.Commit();
            if (!kept && !(written && m_r.Cancelled) && m_r.Failure == WaveToParamFailure::None)
                m_r.Failure = WaveToParamFailure::WriteFailed;
        }
        if (m_r.Failure == WaveToParamFailure::WriteFailed) {
            m_r.FailedPath = m_s.OutputPath;
            m_r.FailedReason = m_output.Why();
        }
        if (!kept) {
            m_output.Abandon();
            m_r.Result = 0;
        }
    }

    // The first waveforms the run would convert, read before the output is made: a block of
    // their rows that cuts them would make hits of nothing but the zeros before the signal.
    bool WavesFitRows()
    {
        constexpr uint32_t kLooked = 256;
        uint32_t looked = 0;
        for (const std::string& path : m_s.WaveFiles) {
            CRecordReader reader;
            if (looked == kLooked || !reader.Open(path))
                break; // a file that does not open fails the run as it comes
            CWaveFileWalker walker(reader, kData);
            HeldRecords held;
            if (ReadHeldRecords(reader, held))
                walker.LimitRecords(held.Waves);
            for (const WaveRecord* w = walker.Next(); w != nullptr && looked < kLooked; w = walker.Next()) {
                if (w->channel < 1 || w->channel > 128 || !Wanted(*w) || !m_processor.Configured(w->channel - 1))
                    continue;
                ++looked;
                if (!m_processor.Fits(*w)) {
                    KEM_LOG_AS(kWaveToParamLogSource, "波形长于记录的通道设置, 不转换: 通道 " + std::to_string(w->channel) +
                                                          " " + std::to_string(w->sampleCount) + " 点");
                    m_r.Failure = WaveToParamFailure::WavesUnlikeRows;
                    m_r.FailedPath = path;
                    return false;
                }
            }
        }
        return true;
    }

    int ConvertWaves(CRecordReader& reader, const std::string& path)
    {
        if (Cancelled())
            return 1;
        CWaveFileWalker walker(reader, kData);
        // The records its header counts: the zeros behind them in a file whose program died
        // are no damage.
        HeldRecords held;
        if (ReadHeldRecords(reader, held))
            walker.LimitRecords(held.Waves);
        bool first = true;
        int result = 1;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (first || now - m_lastProgress > std::chrono::milliseconds(250)) {
                first = false;
                m_lastProgress = now;
                const uint64_t total = m_s.TotalWaves;
                // A group whose headers report no waves shows no percentage.
                const int percent =
                    total == 0 ? 0 : static_cast<int>(std::min<uint64_t>(uint64_t(m_r.Converted) * 100 / total + 1, 100));
                m_observer.Progress(percent, m_s.TotalWaves, m_r.Converted + 1);
            }
            const WaveRecord* w = walker.Next();
            if (w == nullptr)
                break;
            const bool convert = w->channel >= 1 && w->channel <= 128 && Wanted(*w);
            m_tags.Walked(*w, convert);
            if (w->channel < 1 || w->channel > 128) {
                KEM_LOG_AS(kWaveToParamLogSource, "波形通道号异常, 跳过: " + std::to_string(w->channel));
            } else {
                ++m_r.WavesPerChannel[w->channel];
                if (convert) {
                    ++m_r.Converted;
                    m_starts.Note(*w);
                    if (!m_processor.Process(*w, [this](const PulsorHitParams& p) { TakeHit(p); })) {
                        KEM_LOG_AS(kWaveToParamLogSource, "数据转换失败." + path);
                        m_r.Failure = WaveToParamFailure::WaveFailed;
                        m_r.FailedPath = path;
                        result = 0;
                        break;
                    }
                    ReleaseBefore(w->timeNs);
                    if (m_failed) {
                        result = 0;
                        break;
                    }
                }
            }
            if (Cancelled())
                break;
        }
        m_r.DamagedStretches += walker.DamagedStretches();
        return result;
    }

    bool Wanted(const WaveRecord& w) const
    {
        if (m_s.Channels.count(w.channel) == 0)
            return false;
        if (m_s.FrameRange && !SeqFromTo(w.index, m_s.BeginIndex, m_s.EndIndex, m_s.IndexBase))
            return false;
        if (m_s.TimeRange &&
            (CompareSystemTime(w.wallClock, m_s.Begin) < 0 || CompareSystemTime(w.wallClock, m_s.End) > 0))
            return false;
        return true;
    }

    // A hit Pulsor completed: built at once (with the start of its own waveform's recording),
    // written once no hit still to come can arrive before it.
    void TakeHit(const PulsorHitParams& p)
    {
        const uint32_t channel = uint32_t(p.Channel) + 1;
        const uint64_t arrivalNs = (uint64_t(p.ArrivalHigh) << 32 | p.ArrivalLow) * 100;
        HitRecord hit{};
        if (channel > 128 || !m_hits.Build(p, m_starts.Of(channel, arrivalNs), hit)) {
            KEM_LOG_AS(kWaveToParamLogSource, "没有对应通道的采集卡, 跳过参数: 通道 " + std::to_string(channel));
            ++m_r.SkippedHits;
            return;
        }
        hit.channel = static_cast<int32_t>(channel);
        m_ordered.Push(hit);
    }

    // After a waveform at waveNs: a channel quiet for longer than its hit can stay open gives
    // its hit now, and the hits that no later one can precede go out.
    void ReleaseBefore(uint64_t waveNs)
    {
        m_latestWave = std::max(m_latestWave, waveNs);
        m_processor.FlushQuiet(m_latestWave, m_quietNs, [this](const PulsorHitParams& p) { TakeHit(p); });
        if (m_latestWave > m_windowNs)
            m_ordered.Release(m_latestWave - m_windowNs, [this](const HitRecord& hit) { WriteHit(hit); });
    }

    void WriteHit(HitRecord hit)
    {
        if (m_failed)
            return;
        m_tags.Writing(hit.arrivalNs, m_r.Hits);
        hit.sequence = m_nextSequence++;
        if (!m_output.Write(&hit, sizeof(hit))) {
            m_failed = true;
            m_r.Failure = m_output.TooLarge() ? WaveToParamFailure::TooLarge : WaveToParamFailure::WriteFailed;
            return;
        }
        ++m_r.Hits;
    }

    void RewriteParamHeader()
    {
        TiXmlDocument doc;
        TiXmlElement* dataFile = settings_xml::ParseText(m_s.HeaderText, doc) ? DataFileElement(doc) : nullptr;
        if (dataFile == nullptr) {
            KEM_LOG_AS(kWaveToParamLogSource, "波形文件数据异常.");
            m_r.Failure = WaveToParamFailure::BadHeader;
            m_failed = true;
            return;
        }
        const uint64_t size = uint64_t(m_r.Hits) * sizeof(HitRecord) + kData;
        if (size > 0x7FFFFFFF)
            KEM_LOG_AS(kWaveToParamLogSource, "警告: 文件大小溢出.");
        settings_xml::SetInt(dataFile, "CurFileIndex", 0);
        settings_xml::SetInt(dataFile, "ParamStartIndex", 0);
        settings_xml::SetInt(dataFile, "ParamCount", static_cast<int32_t>(m_r.Hits));
        settings_xml::SetInt(dataFile, "WaveFileSize", static_cast<int32_t>(static_cast<uint32_t>(size)));
        m_tags.WriteTags(dataFile, m_r.Hits);
        const HeaderWrite h = WriteHeaderRegion(m_output, doc);
        m_r.HeaderWritten = h == HeaderWrite::Written;
        if (h == HeaderWrite::TooLarge || h == HeaderWrite::NoDataFile) {
            KEM_LOG_AS(kWaveToParamLogSource, "波形文件数据异常.");
            m_r.Failure = WaveToParamFailure::BadHeader;
            m_failed = true;
        } else if (h == HeaderWrite::WriteFailed) {
            m_failed = true;
        }
    }

    const WaveToParamSettings& m_s;
    const std::atomic<int>& m_cancel;
    IWaveToParamHits& m_hits;
    IWaveToParamObserver& m_observer;
    CWaveToParamProcessor m_processor;
    CRecordWriter m_output;
    WaveToParamResult m_r;
    uint32_t m_nextSequence = 0;
    bool m_failed = false;
    const uint64_t m_quietNs;   // a channel quiet this long has no hit open
    const uint64_t m_windowNs;  // no hit still to come arrives more than this before the latest waveform
    uint64_t m_latestWave = 0;
    CTimeOrderedHits m_ordered;
    CChannelStarts m_starts;
    CTagHitCounts m_tags;
    std::chrono::steady_clock::time_point m_lastProgress{};
};

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...)
{
    char line[1000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

} // namespace

bool CReaderHits::Build(const PulsorHitParams& params, const SYSTEMTIME& start, HitRecord& hit)
{
    // The cards take a hit's clock time from their reader's start.
    m_reader.SetStartTime(start);
    CKEM_HardWare* card = m_reader.GetCardByChannel(int(params.Channel) + 1);
    return card != nullptr && card->BuildHit(&hit, &params) != 0;
}

WaveToParamResult RunWaveToParam(const WaveToParamSettings& settings, const std::atomic<int>& cancel,
                                 IWaveToParamHits& hits, IWaveToParamObserver& observer)
{
    try {
        return Conversion(settings, cancel, hits, observer).Run();
    } catch (const std::exception& e) {
        // The output, written beside its name, went with the run.
        KEM_LOG_AS(kWaveToParamLogSource, std::string("失败: 分配波形转参数内存失败. ") + e.what());
        WaveToParamResult failed;
        failed.Failure = WaveToParamFailure::OutOfMemory;
        return failed;
    }
}

bool WaveToParamOutputPath(const std::string& wavePath, uint32_t tickCount, std::string& out)
{
    const std::filesystem::path p(wavePath);
    const std::string title = p.stem().string();
    const size_t underscore = title.find_last_of('_');
    if (underscore == std::string::npos || underscore == 0)
        return false;
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%X_", tickCount);
    out = (p.parent_path() / (prefix + title.substr(underscore + 1) + ".pra")).string();
    return true;
}

std::string WaveToParamReaderClass(const std::string& first3, const std::string& at41)
{
    if (first3.size() < 3)
        return std::string();
    if (first3 == "viz")
        return driver_class::kFileUsb16Bit;
    if (first3 == "<?x") {
        const std::string dral1 = std::string(driver_class::kDral1) + '"';
        if (at41.compare(0, dral1.size(), dral1) == 0)
            return driver_class::kFileUsb30_16Bit;
        const size_t quote = at41.find_last_of('"');
        if (quote == std::string::npos)
            return driver_class::kFileWLan;
        std::string name = at41.substr(0, quote);
        name.erase(0, name.find_first_not_of('"'));
        if (name.size() < 9)
            return std::string();
        return name.substr(0, 9) + "_File" + name.substr(9);
    }
    const auto b = [&](size_t i) { return static_cast<unsigned char>(first3[i]); };
    if (b(0) <= 4 && b(1) <= 1 && b(2) <= 4)
        return driver_class::kFileMobrix;
    return std::string();
}

// Milliseconds in three digits: 97 ms after 54 s reads "54:097", not "54:97".
std::string FormatRangeTime(const SYSTEMTIME& t)
{
    return Printf("%04d/%02d/%02d %02d:%02d:%02d:%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds);
}

bool ParseRangeTime(const std::string& text, SYSTEMTIME& out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d:%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7)
        return false;
    if (y < 2000 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59 || ms < 0 || ms > 999)
        return false;
    out = SYSTEMTIME{};
    out.wYear = static_cast<uint16_t>(y);
    out.wMonth = static_cast<uint16_t>(mo);
    out.wDay = static_cast<uint16_t>(d);
    out.wHour = static_cast<uint16_t>(h);
    out.wMinute = static_cast<uint16_t>(mi);
    out.wSecond = static_cast<uint16_t>(s);
    out.wMilliseconds = static_cast<uint16_t>(ms);
    return true;
}

bool RangeTimesValid(const SYSTEMTIME& begin, const SYSTEMTIME& end)
{
    const time_t b = ToLocalTimeValue(begin);
    const time_t e = ToLocalTimeValue(end);
    return b > 0 && e > 0 && b <= e;
}

std::string WaveToParamReport(const WaveToParamReportData& d, bool zh)
{
    const int64_t t = d.ElapsedSeconds < 0 ? 0 : d.ElapsedSeconds;
    const int hours = static_cast<int>((t / 3600) % 24);
    const int minutes = static_cast<int>((t / 60) % 60);
    const int seconds = static_cast<int>(t % 60);
    std::string r;
    r += Printf(zh ? "转换耗时:         %02d:%02d:%02d\r\n\r\n" : "Using Time:         %02d:%02d:%02d\r\n\r\n", hours,
                minutes, seconds);
    r += Printf(zh ? "波形文件:        %s\r\n" : "Wave File:        %s\r\n", d.WaveFile.c_str());
    r += Printf(zh ? "转换后文件:     %s\r\n\r\n" : "Save To:     %s\r\n\r\n", d.OutputPath.c_str());
    r += Printf(zh ? "波形数量:        %u\r\n" : "Wave Count:        %u\r\n", d.TotalWaves);
    r += Printf(zh ? "转换数量:        %u\r\n" : "Number Of Conversions:        %u\r\n", d.Converted);
    r += Printf(zh ? "生成参数:        %u\r\n\r\n" : "Create Params:        %u\r\n\r\n", d.Hits);
    if (d.TimeRange) {
        const SYSTEMTIME& b = d.Begin;
        const SYSTEMTIME& e = d.End;
        r += Printf(zh ? "开始时间:        %04d/%02d/%02d %02d:%02d:%02d:%03d\r\n"
                       : "Begin Time:        %04d/%02d/%02d %02d:%02d:%02d:%03d\r\n",
                    b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, b.wMilliseconds);
        r += Printf(zh ? "终止时间:        %04d/%02d/%02d %02d:%02d:%02d:%03d\r\n"
                       : "End Time:        %04d/%02d/%02d %02d:%02d:%02d:%03d\r\n",
                    e.wYear, e.wMonth, e.wDay, e.wHour, e.wMinute, e.wSecond, e.wMilliseconds);
    }
    if (d.FrameRange) {
        r += Printf(zh ? "开始索引:        %u\r\n" : "Begin Index:        %u\r\n", d.BeginIndex);
        r += Printf(zh ? "终止索引:        %u\r\n" : "End Index:        %u\r\n", d.EndIndex);
    }
    if (d.TimeRange || d.FrameRange)
        r += "\r\n";
    r += zh ? "有效转换通道:      " : "Channel Id:      ";
    for (const WaveToParamChannelEntry& e : d.Entries) {
        const auto it = d.WavesPerChannel.find(e.Channel);
        if (e.Checked && it != d.WavesPerChannel.end() && it->second > 0)
            r += Printf("%d  ", static_cast<int>(e.Channel));
    }
    r += "\r\n\r\n";
    for (const WaveToParamChannelEntry& e : d.Entries) {
        const auto it = d.WavesPerChannel.find(e.Channel);
        const uint32_t count = it == d.WavesPerChannel.end() ? 0 : it->second;
        r += Printf(zh ? "通道[%2d]波形数量:        %u\r\n" : "Channel[%2d] Wave Count:        %u\r\n",
                    static_cast<int>(e.Channel), count);
    }
    return r;
}

} // namespace tools

namespace tools {

bool ReadRecordedRows(const std::string& headerText, std::vector<CChannelConfigGridRow>& rows)
{
    TiXmlDocument doc;
    if (!settings_xml::ParseText(headerText, doc))
        return false;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "TARQ") != 0)
        return false;
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    const TiXmlElement* dataFile = root->FirstChildElement("DataFile");
    if (devices == nullptr || dataFile == nullptr)
        return false;
    SystemConfig recorded;
    if (recorded.ReadDevices(devices) == 0 || recorded.ReadDataFile(dataFile, SystemConfig::Source::RecordingHeader) == 0)
        return false;
    rows = recorded.Rows;
    return true;
}

void CurrentProcessingSettings(std::vector<CChannelConfigGridRow>& rows, ExParamConfig& ex)
{
    rows = g_SystemConfig.Rows;
    ex = g_SystemConfig.ExParam;
}

} // namespace tools

namespace tools {

std::unique_ptr<CKEMDrive> OpenWaveToParamReader(const std::string& className, const std::string& wavePath)
{
    std::unique_ptr<CKEMDrive> reader = GetClassRegistry().Create<CKEMDrive>(className);
    if (!reader)
        return reader;
    const std::string savedFolder = g_SystemConfig.ReplayFilePath;
    const std::string savedName = g_SystemConfig.ReplayFileName;
    const std::filesystem::path p(wavePath);
    g_SystemConfig.ReplayFilePath = p.parent_path().string() + "/";
    g_SystemConfig.ReplayFileName = p.filename().string();
    reader->Open(1);
    g_SystemConfig.ReplayFilePath = savedFolder;
    g_SystemConfig.ReplayFileName = savedName;
    return reader;
}

} // namespace tools
