#include "fit/calibration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/error.hpp"
#include "fit/least_squares.hpp"

namespace viscohyper::driver {
namespace {

constexpr int BRANCHES = 3;
// Relaxation-time grid for the linear start: points per decade of the data's
// time span, and at least this many points.
constexpr double GRID_PER_DECADE = 4.0;
constexpr int GRID_MIN_POINTS = 8;
// A branch whose fitted g is below this is reported as unused.
constexpr double NEGLIGIBLE_G = 1e-9;
// Relative slack in comparing the stable range with the checked range.
constexpr double RANGE_SLACK = 1e-9;
// Time given to a branch that carries no stiffness (g = 0): any positive
// value, it has no effect.
constexpr double UNUSED_TAU = 1.0;

const std::array<const char*, 4> HYPERELASTIC_NAMES{"w1_0", "w1_1", "w1_2", "w2_0"};

double max_abs_stress(const TestCurve& curve) {
  double m = 0.0;
  for (const auto& p : curve.points) m = std::max(m, std::abs(p.stress));
  return m;
}

// Weight of each data point in the residual vector.
std::vector<double> weights_of(const TestCurve& curve, ResidualKind kind) {
  std::vector<double> w(curve.points.size(), 1.0);
  if (kind == ResidualKind::absolute) return w;
  const double floor = RELATIVE_RESIDUAL_FLOOR * max_abs_stress(curve);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const double denominator = std::max(std::abs(curve.points[i].stress), floor);
    w[i] = denominator > 0.0 ? 1.0 / denominator : 1.0;
  }
  return w;
}

CurveResult summarize(const TestCurve& curve, std::vector<double> model) {
  CurveResult result{&curve, std::move(model), 0.0, 0.0};
  const auto w = weights_of(curve, ResidualKind::relative);
  double sum = 0.0, sum_relative = 0.0;
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    const double e = result.model[i] - curve.points[i].stress;
    sum += e * e;
    sum_relative += e * e * w[i] * w[i];
  }
  const double n = static_cast<double>(curve.points.size());
  result.rms = std::sqrt(sum / n);
  result.rms_relative = std::sqrt(sum_relative / n);
  return result;
}

double bulk_for(const FitInput& input, const HyperelasticConstants& w) {
  if (input.bulk) return *input.bulk;
  return bulk_from_poisson(input.poisson.value_or(DEFAULT_POISSON), 2.0 * (w[0] + w[3]));
}

std::string bulk_origin(const FitInput& input, double bulk, const std::string& unit) {
  if (input.bulk) return "bulk modulus K = " + format_significant(bulk, 6) + " " + unit + " (given)";
  const double nu = input.poisson.value_or(DEFAULT_POISSON);
  return "bulk modulus K = " + format_significant(bulk, 6) + " " + unit + " from Poisson's ratio " +
         format_number(nu) + (input.poisson ? "" : " (default; state bulk or poisson to change it)") +
         " and the fitted μ0";
}

// Closed-form invariants and stress factors of the incompressible modes:
// P = a (W1 + c W2) with W1 = w1_0 + w1_1 t + w1_2 t², t = I1 − 3.
struct ClosedForm {
  double a, c, t;
};

ClosedForm closed_form(TestKind kind, double l) {
  switch (kind) {
    case TestKind::equibiaxial:
      return {2.0 * (l - std::pow(l, -5.0)), l * l, 2.0 * l * l + std::pow(l, -4.0) - 3.0};
    case TestKind::planar:
      return {2.0 * (l - std::pow(l, -3.0)), 1.0, l * l + 1.0 / (l * l) - 2.0};
    default:
      return {2.0 * (l - 1.0 / (l * l)), 1.0 / l, l * l + 2.0 / l - 3.0};
  }
}

class HyperelasticProblem {
 public:
  HyperelasticProblem(const UmatLibrary& library, const FitInput& input, std::vector<const TestCurve*> curves,
                      ResidualKind kind)
      : library_(library), input_(input), curves_(std::move(curves)) {
    for (const auto* curve : curves_) {
      weights_.push_back(weights_of(*curve, kind));
      count_ += static_cast<int>(curve->points.size());
    }
  }

  int residual_count() const { return count_; }
  int evaluations = 0;

