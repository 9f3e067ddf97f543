/*
 * Holds the chart's series and lays out and paints them through an abstract canvas. Draw works
 * from the outside in: margins, title, legend, one y axis per series, the shared x axis, and last
 * the data, since each step fixes the space left for the next. On the way it fills a draw record
 * per series with the scales, in value units per pixel, and the plot box. The plot methods turn
 * values into pixels with that record, and DrawValueReadout later uses it the other way round, so
 * a read-out needs an earlier Draw. Pixel y grows downwards, so larger values have smaller y.
 */
#include "Chart/ScChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace SIMPLE_CHART {

namespace {

constexpr COLORREF kBlack = 0x000000;
// Draw leaves out a series whose y scale is below this, and the read-out one whose x span is
// within it, which also keeps them from dividing by a scale near zero.
constexpr double kScaleEpsilon = 1e-7;

int Trunc(double v)
{
    return CScChart::TruncToInt(v);
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    while (*text != 0)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*text++)));
    return wide;
}

} // namespace

CScChart::CScChart()
{
    // PlotLine takes this capacity as its limit and never grows the buffer, so the reserve decides
    // how many line points can be drawn.
    m_lineBuffer.reserve(kMaxPoints);
}

CScChart::~CScChart() = default;

int CScChart::AddSeries(int style, COLORREF color, const wchar_t* name, int xIsReal, int yIsReal)
{
    Entry entry;
    // The series lives on the heap, so a pointer got from Series stays valid when m_series grows.
    // RemoveAllSeries ends its life.
    entry.series = std::make_unique<CScSeries>();
    entry.series->Style = style;
    entry.series->Color = color;
    entry.series->Name = name != nullptr ? name : L"";
    entry.series->XIsReal = xIsReal;
    entry.series->YIsReal = yIsReal;
    m_series.push_back(std::move(entry));
    return static_cast<int>(m_series.size()) - 1;
}

void CScChart::RemoveAllSeries()
{
    m_series.clear();
}

CScSeries* CScChart::Series(int index)
{
    return index >= 0 && index < SeriesCount() ? m_series[static_cast<size_t>(index)].series.get() : nullptr;
}

const CScSeries* CScChart::Series(int index) const
{
    return index >= 0 && index < SeriesCount() ? m_series[static_cast<size_t>(index)].series.get() : nullptr;
}

// Unlike the series, the record sits inside the vector's element, so a later AddSeries can move it
// and leave this pointer dangling. An index out of range gives null.
const SeriesDrawRecord* CScChart::DrawRecord(int index) const
{
    return index >= 0 && index < SeriesCount() ? &m_series[static_cast<size_t>(index)].record : nullptr;
}

// Null keeps the present title, while an empty text removes it from the next drawing.
void CScChart::SetTitle(const wchar_t* title)
{
    if (title != nullptr)
        m_title = title;
}

