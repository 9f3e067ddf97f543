#include "WaveView/KEMWaveView.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SequenceNumber.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMAllWaveView.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMDigitalFilterDlg.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveletView.h"
#include "WaveView/StoredWaves.h"

namespace {

// Strip waveform colours by strip index.
constexpr uint32_t kStripColors[4] = {ui::colorRef(255, 0, 0), ui::colorRef(0, 255, 0), ui::colorRef(27, 174, 231),
                                      ui::colorRef(139, 105, 20)};

// How many records one live cycle looks at: the newest that fit in one 17,000,000-byte window.
constexpr uint32_t kLiveWindowBytes = 17000000;
constexpr uint32_t kNumberStepRecords = 100;

bool ValidChannel(uint32_t channel) { return channel >= 1 && channel <= 128; }

} // namespace

void CKEMWaveView::MarkShown()
{
    if (!ContextMenuEnabled())
        return;
    SessionNewestWave shown;
    {
        std::lock_guard lock(m_lock);
        const WaveRecord* w = CaptionWaveLocked();
        if (w == nullptr || (m_marked && m_marked->first == w->index && m_marked->second == w->timeNs))
            return;
        m_marked.emplace(w->index, w->timeNs);
        shown = SessionNewestWave{w->index, w->wallClock, w->timeNs};
    }
    // Called once per waveform shown: the session keeps the hits stored by now with it.
    Session().SetNewestWave(shown);
}

void CKEMWaveView::PostMarkShown()
{
    ui::post(this, [this] { MarkShown(); });
}

CKEMWaveView::CKEMWaveView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    SetPollInterval(100);
    m_slots.resize(kSlots);
    for (int i = 0; i < kStrips; ++i) {
        m_strips[size_t(i)].channel = i + 1;
        m_strips[size_t(i)].SetWaveColor(kStripColors[i]);
    }
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CKEMWaveView::~CKEMWaveView()
{
    // The polling thread may be inside Poll: stop it while this object is whole.
    StopPolling();
}

bool CKEMWaveView::HitPending() const
{
    std::lock_guard lock(m_lock);
    return m_hitPending;
}

std::vector<uint32_t> CKEMWaveView::SlotChannels() const
{
    std::lock_guard lock(m_lock);
    std::vector<uint32_t> out;
    for (int i = 0; i < m_slotCount; ++i)
        out.push_back(m_slots[size_t(i)].Record().channel);
    return out;
}

WaveRecord CKEMWaveView::SlotHeader(int slot) const
{
    std::lock_guard lock(m_lock);
    return slot >= 0 && slot < m_slotCount ? m_slots[size_t(slot)].Record() : WaveRecord{};
}

int CKEMWaveView::SlotCount() const
{
    std::lock_guard lock(m_lock);
    return m_slotCount;
}

void CKEMWaveView::ShowNewestSlot()
{
    m_shownNumber = NewestSlot().index + 1;
}

void CKEMWaveView::ShowSlotsOfTheirChannels(int count)
{
    // In number order: a later slot of a channel replaces an earlier one.
    for (int i = 0; i < count; ++i) {
        const auto& bytes = m_slots[size_t(i)].bytes;
        const uint32_t channel = m_slots[size_t(i)].Record().channel;
        if (ValidChannel(channel))
            m_channelWaves[channel - 1].assign(bytes.begin(), bytes.end());
    }
}

uint32_t CKEMWaveView::ShownNumber() const
{
    std::lock_guard lock(m_lock);
    return CaptionNumberLocked();
}

const WaveRecord* CKEMWaveView::StripWaveLocked(int i) const
{
    const CKEMWaveDraw& s = m_strips[size_t(i)];
    if (s.channel >= 1 && s.channel <= kSlots) {
        const auto& shown = m_channelWaves[size_t(s.channel - 1)];
        const auto* w = shown.empty() ? nullptr : reinterpret_cast<const WaveRecord*>(shown.data());
        if (CKEMWaveDraw::Drawable(w))
            return w;
    }
    return s.Stored().sync == kWaveSync ? &s.Stored() : nullptr;
}

