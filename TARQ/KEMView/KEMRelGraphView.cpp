/*
 * Feeds new hits to the histogram and paints it with its own axes and titles. Poll runs on the
 * polling thread, fetches a batch into m_batch, adds it to m_draw and posts a repaint, while
 * paintEvent asks m_draw for segments and draws them over the axes. Layout files and option
 * records change the same m_draw fields, and the axis names are looked up again from the chosen
 * types. The destructor must end polling before the members go.
 */
#include "KEMView/KEMRelGraphView.h"

#include <QPainter>

#include <tinyxml.h>

#include <cmath>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Res.h"

namespace {

QColor FromColorRef(uint32_t c)
{
    // The red byte is the lowest: 0x0000FF is red and 0xFF0000 is blue. The top byte is ignored.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

bool ValidType(int type)
{
    // Guards the index into the descriptor table, and is used both for lookups and to accept
    // option records.
    return type >= 0 && type < kParamDescriptorCount;
}

} // namespace

CKEMRelGraphView::CKEMRelGraphView(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    m_xName = Name(m_draw.XType, false);
    m_yName = Name(m_draw.YType, true);
    SetPollInterval(1000);
    // The hits stored after the last poll of a run still come once the driver has stopped.
    EnableFetch(true);
}

CKEMRelGraphView::~CKEMRelGraphView()
{
    // Poll uses m_batch and m_draw, so the thread has to end before they are destroyed.
    StopPolling();
}

void CKEMRelGraphView::Poll()
{
    // A false result ends this round before anything is fetched.
    if (!PollSleep())
        return;
    // Every batch is taken: records the fetch finds unusable are passed over, so the view
    // always moves on.
    if (!FetchNewHits(m_batch, kMaxHitsPerPoll) || m_batch.empty())
        return;
    m_draw.AddHits(m_batch.data(), m_batch.size());
    // update() belongs to the GUI thread, so it is posted from here, not called.
    ui::post(this, [this] { update(); });
}

void CKEMRelGraphView::Reset(int code)
{
    // Only code 1 drops the sums. Types, channel and ranges are kept, and the next sample builds a
    // new table.
    if (code == 1)
        m_draw.FreeBins();
}

QString CKEMRelGraphView::Name(int type, bool caption) const
{
    // A type outside the table gives an empty name instead of an out-of-range read.
    if (!ValidType(type))
        return {};
    const ParamDescriptor& d = g_ParamDescriptors[static_cast<size_t>(type)];
    return QString::fromStdString(caption ? d.caption : d.name);
}

int CKEMRelGraphView::LoadSettings(TiXmlElement* element)
{
    // Without an element or its Param child nothing is changed and 0 is returned.
    TiXmlElement* param = element != nullptr ? element->FirstChildElement("Param") : nullptr;
    if (param == nullptr)
        return 0;
    // QueryIntAttribute leaves its target alone when the attribute is missing, so absent settings
    // keep their current values.
    param->QueryIntAttribute("XValueType", &m_draw.XType);
    param->QueryIntAttribute("YValueType", &m_draw.YType);
    if (m_draw.XType < 0 || m_draw.XType > 23 || m_draw.YType < 0 || m_draw.YType > 23)
        return 0;
    // Names are looked up from the types. The XName and YName that SaveSettings writes are not
    // read back.
    m_xName = Name(m_draw.XType, false);
    m_yName = Name(m_draw.YType, false);
    param->QueryIntAttribute("LineStyle", &m_draw.LineStyle);
    param->QueryIntAttribute("ChannelId", &m_draw.Channel);
    param->QueryIntAttribute("StatStyle", &m_draw.StatStyle);
    // The colour passes through a signed int because the XML call needs one, and it is taken over
    // only when the attribute was read successfully.
    int back = static_cast<int>(m_backColor);
    if (param->QueryIntAttribute("BackColor", &back) == TIXML_SUCCESS)
        m_backColor = static_cast<uint32_t>(back);
    update();
    return 1;
}

int CKEMRelGraphView::SaveSettings(TiXmlElement* element)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("XValueType", m_draw.XType);
    param.SetAttribute("YValueType", m_draw.YType);
    param.SetAttribute("XName", m_xName.toStdString());
    param.SetAttribute("YName", m_yName.toStdString());
    param.SetAttribute("LineStyle", m_draw.LineStyle);
    param.SetAttribute("ChannelId", m_draw.Channel);
    param.SetAttribute("StatStyle", m_draw.StatStyle);
    param.SetAttribute("BackColor", static_cast<int>(m_backColor));
    // InsertEndChild stores a copy, so the local element may go out of scope.
    element->InsertEndChild(param);
    return 1;
}

