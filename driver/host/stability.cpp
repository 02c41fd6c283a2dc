/*
 * Finds how far a material can be stretched from λ = 1 along uniaxial, equibiaxial and planar
 * loading before its tangent stops being positive definite. Scanner solves one point after another
 * on the relaxed path, starting each solve from the previous state, and bisects where a criterion
 * first fails. Separate helpers gather the stretches that steps or samples reach, as spans indexed
 * in the same mode order as the scans. A verdict compares the long-term ranges with those spans,
 * and its findings become message text. The reach should go into stability_ranges before the
 * verdict is taken over it, since the scan is widened to cover it.
 */
#include "host/stability.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <Eigen/Eigenvalues>

#include "common/error.hpp"
#include "host/linear_algebra.hpp"
#include "host/newton.hpp"

namespace viscohyper::driver {
namespace {

constexpr double SCAN_FACTOR = 1.02;    // stretch ratio between scanned points
constexpr int BISECTIONS = 30;          // boundary to about 0.02·2^-30 in relative stretch
// Small enough that a branch relaxes by only about one part in 10^9 during the increment, so its
// full stiffness shows in the tangent.
constexpr double INSTANT_FRACTION = 1e-9;  // dtime/τ for the instantaneous tangent

// A solved state on the relaxed path with the outcome of both criteria there. A point that could
// not be solved is an empty optional instead, which keeps "lost" apart from "unstable".
struct PathPoint {
  PointState state;
  bool long_term = false;
  bool instantaneous = false;
};

// Scans one mode of one material. It keeps references to the library and the material, so both
// must outlive it; only the relaxed constants are its own copy.
class Scanner {
 public:
  Scanner(const UmatLibrary& library, const Material& material, Mode mode)
      : library_(library), material_(material), relaxed_(material), mode_(mode) {
    const ConstantLayout layout = layout_for_count(static_cast<int>(material.constants.size()));
    double shortest = std::numeric_limits<double>::infinity();
    // Zeroing the relative moduli in the copy leaves the long-term response alone. The shortest
    // relaxation time counts only branches that carry stiffness: with times 0.5 and 20 both
    // active, the instantaneous increment is 5e-10.
    for (int n = 0; n < layout.branches; ++n) {
      const auto g = static_cast<std::size_t>(relative_modulus_slot(layout, n));
      const double tau = material.constants[static_cast<std::size_t>(relaxation_time_slot(layout, n))];
      if (material.constants[g] != 0.0 && tau > 0.0) shortest = std::min(shortest, tau);
      relaxed_.constants[g] = 0.0;
    }
    // With no active branch the minimum stays infinite; any finite increment then serves, as there
    // is nothing to relax.
    instant_dtime_ = std::isfinite(shortest) ? INSTANT_FRACTION * shortest : 1.0;
  }

  // Solves the equilibrium state at `stretch` as one increment from `guess`, then asks umat_ for
  // two tangents at that same state. The guess should be a neighbouring solution, because there is
  // no cut-back here: a failed solve just returns nothing.
  std::optional<PathPoint> evaluate(double stretch, const PointState& guess) const {
    Step step;
    step.mode = mode_;
    step.target = stretch;
    StepPath path{step, 1, stretch, {}, {}};
    const ControlPoint control = control_at(path, 1.0);
    IncrementResult result = solve_increment(library_, relaxed_, guess, control, {1.0, 1.0, 0.0, std::nullopt}, NewtonSettings{});
    if (!result.converged()) return std::nullopt;
    PathPoint point{std::move(result.end)};
    UmatInput input;
    input.strain = point.state.strain;
    input.jacobian = point.state.jacobian;
    input.deformation_gradient = point.state.deformation_gradient;
    // The solved state is both start and end of the tangent calls. The input holds its address, so
    // `point` has to stay in place until both calls are done.
    input.start = &point.state;
    input.dtime = 1e300;  // every branch relaxed: the long-term tangent
    std::vector<double> xstate;
    point.long_term = drucker_stable(call_umat(library_, relaxed_, input, xstate).stiff, point.state.stress, point.state.strain);
    // Only the increment changes between the calls, but the second one takes the original
    // material: in the relaxed copy the branches have no stiffness to show.
    input.dtime = instant_dtime_;
    // The stress in D is still that of the relaxed path; only T is the instantaneous one.
    point.instantaneous =
        drucker_stable(call_umat(library_, material_, input, xstate).stiff, point.state.stress, point.state.strain);
    return point;
  }

