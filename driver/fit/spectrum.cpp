#include "fit/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include <Eigen/Dense>
#include <unsupported/Eigen/LevenbergMarquardt>
#include <unsupported/Eigen/NumericalDiff>

#include "common/error.hpp"
#include "fit/active_set_nnls.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

// A refined term whose strength falls below this share of the total has
// left the spectrum (its logarithm runs off to −∞).
constexpr double NEGLIGIBLE_STRENGTH = 1e-10;
// Levenberg–Marquardt's limits for one refinement: relative changes of the
// parameters and the cost far below what a spectrum's misfit shows.
constexpr double REFINE_X_TOLERANCE = 1e-10;
constexpr double REFINE_F_TOLERANCE = 1e-12;
// Evaluations for a refinement on the way down (each step only has to rank
// the numbers of terms) and for the spectrum that is kept.
constexpr int STEP_EVALUATIONS = 60;
constexpr int FINAL_EVALUATIONS = 2000;
// The creep refinement: steps of its forward differences in the logarithms,
// and its evaluations (each one a Jacobian's worth of compliances).
constexpr double CREEP_DIFFERENCE_STEP = 1e-6;
constexpr int CREEP_EVALUATIONS = 150;
// A requested term that non-negative least squares leaves empty starts its
// refinement with this share of the largest strength.
constexpr double SEED_STRENGTH = 1e-3;

enum class Part { storage, loss, relaxation };

// One residual: the data value at an angular frequency (or time).
struct Row {
  Part part = Part::storage;
  double at = 0.0;  // ω = 2π f, or t
  double data = 0.0;
  double ramp = 0.0;  // relaxation: the linear ramp before t (0: a step)
  // The residual's weight: 1 for one curve; pooled curves each count alike.
  double weight = 1.0;
};

struct Terms {
  double long_term = 0.0;
  std::vector<double> strengths;
  std::vector<double> times;
  double misfit = 0.0;
  int count() const { return static_cast<int>(times.size()); }
  int parameters() const { return 2 * count() + (long_term > 0.0 ? 1 : 0); }
};

// √(Σr²/(m − p)): the misfit with the parameters' share of the scatter given
// back, so that a term which only fits the scatter does not lower it.
double deviation_of(const Terms& terms, std::size_t rows) {
  const double m = static_cast<double>(rows);
  const double p = static_cast<double>(terms.parameters());
  return m > p ? terms.misfit * std::sqrt(m / (m - p)) : std::numeric_limits<double>::infinity();
}

// Relaxation after a linear ramp of duration r that ends before t: the
// step's exp(−t/τ) averaged over the ramp, (τ/r) e^(−(t−r)/τ) (1 − e^(−r/τ)),
// and its derivative by ln τ, K (1 + (t − r)/τ) − e^(−t/τ).
double ramp_kernel(double t, double tau, double ramp) {
  return tau / ramp * std::exp(-(t - ramp) / tau) * -std::expm1(-ramp / tau);
}

double ramp_kernel_by_log_tau(double t, double tau, double ramp) {
  return ramp_kernel(t, tau, ramp) * (1.0 + (t - ramp) / tau) - std::exp(-t / tau);
}

// Kernel of a term of time τ in a row, and its derivative by ln τ.
double kernel(Part part, double at, double tau, double ramp = 0.0) {
  switch (part) {
    case Part::storage: {
      const double w2 = (at * tau) * (at * tau);
      return w2 / (1.0 + w2);
    }
    case Part::loss: {
      const double w = at * tau;
      return w / (1.0 + w * w);
    }
    case Part::relaxation: return ramp > 0.0 ? ramp_kernel(at, tau, ramp) : std::exp(-at / tau);
  }
  return 0.0;
}

double kernel_by_log_tau(Part part, double at, double tau, double ramp = 0.0) {
  switch (part) {
    case Part::storage: {
      const double w2 = (at * tau) * (at * tau);
      return 2.0 * w2 / ((1.0 + w2) * (1.0 + w2));
    }
    case Part::loss: {
      const double w = at * tau;
      return w * (1.0 - w * w) / ((1.0 + w * w) * (1.0 + w * w));
    }
    case Part::relaxation:
      return ramp > 0.0 ? ramp_kernel_by_log_tau(at, tau, ramp) : at / tau * std::exp(-at / tau);
  }
  return 0.0;
}

