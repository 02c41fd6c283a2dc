// Load steps and how each one controls the six strain components: prescribed
// (strain-controlled) or stress-prescribed (mixed control), as a function of
// the time within the step.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/material_point.hpp"
#include "host/tensors.hpp"

namespace viscohyper::driver {

// How a step drives the material point. Two other vocabularies name
// loadings and are kept apart on purpose, since each holds what the others
// cannot: check/states.hpp's Deformation is a single state F at which the
// check calls umat_ (the reference state, a general F), with no path or
// control; input/measurements.hpp's TestKind is an experiment the fit reads
// (relaxation, creep and DMA are histories and spectra, not steps). Where
// they name the same homogeneous tests (uniaxial, equibiaxial, planar), a
// TestKind maps onto a Mode in one place: loading_mode (input/measurements).
enum class Mode { uniaxial, equibiaxial, planar, simple_shear, volumetric, strain, creep, mixed };
enum class StressMeasure { nominal, pk2 };
enum class Spacing { linear, log };
enum class Control { strain, stress };

std::string_view mode_name(Mode mode);
std::optional<Mode> mode_from_name(std::string_view name);
inline constexpr std::array<Mode, 8> ALL_MODES{Mode::uniaxial,   Mode::equibiaxial, Mode::planar, Mode::simple_shear,
                                               Mode::volumetric, Mode::strain,      Mode::creep,  Mode::mixed};

// One [[step]]: a linear ramp in time from where the previous step ended to
// the target, over `time`, in `increments` increments.
struct Step {
  Mode mode = Mode::uniaxial;
  double target = 1.0;  // stretch λ1, shear γ, jacobian J, or the creep stress
  Voigt6 strain{};      // strain, mixed: E at the end of the step
  Voigt6 stress{};      // mixed: S at the end of the step (2nd Piola–Kirchhoff)
  std::array<Control, 6> control{};  // mixed
  StressMeasure measure = StressMeasure::nominal;  // creep
  double time = 1.0;
  int increments = 1;
  Spacing spacing = Spacing::linear;
  // The temperature at the end of the step, reached linearly in time from
  // where the previous step ended; none: held.
  std::optional<double> temperature;
  int line = 0;  // of the [[step]] header, for messages
};

// "uniaxial λ = 1.5", "creep P11 = 0.3", ... for summaries.
std::string describe_target(const Step& step);

// Ends of the increments as fractions of the step time; the last is 1.
// Log spacing grows the increments geometrically, the last 1000 times the first.
std::vector<double> increment_fractions(const Step& step);

// What the host imposes at one instant of a step.
struct ControlPoint {
  std::array<bool, 6> stress_controlled{};
  Voigt6 strain{};  // prescribed components (the others are solved for)
  Voigt6 stress{};  // targets of the stress-controlled components
  StressMeasure measure_11 = StressMeasure::pk2;  // nominal: the target of 11 is P11 = λ1 S11
  // Known exactly for deformation-gradient driven modes; otherwise the host
  // takes F = U = √C and J = √det C of the trial strain.
  std::optional<Mat3> deformation_gradient;
  std::optional<double> jacobian;
};

// A step with its starting point resolved against the state the previous
// step ended in.
struct StepPath {
  Step step;
  int number = 1;  // 1-based
  double start = 0.0;  // scalar modes: the mode's parameter at the start
  Voigt6 strain_start{};
  Voigt6 stress_start{};
};

// Resolves where the step starts; throws DriverError (naming `source`, the
// step's line and the offending value) when the previous end state is not
// one the step's mode can start from.
StepPath plan_step(const Step& step, int number, const PointState& previous, std::span<const double> constants,
                   std::string_view source);

ControlPoint control_at(const StepPath& path, double fraction);

// True when the step keeps its controlled quantities fixed (a hold).
bool is_hold(const StepPath& path);

}  // namespace viscohyper::driver