  bool evaluate(const std::vector<double>& x, std::vector<double>& r) {
    ++evaluations;
    const HyperelasticConstants w{x[0], x[1], x[2], x[3]};
    const double bulk = bulk_for(input_, w);
    if (!(bulk > 0.0) || !std::isfinite(bulk)) return false;
    const Material material = hyperelastic_material(w, bulk);
    std::size_t k = 0;
    try {
      for (std::size_t c = 0; c < curves_.size(); ++c) {
        const auto model = simulate_curve(library_, material, *curves_[c]);
        for (std::size_t i = 0; i < model.size(); ++i)
          r[k++] = (model[i] - curves_[c]->points[i].stress) * weights_[c][i];
      }
    } catch (const DriverError&) {
      return false;  // the path was lost: not a material that fits the data
    }
    return true;
  }

 private:
  const UmatLibrary& library_;
  const FitInput& input_;
  std::vector<const TestCurve*> curves_;
  std::vector<std::vector<double>> weights_;
  int count_ = 0;
};

// Branches (g, τ) → residuals of every relaxation curve against the data.
class ViscousProblem {
 public:
  ViscousProblem(const UmatLibrary& library, Material base, std::vector<const TestCurve*> curves, ResidualKind kind)
      : library_(library), base_(base), curves_(std::move(curves)) {
    for (const auto* curve : curves_) {
      weights_.push_back(weights_of(*curve, kind));
      count_ += static_cast<int>(curve->points.size());
    }
  }

  int residual_count() const { return count_; }
  int evaluations = 0;

  Material material_with(const std::vector<double>& g, const std::vector<double>& tau) const {
    Material m = base_;
    for (int n = 0; n < BRANCHES; ++n) {
      const bool used = static_cast<std::size_t>(n) < g.size();
      m.constants[G1 + n] = used ? g[n] : 0.0;
      m.constants[TAU1 + n] = used ? tau[n] : UNUSED_TAU;
    }
    return m;
  }

  // Model − data (weighted) for the material, or false when the path is lost.
  bool residuals(const Material& material, std::vector<double>& r) {
    ++evaluations;
    std::size_t k = 0;
    try {
      for (std::size_t c = 0; c < curves_.size(); ++c) {
        const auto model = simulate_relaxation(library_, material, *curves_[c]);
        for (std::size_t i = 0; i < model.size(); ++i)
          r[k++] = (model[i] - curves_[c]->points[i].stress) * weights_[c][i];
      }
    } catch (const DriverError&) {
      return false;
    }
    return true;
  }

  const std::vector<const TestCurve*>& curves() const { return curves_; }

 private:
  const UmatLibrary& library_;
  Material base_;
  std::vector<const TestCurve*> curves_;
  std::vector<std::vector<double>> weights_;
  int count_ = 0;
};

struct ViscousFit {
  std::vector<double> g, tau, g_error, tau_error;
  std::string status;
};