double long_term_kernel(Part part) { return part == Part::loss ? 0.0 : 1.0; }

std::vector<Row> rows_of(const MasterCurve& curve, bool storage, bool loss) {
  std::vector<Row> rows;
  for (const MasterPoint& p : curve.points) {
    if (curve.kind == SweepKind::relaxation) {
      rows.push_back({Part::relaxation, p.reduced, p.storage, p.ramp});
      continue;
    }
    if (curve.kind == SweepKind::creep) {  // its apparent modulus 1/J: the start of the creep fit
      rows.push_back({Part::relaxation, p.reduced, 1.0 / p.storage, p.ramp});
      continue;
    }
    const double omega = 2.0 * std::numbers::pi * p.reduced;
    if (storage) rows.push_back({Part::storage, omega, p.storage});
    if (loss) rows.push_back({Part::loss, omega, p.loss});
  }
  return rows;
}

void validate(const MasterCurve& curve) {
  if (curve.points.empty()) throw DriverError("the master curve has no points");
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    const MasterPoint& p = curve.points[i];
    const bool dynamic = curve.kind == SweepKind::dynamic;
    auto bad = [](double v) { return !std::isfinite(v) || !(v > 0.0); };
    std::string what;
    double value = 0.0;
    if (bad(p.reduced)) {
      what = dynamic ? "reduced frequency" : "reduced time";
      value = p.reduced;
    } else if (bad(p.storage)) {
      what = dynamic ? "storage modulus" : "relaxation modulus";
      value = p.storage;
    } else if (dynamic && bad(p.loss)) {
      what = "loss modulus";
      value = p.loss;
    }
    if (!what.empty())
      throw DriverError("master curve point " + std::to_string(i + 1) + " (temperature " + format_number(p.temperature) +
                        "): " + what + " " + format_number(value) + " is not a positive finite number");
  }
}

// The span of relaxation times the data see, shortest and longest.
std::pair<double, double> time_span(const std::vector<Row>& rows) {
  double low = std::numeric_limits<double>::infinity(), high = 0.0;
  for (const Row& row : rows) {
    const double tau = row.part == Part::relaxation ? row.at : 1.0 / row.at;
    low = std::min(low, tau);
    high = std::max(high, tau);
  }
  return {low, high};
}

// `count` times log-spaced from `low` to `high` (their geometric mean for one).
std::vector<double> log_spaced_count(double low, double high, int count) {
  const double first = std::log10(low), last = std::log10(high);
  std::vector<double> times;
  for (int k = 0; k < count; ++k)
    times.push_back(std::pow(10.0, count == 1 ? 0.5 * (first + last) : first + (last - first) * k / (count - 1)));
  return times;
}

// `per_decade` times a decade over the span widened by `margin_decades` each side.
std::vector<double> log_spaced(double low, double high, double per_decade, double margin_decades) {
  const double widen = std::pow(10.0, margin_decades);
  const double decades = std::log10(high / low) + 2.0 * margin_decades;
  return log_spaced_count(low / widen, high * widen, std::max(1, static_cast<int>(std::lround(decades * per_decade)) + 1));
}

// Relative design: row i divided by its data value and times its weight, so
// A x − w are the residuals.
Eigen::MatrixXd design(const std::vector<Row>& rows, const std::vector<double>& times) {
  Eigen::MatrixXd a(static_cast<Eigen::Index>(rows.size()), static_cast<Eigen::Index>(times.size() + 1));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto r = static_cast<Eigen::Index>(i);
    const double data = rows[i].data, weight = rows[i].weight;
    a(r, 0) = long_term_kernel(rows[i].part) / data * weight;
    for (std::size_t n = 0; n < times.size(); ++n)
      a(r, static_cast<Eigen::Index>(n + 1)) = kernel(rows[i].part, rows[i].at, times[n], rows[i].ramp) / data * weight;
  }
  return a;
}

Eigen::VectorXd weights_of(const std::vector<Row>& rows) {
  Eigen::VectorXd w(static_cast<Eigen::Index>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) w(static_cast<Eigen::Index>(i)) = rows[i].weight;
  return w;
}

double rms(double norm, std::size_t count) { return norm / std::sqrt(static_cast<double>(count)); }

