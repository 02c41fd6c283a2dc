#include "fit/calibration.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/error.hpp"
#include "fit/diagnosis.hpp"
#include "fit/least_squares.hpp"
#include "fit/residuals.hpp"
#include "material/law.hpp"
#include "fit/stable_fit.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// The fit works in the eleven-constant layout: at most its three branches,
// no temperature shift. Slots of that layout:
constexpr int BRANCHES = FIT_LAYOUT.branches;
constexpr int HYPERELASTIC = HYPERELASTIC_CONSTANT_COUNT;  // w1_0, w1_1, w1_2, w2_0
constexpr int W1_0 = W1_0_SLOT, W1_1 = W1_0_SLOT + 1, W1_2 = W1_0_SLOT + 2, W2_0 = W2_0_SLOT;
constexpr int G1 = relative_modulus_slot(FIT_LAYOUT, 0);
constexpr int TAU1 = relaxation_time_slot(FIT_LAYOUT, 0);
constexpr int BULK = bulk_slot(FIT_LAYOUT);
// The constants with a standard error, w1_0 .. tau3: all but K, the last.
constexpr int ESTIMATED = FIT_LAYOUT.count() - 1;
static_assert(BULK == ESTIMATED);
using Errors = std::array<double, ESTIMATED>;
using Origins = std::array<Origin, ESTIMATED>;

Constants zero_constants() { return Constants(static_cast<std::size_t>(FIT_LAYOUT.count()), 0.0); }
// Relaxation-time grid for the linearised start: points per decade of the
// data's time span, and at least this many points.
constexpr double GRID_PER_DECADE = 4.0;
constexpr int GRID_MIN_POINTS = 8;
// The branch modulus whose response, over g, is a column of the linearised
// start: small, as creep responds to g nonlinearly (relaxation and dynamic
// data are linear in g, where its size does not matter).
constexpr double START_G = 0.1;
// A branch whose fitted g is below this is reported as unused.
constexpr double NEGLIGIBLE_G = 1e-9;
// Time given to a branch that carries no stiffness (g = 0): any positive
// value, it has no effect.
constexpr double UNUSED_TAU = 1.0;

double bulk_for(const FitInput& input, double shear_modulus) {
  if (input.bulk) return *input.bulk;
  return bulk_from_poisson(input.poisson.value_or(DEFAULT_POISSON), shear_modulus);
}

