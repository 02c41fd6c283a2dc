// The material's response to each kind of test, as a fit needs it: tension,
// relaxation and creep computed by running the driver's own host loop on
// umat_ (nominal stress or stretch at the stretches or times of the data),
// dynamic tests from the material's small-strain limit.
#pragma once

#include <array>
#include <complex>
#include <vector>

#include "input/measurements.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

using HyperelasticConstants = std::array<double, HYPERELASTIC_CONSTANT_COUNT>;  // w1_0, w1_1, w1_2, w2_0

// K = 2μ0(1 + ν) / (3(1 − 2ν)), μ0 = 2(w1_0 + w2_0): the small-strain relation.
double bulk_from_poisson(double poisson, double shear_modulus);

// The eleven constants with no viscous branch (g = 0, τ = 1): the relaxed,
// purely hyperelastic response.
Material hyperelastic_material(const HyperelasticConstants& w, double bulk);

// The extreme volume change met along a simulated path.
struct VolumeChange {
  double jacobian = 1.0;  // J at the point where |J − 1| is largest
  double stretch = 1.0;   // λ1 there
  double time = 0.0;      // and the time (ramp-and-hold tests)
  double size() const { return jacobian > 1.0 ? jacobian - 1.0 : 1.0 - jacobian; }
};

// The model at the data points of a curve, in the data's layout.
struct CurveResponse {
  // P11 (tension, relaxation), λ1 (creep), storage modulus (dma), P1
  // (biaxial), the shear stress σ12 = P12 (simple shear).
  std::vector<double> values;
  std::vector<double> loss;      // dma: the loss modulus
  std::vector<double> values_2;  // biaxial: P2
  VolumeChange volume;       // along the whole simulated path (none for dma)
};

// P11 at each stretch, loading along `mode` from λ = 1 through the stretches
// in order (quasi-static: the material's viscous branches see time steps so
// long that they are relaxed). Throws DriverError when the path is lost.
std::vector<double> simulate_stretches(const UmatLibrary& library, const Material& material, Mode mode,
                                       const std::vector<double>& stretches);

// The load case of a relaxation or creep curve: a linear ramp from rest at
// t = 0 to the held stretch (relaxation) or nominal stress (creep) at the
// ramp time, in at least RAMP_INCREMENTS increments broken at the data times,
// then the hold with increments ending at each later data time, at least
// HOLD_INCREMENTS_PER_DECADE of them per decade of time (the free strains of
// a hold still move: lateral contraction under relaxation, the stretch under
// creep).
inline constexpr int RAMP_INCREMENTS = 40;
inline constexpr double HOLD_INCREMENTS_PER_DECADE = 20.0;
// step_of_point, when given, receives the step ending at each data point
// (-1 for t = 0, the initial state).
Case ramp_hold_case(const TestCurve& curve, const Material& material, std::vector<int>* step_of_point = nullptr);

// The complex modulus the dynamic test of `curve` measures at a frequency in
// Hz, in the small-strain limit (material/law at ω = 2πf).
std::complex<double> dynamic_modulus(const Constants& constants, DynamicModulus modulus, double frequency);

// The model at the data points of any curve. Throws DriverError when a
// simulated path is lost.
CurveResponse simulate_curve(const UmatLibrary& library, const Material& material, const TestCurve& curve);

}  // namespace viscohyper::driver
