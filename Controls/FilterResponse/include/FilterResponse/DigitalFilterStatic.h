#pragma once
#include <QWidget>

#include <cstdint>
#include <vector>

#include "FilterResponse/FilterPlot.h"

// Paints a signal over milliseconds or a filter's response over kilohertz: a black plot with
// a dotted grid, yellow labels and a yellow curve. The owner sets the fields, hands over the
// values and invalidates the control; the control only paints.
class CDigitalFilterStatic : public QWidget {
public:
    static constexpr uint32_t kCurveColour = 0x0000FFFF; // COLORREF
    static constexpr uint32_t kGridColour = 0x00A09E5F;

    explicit CDigitalFilterStatic(QWidget* parent = nullptr);

    // Keeps a copy of the n values; does not repaint.
    void SetCoefficients(const double* values, int n);
    const std::vector<double>& Values() const { return m_values; }
    filterplot::Scene Compose() const;

    filterplot::Settings Fields;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_values;
};
