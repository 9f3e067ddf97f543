/*
 * Turns recorded waveform and hit files into text and CSV tables. Run checks the whole input list
 * first, then takes the inputs in order, walking each one once for every format asked for. Records
 * go through Output, which keeps one current file per channel, or one for the hits, and begins a
 * numbered next part when that is full. Tables, the hit heading and the time origin belong to the
 * run and not to an input, so several inputs continue the same tables. Errors are gathered in
 * m_result, and CloseAll decides at the end which outputs take their final names.
 */
#include "Tools/ConvertEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SettingsXml.h"
#include "Tools/RecordingHeader.h"
#include "Tools/WaveFileWalker.h"

namespace tools {

namespace {

constexpr uint64_t kData = recording_file::kDataOffset;

bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// A negative key names the hit table, any other the channel's own: key 3, index 2 with csv gives
// CH03_Data_2.csv. An empty folder leaves a bare file name, relative to the working directory.
std::string OutputPath(const std::string& folder, int key, int index, bool csv)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    char name[64];
    if (key < 0)
        std::snprintf(name, sizeof(name), "Param_%d.%s", index, csv ? "csv" : "txt");
    else
        std::snprintf(name, sizeof(name), "CH%02d_Data_%d.%s", key, index, csv ? "csv" : "txt");
    return dir + name;
}

} // namespace

// The order decides which reason is reported: a file that opens but has no readable header is
// NotARecording whatever its name. The ending is compared with case, so a name ending in AED is
// refused.
ConvertRefusal RefusalOf(const std::string& path)
{
    CRecordReader reader;
    TiXmlDocument header;
    if (!reader.Open(path))
        return ConvertRefusal::CannotOpen;
    if (!ReadRecordingHeader(reader, header))
        return ConvertRefusal::NotARecording;
    if (!EndsWith(path, "aed") && !EndsWith(path, "pra"))
        return ConvertRefusal::NotADataFile;
    return ConvertRefusal::None;
}

CConvertEngine::CConvertEngine(const ConvertSettings& settings, const std::atomic<int>& running,
                               std::atomic<uint32_t>& progress, IConvertObserver& observer)
    : m_s(settings), m_running(running), m_progress(progress), m_observer(observer), m_hits(settings.Hits)
{
}

// After Run this finds the tables already cleared and does nothing.
CConvertEngine::~CConvertEngine() { CloseAll(); }

// No standard exception leaves here: it becomes a Failed outcome naming m_input, the file being
// worked on. CloseAll has to come before the result is returned, because closing can still add a
// failure, kept earlier files or cut outputs.
ConvertResult CConvertEngine::Run()
{
    try {
        ConvertFiles();
    } catch (const std::bad_alloc&) {
        Fail(m_input, std::strerror(ENOMEM), true);
    } catch (const std::exception& e) {
        Fail(m_input, e.what(), true);
    }
    CloseAll();
    if (m_result.Outcome == ConvertOutcome::Completed && m_running.load() == 0)
        m_result.Outcome = ConvertOutcome::Stopped;
    return m_result;
}

void CConvertEngine::ConvertFiles()
{
    // Every input is checked before anything is written: a file that is no recording would
    // give tables of nothing but headings, and one left out would be missed by nobody.
    for (const std::string& path : m_s.Inputs) {
        m_input = path;
        const ConvertRefusal refusal = RefusalOf(path);
        if (refusal != ConvertRefusal::None) {
            m_result.Outcome = ConvertOutcome::InputRefused;
            m_result.ForeignInput = path;
            m_result.Refusal = refusal;
            return;
        }
    }
    for (const std::string& path : m_s.Inputs) {
        if (!Running())
            break;
        m_input = path;
        CRecordReader reader;
        HeldRecords held;
        if (!reader.Open(path) || !ReadHeldRecords(reader, held)) {
            // Gone or changed since the check.
            m_result.Outcome = ConvertOutcome::InputRefused;
            m_result.ForeignInput = path;
            // An open reader means that the second open worked and only the record counts could
            // not be read.
            m_result.Refusal = reader.IsOpen() ? ConvertRefusal::NotARecording : ConvertRefusal::CannotOpen;
            return;
        }
        ParseHeader(reader);
        const bool waves = EndsWith(path, "aed");
        // Text comes first, then CSV, each a full walk of the same reader, so a pass must set its
        // own starting position.
        for (const bool csv : {false, true}) {
            if ((csv ? m_s.Csv : m_s.Text) && Running()) {
                if (waves)
                    WavePass(reader, path, csv, held.Waves);
                else
                    HitPass(reader, csv, held.Hits);
            }
        }
        if (!waves)
            NoteShortInput(m_result.ShortInputs, path, held.Hits, held.CountedHits);
    }
}

