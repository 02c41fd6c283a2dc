/*
 * Fits model parameters by Levenberg–Marquardt and estimates their standard errors, and also
 * solves small linear and nonnegative least-squares problems. solve_least_squares wraps the
 * caller's evaluate callback in a Functor for Eigen, which asks it for residuals and for a
 * finite-difference Jacobian. After the run the residuals and the Jacobian are computed afresh at
 * the final point, and the errors come from those. A callback that returns false marks a point the
 * model cannot handle, and each stage has its own way of dealing with that.
 */
#include "fit/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>

namespace viscohyper::driver {
namespace {

// A trial point the model cannot be evaluated at gets residuals this many
// times the starting norm, so the step is rejected and the damping raised.
constexpr double FAILED_RESIDUAL_FACTOR = 1e6;
// Singular values below this fraction of the largest leave a direction of
// parameter space undetermined by the data.
constexpr double RANK_TOLERANCE = 1e-12;

// The column count is passed in so that an empty table still gets a defined width; each row needs
// at least that many entries.
Eigen::MatrixXd to_matrix(const std::vector<std::vector<double>>& a, std::size_t columns) {
  Eigen::MatrixXd m(static_cast<Eigen::Index>(a.size()), static_cast<Eigen::Index>(columns));
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < columns; ++j) m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = a[i][j];
  return m;
}

std::vector<double> to_vector(const Eigen::VectorXd& v) { return {v.data(), v.data() + v.size()}; }

// The step scales with the parameter but not below its typical size. With a relative step of 1e-6,
// x = 0.002 and a typical size of 0.01 it is 1e-8. If both are zero the size counts as 1, so the
// step never becomes 0 and the differences can be divided by it.
double step_of(const LeastSquaresProblem& problem, const std::vector<double>& x, std::size_t k, double relative) {
  const double typical = k < problem.typical.size() ? problem.typical[k] : 0.0;
  const double size = std::max(std::abs(x[k]), typical);
  return relative * (size > 0.0 ? size : 1.0);
}

// Adapter between the problem and Eigen's minimiser. It keeps references to the problem and
// settings, which must outlive it. The counter is mutable because both callbacks are const, and
// solve_least_squares reads it after the run.
struct Functor : Eigen::DenseFunctor<double> {
  Functor(const LeastSquaresProblem& problem, const LeastSquaresSettings& settings, double failure)
      : Eigen::DenseFunctor<double>(problem.parameters, problem.residuals),
        problem_(problem),
        settings_(settings),
        failure_(failure) {}

  // A failed evaluation still returns 0, since a negative value would end the minimisation; the
  // huge residuals only make it reject the step and try a shorter one. Single non-finite entries
  // are replaced in the same way.
  int operator()(const InputType& x, ValueType& fvec) const {
    ++evaluations;
    std::vector<double> r(static_cast<std::size_t>(problem_.residuals));
    if (!problem_.evaluate(to_vector(x), r)) std::fill(r.begin(), r.end(), failure_);
    for (int i = 0; i < problem_.residuals; ++i) fvec(i) = std::isfinite(r[i]) ? r[i] : failure_;
    return 0;
  }

  // Eigen does not hand over the residuals at x, so they are computed again here for the one-sided
  // differences. Returning -1 stops the run, which status_text reports as a model that could not
  // be evaluated near the solution.
  int df(const InputType& x, JacobianType& fjac) const {
    const std::vector<double> point = to_vector(x);
    std::vector<double> r(static_cast<std::size_t>(problem_.residuals));
    ++evaluations;
    if (!problem_.evaluate(point, r)) return -1;
    std::vector<std::vector<double>> jacobian;
    evaluations += 2 * problem_.parameters;
    if (!finite_difference_jacobian(problem_, point, r, settings_.relative_step, jacobian)) return -1;
    for (int i = 0; i < problem_.residuals; ++i)
      for (int j = 0; j < problem_.parameters; ++j) fjac(i, j) = jacobian[i][j];
    return 0;
  }

