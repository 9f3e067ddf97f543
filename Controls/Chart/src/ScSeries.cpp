#include "Chart/ScSeries.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace SIMPLE_CHART {

namespace {
constexpr double kLimitEpsilon = 1e-7;
constexpr double kFindEpsilon = 1e-7;
} // namespace

CScSeries::CScSeries() = default;

bool CScSeries::HasLimitXMin() const { return std::fabs(XLimitMin - kLimitMinNotSet) > kLimitEpsilon; }
bool CScSeries::HasLimitXMax() const { return std::fabs(XLimitMax - kLimitMaxNotSet) > kLimitEpsilon; }
bool CScSeries::HasLimitYMin() const { return std::fabs(YLimitMin - kLimitMinNotSet) > kLimitEpsilon; }
bool CScSeries::HasLimitYMax() const { return std::fabs(YLimitMax - kLimitMaxNotSet) > kLimitEpsilon; }

void CScSeries::Clear()
{
    m_x.clear();
    m_y.clear();
    m_pendingX.clear();
    m_pendingY.clear();
    m_sorted = true;
    XLabels.clear();
    YMaxSeen = 0;
    YMinSeen = 0;
}

int CScSeries::Count() const
{
    return static_cast<int>(m_x.size() + m_pendingX.size());
}

void CScSeries::AddPoint(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || Count() >= kMaxPoints)
        return;
    if (Count() == 0) {
        YMaxSeen = y;
        YMinSeen = y;
    } else {
        YMaxSeen = std::max(YMaxSeen, y);
        YMinSeen = std::min(YMinSeen, y);
    }
    // While sorted, the last stored point holds the largest x, and a point below it never
    // changes that, so it can wait for the next merge.
    if (m_x.empty() || m_x.back() <= x) {
        m_x.push_back(x);
        m_y.push_back(y);
        return;
    }
    if (m_sorted) {
        m_pendingX.push_back(x);
        m_pendingY.push_back(y);
        return;
    }
    const auto at = std::find_if(m_x.begin(), m_x.end(), [x](double v) { return !(v < x); });
    const auto pos = at - m_x.begin();
    m_x.insert(at, x);
    m_y.insert(m_y.begin() + pos, y);
}

// Each waiting point belongs after every point with a smaller x and before those with an equal
// or larger one; among waiting points of equal x the newest comes first, as inserting them one
// by one would have placed them.
void CScSeries::MergePending() const
{
    if (m_pendingX.empty())
        return;
    const size_t pending = m_pendingX.size();
    std::vector<size_t> order(pending);
    std::iota(order.begin(), order.end(), size_t{0});
    std::reverse(order.begin(), order.end());
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return m_pendingX[a] < m_pendingX[b]; });

    std::vector<double> x;
    std::vector<double> y;
    x.reserve(m_x.size() + pending);
    y.reserve(m_x.size() + pending);
    size_t i = 0;
    size_t k = 0;
    while (i < m_x.size() || k < pending) {
        const bool takeWaiting = k < pending && (i == m_x.size() || !(m_x[i] < m_pendingX[order[k]]));
        if (takeWaiting) {
            x.push_back(m_pendingX[order[k]]);
            y.push_back(m_pendingY[order[k]]);
            ++k;
        } else {
            x.push_back(m_x[i]);
            y.push_back(m_y[i]);
            ++i;
        }
    }
    m_x.swap(x);
    m_y.swap(y);
    m_pendingX.clear();
    m_pendingY.clear();
}

void CScSeries::SetPoint(int index, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || index < 0 || index >= Count())
        return;
    MergePending();
    const size_t i = static_cast<size_t>(index);
    m_x[i] = x;
    m_y[i] = y;
    if ((i > 0 && m_x[i - 1] > x) || (i + 1 < m_x.size() && x > m_x[i + 1]))
        m_sorted = false;
    for (double v : m_y) {
        YMaxSeen = std::max(YMaxSeen, v);
        YMinSeen = std::min(YMinSeen, v);
    }
}

int CScSeries::FindX(double x) const
{
    MergePending();
    if (m_sorted) {
        // x - v grows with v, so the points within reach form one run at the found place.
        const auto end = std::partition_point(m_x.begin(), m_x.end(),
                                              [x](double v) { return v - x < kFindEpsilon; });
        if (end == m_x.begin())
            return -1;
        const auto last = end - 1;
        return *last - x > -kFindEpsilon ? static_cast<int>(last - m_x.begin()) : -1;
    }
    for (int i = static_cast<int>(m_x.size()) - 1; i >= 0; --i) {
        const double d = m_x[static_cast<size_t>(i)] - x;
        if (d > -kFindEpsilon && d < kFindEpsilon)
            return i;
    }
    return -1;
}

void CScSeries::SetXLabel(double x, const std::wstring& label)
{
    XLabels[x] = label;
}

const std::vector<double>& CScSeries::XValues() const
{
    MergePending();
    return m_x;
}

const std::vector<double>& CScSeries::YValues() const
{
    MergePending();
    return m_y;
}

double CScSeries::X(int index) const
{
    MergePending();
    return index >= 0 && index < Count() ? m_x[static_cast<size_t>(index)] : 0.0;
}

double CScSeries::Y(int index) const
{
    MergePending();
    return index >= 0 && index < Count() ? m_y[static_cast<size_t>(index)] : 0.0;
}

} // namespace SIMPLE_CHART