// Strengths on fixed times by non-negative least squares; terms it leaves
// empty are dropped unless `keep_empty`.
Terms strengths_on(const std::vector<Row>& rows, const std::vector<double>& times, bool keep_empty = false) {
  const Eigen::MatrixXd a = design(rows, times);
  const ActiveSetResult solution = active_set_nnls(a, weights_of(rows));
  Terms terms;
  terms.long_term = solution.x(0);
  for (std::size_t n = 0; n < times.size(); ++n) {
    const double strength = solution.x(static_cast<Eigen::Index>(n + 1));
    if (strength > 0.0 || keep_empty) {
      terms.strengths.push_back(strength);
      terms.times.push_back(times[n]);
    }
  }
  terms.misfit = rms(solution.residual_norm, rows.size());
  return terms;
}

// Levenberg–Marquardt on x = (ln M∞, ln M_1.., ln τ_1..), or without ln M∞
// when the long-term modulus is 0 (it stays 0): relative residuals and their
// exact Jacobian.
struct RefineFunctor : Eigen::DenseFunctor<double> {
  RefineFunctor(const std::vector<Row>& rows, int terms, bool with_long_term)
      : Eigen::DenseFunctor<double>(terms * 2 + (with_long_term ? 1 : 0), static_cast<int>(rows.size())),
        rows_(rows),
        terms_(terms),
        offset_(with_long_term ? 1 : 0) {}

  int operator()(const InputType& x, ValueType& r) const {
    const double long_term = offset_ ? std::exp(x(0)) : 0.0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      double model = long_term * long_term_kernel(row.part);
      for (int n = 0; n < terms_; ++n)
        model += std::exp(x(offset_ + n)) * kernel(row.part, row.at, std::exp(x(offset_ + terms_ + n)), row.ramp);
      r(static_cast<Eigen::Index>(i)) = row.weight * (model / row.data - 1.0);
    }
    return 0;
  }

  int df(const InputType& x, JacobianType& j) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      const auto r = static_cast<Eigen::Index>(i);
      if (offset_) j(r, 0) = std::exp(x(0)) * long_term_kernel(row.part) / row.data * row.weight;
      for (int n = 0; n < terms_; ++n) {
        const double strength = std::exp(x(offset_ + n));
        const double tau = std::exp(x(offset_ + terms_ + n));
        j(r, offset_ + n) = strength * kernel(row.part, row.at, tau, row.ramp) / row.data * row.weight;
        j(r, offset_ + terms_ + n) = strength * kernel_by_log_tau(row.part, row.at, tau, row.ramp) / row.data * row.weight;
      }
    }
    return 0;
  }

  const std::vector<Row>& rows_;
  int terms_;
  int offset_;
};

void sort_by_time(Terms& terms) {
  std::vector<std::size_t> order(terms.times.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return terms.times[a] < terms.times[b]; });
  Terms sorted = terms;
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted.times[k] = terms.times[order[k]];
    sorted.strengths[k] = terms.strengths[order[k]];
  }
  terms = std::move(sorted);
}

double misfit_of(const std::vector<Row>& rows, const Terms& terms) {
  double sum = 0.0;
  for (const Row& row : rows) {
    double model = terms.long_term * long_term_kernel(row.part);
    for (std::size_t n = 0; n < terms.times.size(); ++n)
      model += terms.strengths[n] * kernel(row.part, row.at, terms.times[n], row.ramp);
    const double r = row.weight * (model / row.data - 1.0);
    sum += r * r;
  }
  return std::sqrt(sum / static_cast<double>(rows.size()));
}