const WaveRecord* CKEMWaveView::CaptionWaveLocked() const
{
    std::vector<const WaveRecord*> strips;
    std::vector<uint32_t> drawn;
    for (int i = 0; i < m_stripCount; ++i)
        if (const WaveRecord* w = StripWaveLocked(i)) {
            strips.push_back(w);
            drawn.push_back(w->index);
        }
    const std::optional<uint32_t> asked = m_slotCount > 0 ? std::optional<uint32_t>(m_shownNumber - 1) : std::nullopt;
    const std::optional<uint32_t> numbered = wave::NumberedWave(asked, drawn);
    for (const WaveRecord* w : strips)
        if (numbered && w->index == *numbered)
            return w;
    return nullptr;
}

uint32_t CKEMWaveView::CaptionNumberLocked() const
{
    const WaveRecord* w = CaptionWaveLocked();
    return w != nullptr ? w->index + 1 : 0;
}

void CKEMWaveView::CopyToSlot(int slot, const std::vector<unsigned char>& record)
{
    m_slots[size_t(slot)].bytes.assign(record.begin(), record.end());
}

void CKEMWaveView::PackSlotsForRaise(int count)
{
    // Listeners read the slots at a fixed stride; the pages past each record stay untouched.
    if (!m_raised)
        m_raised.reset(new unsigned char[size_t(kSlots) * kWaveSlotBytes]);
    for (int i = 0; i < count; ++i) {
        const auto& bytes = m_slots[size_t(i)].bytes;
        std::memcpy(m_raised.get() + size_t(i) * kWaveSlotBytes, bytes.data(), std::min(bytes.size(), kWaveSlotBytes));
    }
}

void CKEMWaveView::RequestRepaint()
{
    ui::post(this, [this] { update(); });
}

void CKEMWaveView::Poll()
{
    if (!PollSleep())
        return;
    // Live cycles only mark the view; the repaint comes here, at most once per 100 ms of cycles,
    // so the waveforms of a cycle right after a repaint are painted even when nothing follows.
    const uint64_t cycle = m_cycleCounter.load();
    if (m_redrawNeeded.load() && (cycle - m_lastRedraw.load()) * uint64_t(PollInterval()) > 100) {
        m_redrawNeeded.store(false);
        m_lastRedraw.store(cycle);
        RequestRepaint();
    }
    m_cycleCounter.fetch_add(1);
    const SessionDriverStatus driver = Session().Driver();
    if (driver.Present && driver.State == 1) {
        m_following.store(true);
        // A step asked for during the run is shown at once; the next cycle that brings newer
        // waveforms follows the run again.
        if (m_requested.load() != kNoRequest)
            NumberStep(driver);
        else
            LiveStep(driver, false);
    } else {
        // A run may end between two cycles with waveforms this view has not shown yet, or be
        // announced before it runs and saves any. Its stop shows the newest waveform of each
        // channel, also after a step made during the run; what the user asks for then follows.
        bool settled = true;
        if (!driver.Present)
            m_following.store(false);
        else if (m_following.load() && driver.SavedWaves > 0) {
            settled = LiveStep(driver, true);
            if (settled)
                m_following.store(false);
        }
        if (settled && HitPending())
            HitStep(driver);
        if (settled && m_requested.load() != kNoRequest)
            NumberStep(driver);
    }
    m_cycles.fetch_add(1);
}