BulkModulus bulk_record(const FitInput& input, double value) {
  if (input.bulk) return {value, BulkSource::given, 0.0};
  if (input.poisson) return {value, BulkSource::poisson, *input.poisson};
  return {value, BulkSource::default_poisson, DEFAULT_POISSON};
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

// Incompressible general biaxial tension, λ3 = 1/(λ1 λ2):
// P1 = 2(λ1 − λ3²/λ1)(W1 + λ2² W2), P2 = 2(λ2 − λ3²/λ2)(W1 + λ1² W2).
std::pair<ClosedForm, ClosedForm> biaxial_closed_form(double l1, double l2) {
  const double l3_squared = 1.0 / (l1 * l1 * l2 * l2);
  const double t = l1 * l1 + l2 * l2 + l3_squared - 3.0;
  return {{2.0 * (l1 - l3_squared / l1), l2 * l2, t}, {2.0 * (l2 - l3_squared / l2), l1 * l1, t}};
}

// Simple shear: σ12 = 2γ (W1 + W2), Ī1 = Ī2 = 3 + γ².
ClosedForm simple_shear_closed_form(double gamma) { return {2.0 * gamma, 1.0, gamma * gamma}; }

// The free parameters of a refinement and the material they stand for:
// x = [w1_0, w1_1, w1_2, w2_0 (when free)] [ln μ∞ (when free)] [ln g_n] [ln τ_n].
struct Parameters {
  Constants base = zero_constants();  // every constant not free
  bool hyperelastic_free = false;
  bool shear_modulus_free = false;  // the hyperelastic part is neo-Hookean, w1_0 = μ∞/2
  std::optional<double> held_bulk;  // else K follows the input from the current μ0
  std::size_t branches = 0;         // branches 1..n are free, the others as in base

  std::size_t size() const {
    return (hyperelastic_free ? HYPERELASTIC : 0) + (shear_modulus_free ? 1 : 0) + 2 * branches;
  }

  bool material(const FitInput& input, const std::vector<double>& x, Material& out) const {
    out.constants = base;
    std::size_t k = 0;
    if (hyperelastic_free)
      for (int j = 0; j < HYPERELASTIC; ++j) out.constants[W1_0 + j] = x[k++];
    if (shear_modulus_free) {
      out.constants[W1_0] = 0.5 * std::exp(x[k++]);
      out.constants[W1_1] = out.constants[W1_2] = out.constants[W2_0] = 0.0;
    }
    for (std::size_t n = 0; n < branches; ++n) {
      out.constants[G1 + n] = std::exp(x[k + n]);
      out.constants[TAU1 + n] = std::exp(x[k + branches + n]);
    }
    out.constants[BULK] = held_bulk ? *held_bulk : bulk_for(input, initial_shear_modulus(out.constants));
    return std::all_of(out.constants.begin(), out.constants.end(), [](double v) { return std::isfinite(v); }) &&
           out.constants[BULK] > 0.0;
  }

  std::vector<double> start(const Constants& c) const {
    std::vector<double> x;
    if (hyperelastic_free)
      for (int j = 0; j < HYPERELASTIC; ++j) x.push_back(c[W1_0 + j]);
    if (shear_modulus_free) x.push_back(std::log(initial_shear_modulus(c)));
    for (std::size_t n = 0; n < branches; ++n) x.push_back(std::log(c[G1 + n]));
    for (std::size_t n = 0; n < branches; ++n) x.push_back(std::log(c[TAU1 + n]));
    return x;
  }
};

struct Refinement {
  Constants constants = zero_constants();
  Errors errors{};  // of w1_0 .. tau3 (0 where not free)
  std::string status;
  bool converged = false;
  int evaluations = 0;
};

// Levenberg–Marquardt over the parameters from `start`; the standard errors
// of the exponentiated ones by the delta method, SE(g) = g·SE(ln g).
Refinement refine(CurveSet& set, const FitInput& input, const Parameters& parameters, const Constants& start) {
  LeastSquaresProblem lsq;
  lsq.parameters = static_cast<int>(parameters.size());
  lsq.residuals = set.residual_count();
  lsq.groups = set.groups();
  lsq.evaluate = [&](const std::vector<double>& x, std::vector<double>& r) {
    Material material;
    return parameters.material(input, x, material) && set.residuals(material, r);
  };
  const double hyperelastic_scale =
      std::max({std::abs(start[W1_0]), std::abs(start[W2_0]), std::numeric_limits<double>::min()});
  lsq.typical.assign(parameters.size(), 1.0);
  if (parameters.hyperelastic_free) std::fill_n(lsq.typical.begin(), HYPERELASTIC, hyperelastic_scale);
  const int before = set.evaluations;
  const LeastSquaresResult fitted = solve_least_squares(lsq, parameters.start(start));
  Refinement out;
  out.status = fitted.status;
  out.converged = fitted.converged;
  out.evaluations = set.evaluations - before;
  Material material;
  // No standard errors: the model could not be evaluated at the final point.
  if (fitted.standard_errors.size() != parameters.size() || !parameters.material(input, fitted.x, material)) {
    out.converged = false;
    return out;
  }
  out.constants = material.constants;
  std::size_t k = 0;
  const auto& se = fitted.standard_errors;
  if (parameters.hyperelastic_free)
    for (int j = 0; j < HYPERELASTIC; ++j, ++k) out.errors[W1_0 + j] = se[k];
  if (parameters.shear_modulus_free) out.errors[W1_0] = out.constants[W1_0] * se[k++];
  for (std::size_t n = 0; n < parameters.branches; ++n) {
    out.errors[G1 + n] = out.constants[G1 + n] * se[k + n];
    out.errors[TAU1 + n] = out.constants[TAU1 + n] * se[k + parameters.branches + n];
  }
  return out;
}

double rms(const std::vector<double>& r, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += r[i] * r[i];
  return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The stretch span of the stability verdicts: the data's and the scan's.
std::pair<double, double> stable_span(const std::vector<TestCurve>& curves);

// The hyperelastic part held stable (fit --stable): from the unconstrained
// optimum, least squares on the curves' residuals and the stability
// penalty, its weight raised until the scan finds the constants stable over
// the data's stretches and its own.
StableFit hold_stable(const UmatLibrary& library, CurveSet& set, const FitInput& input, const Parameters& parameters,
                      Refinement& fitted) {
  StableFit out;
  std::copy_n(fitted.constants.begin(), 4, out.unconstrained.begin());
  const auto [lower, upper] = stable_span(input.curves);
  out.lower = lower;
  out.upper = upper;
  const std::size_t m = static_cast<std::size_t>(set.residual_count());
  auto stable_everywhere = [&](const Constants& c) {
    const Material relaxed = hyperelastic_material({c[0], c[1], c[2], c[3]}, c[BULK]);
    const auto verdicts = stability_verdicts(library, relaxed, input.curves);
    return std::all_of(verdicts.begin(), verdicts.end(),
                       [](const ModeVerdict& v) { return v.stable && !v.path_lost && !v.unstable_outside; });
  };
  std::vector<double> r(m);
  Material material;
  material.constants = fitted.constants;
  const int before = set.evaluations;
  set.residuals(material, r);
  out.rms_unconstrained = out.rms_stable = rms(r, m);
  const double reference = std::max(initial_shear_modulus(fitted.constants), std::numeric_limits<double>::min());
  const StabilityPenalty penalty(library, lower, upper, reference);
  out.margin = penalty.smallest_margin(material);
  if (stable_everywhere(fitted.constants)) {
    out.achieved = true;
    return out;
  }
  out.constrained = true;
  LeastSquaresProblem lsq;
  lsq.parameters = static_cast<int>(parameters.size());
  lsq.residuals = set.residual_count() + penalty.size();
  lsq.groups = set.groups();
  lsq.groups.insert(lsq.groups.end(), static_cast<std::size_t>(penalty.size()), static_cast<int>(set.curves().size()));
  double weight = STABLE_FIRST_WEIGHT;
  lsq.evaluate = [&](const std::vector<double>& x, std::vector<double>& residuals) {
    Material trial;
    if (!parameters.material(input, x, trial) || !set.residuals(trial, residuals)) return false;
    penalty.residuals(trial, weight, residuals.data() + m);
    return true;
  };
  const double scale = std::max({std::abs(fitted.constants[W1_0]), std::abs(fitted.constants[W2_0]),
                                 std::numeric_limits<double>::min()});
  lsq.typical.assign(parameters.size(), scale);
  // Two starts: the unstable optimum, and the neo-Hookean material of its
  // μ0, stable everywhere, from which the penalty need not pull back (an
  // optimum far outside the stable set can lead the steps astray).
  Constants neo_hookean = fitted.constants;
  neo_hookean[W1_0] = fitted.constants[W1_0] + fitted.constants[W2_0];
  neo_hookean[W1_1] = neo_hookean[W1_2] = neo_hookean[W2_0] = 0.0;
  const Refinement unconstrained = fitted;
  double best_cost = std::numeric_limits<double>::infinity();
  // The penalty's kinks (where a grid point's margin reaches its floor) slow
  // the steps down near the optimum: more evaluations than a plain fit.
  LeastSquaresSettings stable_settings;
  stable_settings.max_evaluations = 2 * stable_settings.max_evaluations;
  for (const Constants& start : {unconstrained.constants, neo_hookean}) {
    std::vector<double> x = parameters.start(start);
    weight = STABLE_FIRST_WEIGHT;
    for (int step = 0; step < STABLE_WEIGHT_STEPS; ++step, weight *= STABLE_WEIGHT_GROWTH) {
      const LeastSquaresResult solved = solve_least_squares(lsq, x, stable_settings);
      Material held;
      if (solved.standard_errors.size() != parameters.size() || !parameters.material(input, solved.x, held)) break;
      x = solved.x;
      if (!stable_everywhere(held.constants)) continue;
      // Stable: its misfit is that of the curves alone.
      std::vector<double> curve_residuals(m);
      if (!set.residuals(held, curve_residuals)) break;
      const double cost = rms(curve_residuals, m);
      if (cost < best_cost) {
        best_cost = cost;
        fitted.constants = held.constants;
        for (int j = 0; j < 4; ++j) fitted.errors[W1_0 + j] = solved.standard_errors[static_cast<std::size_t>(j)];
        fitted.status = solved.status;
        fitted.converged = solved.converged;
        out.weight = weight;
        out.achieved = true;
      }
      break;
    }
  }
  material.constants = fitted.constants;
  set.residuals(material, r);
  out.rms_stable = rms(r, m);
  out.margin = penalty.smallest_margin(material);
  out.evaluations = set.evaluations - before;
  return out;
}

// A branch whose relaxation time ends up more than this factor outside the
// times the data resolve is not determined by them: it is dropped and the
// others refitted.
constexpr double RESOLVED_TIME_MARGIN = 10.0;

// refine(), repeated without the branches whose τ leaves the resolved span
// (`parameters.branches` is left at the branches kept).
Refinement refine_spectrum(CurveSet& set, const FitInput& input, Parameters& parameters, Constants start,
                           std::pair<double, double> span) {
  for (;;) {
    Refinement refined = refine(set, input, parameters, start);
    if (refined.constants == Constants{}) return refined;
    Constants kept = refined.constants;
    std::size_t count = 0;
    for (std::size_t n = 0; n < parameters.branches; ++n) {
      const double tau = refined.constants[TAU1 + n];
      if (tau < span.first / RESOLVED_TIME_MARGIN || tau > span.second * RESOLVED_TIME_MARGIN) continue;
      kept[G1 + count] = refined.constants[G1 + n];
      kept[TAU1 + count] = tau;
      ++count;
    }
    if (count == parameters.branches) return refined;
    for (std::size_t n = count; n < BRANCHES; ++n) {
      kept[G1 + n] = 0.0;
      kept[TAU1 + n] = UNUSED_TAU;
    }
    parameters.branches = count;
    parameters.base = kept;
    start = kept;
    if (parameters.size() == 0) {
      refined.constants = kept;
      refined.errors = {};
      refined.status = "the data show no relaxation the branches can resolve: every g is 0";
      return refined;
    }
  }
}

// The start of the viscous refinement: the response is nearly linear in each
// g at a fixed τ, so a branch at each time of a logarithmic grid across the
// data gives one column, and non-negative least squares over every triple of
// columns picks three times and their g. With μ∞ free as well (dynamic data
// alone), the relaxed response is one more column, whose coefficient scales
// μ∞ (and the branches' columns with it).
struct SpectrumStart {
  std::vector<double> g, tau;
  double shear_scale = 1.0;  // μ∞ = shear_scale × the base material's
};

// The times the viscous data resolve: from the shortest of the ramp times
// and first positive data times to the last data time; for dynamic data
// 1/ω over the frequencies.
std::pair<double, double> time_span(const std::vector<const TestCurve*>& curves) {
  double low = std::numeric_limits<double>::infinity(), high = 0.0;
  for (const auto* curve : curves) {
    if (curve->quasi_static()) continue;
    if (curve->kind == TestKind::dma) {
      for (const auto& p : curve->points) {
        const double tau = 1.0 / (2.0 * std::numbers::pi * p.x);
        low = std::min(low, tau);
        high = std::max(high, tau);
      }
      continue;
    }
    low = std::min(low, curve->ramp_time());
    for (const auto& p : curve->points) {
      if (p.x > 0.0) low = std::min(low, p.x);
      high = std::max(high, p.x);
    }
  }
  if (!(high > low)) high = 10.0 * low;
  return {low, high};
}

std::vector<double> relaxation_time_grid(const std::vector<const TestCurve*>& curves) {
  const auto [low, high] = time_span(curves);
  const int count =
      std::max(GRID_MIN_POINTS, static_cast<int>(std::ceil(GRID_PER_DECADE * std::log10(high / low))) + 1);
  std::vector<double> grid(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) grid[k] = low * std::pow(high / low, static_cast<double>(k) / (count - 1));
  return grid;
}

SpectrumStart spectrum_start(CurveSet& set, const Material& base, bool shear_modulus_free) {
  const std::size_t m = static_cast<std::size_t>(set.residual_count());
  std::vector<double> elastic(m);
  if (!set.residuals(base, elastic))
    throw DriverError("the " + std::string(test_kind_name(set.curves().front()->kind)) +
                      " test cannot be simulated with the hyperelastic constants");
  const std::vector<double> data = set.weighted_measured();
  const auto grid = relaxation_time_grid(set.curves());
  std::vector<std::vector<double>> columns(grid.size(), std::vector<double>(m));
  for (std::size_t k = 0; k < grid.size(); ++k) {
    Material one = base;
    one.constants[G1] = START_G;
    one.constants[TAU1] = grid[k];
    std::vector<double> r(m);
    if (!set.residuals(one, r)) std::fill(r.begin(), r.end(), 0.0);
    for (std::size_t i = 0; i < m; ++i) columns[k][i] = (r[i] - elastic[i]) / START_G;
  }
  // Held μ∞: A g = data − elastic. Free: [elastic model | columns] [c, c·g] = data.
  // The normal equations of every column (the relaxed response first when
  // μ∞ is free) once, then each triple takes its own rows and columns.
  const std::size_t extra = shear_modulus_free ? 1 : 0;
  if (extra) {
    std::vector<double> relaxed(m);
    for (std::size_t i = 0; i < m; ++i) relaxed[i] = elastic[i] + data[i];  // the base's weighted model values
    columns.insert(columns.begin(), relaxed);
  }
  std::vector<double> target(m);
  for (std::size_t i = 0; i < m; ++i) target[i] = extra ? data[i] : -elastic[i];
  auto dot = [m](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) sum += a[i] * b[i];
    return sum;
  };
  const std::size_t count = columns.size();
  std::vector<std::vector<double>> gram(count, std::vector<double>(count));
  std::vector<double> projection(count);
  for (std::size_t a = 0; a < count; ++a) {
    projection[a] = dot(columns[a], target);
    for (std::size_t b = 0; b <= a; ++b) gram[a][b] = gram[b][a] = dot(columns[a], columns[b]);
  }
  const double target_squared = dot(target, target);

  double best_norm = std::numeric_limits<double>::infinity();
  SpectrumStart best;
  const std::size_t n = grid.size();
  std::vector<std::vector<double>> sub_gram(3 + extra, std::vector<double>(3 + extra));
  std::vector<double> sub_projection(3 + extra);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      for (std::size_t c = b + 1; c < n; ++c) {
        std::vector<std::size_t> chosen{a + extra, b + extra, c + extra};
        if (extra) chosen.insert(chosen.begin(), 0);
        for (std::size_t r = 0; r < chosen.size(); ++r) {
          sub_projection[r] = projection[chosen[r]];
          for (std::size_t q = 0; q < chosen.size(); ++q) sub_gram[r][q] = gram[chosen[r]][chosen[q]];
        }
        double norm = 0.0;
        const auto x = nonnegative_least_squares(sub_gram, sub_projection, target_squared, &norm);
        const double scale = extra ? x[0] : 1.0;
        if (!(norm < best_norm) || !(scale > 0.0)) continue;
        best_norm = norm;
        best = {};
        best.shear_scale = scale;
        const std::size_t times[3] = {a, b, c};
        for (int j = 0; j < 3; ++j) {
          const double g = x[extra + j] / scale;
          if (g > NEGLIGIBLE_G) {
            best.g.push_back(g);
            best.tau.push_back(grid[times[j]]);
          }
        }
      }
  return best;
}

struct ViscousStage {
  Refinement refinement;
  std::size_t branches = 0;
};

// g and τ (and μ∞ when free) to the viscous curves, everything else held in `base`.
ViscousStage fit_viscous(CurveSet& set, const FitInput& input, const Constants& base, bool shear_modulus_free) {
  Material start_material;
  start_material.constants = base;
  const SpectrumStart start = spectrum_start(set, start_material, shear_modulus_free);
  ViscousStage stage;
  Constants first = base;
  if (shear_modulus_free) {
    first[W1_0] *= start.shear_scale;
    first[BULK] = bulk_for(input, initial_shear_modulus(first));
  }
  stage.branches = start.g.size();
  for (std::size_t n = 0; n < start.g.size(); ++n) {
    first[G1 + n] = start.g[n];
    first[TAU1 + n] = start.tau[n];
  }
  if (stage.branches == 0 && !shear_modulus_free) {
    stage.refinement.constants = first;
    stage.refinement.status = "the data show no relaxation: every g is 0";
    stage.refinement.converged = true;
    return stage;
  }
  Parameters parameters;
  parameters.base = first;
  parameters.shear_modulus_free = shear_modulus_free;
  parameters.branches = stage.branches;
  stage.refinement = refine_spectrum(set, input, parameters, first, time_span(set.curves()));
  stage.branches = parameters.branches;
  return stage;
}

// The first `active` branches in order of their relaxation times, those the
// refinement left with a negligible g dropped; the others unused (g = 0).
// Returns the branches kept.
std::size_t order_branches(Constants& c, Errors& errors, std::size_t active) {
  std::vector<std::size_t> order;
  for (std::size_t n = 0; n < active; ++n)
    if (c[G1 + n] > NEGLIGIBLE_G) order.push_back(n);
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) { return c[TAU1 + i] < c[TAU1 + j]; });
  const Constants old = c;
  const auto old_errors = errors;
  for (std::size_t n = 0; n < BRANCHES; ++n) {
    const bool used = n < order.size();
    const std::size_t from = used ? order[n] : n;
    c[G1 + n] = used ? old[G1 + from] : 0.0;
    c[TAU1 + n] = used ? old[TAU1 + from] : UNUSED_TAU;
    errors[G1 + n] = used ? old_errors[G1 + from] : 0.0;
    errors[TAU1 + n] = used ? old_errors[TAU1 + from] : 0.0;
  }
  return order.size();
}