void CScChart::Draw(IChartCanvas& canvas, const ChartRect& rect)
{
    if (m_series.empty())
        return;
    m_frame = rect;
    // The read-out follows the records of the last drawing: they start empty, also for a
    // drawing that has no room for its axes.
    for (Entry& e : m_series)
        e.record = SeriesDrawRecord{};
    if (m_charW == 0) {
        const ChartSize size = canvas.CharSize();
        // Zero stands for not yet measured, and both sizes serve as divisors for the tick
        // intervals below, hence the minimum of 1.
        m_charW = std::max(1, size.cx);
        m_charH = std::max(1, size.cy);
    }
    // The size measured at the first drawing makes the fonts of every drawing.
    canvas.MakeFonts(m_charH);
    const int w = m_charW;
    const int h = m_charH;

    std::vector<Entry*> plotOrder;
    // Bars go first, then markers, then lines, so that lines end up on top. A series of another
    // style still gets its axis but is not plotted.
    for (int style : {0, 2, 1}) {
        for (Entry& e : m_series) {
            if (e.series->Style == style)
                plotOrder.push_back(&e);
        }
    }

    ChartRect area = rect;
    // With a character height of 16 the margin is 12 pixels at the left, top and right and 6 at
    // the bottom.
    const int margin = Trunc(0.8 * h);
    area.left += margin;
    area.top += margin;
    area.right -= margin;
    area.bottom -= margin / 2;
    if (area.IsEmpty())
        return;

    // The title's band is set aside even when there is no title. For h = 16 and an area bottom of
    // 300 it starts at 275, and the plot ends at 258, 17 pixels higher, to leave room for the x
    // labels.
    const int bandTop = area.bottom - Trunc(1.6 * h);
    if (!m_title.empty() && bandTop > area.top)
        canvas.Text(ChartFont::Title, m_title, {area.left, bandTop, area.right, area.bottom}, AlignHCenter, kBlack);
    const int plotBottom = bandTop - Trunc(1.1 * h);

    // Must come before the axes: DrawLegend moves area.right to the left by the room it takes.
    if (m_series.size() >= 2)
        DrawLegend(canvas, area, plotBottom);

    // The x range comes from the data of all series and the limits of the first.
    bool anyPoint = false;
    double xMin = 0;
    double xMax = 5;
    for (const Entry& e : m_series) {
        const CScSeries& s = *e.series;
        if (s.Count() == 0)
            continue;
        // The first and last values are the extremes because the series keeps its points in
        // ascending x.
        const double first = s.XValues().front();
        const double last = s.XValues().back();
        xMin = anyPoint ? std::min(xMin, first) : first;
        xMax = anyPoint ? std::max(xMax, last) : last;
        anyPoint = true;
    }
    const CScSeries& lead = *m_series.front().series;
    if (lead.HasLimitXMin()) {
        // The limit replaces the data's minimum, but the maximum is only ever lowered. If nothing
        // is left between them, five units are shown: a minimum of 10 with data ending at 7 gives
        // 10 to 15.
        xMin = lead.XLimitMin;
        if (xMax > lead.XLimitMax)
            xMax = lead.XLimitMax;
        if (!(xMin < xMax))
            xMax = xMin + 5;
    }

    const int plotHeight = plotBottom - area.top;
    if (plotHeight <= 0)
        return;
    // One interval for every three character heights, at least one: 240 pixels at h = 16 give 240
    // / 48 = 5.
    const int yIntervals = 3 * h < plotHeight ? plotHeight / (3 * h) : 1;

    // Y axes side by side from the left edge; a series whose axis does not fit is not plotted.
    int left = area.left;
    int lastAxis = area.left;
    bool axesFit = true;
    std::vector<double> realTicks;
    std::vector<long long> intTicks;
    std::vector<double> ticks;
    std::vector<std::wstring> labels;
    for (size_t i = 0; i < m_series.size(); ++i) {
        Entry& e = m_series[i];
        if (!axesFit)
            continue;
        const CScSeries& s = *e.series;
        // Without a limit the axis starts at 0, not at the smallest value. The top is the largest
        // value seen, lowered to the limit if one is set; when all values are negative it falls
        // below 0 and becomes 5.
        const double yMin = s.HasLimitYMin() ? s.YLimitMin : 0.0;
        double yMax = 5;
        if (s.Count() > 0) {
            yMax = s.YMaxSeen;
            if (s.HasLimitYMax() && s.YLimitMax < yMax)
                yMax = s.YLimitMax;
        }
        if (!(yMin < yMax))
            yMax = yMin + 5;

        ticks.clear();
        labels.clear();
        if (s.YIsReal) {
            MakeRealTicks(yMin, yMax, yIntervals, realTicks);
            for (double t : realTicks) {
                ticks.push_back(t);
                labels.push_back(RealLabel(t));
            }
        } else {
            MakeIntTicks(Trunc(yMin), Trunc(yMax), yIntervals, intTicks);
            for (long long t : intTicks) {
                ticks.push_back(static_cast<double>(t));
                labels.push_back(IntLabel(static_cast<double>(t)));
            }
        }
        const double firstTick = ticks.front();
        const double lastTick = ticks.back();
        SeriesDrawRecord record;
        record.YMin = yMin;
        record.YMax = s.HasLimitYMax() ? lastTick : yMax;
        // Value units per pixel, spread over the ticks and not the data: ticks from 0 to 100 on
        // 200 pixels give 0.5, so the value 40 lies 80 pixels above the plot's bottom. The early
        // return above keeps plotHeight from being zero.
        record.YScale = (lastTick - firstTick) / plotHeight;

        // The label column is as wide as the label of the last, largest tick, with room added for
        // the gap and the tick mark, and never narrower than two characters.
        int axisX = left + std::max(2 * w, canvas.TextWidth(ChartFont::Normal, labels.back()) + Trunc(1.2 * w));
        if (axisX > area.right) {
            axesFit = false;
            continue;
        }
        e.record = record;
        // A lone series has no legend, so its name is written upwards beside the axis, which moves
        // right to make room.
        if (m_series.size() == 1) {
            axisX += Trunc(1.1 * h);
            canvas.Text(ChartFont::Vertical, s.Name, {left, area.top, axisX, plotBottom}, AlignLeft, s.Color);
        }
        const int labelRight = Trunc(axisX - 0.8 * w);
        const int tickLeft = Trunc(axisX - 0.4 * w);
        int previousY = 0;
        for (size_t t = 0; t < ticks.size(); ++t) {
            const int y = plotBottom - Trunc((ticks[t] - firstTick) / record.YScale);
            canvas.Line({axisX, y}, {tickLeft, y}, s.Color, 1);
            // Compares neighbouring ticks, as previousY moves on even when no label is drawn. At h
            // = 16, ticks 20 pixels apart are all labelled, but of ticks 10 pixels apart only the
            // first is.
            if (t == 0 || previousY - y > h)
                Label(canvas, labels[t], {left, y - h, labelRight, y + h}, AlignRight, s.Color);
            previousY = y;
        }
        canvas.Line({axisX, plotBottom}, {axisX, area.top}, s.Color, 1);
        // The rightmost axis becomes the plot's left edge; the next axis starts a small gap
        // further right.
        lastAxis = axisX;
        left = axisX + (i + 1 < m_series.size() ? Trunc(0.4 * w) : 0);
    }

    const ChartRect plot{lastAxis, area.top, area.right, plotBottom};
    if (plot.IsEmpty())
        return;

    // The shared x axis, with the first series' number format and x labels.
    const int xIntervals = (area.right - lastAxis) / (8 * w);
    ticks.clear();
    labels.clear();
    if (lead.XIsReal) {
        // Cutting off the fraction makes the axis start at a whole number: a minimum of 0.5 puts
        // the first tick at 0.
        MakeRealTicks(std::trunc(xMin), std::trunc(xMax), xIntervals, realTicks);
        for (double t : realTicks) {
            ticks.push_back(t);
            labels.push_back(RealLabel(t));
        }
    } else {
        MakeIntTicks(Trunc(xMin), Trunc(xMax), xIntervals, intTicks);
        for (long long t : intTicks) {
            ticks.push_back(static_cast<double>(t));
            labels.push_back(IntLabel(static_cast<double>(t)));
        }
    }
    // Once the first series has any x label, the numbers are gone: a tick without an entry stays
    // blank. The look-up is by exact value, so a label set for 3 shows only if a tick falls on 3.
    if (!lead.XLabels.empty()) {
        for (size_t t = 0; t < ticks.size(); ++t) {
            const auto found = lead.XLabels.find(ticks[t]);
            labels[t] = found != lead.XLabels.end() ? found->second : std::wstring();
        }
    }
    const double axisXMin = ticks.front();
    const double axisXMax = ticks.back();
    // The divisor is not zero, because an empty plot has already returned. The last tick can lie
    // beyond the data, and the scale covers it.
    const double xScale = (axisXMax - axisXMin) / (area.right - lastAxis);
    canvas.Line({lastAxis, plotBottom}, {area.right, plotBottom}, kBlack, 1);
    const int labelBottom = plotBottom + 7 * h / 5; // in integers, as 1.4 * 45 is 62.99...
    int previousX = 0;
    // Labels are drawn whole, so one that would run into the label before it is left out,
    // with a character's room between two.
    int labelsEnd = std::numeric_limits<int>::min();
    // Before the first label there is nothing to keep clear of, so the starting value passes
    // unchanged and cannot hold a label back.
    const auto after = [&labelsEnd, w] { return labelsEnd == std::numeric_limits<int>::min() ? labelsEnd : labelsEnd + w; };
    for (size_t t = 0; t < ticks.size(); ++t) {
        const int x = Trunc((ticks[t] - axisXMin) / xScale) + lastAxis;
        canvas.Line({x, plotBottom}, {x, plotBottom - w}, kBlack, 1);
        const int n = static_cast<int>(labels[t].size());
        int end = labelsEnd;
        // The first label is centred on its tick and the last one ends at its tick. Those between
        // are tried only when the tick before is more than five character widths away, and Label
        // may still refuse them.
        if (t == 0) {
            end = Label(canvas, labels[t], {x - 5 * w, plotBottom, x + 5 * w, labelBottom}, AlignHCenter, kBlack, after());
        } else if (t + 1 == ticks.size()) {
            end = Label(canvas, labels[t], {x - n * h, plotBottom, x, labelBottom}, AlignRight, kBlack, after());
        } else if (x - previousX > 5 * w) {
            end = Label(canvas, labels[t], {x - n * h, plotBottom, x + n * h, labelBottom}, AlignHCenter, kBlack, after());
        }
        // Label hands back the limit it was given when it draws nothing. Storing that would push
        // the limit on with each refusal: with w = 8 and a label ending at 100, a refused one
        // returns 108, and the next would have to start at 116.
        if (end != after())
            labelsEnd = end;
        previousX = x;
    }

    for (Entry* e : plotOrder) {
        SeriesDrawRecord& record = e->record;
        // The x part of the record is filled in only past this test. Series without points or
        // without an axis keep an empty x span, by which the read-out knows to pass them over.
        if (e->series->Count() == 0 || record.YScale < kScaleEpsilon)
            continue;
        record.PlotBox = plot;
        record.XScale = xScale;
        record.XMin = axisXMin;
        record.XMax = axisXMax;
        PlotSeries(canvas, *e, plot, plotBottom);
    }
}