bool CKEMWaveView::LiveStep(const SessionDriverStatus& driver, bool stopped)
{
    if (m_newRun.exchange(false))
        for (auto& t : m_liveTable)
            t.clear();
    m_fresh.fill(false);
    const uint32_t saved = driver.SavedWaves;
    const uint32_t last = FromFirstStoredWave(Session(), m_liveEnd.load(), saved);
    bool read = false;
    if (saved == 0 || !SeqBefore(last, saved)) {
        // A replay that was restarted or moved back shows its newest waveforms again.
        if (driver.Kind >= 100 && SeqBefore(saved, last)) {
            m_liveEnd.store(0);
            for (auto& t : m_liveTable)
                t.clear();
        }
    } else {
        uint32_t s = m_lastSampleCount.load();
        if (s < 1) {
            s = 2048;
            m_lastSampleCount.store(s);
        }
        const uint32_t n = kLiveWindowBytes / (2 * s + 48);
        const uint32_t first = saved - std::min(n, SeqDistance(last, saved));
        bool firstRead = true;
        uint32_t next = first;
        const bool walked = WalkStoredWaves(Session(), first, saved, kLiveWindowBytes, [&](const WaveRecord& r) {
            if (firstRead) {
                m_lastSampleCount.store(r.sampleCount);
                firstRead = false;
            }
            if (ValidChannel(r.channel)) {
                const auto* b = reinterpret_cast<const unsigned char*>(&r);
                m_liveTable[r.channel - 1].assign(b, b + WaveRecordSize(r.sampleCount));
                m_fresh[r.channel - 1] = true;
            }
            return true;
        }, next);
        // While the store switches or closes its files the same waveforms are asked for next cycle.
        if (!walked)
            return false;
        read = true;
    }
    const bool anyFresh = std::find(m_fresh.begin(), m_fresh.end(), true) != m_fresh.end();
    // A step shown gives way to the newest waveform of every channel once newer waveforms come,
    // and at the stop.
    const bool restore = m_stepShown.load() && (anyFresh || stopped);
    if (!read && !restore)
        return true;
    int count = 0;
    {
        std::lock_guard lock(m_lock);
        int k = 0;
        for (size_t c = 0; c < m_liveTable.size(); ++c)
            if (m_fresh[c])
                CopyToSlot(k++, m_liveTable[c]);
        if (k > 0) {
            m_slotCount = k;
            m_liveEnd.store(saved);
        }
        if (read) {
            count = m_slotCount;
            PackSlotsForRaise(count);
        }
        ShowSlotsOfTheirChannels(k);
        if (restore) {
            int all = 0;
            for (const auto& t : m_liveTable)
                if (!t.empty())
                    CopyToSlot(all++, t);
            if (all > 0) {
                k = m_slotCount = all;
                ShowSlotsOfTheirChannels(all);
            }
            m_stepShown.store(false);
        }
        if (k > 0) {
            m_lastShown.store(m_liveEnd.load());
            ShowNewestSlot();
        }
    }
    // Handlers copy what they need while the raise lasts.
    if (read && count > 0)
        Session().RaiseEvent(kEventNewWave, "更新波形数据。", m_raised.get(), count);
    PostMarkShown();
    if (restore)
        RequestRepaint();
    m_redrawNeeded.store(true);
    return true;
}

IAcquisitionSession::WaveWalk CKEMWaveView::SearchWindow(uint32_t from, uint32_t saved,
                                                        const std::function<bool(const WaveRecord&)>& take)
{
    using Walk = IAcquisitionSession::WaveWalk;
    constexpr uint32_t kSearchBytes = 5500000;
    while (SeqBefore(from, saved)) {
        const Walk walk = Session().WalkWaves(from, kSearchBytes, [&](const WaveRecord& w) {
            return SeqBefore(w.index, saved) && take(w);
        });
        if (walk != Walk::Gone)
            return walk;
        // A waveform cycled away or broken is passed over; a cycled pair all at once.
        uint32_t held = 0;
        uint32_t total = 0;
        from = Session().StoredWaveRange(held, total) && SeqBefore(from, held) ? held : from + 1;
    }
    return Walk::Gone;
}

