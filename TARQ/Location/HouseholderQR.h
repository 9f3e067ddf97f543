#pragma once
#include <cstddef>
#include <cstdint>

// Householder QR with column pivoting of a small column-major m x k matrix (k at most
// kMaxColumns), factored in place, for least-squares solves. The caller owns the storage.
class HouseholderQR {
public:
    static constexpr int32_t kMaxColumns = 4;

    // Factors a (m rows, k columns, column-major, leading dimension m) in place.
    void Factor(double* a, size_t m, int32_t k);
    // Least-squares solution of A x = b for the factored matrix. `work` holds m values and
    // receives the transformed right-hand side; x receives k values.
    void Solve(const double* b, double* work, double* x) const;

    // Number of usable pivots.
    int32_t Rank() const { return rank_; }
    const int32_t* Permutation() const { return permutation_; }

private:
    const double* a_ = nullptr;
    size_t m_ = 0;
    int32_t k_ = 0;
    int32_t steps_ = 0;
    int32_t rank_ = 0;
    double coefficient_[kMaxColumns] = {};
    int32_t permutation_[kMaxColumns] = {};
};