  const LeastSquaresProblem& problem_;
  const LeastSquaresSettings& settings_;
  double failure_;
  mutable int evaluations = 0;
};

// All the tolerance results count as convergence, including those where the tolerance is too tight
// for further progress. solve_least_squares compares with the exact text "converged", so the two
// must change together.
std::string status_text(Eigen::LevenbergMarquardtSpace::Status status) {
  using namespace Eigen::LevenbergMarquardtSpace;
  switch (status) {
    case RelativeReductionTooSmall:
    case RelativeErrorTooSmall:
    case RelativeErrorAndReductionTooSmall:
    case CosinusTooSmall:
    case FtolTooSmall:
    case XtolTooSmall:
    case GtolTooSmall:
      return "converged";
    case TooManyFunctionEvaluation:
      return "stopped at the evaluation limit";
    case UserAsked:
      return "stopped: the model could not be evaluated near the solution";
    default:
      return "did not start (improper input)";
  }
}

}  // namespace

// Takes two evaluations per parameter and expects r to be the residuals at x. Central differences
// are used where both neighbours work, otherwise the one that does: for x² at 3 with h = 0.1 they
// give 1.2/0.2 = 6, the forward one 0.61/0.1 = 6.1. It returns false when neither side can be
// evaluated, and the Jacobian is then incomplete.
bool finite_difference_jacobian(const LeastSquaresProblem& problem, const std::vector<double>& x,
                                const std::vector<double>& r, double relative_step,
                                std::vector<std::vector<double>>& jacobian) {
  const auto m = static_cast<std::size_t>(problem.residuals);
  const auto n = static_cast<std::size_t>(problem.parameters);
  jacobian.assign(m, std::vector<double>(n, 0.0));
  std::vector<double> plus(m), minus(m);
  for (std::size_t k = 0; k < n; ++k) {
    const double h = step_of(problem, x, k, relative_step);
    std::vector<double> xp = x, xm = x;
    xp[k] += h;
    xm[k] -= h;
    const bool has_plus = problem.evaluate(xp, plus);
    const bool has_minus = problem.evaluate(xm, minus);
    for (std::size_t i = 0; i < m; ++i) {
      if (has_plus && has_minus)
        jacobian[i][k] = (plus[i] - minus[i]) / (2.0 * h);
      else if (has_plus)
        jacobian[i][k] = (plus[i] - r[i]) / h;
      else if (has_minus)
        jacobian[i][k] = (r[i] - minus[i]) / h;
      else
        return false;
    }
  }
  return true;
}

