// Dense solves of at most 6 unknowns for the host's Newton iterations and
// stability checks.
#pragma once

#include <optional>
#include <vector>

namespace viscohyper::driver {

// Row-major n×n matrix.
struct SquareMatrix {
  int n = 0;
  std::vector<double> a;
  explicit SquareMatrix(int size) : n(size), a(static_cast<std::size_t>(size) * size, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(i) * n + j]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

// x with A x = b by Gaussian elimination with partial pivoting; nullopt when
// A is singular to working precision or not finite.
std::optional<std::vector<double>> solve(SquareMatrix a, std::vector<double> b);

// Positive definiteness by Cholesky factorisation: every pivot above
// `relative_floor` times the largest diagonal entry.
bool is_positive_definite(SquareMatrix a, double relative_floor = 1e-12);

}  // namespace viscohyper::driver
