// The legacy linear view: the sensor line on a millimetre scale, one bar per located cluster
// and three status figures. Layouts saved with it still open.
#include <QPainter>

#include <tinyxml.h>

#include <algorithm>
#include <mutex>

#include "KEMCommon/SequenceNumber.h"
#include "KEMView/KEMView.h"
#include "LocationView/LineViews.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"

namespace {

// Driver kinds from this value on put off the idle flush while their State is not 0; only kinds
// above it get the faster polling in Reset.
constexpr int kReplayKind = 99;
constexpr int32_t kPairHits = 2;
// Time without usable hits after which PollStep makes an empty ProcessHits call.
constexpr auto kIdleFlush = std::chrono::milliseconds(400);

} // namespace

CKEMLocationView_Line::CKEMLocationView_Line(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    InitLocation();
    SetPollInterval(200);
}

CKEMLocationView_Line::~CKEMLocationView_Line()
{
    // Set first, so that a step about to begin returns at once. Polling stops before the lock is
    // taken, because a step under way needs that lock to finish.
    m_stopping = true;
    StopPolling();
    std::lock_guard lock(m_lock);
    if (m_package != nullptr && m_package->GetLayout() != nullptr)
        m_package->GetLayout()->ClearSensors();
    // The package was built on the geometry's pointer, so it goes before the geometry.
    m_package.reset();
    m_geometry.reset();
}

void CKEMLocationView_Line::InitLocation()
{
    // The settings are read before the view's lock is taken, as everything of the session.
    const std::vector<CChannelConfigGridRow> rows = Session().Settings().Rows;
    std::lock_guard lock(m_lock);
    m_velocity = 3.2;
    m_geometry = std::make_unique<LocationGeometry>();
    m_geometry->XLen = 4000;
    m_sensorCount = 5;
    // The callback turns the k-th enabled channel's index into a sensor id one higher, matching
    // the hits' channels, which count from 1.
    PlaceLineSensors(*m_geometry, m_sensorCount,
                     [&rows](int k) { return static_cast<int32_t>(NthEnabledChannel(rows, k) + 1); });
    m_package = std::make_unique<CLineLocatePackage>(m_geometry.get());
    m_resultCount = 0;
    m_lastResultX = 0.0;
    // The order matters: dimensions first, then the sensors, then the solver's settings, and the
    // groups last, since they are built from the sensors registered by then.
    m_package->ApplyGeometry();
    RegisterPlacedSensors(*m_package, *m_geometry);
    ApplySolverLocked();
    if (LayoutImp* layout = m_package->GetLayout()) {
        m_package->ClearGroups();
        layout->BuildGroups();
        m_paramFilter.SensorGroups = layout->Groups();
    }
}

// The caller holds m_lock and has made both the package and the geometry. The time window depends
// on length, velocity and the filter's ELT, so this has to run again after a change to one of
// them.
void CKEMLocationView_Line::ApplySolverLocked()
{
    if (Locate* solver = m_package->GetSolver()) {
        solver->SetVelocity(m_velocity);
        solver->SetTimeWindow(
            LocationTimeWindow(m_geometry->XLen, static_cast<float>(m_velocity), m_paramFilter.ELT));
        solver->SetArriveTimeType(static_cast<uint32_t>(m_paramFilter.ArriveTimeType));
    }
}

void CKEMLocationView_Line::OnInitialUpdate() { StartPolling(); }

void CKEMLocationView_Line::Poll()
{
    if (!PollingThread().Sleep(std::chrono::milliseconds(PollInterval())))
        return;
    PollStep();
}