void CConvertEngine::ParseHeader(CRecordReader& reader)
{
    // Spectral columns follow the recording being converted; a header that does not parse
    // keeps the values of the file before.
    std::string text;
    if (reader.Size() < kData || !ReadHeaderText(reader, text))
        return;
    TiXmlDocument doc;
    if (!settings_xml::ParseText(text, doc))
        return;
    TiXmlElement* root = doc.FirstChildElement("TARQ");
    TiXmlElement* dataFile = root != nullptr ? root->FirstChildElement("DataFile") : nullptr;
    if (dataFile == nullptr)
        return;
    ExParamConfig ex;
    ex.ReadXml(dataFile);
    int32_t rate = 0;
    const TiXmlElement* devices = root->FirstChildElement("Devices");
    const TiXmlElement* channel = devices != nullptr ? devices->FirstChildElement("Channel") : nullptr;
    if (channel != nullptr)
        settings_xml::GetInt(channel, "SampleFreq", rate);
    // Both values are replaced together, only after everything above succeeded, so they never mix
    // two recordings. The rate is that of the first Channel element and stays 0 when there is
    // none.
    m_hits.FftEnable = ex.Spectrum.FFTEnable;
    m_hits.Resolution = SpectralResolution(rate, static_cast<int>(ex.Spectrum.DecimateRate));
}

void CConvertEngine::Fail(const std::string& path, const std::string& why, bool converting)
{
    m_result.Outcome = ConvertOutcome::Failed;
    m_result.FailedPath = path;
    m_result.FailedReason = why;
    m_result.FailedConverting = converting;
    m_stop = true;
}

// Bytes grows only by what was written; Output compares it with the size limit.
bool CConvertEngine::Put(ConvertOutputFile& out, const void* data, size_t n)
{
    if (!out.File.Write(data, n)) {
        Fail(out.Path, out.File.Why());
        return false;
    }
    out.Bytes += n;
    return true;
}

// Never returns null, but the file may be closed after a failure, so callers must test IsOpen
// before writing. An entry whose file is closed is handed back as it is, without another try.
ConvertOutputFile* CConvertEngine::Output(int key, bool csv)
{
    Table& table = m_tables[csv ? 1 : 0];
    auto it = table.find(key);
    ConvertOutputFile* out = nullptr;
    if (it == table.end()) {
        auto made = std::make_unique<ConvertOutputFile>();
        out = made.get();
        table.emplace(key, std::move(made));
    } else {
        out = it->second.get();
        // The limit is tested before a write, not during it, so a part may exceed it by its last
        // record. With a limit of 1, a file of 1048576 bytes is still used and one of 1048577 is
        // closed. The 64-bit product keeps 4096 MB from wrapping to 0.
        if (!out->File.IsOpen() || out->Bytes <= static_cast<uint64_t>(m_s.SizeLimitMb) * 1048576u)
            return out;
        // Filled to the size limit, it is whole.
        if (!CloseOutput(*out, true)) {
            Fail(out->Path, out->File.Why());
            return out;
        }
        ++out->Index;
        out->Bytes = 0;
    }
    out->Path = OutputPath(m_s.Folder, key, out->Index, csv);
    // Must precede Create, which could otherwise put a table in the place of a recording still to
    // be read.
    if (OutputAmongInputs(out->Path, m_s.Inputs) != nullptr) {
        m_result.Outcome = ConvertOutcome::OutputIsInput;
        m_result.FailedPath = out->Path;
        m_stop = true;
    } else if (out->File.Create(out->Path)) {
        m_result.Outputs.push_back(out->Path);
        m_observer.OutputCreated(out->Path);
    } else {
        // Records for it would be lost without a word: the conversion fails instead.
        Fail(out->Path, out->File.Why());
    }
    return out;
}

ConvertOutputFile* CConvertEngine::OpenParamOutput(bool csv) { return Output(kParamKey, csv); }

ConvertOutputFile* CConvertEngine::OpenChannelOutput(int channel, bool csv) { return Output(channel, csv); }