std::size_t active_branches(const Constants& c) {
  std::size_t n = 0;
  while (n < BRANCHES && c[G1 + n] > NEGLIGIBLE_G) ++n;
  return n;
}

std::vector<Estimate> estimates_of(const Constants& c, const Errors& errors,
                                   const Origins& origins) {
  std::vector<Estimate> out;
  const auto names = constant_names(FIT_LAYOUT);
  for (std::size_t k = 0; k < ESTIMATED; ++k) out.push_back({names[k], c[k], errors[k], origins[k]});
  return out;
}

void evaluate_curves(const UmatLibrary& library, const FitInput& input, StageResult& stage) {
  Material material;
  material.constants = stage.constants;
  stage.curves.clear();
  for (std::size_t i = 0; i < input.curves.size(); ++i) {
    const TestCurve& curve = input.curves[i];
    try {
      stage.curves.push_back(summarize_curve(curve, i, simulate_curve(library, material, curve)));
    } catch (const DriverError& error) {
      throw DriverError(curve.source + ": the fitted material cannot follow this test: " + error.what());
    }
  }
}

// Reports the simulations of `set` as the progress of one stage of the fit.
void watch(CurveSet& set, const FitSettings& settings, const std::string& stage) {
  if (!settings.progress) return;
  set.progress = [&settings, stage](int evaluations) {
    settings.progress("fitting " + stage + ": " + std::to_string(evaluations) + " simulations");
  };
}

}  // namespace