// One pass on the polling thread: copy the read position under the lock, read hits without it,
// then lock again and process them only if no reset came between. When there is nothing new to
// read, a long enough pause leads to an empty ProcessHits call instead.
void CKEMLocationView_Line::PollStep()
{
    if (m_stopping)
        return;
    const SessionDriverStatus driver = Session().Driver();
    const uint32_t saved = driver.Present ? driver.SavedHits : 0;
    const auto now = std::chrono::steady_clock::now();

    // Room for the events the filter writes back with their separators. Only this thread
    // uses the buffer.
    if (m_hits.size() < static_cast<size_t>(HitEventFilter::kGroupBufferRecords))
        m_hits.resize(HitEventFilter::kGroupBufferRecords);
    uint32_t next = 0;
    uint64_t rewinds = 0;
    bool fromFirst = false;
    {
        std::lock_guard lock(m_lock);
        next = m_nextHit;
        // Reset raises this counter. Comparing it after the unlocked read tells whether next still
        // belongs to the current run.
        rewinds = m_rewinds;
        fromFirst = m_fromFirst;
    }
    // After a reset the position is 0, but the store may begin later, so reading starts at its
    // first stored hit if it reports a range.
    uint32_t first = 0, end = 0;
    if (fromFirst && Session().StoredHitRange(first, end))
        next = first;
    if (saved != next && saved != 0) {
        // The store is read without the view's lock: the store's close and a replay's open
        // ask every view for its settings, which takes that lock.
        const uint32_t wanted = std::min(saved - next, kHitBufferRecords);
        // Unsigned subtraction holds across a wrap of the counter: saved 5 and next 4294967290
        // give 11. The second min keeps the count within what was asked for.
        const uint32_t delivered = std::min(Session().ReadHits(next, wanted, m_hits.data()), wanted);
        // Nothing came and the position lies before the oldest stored hit, so those records are
        // gone. With next at 100 and a store starting at 500, the next pass reads from 500. Other
        // empty reads leave the position alone and are tried again.
        const bool cycled = delivered == 0 && Session().StoredHitRange(first, end) && SeqBefore(next, first);
        std::lock_guard lock(m_lock);
        if (m_rewinds != rewinds)
            return; // reset meanwhile: the batch belongs to the position before
        if (delivered == 0) {
            if (cycled) {
                m_nextHit = first;
                m_fromFirst = false;
            }
            return;
        }
        m_lastFetched = delivered;
        // A record of no channel is passed over; the batch goes on past it.
        int kept = 0;
        // Compacts the batch in place, keeping its order. Channels 3, 0, 7 leave the first and
        // third record at indexes 0 and 1 with kept = 2, while delivered stays 3.
        for (uint32_t i = 0; i < delivered; ++i) {
            const HitRecord& hit = m_hits[i];
            if (hit.channel < 1 || hit.channel > 128)
                continue;
            if (kept != static_cast<int>(i))
                m_hits[static_cast<size_t>(kept)] = hit;
            ++kept;
        }
        // A batch with no usable record must not reach ProcessHits, where a count of 0 means the
        // idle call.
        if (kept > 0) {
            ProcessHits(m_hits.data(), kept);
            m_lastActivity = now;
        }
        // Advances by delivered and not by kept; otherwise the records passed over would shift the
        // position and some hits would be read twice.
        m_nextHit = next + delivered;
        m_fromFirst = false;
        // This runs on the polling thread, so the repaint is posted to the view's own thread.
        ui::post(this, [this] { update(); });
        return;
    }
    std::lock_guard lock(m_lock);
    if (m_rewinds != rewinds)
        return;
    // Reached when the store holds nothing new. A driver of a replay kind with a non-zero State is
    // left alone, so a pause there does not cut into its pending hits.
    if (saved != 0 && now - m_lastActivity > kIdleFlush) {
        if (driver.Kind >= kReplayKind && driver.State != 0)
            return;
        ProcessHits(m_hits.data(), 0);
        // Counts as activity, so the empty call repeats at most once per 400 ms of quiet.
        m_lastActivity = now;
    }
}

// The buffer behind hits needs room for kGroupBufferRecords records even when count is 0, as the
// grouping writes its events back into it. PollStep calls this with m_lock already held, so the
// lock must allow the same thread to enter again.
int CKEMLocationView_Line::ProcessHits(HitRecord* hits, int count)
{
    std::lock_guard lock(m_lock);
    if (m_package == nullptr)
        return 0;
    // The solver takes hits grouped into events. A line places an event from a pair of hits,
    // whatever the filter's group limits (they only shape the layout's sensor groups). The
    // grouping works on a copy asking for pairs: the filter keeps the user's limits, which the
    // pages read and write, and only its pending hits move through the copy.
    HitEventFilter grouping = m_paramFilter;
    grouping.MinSensorCount = kPairHits;
    // The pending hits are swapped into the copy and back again after the grouping. Leaving out
    // the second swap would lose the hits of an event not yet complete, and the event count has to
    // be carried back for the same reason.
    grouping.PendingHits.swap(m_paramFilter.PendingHits);
    grouping.EventCount = m_paramFilter.EventCount;
    int grouped = count;
    grouping.GroupEvents(hits, grouped, HitEventFilter::kGroupBufferRecords);
    m_paramFilter.PendingHits.swap(grouping.PendingHits);
    m_paramFilter.EventCount = grouping.EventCount;
    // Hits that only went to the pending list give grouped = 0 and the package is not called. An
    // empty call does go through, even without a grouped event.
    if (grouped > 0 || count == 0)
        m_package->Process(hits, grouped);
    const auto& results = m_package->Results();
    m_resultCount += static_cast<int>(results.size());
    if (!results.empty())
        m_lastResultX = results.back().x;
    // The view draws the clusters' positions and counts only: the records go.
    m_package->ReleaseRecords();
    return 0;
}