// Times and strengths refined together from `start` (every strength > 0);
// the better of the start and the result.
Terms refine(const std::vector<Row>& rows, const Terms& start, int evaluations, bool drop_negligible = true) {
  const int n = start.count();
  if (n == 0) return start;
  const bool with_long_term = start.long_term > 0.0;
  RefineFunctor functor(rows, n, with_long_term);
  Eigen::VectorXd x(functor.inputs());
  const int offset = with_long_term ? 1 : 0;
  if (with_long_term) x(0) = std::log(start.long_term);
  for (int k = 0; k < n; ++k) {
    x(offset + k) = std::log(start.strengths[static_cast<std::size_t>(k)]);
    x(offset + n + k) = std::log(start.times[static_cast<std::size_t>(k)]);
  }
  Eigen::LevenbergMarquardt<RefineFunctor> lm(functor);
  lm.setXtol(REFINE_X_TOLERANCE);
  lm.setFtol(REFINE_F_TOLERANCE);
  lm.setGtol(0.0);
  lm.setMaxfev(evaluations);
  lm.minimize(x);
  Terms refined;
  refined.long_term = with_long_term ? std::exp(x(0)) : 0.0;
  double total = refined.long_term;
  for (int k = 0; k < n; ++k) total += std::exp(x(offset + k));
  for (int k = 0; k < n; ++k) {
    const double strength = std::exp(x(offset + k));
    if (drop_negligible && !(strength > NEGLIGIBLE_STRENGTH * total)) continue;
    refined.strengths.push_back(strength);
    refined.times.push_back(std::exp(x(offset + n + k)));
  }
  if (!x.allFinite()) return start;
  refined.misfit = misfit_of(rows, refined);
  sort_by_time(refined);
  if (!(refined.misfit <= start.misfit)) return start;
  return refined;
}

// The shear creep compliance of a spectrum at t after its ramp (a step for
// ramp 0), from the law's retardation times: creep is linear in the
// retardation spectrum, which is not linear in the strengths.
double creep_compliance(const Terms& terms, double t, double ramp) {
  MaterialRecord material;
  for (std::size_t n = 0; n < terms.times.size(); ++n)
    material.branches.push_back({terms.strengths[n] / terms.long_term, terms.times[n]});
  const RetardationSpectrum retardation = retardation_spectrum(material);
  double ratio = retardation.long_term;
  for (std::size_t k = 0; k < retardation.times.size(); ++k)
    ratio -= retardation.weights[k] *
             (ramp > 0.0 ? ramp_kernel(t, retardation.times[k], ramp) : std::exp(-t / retardation.times[k]));
  return ratio / terms.long_term;
}

struct CreepRow {
  double t = 0.0, compliance = 0.0, ramp = 0.0;
};

std::vector<CreepRow> creep_rows_of(const MasterCurve& curve) {
  std::vector<CreepRow> rows;
  for (const MasterPoint& p : curve.points) rows.push_back({p.reduced, p.storage, p.ramp});
  return rows;
}

double creep_misfit(const std::vector<CreepRow>& rows, const Terms& terms) {
  double sum = 0.0;
  for (const CreepRow& row : rows) {
    const double r = creep_compliance(terms, row.t, row.ramp) / row.compliance - 1.0;
    sum += r * r;
  }
  return std::sqrt(sum / static_cast<double>(rows.size()));
}

// Rows with creep among them: the linear rows (relaxation and dynamic) and
// each creep point on its compliance, all weighted (1 for one creep curve).
struct WeightedCreepRow {
  CreepRow row;
  double weight = 1.0;
};

struct PooledRows {
  std::vector<Row> linear;
  std::vector<WeightedCreepRow> creep;
  int count() const { return static_cast<int>(linear.size() + creep.size()); }

  void residuals(const Terms& terms, double* r) const {
    for (const Row& row : linear) {
      double model = terms.long_term * long_term_kernel(row.part);
      for (std::size_t n = 0; n < terms.times.size(); ++n)
        model += terms.strengths[n] * kernel(row.part, row.at, terms.times[n], row.ramp);
      *r++ = row.weight * (model / row.data - 1.0);
    }
    for (const WeightedCreepRow& c : creep)
      *r++ = c.weight * (creep_compliance(terms, c.row.t, c.row.ramp) / c.row.compliance - 1.0);
  }

  double misfit(const Terms& terms) const {
    std::vector<double> r(static_cast<std::size_t>(count()));
    residuals(terms, r.data());
    double sum = 0.0;
    for (const double v : r) sum += v * v;
    return std::sqrt(sum / static_cast<double>(r.size()));
  }
};

// Relative residuals in x = (ln M∞, ln M_1.., ln τ_1..): every strength and
// time stays positive. The Jacobian by forward differences: half the
// compliances of central ones, and at steps of 1e-6 in the logarithms their
// error is far below what moves a refinement.
struct PooledCreepFunctor : Eigen::DenseFunctor<double> {
  PooledCreepFunctor(const PooledRows& rows, int terms)
      : Eigen::DenseFunctor<double>(2 * terms + 1, rows.count()), rows_(rows), terms_(terms) {}