// Returns the right edge of the text so that the caller can space the next one, or notBefore
// unchanged if the text is empty or would start before it.
int CScChart::Label(IChartCanvas& canvas, const std::wstring& text, const ChartRect& box, int align, COLORREF color,
                    int notBefore)
{
    const int width = canvas.TextWidth(ChartFont::Normal, text);
    const int room = box.right - box.left;
    // A text wider than its box sticks out on both sides when centred: 30 pixels in a box of 10
    // start 10 pixels left of it.
    const int left = align == AlignRight ? box.right - width : align == AlignHCenter ? box.left + (room - width) / 2 : box.left;
    const int held = LabelLeft(left, width, m_frame.left, m_frame.right);
    if (!text.empty() && held < notBefore)
        return notBefore;
    // Moved, or wider than its box (the canvas clips a text to its box), the box is the text's
    // own, so that every alignment puts it at the same place.
    const bool own = held != left || width > room;
    canvas.Text(ChartFont::Normal, text, own ? ChartRect{held, box.top, held + width, box.bottom} : box, align, color);
    return text.empty() ? notBefore : held + width;
}

// Puts one row per series at the top right, 24 pixels apart for h = 16, with a column as wide as
// the longest name. Rows that would pass the plot's bottom are left out, and the frame closes
// below the last one drawn.
void CScChart::DrawLegend(IChartCanvas& canvas, ChartRect& area, int plotBottom)
{
    const int w = m_charW;
    const int h = m_charH;
    int widest = 0;
    for (const Entry& e : m_series)
        widest = std::max(widest, canvas.TextWidth(ChartFont::Normal, e.series->Name));
    const int textLeft = area.right - widest;
    const int symbolRight = textLeft - Trunc(0.8 * w);
    const int symbolLeft = symbolRight - w;
    int lastBottom = area.top;
    for (size_t i = 0; i < m_series.size(); ++i) {
        const CScSeries& s = *m_series[i].series;
        const int top = area.top + 7 * w / 10 + static_cast<int>(i) * (h + Trunc(0.5 * h));
        if (top + h > plotBottom)
            break;
        canvas.Text(ChartFont::Normal, s.Name, {textLeft, top, area.right, top + h}, AlignLeft, s.Color);
        const int middle = top + h / 2;
        if (s.Style == 0 || s.Style == 2)
            canvas.FillRect({symbolLeft, middle - w / 2, symbolRight, middle + w / 2}, s.Color);
        else if (s.Style == 1)
            canvas.Line({symbolLeft, middle}, {symbolRight, middle}, s.Color, 3);
        lastBottom = top + h;
    }
    // Seven tenths in integers: 0.7 * w in double falls below a whole number for some w.
    const int gap = 7 * w / 10;
    canvas.FrameRect({symbolLeft - gap, area.top, area.right + gap, lastBottom + gap},
                     kBlack, 2);
    // This is more than the legend covers, so a gap stays beside the plot: for w = 8 and h = 16
    // the frame starts 19 pixels left of the longest name's width, and 32 are taken.
    area.right -= widest + h + 2 * w;
}