// The edit runs under m_lock and must not wait for the polling thread. Most filter values apply
// from the next batch, since ProcessHits copies the filter each time; the sound velocity and the
// layout's group limits take effect through SetOptions.
void CKEMLocationView_Line::EditParamFilter(const std::function<void(HitEventFilter&)>& edit)
{
    std::lock_guard lock(m_lock);
    edit(m_paramFilter);
}

// Acts on code 1 only. The position, the package's results and the filter's pending hits are
// cleared under one lock, so that no event can combine hits from before and after the reset.
void CKEMLocationView_Line::Reset(int code)
{
    if (code != 1)
        return;
    // Read before the lock, like everything else of the session.
    const int kind = Session().Driver().Kind;
    std::lock_guard lock(m_lock);
    m_nextHit = 0;
    m_fromFirst = true;
    m_lastFetched = 0;
    // Makes PollStep discard a batch it is reading at this moment; without it, that batch would
    // move m_nextHit away from the start again.
    ++m_rewinds;
    if (m_package != nullptr)
        m_package->Clear();
    m_resultCount = 0;
    m_lastResultX = 0.0;
    m_paramFilter.PendingHits.clear();
    m_paramFilter.EventCount = 0;
    SetPollInterval(kind > kReplayKind ? 30 : 200);
}

// options[0] is the length and options[1] the sensor count. Returns 1 only when the line was laid
// out anew; a count outside 2 to kMaxSensorPlacements changes nothing.
int CKEMLocationView_Line::SetOptions(const int32_t* options, int)
{
    if (options == nullptr)
        return 0;
    const int32_t length = options[0], count = options[1];
    // More sensors than placements cannot be laid out.
    if (count < 2 || count > kMaxSensorPlacements)
        return 0;
    // The channel rows are needed only for a layout, so a length below 10 skips reading them.
    const std::vector<CChannelConfigGridRow> rows = length < 10 ? std::vector<CChannelConfigGridRow>{}
                                                                : Session().Settings().Rows;
    std::lock_guard lock(m_lock);
    if (m_geometry == nullptr) {
        m_geometry = std::make_unique<LocationGeometry>();
        m_geometry->XLen = 4000;
    }
    m_sensorCount = count;
    m_geometry->XLen = length;
    if (length < 10)
        return 0;
    PlaceLineSensors(*m_geometry, count,
                     [&rows](int k) { return static_cast<int32_t>(NthEnabledChannel(rows, k) + 1); });
    if (m_package == nullptr)
        m_package = std::make_unique<CLineLocatePackage>(m_geometry.get());
    m_package->ApplyGeometry();
    // From here on the velocity is the filter's, in place of the initial 3.2; it must be set
    // before ApplySolverLocked passes it on.
    m_velocity = m_paramFilter.SoundVelocity;
    RegisterPlacedSensors(*m_package, *m_geometry);
    ApplySolverLocked();
    if (LayoutImp* layout = m_package->GetLayout()) {
        m_package->ClearGroups();
        // The limits have to be in the layout before BuildGroups. They are the user's own here,
        // not the pair count that ProcessHits groups with.
        layout->SetGroupOptions(true, m_paramFilter.MinSensorCount, m_paramFilter.MaxSensorCount);
        layout->BuildGroups();
        m_paramFilter.SensorGroups = layout->Groups();
    }
    update();
    return 1;
}

int CKEMLocationView_Line::SaveSettings(TiXmlElement* parent)
{
    std::lock_guard lock(m_lock);
    if (parent == nullptr || m_geometry == nullptr)
        return 0;
    // LinkEndChild hands the element to the parent, which deletes it, so there is no delete here.
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("SensorCount", m_sensorCount);
    location->SetAttribute("XLen", m_geometry->XLen);
    parent->LinkEndChild(location);
    return 1;
}