  Terms terms_of(const InputType& x) const {
    Terms terms;
    terms.long_term = std::exp(x(0));
    for (int n = 0; n < terms_; ++n) {
      terms.strengths.push_back(std::exp(x(1 + n)));
      terms.times.push_back(std::exp(x(1 + terms_ + n)));
    }
    return terms;
  }

  int operator()(const InputType& x, ValueType& r) const {
    rows_.residuals(terms_of(x), r.data());
    return 0;
  }

  const PooledRows& rows_;
  int terms_;
};

// The better, by the misfit with creep on J, of `start` and its refinement.
Terms refine_on_compliance(const PooledRows& rows, Terms start, int evaluations = CREEP_EVALUATIONS) {
  start.misfit = rows.misfit(start);
  const int n = start.count();
  if (n == 0 || !(start.long_term > 0.0)) return start;
  PooledCreepFunctor functor(rows, n);
  Eigen::VectorXd x(functor.inputs());
  x(0) = std::log(start.long_term);
  for (int k = 0; k < n; ++k) {
    x(1 + k) = std::log(start.strengths[static_cast<std::size_t>(k)]);
    x(1 + n + k) = std::log(start.times[static_cast<std::size_t>(k)]);
  }
  Eigen::NumericalDiff<PooledCreepFunctor, Eigen::Forward> numeric(functor, CREEP_DIFFERENCE_STEP);
  Eigen::LevenbergMarquardt<Eigen::NumericalDiff<PooledCreepFunctor, Eigen::Forward>> lm(numeric);
  lm.setXtol(REFINE_X_TOLERANCE);
  lm.setFtol(REFINE_F_TOLERANCE);
  lm.setGtol(0.0);
  lm.setMaxfev(evaluations);
  lm.minimize(x);
  if (!x.allFinite()) return start;
  Terms refined = functor.terms_of(x);
  sort_by_time(refined);
  refined.misfit = rows.misfit(refined);
  return refined.misfit < start.misfit ? refined : start;
}

// The spectrum refined on the compliance itself from one fitted to the
// apparent modulus 1/J; the better of the two by the compliance's misfit.
Terms refine_on_creep(const std::vector<CreepRow>& rows, Terms start, int evaluations = CREEP_EVALUATIONS) {
  PooledRows alone;
  for (const CreepRow& row : rows) alone.creep.push_back({row, 1.0});
  return refine_on_compliance(alone, std::move(start), evaluations);
}

// The spectrum with terms k and k + 1 made one: their strengths summed at
// the strength-weighted mean of their log times.
Terms merged(const Terms& terms, int k) {
  Terms out = terms;
  const auto a = static_cast<std::size_t>(k), b = a + 1;
  const double total = terms.strengths[a] + terms.strengths[b];
  out.times[a] = std::exp((terms.strengths[a] * std::log(terms.times[a]) + terms.strengths[b] * std::log(terms.times[b])) / total);
  out.strengths[a] = total;
  out.strengths.erase(out.strengths.begin() + static_cast<std::ptrdiff_t>(b));
  out.times.erase(out.times.begin() + static_cast<std::ptrdiff_t>(b));
  return out;
}

// The creep spectrum reduced on the compliance itself: the term count that
// the apparent modulus asked for can hold pairs of terms that the compliance
// makes one. Each step tries every term dropped and every neighbouring pair
// merged, refines the one the compliance misses least, and keeps it while its
// deviation stays within the tolerance of the best.
Terms reduce_on_creep(const std::vector<CreepRow>& rows, Terms current, double tolerance) {
  double best = deviation_of(current, rows.size());
  while (current.count() > 1) {
    std::optional<Terms> pick;
    auto consider = [&](Terms candidate) {
      candidate.misfit = creep_misfit(rows, candidate);
      if (!pick || candidate.misfit < pick->misfit) pick = std::move(candidate);
    };
    for (int k = 0; k < current.count(); ++k) {
      Terms dropped = current;
      dropped.strengths.erase(dropped.strengths.begin() + k);
      dropped.times.erase(dropped.times.begin() + k);
      consider(std::move(dropped));
      if (k + 1 < current.count()) consider(merged(current, k));
    }
    const Terms refined = refine_on_creep(rows, *pick, STEP_EVALUATIONS);
    const double deviation = deviation_of(refined, rows.size());
    if (!(deviation <= (1.0 + tolerance) * std::max(best, MISFIT_RESOLUTION))) break;
    current = refined;
    best = std::min(best, deviation);
  }
  return current;
}