  // Marches from λ = 1 towards `end`; returns the boundary of each criterion.
  void march(double end, StretchRange& long_term, StretchRange& instantaneous) const {
    const bool upward = end > 1.0;
    const PointState reference = reference_state(relaxed_);
    // Both marches of a mode evaluate the reference again and write the same flags, so neither
    // depends on the other having run.
    const auto at_one = evaluate(1.0, reference);
    long_term.stable_at_reference = at_one && at_one->long_term;
    instantaneous.stable_at_reference = at_one && at_one->instantaneous;
    // Ties a result range to the PathPoint flag that decides it, so one loop serves both criteria.
    // A criterion already failing at λ = 1 starts as done and keeps its range at 1 to 1.
    struct Front {
      StretchRange& range;
      bool PathPoint::*flag;
      bool done;
    };
    Front fronts[2] = {{long_term, &PathPoint::long_term, !long_term.stable_at_reference},
                       {instantaneous, &PathPoint::instantaneous, !instantaneous.stable_at_reference}};
    // Must come before the dereference of `at_one` below; both flags are already false here.
    if (!at_one) return;

    double stretch = 1.0;
    PathPoint last = *at_one;
    // Goes on until both criteria have an end, so one may be followed well past the stretch where
    // the other was lost.
    while (!(fronts[0].done && fronts[1].done)) {
      // Geometric steps give equal relative spacing both ways; reaching 10 or 0.1 from 1 takes 117
      // of them. The clamp makes the last point equal `end` exactly, which the `next == end` tests
      // rely on.
      const double next = upward ? std::min(stretch * SCAN_FACTOR, end) : std::max(stretch / SCAN_FACTOR, end);
      const auto point = evaluate(next, last.state);
      for (auto& front : fronts) {
        if (front.done) continue;
        // An unsolvable point closes every front still open, an unstable one only its own. The
        // last argument of set_end records which of the two it was.
        if (!point || !((*point).*front.flag)) {
          const double boundary = bisect(stretch, next, last, front.flag);
          set_end(front.range, upward, boundary, false, !point);
          front.done = true;
        } else if (next == end) {
          set_end(front.range, upward, end, true, false);
          front.done = true;
        }
      }
      // Leaving here on a lost point also guards the dereference of `point` below.
      if (!point || next == end) break;
      stretch = next;
      last = *point;
    }
  }

 private:
  // Writes one side of the range only, so the upward and downward marches can fill the same object
  // in either order.
  static void set_end(StretchRange& range, bool upward, double value, bool scan_end, bool lost) {
    (upward ? range.upper : range.lower) = value;
    (upward ? range.upper_is_scan_end : range.lower_is_scan_end) = scan_end;
    (upward ? range.upper_lost : range.lower_lost) = lost;
  }

  // Last stable stretch between a stable `good` and an unstable (or
  // unsolvable) `bad`, by bisection in the stretch.
  double bisect(double good, double bad, PathPoint good_point, bool PathPoint::*flag) const {
    for (int k = 0; k < BISECTIONS; ++k) {
      const double middle = 0.5 * (good + bad);
      // Each solve starts from the latest good state, which moves towards the boundary with
      // `good`. `good_point` is a by-value copy, so the march's own state is untouched for the
      // other front.
      const auto point = evaluate(middle, good_point.state);
      if (point && (*point).*flag) {
        good = middle;
        good_point = *point;
      } else {
        bad = middle;
      }
    }
    // Returns the stable side of the bracket, so the reported boundary is a stretch that was
    // itself solved and found stable.
    return good;
  }

