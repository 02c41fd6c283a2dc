// Calibration of the eleven constants from test curves: the hyperelastic part
// (w1_0, w1_1, w1_2, w2_0) jointly to every quasi-static curve, then the
// viscous part (g1..g3, tau1..tau3) to the relaxation curves with the
// hyperelastic part held, followed by a stability check of the result along
// all three standard load paths.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fit/model.hpp"
#include "host/stability.hpp"

namespace viscohyper::driver {

enum class ResidualKind { absolute, relative };

// Relative residuals divide by the measured stress, but never by less than
// this fraction of the curve's largest stress (points near λ = 1 or t = 0).
inline constexpr double RELATIVE_RESIDUAL_FLOOR = 0.01;
// Poisson's ratio used when neither bulk nor poisson is stated: nearly
// incompressible, as filled and unfilled rubbers are (K ≈ 500 μ0).
inline constexpr double DEFAULT_POISSON = 0.499;

struct FitSettings {
  ResidualKind residual = ResidualKind::relative;
};

struct Estimate {
  std::string name;  // "w1_0", "g1", "tau1", ...
  double value = 0.0;
  double standard_error = 0.0;  // infinite when the data do not determine it
};

struct CurveResult {
  const TestCurve* curve = nullptr;
  std::vector<double> model;   // P11 at the data points
  double rms = 0.0;            // of model − data, stress units
  double rms_relative = 0.0;   // of the relative error (with the floor above)
};

struct ModeVerdict {
  TestKind mode = TestKind::uniaxial;
  bool fitted = false;            // the data include this mode
  double checked_lower = 1.0;     // stretch range the verdict covers
  double checked_upper = 1.0;
  StretchRange range;             // stable range found by the scan
  bool stable = true;             // over the checked range (as far as the path was followed)
  bool path_lost = false;         // the scan could not follow the load path over all of it
  double lost_at = 1.0;           // where stability (or the path) is lost
};

struct FitResult {
  Constants constants{};
  std::string bulk_origin;  // how K was obtained, for the report
  bool hyperelastic_fitted = false;
  bool viscous_fitted = false;
  std::vector<Estimate> hyperelastic;  // w1_0, w1_1, w1_2, w2_0
  std::vector<Estimate> viscous;       // g1, g2, g3, tau1, tau2, tau3 (unused branches: g = 0)
  std::vector<CurveResult> curves;     // in the input's order
  std::vector<ModeVerdict> stability;  // uniaxial, equibiaxial, planar
  std::vector<std::string> warnings;
  std::string hyperelastic_status, viscous_status;
  int evaluations = 0;  // simulations of a curve set
  double long_term_shear_modulus() const;     // μ∞ = 2(w1_0 + w2_0)
  double instantaneous_shear_modulus() const; // μ0(1 + Σg)
};

// Throws DriverError for inputs that cannot be fitted (too few points, no
// hyperelastic part for a relaxation-only fit, ...).
FitResult fit_material(const UmatLibrary& library, const FitInput& input, const FitSettings& settings);

// The hyperelastic constants that fit the curves exactly for an
// incompressible material (closed forms, linear in the constants): the start
// of the nonlinear fit.
HyperelasticConstants incompressible_estimate(const std::vector<const TestCurve*>& curves, ResidualKind residual);

// Verdicts over the stretch span of all quasi-static data (and λ = 1).
std::vector<ModeVerdict> stability_verdicts(const UmatLibrary& library, const Material& material,
                                            const std::vector<TestCurve>& curves);

}  // namespace viscohyper::driver