// One term fewer: each term dropped in turn, the rest's strengths found
// again by non-negative least squares; the cheapest loss, refined.
// Terms that non-negative least squares left empty, given SEED_STRENGTH of
// the largest strength so that their refinement can start.
Terms seeded(const std::vector<Row>& rows, Terms terms) {
  double largest = terms.long_term;
  for (const double s : terms.strengths) largest = std::max(largest, s);
  for (double& s : terms.strengths) s = std::max(s, SEED_STRENGTH * largest);
  terms.misfit = misfit_of(rows, terms);
  return terms;
}

Terms drop_one(const std::vector<Row>& rows, const Terms& terms, bool drop_negligible) {
  std::optional<Terms> best;
  for (int drop = 0; drop < terms.count(); ++drop) {
    std::vector<double> times;
    for (int k = 0; k < terms.count(); ++k)
      if (k != drop) times.push_back(terms.times[static_cast<std::size_t>(k)]);
    Terms candidate = strengths_on(rows, times, !drop_negligible);
    if (!best || candidate.misfit < best->misfit) best = std::move(candidate);
  }
  return refine(rows, drop_negligible ? *best : seeded(rows, *best), STEP_EVALUATIONS, drop_negligible);
}

double floor_of(const std::vector<Row>& rows) {
  if (rows.empty()) return 0.0;
  const auto [low, high] = time_span(rows);
  return refine(rows, strengths_on(rows, log_spaced(low, high, FLOOR_TERMS_PER_DECADE, FLOOR_MARGIN_DECADES)),
                STEP_EVALUATIONS)
      .misfit;
}

// The terms of the rows: log-spaced times, their strengths by non-negative
// least squares, refined, then reduced (or brought to the number asked);
// each number of terms tried goes on `fit.path`, the smallest deviation to `best`.
Terms reduced_terms(const std::vector<Row>& rows, const SpectrumSettings& settings, SpectrumFit& fit, double& best) {
  const auto [low, high] = time_span(rows);

  // A span that would take more terms than the material has branches gets
  // MAX_BRANCHES spread evenly: dropping terms one by one from a denser
  // start leaves gaps that even spacing does not.
  std::vector<double> first_times = log_spaced(low, high, settings.terms_per_decade, 0.0);
  if (first_times.size() > static_cast<std::size_t>(MAX_BRANCHES)) first_times = log_spaced_count(low, high, MAX_BRANCHES);
  Terms current = refine(rows, strengths_on(rows, first_times), STEP_EVALUATIONS);
  if (settings.terms > current.count())  // more terms than the data ask for: that many, log-spaced
    current = refine(rows, seeded(rows, strengths_on(rows, log_spaced_count(low, high, settings.terms), true)),
                     STEP_EVALUATIONS, false);
  fit.path.push_back({current.count(), current.misfit, deviation_of(current, rows.size())});
  best = deviation_of(current, rows.size());
  Terms accepted = current;
  const int target = settings.terms > 0 ? settings.terms : 1;
  while (current.count() > target) {
    current = drop_one(rows, current, settings.terms == 0);
    const double deviation = deviation_of(current, rows.size());
    fit.path.push_back({current.count(), current.misfit, deviation});
    if (settings.terms > 0) {
      accepted = current;
    } else if (deviation <= (1.0 + settings.tolerance) * std::max(best, MISFIT_RESOLUTION)) {
      accepted = current;
    } else {
      break;
    }
    best = std::min(best, deviation);
  }
  return accepted;
}

// The weight of curve c's rows, √(m/(F m_c)): each curve counts alike.
double rows_weight(const std::vector<std::vector<Row>>& per_curve, std::size_t c, std::size_t total) {
  return std::sqrt(static_cast<double>(total) /
                   (static_cast<double>(per_curve.size()) * static_cast<double>(per_curve[c].size())));
}

