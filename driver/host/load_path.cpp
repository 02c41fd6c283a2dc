/*
 * Turns one loading step into the strains and stresses prescribed at each fraction s of that step.
 * plan_step comes first: it checks that the previous end state fits the new mode and records where
 * the step starts, in the same quantity as its target. control_at then interpolates from that
 * start to the target, and is_hold compares the two exactly, which relies on plan_step having
 * snapped near-equal values together. increment_fractions supplies the values of s at which the
 * increments end.
 */
#include "host/load_path.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

// An end state counts as the start of a new mode when its prescribed strains
// agree to this (absolute, strain is dimensionless) ...
constexpr double STRAIN_MATCH = 1e-9;
// ... and the stresses the new mode holds at zero are zero to this fraction
// of the stress scale (the Newton tolerance is far below it).
constexpr double STRESS_MATCH = 1e-6;

// Indexed by the numeric value of Mode, so the order here must follow the enumerators;
// mode_from_name searches the same names.
constexpr std::array<const char*, 8> MODE_NAMES{"uniaxial", "equibiaxial", "planar", "simple-shear",
                                                "volumetric", "strain", "creep", "mixed"};

// Exactly a for a == b (a hold stays put bit for bit) and exactly b at s = 1.
double lerp(double a, double b, double s) { return s == 1.0 ? b : a + s * (b - a); }

// Green-Lagrange strain of a principal stretch, E = ½(λ² − 1): a stretch of 1.2 gives 0.22.
double stretch_strain(double stretch) { return 0.5 * (stretch * stretch - 1.0); }

// Start conditions shared by the modes of plan_step. It keeps references and a view, so it must
// not outlive the step, state and source it was built from.
struct StartCheck {
  const Step& step;
  int number;
  const PointState& previous;
  double stress_tolerance;
  std::string_view source;

  [[noreturn]] void unreachable(const std::string& found, const std::string& requirement) const {
    fail_at(source, step.line,
            "step " + std::to_string(number) + " (" + std::string(mode_name(step.mode)) +
                ") cannot start where the previous step ended: " + found + ", but " + requirement +
                "; end the previous step where this mode can start, or use mode \"strain\" or \"mixed\"");
  }
  void strain_equals(int m, double expected, const std::string& requirement) const {
    const double e = previous.strain[m];
    // Written as a negated <= so that a NaN strain is rejected as well; stress_free does the same
    // for stresses.
    if (!(std::abs(e - expected) <= STRAIN_MATCH))
      unreachable(std::string("E") + VOIGT_LABELS[m] + " = " + format_number(e), requirement);
  }
  void shears_zero() const {
    for (int m = 3; m < 6; ++m)
      strain_equals(m, 0.0, std::string(mode_name(step.mode)) + " loading keeps the shear strains at 0");
  }
  void stress_free(int m) const {
    const double s = previous.stress[m];
    if (!(std::abs(s) <= stress_tolerance))
      unreachable(std::string("S") + VOIGT_LABELS[m] + " = " + format_number(s),
                  std::string(mode_name(step.mode)) + " loading holds S" + VOIGT_LABELS[m] + " at 0");
  }
};

}  // namespace

std::string_view mode_name(Mode mode) { return MODE_NAMES[static_cast<int>(mode)]; }

std::optional<Mode> mode_from_name(std::string_view name) {
  for (const Mode mode : ALL_MODES)
    if (mode_name(mode) == name) return mode;
  return std::nullopt;
}

std::string describe_target(const Step& step) {
  const std::string value = format_significant(step.target, 6);
  switch (step.mode) {
    case Mode::uniaxial:
    case Mode::equibiaxial:
    case Mode::planar:
      return "λ = " + value;
    case Mode::simple_shear:
      return "γ = " + value;
    case Mode::volumetric:
      return "J = " + value;
    case Mode::creep:
      return (step.measure == StressMeasure::nominal ? "P11 = " : "S11 = ") + value;
    case Mode::strain:
    case Mode::mixed: {
      // The non-zero targets only: six numbers do not fit a table column.
      std::string text;
      bool zeros = false;
      for (int m = 0; m < 6; ++m) {
        const bool by_stress = step.mode == Mode::mixed && step.control[m] == Control::stress;
        const double v = by_stress ? step.stress[m] : step.strain[m];
        // Tests the unrounded value, so a tiny non-zero target is still listed.
        if (v == 0.0) {
          zeros = true;
          continue;
        }
        text += (text.empty() ? "" : ", ") + std::string(by_stress ? "S" : "E") + VOIGT_LABELS[m] + " = " +
                format_significant(v, 4);
      }
      if (text.empty()) return step.mode == Mode::strain ? "E = 0" : "all targets 0";
      return zeros ? text + " (others 0)" : text;
    }
  }
  return {};
}