void CScChart::PlotSeries(IChartCanvas& canvas, Entry& entry, const ChartRect& plot, int plotBottom)
{
    switch (entry.series->Style) {
    case 0:
        PlotBars(canvas, entry, plot, plotBottom);
        break;
    case 2:
        PlotMarkers(canvas, entry, plotBottom);
        break;
    case 1:
        PlotLine(canvas, entry, plotBottom);
        break;
    default:
        break;
    }
}

// Stops at the first x beyond the axis, which relies on ascending x. A value under the lower limit
// loses its bar, while one over the upper limit is cut to it.
void CScChart::PlotBars(IChartCanvas& canvas, Entry& entry, const ChartRect& plot, int plotBottom)
{
    const CScSeries& s = *entry.series;
    const SeriesDrawRecord& r = entry.record;
    const int w = m_charW;
    const int h = m_charH;
    const std::vector<double>& xs = s.XValues();
    const std::vector<double>& ys = s.YValues();
    for (size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        if (x < r.XMin)
            continue;
        if (x > r.XMax)
            break;
        double y = ys[i];
        // A point at x = 0 gets no bar, though PlotMarkers and PlotLine do draw it.
        if (x == 0 || y < s.YLimitMin)
            continue;
        if (y > s.YLimitMax)
            y = s.YLimitMax;
        const double px = (x - r.XMin) / r.XScale + plot.left;
        // With the bottom at 258 and a scale of 0.5, the value 40 gives a top of 178. A value of 0
        // would give 258 and no height, so it is raised to 257 and stays visible as one pixel row.
        int top = Trunc(plotBottom - (y - r.YMin) / r.YScale);
        if (top >= plotBottom)
            top = plotBottom - 1;
        if (top < plot.top)
            continue;
        const ChartRect bar{Trunc(px - w), top, Trunc(px + w), plotBottom};
        canvas.FillRect(bar, s.Color);
        if (!s.ShowValues)
            continue;

        // Uses y after the cut, so a bar held at the upper limit is labelled with the limit.
        const std::wstring label = s.YIsReal ? RealLabel(y) : IntLabel(y);
        // Forty characters wide and centred on the bar, ending 3 pixels above it. Label centres
        // the text in it, so the width is only room to spare.
        ChartRect box{Trunc(px - 20 * w), top - 3 - h, 0, top - 3};
        box.right = box.left + 40 * w;
        int align = AlignHCenter;
        if (box.top < plot.top) {
            // No room above the bar: beside it, towards the side the plot has room on.
            const bool crossesRight = box.right > plot.right;
            box.top = top;
            box.bottom = top + h;
            if (!crossesRight) {
                box.left = bar.right + w / 2;
                box.right = box.left + 40 * w;
                align = AlignLeft;
            } else {
                box.right = bar.left - w / 2;
                box.left = box.right - 40 * w;
                align = AlignRight;
            }
        }
        Label(canvas, label, box, align, s.Color);
    }
}

