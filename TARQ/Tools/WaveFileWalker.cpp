/*
 * Steps through the waveform records of a recording in order, passing over damaged stretches and
 * counting them. The first Next call settles the first record's number and builds the walk; later
 * calls take a record from it, read the bytes and return them aligned, until Finish closes the
 * walk for good. A limit must therefore be set before the first Next.
 */
#include "Tools/WaveFileWalker.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/SettingsXml.h"
#include "Tools/RecordingHeader.h"

namespace tools {

CWaveFileWalker::CWaveFileWalker(CRecordReader& reader, uint64_t start) : m_reader(reader), m_start(start)
{
    m_reader.Seek(start);
    TiXmlDocument doc;
    int32_t first = 0;
    // The header's number belongs to the record at the start of the data, so it is not used for a
    // walk that begins elsewhere.
    if (start == recording_file::kDataOffset && ReadRecordingHeader(reader, doc) &&
        settings_xml::GetInt(DataFileElement(doc), "WaveStartIndex", first))
        m_firstNumber = static_cast<uint32_t>(first);
}

CWaveFileWalker::CWaveFileWalker(CRecordReader& reader, uint64_t start, uint32_t numberAtStart)
    : m_reader(reader), m_start(start), m_firstNumber(numberAtStart)
{
    // A given number of 0 counts as known, so Start does not search for one.
    m_reader.Seek(start);
}

void CWaveFileWalker::Start()
{
    const uint64_t size = m_reader.Size();
    const auto headerAt = [reader = &m_reader](uint64_t at, WaveRecord& h) { return reader->ReadAt(at, &h, sizeof h); };
    if (!m_firstNumber) {
        // Nothing to place the first record by: the first that checks out is the first.
        WaveRecord h{};
        uint64_t at = m_start;
        if (at >= size || !headerAt(at, h) || !recording_file::IsReadableWaveHeader(h, size - at))
            at = recording_file::NextReadableWave(m_reader.Handle(), m_start + 1, size, size, h);
        // With no readable record before the end, 0 merely lets the walk be built.
        m_firstNumber = at < size ? h.index : 0;
    }
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(m_limit, UINT32_MAX));
    m_walk.emplace(m_reader.Handle(), size, *m_firstNumber, count, headerAt, m_start);
}

const WaveRecord* CWaveFileWalker::Next()
{
    if (m_done)
        return nullptr;
    if (!m_walk)
        Start();
    // Taken before the walk moves on, so that records of no samples passed over in the loop fall
    // into the same gap.
    const uint64_t damageFrom = m_walk->End();
    uint32_t position = 0;
    uint64_t at = 0;
    WaveRecord header{};
    // A record of no samples is none to the tools: damage like any other.
    do {
        if (!m_walk->Next(position, at, header))
            return Finish(damageFrom);
    } while (header.sampleCount == 0);
    const size_t bytes = WaveRecordSize(header.sampleCount);
    m_reader.Seek(at);
    const unsigned char* record = m_reader.Peek(bytes);
    if (record == nullptr)
        return Finish(at);
    // If the last record ended at 5000 and this one starts at 5600, that is one damaged stretch of
    // 600 bytes.
    if (at > damageFrom) {
        ++m_damaged;
        m_skipped += at - damageFrom;
    }
    m_offset = at;
    m_recordBytes = bytes;
    m_place = position;
    ++m_returned;
    m_reader.Skip(bytes);
    return Aligned(record, bytes);
}

const WaveRecord* CWaveFileWalker::Finish(uint64_t damageFrom)
{
    m_done = true;
    const uint64_t end = m_reader.Size();
    m_reader.Seek(end);
    // Once the wanted count is reached, bytes left behind it are not damage; a failed read rules
    // this exit out.
    if (!m_reader.ReadFailed() && m_walk->NextPosition() >= std::min<uint64_t>(m_limit, UINT32_MAX))
        return nullptr;
    if (damageFrom < end) {
        ++m_damaged;
        m_skipped += end - damageFrom;
    }
    // Without a limit there is no count to fall short of.
    m_endedShort = m_limit != UINT64_MAX;
    return nullptr;
}

const WaveRecord* CWaveFileWalker::Aligned(const unsigned char* record, size_t bytes)
{
    // Records follow each other at any even length, and behind damage at any byte: the
    // tools read their fields and samples as the types they are.
    if (reinterpret_cast<uintptr_t>(record) % alignof(uint64_t) == 0)
        return reinterpret_cast<const WaveRecord*>(record);
    // Rounded up to whole 8-byte words: 70 bytes take 9. The buffer is reused, so a returned
    // record may be overwritten by a later one.
    m_copy.resize((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    std::memcpy(m_copy.data(), record, bytes);
    return reinterpret_cast<const WaveRecord*>(m_copy.data());
}

bool FirstAndLastWave(CRecordReader& reader, uint64_t count, WaveRecord& first, WaveRecord& last)
{
    CWaveFileWalker walker(reader, recording_file::kDataOffset);
    walker.LimitRecords(count);
    while (const WaveRecord* w = walker.Next()) {
        if (walker.Returned() == 1)
            first = *w;
        // Copied at each step, as nothing tells beforehand which record is the last.
        last = *w;
    }
    return walker.Returned() > 0;
}

} // namespace tools