void CConvertEngine::WavePass(CRecordReader& reader, const std::string& path, bool csv, uint32_t waves)
{
    CWaveFileWalker walker(reader, kData);
    walker.LimitRecords(waves);
    while (Running()) {
        const WaveRecord* w = walker.Next();
        if (w == nullptr)
            break;
        // Counts records walked, before any filter; with both formats on, each waveform counts
        // twice.
        m_progress.fetch_add(1, std::memory_order_relaxed);
        if (m_s.TimeRange) {
            if (CompareSystemTime(w->wallClock, m_s.Start) < 0)
                continue;
            // Ending here instead of skipping relies on records being stored in time order. Both
            // limits are inclusive.
            if (CompareSystemTime(w->wallClock, m_s.End) > 0)
                break;
        }
        if (m_s.AssignChannel && static_cast<int64_t>(w->channel) != m_s.Channel)
            continue;
        // A channel no recording has would open a file of its own: such a record is damage.
        if (w->channel < 1 || w->channel > 128) {
            ++m_result.DamagedStretches;
            continue;
        }
        // Looked up once per waveform, so all the pieces the writer hands to Put land in one file,
        // and a new part starts only between waveforms.
        ConvertOutputFile* out = OpenChannelOutput(static_cast<int>(w->channel), csv);
        if (!out->File.IsOpen())
            break;
        m_waves.Write(*w, m_s.Filter, csv, [&](const char* data, size_t n) { return Put(*out, data, n); });
    }
    // Both passes walk the same damage and the same end; count them once.
    if (!csv || !m_s.Text) {
        m_result.DamagedStretches += walker.DamagedStretches();
        if (walker.EndedShort())
            NoteShortInput(m_result.ShortInputs, path, walker.Returned(), waves);
    }
}

void CConvertEngine::HitPass(CRecordReader& reader, bool csv, uint32_t hits)
{
    reader.Seek(kData);
    ConvertOutputFile* out = OpenParamOutput(csv);
    // A reference to the flag of this format: once the heading is written, later inputs and later
    // parts get none.
    bool& headingOwed = m_headingOwed[csv ? 1 : 0];
    HitRecord hit{};
    uint32_t read = 0;
    while (out->File.IsOpen() && Running()) {
        m_line.clear();
        if (headingOwed) {
            AppendHitLine(m_line, nullptr, m_hits, csv);
            headingOwed = false;
        } else {
            const unsigned char* p = read < hits ? reader.Peek(sizeof(HitRecord)) : nullptr;
            if (p == nullptr)
                break;
            ++read;
            // Copied out because the peeked bytes need not be aligned for a HitRecord.
            std::memcpy(&hit, p, sizeof(hit));
            reader.Skip(sizeof(HitRecord));
            if (m_s.AssignChannel && hit.channel != m_s.Channel) {
                out = OpenParamOutput(csv);
                continue;
            }
            if (m_s.TimeRange) {
                if (CompareSystemTime(hit.wallClock, m_s.Start) < 0) {
                    out = OpenParamOutput(csv);
                    continue;
                }
                if (CompareSystemTime(hit.wallClock, m_s.End) > 0)
                    break;
            }
            // The first hit to pass the filters sets the origin for the whole run, so the CSV pass
            // and later inputs use the same one as the text pass.
            if (!m_originSet) {
                m_originSet = true;
                m_hits.OriginNs = static_cast<int64_t>(hit.arrivalNs);
            }
            AppendHitLine(m_line, &hit, m_hits, csv);
        }
        if (!Put(*out, m_line.data(), m_line.size()))
            break;
        out = OpenParamOutput(csv);
    }
}

// False means that the output could not be finished, even where a shortened version was kept after
// a full disk. That version is cut back to its last complete line, and is kept only if no earlier
// output has the name.
bool CConvertEngine::CloseOutput(ConvertOutputFile& out, bool whole)
{
    CRecordWriter& file = out.File;
    if (file.Flush()) {
        if (whole)
            return file.Commit();
        // The part of a run that did not finish takes no earlier output's place.
        if (!file.CommitUnlessReplacing() && file.Replaces())
            m_result.EarlierKept.push_back(out.Path);
        return true;
    }
    if (file.DiskFull()) {
        m_result.DiskFull = true;
        if (!file.Replaces() && CutToLastLine(file.WorkingPath()) && file.CommitUnlessReplacing())
            m_result.CutOutputs.push_back(out.Path);
    }
    if (file.Replaces())
        m_result.EarlierKept.push_back(out.Path);
    file.Abandon();
    return false;
}

void CConvertEngine::CloseAll()
{
    // Outputs written beside their names take them whole only when the conversion completed.
    const bool whole = m_result.Outcome == ConvertOutcome::Completed && m_running.load() != 0;
    for (Table& table : m_tables) {
        for (auto& entry : table) {
            ConvertOutputFile& out = *entry.second;
            if (out.File.IsOpen() && !CloseOutput(out, whole) && m_result.Outcome == ConvertOutcome::Completed)
                Fail(out.Path, out.File.Why());
        }
        table.clear();
    }
}

} // namespace tools