void CScChart::PlotMarkers(IChartCanvas& canvas, Entry& entry, int plotBottom)
{
    const CScSeries& s = *entry.series;
    const SeriesDrawRecord& r = entry.record;
    const int half = m_charW / 2;
    const int left = r.PlotBox.left;
    const std::vector<double>& xs = s.XValues();
    const std::vector<double>& ys = s.YValues();
    // Its right edge lies left of its left edge, which no real square has, so the first marker is
    // never taken for a repeat.
    ChartRect previous{0, 0, -1, -1};
    for (size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        if (x < r.XMin)
            continue;
        if (x > r.XMax)
            break;
        double y = ys[i];
        if (y < s.YLimitMin)
            continue;
        if (y > s.YLimitMax)
            y = s.YLimitMax;
        const double px = (x - r.XMin) / r.XScale + left;
        const int py = Trunc(plotBottom - (y - r.YMin) / r.YScale);
        const ChartRect square{Trunc(px - half), Trunc(py - half), Trunc(px + half), Trunc(py + half)};
        // A dense scatter hits the same pixels again and again; once is enough.
        if (square == previous)
            continue;
        canvas.Square(square, s.Color, kBlack);
        previous = square;
    }
}

// Points that fall into one pixel column become at most four: the first, the lowest, the
// highest and the last, which cover the same pixels as every point of the column would.
void CScChart::PlotLine(IChartCanvas& canvas, Entry& entry, int plotBottom)
{
    const CScSeries& s = *entry.series;
    const SeriesDrawRecord& r = entry.record;
    const int left = r.PlotBox.left;
    const std::vector<double>& xs = s.XValues();
    const std::vector<double>& ys = s.YValues();
    m_lineBuffer.clear();
    // Points past the capacity are dropped by push, so the buffer is never reallocated while
    // drawing.
    const size_t capacity = m_lineBuffer.capacity();

    bool open = false;
    int column = 0;
    int firstY = 0;
    int lowY = 0;
    int highY = 0;
    int lastY = 0;
    auto push = [&](int x, int y) {
        if (m_lineBuffer.size() < capacity)
            m_lineBuffer.push_back({x, y});
    };
    // Each test compares with the y pushed just before, so repeats vanish: 50, 20, 80, 60 stay
    // four points, while a column with one y gives one. lowY is the smallest pixel y, thus the
    // highest place on screen.
    auto flush = [&]() {
        push(column, firstY);
        if (lowY != firstY)
            push(column, lowY);
        if (highY != lowY)
            push(column, highY);
        if (lastY != highY)
            push(column, lastY);
    };

    for (size_t i = 0; i < xs.size(); ++i) {
        const double x = xs[i];
        if (x < r.XMin)
            continue;
        if (x > r.XMax)
            break;
        // The line is held at the upper limit and at the axis minimum instead of losing points
        // there, so it runs on along the edge without a break.
        double y = std::min(ys[i], s.YLimitMax) - r.YMin;
        if (y < 0)
            y = 0;
        const int px = Trunc((x - r.XMin) / r.XScale + left);
        const int py = Trunc(plotBottom - y / r.YScale);
        // Each point goes straight to the buffer and open stays false, so the flush after the loop
        // adds nothing.
        if (m_undecimatedLines) {
            push(px, py);
            continue;
        }
        if (open && px == column) {
            lowY = std::min(lowY, py);
            highY = std::max(highY, py);
            lastY = py;
            continue;
        }
        if (open)
            flush();
        open = true;
        column = px;
        firstY = lowY = highY = lastY = py;
    }
    // A column is written out only when the next one begins, so the last one is still waiting
    // here.
    if (open)
        flush();
    if (!m_lineBuffer.empty())
        canvas.Polyline(m_lineBuffer.data(), static_cast<int>(m_lineBuffer.size()), s.Color);
}

