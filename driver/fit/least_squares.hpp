// Nonlinear least squares for the calibration: Levenberg–Marquardt (Eigen's
// unsupported LevenbergMarquardt module) on residuals that come from running
// the material through the driver, with central-difference Jacobians, and
// standard errors from the covariance at the solution: s²(JᵀJ)⁻¹ for one
// group of residuals, and with a variance of their own for each of several
// groups (curves that the model meets unequally well).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace viscohyper::driver {

struct LeastSquaresProblem {
  int parameters = 0;
  int residuals = 0;
  // Fills r (size `residuals`) at x; false when the model cannot be evaluated
  // there (the step is then rejected as a very poor one).
  std::function<bool(const std::vector<double>& x, std::vector<double>& r)> evaluate;
  // Magnitude of each parameter below which its finite-difference step does
  // not shrink (for parameters that may pass through zero).
  std::vector<double> typical;
  // Group of each residual (the curve it belongs to), for the standard
  // errors; empty: one group.
  std::vector<int> groups;
};

struct LeastSquaresSettings {
  double relative_step = 1e-5;  // central differences: truncation ~h², Newton noise ~1e-10/h
  double x_tolerance = 1e-12;   // stop when a step changes x by less than this, relatively
  double f_tolerance = 1e-14;   // ... or the cost by less than this, relatively
  int max_evaluations = 400;
};

struct LeastSquaresResult {
  std::vector<double> x;
  std::vector<double> residuals;
  std::vector<double> standard_errors;  // infinite when the data do not determine the parameter
  std::vector<std::vector<double>> jacobian;  // at x, residuals × parameters
  double cost = 0.0;                    // ½ Σ r²
  int evaluations = 0;
  bool converged = false;
  std::string status;
};

LeastSquaresResult solve_least_squares(const LeastSquaresProblem& problem, std::vector<double> x0,
                                       const LeastSquaresSettings& settings = {});

// Central-difference Jacobian of the problem at x (one-sided where a side
// cannot be evaluated); false when neither side can.
bool finite_difference_jacobian(const LeastSquaresProblem& problem, const std::vector<double>& x,
                                const std::vector<double>& r, double relative_step,
                                std::vector<std::vector<double>>& jacobian);

// Standard errors √diag(Cov). With one group Cov = s²(JᵀJ)⁻¹, s² = Σr²/(m − n);
// with several, each group g has its own s_g² (its share m_g/m of the
// degrees of freedom) and Cov = (JᵀJ)⁻¹ Jᵀ diag(s²) J (JᵀJ)⁻¹, which is the
// former when every s_g is alike. Infinite for a parameter the columns of J
// do not determine (rank deficiency).
std::vector<double> standard_errors(const std::vector<std::vector<double>>& jacobian,
                                    const std::vector<double>& residuals, const std::vector<int>& groups = {});

// min ‖A g − y‖ subject to g ≥ 0 for a few columns, exactly, from the
// normal equations: gram = AᵀA, rhs = Aᵀy, y_squared = yᵀy (so that many
// small column sets of one large A cost only their own few products). The
// optimum is the unconstrained optimum on its own support, so every support
// is tried.
std::vector<double> nonnegative_least_squares(const std::vector<std::vector<double>>& gram,
                                              const std::vector<double>& rhs, double y_squared,
                                              double* residual_norm = nullptr);

// Ordinary linear least squares min ‖A x − y‖ (rank-revealing QR).
std::vector<double> linear_least_squares(const std::vector<std::vector<double>>& a, const std::vector<double>& y);

}  // namespace viscohyper::driver