// Groups let data of different scatter have their own variance; an empty list puts all residuals
// in one group, otherwise there must be one index from 0 up per residual. With no more residuals
// than parameters nothing is left to estimate scatter from, so every error is infinite.
std::vector<double> standard_errors(const std::vector<std::vector<double>>& jacobian,
                                    const std::vector<double>& residuals, const std::vector<int>& groups) {
  const std::size_t m = residuals.size();
  const std::size_t n = jacobian.empty() ? 0 : jacobian.front().size();
  const double infinity = std::numeric_limits<double>::infinity();
  if (n == 0) return {};
  if (m <= n) return std::vector<double>(n, infinity);
  // Variance of each residual: that of its group, Σr²/(m_g (m − n)/m).
  const int group_count = groups.empty() ? 1 : *std::max_element(groups.begin(), groups.end()) + 1;
  std::vector<double> sums(static_cast<std::size_t>(group_count), 0.0), counts(sums.size(), 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    const auto g = static_cast<std::size_t>(groups.empty() ? 0 : groups[i]);
    sums[g] += residuals[i] * residuals[i];
    counts[g] += 1.0;
  }
  // Spreads the loss of n degrees of freedom evenly over the groups. With m = 10 and n = 2 the
  // share is 0.8, so a group of 5 residuals with a square sum of 0.04 has variance 0.04/(5 · 0.8)
  // = 0.01.
  const double dof_share = static_cast<double>(m - n) / static_cast<double>(m);
  Eigen::VectorXd variance(static_cast<Eigen::Index>(m));
  for (std::size_t i = 0; i < m; ++i) {
    const auto g = static_cast<std::size_t>(groups.empty() ? 0 : groups[i]);
    variance(static_cast<Eigen::Index>(i)) = sums[g] / (counts[g] * dof_share);
  }
  // With J = U Σ Vᵀ (thin SVD, which keeps the conditioning of J rather than
  // squaring it): Cov = V Σ⁻¹ (Uᵀ diag(s²) U) Σ⁻¹ Vᵀ.
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(to_matrix(jacobian, n), Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXd sigma = svd.singularValues();
  const Eigen::MatrixXd& u = svd.matrixU();
  const Eigen::MatrixXd& v = svd.matrixV();
  std::vector<bool> determined(static_cast<std::size_t>(sigma.size()));
  // Eigen sorts singular values in decreasing order, so sigma(0) is the largest.
  for (Eigen::Index k = 0; k < sigma.size(); ++k)
    determined[static_cast<std::size_t>(k)] = sigma(k) > RANK_TOLERANCE * sigma(0) && sigma(k) > 0.0;
  Eigen::MatrixXd inner = u.transpose() * variance.asDiagonal() * u;
  Eigen::MatrixXd scaled_v = v;
  // Undetermined directions are zeroed, as 1/σ would swamp the errors of parameters that are well
  // determined.
  for (Eigen::Index k = 0; k < sigma.size(); ++k)
    scaled_v.col(k) *= determined[static_cast<std::size_t>(k)] ? 1.0 / sigma(k) : 0.0;
  const Eigen::MatrixXd covariance = scaled_v * inner * scaled_v.transpose();
  std::vector<double> errors(n);
  for (std::size_t j = 0; j < n; ++j) {
    // A parameter with a share in an undetermined direction gets an infinite error in place of the
    // too small one left by the zeroing. If two Jacobian columns are equal, both their parameters
    // become infinite while an unrelated third keeps its finite error.
    bool undetermined = false;
    for (Eigen::Index k = 0; k < sigma.size(); ++k)
      if (!determined[static_cast<std::size_t>(k)] && std::abs(v(static_cast<Eigen::Index>(j), k)) > 1e-8) undetermined = true;
    const double c = covariance(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(j));
    // Rounding can leave a tiny negative variance, which would turn the root into NaN.
    errors[j] = undetermined ? infinity : std::sqrt(std::max(c, 0.0));
  }
  return errors;
}

LeastSquaresResult solve_least_squares(const LeastSquaresProblem& problem, std::vector<double> x0,
                                       const LeastSquaresSettings& settings) {
  LeastSquaresResult result;
  std::vector<double> r0(static_cast<std::size_t>(problem.residuals));
  // The floor of 1 keeps the failure residual large even when the start already fits perfectly or
  // cannot be evaluated.
  double start_norm = 1.0;
  if (problem.evaluate(x0, r0)) {
    double sum = 0.0;
    for (const double r : r0) sum += r * r;
    if (std::isfinite(sum)) start_norm = std::max(1.0, std::sqrt(sum));
  }
  Functor functor(problem, settings, FAILED_RESIDUAL_FACTOR * start_norm);
  Eigen::LevenbergMarquardt<Functor> lm(functor);
  lm.setXtol(settings.x_tolerance);
  lm.setFtol(settings.f_tolerance);
  // With a zero gradient tolerance only an exactly zero gradient ends the run, which leaves
  // stopping to the x and f tolerances and the evaluation limit.
  lm.setGtol(0.0);
  // Eigen counts only residual calls against this limit, not the evaluations spent inside df, so
  // the total reported can be well above it.
  lm.setMaxfev(settings.max_evaluations);
  Eigen::VectorXd x = Eigen::Map<const Eigen::VectorXd>(x0.data(), static_cast<Eigen::Index>(x0.size()));
  const auto status = lm.minimize(x);
  result.x = to_vector(x);
  result.status = status_text(status);
  result.converged = result.status == "converged";
  result.residuals.resize(static_cast<std::size_t>(problem.residuals));
  // The minimiser's last call may have been a rejected trial, so the residuals are evaluated again
  // at the point it settled on.
  if (!problem.evaluate(result.x, result.residuals)) {
    result.converged = false;
    result.status = "the model cannot be evaluated at the final point";
    result.evaluations = functor.evaluations + 1;
    return result;
  }
  double sum = 0.0;
  for (const double r : result.residuals) sum += r * r;
  result.cost = 0.5 * sum;
  if (finite_difference_jacobian(problem, result.x, result.residuals, settings.relative_step, result.jacobian))
    result.standard_errors = standard_errors(result.jacobian, result.residuals, problem.groups);
  else
    result.standard_errors.assign(result.x.size(), std::numeric_limits<double>::infinity());
  result.evaluations = functor.evaluations + 1 + 2 * problem.parameters;
  return result;
}

// Works on A itself through a column-pivoted QR, which avoids squaring its condition number as the
// normal equations would. y needs one entry per row of a.
std::vector<double> linear_least_squares(const std::vector<std::vector<double>>& a, const std::vector<double>& y) {
  const std::size_t n = a.empty() ? 0 : a.front().size();
  if (n == 0) return {};
  const Eigen::MatrixXd m = to_matrix(a, n);
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(y.data(), static_cast<Eigen::Index>(y.size()));
  return to_vector(m.colPivHouseholderQr().solve(b));
}

// Takes AᵀA, Aᵀy and yᵀy instead of A and y. The constrained optimum is the ordinary solution on
// its own set of nonzero columns, so trying every set finds it. With an identity gram, rhs (2, −1)
// and y_squared 5, only the set {0} is admissible: x = (2, 0), squared residual 4 − 8 + 5 = 1. The
// work doubles with each column, and n must stay below the bit width of unsigned.
std::vector<double> nonnegative_least_squares(const std::vector<std::vector<double>>& gram,
                                              const std::vector<double>& rhs, double y_squared,
                                              double* residual_norm) {
  const std::size_t n = rhs.size();
  std::vector<double> best(n, 0.0);
  // The all-zero answer, whose squared residual is yᵀy, is the one to beat and stays if no set
  // improves on it.
  double best_squared = y_squared;
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    std::vector<std::size_t> support;
    for (std::size_t j = 0; j < n; ++j)
      if (mask & (1u << j)) support.push_back(j);
    const auto k = static_cast<Eigen::Index>(support.size());
    Eigen::MatrixXd g(k, k);
    Eigen::VectorXd b(k);
    for (Eigen::Index r = 0; r < k; ++r) {
      b(r) = rhs[support[static_cast<std::size_t>(r)]];
      for (Eigen::Index c = 0; c < k; ++c) g(r, c) = gram[support[static_cast<std::size_t>(r)]][support[static_cast<std::size_t>(c)]];
    }
    const Eigen::VectorXd x = g.colPivHouseholderQr().solve(b);
    // A set whose solution has a negative entry is dropped, not clipped; its smaller subsets are
    // tried under their own masks.
    if ((x.array() < 0.0).any() || !x.allFinite()) continue;
    // ‖A x − y‖² = xᵀ(AᵀA)x − 2xᵀAᵀy + yᵀy
    const double squared = std::max(0.0, x.dot(g * x) - 2.0 * x.dot(b) + y_squared);
    if (squared < best_squared) {
      best_squared = squared;
      std::fill(best.begin(), best.end(), 0.0);
      for (Eigen::Index r = 0; r < k; ++r) best[support[static_cast<std::size_t>(r)]] = x(r);
    }
  }
  if (residual_norm) *residual_norm = std::sqrt(best_squared);
  return best;
}

}  // namespace viscohyper::driver