// End of each increment as a fraction of the step, increasing to 1. The step needs at least one
// increment, since the last element is accessed unconditionally.
std::vector<double> increment_fractions(const Step& step) {
  const int n = step.increments;
  std::vector<double> ends(static_cast<std::size_t>(n));
  // Sizes grow geometrically, with the last 1000 times the first. For n = 4, q is 10, the sizes
  // are 1, 10, 100, 1000 and the ends about 0.0009, 0.0099, 0.0999 and 1. A single increment takes
  // the other branch, as n − 1 would divide by zero.
  if (step.spacing == Spacing::log && n > 1) {
    constexpr double LAST_OVER_FIRST = 1000.0;
    const double q = std::pow(LAST_OVER_FIRST, 1.0 / (n - 1));
    double sum = 0.0, size = 1.0;
    for (int k = 0; k < n; ++k, size *= q) {
      sum += size;
      ends[k] = sum;
    }
    for (double& e : ends) e /= sum;
  } else {
    for (int k = 0; k < n; ++k) ends[k] = static_cast<double>(k + 1) / n;
  }
  // Pins the last end to exactly 1, the value at which lerp returns the target itself.
  ends.back() = 1.0;
  return ends;
}

// Fails when the previous end state breaks a constraint that the mode imposes from its first
// increment, because the path would otherwise begin with a jump. For the modes with a scalar
// target, `start` is that scalar recovered from the previous state: a stretch, shear amount,
// volume ratio or stress.
StepPath plan_step(const Step& step, int number, const PointState& previous, std::span<const double> constants,
                   std::string_view source) {
  StepPath path{step, number, 0.0, previous.strain, previous.stress};
  // The stresses the previous step held were met to its Newton's accepted
  // residual, which the rounding floor raises far above STRESS_MATCH for a
  // nearly incompressible material at large stretches.
  const double stress_tolerance = std::max(STRESS_MATCH * stress_scale(constants), previous.equilibrium_tolerance);
  const StartCheck check{step, number, previous, stress_tolerance, source};
  // Inverse of stretch_strain: E11 = 0.22 gives back a stretch of 1.2.
  const double lambda_1 = std::sqrt(1.0 + 2.0 * previous.strain[0]);
  switch (step.mode) {
    case Mode::uniaxial:
      check.shears_zero();
      check.stress_free(1);
      check.stress_free(2);
      path.start = lambda_1;
      break;
    case Mode::equibiaxial:
      check.shears_zero();
      check.strain_equals(1, previous.strain[0], "equibiaxial loading keeps E22 = E11");
      check.stress_free(2);
      path.start = lambda_1;
      break;
    case Mode::planar:
      check.shears_zero();
      check.strain_equals(1, 0.0, "planar loading holds the stretch in direction 2 at 1 (E22 = 0)");
      check.stress_free(2);
      path.start = lambda_1;
      break;
    case Mode::simple_shear: {
      const double gamma = 2.0 * previous.strain[3];
      const std::string requirement = "simple shear of amount γ = 2·E12 has E = (0, γ²/2, 0, γ/2, 0, 0)";
      // E12 sets the amount of shear, so it is the one component not checked; E22 follows from it
      // and is tested separately below.
      for (const int m : {0, 2, 4, 5}) check.strain_equals(m, 0.0, requirement);
      check.strain_equals(1, 0.5 * gamma * gamma, requirement);
      path.start = gamma;
      break;
    }
    case Mode::volumetric:
      check.shears_zero();
      check.strain_equals(1, previous.strain[0], "volumetric loading keeps E11 = E22 = E33");
      check.strain_equals(2, previous.strain[0], "volumetric loading keeps E11 = E22 = E33");
      // J is the cube of the common stretch √(1 + 2E): E = 0.105 gives 1.21^1.5 = 1.331.
      path.start = std::pow(1.0 + 2.0 * previous.strain[0], 1.5);
      break;
    case Mode::creep:
      check.shears_zero();
      check.stress_free(1);
      check.stress_free(2);
      // The start must be in the same stress measure as the target, or the interpolation would mix
      // nominal and second Piola-Kirchhoff values.
      path.start = step.measure == StressMeasure::nominal
                       ? nominal_stress_11(previous.deformation_gradient, previous.stress)
                       : previous.stress[0];
      break;
    case Mode::strain:
    case Mode::mixed:
      // These modes can start from any state, as each component runs from its own previous value.
      // Strains and stresses are both snapped here, whichever of them the step controls.
      for (int m = 0; m < 6; ++m) {
        // Targets equal to where the step starts are held exactly (see below).
        if (std::abs(path.strain_start[m] - step.strain[m]) <= STRAIN_MATCH) path.strain_start[m] = step.strain[m];
        if (std::abs(path.stress_start[m] - step.stress[m]) <= check.stress_tolerance)
          path.stress_start[m] = step.stress[m];
      }
      // Leaves before the scalar snap below, since `start` and `target` do not drive these modes.
      return path;
  }
  // A step that asks for the value it starts from is a hold: start exactly
  // there, so rounding in the round trip through the strain does not creep in.
  const double match = step.mode == Mode::creep ? check.stress_tolerance
                                                : STRAIN_MATCH * std::max(1.0, std::abs(step.target));
  if (std::abs(path.start - step.target) <= match) path.start = step.target;
  return path;
}