ViscousFit fit_viscous(ViscousProblem& problem) {
  const std::size_t m = static_cast<std::size_t>(problem.residual_count());
  // Time span of the data: from the shortest of the ramp times and first
  // positive data times to the last data time.
  double t_low = std::numeric_limits<double>::infinity(), t_high = 0.0;
  for (const auto* curve : problem.curves()) {
    t_low = std::min(t_low, curve->relaxation.ramp_time);
    for (const auto& p : curve->points) {
      if (p.x > 0.0) t_low = std::min(t_low, p.x);
      t_high = std::max(t_high, p.x);
    }
  }
  if (!(t_high > t_low)) t_high = 10.0 * t_low;
  const int grid_points = std::max(GRID_MIN_POINTS,
                                   static_cast<int>(std::ceil(GRID_PER_DECADE * std::log10(t_high / t_low))) + 1);
  std::vector<double> grid(static_cast<std::size_t>(grid_points));
  for (int k = 0; k < grid_points; ++k)
    grid[k] = t_low * std::pow(t_high / t_low, static_cast<double>(k) / (grid_points - 1));

  // Linear start: the response is nearly linear in each g at a fixed τ, so a
  // unit branch gives one column per grid time, and non-negative least
  // squares over every triple of columns picks three times and their g.
  std::vector<double> elastic(m);
  if (!problem.residuals(problem.material_with({}, {}), elastic))
    throw DriverError("the relaxation test cannot be simulated with the hyperelastic constants");
  std::vector<std::vector<double>> columns(grid.size(), std::vector<double>(m));
  for (std::size_t k = 0; k < grid.size(); ++k) {
    std::vector<double> r(m);
    if (!problem.residuals(problem.material_with({1.0}, {grid[k]}), r)) std::fill(r.begin(), r.end(), 0.0);
    for (std::size_t i = 0; i < m; ++i) columns[k][i] = r[i] - elastic[i];
  }
  std::vector<double> target(m);
  for (std::size_t i = 0; i < m; ++i) target[i] = -elastic[i];
  double best_norm = std::numeric_limits<double>::infinity();
  std::vector<double> best_g, best_tau;
  const std::size_t n = grid.size();
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (std::size_t c = b + 1; c < n; ++c) {
        std::vector<std::vector<double>> matrix(m, std::vector<double>(3));
        for (std::size_t i = 0; i < m; ++i) matrix[i] = {columns[a][i], columns[b][i], columns[c][i]};
        double norm = 0.0;
        const auto g = nonnegative_least_squares(matrix, target, &norm);
        if (norm < best_norm) {
          best_norm = norm;
          best_g.clear();
          best_tau.clear();
          const std::size_t chosen[3] = {a, b, c};
          for (int j = 0; j < 3; ++j)
            if (g[j] > NEGLIGIBLE_G) {
              best_g.push_back(g[j]);
              best_tau.push_back(grid[chosen[j]]);
            }
        }
      }

  ViscousFit fit;
  if (best_g.empty()) {
    fit.status = "the data show no relaxation: every g is 0";
    return fit;
  }
  // Joint refinement in ln g and ln τ, which keeps g > 0 and τ > 0.
  const std::size_t active = best_g.size();
  LeastSquaresProblem lsq;
  lsq.parameters = static_cast<int>(2 * active);
  lsq.residuals = static_cast<int>(m);
  lsq.evaluate = [&](const std::vector<double>& x, std::vector<double>& r) {
    std::vector<double> g(active), tau(active);
    for (std::size_t j = 0; j < active; ++j) {
      g[j] = std::exp(x[j]);
      tau[j] = std::exp(x[active + j]);
      if (!std::isfinite(g[j]) || !(tau[j] > 0.0) || !std::isfinite(tau[j])) return false;
    }
    return problem.residuals(problem.material_with(g, tau), r);
  };
  lsq.typical.assign(2 * active, 1.0);
  std::vector<double> x0;
  for (const double g : best_g) x0.push_back(std::log(g));
  for (const double tau : best_tau) x0.push_back(std::log(tau));
  const LeastSquaresResult result = solve_least_squares(lsq, x0);
  fit.status = result.status;
  std::vector<std::size_t> order(active);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return result.x[active + i] < result.x[active + j]; });
  for (const std::size_t j : order) {
    const double g = std::exp(result.x[j]);
    const double tau = std::exp(result.x[active + j]);
    fit.g.push_back(g);
    fit.tau.push_back(tau);
    // Delta method: SE(g) = g·SE(ln g), likewise for τ.
    fit.g_error.push_back(g * result.standard_errors[j]);
    fit.tau_error.push_back(tau * result.standard_errors[active + j]);
  }
  return fit;
}

std::string range_text(double lower, double upper) {
  return format_significant(lower, 4) + "–" + format_significant(upper, 4);
}

}  // namespace

double FitResult::long_term_shear_modulus() const { return 2.0 * (constants[W1_0] + constants[W2_0]); }

double FitResult::instantaneous_shear_modulus() const {
  return long_term_shear_modulus() * (1.0 + constants[G1] + constants[G2] + constants[G3]);
}

HyperelasticConstants incompressible_estimate(const std::vector<const TestCurve*>& curves, ResidualKind residual) {
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  for (const auto* curve : curves) {
    const auto w = weights_of(*curve, residual);
    for (std::size_t i = 0; i < curve->points.size(); ++i) {
      const auto f = closed_form(curve->kind, curve->points[i].x);
      rows.push_back({f.a * w[i], f.a * f.t * w[i], f.a * f.t * f.t * w[i], f.a * f.c * w[i]});
      rhs.push_back(curve->points[i].stress * w[i]);
    }
  }
  const auto x = linear_least_squares(rows, rhs);
  return {x[0], x[1], x[2], x[3]};
}

