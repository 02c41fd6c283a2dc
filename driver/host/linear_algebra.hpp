// Dense solves of at most 6 unknowns for the host's Newton iterations and
// stability checks.
#pragma once

#include <array>
#include <cassert>
#include <optional>

namespace viscohyper::driver {

inline constexpr int MAX_UNKNOWNS = 6;

// The first n entries are the vector; on the stack, as the solves run in
// every Newton iteration.
using SmallVector = std::array<double, MAX_UNKNOWNS>;

// Row-major n×n matrix, n ≤ MAX_UNKNOWNS.
struct SquareMatrix {
  int n = 0;
  std::array<double, MAX_UNKNOWNS * MAX_UNKNOWNS> a{};
  explicit SquareMatrix(int size) : n(size) { assert(size >= 0 && size <= MAX_UNKNOWNS); }
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(i * n + j)]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i * n + j)]; }
};

// x with A x = b (first n entries) by Gaussian elimination with partial
// pivoting; nullopt when A is singular to working precision or not finite.
std::optional<SmallVector> solve(SquareMatrix a, SmallVector b);

// Positive definiteness by Cholesky factorisation: every pivot above
// `relative_floor` times the largest diagonal entry.
bool is_positive_definite(SquareMatrix a, double relative_floor = 1e-12);

}  // namespace viscohyper::driver
