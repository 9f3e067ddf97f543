/*
 * Builds the sensor groups of a cylinder shell laid flat, with x running around it and y along its
 * height. Sensors are sorted by x, split by y into rows and head regions, and marked. The groups
 * then come from a given set, or from triangles spanned between adjacent rows and between head
 * sensors and the row next to them.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "KEMCommon/Log.h"
#include "Location/Layout.h"

double CylindricalSurfLayout::Distance(const double* p, const double* q) const
{
    // No wrap-around at the seam: the cylinder solver makes an event's x contiguous itself.
    const double dx = p[0] - q[0];
    const double dy = p[1] - q[1];
    return std::sqrt(dx * dx + dy * dy);
}

void CylindricalSurfLayout::SetDimensions(double a, double b, double c)
{
    radius_ = a;
    length_ = b;
    // c packs two numbers: 302 gives 3 rows and model 2.
    rowCount_ = static_cast<int32_t>(std::trunc(c / 100.0));
    model_ = static_cast<int32_t>(std::trunc(c - rowCount_ * 100.0));
}

void CylindricalSurfLayout::AddCandidateGroups(const std::vector<LocateSensor>& candidates)
{
    std::vector<LocateSensor> members = candidates;
    std::stable_sort(members.begin(), members.end(),
                     [](const LocateSensor& a, const LocateSensor& b) { return a.id < b.id; });
    const size_t take = static_cast<size_t>(std::max(groupMax_, int32_t{0}));
    // Each member takes a turn as the reference, so a triangle adds three groups. A negative
    // groupMax_ was clamped to 0 above, as the cast to size_t would make it huge.
    for (const LocateSensor& m : members)
        groups_.push_back(NearestIds(m, members, take));
}

void CylindricalSurfLayout::BuildGroups()
{
    try {
        BuildGroupsImpl();
    } catch (const std::bad_alloc&) {
        groups_.clear();
        KEM_LOG("out of memory building sensor groups");
    }
}

void CylindricalSurfLayout::BuildGroupsImpl()
{
    // The buckets filled below inherit this x order: their first sensor has the row's smallest x,
    // and adjacent entries are neighbours around the shell.
    std::vector<LocateSensor> byX = sensors_;
    for (size_t i = 0; i < byX.size(); ++i)
        for (size_t j = i + 1; j < byX.size(); ++j)
            if (byX[i].x > byX[j].x)
                std::swap(byX[i], byX[j]);

    // Thresholds half-way between the rows, with a margin above the top row (and below the
    // bottom row when the heads sit below the shell too). Other models follow model 0.
    const int32_t rows = std::max(rowCount_, int32_t{1});
    const double a = radius_;
    const double b = length_;
    const bool headsBothEnds = model_ == 2 || model_ == 3;
    const double shift = headsBothEnds ? a * 1.57 : 0.0;
    std::vector<float> t(static_cast<size_t>(rows) + 1);
    t[0] = static_cast<float>(headsBothEnds ? a * 1.2 * 1.57 + b : a * 0.2 * 1.57 + b);
    // With 3 rows, b = 1000 and no shift the thresholds are 750 and 250, between rows at 1000, 500
    // and 0. A single row skips the loop, and with it the division by rows - 1.
    for (int32_t k = 1; k < rows; ++k)
        t[k] = static_cast<float>(b - ((2.0 * k - 1.0) * b / (rows - 1)) * 0.5 + shift);
    t[rows] = static_cast<float>(headsBothEnds ? a * 0.8 * 1.57 : -10.0);

    // Bucket 0 top head region, 1..rows the rows, rows + 1 the bottom head region.
    std::vector<std::vector<LocateSensor>> buckets(static_cast<size_t>(rows) + 2);
    for (const LocateSensor& s : byX) {
        // Thresholds are tested from the top down, and a sensor exactly on one falls into the
        // bucket below it. Passing none of them leaves k at rows + 1.
        size_t k = 0;
        while (k <= static_cast<size_t>(rows) && !(s.y > t[k]))
            ++k;
        buckets[k].push_back(s);
    }

    auto mark = [this](int32_t id, uint32_t marker) {
        for (LocateSensor& s : sensors_) {
            if (s.id == id) {
                // The marks stay in sensors_ between builds, so an index already at or above the
                // marker is not raised again.
                if (s.index < marker)
                    s.index += marker;
                return;
            }
        }
    };
    if (buckets[0].size() == 1)
        mark(buckets[0][0].id, kHeadRegionMarker);
    for (int32_t k = 1; k <= rows; ++k)
        if (!buckets[k].empty())
            mark(buckets[k][0].id, kRowStartMarker);
    if (buckets[rows + 1].size() == 1)
        mark(buckets[rows + 1][0].id, kHeadRegionMarker);

    groups_.clear();
    if (!automatic_) {
        BuildGroupsFromSet();
        return;
    }

    auto fan = [this](const std::vector<LocateSensor>& heads, const std::vector<LocateSensor>& row) {
        if (heads.empty() || row.empty())
            return;
        const size_t n = row.size();
        for (const LocateSensor& h : heads) {
            for (size_t i = 0; i + 1 < n; ++i)
                AddCandidateGroups({h, row[i], row[i + 1]});
            // Closes the ring from the last sensor to the first. With two sensors this would
            // repeat the pair already used.
            if (n > 2)
                AddCandidateGroups({h, row[n - 1], row[0]});
        }
    };

    fan(buckets[0], buckets[1]);

    for (int32_t k = 1; k < rows; ++k) {
        const std::vector<LocateSensor>& upper = buckets[k];
        const std::vector<LocateSensor>& lower = buckets[k + 1];
        if (upper.empty() || lower.empty())
            continue;
        // P is the row whose first sensor lies at the larger x, so the zigzag starts from a sensor
        // at or past Q[0].
        const bool upperLeads = upper[0].x >= lower[0].x;
        const std::vector<LocateSensor>& P = upperLeads ? upper : lower;
        const std::vector<LocateSensor>& Q = upperLeads ? lower : upper;

        // S collects the second triangle of each step, T the first.
        std::vector<LocateSensor> S;
        std::vector<LocateSensor> T;
        size_t q = 0;
        // For three sensors in each row the steps give p0 q0 q1, p0 q1 p1, p1 q1 q2, p1 q2 p2, p2
        // q2 q0, and the code after the loop adds p2 q0 p0.
        for (size_t i = 0; i < P.size() && q < Q.size(); ++i) {
            const LocateSensor& p = P[i];
            S.push_back(p);
            if (S.size() == 3) {
                AddCandidateGroups(S);
                S.assign(1, p);
            }
            T.assign({p, Q[q]});
            ++q;
            // Q is used up, so both triangles wrap to Q[0] across the seam.
            if (q >= Q.size()) {
                S.push_back(Q[0]);
                T.push_back(Q[0]);
                AddCandidateGroups(T);
                break;
            }
            S.push_back(Q[q]);
            T.push_back(Q[q]);
            AddCandidateGroups(T);
            T.clear();
        }
        if (!P.empty()) {
            S.push_back(P[0]);
            if (S.size() == 3)
                AddCandidateGroups(S);
        }
    }

    fan(buckets[rows + 1], buckets[rows]);
}
