// The map side of the surface views: painting, tooltip, selection circle and context menu.
#include "LocationView/LocationMapView.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <tinyxml.h>

#include <algorithm>
#include <mutex>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/SettingsXml.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

enum MenuId {
    kViewParams = 100,
    kExportTable = 101,
    kCalibrateSelected = 102,
    kCalibrateMaximum = 103,
    kMapShown = 105,
    kViewCoordinates = 106,
    kBackgroundColor = 110,
};

// The header: space between neighbouring texts and to the right edge, and the tops of the
// unit and of the first line of read-outs.
constexpr int kHeaderGap = 6;
constexpr int kHeaderEdge = 2;
constexpr int kUnitTop = 2;
constexpr int kReadoutTop = 5;

// Measures of a read-out leave out its padding, so that blanks alone cannot push a text onto
// another line.
QString WithoutTrailingBlanks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.left(end);
}

} // namespace

// Places the read-outs from left to right. A text that does not fit opens the next line and is
// tried again there; below the first line, a line's first text is accepted whatever its width,
// which ends the inner loop. With w = 400 and a unit 60 wide, the unit starts at min(320, 338) =
// 320, so first-line texts must end by 314. A text 100 wide due at x = 200 stays there while the
// one before it ends at 208 or less, moving right to keep the gap.
MapHeaderPlan PlanMapHeader(int w, QSize unitText, int readoutHeight, const std::vector<MapHeaderItem>& readouts)
{
    MapHeaderPlan plan;
    // Its usual place, w - 80, unless the text would run past the edge from there.
    const int unitLeft = std::max(0, std::min(w - 80, w - kHeaderEdge - unitText.width()));
    plan.unit = QRect(unitLeft, kUnitTop, unitText.width(), unitText.height());
    // Lines after the first start below the unit and the first line both.
    const int secondTop = std::max(kReadoutTop + readoutHeight, plan.unit.bottom() + 1);
    int line = 0;
    bool lineEmpty = true;
    int cursor = 0; // one past the right end of the line's last text
    for (const MapHeaderItem& item : readouts) {
        for (;;) {
            // On the first line a text starts at its own place; wrapped lines start at the place
            // of the first read-out, so they line up under it.
            const int from = line == 0 ? item.x : readouts.front().x;
            int left = lineEmpty ? from : std::max(from, cursor + kHeaderGap);
            const int limit = line == 0 ? plan.unit.left() - kHeaderGap : w - kHeaderEdge;
            const bool fits = left + item.width <= limit;
            if (fits || (line > 0 && lineEmpty)) {
                // Alone on a line and still too wide: as far left as keeps its end inside.
                if (!fits)
                    left = std::max(0, std::min(left, w - kHeaderEdge - item.width));
                const int top = line == 0 ? kReadoutTop : secondTop + (line - 1) * readoutHeight;
                plan.readouts.emplace_back(left, top, item.width, readoutHeight);
                cursor = left + item.width;
                lineEmpty = false;
                break;
            }
            ++line;
            lineEmpty = true;
            plan.oneLine = false;
        }
    }
    // The trailing blanks: as far as the room before the next text on the line, or the
    // line's end, reaches.
    for (size_t i = 0; i < plan.readouts.size(); ++i) {
        QRect& box = plan.readouts[i];
        // The top is enough to tell the first line, because later lines start at least one
        // read-out height lower.
        const bool firstLine = box.top() == kReadoutTop;
        int limit = firstLine ? plan.unit.left() - kHeaderGap : w - kHeaderEdge;
        if (i + 1 < plan.readouts.size() && plan.readouts[i + 1].top() == box.top())
            limit = plan.readouts[i + 1].left() - kHeaderGap;
        const int padded = std::max(readouts[i].padded, readouts[i].width);
        // The padding may widen a box but not narrow it. A text 50 wide, 80 with its blanks, and
        // with 60 free gets 60; with 40 free it keeps its 50.
        box.setWidth(std::max(box.width(), std::min(padded, limit - box.left())));
    }
    return plan;
}

