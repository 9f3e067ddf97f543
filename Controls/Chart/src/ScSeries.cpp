#include "Chart/ScSeries.h"

#include <algorithm>
#include <cmath>
#include <utility>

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
    m_pending.clear();
    m_sorted = true;
    XLabels.clear();
    YMaxSeen = 0;
    YMinSeen = 0;
}

int CScSeries::Count() const
{
    return static_cast<int>(m_x.size() + m_pending.size());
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
        m_pending.emplace_back(x, y);
        return;
    }
    const auto at = std::find_if(m_x.begin(), m_x.end(), [x](double v) { return !(v < x); });
    const auto pos = at - m_x.begin();
    m_x.insert(at, x);
    m_y.insert(m_y.begin() + pos, y);
}

// Each waiting point belongs after every point with a smaller x and before those with an equal
// or larger one; among waiting points of equal x the newest comes first, as inserting them one
// by one would have placed them. The merge runs from the back, in place.
void CScSeries::MergePending() const
{
    if (m_pending.empty())
        return;
    std::reverse(m_pending.begin(), m_pending.end());
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const std::pair<double, double>& a, const std::pair<double, double>& b) { return a.first < b.first; });
    const size_t stored = m_x.size();
    m_x.resize(stored + m_pending.size());
    m_y.resize(stored + m_pending.size());
    size_t out = m_x.size();
    size_t i = stored;
    size_t k = m_pending.size();
    while (k > 0) {
        --out;
        if (i > 0 && !(m_x[i - 1] < m_pending[k - 1].first)) {
            --i;
            m_x[out] = m_x[i];
            m_y[out] = m_y[i];
        } else {
            --k;
            m_x[out] = m_pending[k].first;
            m_y[out] = m_pending[k].second;
        }
    }
    m_pending.clear();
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
