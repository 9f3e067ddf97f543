#include "Tools/WaveFileWalker.h"

#include <algorithm>
#include <cstring>

#include <tinyxml.h>

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/SettingsXml.h"
#include "Tools/RecordingHeader.h"

namespace tools {

bool IsGoodWaveHeader(const WaveRecord& header, uint64_t bytesLeft)
{
    return header.sync == kWaveSync && header.sampleCount >= 1 && header.sampleCount <= kMaxWaveSamples &&
           WaveRecordSize(header.sampleCount) <= bytesLeft;
}

CWaveFileWalker::CWaveFileWalker(CRecordReader& reader, uint64_t start) : m_reader(reader)
{
    m_reader.Seek(start);
    TiXmlDocument doc;
    int32_t first = 0;
    if (start == recording_file::kDataOffset && ReadRecordingHeader(reader, doc) &&
        settings_xml::GetInt(DataFileElement(doc), "WaveStartIndex", first))
        m_firstNumber = static_cast<uint32_t>(first);
}

const WaveRecord* CWaveFileWalker::Next()
{
    if (m_positions >= m_limit)
        return nullptr;
    bool inDamage = false;
    const uint64_t damageStart = m_reader.Position();
    for (;;) {
        const uint64_t at = m_reader.Position();
        if (at >= m_reader.Size())
            break;
        const uint64_t left = m_reader.Size() - at;
        WaveRecord header{};
        const unsigned char* h = left >= sizeof(WaveRecord) ? m_reader.Peek(sizeof(WaveRecord)) : nullptr;
        if (h != nullptr)
            std::memcpy(&header, h, sizeof(header));
        // Past damage a record takes the place its own number gives, counted from the last
        // one returned; one whose number does not lie ahead, within the limit and within what
        // the damaged bytes could hold is none of this file's records. Behind damage at the
        // start, the file's first number places it; one it cannot place goes next, as before.
        const auto fits = [&](uint64_t s) {
            return s >= 1 && s <= m_limit - m_positions && (s - 1) * WaveRecordSize(0) <= at - damageStart;
        };
        uint64_t step = 1;
        if (inDamage && m_returned > 0)
            step = uint32_t(header.index - m_lastIndex);
        else if (inDamage && m_firstNumber && fits(uint64_t{uint32_t(header.index - *m_firstNumber)} + 1))
            step = uint64_t{uint32_t(header.index - *m_firstNumber)} + 1;
        const bool placed = fits(step);
        if (h != nullptr && IsGoodWaveHeader(header, left) && placed) {
            const size_t bytes = WaveRecordSize(header.sampleCount);
            const unsigned char* record = m_reader.Peek(bytes);
            if (record == nullptr)
                break;
            if (inDamage) {
                ++m_damaged;
                m_skipped += at - damageStart;
            }
            m_offset = at;
            m_recordBytes = bytes;
            m_lastIndex = header.index;
            m_positions += step;
            ++m_returned;
            m_reader.Skip(bytes);
            return Aligned(record, bytes);
        }
        if (m_reader.ReadFailed())
            break;
        inDamage = true;
        if (!Resync())
            break;
    }
    const uint64_t end = m_reader.Size();
    if (inDamage || m_reader.Position() < end) {
        ++m_damaged;
        m_skipped += end > damageStart ? end - damageStart : 0;
    }
    m_reader.Seek(end);
    m_endedShort = m_limit != UINT64_MAX;
    return nullptr;
}

const WaveRecord* CWaveFileWalker::Aligned(const unsigned char* record, size_t bytes)
{
    // Records follow each other at any even length, and behind damage at any byte: the
    // tools read their fields and samples as the types they are.
    if (reinterpret_cast<uintptr_t>(record) % alignof(uint64_t) == 0)
        return reinterpret_cast<const WaveRecord*>(record);
    m_copy.resize((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    std::memcpy(m_copy.data(), record, bytes);
    return reinterpret_cast<const WaveRecord*>(m_copy.data());
}

bool CWaveFileWalker::Resync()
{
    // The sync word reads the same in both byte orders, so any of its byte positions work.
    static constexpr unsigned char kSync[4] = {0xBB, 0x55, 0x55, 0xBB};
    uint64_t from = m_reader.Position() + 1;
    while (from + sizeof(kSync) <= m_reader.Size()) {
        const size_t window = static_cast<size_t>(std::min<uint64_t>(65536, m_reader.Size() - from));
        m_reader.Seek(from);
        const unsigned char* p = m_reader.Peek(window);
        if (p == nullptr)
            return false;
        const void* hit = window >= sizeof(kSync) ? ::memmem(p, window, kSync, sizeof(kSync)) : nullptr;
        if (hit != nullptr) {
            m_reader.Seek(from + static_cast<uint64_t>(static_cast<const unsigned char*>(hit) - p));
            return true;
        }
        from += window - (sizeof(kSync) - 1);
    }
    return false;
}

bool FirstAndLastWave(CRecordReader& reader, uint64_t count, WaveRecord& first, WaveRecord& last)
{
    CWaveFileWalker walker(reader, recording_file::kDataOffset);
    walker.LimitRecords(count);
    while (const WaveRecord* w = walker.Next()) {
        if (walker.Returned() == 1)
            first = *w;
        last = *w;
    }
    return walker.Returned() > 0;
}

} // namespace tools
