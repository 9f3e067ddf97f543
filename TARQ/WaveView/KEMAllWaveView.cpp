/*
 * Feeds stored waveforms into a time-indexed cache on a polling thread and serves the window,
 * detail records and settings that the painting code draws from. A polling pass copies a batch out
 * of the store without the lock, then adds it to the cache under m_lock if no reset came between.
 * Full-resolution records take a second path: the user interface thread reads them on demand into
 * a separate buffer when the window is narrow enough. Each reset raises a generation number, which
 * is how a batch read before it is recognised and dropped.
 */
#include "WaveView/KEMAllWaveView.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Dispatch.h"
#include "UiKit/SysColor.h"
#include "WaveView/StoredWaves.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kReplayPollMs = 30;

// Rejects a record without the sync mark, with a channel outside 1 to kChannels or with more than
// kMaxSamples samples, so neither the cache nor the detail buffer receives one. Channel 0 fails.
bool UsableWave(const WaveRecord& r, size_t bytes)
{
    return r.sync == kWaveSync && r.channel >= 1 && r.channel <= uint32_t(WaveCache::kChannels) &&
           r.sampleCount <= WaveCache::kMaxSamples && WaveRecordSize(r.sampleCount) <= bytes;
}

} // namespace

// The strips keep pointers to m_cache and m_baselinePen, so both must stay members of this object.
// With WA_OpaquePaintEvent Qt does not erase the background, which obliges paintEvent to fill the
// whole widget. Mouse tracking delivers moves with no button down.
CKEMAllWaveView::CKEMAllWaveView(IAcquisitionSession& session, QWidget* parent)
    : CKEMView(session, parent), m_baselinePen(ui::fromColorRef(kBaselineColor), 1)
{
    SetPollInterval(kPollMs);
    for (int i = 0; i < kStrips; ++i) {
        CKEMAllWaveDraw& s = m_strips[size_t(i)];
        s.channel = i + 1;
        s.SetCache(&m_cache);
        s.SetBaselinePen(&m_baselinePen);
    }
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMAllWaveView::~CKEMAllWaveView()
{
    // Signals the polling thread and joins it while this object is whole; the cache and its
    // files go with the members afterwards.
    StopPolling();
}

// One pass of the polling thread. The repaint test comes before the early returns, so the last
// batch is still painted when nothing more arrives.
void CKEMAllWaveView::Poll()
{
    if (!PollSleep())
        return;
    const uint64_t interval = uint64_t(std::max(PollInterval(), 1));
    const uint64_t passes = m_passes.load();
    // Passes times the interval stand in for elapsed time. At 100 ms the second pass after a
    // repaint qualifies (200 > 120); at 30 ms it takes the fifth (150), because 120 itself is not
    // enough.
    if (m_newData.load() && (passes - m_repaintPass.load()) * interval > kRepaintMs) {
        m_newData.store(false);
        m_repaintPass.store(passes);
        // Widgets may be updated only from the user interface thread, so the call is posted there.
        ui::post(this, [this] { update(); });
    }
    m_passes.fetch_add(1);

    const uint32_t saved = Session().Driver().SavedWaves;
    uint32_t next = 0;
    uint64_t generation = 0;
    bool fromFirst = false;
    bool held = false;
    {
        std::lock_guard lock(m_lock);
        next = m_next;
        generation = m_generation;
        fromFirst = m_fromFirst;
        held = m_held;
    }
    uint32_t first = 0;
    uint32_t total = 0;
    // After a reset the numbering may not begin at 0, so the pass starts at the first waveform the
    // store holds. If the range is not available, next stays as it was.
    if (fromFirst && Session().StoredWaveRange(first, total))
        next = first;
    if (held || saved == 0 || !SeqBefore(next, saved))
        return;
    // Read outside the lock, so painting never waits for the store.
    m_batch.clear();
    m_batchOffsets.clear();
    const uint32_t seq = WalkStored(next, saved, kPollRecords, kPollBytes, m_batch, m_batchOffsets);
    {
        std::lock_guard lock(m_lock);
        // A reset during the read has emptied the cache and set a new m_next; adding this batch
        // would bring old waveforms back and overwrite that position.
        if (generation != m_generation)
            return;
        for (const size_t offset : m_batchOffsets)
            m_cache.AddWave(reinterpret_cast<const WaveRecord*>(m_batch.data() + offset));
        // Moves on even when no record of the run was usable, so bad records are not read again on
        // the next pass.
        m_next = seq;
        m_fromFirst = false;
    }
    if (!m_batchOffsets.empty()) {
        m_taken.fetch_add(uint32_t(m_batchOffsets.size()));
        m_newData.store(true);
    }
}

void CKEMAllWaveView::Reset(int code)
{
    if (code == 1)
        Clear(0);
    update();
}

// Next also selects the mode: 0 restarts at the first stored waveform, kNone stops taking, and
// another number continues from there.
void CKEMAllWaveView::Clear(uint32_t next)
{
    {
        // The pass that read before this is void: it finds a new generation.
        std::lock_guard lock(m_lock);
        ++m_generation;
        m_cache.Clear();
        m_next = next;
        m_fromFirst = next == 0;
        m_held = next == CKEMView::kNone;
        // The records are pointers into m_detailBytes, and the strips point to m_detail, so all
        // three are cleared together under the lock.
        m_detail.records.clear();
        m_detailBytes.clear();
        for (auto& s : m_strips)
            s.SetDetail(nullptr);
    }
    m_newData.store(false);
    m_passes.store(0);
    m_repaintPass.store(0);
    m_taken.store(0);
    // Driver kinds from 100 up are polled every 30 ms, the others every 100 ms.
    SetPollInterval(Session().Driver().Kind >= 100 ? kReplayPollMs : kPollMs);
}

uint32_t CKEMAllWaveView::WalkStored(uint32_t first, uint32_t saved, uint32_t max, size_t maxBytes,
                                     std::vector<unsigned char>& bytes, std::vector<size_t>& offsets)
{
    uint32_t next = first;
    WalkStoredWaves(Session(), first, saved, uint32_t(maxBytes), [&](const WaveRecord& r) {
        // A record that does not check out is passed over; the view keeps following.
        if (UsableWave(r, WaveRecordSize(r.sampleCount))) {
            const auto* b = reinterpret_cast<const unsigned char*>(&r);
            // Offsets are kept instead of pointers because the growing vector may move its bytes.
            offsets.push_back(bytes.size());
            bytes.insert(bytes.end(), b, b + WaveRecordSize(r.sampleCount));
        }
        // Tested after the append, so the record that crosses the byte limit is kept: at
        // 16,999,000 bytes a record of 5,000 still goes in, and the walk ends at 17,004,000.
        return offsets.size() < max && bytes.size() < maxBytes;
    }, next);
    return next;
}

bool CKEMAllWaveView::DetailWindow() const
{
    // With a duration of 1,000 a window of 30,000 still qualifies and one of 30,001 does not. A
    // duration of 0 means there is nothing to compare with.
    return m_cache.waveDuration > 0 && kDetailDurations * m_cache.waveDuration >= m_cache.windowEnd - m_cache.windowStart;
}

bool CKEMAllWaveView::LoadDetailWaves(uint32_t saved)
{
    uint32_t minSeq = 0;
    {
        std::lock_guard lock(m_lock);
        uint32_t maxSeq = 0;
        int maxCount = 0;
        if (!DetailWindow() || !m_cache.GetVisibleSequenceRange(minSeq, maxSeq, maxCount))
            return false;
        // The held run is reused when it starts at or before the first visible number and ends at
        // or after the last. SeqBefore keeps the comparison right when the numbers wrap.
        if (!m_detail.Empty() && !SeqBefore(minSeq, m_detail.records.front()->index) &&
            !SeqBefore(m_detail.records.back()->index, maxSeq))
            return true;
    }
    // Read without the view's lock: the store is never called under it. Painting and the
    // clearing at a reset, the only users of the held waveforms, run on this thread.
    std::vector<unsigned char> bytes;
    std::vector<size_t> offsets;
    uint32_t held = 0;
    uint32_t total = 0;
    if (!Session().StoredWaveRange(held, total))
        held = 0;
    // The lead stops at the oldest stored waveform. With 200 first in view and 0 the oldest,
    // reading starts at 150; with 180 the oldest, it starts at 180.
    const uint32_t from = minSeq - std::min<uint32_t>(kDetailLead, SeqDistance(held, minSeq));
    WalkStored(from, saved, kDetailRecords, kDetailBytes, bytes, offsets);
    std::lock_guard lock(m_lock);
    // The old pointers go before their buffer is replaced, and new ones are made only once the
    // bytes are in their final place.
    m_detail.records.clear();
    m_detailBytes = std::move(bytes);
    for (const size_t offset : offsets)
        m_detail.records.push_back(reinterpret_cast<const WaveRecord*>(m_detailBytes.data() + offset));
    return !m_detail.Empty();
}

uint32_t CKEMAllWaveView::NextSequence() const
{
    std::lock_guard lock(m_lock);
    return m_next;
}

int CKEMAllWaveView::DetailCount() const
{
    std::lock_guard lock(m_lock);
    return m_strips[0].detailCount;
}

allwave::Window CKEMAllWaveView::TimeWindow() const
{
    std::lock_guard lock(m_lock);
    return {m_cache.windowStart, m_cache.windowEnd};
}

void CKEMAllWaveView::SetTimeWindow(allwave::Window w)
{
    std::lock_guard lock(m_lock);
    m_cache.windowStart = w.start;
    m_cache.windowEnd = w.end;
}

int64_t CKEMAllWaveView::Extent() const
{
    std::lock_guard lock(m_lock);
    return m_cache.Extent();
}

int64_t CKEMAllWaveView::WaveDuration() const
{
    std::lock_guard lock(m_lock);
    return m_cache.waveDuration;
}

bool CKEMAllWaveView::Compressed() const
{
    std::lock_guard lock(m_lock);
    return m_cache.compress != 0;
}

// Returns a copy, so the caller can go through it after the lock is released while polling goes
// on.
std::vector<WaveIndexRecord> CKEMAllWaveView::Gaps() const
{
    std::lock_guard lock(m_lock);
    return m_cache.gaps;
}

size_t CKEMAllWaveView::IndexLength(int channel) const
{
    std::lock_guard lock(m_lock);
    const WaveCacheChannel* c = m_cache.Channel(channel);
    return c != nullptr ? c->index.size() : 0;
}

std::filesystem::path CKEMAllWaveView::CacheFolder() const
{
    std::lock_guard lock(m_lock);
    return m_cache.Folder();
}

void CKEMAllWaveView::SetCacheRoot(const std::filesystem::path& root)
{
    std::lock_guard lock(m_lock);
    m_cache.SetFolderRoot(root);
}

// Needs a count from 1 to kStrips, which the callers ensure. Channels chosen earlier with the
// wheel are overwritten. The caller repaints.
void CKEMAllWaveView::ShowStrips(int count)
{
    m_stripCount = count;
    for (int i = 0; i < count; ++i)
        m_strips[size_t(i)].channel = i + 1;
    RefreshFonts();
}

int CKEMAllWaveView::SetOptions(const int32_t* values, int code)
{
    if (values == nullptr)
        return 0;
    if (code == 1) {
        for (int i = 0; i < m_stripCount; ++i)
            m_strips[size_t(i)].SetBackColor(uint32_t(values[0]));
    } else if (code == 3) {
        if (values[0] < 1 || values[0] > kStrips)
            return 0;
        ShowStrips(values[0]);
    } else {
        return 0;
    }
    update();
    return 1;
}

int CKEMAllWaveView::GetOptions(int32_t* values, int& size)
{
    return GetStripOptions(m_strips[0], m_stripCount, values, size);
}

int CKEMAllWaveView::SaveSettings(TiXmlElement* element)
{
    return SaveStripSettings(element, m_stripCount, [this](int i) -> const CKEMWaveDraw& { return m_strips[size_t(i)]; });
}

int CKEMAllWaveView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    if (param == nullptr)
        return 0;
    int back = 0;
    int axis = 0;
    int caption = 0;
    param->QueryIntAttribute("BGColor", &back);
    param->QueryIntAttribute("WaveCount", &m_stripCount);
    param->QueryIntAttribute("GDColor", &axis);
    param->QueryIntAttribute("CNColor", &caption);
    // An absent attribute leaves 0, which here means keeping the colour of strip 0. The background
    // has no such fallback: 0 is applied as it is.
    if (axis == 0)
        axis = int(m_strips[0].axisColor);
    if (caption == 0)
        caption = int(m_strips[0].captionColor);
    // The count is brought back into range so that loops over the strips stay inside the array: 0
    // becomes 1 and 17 becomes 4. The load still returns 0, with colours and channels untouched.
    if (m_stripCount < 1 || m_stripCount > kStrips) {
        m_stripCount = m_stripCount < 1 ? 1 : 4;
        return 0;
    }
    for (int i = 0; i < m_stripCount; ++i) {
        m_strips[size_t(i)].SetBackColor(uint32_t(back));
        m_strips[size_t(i)].axisColor = uint32_t(axis);
        m_strips[size_t(i)].captionColor = uint32_t(caption);
    }
    ReadWaveElements(*param, kStrips, [this](int index, int channel, TiXmlElement& w) {
        // A channel no card can have is taken too: its strip shows only its label.
        m_strips[size_t(index)].channel = channel;
        int color = 0;
        if (w.QueryIntAttribute("WaveColor", &color) == TIXML_SUCCESS)
            m_strips[size_t(index)].SetWaveColor(uint32_t(color));
    });
    RefreshFonts();
    update();
    return 1;
}

void CKEMAllWaveView::RefreshFonts()
{
    // The tighter of the two dimensions decides: a view 1200 wide and 960 high gives min(80, 60) +
    // 50 = 110. Hidden strips get the height too, so they are ready when shown.
    const int height = std::min(this->height() / 12, width() / 20) + 50;
    for (auto& s : m_strips)
        s.fontHeight = height;
}