CKEMWaveView::HitSearch CKEMWaveView::FindHitWave(const HitRecord& hit, uint32_t saved, uint32_t& found)
{
    using Walk = IAcquisitionSession::WaveWalk;
    // Halve on windows of waveforms ordered against the hit: a waveform of its own channel
    // that holds it, or the turn from earlier waveforms to later ones, ends the halving.
    // Positions are counted from the first waveform held: the numbers may wrap after it.
    uint32_t base = 0;
    uint32_t total = 0;
    if (!Session().StoredWaveRange(base, total))
        base = 0;
    uint32_t lo = 0;
    uint32_t hi = SeqDistance(base, saved);
    uint32_t mid = hi / 2;
    if (mid + 1 > hi)
        return HitSearch::NotFound;
    uint32_t f = 0; // the waveform found, plus 1
    bool matched = false; // f is a waveform of the hit's channel that holds it, not only the turn
    uint32_t lastCount = 0;
    bool learnt = true;
    for (;;) {
        int state = 0;
        const Walk walk = SearchWindow(base + mid, saved, [&](const WaveRecord& w) {
            lastCount = w.sampleCount;
            const int order = wave::WaveMatchesHit(&w, &hit);
            if (order == 0 || (order == -1 && state == 1) || (order == 1 && state == -1)) {
                f = w.index - base + 1;
                matched = order == 0;
                return false;
            }
            if (order != -2 && state == 0)
                state = order;
            return true;
        });
        if (walk == Walk::Later)
            return HitSearch::Later;
        if (f != 0)
            break;
        if (state == 0) {
            learnt = false;
            break;
        }
        if (state == 1)
            hi = mid;
        else
            lo = mid;
        const uint32_t next = lo + (hi - lo) / 2;
        // Once the halves stop shrinking the hit lies beyond every waveform.
        if (next + 1 > hi || next == mid)
            return HitSearch::NotFound;
        mid = next;
    }
    if (!learnt) {
        // Nothing told earlier from later: scan from the start, window after window.
        uint32_t from = 0;
        for (;;) {
            HitSearch decided = HitSearch::Later;
            uint32_t next = from;
            const Walk walk = SearchWindow(base + from, saved, [&](const WaveRecord& w) {
                next = w.index - base + 1;
                const int order = wave::WaveMatchesHit(&w, &hit);
                if (order == 0)
                    found = w.index;
                if (order == 0 || order == 1)
                    decided = order == 0 ? HitSearch::Found : HitSearch::NotFound;
                return order != 0 && order != 1;
            });
            if (walk == Walk::Later)
                return HitSearch::Later;
            if (decided != HitSearch::Later)
                return decided;
            if (walk == Walk::Gone || next >= hi)
                return HitSearch::NotFound;
            from = next;
        }
    }
    // Step back from the waveform found to the earliest of the hit's channel that holds it.
    const uint32_t s = lastCount != 0 ? lastCount : 10000;
    const uint32_t back = std::max<uint32_t>(2500000 / s, 2) - 1;
    uint32_t p = f;
    int state = 0;
    do {
        p = p > back ? p - back : 0;
        state = 0;
        const Walk walk = SearchWindow(base + p, saved, [&](const WaveRecord& w) {
            const int order = wave::WaveMatchesHitSameChannel(&w, &hit);
            if (order == 0) {
                f = w.index - base + 1;
                matched = true;
                if (state != 0)
                    state = 2;
                return false;
            }
            if (order != -2)
                state = order;
            return true;
        });
        if (walk == Walk::Later)
            return HitSearch::Later;
    } while (state == 0 && p >= 1);
    // A turn with no waveform of the hit's channel holding it: its own was not stored.
    if (!matched)
        return HitSearch::NotFound;
    found = base + f - 1;
    return HitSearch::Found;
}

