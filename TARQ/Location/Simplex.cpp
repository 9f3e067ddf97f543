/*
 * Finds the point whose distances to an event's sensors best explain the measured time
 * differences, by letting a simplex of dimension + 1 points crawl downhill. NelderMeadMinimize
 * builds the simplex around params.best, ranks the values and replaces the worst vertex through
 * SimplexTryPoint, which scores candidates with TimeDifferenceResidual. The vertices, their values
 * and the coordinate sums describe one state and must change together. A run ends when the values
 * agree, when the simplex has shrunk to nothing, or when the evaluation count passes its limit.
 */
#include "Location/Simplex.h"

#include <algorithm>
#include <cmath>

#include "Location/Layout.h"

double TimeDifferenceResidual(const ResidualContext& context, const double* point, int32_t length)
{
    const double p[3] = {point[0], length > 1 ? point[1] : 0.0, length > 2 ? point[2] : 0.0};
    const size_t n = context.count;
    double previous = context.layout->Distance(context.positions, p);
    double sum = 0.0;
    for (size_t i = 1; i < n; ++i) {
        const double d = context.layout->Distance(context.positions + 3 * i, p);
        // Distances of 300 and 500 mm with hits 50 µs apart at 3 mm/µs give 200 - 150 = 50, which
        // adds 2500 to the sum.
        const double r = (d - previous) - (context.times[i] - context.times[i - 1]) * context.velocity;
        sum += r * r;
        previous = d;
    }
    return sum / static_cast<double>(n - 1);
}

void SimplexVertexSums(const SimplexParameters& params, const SimplexState& simplex, double* sums)
{
    const int32_t n = params.dimension;
    for (int32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (int32_t i = 0; i <= n; ++i)
            s += simplex.vertex[i][j];
        sums[j] = s;
    }
}

double SimplexTryPoint(const SimplexParameters& params, SimplexState& simplex, double* sums, int32_t worst,
                       double factor, const ResidualContext& context)
{
    const int32_t n = params.dimension;
    // For n = 2, factor -1 gives f1 = 1 and f2 = 2, so the trial is sums - 2 x worst, the worst
    // vertex mirrored through the midpoint of the other two. Factor 0.5 lands halfway to that
    // midpoint, factor 2 twice as far out.
    const double f1 = (1.0 - factor) / n;
    const double f2 = f1 - factor;
    double trial[kSimplexMaxDimension] = {};
    for (int32_t j = 0; j < n; ++j)
        trial[j] = sums[j] * f1 - simplex.vertex[worst][j] * f2;
    const double value = TimeDifferenceResidual(context, trial, n);
    if (value < simplex.value[worst]) {
        simplex.value[worst] = value;
        for (int32_t j = 0; j < n; ++j) {
            // Keeping the sums in step with the replaced vertex lets the caller try a second point
            // in the same round without adding them up again.
            sums[j] += trial[j] - simplex.vertex[worst][j];
            simplex.vertex[worst][j] = trial[j];
        }
    }
    return value;
}

namespace {

// Near an exact fit the objective's rounding noise can exceed the tolerance; a simplex that has
// shrunk to the resolution of doubles cannot improve any more and counts as converged.
bool Collapsed(const SimplexState& simplex, int32_t n, int32_t lo)
{
    for (int32_t i = 0; i <= n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const double ref = simplex.vertex[lo][j];
            // Written as a negated <= so that a NaN coordinate counts as not collapsed.
            if (!(std::abs(simplex.vertex[i][j] - ref) <= 1e-12 * std::max(std::abs(ref), 1.0)))
                return false;
        }
    }
    return std::isfinite(simplex.value[lo]);
}

} // namespace

bool NelderMeadMinimize(SimplexParameters& params, SimplexState& simplex, double* bestOut,
                        const ResidualContext& context)
{
    const int32_t n = params.dimension;
    if (n < 1 || n > kSimplexMaxDimension)
        return false;
    for (int32_t i = 0; i <= n; ++i) {
        for (int32_t j = 0; j < n; ++j)
            simplex.vertex[i][j] = params.best[j];
        // Vertex 0 stays at the start point and vertex i moves along axis i - 1. A zero step would
        // leave the simplex flat in that direction, which later moves cannot undo.
        if (i > 0)
            simplex.vertex[i][i - 1] += params.step[i - 1];
        simplex.value[i] = TimeDifferenceResidual(context, simplex.vertex[i], n);
    }

    double* y = simplex.value;
    double sums[kSimplexMaxDimension] = {};
    int32_t evaluations = 0;
    for (;;) {
        int32_t lo = 0;
        int32_t hi;
        int32_t next;
        if (y[0] > y[1]) {
            hi = 0;
            next = 1;
        } else {
            hi = 1;
            next = 0;
        }
        for (int32_t i = 0; i <= n; ++i) {
            if (y[i] <= y[lo])
                lo = i;
            if (y[i] > y[hi]) {
                // The former highest becomes the second highest, so next stays right without
                // sorting.
                next = hi;
                hi = i;
            } else if (y[i] > y[next] && i != hi) {
                next = i;
            }
        }

        // The 1e-10 keeps the division defined when both values are 0, an exact fit.
        const double spread = 2.0 * std::abs(y[hi] - y[lo]) / (std::abs(y[lo]) + std::abs(y[hi]) + 1e-10);
        if (spread < params.tolerance || Collapsed(simplex, n, lo)) {
            for (int32_t j = 0; j < n; ++j) {
                params.best[j] = simplex.vertex[lo][j];
                bestOut[j] = simplex.vertex[lo][j];
            }
            params.bestValue = y[lo];
            return true;
        }
        if (evaluations > kSimplexMaxEvaluations)
            return false;
        evaluations += 2;
        SimplexVertexSums(params, simplex, sums);

        const double reflected = SimplexTryPoint(params, simplex, sums, hi, -1.0, context);
        if (reflected <= y[lo]) {
            SimplexTryPoint(params, simplex, sums, hi, 2.0, context);
        } else if (reflected >= y[next]) {
            // The reflection may already have lowered y[hi], so the value to beat is taken after
            // it and before the contraction.
            const double worst = y[hi];
            const double contracted = SimplexTryPoint(params, simplex, sums, hi, 0.5, context);
            if (contracted >= worst) {
                for (int32_t i = 0; i <= n; ++i) {
                    if (i == lo)
                        continue;
                    for (int32_t j = 0; j < n; ++j)
                        simplex.vertex[i][j] = 0.5 * (simplex.vertex[i][j] + simplex.vertex[lo][j]);
                    y[i] = TimeDifferenceResidual(context, simplex.vertex[i], n);
                }
                evaluations += n;
            }
        } else {
            // A plain reflection costs one evaluation, so one of the two charged above is given
            // back.
            --evaluations;
        }
    }
}
