// Dense solves of at most 6 unknowns for the host's Newton iterations and
// stability checks, on Eigen matrices of fixed capacity: sized at run time,
// held on the stack, so a solve in every Newton iteration allocates nothing.
#pragma once

#include <optional>

#include <Eigen/Core>

namespace viscohyper::driver {

inline constexpr int MAX_UNKNOWNS = 6;

using SquareMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, MAX_UNKNOWNS, MAX_UNKNOWNS>;
using SmallVector = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, MAX_UNKNOWNS, 1>;

// x with A x = b by LU factorisation with partial pivoting; nullopt when A is
// not finite or singular to working precision (a pivot at most 64 ulps of
// the largest entry).
std::optional<SmallVector> solve(const SquareMatrix& a, const SmallVector& b);

// Positive definiteness by Cholesky factorisation: every pivot above
// `relative_floor` times the largest diagonal entry.
bool is_positive_definite(const SquareMatrix& a, double relative_floor = 1e-12);

}  // namespace viscohyper::driver