HyperelasticConstants incompressible_estimate(const std::vector<const TestCurve*>& curves, ResidualKind residual) {
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  auto add = [&](const ClosedForm& f, double measured, double weight) {
    rows.push_back({f.a * weight, f.a * f.t * weight, f.a * f.t * f.t * weight, f.a * f.c * weight});
    rhs.push_back(measured * weight);
  };
  for (const auto* curve : curves) {
    const auto w = residual_weights(*curve, residual);
    const std::size_t n = curve->points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const DataPoint& p = curve->points[i];
      if (curve->kind == TestKind::biaxial) {
        const auto [p1, p2] = biaxial_closed_form(p.x, p.x2);
        add(p1, p.measured, w[i]);
        add(p2, p.measured2, w[n + i]);
      } else {
        add(curve->kind == TestKind::simple_shear ? simple_shear_closed_form(p.x) : closed_form(curve->kind, p.x),
            p.measured, w[i]);
      }
    }
  }
  const auto x = linear_least_squares(rows, rhs);
  return {x[0], x[1], x[2], x[3]};
}

namespace {

// The stretches every curve reaches, and λ = 1; `fitted` marks the three
// standard modes some curve loads.
std::pair<double, double> data_span(const std::vector<TestCurve>& curves, std::array<bool, 3>& fitted) {
  double lower = 1.0, upper = 1.0;
  auto include = [&](double stretch) {
    lower = std::min(lower, stretch);
    upper = std::max(upper, stretch);
  };
  for (const auto& curve : curves) {
    if (curve.kind == TestKind::relaxation) include(curve.relaxation.stretch);
    if (curve.kind == TestKind::creep)
      for (const auto& p : curve.points) include(p.measured);
    if (curve.kind == TestKind::biaxial)
      for (const auto& p : curve.points) {
        include(p.x);
        include(p.x2);
      }
    // Simple shear stretches principally by λ = γ/2 + √(1 + γ²/4) and 1/λ.
    if (curve.kind == TestKind::simple_shear)
      for (const auto& p : curve.points) {
        const double stretch = 0.5 * std::abs(p.x) + std::sqrt(1.0 + 0.25 * p.x * p.x);
        include(stretch);
        include(1.0 / stretch);
      }
    if (!curve.quasi_static()) continue;
    fitted[static_cast<int>(curve.kind)] = true;
    for (const auto& p : curve.points) include(p.x);
  }
  return {lower, upper};
}

std::pair<double, double> stable_span(const std::vector<TestCurve>& curves) {
  std::array<bool, 3> fitted{};
  const auto [lower, upper] = data_span(curves, fitted);
  return {std::min(lower, STABILITY_SCAN_MIN), std::max(upper, STABILITY_SCAN_MAX)};
}

}  // namespace