CLocationMapView::CLocationMapView(IAcquisitionSession& session, QWidget* parent)
    : CKEMLocationView_Cube(session, parent)
{
    // Without tracking, Qt sends move events only while a button is held, and neither the tooltip
    // nor a circle just switched on would follow the pointer.
    setMouseTracking(true);
}

// Puts the view in its starting state: the graph widget first, then under the package lock a new
// surface, new geometry and the default velocity, and last a scene rebuilt from them. The old
// package is dropped before the surface it was made with is replaced.
void CLocationMapView::SetUpLocation()
{
    MakeGraphWidget();
    std::lock_guard lock(m_packageLock);
    m_paramFilter.SoundVelocity = 3.2f;
    m_package.reset();
    NewSurfaceLocked();
    m_geometry = std::make_unique<LocationGeometry>();
    ApplySurfaceLocked(SurfaceChange::SetUp);
    ApplyLocationParametersLocked();
    RebuildSceneLocked(SceneSize::Fit);
}

// Writes one Location element with the surface, background colour, sensors and filter. Without a
// parent or a surface it returns 0 and adds nothing. LoadSettings reads the same names, so a name
// changed here must change there too.
int CLocationMapView::SaveSettings(TiXmlElement* parent)
{
    std::lock_guard lock(m_packageLock);
    if (parent == nullptr || !HasSurfaceLocked())
        return 0;
    TiXmlElement* location = settings_xml::AddChild(parent, "Location");
    WriteSurfaceAttributes(location);
    settings_xml::SetInt(location, "ColorR", m_red);
    settings_xml::SetInt(location, "ColorG", m_green);
    settings_xml::SetInt(location, "ColorB", m_blue);
    WriteSurfaceSensors(location);
    m_paramFilter.WriteXml(location, "ParamFilter");
    return 1;
}

int CLocationMapView::LoadSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_packageLock);
    // The surface and geometry are made before the element is looked at, so the view has both even
    // when there are no settings to read.
    EnsureSurfaceLocked();
    if (m_geometry == nullptr)
        m_geometry = std::make_unique<LocationGeometry>();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr || !ReadSurfaceAttributes(location))
        return 0;
    settings_xml::GetInt(location, "ColorR", m_red);
    settings_xml::GetInt(location, "ColorG", m_green);
    settings_xml::GetInt(location, "ColorB", m_blue);
    if (m_graph != nullptr) {
        // The graph's lock is taken while the package lock is held. Code that needs both must take
        // them in this order, or two threads could block each other.
        std::lock_guard graphLock(m_graph->Lock);
        m_graph->SetBackground(m_red, m_green, m_blue);
    }
    ReadSurfaceSensors(location);
    m_paramFilter.ReadXml(location, "ParamFilter");
    // Applied after the sensors and the filter are read, since the location parameters and the
    // scene are rebuilt from the loaded values.
    ApplySurfaceLocked(SurfaceChange::Loaded);
    ApplyLocationParametersLocked();
    RebuildSceneLocked(SceneSize::Fit);
    return 0;
}

// Carries changed settings into an existing package. It returns 0 and changes nothing when the
// graph has no sensors yet, or there is no package or surface. The package's geometry is refreshed
// before the parameters are applied, and a non-zero code also rebuilds the scene. The repaint is
// asked for after the lock is released.
int CLocationMapView::ApplyLocationSettings(int code)
{
    {
        std::lock_guard lock(m_packageLock);
        if (!m_graphHasSensors || m_package == nullptr || !HasSurfaceLocked())
            return 0;
        m_package->ApplyGeometry();
        ApplySurfaceLocked(SurfaceChange::Refreshed);
        ApplyLocationParametersLocked();
        if (code != 0)
            RebuildSceneLocked(SceneSize::Fit);
    }
    update();
    return 1;
}

// A cluster is shown twice from two sets of coordinates: the graph gets its scene position, the
// point list its position in shown units. Without a graph the point is still listed, with id 0.
// The caller holds the package lock.
void CLocationMapView::ShowClusterLocked(const LocationCluster& c)
{
    const GraphPoint p = ScenePoint(c);
    const uint64_t id = m_graph != nullptr ? m_graph->AddEvent(static_cast<float>(p.X), static_cast<float>(p.Y),
                                                               static_cast<float>(p.Z))
                                           : 0;
    double shown[3] = {c.x, c.y, c.z};
    ToShownUnits(shown);
    AddPoint(id, shown[0], shown[1], shown[2]);
}

