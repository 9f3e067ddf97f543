/*
 * Factors a small column-major matrix into an orthogonal and an upper triangular part by
 * Householder reflections, then solves least-squares problems against the result. Factor
 * overwrites the caller's array: the triangle ends up on and above the diagonal, the reflection
 * vectors below it. Solve reads that array through the stored pointer, so Factor must run first
 * and the array must stay alive and unchanged until the last Solve.
 */
#include "Location/HouseholderQR.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
constexpr double kEpsilonSquared = 4.930380657631324e-32; // (2.220446049250313e-16)^2
}

void HouseholderQR::Factor(double* a, size_t m, int32_t k)
{
    a_ = a;
    m_ = m;
    k_ = std::clamp(k, int32_t{0}, kMaxColumns);
    steps_ = static_cast<int32_t>(std::min<size_t>(m, static_cast<size_t>(k_)));
    rank_ = steps_;
    auto at = [a, m](size_t row, int32_t col) -> double& { return a[row + static_cast<size_t>(col) * m]; };

    double norms[kMaxColumns] = {};
    double largest = 0.0;
    for (int32_t c = 0; c < k_; ++c) {
        double s = 0.0;
        for (size_t i = 0; i < m; ++i)
            s += at(i, c) * at(i, c);
        norms[c] = s;
        largest = std::max(largest, s);
    }
    // The norms compared here are squared, hence the squared epsilon. Scaling by the largest
    // column makes the rank test independent of the matrix's units.
    const double threshold = m > 0 ? largest * kEpsilonSquared / static_cast<double>(m) : 0.0;

    int32_t transposition[kMaxColumns] = {};
    for (int32_t j = 0; j < steps_; ++j) {
        const size_t row = static_cast<size_t>(j);
        int32_t chosen = j;
        for (int32_t c = j + 1; c < k_; ++c)
            if (norms[c] > norms[chosen])
                chosen = c;
        // The running norms lose digits through the subtraction that ends each step, so the chosen
        // column is summed afresh before the rank test. The first failure fixes the rank at j.
        double s = 0.0;
        for (size_t i = row; i < m; ++i)
            s += at(i, chosen) * at(i, chosen);
        norms[chosen] = s;
        if (rank_ == steps_ && s < threshold * static_cast<double>(m - row))
            rank_ = j;

        transposition[j] = chosen;
        if (chosen != j) {
            // Whole columns move, finished triangle rows above j included, so the triangle stays
            // in step with the permutation.
            for (size_t i = 0; i < m; ++i)
                std::swap(at(i, j), at(i, chosen));
            std::swap(norms[j], norms[chosen]);
        }

        // Reflection that zeroes column j below the diagonal.
        const double top = at(row, j);
        double tail = 0.0;
        for (size_t i = row + 1; i < m; ++i)
            tail += at(i, j) * at(i, j);
        double beta;
        if (tail == 0.0) {
            coefficient_[j] = 0.0;
            beta = top;
            for (size_t i = row + 1; i < m; ++i)
                at(i, j) = 0.0;
        } else {
            // Giving beta the sign opposite to top keeps top - beta free of cancellation. For the
            // column (3, 4): beta = -5, divisor = 8, stored entry 0.5, coefficient 1.6. The
            // vector's leading 1 is implied, because the diagonal slot holds beta.
            beta = std::sqrt(top * top + tail);
            if (top >= 0.0)
                beta = -beta;
            const double divisor = top - beta;
            for (size_t i = row + 1; i < m; ++i)
                at(i, j) /= divisor;
            coefficient_[j] = (beta - top) / beta;
        }
        at(row, j) = beta;

        const double tau = coefficient_[j];
        for (int32_t c = j + 1; c < k_; ++c) {
            if (tau != 0.0) {
                double w = at(row, c);
                for (size_t i = row + 1; i < m; ++i)
                    w += at(i, j) * at(i, c);
                w *= tau;
                at(row, c) -= w;
                for (size_t i = row + 1; i < m; ++i)
                    at(i, c) -= w * at(i, j);
            }
            norms[c] -= at(row, c) * at(row, c);
        }
    }

    // Replaying the swaps on the identity makes entry i name the original column now at position
    // i. Three columns with swaps 0-2 and then 1-2 give 2, 0, 1.
    for (int32_t c = 0; c < kMaxColumns; ++c)
        permutation_[c] = c;
    for (int32_t j = 0; j < steps_; ++j)
        std::swap(permutation_[j], permutation_[transposition[j]]);
}

void HouseholderQR::Solve(const double* b, double* work, double* x) const
{
    // Columns beyond the rank keep this zero, since the last loop writes just the first rank_
    // pivots.
    for (int32_t c = 0; c < k_; ++c)
        x[c] = 0.0;
    if (rank_ == 0)
        return;
    const size_t m = m_;
    auto at = [this](size_t row, int32_t col) { return a_[row + static_cast<size_t>(col) * m_]; };
    std::copy(b, b + m, work);
    for (int32_t j = 0; j < rank_; ++j) {
        const double tau = coefficient_[j];
        if (tau == 0.0)
            continue;
        const size_t row = static_cast<size_t>(j);
        double w = work[row];
        for (size_t i = row + 1; i < m; ++i)
            w += at(i, j) * work[i];
        w *= tau;
        work[row] -= w;
        for (size_t i = row + 1; i < m; ++i)
            work[i] -= w * at(i, j);
    }
    double y[kMaxColumns] = {};
    for (int32_t i = rank_ - 1; i >= 0; --i) {
        double s = work[i];
        for (int32_t j = i + 1; j < rank_; ++j)
            s -= at(static_cast<size_t>(i), j) * y[j];
        y[i] = s / at(static_cast<size_t>(i), i);
    }
    for (int32_t i = 0; i < rank_; ++i)
        x[permutation_[i]] = y[i];
}