std::vector<ModeVerdict> stability_verdicts(const UmatLibrary& library, const Material& material,
                                            const std::vector<TestCurve>& curves) {
  std::array<bool, 3> fitted{};
  const auto [lower, upper] = data_span(curves, fitted);
  // The scan and the verdict of run and info, over the data's span (the
  // scan widened to it where it goes past 0.1–10).
  const ReachedStretches span = every_mode({lower, upper});
  std::vector<ModeVerdict> verdicts;
  for (const auto& entry : stability_ranges(library, material, span)) {
    ModeVerdict v;
    v.mode = entry.mode == Mode::equibiaxial ? TestKind::equibiaxial
             : entry.mode == Mode::planar    ? TestKind::planar
                                             : TestKind::uniaxial;
    v.fitted = fitted[static_cast<int>(v.mode)];
    v.checked_lower = lower;
    v.checked_upper = upper;
    v.scan = entry.scan;
    v.range = entry.long_term;
    v.verdict = long_term_stability_within({entry}, span);
    // A lost load path (Newton failed) leaves stability unknown beyond it:
    // reported, but no instability.
    v.stable = v.verdict.unstable.empty();
    v.path_lost = !v.verdict.not_followed.empty();
    const bool high_ok = v.range.upper >= upper || v.range.upper_is_scan_end;
    v.lost_at = !v.range.stable_at_reference ? 1.0 : !high_ok ? v.range.upper : v.range.lower;
    if (v.stable && !v.path_lost) {
      const bool upper_ends = !v.range.upper_is_scan_end && !v.range.upper_lost;
      const bool lower_ends = !v.range.lower_is_scan_end && !v.range.lower_lost;
      v.unstable_outside = upper_ends || lower_ends;
      v.outside_lost_at = upper_ends ? v.range.upper : v.range.lower;
    }
    verdicts.push_back(v);
  }
  return verdicts;
}