std::vector<ModeVerdict> stability_verdicts(const UmatLibrary& library, const Material& material,
                                            const std::vector<TestCurve>& curves) {
  double lower = 1.0, upper = 1.0;
  std::array<bool, 3> fitted{};
  for (const auto& curve : curves) {
    if (!curve.quasi_static()) {
      lower = std::min(lower, curve.relaxation.stretch);
      upper = std::max(upper, curve.relaxation.stretch);
      continue;
    }
    fitted[static_cast<int>(curve.kind)] = true;
    for (const auto& p : curve.points) {
      lower = std::min(lower, p.x);
      upper = std::max(upper, p.x);
    }
  }
  std::vector<ModeVerdict> verdicts;
  const auto ranges = stability_ranges(library, material);
  for (const auto& entry : ranges) {
    ModeVerdict v;
    v.mode = entry.mode == Mode::equibiaxial ? TestKind::equibiaxial
             : entry.mode == Mode::planar    ? TestKind::planar
                                             : TestKind::uniaxial;
    v.fitted = fitted[static_cast<int>(v.mode)];
    v.checked_lower = std::max(lower, STABILITY_SCAN_MIN);
    v.checked_upper = std::min(upper, STABILITY_SCAN_MAX);
    v.range = entry.long_term;
    const bool low_ok = v.range.lower <= v.checked_lower * (1.0 + RANGE_SLACK) || v.range.lower_is_scan_end;
    const bool high_ok = v.range.upper >= v.checked_upper * (1.0 - RANGE_SLACK) || v.range.upper_is_scan_end;
    // Where the scan lost the load path (Newton failed), stability is not
    // known beyond it: that is reported, but it is no instability.
    v.path_lost = (!low_ok && v.range.lower_lost) || (!high_ok && v.range.upper_lost);
    v.stable = v.range.stable_at_reference && (low_ok || v.range.lower_lost) && (high_ok || v.range.upper_lost);
    v.lost_at = !v.range.stable_at_reference ? 1.0 : !high_ok ? v.range.upper : v.range.lower;
    verdicts.push_back(v);
  }
  return verdicts;
}