int CKEMLocationView_Line::LoadSettings(TiXmlElement* element)
{
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    int32_t length = 0, count = 0;
    {
        // The present values stand in for attributes that are absent. The lock ends with this
        // block, because SetOptions reads the session before taking it.
        std::lock_guard lock(m_lock);
        length = m_geometry != nullptr ? m_geometry->XLen : 4000;
        count = m_sensorCount;
    }
    ReadIntAttribute(location, "XLen", length);
    ReadIntAttribute(location, "SensorCount", count);
    if (length < 10 || count > kMaxSensorPlacements)
        return 0;
    const int32_t options[2] = {length, count};
    SetOptions(options, 2);
    return 1;
}

// Returns a copy, so the caller can use it without the lock while the polling thread goes on.
LocationGeometry CKEMLocationView_Line::Geometry() const
{
    std::lock_guard lock(m_lock);
    return m_geometry != nullptr ? *m_geometry : LocationGeometry{};
}

int32_t CKEMLocationView_Line::SensorCount() const
{
    std::lock_guard lock(m_lock);
    return m_sensorCount;
}

// 0.0 means that there is no package or no solver yet.
double CKEMLocationView_Line::TimeWindow() const
{
    std::lock_guard lock(m_lock);
    const Locate* solver = m_package != nullptr ? m_package->GetSolver() : nullptr;
    return solver != nullptr ? solver->TimeWindow() : 0.0;
}

uint32_t CKEMLocationView_Line::NextHit() const
{
    std::lock_guard lock(m_lock);
    return m_nextHit;
}

// Copies every cluster under the lock, so the cost grows with the number of points; DrawStatus
// reads the package directly instead.
std::vector<LocationCluster> CKEMLocationView_Line::Clusters() const
{
    std::lock_guard lock(m_lock);
    std::vector<LocationCluster> out;
    if (m_package != nullptr)
        for (size_t i = 0; i < m_package->ClusterCount(); ++i)
            out.push_back(m_package->Cluster(i));
    return out;
}

QFont CKEMLocationView_Line::AxisFont(const LegacyLineScales& s) const
{
    QFont f = font();
    // The size follows the tighter dimension: a plot height of 400 and a width of 900 give min(50,
    // 60) = 50, then 110 / 10 = 11 points.
    f.setPointSizeF((std::min(s.plotHeight / 8, s.width / 15) + 60) / 10.0);
    f.setWeight(QFont::DemiBold);
    return f;
}

void CKEMLocationView_Line::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    double lastX = 0.0;
    {
        std::lock_guard lock(m_lock);
        // The last sensor's position sets the scale's end; it stays 0 without a geometry. The
        // index is clamped to the table.
        if (m_geometry != nullptr && m_sensorCount > 0)
            lastX = m_geometry->Placements[std::min(m_sensorCount, kMaxSensorPlacements) - 1].x;
    }
    const LegacyLineScales scales(width(), height(), m_countMaximum, lastX);
    DrawAxis(painter, scales);
    // The update is only scheduled, so the paint does not recurse. DrawStatus has already raised
    // the maximum, and the next paint builds its scales from it.
    if (!DrawStatus(painter, scales))
        update(); // the counts grew past the scale: the next paint rescales
}

