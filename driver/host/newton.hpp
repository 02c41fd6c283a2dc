// One increment as a host runs it: equilibrium iterations on the returned
// tangent for the stress-controlled components, every call of umat_ from the
// last accepted state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/load_path.hpp"
#include "host/material_point.hpp"

namespace viscohyper::driver {

struct NewtonSettings {
  double tolerance = 1e-10;  // max |residual| / max(stress_scale, max |S|) at convergence
  int max_calls = 25;        // umat_ calls per attempt at an increment, a predictor call included
  // Start with a solver's linear predictor call: ielas = 1 at the strain of
  // the start of the increment, with J and F of the trial strain; the first
  // update comes from its stress and tangent.
  bool linear_predictor = false;
};

struct IncrementTimes {
  double dtime = 0.0;
  double step_time = 0.0;         // at the end of the increment
  double total_time_start = 0.0;  // at the start of the increment
  // At the end of the increment, passed as t1l with ithermal = 1; none:
  // ithermal = 0, the case gives no temperatures.
  std::optional<double> temperature{};
  // At the start of the increment: an Abaqus-convention host passes it as
  // TEMP, with DTEMP the change to `temperature`.
  std::optional<double> start_temperature{};
};

enum class IncrementFailure {
  none,
  not_converged,
  non_finite_stress,
  singular_tangent,
  inadmissible_strain,
  smaller_increment_requested,  // PNEWDT < 1 from an Abaqus-convention library
};

struct IncrementResult {
  IncrementFailure failure = IncrementFailure::none;
  PointState end;                  // the converged state (valid only without failure)
  int calls = 0;                   // umat_ calls of this attempt
  std::vector<double> residuals;   // max |r| after each call, stress units
  double pnewdt = 1.0;             // the factor asked for with smaller_increment_requested
  bool converged() const { return failure == IncrementFailure::none; }
};

std::string describe(IncrementFailure failure);

// Newton on the free (stress-controlled) components, starting from
// `free_guess` (when given and admissible) or their accepted values. The residual of component a is m_a·S_a − target_a with
// m_a = 1, or λ1 = √(1 + 2E11) for a nominal target in direction 1; its
// Jacobian uses ∂S/∂E with the shear columns doubled (tensor shear strain).
// The strain update is halved while it would leave C not positive definite.
// With `settings.linear_predictor` the first call is the predictor at the
// accepted strain; its update also carries the prescribed components' change,
// K_ff ΔE_f = −r − K_fp ΔE_p, and it never ends the increment.
// A call that returns PNEWDT < 1 (the Abaqus convention) abandons the
// attempt at once: the library asks for the increment again, smaller.
IncrementResult solve_increment(const UmatLibrary& library, const Material& material, const PointState& accepted,
                                const ControlPoint& control, const IncrementTimes& times,
                                const NewtonSettings& settings, const std::optional<Voigt6>& free_guess = {});

// The same, into `result`, whose storage (the end state's state variables,
// the residuals) is reused: a host loop that passes one result increment
// after increment allocates nothing once the buffers have grown.
void solve_increment(const UmatLibrary& library, const Material& material, const PointState& accepted,
                     const ControlPoint& control, const IncrementTimes& times, const NewtonSettings& settings,
                     const std::optional<Voigt6>& free_guess, IncrementResult& result);

}  // namespace viscohyper::driver