void check_settings(const SpectrumSettings& settings) {
  if (settings.terms < 0 || settings.terms > MAX_BRANCHES)
    throw DriverError("a spectrum of " + std::to_string(settings.terms) + " terms: the material takes 1 to " +
                      std::to_string(MAX_BRANCHES));
  if (!(settings.tolerance >= 0.0) || !std::isfinite(settings.tolerance))
    throw DriverError("the spectrum's tolerance " + format_number(settings.tolerance) + " is not a number ≥ 0");
  if (!(settings.terms_per_decade > 0.0) || !std::isfinite(settings.terms_per_decade))
    throw DriverError("the spectrum's terms per decade " + format_number(settings.terms_per_decade) + " is not positive");
}

}  // namespace

SpectrumFloor spectrum_floor(const MasterCurve& curve) {
  validate(curve);
  SpectrumFloor floor;
  if (curve.kind != SweepKind::dynamic) {
    floor.storage = floor_of(rows_of(curve, true, false));
    return floor;
  }
  floor.storage = floor_of(rows_of(curve, true, false));
  floor.loss = floor_of(rows_of(curve, false, true));
  floor.both = floor_of(rows_of(curve, true, true));
  const double alone = std::max(floor.storage, floor.loss);
  floor.consistent = !(floor.both > INCONSISTENT_RATIO * alone && floor.both > alone + INCONSISTENT_MARGIN);
  return floor;
}

std::string floor_summary(SweepKind kind, const SpectrumFloor& floor) {
  const auto percent = [](double misfit) { return format_significant(100.0 * misfit, 2) + " %"; };
  if (kind == SweepKind::relaxation) return "the best a Prony series reaches: " + percent(floor.storage) + " (RMS, relative)";
  if (kind == SweepKind::creep)
    return "the best a Prony series reaches on the apparent modulus 1/J(t): " + percent(floor.storage) + " (RMS, relative)";
  std::string text = "the best a Prony series reaches: storage alone " + percent(floor.storage) + ", loss alone " +
                     percent(floor.loss) + ", both together " + percent(floor.both) + " (RMS, relative)";
  if (!floor.consistent)
    text += ". The storage and loss moduli are not the two parts of one complex modulus: each alone is met far better "
            "than both together, so no spectrum meets both. Check the shift factors, that both moduli come from one "
            "test, and the instrument's phase; or fit the storage or the loss modulus alone";
  return text;
}

namespace {

// The terms kept as the fit's result, with their deviation over the rows
// and the best deviation the reduction saw.
void keep_terms(SpectrumFit& fit, const Terms& accepted, std::size_t rows, double best) {
  fit.long_term = accepted.long_term;
  fit.strengths = accepted.strengths;
  fit.times = accepted.times;
  fit.misfit = accepted.misfit;
  fit.deviation = deviation_of(accepted, rows);
  fit.best_deviation = best;
}

}  // namespace

SpectrumFit fit_spectrum(const MasterCurve& curve, const SpectrumSettings& settings) {
  validate(curve);
  if (curve.kind == SweepKind::dynamic && !settings.storage && !settings.loss)
    throw DriverError("a spectrum needs the storage modulus, the loss modulus or both to fit");
  check_settings(settings);

  const std::vector<Row> rows = rows_of(curve, settings.storage, settings.loss);
  SpectrumFit fit;
  fit.kind = curve.kind;
  fit.points = static_cast<int>(rows.size());
  fit.floor = spectrum_floor(curve);
  double best = 0.0;
  Terms accepted = reduced_terms(rows, settings, fit, best);
  accepted = refine(rows, accepted, FINAL_EVALUATIONS, settings.terms == 0);
  if (curve.kind == SweepKind::creep) {
    const std::vector<CreepRow> creep_rows = creep_rows_of(curve);
    accepted = refine_on_creep(creep_rows, accepted);
    if (settings.terms == 0) accepted = refine_on_creep(creep_rows, reduce_on_creep(creep_rows, accepted, settings.tolerance));
  }
  keep_terms(fit, accepted, rows.size(), best);
  // No Prony series does better than one found: the floor of what was fitted is at most that.
  if (curve.kind != SweepKind::dynamic || !settings.loss)
    fit.floor.storage = std::min(fit.floor.storage, fit.misfit);
  else if (!settings.storage)
    fit.floor.loss = std::min(fit.floor.loss, fit.misfit);
  else
    fit.floor.both = std::min(fit.floor.both, fit.misfit);
  return fit;
}