void CKEMWaveView::HitStep(const SessionDriverStatus& driver)
{
    HitRecord hit;
    {
        std::lock_guard lock(m_lock);
        hit = m_pendingHit;
        m_hitPending = false;
    }
    uint32_t found = 0;
    HitSearch search = FindHitWave(hit, driver.SavedWaves, found);
    if (search == HitSearch::Found) {
        // Found but not handed over now: asked for again as the search asks.
        const IAcquisitionSession::WaveWalk read = LoadWaveByIndex(found, driver.SavedWaves);
        if (read == IAcquisitionSession::WaveWalk::Walked)
            return;
        search = read == IAcquisitionSession::WaveWalk::Later ? HitSearch::Later : HitSearch::NotFound;
    }
    if (search == HitSearch::Later) {
        // The store closes its files: the hit is looked for again next cycle, unless another
        // was picked meanwhile.
        std::lock_guard lock(m_lock);
        if (!m_hitPending) {
            m_pendingHit = hit;
            m_hitPending = true;
        }
        return;
    }
    // The polling thread never shows a window: the message goes to the UI thread.
    ui::post(this, [] { ui::messageBoxRes(434, ui::Buttons::Ok, ui::Icon::Warning); });
}

IAcquisitionSession::WaveWalk CKEMWaveView::LoadWaveByIndex(uint32_t seq, uint32_t saved)
{
    if (!SeqBefore(seq, saved))
        return IAcquisitionSession::WaveWalk::Gone;
    const IAcquisitionSession::WaveWalk read = ReadStoredWave(Session(), seq, m_read);
    if (read != IAcquisitionSession::WaveWalk::Walked)
        return read;
    const uint32_t channel = reinterpret_cast<const WaveRecord*>(m_read.data())->channel;
    {
        std::lock_guard lock(m_lock);
        bool replaced = false;
        for (int i = 0; i < m_slotCount; ++i) {
            if (m_slots[size_t(i)].Record().channel == channel) {
                CopyToSlot(i, m_read);
                replaced = true;
            }
        }
        if (!replaced) {
            if (m_slotCount < kSlots)
                CopyToSlot(m_slotCount++, m_read);
            else
                CopyToSlot(0, m_read);
        }
        if (ValidChannel(channel))
            m_channelWaves[channel - 1] = m_read;
        m_stepShown.store(true);
        // The waveform asked for is the one numbered.
        m_shownNumber = seq + 1;
    }
    PostMarkShown();
    RequestRepaint();
    return read;
}

void CKEMWaveView::NumberStep(const SessionDriverStatus& driver)
{
    const int64_t requested = m_requested.load();
    const uint32_t r = uint32_t(requested);
    uint32_t held = 0;
    uint32_t heldEnd = 0;
    // While the store closes or switches its files the number is asked for again next cycle.
    if (!Session().StoredWaveRange(held, heldEnd) && driver.SavedWaves != 0)
        return;
    if (!wave::NavigateNumber(2, r, 0, held, driver.SavedWaves)) {
        // Cycled away since it was asked for: told and forgotten, the view stays as it is.
        int64_t expected = requested;
        if (m_requested.compare_exchange_strong(expected, kNoRequest))
            ui::post(this, [r, held, saved = driver.SavedWaves] { TellWaveNotHeld(r - 1, held, saved); });
        return;
    }
    // Places counted from the first waveform held, so that a number past the wrap is found.
    const uint32_t place = r - held;
    const uint32_t savedPlace = driver.SavedWaves - held;
    const uint32_t firstPlace = place > kNumberStepRecords ? place - kNumberStepRecords : 0;
    const uint32_t first = held + firstPlace;
    const uint32_t end = held + std::min(firstPlace + kNumberStepRecords, savedPlace);
    // Read first, then copy under the lock, so painting never waits for the store.
    size_t read = 0;
    uint32_t next = first;
    m_stepRead.resize(kNumberStepRecords);
    if (!WalkStoredWaves(Session(), first, end, kLiveWindowBytes, [&](const WaveRecord& r) {
            if (ValidChannel(r.channel)) {
                const auto* b = reinterpret_cast<const unsigned char*>(&r);
                m_stepRead[read++].assign(b, b + WaveRecordSize(r.sampleCount));
            }
            return read < m_stepRead.size();
        }, next))
        return;
    {
        std::lock_guard lock(m_lock);
        int k = 0;
        for (size_t i = 0; i < read; ++i)
            CopyToSlot(k++, m_stepRead[i]);
        m_slotCount = int(std::min<uint32_t>(uint32_t(k), place));
        ShowSlotsOfTheirChannels(m_slotCount);
        m_stepShown.store(true);
        m_lastShown.store(r);
        if (m_slotCount > 0)
            ShowNewestSlot();
    }
    // A newer request made meanwhile stays for the next cycle.
    int64_t expected = requested;
    m_requested.compare_exchange_strong(expected, kNoRequest);
    PostMarkShown();
    RequestRepaint();
}