void CKEMLocationView_Line::DrawAxis(QPainter& painter, const LegacyLineScales& s)
{
    constexpr int Lm = LegacyLineScales::kLeftMargin;
    const int W = s.width;
    painter.setFont(AxisFont(s));
    const int ascent = painter.fontMetrics().ascent();
    // drawText places the baseline, so adding the ascent lets the calls below give the top of the
    // text.
    auto textAt = [&](int x, int y, const QString& text) { painter.drawText(x, y + ascent, text); };
    painter.setPen(QPen(Qt::black, 2));
    textAt(2, 8, ui::str(121) + QStringLiteral(":") + ui::str(182));
    painter.drawLine(Lm, s.axisY, Lm, 30);
    painter.drawLine(Lm, 30, W - Lm, 30);
    painter.drawLine(W - Lm, 30, W - Lm, s.axisY);
    for (int k = 1; k <= 10; ++k) {
        // Multiplying before dividing keeps the ticks spread in whole numbers: a maximum of 25
        // gives 2 at k = 1, 12 at k = 5 and 25 at k = 10.
        const int value = m_countMaximum * k / 10;
        const int y = s.TickY(value);
        painter.drawLine(Lm - 5, y, Lm, y);
        textAt(2, y - 4, ui::fmt("%d", value));
    }

    // The frame and count ticks above need no geometry; from here on the placements are read and
    // must not change under the drawing.
    std::lock_guard lock(m_lock);
    if (m_geometry == nullptr)
        return;
    const int n = std::clamp(m_sensorCount, 0, kMaxSensorPlacements);
    painter.setPen(QPen(QColor(0, 0, 255), 4));
    painter.drawLine(s.X(m_geometry->Placements[0].x), s.axisY, s.X(s.axisEnd), s.axisY);
    painter.setPen(Qt::black);
    textAt(W - 80, s.axisY + 40, ui::str(121) + QStringLiteral(": mm"));
    painter.setPen(QPen(QColor(0, 0, 255), 4));
    for (int k = 0; k <= 10; ++k) {
        const int x = s.X(s.axisEnd * k / 10);
        painter.drawLine(x, s.axisY, x, s.axisY + 5);
    }
    for (int i = 0; i < n; ++i) {
        const SensorPlacement& p = m_geometry->Placements[i];
        const int px = s.X(p.x);
        // Both corners belong to the rectangle, so the marker is 16 pixels wide and 14 high.
        painter.fillRect(QRect(QPoint(px - 8, s.axisY - 7), QPoint(px + 7, s.axisY + 6)), QColor(0, 255, 255));
        painter.setPen(Qt::black);
        textAt(px - 8, s.axisY - 7, ui::fmt("%d", p.id));
    }
    painter.setPen(QColor(0, 0, 255));
    for (int i = 0; i < n; ++i) {
        const SensorPlacement& p = m_geometry->Placements[i];
        textAt(s.X(p.x) - 10, s.axisY + 20, ui::fmt("%.1f", p.x));
    }
}

// Returns false when a column is taller than the count scale. In that case no bar is drawn and the
// caller has to repaint with new scales.
bool CKEMLocationView_Line::DrawStatus(QPainter& painter, const LegacyLineScales& s)
{
    std::lock_guard lock(m_lock);
    if (m_package == nullptr)
        return true;
    // Each located point is taken once, as it comes, into the pixel column it stands in: a
    // paint draws the tallest line of each column, whatever the number of points.
    const size_t located = m_package->ClusterCount();
    // A column number is valid only for one list, width and axis end. When one of them changes,
    // the columns are emptied and all points are taken again.
    if (m_package->LocatedListId() != m_columnsList || s.width != m_columnsWidth || s.axisEnd != m_columnsEnd) {
        m_columns.clear();
        m_columnsList = m_package->LocatedListId();
        m_columnsWidth = s.width;
        m_columnsEnd = s.axisEnd;
        m_columnsTaken = 0;
    }
    // m_columnsTaken lasts from paint to paint, so with 10000 points taken and 3 new ones only
    // those 3 are visited.
    for (; m_columnsTaken < located; ++m_columnsTaken) {
        const LocationCluster& c = m_package->Cluster(m_columnsTaken);
        // Points in the same column do not add up, the largest count wins: clusters of 3 and 5
        // events give a bar of 5.
        int& tallest = m_columns.try_emplace(s.X(c.x), 0).first->second;
        tallest = std::max(tallest, static_cast<int>(c.eventCount));
    }
    int most = 0;
    for (const auto& [column, events] : m_columns)
        most = std::max(most, events);
    // With a maximum of 10 and a column of 14, the maximum becomes 14 and this paint ends; the
    // next one finds 14 not above 14 and draws. The maximum is never lowered here.
    if (most > m_countMaximum) {
        m_countMaximum = most;
        return false;
    }
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    for (const auto& [column, events] : m_columns)
        painter.drawLine(column, s.axisY, column, s.axisY - s.Height(events));
    // Without a located point there is no last position to show, so the figures are left out.
    if (located == 0)
        return true;
    painter.setPen(QColor(0, 192, 192));
    painter.setFont(AxisFont(s));
    const int ascent = painter.fontMetrics().ascent();
    const double lastX = m_lastResultX;
    const int count = m_resultCount;
    const int y = s.axisY + 40 + ascent;
    painter.drawText(s.width / 2 - 230, y, QString::fromUtf8("当前定位点: ") + ui::fmt("%.0f", lastX));
    painter.drawText(s.width / 2 - 50, y, QString::fromUtf8("定位总数: ") + ui::fmt("%d", count));
    painter.drawText(s.width / 2 + 100, y, QString::fromUtf8("总计算点数: ") + ui::fmt("%d", count));
    return true;
}