// Prescribes the state at fraction s of the step, where s = 1 gives the targets exactly.
// Components not marked as stress-controlled are prescribed strains, and whatever a mode does not
// set keeps its ControlPoint default.
ControlPoint control_at(const StepPath& path, double s) {
  const Step& step = path.step;
  ControlPoint point;
  const double value = lerp(path.start, step.target, s);
  switch (step.mode) {
    case Mode::uniaxial:
      // The stretch, not the strain, varies linearly with s: halfway from 1 to 2 the stretch is
      // 1.5 and E11 is 0.625.
      point.strain[0] = stretch_strain(value);
      point.stress_controlled = {false, true, true, false, false, false};
      break;
    case Mode::equibiaxial:
      point.strain[0] = point.strain[1] = stretch_strain(value);
      point.stress_controlled = {false, false, true, false, false, false};
      break;
    case Mode::planar:
      point.strain[0] = stretch_strain(value);
      // Only direction 3 is stress-controlled; E22 stays a prescribed strain, which is what
      // separates planar from uniaxial loading.
      point.stress_controlled = {false, false, true, false, false, false};
      break;
    case Mode::simple_shear: {
      // F = I + γ e1⊗e2: E = (0, γ²/2, 0, γ/2, 0, 0) and J = det F = 1 exactly.
      point.strain = {0.0, 0.5 * value * value, 0.0, 0.5 * value, 0.0, 0.0};
      Mat3 f = identity3();
      f[0][1] = value;
      point.deformation_gradient = f;
      point.jacobian = 1.0;
      break;
    }
    case Mode::volumetric: {
      // F = J^(1/3) I.
      const double cube_root = std::cbrt(value);
      const double e = 0.5 * (cube_root * cube_root - 1.0);
      point.strain = {e, e, e, 0.0, 0.0, 0.0};
      Mat3 f{};
      for (int i = 0; i < 3; ++i) f[i][i] = cube_root;
      point.deformation_gradient = f;
      // Takes J straight from the interpolated value, avoiding the rounding of cubing its root
      // again. For J = 1.331 the root is 1.1 and each normal strain 0.105.
      point.jacobian = value;
      break;
    }
    case Mode::creep:
      // All normal directions are stress-controlled, but only the 11 stress is given a value;
      // measure_11 says which stress measure that value is in.
      point.stress_controlled = {true, true, true, false, false, false};
      point.stress[0] = value;
      point.measure_11 = step.measure;
      break;
    case Mode::strain:
      for (int m = 0; m < 6; ++m) point.strain[m] = lerp(path.strain_start[m], step.strain[m], s);
      break;
    case Mode::mixed:
      for (int m = 0; m < 6; ++m) {
        // Each component interpolates only the quantity it controls; the other one is left unset
        // for that component.
        point.stress_controlled[m] = step.control[m] == Control::stress;
        if (point.stress_controlled[m])
          point.stress[m] = lerp(path.stress_start[m], step.stress[m], s);
        else
          point.strain[m] = lerp(path.strain_start[m], step.strain[m], s);
      }
      break;
  }
  return point;
}

// True when the prescribed quantities do not change over the step. Exact comparison suffices
// because plan_step has already replaced starts within tolerance by the targets.
bool is_hold(const StepPath& path) {
  const Step& step = path.step;
  switch (step.mode) {
    case Mode::strain:
      return step.strain == path.strain_start;
    case Mode::mixed:
      for (int m = 0; m < 6; ++m) {
        // Compares only the controlled quantity, so a differing stress entry on a
        // strain-controlled component does not stop the step from being a hold.
        const double end = step.control[m] == Control::strain ? step.strain[m] : step.stress[m];
        const double start = step.control[m] == Control::strain ? path.strain_start[m] : path.stress_start[m];
        if (end != start) return false;
      }
      return true;
    default:
      return step.target == path.start;
  }
}

}  // namespace viscohyper::driver