const WaveRecord& CKEMWaveView::NewestSlot() const
{
    size_t newest = 0;
    for (size_t i = 1; i < size_t(m_slotCount); ++i)
        if (SeqBefore(m_slots[newest].Record().index, m_slots[i].Record().index))
            newest = i;
    return m_slots[newest].Record();
}

QString CKEMWaveView::ShownRecords() const
{
    std::lock_guard lock(m_lock);
    if (m_slotCount <= 0)
        return {};
    return QStringLiteral("wave %1").arg(NewestSlot().index);
}

void CKEMWaveView::Reset(int code)
{
    if (code == 1) {
        {
            std::lock_guard lock(m_lock);
            m_slotCount = 0;
            for (auto& w : m_channelWaves)
                w.clear();
            m_shownNumber = 0;
            m_hitPending = false;
            m_pendingHit = HitRecord{};
        }
        // A number asked for before the start means nothing in the new run.
        m_requested.store(kNoRequest);
        m_lastShown.store(0);
        m_liveEnd.store(0);
        m_stepShown.store(false);
        m_newRun.store(true);
        m_marked.reset();
        // A short run may start and end between two cycles: the first cycle after its start
        // shows its newest waveforms, running or not.
        m_following.store(true);
        m_redrawNeeded.store(false);
        m_cycleCounter.store(0);
        m_lastRedraw.store(0);
        for (auto& s : m_strips)
            s.ClearStored();
        const SessionDriverStatus driver = Session().Driver();
        SetPollInterval(driver.Kind >= 100 ? 60 : 100);
        Session().SetNewestWave(SessionNewestWave{});
    }
    update();
}

void CKEMWaveView::OnOtherBusEvent(const SessionNotification& event)
{
    if (event.Code != kEventParamToWave || !event.HasHit)
        return;
    std::lock_guard lock(m_lock);
    m_pendingHit = event.Hit;
    m_hitPending = true;
}

void CKEMWaveView::SetWave(const WaveRecord* wave)
{
    if (wave == nullptr)
        return;
    std::vector<unsigned char> copy(CKEMWaveDraw::kRecordBuffer, 0);
    // The copy holds at most the largest record, whatever the header claims.
    const uint32_t samples = std::min(wave->sampleCount, CKEMWaveDraw::kMaxSamples);
    std::memcpy(copy.data(), wave, WaveRecordSize(samples));
    auto* r = reinterpret_cast<WaveRecord*>(copy.data());
    r->sampleCount = samples;
    wave::ApplyRecordDefaults(*r);
    copy.resize(WaveRecordSize(r->sampleCount));
    {
        std::lock_guard lock(m_lock);
        if (ValidChannel(r->channel))
            m_channelWaves[r->channel - 1] = copy;
        m_slots[0].bytes = std::move(copy);
        m_slotCount = 1;
        m_shownNumber = r->index + 1;
        m_strips[0].channel = int(r->channel);
    }
}

std::optional<uint32_t> CKEMWaveView::NavigateWave(int how, uint32_t number, int* slider)
{
    if (!ContextMenuEnabled())
        return std::nullopt;
    const uint32_t saved = Session().Driver().SavedWaves;
    const uint32_t held = FirstHeldWave(Session());
    const std::optional<uint32_t> n = wave::NavigateNumber(how, number, m_lastShown.load(), held, saved);
    if (slider != nullptr)
        *slider = n ? wave::SliderPosition(*n, held, saved) : 0;
    m_requested.store(n ? int64_t(*n) : kNoRequest);
    update();
    return n;
}

