/*
 * Collects each recording's tags once, then moves their hit and waveform counts along as records
 * are copied to an output. AddSource turns a tag into one boundary among the output's own kind of
 * records and one among the other kind. BeginCopy picks the recording that later Copied calls
 * advance, and lays out the other kind's records by header counts unless OtherCopied tells them
 * singly. WriteTags reads the places found so far, so it belongs after the copying. Sources of one
 * recording share a Recording, where an index k names the same tag in its lists and in both
 * Numberings.
 */
#include "Tools/TagRenumbering.h"

#include <algorithm>
#include <set>
#include <string>

#include <tinyxml.h>

#include "KEMCommon/SequenceNumber.h"
#include "KEMCommon/SettingsXml.h"
#include "Tools/RecordingHeader.h"

namespace tools {

// One recording's tags as its headers carry them, and where its records of both kinds went.
struct CTagRenumbering::Recording {
    std::vector<TiXmlElement> Tags;
    std::set<std::string> Printed; // each tag once
    std::vector<uint32_t> Hits;       // its hit count and waveform number as recorded
    std::vector<uint32_t> Waves;
    // Own follows the kind of record the output holds, Other the kind it does not.
    Numbering Own;
    Numbering Other;
};

void CTagRenumbering::Numbering::Add(uint32_t boundary)
{
    const size_t k = m_boundaries.size();
    m_boundaries.push_back(boundary);
    m_place.push_back(0);
    m_state.push_back(State::Ahead);
    if (!m_started)
        return;
    if (SeqBefore(boundary, m_first)) {
        m_state[k] = State::Before;
    } else if (Rel(boundary) < m_end) {
        // The copy has already run past this boundary, and which record it stood before was not
        // noted, so it gets no place.
        m_state[k] = State::Lost;
    } else {
        const auto nearer = [this](size_t a, size_t b) { return Nearer(a, b); };
        // The search starts at m_next because the entries before it are already placed; Copied
        // relies on the rest staying sorted by distance from m_first.
        m_ahead.insert(std::lower_bound(m_ahead.begin() + static_cast<std::ptrdiff_t>(m_next), m_ahead.end(), k, nearer), k);
    }
}

void CTagRenumbering::Numbering::Start(uint32_t first, uint32_t out)
{
    m_started = true;
    m_first = first;
    m_outFirst = out;
    for (size_t k = 0; k < m_boundaries.size(); ++k) {
        if (SeqBefore(m_boundaries[k], first))
            m_state[k] = State::Before;
        else
            m_ahead.push_back(k);
    }
    // Distance from the first number copied, not the number itself, gives the order, so it holds
    // where 32-bit numbers wrap: with first 4294967290, boundary 4 lies 10 on.
    std::stable_sort(m_ahead.begin(), m_ahead.end(), [this](size_t a, size_t b) { return Nearer(a, b); });
}

void CTagRenumbering::Numbering::Copied(uint32_t first, uint32_t count, uint32_t out)
{
    if (count == 0)
        return;
    if (!m_started)
        Start(first, out);
    // Numbers run on within a recording; a run that steps back places nothing behind it.
    const uint32_t from = Rel(first);
    const uint64_t to = uint64_t{from} + count;
    for (; m_next < m_ahead.size(); ++m_next) {
        const size_t k = m_ahead[m_next];
        const uint32_t at = Rel(m_boundaries[k]);
        // A boundary equal to the run's end stays ahead: the next record copied settles its place,
        // and until then Within counts it as just past the last one.
        if (at >= to)
            break;
        // With records 100 to 109 copied to 0 to 9, boundary 105 gets place 5. If record 120 then
        // becomes 10, a boundary of 115 fell in the gap and takes 10, the first record after it.
        m_place[k] = at <= from ? out : out + (at - from);
        m_state[k] = State::Placed;
    }
    m_end = static_cast<uint32_t>(std::max<uint64_t>(m_end, to));
    m_outEnd = out + count;
}

bool CTagRenumbering::Numbering::Within(size_t k, bool fromPast) const
{
    if (!m_started)
        return false;
    const uint32_t at = Rel(m_boundaries[k]);
    switch (m_state[k]) {
    // Waveform boundaries lie one past the waveform, so distance 0 means the tag's waveform is the
    // one before the first copied. With first waveform 50, a tag on 49 is out and one on 50 is in;
    // a hit count of 50 with first hit 50 is in.
    case State::Placed: return !fromPast || at > 0;
    case State::Ahead: return at == m_end;
    default: return false;
    }
}

void CTagRenumbering::Numbering::Reset()
{
    m_place.assign(m_boundaries.size(), 0);
    m_state.assign(m_boundaries.size(), State::Ahead);
    // Start fills this list again from m_boundaries when the next record arrives.
    m_ahead.clear();
    m_next = 0;
    m_started = false;
    m_first = m_end = m_outFirst = m_outEnd = 0;
}

bool CTagRenumbering::Numbering::Placed(size_t k) const
{
    // Tags before the first record or past the last still have a place, at that end of the output.
    return m_started && m_state[k] != State::Lost;
}

uint32_t CTagRenumbering::Numbering::Place(size_t k) const
{
    switch (m_state[k]) {
    case State::Placed: return m_place[k];
    case State::Before: return m_outFirst;
    default: return m_outEnd;
    }
}

CTagRenumbering::CTagRenumbering(bool waves) : m_waves(waves) {}

CTagRenumbering::~CTagRenumbering() = default;

CTagRenumbering::Recording& CTagRenumbering::RecordingOf(int64_t recording)
{
    // The index is the position the new entry is about to take. Recordings are held by pointer, so
    // m_copying stays valid when a later source makes the vector grow.
    const auto [it, added] = m_index.emplace(recording, m_recordings.size());
    if (added)
        m_recordings.push_back(std::make_unique<Recording>());
    return *m_recordings[it->second];
}

int CTagRenumbering::AddSource(int64_t recording, const TiXmlElement* dataFile)
{
    Recording& r = RecordingOf(recording);
    Source source;
    source.RecordingAt = m_index.at(recording);
    if (dataFile != nullptr) {
        settings_xml::GetInt(dataFile, m_waves ? "WaveStartIndex" : "ParamStartIndex", source.OwnFirst);
        // The other kind's records this file's pair holds, as its header counts them.
        settings_xml::GetInt(dataFile, m_waves ? "ParamStartIndex" : "WaveStartIndex", source.OtherFirst);
        settings_xml::GetInt(dataFile, m_waves ? "ParamCount" : "WaveCount", source.OtherCount);
        const TiXmlElement* tags = dataFile->FirstChildElement("Tag");
        for (const TiXmlElement* t = tags != nullptr ? tags->FirstChildElement("TagItem") : nullptr; t != nullptr;
             t = t->NextSiblingElement("TagItem")) {
            TiXmlPrinter printer;
            t->Accept(&printer);
            // The whole printed element is the key, so tags that differ in any attribute are both
            // taken.
            if (!r.Printed.insert(printer.Str()).second)
                continue;
            uint32_t hits = 0;
            uint32_t wave = 0;
            settings_xml::GetInt(t, "ParamNo", hits);
            settings_xml::GetInt(t, "WaveNo", wave);
            r.Tags.push_back(*t);
            r.Hits.push_back(hits);
            r.Waves.push_back(wave);
            // A waveform number names a record: the tag's boundary lies just past it.
            r.Own.Add(m_waves ? wave + 1 : hits);
            // Both Numberings get the tag in the same pass, which keeps k in step. ParamNo 40 with
            // WaveNo 7 gives a waveform output Own 8 and Other 40.
            r.Other.Add(m_waves ? hits : wave + 1);
        }
    }
    m_sources.push_back(source);
    return static_cast<int>(m_sources.size() - 1);
}

void CTagRenumbering::BeginCopy(int source)
{
    const Source& s = m_sources.at(static_cast<size_t>(source));
    m_copying = m_recordings[s.RecordingAt].get();
    if (m_otherByRecords)
        return;
    // The other kind's blocks are laid end to end in the order the copies begin: counts of 300 and
    // 200 start at 0 and 300. Beginning a source twice would count its block twice.
    m_copying->Other.Copied(s.OtherFirst, s.OtherCount, m_otherOut);
    m_otherOut += s.OtherCount;
}

void CTagRenumbering::OtherCopied(int source, uint32_t number, uint32_t out)
{
    m_recordings[m_sources.at(static_cast<size_t>(source)).RecordingAt]->Other.Copied(number, 1, out);
}

void CTagRenumbering::ForgetOther()
{
    for (const auto& r : m_recordings)
        r->Other.Reset();
    m_otherOut = 0;
}

void CTagRenumbering::CopiedAsCounted(int source, uint32_t records, uint32_t out)
{
    BeginCopy(source);
    m_copying->Own.Copied(m_sources.at(static_cast<size_t>(source)).OwnFirst, records, out);
}

bool CTagRenumbering::HasTags() const
{
    return std::any_of(m_recordings.begin(), m_recordings.end(), [](const auto& r) { return !r->Tags.empty(); });
}

void CTagRenumbering::Copied(uint32_t number, uint32_t out)
{
    // Records told before the first BeginCopy belong to no recording and are passed over.
    if (m_copying != nullptr)
        m_copying->Own.Copied(number, 1, out);
}

bool CTagRenumbering::Kept(const Recording& r, size_t k) const
{
    if (!m_judgeWithOther)
        return r.Own.Within(k, m_waves);
    // An output that holds none of the recording's records tells nothing of its moments.
    const bool own = !r.Own.Started() || r.Own.Within(k, m_waves);
    const bool other = !r.Other.Started() || r.Other.Within(k, !m_waves);
    // With neither kind started there is no record to stand beside, so the tag is dropped.
    return own && other && (r.Own.Started() || r.Other.Started());
}

void CTagRenumbering::WriteTags(TiXmlElement* dataFile) const
{
    if (dataFile == nullptr)
        return;
    while (TiXmlElement* old = dataFile->FirstChildElement("Tag"))
        dataFile->RemoveChild(old);
    TiXmlElement kept("Tag");
    for (const auto& r : m_recordings) {
        for (size_t k = 0; k < r->Tags.size(); ++k) {
            if (!Kept(*r, k))
                continue;
            // The boundary of a waveform number lies just past its waveform.
            uint32_t hits = r->Own.Place(k);
            // Going back from boundary to waveform number takes off one: place 12 gives waveform
            // 11. The floor of 1 keeps place 0 from wrapping.
            uint32_t wave = std::max<uint32_t>(hits, 1) - 1;
            // A tag whose other kind's records no header counted keeps that count.
            const bool other = r->Other.Placed(k);
            if (m_waves)
                hits = other ? r->Other.Place(k) : r->Hits[k];
            else
                wave = other ? std::max<uint32_t>(r->Other.Place(k), 1) - 1 : r->Waves[k];
            // The stored tag stays as recorded, so the same object can write its tags into a
            // second header, as RetagPair does.
            TiXmlElement tag(r->Tags[k]);
            settings_xml::SetInt(&tag, "ParamNo", static_cast<int32_t>(hits));
            settings_xml::SetInt(&tag, "WaveNo", static_cast<int32_t>(wave));
            kept.InsertEndChild(tag);
        }
    }
    if (kept.FirstChildElement("TagItem") != nullptr)
        dataFile->InsertEndChild(kept);
}

// failedPath is set on failure and left alone otherwise, so the caller passes it in empty to tell
// the two apart.
void RetagPair(const std::string& path, const CTagRenumbering& tags, std::string& failedPath, std::string& why)
{
    if (RewriteHeaderInPlace(path, [&tags](TiXmlElement& dataFile) { tags.WriteTags(&dataFile); }, why) !=
        HeaderWrite::Written)
        failedPath = path;
}

} // namespace tools
