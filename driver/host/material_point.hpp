// One integration point as a host keeps it, and one call of umat_ with every
// argument a solver passes.
#pragma once

#include <array>
#include <span>
#include <optional>
#include <vector>

#include "host/tensors.hpp"
#include "host/umat_library.hpp"
#include "material/description.hpp"

namespace viscohyper::driver {

// Of the classic layout: the default nstate_, and the state variables a
// sample of a run records.
inline constexpr int STATE_VARIABLE_COUNT = state_variable_count(CLASSIC_LAYOUT, ShiftKind::none);
inline constexpr int STIFFNESS_COUNT = VISCOHYPER_STIFFNESS_COUNT;
inline constexpr int IELAS_LINEAR_PREDICTOR = VISCOHYPER_IELAS_LINEAR_PREDICTOR;

struct Material {
  Constants constants;  // their count chooses the layout and kode
  int state_variables = STATE_VARIABLE_COUNT;  // nstate_: at least the layout's (state_variables_needed)
  double temperature = 0.0;                    // t1l when the load path has no temperatures (ithermal 0)
};

// The stress magnitude that sets absolute tolerances: μ0, or a fraction of K
// for a material with no shear stiffness.
double stress_scale(std::span<const double> constants);
// K, from the slot of the constants' layout.
double bulk_of(std::span<const double> constants);

// The accepted state of the point at the end of an increment.
struct PointState {
  Voigt6 strain{};                        // E
  Voigt6 stress{};                        // S, 2nd Piola–Kirchhoff
  Mat3 deformation_gradient = identity3();  // F
  double jacobian = 1.0;                  // vj as umat_ left it
  std::vector<double> state_variables;    // nstate_ values, as xstate returned them
  // The largest residual of the stress-controlled components that the
  // equilibrium iterations accepted for this state (0 when none was free):
  // a held stress is met to this, no closer.
  double equilibrium_tolerance = 0.0;
  // SSE and SCD per unit reference volume, as an Abaqus-convention library
  // returned them (zero for the other convention, which has no such outputs).
  double stored_energy = 0.0;
  double dissipated_energy = 0.0;
};

PointState reference_state(const Material& material);

struct UmatInput {
  Voigt6 strain{};  // emec
  double jacobian = 1.0;  // vj
  Mat3 deformation_gradient = identity3();  // xkl
  const PointState* start = nullptr;  // emec0, xokl, voj and xstateini
  double dtime = 0.0;
  double step_time = 0.0;         // time: step time at the end of the increment
  double total_time_start = 0.0;  // ttime: total time at the start of the increment
  int icmd = 0;                   // 0: stress and tangent
  int ielas = 0;                  // IELAS_LINEAR_PREDICTOR: a solver's linear predictor call
  // The end-of-increment temperature: passed as t1l with ithermal = 1. None:
  // ithermal = 0 and t1l = material.temperature, as a host without
  // temperature fields calls.
  std::optional<double> temperature;
  // The start-of-increment temperature, for a host that passes both ends
  // (the Abaqus convention's TEMP and DTEMP); none: the end temperature.
  std::optional<double> start_temperature;
};

struct UmatOutput {
  Voigt6 stress{};
  std::array<double, STIFFNESS_COUNT> stiff{};
  double jacobian = 1.0;  // vj after the call (the degenerate-J guard may reset it)
  // Abaqus convention only: PNEWDT (< 1 asks for a smaller increment), SSE, SCD.
  double pnewdt = 1.0;
  double stored_energy = 0.0;
  double dissipated_energy = 0.0;
};

// Calls umat_ for element 1, integration point 1, with mi(1) = 1. `xstate`
// is the scratch end-of-increment array (resized to nstate_). A library
// loaded for the Abaqus convention is called through call_abaqus_umat.
UmatOutput call_umat(const UmatLibrary& library, const Material& material, const UmatInput& input,
                     std::vector<double>& xstate);

// The 6×6 tangent T(a, b) = ∂S_a/∂E_b of tensor components, from the 21
// packed slots (upper triangle, column by column).
Mat6 unpack_stiffness(const std::array<double, STIFFNESS_COUNT>& stiff);

// Derivative of the Voigt stress with respect to the six independent Voigt
// strain entries: a tensor shear E12 also moves E21, so shear columns are 2·T.
Mat6 voigt_strain_jacobian(const Mat6& tangent);

}  // namespace viscohyper::driver