int CKEMRelGraphView::SetOptions(const int32_t* options, int code)
{
    if (options == nullptr)
        return 1;
    // The code decides how the record is read. For code 1 only the first word counts, as the
    // background colour. In the ordinary case the first five words are taken in the order
    // GetOptions writes them, and its sixth, the background, is not.
    if (code == 1) {
        m_backColor = static_cast<uint32_t>(options[0]);
    } else if (code == kOptionsTakeUpSettings) {
        // The option sheets send an empty record: there is nothing new to take, and this
        // graph has no filter to take up again.
    } else if (ValidType(options[0]) && ValidType(options[1])) {
        // Types outside the descriptor table would name nothing: the record is left alone.
        m_draw.XType = options[0];
        m_draw.YType = options[1];
        m_draw.LineStyle = options[2];
        m_draw.Channel = options[3];
        m_draw.StatStyle = options[4];
        m_xName = Name(m_draw.XType, false);
        m_yName = Name(m_draw.YType, true);
    }
    update();
    return 1;
}

int CKEMRelGraphView::GetOptions(int32_t* options, int& which)
{
    (void)which;
    // The caller's array must have room for kOptionWords values, as there is no length to check.
    options[0] = m_draw.XType;
    options[1] = m_draw.YType;
    options[2] = m_draw.LineStyle;
    options[3] = m_draw.Channel;
    options[4] = m_draw.StatStyle;
    options[5] = static_cast<int32_t>(m_backColor);
    return 1;
}

QString CKEMRelGraphView::GraphTitle() const
{
    const QString& x = m_xName;
    const QString& y = m_yName;
    const QString graph = QStringLiteral("相关图");
    // Type 2 is the channel itself. With it on either axis the channel note at the end is left
    // out.
    if (m_draw.XType == 2 || m_draw.YType == 2)
        return QStringLiteral("  %1 <--> %2 %3").arg(x, y, graph);
    if (m_draw.Channel == 0)
        return QStringLiteral("%1 <--> %2  %3 (%4)").arg(x, y, graph, QStringLiteral("所有通道"));
    // The first arg call fills %1 to %4 together, which leaves %5 for the channel number.
    return QStringLiteral("%1 <--> %2  %3 (%4 %5)").arg(x, y, graph, QStringLiteral("通道")).arg(m_draw.Channel);
}

QString CKEMRelGraphView::YTitle() const
{
    // The same exponent divides the tick labels in paintEvent, so title and labels agree: a span
    // of 40000 adds 10^3 here and the top label reads 40.
    const int e = m_draw.YExponent();
    // Kept in a variable so that the pointer from constData stays valid while the text is
    // formatted.
    const QByteArray name = m_yName.toUtf8();
    return e > 0 ? ui::fmt("Y: %s *  10^%d", name.constData(), e) : ui::fmt("Y: %s ", name.constData());
}

void CKEMRelGraphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), FromColorRef(m_backColor));
    const CKEMRelGraphDraw::Frame f = CKEMRelGraphDraw::FrameOf(0, 0, width(), height());
    // A window too small for the margins shows only the background, and the divisions by the frame
    // size below are not reached.
    if (f.Width <= 0 || f.Height <= 0)
        return;
    // The data first: their pass may widen the Y range the axes then show.
    const std::vector<CKEMRelGraphDraw::Segment> lines = m_draw.DataLines(f);

    QFont font = painter.font();
    // The font grows with the plot: for a 720 by 500 frame the smaller term is 48, which gives
    // 10.8 points.
    font.setPointSizeF((std::min(f.Height / 8, f.Width / 15) + 60) / 10.0);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QColor ink(0, 64, 128);
    const int xSpan = m_draw.XMax - m_draw.XMin;
    const int ySpan = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(m_draw.YMax) - m_draw.YMin, INT32_MAX));
    // Spans below 10 get one tick per unit, and at least 1 keeps the divisions by nx and ny from
    // dividing by zero.
    const int nx = xSpan >= 10 ? CKEMRelGraphDraw::TickCount(xSpan) : std::max(xSpan, 1);
    const int ny = ySpan >= 10 ? CKEMRelGraphDraw::TickCount(ySpan) : std::max(ySpan, 1);
    const int e = m_draw.YExponent();
    painter.setPen(QPen(ink, 2));
    painter.drawText(QPointF(0.15 * f.Width, 0.04 * f.Height + painter.fontMetrics().ascent()), YTitle());
    painter.drawText(QPointF(0.95 * f.Width, f.Y0 + 30 + painter.fontMetrics().ascent()), QStringLiteral("X: ") + m_xName);
    const QString title = GraphTitle();
    const int titleWidth = painter.fontMetrics().horizontalAdvance(title);
    // A title at least 80 percent of the plot's width starts near the left edge, and a shorter one
    // is centred: 200 pixels in a width of 720 start at 260.
    const int titleLeft = titleWidth >= 0.8 * f.Width ? static_cast<int>(0.1 * f.Width) : f.Width / 2 - titleWidth / 2;
    painter.drawText(QPoint(titleLeft, f.Y0 + 30 + painter.fontMetrics().ascent()), title);

    painter.setPen(QPen(QColor(0, 0, 255), 2));
    const double divisor = std::pow(10.0, e);
    int top = f.Y0;
    for (int i = 0; i <= ny; ++i) {
        // Multiplying before dividing spreads the rounding over the ticks, so the last one lands
        // exactly on the frame's top. With 7 steps over 500 pixels, tick 3 is 214 above the axis.
        const int y = f.Y0 - i * f.Height / ny;
        top = y;
        painter.drawLine(f.X0, y, f.X0 + 5, y);
        painter.drawText(QPoint(f.X0 - 40, y + 5),
                         ui::fmt("%.0f", (m_draw.YMin + i * (static_cast<double>(ySpan) / ny)) / divisor));
    }
    // The axis runs 10 pixels past the last tick, and the arrow drawn later is placed from the
    // same top.
    painter.drawLine(f.X0, f.Y0, f.X0, top - 10);
    int right = f.X0;
    for (int j = 0; j <= nx; ++j) {
        const int x = f.X0 + j * f.Width / nx;
        right = x;
        painter.drawLine(x, f.Y0, x, f.Y0 + 5);
        painter.drawText(QPoint(x - 5, f.Y0 + 10 + painter.fontMetrics().ascent()),
                         ui::fmt("%.f", m_draw.XMin + j * (static_cast<double>(xSpan) / nx)));
    }
    painter.drawLine(f.X0, f.Y0, right + 5, f.Y0);
    painter.setPen(ink);
    painter.drawText(QPoint(right + 5, f.Y0 + painter.fontMetrics().ascent() / 2), QStringLiteral(">"));
    painter.drawText(QRect(f.X0 - 20, top - 23 - painter.fontMetrics().height(), 40, painter.fontMetrics().height()),
                     Qt::AlignCenter, QStringLiteral("↑"));
    painter.drawText(QPoint(f.X0 - 30, f.Y0 + 30 + painter.fontMetrics().ascent()), QStringLiteral("原点O"));

    // The data are drawn last and so lie over the axes. The polyline uses a thinner pen than the
    // stems.
    painter.setPen(QPen(QColor(255, 0, 0), m_draw.LineStyle == 1 ? 1 : 2));
    for (const auto& l : lines)
        painter.drawLine(l.X1, l.Y1, l.X2, l.Y2);
}

int RegisterLegacyRelGraphViewClass()
{
    return RegisterViewClass<CKEMRelGraphView>(CKEMRelGraphView::kClassName, CKEMView::kClassName);
}
