#include "host/linear_algebra.hpp"

#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/LU>

namespace viscohyper::driver {

std::optional<SmallVector> solve(const SquareMatrix& a, const SmallVector& b) {
  if (a.size() == 0 || !a.allFinite()) return std::nullopt;
  const double scale = a.cwiseAbs().maxCoeff();
  if (scale == 0.0) return std::nullopt;
  const Eigen::PartialPivLU<SquareMatrix> lu(a);
  const double floor = scale * 64.0 * std::numeric_limits<double>::epsilon();
  if ((lu.matrixLU().diagonal().cwiseAbs().array() <= floor).any()) return std::nullopt;
  return SmallVector(lu.solve(b));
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