void CLocationMapView::ToExportUnits(LocatedEventRow& row) const
{
    double shown[3] = {row.x, row.y, row.z};
    ToShownUnits(shown);
    row.x = shown[0];
    row.y = shown[1];
    row.z = shown[2];
}

QPointF CLocationMapView::ShownPosition(const LocationCluster& c) const
{
    double shown[3] = {c.x, c.y, c.z};
    ToShownUnits(shown);
    return {shown[0], shown[1]};
}

QString CLocationMapView::TipOf(const LocationCluster& c) const
{
    const QPointF p = ShownPosition(c);
    return QString::asprintf("x: %.1f, y: %.1f", p.x(), p.y());
}

QString CLocationMapView::LatestCoordinates(const LocationCluster& latest) const
{
    const QPointF p = ShownPosition(latest);
    // Each value is padded to 8 characters, so 12.3 is followed by 4 blanks and the Y part keeps
    // its place as digits change. The blanks at the end are the ones LayOutHeader may trim.
    return QString::asprintf("X:%-8.1f Y:%-8.1f", p.x(), p.y());
}

void CLocationMapView::ShowMap(bool shown)
{
    m_mapShown = shown;
    // The scene takes no input while the map is shown.
    if (m_graphWidget != nullptr)
        m_graphWidget->setVisible(!shown);
    // The scene is rendered afresh when it comes back into sight; the map needs just the repaint
    // below.
    if (!shown)
        RequestRender();
    update();
}

// Switching the circle on also makes it follow the pointer until the left button is released;
// switching it off ends both.
void CLocationMapView::SetCircle(bool on, QPoint centre)
{
    m_circleOn = on;
    m_circleFollows = on;
    m_circleCentre = centre;
    update();
}

std::vector<QPointF> CLocationMapView::MapPoints(QSize size) const
{
    std::vector<QPointF> points;
    for (const LocationCluster& c : Clusters())
        points.push_back(MapPosition(c, size));
    return points;
}