FitResult fit_material(const UmatLibrary& library, const FitInput& input, const FitSettings& settings) {
  check_point_counts(input);
  FitResult result;
  std::vector<const TestCurve*> quasi_static, relaxation;
  for (const auto& curve : input.curves) (curve.quasi_static() ? quasi_static : relaxation).push_back(&curve);
  if (quasi_static.empty() && relaxation.empty()) throw DriverError(input.source + ": no test curves to fit");

  HyperelasticConstants w{};
  if (input.hyperelastic && !quasi_static.empty())
    fail_at(input.source, input.line_of_bulk,
            "[material] holds the hyperelastic constants, but quasi-static curves are given to fit them: drop one");
  if (input.hyperelastic) {
    w = *input.hyperelastic;
    result.hyperelastic_status = "held (given)";
    for (int k = 0; k < 4; ++k) result.hyperelastic.push_back({HYPERELASTIC_NAMES[k], w[k], 0.0});
  } else if (quasi_static.empty()) {
    throw DriverError(
        input.source +
        ": a relaxation curve alone does not determine the hyperelastic part: add quasi-static curves or give "
        "[material] hyperelastic = [w1_0, w1_1, w1_2, w2_0] in a fit case");
  } else {
    HyperelasticProblem problem(library, input, quasi_static, settings.residual);
    LeastSquaresProblem lsq;
    lsq.parameters = 4;
    lsq.residuals = problem.residual_count();
    lsq.evaluate = [&](const std::vector<double>& x, std::vector<double>& r) { return problem.evaluate(x, r); };
    const HyperelasticConstants start = incompressible_estimate(quasi_static, settings.residual);
    const double scale = std::max({std::abs(start[0]), std::abs(start[3]), 1e-300});
    lsq.typical.assign(4, scale);
    const LeastSquaresResult fitted = solve_least_squares(lsq, {start.begin(), start.end()});
    if (fitted.residuals.empty() || fitted.jacobian.empty())
      throw DriverError(input.source + ": the hyperelastic fit failed (" + fitted.status +
                        "); check the data and the declared tests");
    w = {fitted.x[0], fitted.x[1], fitted.x[2], fitted.x[3]};
    result.hyperelastic_fitted = true;
    result.hyperelastic_status = fitted.status;
    for (int k = 0; k < 4; ++k) result.hyperelastic.push_back({HYPERELASTIC_NAMES[k], w[k], fitted.standard_errors[k]});
    result.evaluations += problem.evaluations;
    if (!fitted.converged) result.warnings.push_back("the hyperelastic fit " + fitted.status);
  }
  const double bulk = bulk_for(input, w);
  if (!(bulk > 0.0))
    throw DriverError(input.source + ": the fitted initial shear modulus 2(w1_0 + w2_0) = " +
                      format_significant(2.0 * (w[0] + w[3]), 4) +
                      " is not positive, so no bulk modulus follows from Poisson's ratio; give bulk");
  result.bulk_origin = bulk_origin(input, bulk, input.units.stress);
  Material material = hyperelastic_material(w, bulk);

  if (!relaxation.empty()) {
    ViscousProblem problem(library, material, relaxation, settings.residual);
    const ViscousFit viscous = fit_viscous(problem);
    result.evaluations += problem.evaluations;
    result.viscous_fitted = true;
    result.viscous_status = viscous.status;
    for (int n = 0; n < BRANCHES; ++n) {
      const bool used = static_cast<std::size_t>(n) < viscous.g.size();
      material.constants[G1 + n] = used ? viscous.g[n] : 0.0;
      material.constants[TAU1 + n] = used ? viscous.tau[n] : UNUSED_TAU;
    }
    for (int n = 0; n < BRANCHES; ++n) {
      const bool used = static_cast<std::size_t>(n) < viscous.g.size();
      result.viscous.push_back({"g" + std::to_string(n + 1), material.constants[G1 + n], used ? viscous.g_error[n] : 0.0});
    }
    for (int n = 0; n < BRANCHES; ++n) {
      const bool used = static_cast<std::size_t>(n) < viscous.g.size();
      result.viscous.push_back(
          {"tau" + std::to_string(n + 1), material.constants[TAU1 + n], used ? viscous.tau_error[n] : 0.0});
    }
    if (viscous.g.size() < BRANCHES)
      result.warnings.push_back("the relaxation data are described by " + std::to_string(viscous.g.size()) +
                                " branch" + (viscous.g.size() == 1 ? "" : "es") +
                                "; the others are unused (g = 0)");
    if (viscous.status != "converged") result.warnings.push_back("the viscous fit: " + viscous.status);
  }
  result.constants = material.constants;

  const Material relaxed = hyperelastic_material(w, bulk);
  for (const auto& curve : input.curves) {
    try {
      result.curves.push_back(summarize(curve, simulate_curve(library, curve.quasi_static() ? relaxed : material, curve)));
    } catch (const DriverError& error) {
      throw DriverError(curve.source + ": the fitted material cannot follow this test: " + error.what());
    }
  }

  result.stability = stability_verdicts(library, relaxed, input.curves);
  const bool single_mode = quasi_static.size() >= 1 &&
                           std::all_of(quasi_static.begin(), quasi_static.end(),
                                       [&](const TestCurve* c) { return c->kind == quasi_static.front()->kind; });
  for (const auto& v : result.stability) {
    if (v.stable) continue;
    const std::string where = !v.range.stable_at_reference ? "already at λ = 1"
                              : v.lost_at >= 1.0           ? "beyond λ = " + format_significant(v.lost_at, 4)
                                                           : "below λ = " + format_significant(v.lost_at, 4);
    std::string text = "UNSTABLE in " + std::string(test_kind_name(v.mode)) + " loading " + where +
                       " (checked over λ = " + range_text(v.checked_lower, v.checked_upper) + ")";
    if (!v.fitted && single_mode)
      text += ": the constants were fitted to " + std::string(test_kind_name(quasi_static.front()->kind)) +
              " data only; add " + std::string(test_kind_name(v.mode)) +
              " data (or another mode) before using them where that loading occurs";
    else if (!v.fitted)
      text += ": no " + std::string(test_kind_name(v.mode)) + " data were fitted; add some";
    else
      text += ": the fitted constants cannot describe these data stably; try --residual absolute or more modes";
    result.warnings.push_back(text);
  }
  return result;
}

}  // namespace viscohyper::driver
