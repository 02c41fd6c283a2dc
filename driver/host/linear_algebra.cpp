#include "host/linear_algebra.hpp"

#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/LU>

namespace viscohyper::driver {
namespace {

// The factorisation at the size of the system, known at compile time, which
// Eigen unrolls: under half the instructions of its run-time-sized loops for
// the one to three unknowns of most Newton steps (callgrind, a uniaxial
// history: about 400 against 900 a solve, beside 1 700 for the umat_ call).
template <int N>
std::optional<SmallVector> solve_fixed(const SquareMatrix& a, const SmallVector& b, double floor) {
  const Eigen::PartialPivLU<Eigen::Matrix<double, N, N>> lu(a.template topLeftCorner<N, N>());
  if ((lu.matrixLU().diagonal().cwiseAbs().array() <= floor).any()) return std::nullopt;
  return SmallVector(lu.solve(b.template head<N>()));
}

}  // namespace

std::optional<SmallVector> solve(const SquareMatrix& a, const SmallVector& b) {
  if (a.size() == 0 || !a.allFinite()) return std::nullopt;
  const double scale = a.cwiseAbs().maxCoeff();
  if (scale == 0.0) return std::nullopt;
  const double floor = scale * 64.0 * std::numeric_limits<double>::epsilon();
  switch (a.rows()) {
    case 1:
      return solve_fixed<1>(a, b, floor);
    case 2:
      return solve_fixed<2>(a, b, floor);
    case 3:
      return solve_fixed<3>(a, b, floor);
    case 4:
      return solve_fixed<4>(a, b, floor);
    case 5:
      return solve_fixed<5>(a, b, floor);
    default:
      return solve_fixed<6>(a, b, floor);
  }
}

bool is_positive_definite(const SquareMatrix& a, double relative_floor) {
  if (a.size() == 0 || !a.allFinite()) return false;
  const double largest = a.diagonal().cwiseAbs().maxCoeff();
  if (largest == 0.0) return false;
  const Eigen::LLT<SquareMatrix> cholesky(a);
  if (cholesky.info() != Eigen::Success) return false;
  // The squared diagonal of L is the sequence of pivots.
  return (cholesky.matrixLLT().diagonal().array().square() > relative_floor * largest).all();
}

}  // namespace viscohyper::driver
