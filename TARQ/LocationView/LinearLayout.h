#pragma once
// The arithmetic of the linear location views, apart from any widget: sensor rows, default
// placements along the line, the histogram of located events by position with its bins and
// marks, and the legacy view's scales.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "Location/ChunkedList.h"
#include "Location/LocationGeometry.h"

constexpr int kLineRows = 4;

// Sensor index ranges of the drawn rows; -1 while unset.
struct LineRowRanges {
    int32_t first[kLineRows] = {-1, -1, -1, -1};
    int32_t last[kLineRows] = {-1, -1, -1, -1};
};

// Splits count sensors into rowsMinus1 + 1 rows; in continuous mode consecutive rows share
// their boundary sensor. With fewer than two sensors per row only row 0 is set (0 ... count - 1).
void ComputeLineRows(int32_t count, int32_t rowsMinus1, bool continuous, LineRowRanges& rows);

// Sensors along the line every length div (count - 1) mm from 0; ids(k) gives placement k's id
// (1-based). Placements from count on are cleared. 0 for a count below 2 or above 128 or a
// length below 10 (nothing changed), else 1.
int PlaceLineSensors(LocationGeometry& geometry, int32_t count, const std::function<int32_t(int k)>& ids);

// The histogram key of a located position: millimetres cut towards zero.
inline int32_t LineHistogramKey(double x) { return static_cast<int32_t>(x); }

// What the event list shows of a located event: its position and its first two hits.
struct LocatedLineHit {
    int32_t channel = 0;
    uint32_t sequence = 0;
    SYSTEMTIME time{};
    uint64_t arrivalNs = 0;
};
struct LocatedLineEvent {
    double x = 0.0;
    int hitCount = 0; // 0 ... 2
    LocatedLineHit hits[2];
};

// One column of a row: the keys in ((index - 1) w, index w], its centre and its event total.
struct LineBin {
    int64_t index = 1;
    int32_t centre = 0;
    int total = 0;
    bool marked = false;
};

// Located events per row and position key. Lives on the user-interface thread.
class LineHistogram {
public:
    struct Entry {
        std::vector<uint32_t> events; // indices into Events()
        bool marked = false;
    };
    using Row = std::map<int32_t, Entry>;

    // Adds each event to the first row whose sensors span its x; the rest are left out.
    // Returns how many were added.
    int Add(const std::vector<LocatedLineEvent>& batch, const LineRowRanges& rows, const LocationGeometry& geometry);
    void Clear();

    const Row& RowMap(int r) const { return m_rows[r]; }
    int RowMaximum(int r) const { return m_maxima[r]; }
    int EventsCount() const { return m_eventsCount; }
    const LocatedLineEvent& Event(uint32_t i) const { return m_events[i]; }

    // The row's keys gathered into bins of width w mm, in key order.
    std::vector<LineBin> Bins(int r, double w) const;
    // Clears every mark; true when one was set.
    bool Unmark();
    // Marks the row's entries with lo <= key < hi and returns their events in key order.
    std::vector<uint32_t> Mark(int r, double lo, double hi);

private:
    Row m_rows[kLineRows];
    int m_maxima[kLineRows] = {0, 0, 0, 0};
    int m_eventsCount = 0;
    ChunkedList<LocatedLineEvent> m_events;
};

// The band of a click outside range mode: the bin (lo, hi] of width w holding pos.
void LineBinAround(double pos, double w, double& lo, double& hi);
// A range of width mm centred on pos, kept between the row's ends: [start, end).
void LineRangeAround(double pos, int32_t width, double rowStart, double rowEnd, double& start, double& end);

// The legacy view's scales for a client of width x height pixels.
struct LegacyLineScales {
    static constexpr int kLeftMargin = 40;
    int width = 0;
    int axisY = 0;
    int plotHeight = 0;
    int axisEnd = 0;         // mm
    float countScale = 0.0f; // counts per pixel; 0 when nothing can be scaled
    float xScale = 0.0f;     // mm per pixel; 0 when the client is too narrow

    LegacyLineScales(int width, int height, int countMaximum, double lastSensorX);
    // Pixel column of a position (mm); the left margin when there is no scale.
    int X(double mm) const;
    // Pixels above the axis for a count; 0 when there is no scale.
    int Height(int count) const;
    // The y of the count axis tick for a value; the axis when there is no scale.
    int TickY(int value) const;
};

// Where the linear view draws its rows in a client of width x height pixels with a character
// cell of cx x cy: baselines from the bottom row up and each row's pixels per millimetre.
struct LineDrawLayout {
    int cx = 0, cy = 0;
    int left = 0, top = 0, right = 0, bottom = 0; // margins
    int width = 0, height = 0;
    int rowCount = 1;
    int base = 0;      // H
    int rowPitch = 0;
    int columnHeight = 0;
    int baseline[kLineRows] = {-1, -1, -1, -1};
    double scale[kLineRows] = {0, 0, 0, 0}; // 0: the row spans under 5 mm and shows no sensors
    double start[kLineRows] = {0, 0, 0, 0}; // x of the row's first sensor
    double end[kLineRows] = {0, 0, 0, 0};   // x of its last sensor

    LineDrawLayout() = default;
    LineDrawLayout(int width, int height, int cx, int cy, int rowCount, const LineRowRanges& rows,
                   const LocationGeometry& geometry);
    // Pixel column of a position on row r, cut.
    int Pixel(int r, double mm) const { return static_cast<int>((mm - start[r]) * scale[r] + left); }
    // Position under pixel column x on row r.
    double Position(int r, int x) const { return (x - left) / scale[r] + start[r]; }
    // The first row whose band (its columns above, one text line below) holds y; -1 none.
    int RowAt(int y) const;
    // Column height of one event in pixels, and the histogram's column scale for a peak.
    double ColumnScale(int peak) const;
};
