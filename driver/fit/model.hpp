// The material's response to each kind of test, computed by running the
// driver's own host loop on umat_, as a fit needs it: nominal stress at the
// stretches or times of the data.
#pragma once

#include <array>
#include <vector>

#include "fit/test_data.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

using HyperelasticConstants = std::array<double, 4>;  // w1_0, w1_1, w1_2, w2_0

// K = 2μ0(1 + ν) / (3(1 − 2ν)), μ0 = 2(w1_0 + w2_0): the small-strain relation.
double bulk_from_poisson(double poisson, double shear_modulus);

// The eleven constants with no viscous branch (g = 0, τ = 1): the relaxed,
// purely hyperelastic response.
Material hyperelastic_material(const HyperelasticConstants& w, double bulk);

// P11 at each stretch, loading along `mode` from λ = 1 through the stretches
// in order (quasi-static: the material's viscous branches see time steps so
// long that they are relaxed). Throws DriverError when the path is lost.
std::vector<double> simulate_stretches(const UmatLibrary& library, const Material& material, Mode mode,
                                       const std::vector<double>& stretches);

// The load case of a relaxation curve: a linear ramp of λ1 from 1 at t = 0 to
// the held stretch at the ramp time (at least RELAXATION_RAMP_INCREMENTS
// increments, broken at the data times), then a hold with an increment ending
// at each later data time (exact for the Prony update while S_iso is held).
inline constexpr int RELAXATION_RAMP_INCREMENTS = 40;
// step_of_point, when given, receives the step ending at each data point
// (-1 for t = 0, the initial state).
Case relaxation_case(const TestCurve& curve, const Material& material, std::vector<int>* step_of_point = nullptr);

// P11 at each data time of a relaxation curve.
std::vector<double> simulate_relaxation(const UmatLibrary& library, const Material& material, const TestCurve& curve);

// The model at the data points of any curve.
std::vector<double> simulate_curve(const UmatLibrary& library, const Material& material, const TestCurve& curve);

}  // namespace viscohyper::driver
