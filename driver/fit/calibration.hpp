// Calibration of the eleven constants from test curves, in stages: the
// hyperelastic part (w1_0, w1_1, w1_2, w2_0) jointly to every tension curve,
// then the viscous part (g1..g3, tau1..tau3) to the relaxation, creep and
// dynamic curves with the hyperelastic part held; optionally a joint
// refinement of all of them on every curve; then what the data and the
// result say: stability along the three standard load paths, volume change,
// and diagnoses of data the material cannot describe.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fit/fit_result.hpp"
#include "fit/model.hpp"

namespace viscohyper::driver {

// Relative residuals divide by the measured value, but never by less than
// this fraction of the curve's largest value (points near λ = 1 or t = 0).
inline constexpr double RELATIVE_RESIDUAL_FLOOR = 0.01;
// Poisson's ratio used when neither bulk nor poisson is stated: rubber keeps
// its volume to a fraction of a per cent even at large stretches, K/μ0 = 5000.
inline constexpr double DEFAULT_POISSON = 0.4999;
// A fitted material that changes volume by more than this anywhere on the
// paths of the data is reported: rubber does not, and the constants absorb it.
inline constexpr double VOLUME_CHANGE_LIMIT = 0.01;

struct FitSettings {
  ResidualKind residual = ResidualKind::relative;
  // Refine all ten constants together on every curve after the staged fit.
  bool joint = false;
  // Hold the hyperelastic part to constants stable over the data's
  // stretches and the stability scan's (a penalty on the Drucker margin).
  bool stable = false;
  // Told what the fit is doing as it goes ("fitting the viscous part: 120
  // simulations"), for a progress line; may be empty.
  std::function<void(const std::string& status)> progress;
};

// Throws DriverError for inputs that cannot be fitted (too few points, no
// hyperelastic part for a viscous-only fit, ...).
FitResult fit_material(const UmatLibrary& library, const FitInput& input, const FitSettings& settings);

// The hyperelastic constants that fit the curves best for an incompressible
// material (closed forms, linear in the constants): the start of the
// nonlinear fit.
HyperelasticConstants incompressible_estimate(const std::vector<const TestCurve*>& curves, ResidualKind residual);

// Verdicts over the stretch span of all the data (and λ = 1), in every mode.
std::vector<ModeVerdict> stability_verdicts(const UmatLibrary& library, const Material& material,
                                            const std::vector<TestCurve>& curves);

}  // namespace viscohyper::driver