QFont CLocationMapView::MapFont(QSize size, int extra, int weight)
{
    QFont font;
    // The size is worked out in tenths of a point with integer division. At 800 x 600, 600 / 8 =
    // 75 and 800 / 15 = 53, so the smaller plus an extra of 60 gives 113, a font of 11.3 points.
    font.setPointSizeF((std::min(size.height() / 8, size.width() / 15) + extra) / 10.0);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

std::vector<int32_t> CLocationMapView::LastEventChannels(const LocationCluster& cluster) const
{
    std::vector<int32_t> channels;
    std::lock_guard lock(m_packageLock);
    // A cluster without events must return here, because eventCount - 1 below would wrap round.
    if (m_package == nullptr || cluster.eventCount == 0)
        return channels;
    for (const LocateHit& hit : m_package->ClusterEventHits(cluster, cluster.eventCount - 1))
        channels.push_back(hit.channel);
    return channels;
}

// Builds the header's texts, fonts and boxes without drawing, so painting and the two query
// functions get the same layout. Without a latest cluster it holds the unit alone. PlanMapHeader
// is run at falling font scales until everything fits on one line; if none does, the plan and
// fonts of the last scale, 0.6, stand.
CLocationMapView::MapHeader CLocationMapView::LayOutHeader(QSize size, const LocationCluster* latest,
                                                           size_t clusters) const
{
    MapHeader header;
    header.unit = ui::str(UnitTextId());
    if (latest != nullptr) {
        QString channels = ui::str(603) + QStringLiteral(": ");
        for (int32_t ch : LastEventChannels(*latest))
            channels += QString::number(ch) + QLatin1Char(' ');
        header.readouts = {ui::str(225) + QStringLiteral(": %1          ").arg(clusters), channels + ChannelListTail(),
                           ui::str(224) + QStringLiteral(": ") + LatestCoordinates(*latest)};
    }
    const int w = size.width();
    // The usual left edges of the three read-outs, by index: at a width of 800 they are 50, 200
    // and 400. Another read-out would need a place here as well.
    const int places[] = {w / 16, w / 4, w / 2};
    // At the map's own sizes when everything fits beside the unit, else a step smaller;
    // at the smallest step the read-outs go on below.
    for (const double scale : {1.0, 0.9, 0.8, 0.7, 0.6}) {
        // The fonts are made anew for each scale. Scaling those of the previous pass would
        // multiply the factors, 0.9 * 0.8 giving 0.72 instead of 0.8.
        header.unitFont = MapFont(size, 60, 600);
        header.readoutFont = ReadoutFont(size);
        header.unitFont.setPointSizeF(header.unitFont.pointSizeF() * scale);
        header.readoutFont.setPointSizeF(header.readoutFont.pointSizeF() * scale);
        const QFontMetrics unitMetrics(header.unitFont, this);
        const QFontMetrics readoutMetrics(header.readoutFont, this);
        std::vector<MapHeaderItem> items;
        // Two widths go to the planner: the one without trailing blanks decides whether a text
        // fits, the full one how far its box may grow.
        for (size_t i = 0; i < header.readouts.size(); ++i)
            items.push_back({places[i], readoutMetrics.horizontalAdvance(WithoutTrailingBlanks(header.readouts[i])),
                             readoutMetrics.horizontalAdvance(header.readouts[i])});
        header.plan = PlanMapHeader(w, QSize(unitMetrics.horizontalAdvance(header.unit), unitMetrics.height()),
                                    readoutMetrics.height(), items);
        if (header.plan.oneLine)
            break;
    }
    // Each read-out keeps the blanks its box has room for.
    const QFontMetrics readoutMetrics(header.readoutFont, this);
    for (size_t i = 0; i < header.readouts.size(); ++i) {
        QString& text = header.readouts[i];
        QRect& box = header.plan.readouts[i];
        // The loop stops at the first character that is not a blank, so a text too wide for its
        // box loses padding but no content.
        while (text.endsWith(QLatin1Char(' ')) && readoutMetrics.horizontalAdvance(text) > box.width())
            text.chop(1);
        box.setWidth(readoutMetrics.horizontalAdvance(text));
    }
    return header;
}

void CLocationMapView::DrawHeader(QPainter& painter, const MapHeader& header) const
{
    painter.setFont(header.unitFont);
    painter.setPen(Qt::black);
    // drawText takes the baseline while the plan holds top edges, so the font's ascent is added.
    painter.drawText(header.plan.unit.left(), header.plan.unit.top() + painter.fontMetrics().ascent(), header.unit);
    painter.setFont(header.readoutFont);
    // Opaque mode paints grey behind the whole text, its trailing blanks included, so a read-out's
    // padding shows as part of its bar. The mode is set back afterwards because the circle is
    // drawn with the same painter.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QColor(192, 192, 192));
    painter.setPen(QColor(0, 0, 255));
    const int ascent = painter.fontMetrics().ascent();
    for (size_t i = 0; i < header.readouts.size(); ++i)
        painter.drawText(header.plan.readouts[i].left(), header.plan.readouts[i].top() + ascent, header.readouts[i]);
    painter.setBackgroundMode(Qt::TransparentMode);
}

// The count and the cluster are read under one lock, so they belong together. The cluster is
// returned as a copy, which stays usable after the lock is released.
std::optional<LocationCluster> CLocationMapView::NewestCluster(size_t& count) const
{
    std::lock_guard lock(m_packageLock);
    count = m_package != nullptr ? m_package->ClusterCount() : 0;
    if (count == 0)
        return std::nullopt;
    return m_package->Cluster(count - 1);
}

// Brings the dot layer up to date and returns the newest cluster with the count it belongs to.
// Clusters the layer already holds are skipped: with 5000 dots and 5003 clusters, three positions
// are worked out. A different list id, size or scale makes the old dots wrong, so the layer is
// emptied and refilled from the first cluster.
std::optional<LocationCluster> CLocationMapView::PlaceNewPoints(QSize size, size_t& count)
{
    std::vector<QPointF> placed;
    std::optional<LocationCluster> newest;
    {
        std::lock_guard lock(m_packageLock);
        const uint64_t list = m_package != nullptr ? m_package->LocatedListId() : 0;
        count = m_package != nullptr ? m_package->ClusterCount() : 0;
        std::vector<double> scale = MapScaleLocked();
        if (list != m_dotsList || size != m_dots.Size() || scale != m_dotsScale) {
            m_dots.Reset(size);
            m_dotsList = list;
            m_dotsScale = std::move(scale);
        }
        // Only the positions are worked out under the lock; they are drawn after it.
        placed.reserve(count - m_dots.Count());
        for (size_t i = m_dots.Count(); i < count; ++i)
            placed.push_back(MapPosition(m_package->Cluster(i), size));
        if (count > 0)
            newest = m_package->Cluster(count - 1);
    }
    // The dots go in cluster order, so a dot's index is its cluster's index; mouseMoveEvent
    // depends on that.
    m_dots.Add(placed);
    return newest;
}

std::vector<QRect> CLocationMapView::MapHeaderBoxes(QSize size) const
{
    size_t count = 0;
    const std::optional<LocationCluster> newest = NewestCluster(count);
    const MapHeader header = LayOutHeader(size, newest ? &*newest : nullptr, count);
    // The unit comes first, then the read-outs in order. MapHeaderTexts uses the same order, so
    // box i belongs to text i while no cluster arrives between the calls.
    std::vector<QRect> boxes = {header.plan.unit};
    boxes.insert(boxes.end(), header.plan.readouts.begin(), header.plan.readouts.end());
    return boxes;
}

std::vector<QString> CLocationMapView::MapHeaderTexts(QSize size) const
{
    size_t count = 0;
    const std::optional<LocationCluster> newest = NewestCluster(count);
    const MapHeader header = LayOutHeader(size, newest ? &*newest : nullptr, count);
    std::vector<QString> texts = {header.unit};
    texts.insert(texts.end(), header.readouts.begin(), header.readouts.end());
    return texts;
}

// Paints from the bottom up: white ground, map base, dots, header, circle. PlaceNewPoints must run
// before the layer is drawn, or the newest clusters would be missing from it while the header
// already counts them.
void CLocationMapView::PaintMap(QPainter& painter, QSize size)
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    DrawMapBase(painter, size);
    size_t count = 0;
    const std::optional<LocationCluster> newest = PlaceNewPoints(size, count);
    painter.drawImage(0, 0, m_dots.Layer());
    DrawHeader(painter, LayOutHeader(size, newest ? &*newest : nullptr, count));
    if (m_circleOn)
        DrawCircle(painter, size);
}

