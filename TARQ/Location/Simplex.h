#pragma once
#include <cstddef>
#include <cstdint>

class LayoutImp;

constexpr int32_t kSimplexMaxDimension = 3;
constexpr int32_t kSimplexMaxEvaluations = 5000;

// What the time-difference objective compares: one event's sensors and hit times.
struct ResidualContext {
    const double* positions = nullptr; // three doubles per hit, in hit order
    const double* times = nullptr;     // µs, in hit order
    size_t count = 0;
    const LayoutImp* layout = nullptr;
    double velocity = 0.0; // mm/µs
};

struct SimplexParameters {
    double tolerance = 1e-10;
    int32_t dimension = 2;
    double bestValue = 0.0;
    double best[kSimplexMaxDimension] = {};  // the start point on entry
    double step[kSimplexMaxDimension] = {};
};

struct SimplexState {
    double vertex[kSimplexMaxDimension + 1][kSimplexMaxDimension] = {};
    double value[kSimplexMaxDimension + 1] = {};
};

// Mean squared mismatch between the distance differences of consecutive sensors and their
// time differences times the velocity. Needs at least two hits.
double TimeDifferenceResidual(const ResidualContext& context, const double* point, int32_t length);

void SimplexVertexSums(const SimplexParameters& params, const SimplexState& simplex, double* sums);

// Builds the trial point sums x f1 - p(worst) x f2 with f1 = (1 - factor) / n, f2 = f1 - factor,
// and takes it in place of the worst vertex when it is better. Returns its value.
double SimplexTryPoint(const SimplexParameters& params, SimplexState& simplex, double* sums, int32_t worst,
                       double factor, const ResidualContext& context);

// Downhill simplex from params.best. True on convergence with params.best, params.bestValue
// and bestOut set; false when the evaluation limit is passed.
bool NelderMeadMinimize(SimplexParameters& params, SimplexState& simplex, double* bestOut,
                        const ResidualContext& context);