namespace {

// The curves of a fit by the part of the material they determine.
struct CurveGroups {
  std::vector<const TestCurve*> tension, viscous;
  bool dynamic = false;  // some curve is dma
};

CurveGroups group_curves(const FitInput& input) {
  CurveGroups groups;
  for (const auto& curve : input.curves) {
    (curve.hyperelastic_test() ? groups.tension : groups.viscous).push_back(&curve);
    groups.dynamic = groups.dynamic || curve.kind == TestKind::dma;
  }
  if (groups.tension.empty() && groups.viscous.empty()) throw DriverError(input.source + ": no test curves to fit");
  if (input.hyperelastic && !groups.tension.empty())
    fail_at(input.source, input.line_of_bulk,
            "[material] holds the hyperelastic constants, but tension curves are given to fit them: drop one");
  if (input.viscous && !groups.viscous.empty())
    fail_at(input.source, input.line_of_viscous,
            "[material] holds the viscous constants, but " + std::string(test_kind_name(groups.viscous.front()->kind)) +
                " curves are given to fit them: drop one");
  return groups;
}

// Stage 1: the hyperelastic part, held as given, fitted to the tension
// curves, or (dma data alone) a neo-Hookean start for μ∞.
struct HyperelasticPart {
  HyperelasticSource source = HyperelasticSource::tension;
  Constants constants = zero_constants();  // w1_0 .. w2_0 set, the others 0
  Errors errors{};
  Origins origins{};
  std::optional<StableFit> stable;  // fit --stable
  int evaluations = 0;
  std::vector<FitFinding> findings;
};

HyperelasticPart fit_hyperelastic_part(const UmatLibrary& library, const FitInput& input, const CurveGroups& groups,
                                       const FitSettings& settings) {
  const auto& tension = groups.tension;
  const auto& viscous = groups.viscous;
  HyperelasticPart part;
  part.origins.fill(Origin::fitted);
  if (input.hyperelastic) {
    part.source = HyperelasticSource::held;
    for (int k = 0; k < HYPERELASTIC; ++k) {
      part.constants[W1_0 + k] = (*input.hyperelastic)[k];
      part.origins[W1_0 + k] = Origin::held;
    }
  } else if (!tension.empty()) {
    part.source = HyperelasticSource::tension;
    CurveSet set(library, tension, settings.residual);
    watch(set, settings, "the hyperelastic part");
    Parameters parameters;
    parameters.hyperelastic_free = true;
    const HyperelasticConstants start = incompressible_estimate(tension, settings.residual);
    std::copy(start.begin(), start.end(), parameters.base.begin());
    for (int n = 0; n < BRANCHES; ++n) parameters.base[TAU1 + n] = UNUSED_TAU;
    Refinement fitted = refine(set, input, parameters, parameters.base);
    if (fitted.status.empty() || fitted.constants == Constants{})
      throw DriverError(input.source + ": the hyperelastic fit failed (" + fitted.status +
                        "); check the data and the declared tests");
    if (settings.stable) {
      watch(set, settings, "the hyperelastic part held stable");
      part.stable = hold_stable(library, set, input, parameters, fitted);
      part.evaluations += part.stable->evaluations;
    }
    std::copy_n(fitted.constants.begin(), HYPERELASTIC, part.constants.begin());
    std::copy_n(fitted.errors.begin(), HYPERELASTIC, part.errors.begin());
    part.evaluations += fitted.evaluations;
    if (!fitted.converged)
      part.findings.push_back({FindingKind::not_converged, "", "the hyperelastic fit " + fitted.status, {}});
    // In pure shear Ī1 = Ī2 (incompressible): W1 and W2 act as one.
    if (std::all_of(tension.begin(), tension.end(), [](const TestCurve* c) { return c->kind == TestKind::simple_shear; }))
      part.findings.push_back(
          {FindingKind::undetermined, "simple-shear",
           "simple shear alone does not tell w1_0 from w2_0: Ī1 = Ī2 = 3 + γ² there, so the data fix their sum μ0/2 "
           "and only the small compressibility splits it; add uniaxial, equibiaxial or biaxial data",
           {}});
    if (std::all_of(tension.begin(), tension.end(), [](const TestCurve* c) { return c->kind == TestKind::planar; }))
      part.findings.push_back(
          {FindingKind::undetermined, "planar",
           "planar (pure shear) tension alone does not tell w1_0 from w2_0: Ī1 = Ī2 there, so the data fix their sum "
           "μ0/2 and only the small compressibility splits it; add uniaxial or equibiaxial data",
           {}});
  } else if (groups.dynamic) {
    part.source = HyperelasticSource::dynamic;
    part.origins[W1_1] = part.origins[W1_2] = part.origins[W2_0] = Origin::held;
    // μ∞ starts from the storage modulus at the lowest frequency, which a
    // relaxing material exceeds only by its slowest branches.
    double storage = std::numeric_limits<double>::infinity();
    DynamicModulus kind = DynamicModulus::shear;
    for (const auto* curve : viscous)
      if (curve->kind == TestKind::dma)
        for (const auto& p : curve->points)
          if (p.measured < storage) {
            storage = p.measured;
            kind = curve->modulus;
          }
    part.constants[W1_0] = 0.5 * (kind == DynamicModulus::tensile ? storage / 3.0 : storage);
  } else {
    throw DriverError(input.source + ": " + std::string(test_kind_name(viscous.front()->kind)) +
                      " curves alone do not determine the hyperelastic part: add tension curves or dma data, or give "
                      "[material] hyperelastic = [w1_0, w1_1, w1_2, w2_0] in a fit case");
  }
  return part;
}

// The constants the viscous stage starts from: the hyperelastic part, the
// branches held as given or unused, and K from μ0.
void complete_viscous_start(const FitInput& input, HyperelasticPart& part) {
  Constants& constants = part.constants;
  for (int n = 0; n < BRANCHES; ++n) {
    constants[G1 + n] = input.viscous ? (*input.viscous)[n] : 0.0;
    constants[TAU1 + n] = input.viscous ? (*input.viscous)[BRANCHES + n] : UNUSED_TAU;
    if (input.viscous) part.origins[G1 + n] = part.origins[TAU1 + n] = Origin::held;
  }
  const double mu0 = initial_shear_modulus(constants);
  constants[BULK] = bulk_for(input, mu0);
  if (!(constants[BULK] > 0.0) && part.source != HyperelasticSource::dynamic)
    throw DriverError(input.source + ": the fitted initial shear modulus 2(w1_0 + w2_0) = " +
                      format_significant(mu0, 4) +
                      " is not positive, so no bulk modulus follows from Poisson's ratio; give bulk");
}

// Stage 2: the viscous part, the hyperelastic part held (μ∞ free when it
// comes from the dynamic data).
struct ViscousPart {
  Constants constants;  // the staged constants
  Errors errors{};
  bool fitted = false;  // a viscous stage ran
  std::string status;
  bool converged = true;
  int evaluations = 0;
  std::vector<FitFinding> findings;
};

ViscousPart fit_viscous_part(const UmatLibrary& library, const FitInput& input, const CurveGroups& groups,
                             const FitSettings& settings, const HyperelasticPart& start) {
  ViscousPart part;
  part.constants = start.constants;
  part.errors = start.errors;
  if (groups.viscous.empty()) return part;
  CurveSet set(library, groups.viscous, settings.residual);
  watch(set, settings, "the viscous part");
  const bool shear_free = start.source == HyperelasticSource::dynamic;
  const ViscousStage stage = fit_viscous(set, input, start.constants, shear_free);
  part.fitted = true;
  part.evaluations = set.evaluations;
  if (stage.refinement.constants == Constants{})
    throw DriverError(input.source + ": the viscous fit failed (" + stage.refinement.status +
                      "); check the data and the declared tests");
  part.constants = stage.refinement.constants;
  for (int k = HYPERELASTIC; k < ESTIMATED; ++k) part.errors[k] = stage.refinement.errors[k];
  if (shear_free) part.errors[W1_0] = stage.refinement.errors[W1_0];
  order_branches(part.constants, part.errors, stage.branches);
  part.status = stage.refinement.status;
  part.converged = stage.refinement.converged;
  if (!stage.refinement.converged)
    part.findings.push_back({FindingKind::not_converged, "", "the viscous fit: " + stage.refinement.status, {}});
  return part;
}

// The staged fit as a stage of the result: stage 1 and 2 together, the
// branches left unused marked so, and the error on every curve.
struct StagedFit {
  StageResult stage;
  Origins origins{};
  BulkModulus bulk;
  std::vector<FitFinding> findings;
};

StagedFit assemble_staged(const UmatLibrary& library, const FitInput& input, const HyperelasticPart& hyperelastic,
                          const ViscousPart& viscous) {
  StagedFit staged;
  staged.origins = hyperelastic.origins;
  const Constants& constants = viscous.constants;
  const std::size_t branches = active_branches(constants);
  if (!input.viscous)
    for (std::size_t n = branches; n < BRANCHES; ++n) staged.origins[G1 + n] = staged.origins[TAU1 + n] = Origin::unused;
  if (viscous.fitted && branches < BRANCHES)
    staged.findings.push_back(
        {FindingKind::unused_branches, "",
         branches == 0 ? "the viscous fit found no relaxation that a branch can describe: every g is 0"
                       : "the viscous data are described by " + std::to_string(branches) + " branch" +
                             (branches == 1 ? "" : "es") + "; the others are unused (g = 0)",
         {{"branches", static_cast<double>(branches)}}});
  staged.stage.evaluations = hyperelastic.evaluations + viscous.evaluations;
  if (viscous.fitted) {
    staged.stage.status = viscous.status;
    staged.stage.converged = viscous.converged;
  }
  staged.stage.constants = constants;
  staged.stage.estimates = estimates_of(constants, viscous.errors, staged.origins);
  evaluate_curves(library, input, staged.stage);
  staged.bulk = bulk_record(input, constants[BULK]);
  return staged;
}

// What the staged fit says about the data: a long-term response the
// tension curves contradict explains a poor spectrum by itself, so the
// time base of those curves is not questioned as well.
struct StagedDiagnosis {
  std::vector<LongTermMismatch> mismatches;
  std::vector<std::size_t> contradicted;  // the curves of the mismatches
  std::vector<FitFinding> findings;
};

StagedDiagnosis diagnose_staged(const UmatLibrary& library, const FitInput& input, const FitSettings& settings,
                                HyperelasticSource source, const StageResult& staged) {
  const Constants& constants = staged.constants;
  StagedDiagnosis out;
  out.mismatches =
      source == HyperelasticSource::dynamic
          ? std::vector<LongTermMismatch>{}
          : long_term_mismatches(library, input, hyperelastic_material({constants[W1_0], constants[W1_1], constants[W1_2],
                                                                        constants[W2_0]},
                                                                       constants[BULK]),
                                 source, settings.joint);
  for (const auto& mismatch : out.mismatches) out.contradicted.push_back(mismatch.curve);
  for (auto& finding : ramp_time_findings(input, staged, out.contradicted)) out.findings.push_back(std::move(finding));
  for (const auto& mismatch : out.mismatches) out.findings.push_back(mismatch.finding);
  return out;
}

// Stage 3: every constant together on every curve, K held.
struct JointStage {
  std::optional<StageResult> stage;  // none when not asked for, not needed or failed
  int start_evaluations = 0;         // of the spectrum it started from, counted with the staged fit
  std::vector<FitFinding> findings;
};

JointStage refine_jointly(const UmatLibrary& library, const FitInput& input, const CurveGroups& groups,
                          const FitSettings& settings, const StagedFit& staged,
                          const std::vector<LongTermMismatch>& mismatches) {
  const auto& tension = groups.tension;
  const auto& viscous = groups.viscous;
  const Constants& constants = staged.stage.constants;
  JointStage out;
  // Without tension curves the viscous fit already took every curve (and
  // μ∞ with them when the dynamic data give it).
  if (viscous.empty() || input.viscous || tension.empty()) {
    out.findings.push_back(
        {FindingKind::joint_not_needed, "",
         "--joint: nothing to refine together: " +
             std::string(viscous.empty()  ? "every curve is a tension curve, and the hyperelastic fit took them together"
                         : input.viscous ? "the viscous constants are held as given"
                                         : "without tension curves the viscous fit took every curve together"),
         {}});
    return out;
  }
  Constants start = constants;
  // Data whose long-term response lies below the tension curves' leave
  // the staged spectrum empty; the spectrum of a softer hyperelastic part
  // that meets them starts the joint refinement instead.
  if (!mismatches.empty()) {
    double scale = 1.0;
    for (const auto& mismatch : mismatches) scale = std::min(scale, mismatch.stiffness_ratio);
    Constants softer = constants;
    for (int k = 0; k < HYPERELASTIC; ++k) softer[W1_0 + k] *= scale;
    for (int n = 0; n < BRANCHES; ++n) {
      softer[G1 + n] = 0.0;
      softer[TAU1 + n] = UNUSED_TAU;
    }
    CurveSet set(library, viscous, settings.residual);
    watch(set, settings, "a spectrum for the joint refinement's start");
    ViscousStage stage = fit_viscous(set, input, softer, false);
    out.start_evaluations = set.evaluations;
    Errors ignored{};
    order_branches(stage.refinement.constants, ignored, stage.branches);
    for (int n = 0; n < BRANCHES; ++n) {
      start[G1 + n] = stage.refinement.constants[G1 + n];
      start[TAU1 + n] = stage.refinement.constants[TAU1 + n];
    }
  }
  std::vector<const TestCurve*> every;
  for (const auto& curve : input.curves) every.push_back(&curve);
  CurveSet set(library, every, settings.residual);
  watch(set, settings, "every constant on every curve");
  Parameters parameters;
  parameters.base = start;
  parameters.hyperelastic_free = true;
  parameters.held_bulk = constants[BULK];
  parameters.branches = active_branches(start);
  Refinement joint = refine_spectrum(set, input, parameters, start, time_span(viscous));
  StageResult stage;
  stage.evaluations = set.evaluations;
  stage.status = joint.status;
  stage.converged = joint.converged;
  if (joint.constants == Constants{}) {
    out.findings.push_back({FindingKind::not_converged, "",
                            "the joint refinement failed (" + joint.status + "); the staged constants are the result",
                            {}});
    return out;
  }
  const std::size_t kept = order_branches(joint.constants, joint.errors, parameters.branches);
  Origins joint_origins = staged.origins;
  for (std::size_t n = 0; n < BRANCHES; ++n)
    joint_origins[G1 + n] = joint_origins[TAU1 + n] = n < kept ? Origin::fitted : Origin::unused;
  stage.constants = joint.constants;
  stage.estimates = estimates_of(joint.constants, joint.errors, joint_origins);
  evaluate_curves(library, input, stage);
  if (!joint.converged)
    out.findings.push_back({FindingKind::not_converged, "", "the joint refinement " + joint.status, {}});
  out.stage = std::move(stage);
  return out;
}

// What the result says: its spectrum, volume change along the data's
// paths, the stress unit its modulus suggests, and stability in every mode.
struct ResultDiagnosis {
  std::vector<ModeVerdict> stability;
  bool unstable_inside_data = false;
  std::vector<FitFinding> findings;
};

ResultDiagnosis diagnose_result(const UmatLibrary& library, const FitInput& input, const FitSettings& settings,
                                const StageResult& staged, const std::optional<StageResult>& joint,
                                const BulkModulus& bulk, const std::vector<std::size_t>& contradicted) {
  ResultDiagnosis out;
  const StageResult& final_stage = joint ? *joint : staged;
  const Constants& constants = final_stage.constants;
  for (auto& finding : spectrum_findings(staged, joint ? "the staged fit" : "", input.units.time))
    out.findings.push_back(std::move(finding));
  if (joint)
    for (auto& finding : spectrum_findings(*joint, "the joint refinement", input.units.time))
      out.findings.push_back(std::move(finding));
  for (const auto& curve : final_stage.curves)
    if (curve.kind == TestKind::dma && std::find(contradicted.begin(), contradicted.end(), curve.curve) == contradicted.end())
      if (auto finding = dynamic_span_finding(input.curves[curve.curve], curve)) out.findings.push_back(*finding);
  if (auto finding = volume_change_finding(input, final_stage, bulk)) out.findings.push_back(*finding);
  // The hint of run and info: a modulus far from any rubber's says the
  // data are not in the unit declared.
  const double fitted_mu0 = initial_shear_modulus(constants);
  if (const auto factor = megapascals_per_unit(input.units.stress))
    if (auto hint = mu0_unit_hint(fitted_mu0, input.units.stress, *factor))
      out.findings.push_back({FindingKind::stress_unit, "", *hint, {{"initial_shear_modulus", fitted_mu0}}});
  const Material relaxed =
      hyperelastic_material({constants[W1_0], constants[W1_1], constants[W1_2], constants[W2_0]}, constants[BULK]);
  if (settings.progress) settings.progress("checking the stability of the fitted material");
  out.stability = stability_verdicts(library, relaxed, input.curves);
  for (auto& finding : stability_findings(out.stability, input, settings.residual)) {
    if (finding.kind == FindingKind::unstable) out.unstable_inside_data = true;
    out.findings.push_back(std::move(finding));
  }
  return out;
}

void append(std::vector<FitFinding>& to, std::vector<FitFinding> findings) {
  for (auto& finding : findings) to.push_back(std::move(finding));
}

}  // namespace

