#pragma once
#include <cstdint>

// One Y series of the correlation graph as the frame and the view exchange it.
struct GraphSeriesConfig {
    int Enabled = 0;
    int YType = 0;
    int LineStyle = 0; // 0 dots, 1 line, 2 bars, 3 fast line
    int ChannelId = 0; // 0 all channels
    uint32_t Color = 0; // COLORREF
    double MaxYRange = 0.0;
    double MinYRange = 0.0;
    int DefYRange = 0;
    int IsAdded = 0;
    int StatStyle = 0; // 0 maximum, 1 average, 2 sum
};

// The correlation graph's options: the x settings and four series (Y, Y2 to Y4).
struct GraphConfig {
    int XValueType = 0;
    double MaxXRange = 0.0;
    double MinXRange = 0.0;
    int DefXRange = 0;
    int XTypeIndex = 0;
    GraphSeriesConfig Series[4];
};