int CKEMWaveView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 0;
    if (code == 1) {
        for (int i = 0; i < m_stripCount; ++i)
            m_strips[size_t(i)].SetBackColor(uint32_t(options[0]));
    } else if (code == 3) {
        if (options[0] != 1 && options[0] != 2 && options[0] != 4)
            return 0;
        m_stripCount = options[0];
        for (int i = 0; i < kStrips; ++i) {
            m_strips[size_t(i)].channel = i + 1;
            m_strips[size_t(i)].SetWaveColor(kStripColors[i]);
        }
        RefreshFonts();
        MarkShown();
    } else {
        return 0;
    }
    update();
    return 1;
}

int CKEMWaveView::GetOptions(int32_t* options, int& size)
{
    return GetStripOptions(m_strips[0], m_stripCount, options, size);
}

int CKEMWaveView::SaveSettings(TiXmlElement* element)
{
    return SaveStripSettings(element, m_stripCount, [this](int i) -> const CKEMWaveDraw& { return m_strips[size_t(i)]; });
}

int CKEMWaveView::LoadSettings(TiXmlElement* element)
{
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    int count = 0;
    if (param == nullptr || param->QueryIntAttribute("WaveCount", &count) != TIXML_SUCCESS || count < 1 || count > 4)
        return 0;
    int back = 0;
    int axis = 0;
    int caption = 0;
    param->QueryIntAttribute("BGColor", &back);
    param->QueryIntAttribute("GDColor", &axis);
    param->QueryIntAttribute("CNColor", &caption);
    if (axis == 0)
        axis = int(m_strips[0].axisColor);
    if (caption == 0)
        caption = int(m_strips[0].captionColor);
    m_stripCount = count;
    for (int i = 0; i < count; ++i) {
        m_strips[size_t(i)].SetBackColor(uint32_t(back));
        m_strips[size_t(i)].axisColor = uint32_t(axis);
        m_strips[size_t(i)].captionColor = uint32_t(caption);
    }
    int color = axis;
    ReadWaveElements(*param, count, [&](int index, int channel, TiXmlElement& w) {
        // A colour carries on to the next strip like the channel. A channel no card has is
        // taken too: such a strip matches no waveform.
        w.QueryIntAttribute("WaveColor", &color);
        m_strips[size_t(index)].channel = channel;
        m_strips[size_t(index)].SetWaveColor(uint32_t(color));
    });
    RefreshFonts();
    MarkShown();
    update();
    return 1;
}

void CKEMWaveView::RefreshFonts()
{
    const int height = wave::FontHeight(width(), this->height());
    for (auto& s : m_strips)
        s.fontHeight = height;
}

void RegisterWaveViewClasses()
{
    RegisterBaseViewClasses();
    if (!IsViewClass(CKEMWaveView::kClassName))
        RegisterViewClass<CKEMWaveView>(CKEMWaveView::kClassName, CKEMView::kClassName);
    if (!IsViewClass(CKEMWaveFFTView::kClassName))
        RegisterViewClass<CKEMWaveFFTView>(CKEMWaveFFTView::kClassName, CKEMView::kClassName);
    if (!IsViewClass(CKEMAllWaveView::kClassName))
        RegisterViewClass<CKEMAllWaveView>(CKEMAllWaveView::kClassName, CKEMView::kClassName);
    if (!IsViewClass(CKEMDigitalFilterView::kClassName))
        RegisterViewClass<CKEMDigitalFilterView>(CKEMDigitalFilterView::kClassName, CKEMView::kClassName);
    if (!IsViewClass(CKEMWaveletView::kClassName))
        RegisterViewClass<CKEMWaveletView>(CKEMWaveletView::kClassName, CKEMView::kClassName);
}