  const UmatLibrary& library_;
  const Material& material_;
  Material relaxed_;
  Mode mode_;
  double instant_dtime_ = 1.0;
};

}  // namespace

namespace {

// D_ij = 2 τ_i δ_ij + λ_i² λ_j² T_ijj at a state without shear strain.
Eigen::Matrix3d drucker_matrix(const std::array<double, STIFFNESS_COUNT>& stiff, const Voigt6& stress,
                               const Voigt6& strain) {
  const Mat6 t = unpack_stiffness(stiff);
  double stretch_sq[3], kirchhoff[3];
  // From E = (λ² − 1)/2 follows λ² = 1 + 2E, and along principal axes τ = λ² S. With E = 0.5 and S
  // = 3, λ² = 2 and τ = 6, so D_11 = 12 + 4 T_1111.
  for (int i = 0; i < 3; ++i) {
    stretch_sq[i] = 1.0 + 2.0 * strain[i];
    kirchhoff[i] = stretch_sq[i] * stress[i];
  }
  Eigen::Matrix3d d;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d(i, j) = (i == j ? 2.0 * kirchhoff[i] : 0.0) + stretch_sq[i] * stretch_sq[j] * t[i][j];
  return d;
}

}  // namespace

double drucker_margin(const std::array<double, STIFFNESS_COUNT>& stiff, const Voigt6& stress, const Voigt6& strain) {
  const Eigen::Matrix3d d = drucker_matrix(stiff, stress, strain);
  // T is symmetric (a hyperelastic tangent), so is D; its symmetric part
  // decides the sign of dτ:dε in any case.
  const Eigen::Matrix3d symmetric = 0.5 * (d + d.transpose());
  return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(symmetric, Eigen::EigenvaluesOnly).eigenvalues().minCoeff();
}

// Unlike Scanner, it goes straight from one listed stretch to the next without points between, so
// the spacing of the list decides how hard each solve is.
std::vector<std::optional<double>> long_term_margins(const UmatLibrary& library, const Material& material, Mode mode,
                                                     const std::vector<double>& stretches) {
  Material relaxed = material;
  const ConstantLayout layout = layout_for_count(static_cast<int>(material.constants.size()));
  for (int n = 0; n < layout.branches; ++n) relaxed.constants[static_cast<std::size_t>(relative_modulus_slot(layout, n))] = 0.0;
  std::vector<std::optional<double>> out(stretches.size());
  PointState state = reference_state(relaxed);
  for (std::size_t k = 0; k < stretches.size(); ++k) {
    Step step;
    step.mode = mode;
    step.target = stretches[k];
    const StepPath path{step, 1, stretches[k], {}, {}};
    IncrementResult result = solve_increment(library, relaxed, state, control_at(path, 1.0), {1.0, 1.0, 0.0}, NewtonSettings{});
    // Later entries stay empty, as there is no state left to continue from: if the second of three
    // stretches fails, only the first has a margin.
    if (!result.converged()) break;
    state = std::move(result.end);
    UmatInput input;
    input.strain = state.strain;
    input.jacobian = state.jacobian;
    input.deformation_gradient = state.deformation_gradient;
    input.start = &state;
    input.dtime = 1e300;  // every branch relaxed: the long-term tangent
    std::vector<double> xstate;
    out[k] = drucker_margin(call_umat(library, relaxed, input, xstate).stiff, state.stress, state.strain);
  }
  return out;
}

bool drucker_stable(const std::array<double, STIFFNESS_COUNT>& stiff, const Voigt6& stress, const Voigt6& strain) {
  const Eigen::Matrix3d d = drucker_matrix(stiff, stress, strain);
  SquareMatrix matrix(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) matrix(i, j) = d(i, j);
  return is_positive_definite(matrix);
}

std::vector<ModeStability> stability_ranges(const UmatLibrary& library, const Material& material,
                                            const ReachedStretches& reach) {
  // The order must match the indices scanned_mode returns, because `reach[m]` is read by position.
  constexpr std::array<Mode, 3> MODES{Mode::uniaxial, Mode::equibiaxial, Mode::planar};
  std::vector<ModeStability> out;
  for (std::size_t m = 0; m < MODES.size(); ++m) {
    const Scanner scanner(library, material, MODES[m]);
    ModeStability entry{MODES[m], {}, {}};
    // Only ever widens the default scan: a reach of 0.8 to 12 gives 0.1 to 12.
    if (reach[m]) {
      entry.scan.lower = std::min(entry.scan.lower, reach[m]->lower);
      entry.scan.upper = std::max(entry.scan.upper, reach[m]->upper);
    }
    scanner.march(entry.scan.upper, entry.long_term, entry.instantaneous);
    scanner.march(entry.scan.lower, entry.long_term, entry.instantaneous);
    out.push_back(entry);
  }
  return out;
}

namespace {

// The scanned mode a step loads, as an index of ReachedStretches.
std::optional<int> scanned_mode(Mode mode) {
  switch (mode) {
    case Mode::uniaxial:
    case Mode::creep:
      return 0;
    case Mode::equibiaxial:
      return 1;
    case Mode::planar:
    case Mode::simple_shear:
      return 2;
    default:
      return std::nullopt;
  }
}

// Simple shear by γ has the principal stretches λ, 1/λ, 1 of planar loading
// with λ = γ/2 + √(1 + γ²/4).
double planar_stretch_of_shear(double gamma) { return 0.5 * std::abs(gamma) + std::sqrt(1.0 + 0.25 * gamma * gamma); }

// A new span starts as 1 to 1, so the reference is always inside. Adding 1.5 gives 1 to 1.5, and
// then 0.8 gives 0.8 to 1.5.
void include(ReachedStretches& reached, int mode, double stretch) {
  auto& span = reached[static_cast<std::size_t>(mode)];
  if (!span) span = StretchSpan{};
  span->lower = std::min(span->lower, stretch);
  span->upper = std::max(span->upper, stretch);
}

}  // namespace

ReachedStretches reached_by_steps(const std::vector<Step>& steps) {
  ReachedStretches reached;
  for (const Step& step : steps) {
    const auto mode = scanned_mode(step.mode);
    // A creep step's target is no stretch, so it is left out here although scanned_mode counts
    // creep as uniaxial.
    if (!mode || step.mode == Mode::creep) continue;
    // A shear target is γ and has to be converted first: γ = 1 gives λ = 0.5 + √1.25 ≈ 1.618.
    include(reached, *mode, step.mode == Mode::simple_shear ? planar_stretch_of_shear(step.target) : step.target);
  }
  return reached;
}

ReachedStretches reached_by_history(const History& history) {
  ReachedStretches reached;
  for (const StepRecord& record : history.steps) {
    const auto mode = scanned_mode(record.path.step.mode);
    if (!mode) continue;
    // `last_sample` is inclusive, and the sample the step starts from counts too.
    for (std::size_t i = record.first_sample; i <= record.last_sample; ++i) {
      const Sample& s = history.samples[i];
      // In simple shear E12 = γ/2, so twice the tensor shear strain gives back γ.
      include(reached, *mode,
              record.path.step.mode == Mode::simple_shear ? planar_stretch_of_shear(2.0 * s.strain[3]) : s.stretch);
    }
  }
  return reached;
}

ReachedStretches every_mode(StretchSpan span) { return {span, span, span}; }

ReachedStretches merged(const ReachedStretches& a, const ReachedStretches& b) {
  // Starting from a copy of `a` keeps modes that `b` lacks; include creates those that only `b`
  // has.
  ReachedStretches out = a;
  for (std::size_t m = 0; m < out.size(); ++m)
    if (b[m]) {
      include(out, static_cast<int>(m), b[m]->lower);
      include(out, static_cast<int>(m), b[m]->upper);
    }
  return out;
}

std::string describe(const ReachedStretches& reached) {
  std::vector<std::string> parts;
  constexpr std::array<Mode, 3> MODES{Mode::uniaxial, Mode::equibiaxial, Mode::planar};
  for (std::size_t m = 0; m < 3; ++m)
    if (reached[m])
      parts.push_back(std::string(mode_name(MODES[m])) + " λ = " + format_significant(reached[m]->lower, 3) + "–" +
                      format_significant(reached[m]->upper, 3));
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

StabilityVerdict long_term_stability_within(const std::vector<ModeStability>& stability,
                                            const ReachedStretches& reached) {
  StabilityVerdict verdict;
  for (const auto& entry : stability) {
    const auto index = scanned_mode(entry.mode);
    // Modes the load never reaches give no finding, however small their stable range is.
    if (!index || !reached[static_cast<std::size_t>(*index)]) continue;
    const StretchSpan& span = *reached[static_cast<std::size_t>(*index)];
    const StretchRange& r = entry.long_term;
    const std::string mode(mode_name(entry.mode));
    // The range is still 1 to 1 in this case, so the comparisons below would report boundaries
    // that were never searched for.
    if (!r.stable_at_reference) {
      verdict.unstable.push_back(mode + " loading already at λ = 1");
      continue;
    }
    // A lost load path (the iterations failed) is no proof of instability,
    // and the end of the scan none at all: stability_ranges scans as far as
    // the reach it is given, so a range ending there is stable that far.
    if (r.lower > span.lower && !r.lower_is_scan_end)
      (r.lower_lost ? verdict.not_followed : verdict.unstable)
          .push_back(mode + " compression below λ = " + format_significant(r.lower, 3));
    // With a boundary at 2.13, a reach of 2.5 is reported as "tension beyond λ = 2.13", while a
    // reach of 2 gives nothing.
    if (r.upper < span.upper && !r.upper_is_scan_end)
      (r.upper_lost ? verdict.not_followed : verdict.unstable)
          .push_back(mode + " tension beyond λ = " + format_significant(r.upper, 3));
  }
  return verdict;
}

StabilityMessages stability_messages(const StabilityVerdict& verdict, const std::string& within) {
  // Each message stays empty unless its list has entries, so a caller can test the two
  // independently.
  StabilityMessages messages;
  if (!verdict.unstable.empty())
    messages.unstable = "the hyperelastic part is unstable (tangent not positive definite) in " +
                        join_list(verdict.unstable) + ", " + within +
                        ": elements that reach it lose equilibrium; refit the constants to data of several modes "
                        "(viscohyper fit) or keep the model away from those stretches";
  if (!verdict.not_followed.empty())
    messages.not_followed = "stability not checked in " + join_list(verdict.not_followed) + ", " + within +
                            ": the driver could not follow the load path there (equilibrium iterations did not "
                            "converge)";
  return messages;
}

std::string join_list(const std::vector<std::string>& items) {
  std::string list;
  // Testing for the first item before the last keeps a single item free of " and "; an empty list
  // gives an empty string.
  for (std::size_t k = 0; k < items.size(); ++k)
    list += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
  return list;
}

}  // namespace viscohyper::driver