void CLocationMapView::OnClustersAdded()
{
    // The repaint is handed to ui::post instead of being asked for here. While the scene is shown,
    // the map is not painted and needs none.
    if (m_mapShown)
        ui::post(this, [this] { update(); });
}

void CLocationMapView::paintEvent(QPaintEvent* event)
{
    if (!m_mapShown) {
        CKEMLocationView_Cube::paintEvent(event);
        return;
    }
    QPainter painter(this);
    PaintMap(painter, size());
}

void CLocationMapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton && ContextMenuEnabled()) {
        OnContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_tipText.clear();
        // A press picks up a circle that was put down, so it moves with the pointer again until
        // the button is released.
        if (m_circleOn)
            m_circleFollows = true;
    }
    CKEMLocationView_Cube::mousePressEvent(event);
}

void CLocationMapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (m_mapShown && m_circleOn && m_circleFollows) {
        m_circleCentre = at;
        update();
    }
    if (m_mapShown) {
        m_tipText.clear();
        size_t count = 0;
        // The layer is brought up to date before the search, so clusters added since the last
        // paint can be found as well.
        PlaceNewPoints(size(), count);
        // The index found is used to fetch the cluster under the lock; the tip text is made from
        // the copy after the lock is released.
        if (const std::optional<size_t> first = m_dots.FirstAt(at)) {
            std::optional<LocationCluster> under;
            {
                std::lock_guard lock(m_packageLock);
                // The list the points were taken from, unless the view was cleared meanwhile.
                if (m_package != nullptr && m_package->LocatedListId() == m_dotsList &&
                    *first < m_package->ClusterCount())
                    under = m_package->Cluster(*first);
            }
            if (under)
                m_tipText = TipOf(*under);
        }
        setToolTip(m_tipText);
        // Setting an empty tooltip does not take away one already on screen, so it is hidden
        // explicitly.
        if (m_tipText.isEmpty())
            QToolTip::hideText();
    }
    CKEMLocationView_Cube::mouseMoveEvent(event);
}

void CLocationMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_circleOn && m_circleFollows) {
        // The circle is put down here: it stays visible at this spot, and releasing again without
        // a new press selects nothing.
        m_circleFollows = false;
        m_circleCentre = event->position().toPoint();
        // Chosen in place: a long test's clusters are not copied for it.
        std::vector<size_t> selected;
        {
            std::lock_guard lock(m_packageLock);
            const size_t count = m_package != nullptr ? m_package->ClusterCount() : 0;
            for (size_t i = 0; i < count; ++i)
                if (InCircle(MapPosition(m_package->Cluster(i), size()), size()))
                    selected.push_back(i);
        }
        // Called after the package lock is released, with indices into the cluster list as it
        // stood during the selection.
        RaiseLocatedClusters(selected);
        update();
    }
    CKEMLocationView_Cube::mouseReleaseEvent(event);
}

void CLocationMapView::OnContextMenu(QPoint globalPos)
{
    // Read once before the menu opens; it decides which entries are enabled and is tested again
    // when the calibration entry is chosen.
    bool hasClusters = false;
    {
        std::lock_guard lock(m_packageLock);
        hasClusters = m_package != nullptr && m_package->ClusterCount() > 0;
    }
    // A non-zero driver state counts as sampling, during which the coordinates entry is greyed.
    const bool sampling = Session().Driver().State != 0;
    std::vector<ui::MenuItem> items = {
        ui::MenuItem(kViewParams, ui::str(345), m_circleOn, hasClusters),
        ui::MenuItem(kExportTable, ui::str(326), false, hasClusters),
        ui::MenuItem::separator(),
    };
    if (ListsSelectedPointEntry())
        items.emplace_back(kCalibrateSelected, ui::str(346), false, false);
    items.emplace_back(kCalibrateMaximum, ui::str(347), false, hasClusters && OffersMaxAmplitudeCalibration());
    items.push_back(ui::MenuItem::separator());
    items.emplace_back(kMapShown, ui::str(435), m_mapShown, true);
    items.push_back(ui::MenuItem::submenu(ui::L("色彩...", "Color..."),
                                          {ui::MenuItem(kBackgroundColor, ui::L("修改背景色彩", "Background Color"))}));
    items.emplace_back(kViewCoordinates, ui::str(650), false, !sampling);

    // A result that matches no case, such as a menu closed without a choice, falls to default and
    // changes nothing.
    switch (ui::host().popupMenu(items, globalPos)) {
    case kViewParams:
        // On the map the circle picks the clusters; over the scene every cluster is listed.
        if (m_mapShown)
            SetCircle(!m_circleOn, mapFromGlobal(globalPos));
        else
            RaiseAllLocatedClusters();
        break;
    case kExportTable:
        ExportLocatedEvents();
        break;
    case kCalibrateMaximum:
        if (hasClusters && OffersMaxAmplitudeCalibration())
            CalibrateWithMaxAmplitudePoint();
        break;
    case kMapShown:
        ShowMap(!m_mapShown);
        break;
    case kViewCoordinates:
        // The graph's own title names the nodes window; without a graph the view's text resource
        // takes its place.
        ShowLocationNodes(m_graph != nullptr ? QString::fromStdString(m_graph->GetTitle()) : ui::str(GraphNameId()));
        break;
    case kBackgroundColor:
        ChooseBackgroundColor();
        break;
    default:
        break;
    }
}
