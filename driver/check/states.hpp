// The states the check evaluates a library at: homogeneous deformations of
// the standard tests at a small and a large amount, reached in one increment
// from rest or at the last increment of a ramp (so the start state carries
// a viscous history), each with the ramp's time increment, with dtime = 0 and
// with a long one; and the start states of the host's linear predictor call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/host_call.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver::check {

// Isochoric for uniaxial, equibiaxial, planar and simple shear (the states a
// nearly incompressible solid takes in those tests); J^(1/3) I for
// volumetric; I + a·G for general, with G a fixed full matrix so that all six
// strain components and a change of volume are present.
enum class Deformation { reference, uniaxial, equibiaxial, planar, simple_shear, volumetric, general };

Mat3 deformation_gradient(Deformation deformation, double amount);
// "uniaxial λ = 2", "simple shear γ = 1", "reference state".
std::string describe(Deformation deformation, double amount);

inline constexpr int RAMP_INCREMENTS = 5;
inline constexpr double RAMP_DTIME = 0.2;   // time units: a 1-unit ramp
inline constexpr double LONG_DTIME = 1e6;  // every viscous branch relaxed (labelled 10⁶)

// The accepted states of a ramp from rest to `amount` in RAMP_INCREMENTS
// increments of RAMP_DTIME, each carried over as a host does: [0] is rest,
// [RAMP_INCREMENTS] the end of the ramp. With a temperature, every call
// passes it (ithermal = 1), so a shifted material's state holds it.
std::vector<StartState> ramp(const Subject& subject, Deformation deformation, double amount,
                             std::optional<double> temperature = std::nullopt);

// One increment to evaluate: its end strain (vj = √det C, xkl = U), the
// accepted state it starts from and its time increment.
struct CheckState {
  std::string label;  // "uniaxial λ = 2 after a ramp, dtime = 0"
  Voigt6 strain{};
  StartState start;
  double dtime = 0.0;
  std::optional<double> temperature;  // t1l with ithermal = 1; none: ithermal = 0
};

struct DeformationAmount {
  Deformation deformation;
  double amount;
};
// The deformations of the check, a small and a large amount of each.
std::vector<DeformationAmount> checked_deformations();

// With shifted constants (the general layout's shift 1 or 2) also states
// at temperatures: at T_ref, above and below it (WLF: half way to the
// glassy limit), each after a ramp held at that temperature, and increments
// whose temperature changes from the ramp's to another one.
std::vector<CheckState> standard_states(const Subject& subject);

// The increments of a run of the driver's host loop, each from the accepted
// state before it (the recorded SDV1–SDV24; further declared slots start at
// zero). At most `limit` of them, evenly spread over the run.
std::vector<CheckState> path_states(const Subject& subject, const History& history, const std::string& time_unit,
                                    std::size_t limit);

// The start of an increment whose load changes, and the trial deformation
// the host's linear predictor call passes with it.
struct PredictorState {
  std::string label;  // "at rest, trial J = 1.025"
  StartState start;
  Mat3 trial_deformation{};
  double dtime = RAMP_DTIME;
};

std::vector<PredictorState> predictor_states(const Subject& subject);

}  // namespace viscohyper::driver::check