SpectrumFit fit_pooled_spectrum(const std::vector<MasterCurve>& curves, const SpectrumSettings& settings,
                                std::vector<double>& misfits) {
  check_settings(settings);
  if (curves.empty()) throw DriverError("no master curve to fit a spectrum to");
  std::vector<std::vector<Row>> per_curve;
  std::size_t total = 0;
  for (const MasterCurve& curve : curves) {
    validate(curve);
    per_curve.push_back(rows_of(curve, true, true));
    total += per_curve.back().size();
  }
  std::vector<Row> rows;
  for (std::size_t c = 0; c < per_curve.size(); ++c)
    for (Row row : per_curve[c]) rows.push_back((row.weight = rows_weight(per_curve, c, total), row));
  SpectrumFit fit;
  fit.kind = curves.front().kind;
  fit.points = static_cast<int>(rows.size());
  fit.floor.storage = floor_of(rows);
  double best = 0.0;
  Terms accepted = refine(rows, reduced_terms(rows, settings, fit, best), FINAL_EVALUATIONS, settings.terms == 0);
  // Creep curves were met through their apparent modulus 1/J: every curve
  // refined together with the creep curves on J itself.
  PooledRows pooled;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    const double weight = rows_weight(per_curve, c, total);
    if (curves[c].kind != SweepKind::creep) {
      for (Row row : per_curve[c]) pooled.linear.push_back((row.weight = weight, row));
      continue;
    }
    for (const CreepRow& row : creep_rows_of(curves[c])) pooled.creep.push_back({row, weight});
  }
  if (!pooled.creep.empty()) accepted = refine_on_compliance(pooled, accepted);
  keep_terms(fit, accepted, rows.size(), best);
  fit.floor.storage = std::min(fit.floor.storage, fit.misfit);
  misfits.clear();
  for (std::size_t c = 0; c < curves.size(); ++c)
    misfits.push_back(curves[c].kind == SweepKind::creep ? creep_misfit(creep_rows_of(curves[c]), accepted)
                                                         : misfit_of(per_curve[c], accepted));
  return fit;
}

std::vector<Branch> spectrum_branches(const SpectrumFit& fit) {
  if (!(fit.long_term > 0.0))
    throw DriverError("the spectrum has no long-term modulus (M∞ = 0): the data never reach a rubbery plateau, so the "
                      "relative strengths g_n = M_n/M∞ are not defined; extend the data to longer times or lower "
                      "frequencies");
  if (fit.times.size() > static_cast<std::size_t>(MAX_BRANCHES))
    throw DriverError("the spectrum has " + std::to_string(fit.times.size()) + " terms: the material takes at most " +
                      std::to_string(MAX_BRANCHES));
  std::vector<Branch> branches;
  for (std::size_t n = 0; n < fit.times.size(); ++n) branches.push_back({fit.strengths[n] / fit.long_term, fit.times[n]});
  return branches;
}

SpectrumModuli spectrum_moduli(const SpectrumFit& fit, const std::vector<double>& reduced, double ramp) {
  SpectrumModuli moduli;
  for (const double at : reduced) {
    const bool dynamic = fit.kind == SweepKind::dynamic;
    if (fit.kind == SweepKind::creep) {
      moduli.storage.push_back(creep_compliance({fit.long_term, fit.strengths, fit.times, 0.0}, at, ramp));
      continue;
    }
    const double x = dynamic ? 2.0 * std::numbers::pi * at : at;
    const Part first = dynamic ? Part::storage : Part::relaxation;
    double storage = fit.long_term, loss = 0.0;
    for (std::size_t n = 0; n < fit.times.size(); ++n) {
      storage += fit.strengths[n] * kernel(first, x, fit.times[n], ramp);
      if (dynamic) loss += fit.strengths[n] * kernel(Part::loss, x, fit.times[n]);
    }
    moduli.storage.push_back(storage);
    if (dynamic) moduli.loss.push_back(loss);
  }
  return moduli;
}

}  // namespace viscohyper::driver