// Turns the mouse height into a value on each plotted series' own y axis and lists them, one line
// each, at the plot's top left.
void CScChart::DrawValueReadout(IChartCanvas& canvas, ChartPoint mouse)
{
    if (m_charH > 0)
        canvas.MakeFonts(m_charH);
    const Entry* place = nullptr;
    int line = 0;
    for (const Entry& e : m_series) {
        const SeriesDrawRecord& r = e.record;
        const double span = r.XMax - r.XMin;
        if (span > -kScaleEpsilon && span < kScaleEpsilon)
            continue;
        if (place == nullptr) {
            place = &e;
            // Checked once, with the first plotted series, as all records share one plot box. Only
            // the height counts; the mouse may be left or right of the plot.
            if (mouse.y < r.PlotBox.top || mouse.y > r.PlotBox.bottom)
                return;
        }
        const ChartRect& box = place->record.PlotBox;
        // The reverse of the plotting formula: with the bottom at 258, a scale of 0.5 and a
        // minimum of 0, a mouse at 178 reads 80 * 0.5 = 40.
        const double value = (r.PlotBox.bottom - mouse.y) * r.YScale + r.YMin;
        char number[64];
        if (e.series->YIsReal)
            std::snprintf(number, sizeof number, ":  %.3f", value);
        else
            std::snprintf(number, sizeof number, ":  %d", Trunc(value));
        const int x = box.left + m_charW;
        const int y = box.top + line * m_charH;
        canvas.Text(ChartFont::Normal, e.series->Name + Widen(number), {x, y, box.right, y + m_charH}, AlignLeft,
                    e.series->Color);
        ++line;
    }
}

} // namespace SIMPLE_CHART
