#include "fit/active_set_nnls.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace viscohyper::driver {
namespace {

// Lawson and Hanson bound the outer loop by 3n in practice.
constexpr int ITERATIONS_PER_COLUMN = 3;
// A gradient entry counts as positive above this share of ‖A‖‖y‖ (the
// rounding of Aᵀr on unit columns).
constexpr double GRADIENT_TOLERANCE = 1e-12;

}  // namespace

ActiveSetResult active_set_nnls(const Eigen::MatrixXd& a, const Eigen::VectorXd& y) {
  const Eigen::Index m = a.rows();
  const Eigen::Index n = a.cols();
  ActiveSetResult result;
  result.x = Eigen::VectorXd::Zero(n);
  if (n == 0 || m == 0) {
    result.residual_norm = y.norm();
    result.converged = true;
    return result;
  }
  Eigen::VectorXd scale(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    const double norm = a.col(j).norm();
    scale(j) = norm > 0.0 ? 1.0 / norm : 0.0;
  }
  // Many more rows than columns: ‖A x − y‖² = ‖R x − Qᵀy‖² + ‖the rest of Qᵀy‖²
  // with A = QR, so the iterations work on R's n rows alone.
  Eigen::MatrixXd unit = a * scale.asDiagonal();
  Eigen::VectorXd target = y;
  if (m > 2 * n) {
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(unit);
    const Eigen::VectorXd qty = qr.householderQ().transpose() * y;
    unit = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
    target = qty.head(n);
  }
  const Eigen::Index rows = unit.rows();
  const double tolerance = GRADIENT_TOLERANCE * std::max(1.0, y.norm()) * std::sqrt(static_cast<double>(n));

  std::vector<bool> passive(static_cast<std::size_t>(n), false);
  // A column that entered and left at once (rounding) waits until another
  // column has entered and stayed, so the loop cannot cycle on it.
  std::vector<bool> blocked(static_cast<std::size_t>(n), false);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
  Eigen::VectorXd residual = target;
  const int limit = ITERATIONS_PER_COLUMN * static_cast<int>(n) + 10;

  // The unconstrained solution on the passive columns, zero elsewhere.
  auto solve_passive = [&](Eigen::VectorXd& z) {
    std::vector<Eigen::Index> columns;
    for (Eigen::Index j = 0; j < n; ++j)
      if (passive[static_cast<std::size_t>(j)]) columns.push_back(j);
    Eigen::MatrixXd sub(rows, static_cast<Eigen::Index>(columns.size()));
    for (std::size_t k = 0; k < columns.size(); ++k) sub.col(static_cast<Eigen::Index>(k)) = unit.col(columns[k]);
    const Eigen::VectorXd solution = sub.colPivHouseholderQr().solve(target);
    z = Eigen::VectorXd::Zero(n);
    for (std::size_t k = 0; k < columns.size(); ++k) z(columns[k]) = solution(static_cast<Eigen::Index>(k));
  };

  while (result.iterations < limit) {
    const Eigen::VectorXd gradient = unit.transpose() * residual;
    Eigen::Index entering = -1;
    double largest = tolerance;
    for (Eigen::Index j = 0; j < n; ++j)
      if (!passive[static_cast<std::size_t>(j)] && !blocked[static_cast<std::size_t>(j)] && scale(j) > 0.0 &&
          gradient(j) > largest) {
        largest = gradient(j);
        entering = j;
      }
    if (entering < 0) {
      result.converged = true;
      break;
    }
    passive[static_cast<std::size_t>(entering)] = true;
    Eigen::VectorXd z;
    while (true) {
      ++result.iterations;
      solve_passive(z);
      bool feasible = true;
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[static_cast<std::size_t>(j)] && !(z(j) > 0.0)) feasible = false;
      if (feasible || result.iterations >= limit) break;
      // Step from x towards z as far as every passive entry stays ≥ 0.
      double alpha = 1.0;
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[static_cast<std::size_t>(j)] && !(z(j) > 0.0)) alpha = std::min(alpha, x(j) / (x(j) - z(j)));
      x += alpha * (z - x);
      for (Eigen::Index j = 0; j < n; ++j)
        if (passive[static_cast<std::size_t>(j)] && x(j) <= 0.0) {
          passive[static_cast<std::size_t>(j)] = false;
          x(j) = 0.0;
        }
    }
    for (Eigen::Index j = 0; j < n; ++j) x(j) = passive[static_cast<std::size_t>(j)] ? std::max(z(j), 0.0) : 0.0;
    if (passive[static_cast<std::size_t>(entering)])
      std::fill(blocked.begin(), blocked.end(), false);
    else
      blocked[static_cast<std::size_t>(entering)] = true;
    residual = target - unit * x;
  }
  result.x = scale.asDiagonal() * x;
  result.residual_norm = (y - a * result.x).norm();
  return result;
}

}  // namespace viscohyper::driver