FitResult fit_material(const UmatLibrary& library, const FitInput& input, const FitSettings& settings) {
  check_point_counts(input);
  const CurveGroups groups = group_curves(input);
  HyperelasticPart hyperelastic = fit_hyperelastic_part(library, input, groups, settings);
  complete_viscous_start(input, hyperelastic);
  ViscousPart viscous = fit_viscous_part(library, input, groups, settings, hyperelastic);
  StagedFit staged = assemble_staged(library, input, hyperelastic, viscous);
  StagedDiagnosis staged_diagnosis = diagnose_staged(library, input, settings, hyperelastic.source, staged.stage);
  JointStage joint;
  if (settings.joint) joint = refine_jointly(library, input, groups, settings, staged, staged_diagnosis.mismatches);
  staged.stage.evaluations += joint.start_evaluations;
  ResultDiagnosis diagnosis = diagnose_result(library, input, settings, staged.stage, joint.stage, staged.bulk,
                                              staged_diagnosis.contradicted);

  FitResult result;
  result.residual = settings.residual;
  result.hyperelastic_source = hyperelastic.source;
  result.viscous_fitted = viscous.fitted;
  result.viscous_held = input.viscous.has_value();
  result.stable = std::move(hyperelastic.stable);
  result.bulk = staged.bulk;
  result.staged = std::move(staged.stage);
  result.joint = std::move(joint.stage);
  result.constants = result.joint ? result.joint->constants : result.staged.constants;
  result.stability = std::move(diagnosis.stability);
  result.unstable_inside_data = diagnosis.unstable_inside_data;
  // The findings in the order the stages found them.
  append(result.findings, std::move(hyperelastic.findings));
  append(result.findings, std::move(viscous.findings));
  append(result.findings, std::move(staged.findings));
  append(result.findings, std::move(staged_diagnosis.findings));
  append(result.findings, std::move(joint.findings));
  append(result.findings, std::move(diagnosis.findings));
  return result;
}

}  // namespace viscohyper::driver
