// The joint refinement of a spectrum fit (fit/sweep_fit) with the tension
// curves beside it. The staged fit takes the hyperelastic part from the
// tension curves alone and the branches from the master curve alone, so the
// long-term modulus the two see can differ (tension data that hardly reach
// small strains, a sweep that pins G∞). Here the four hyperelastic constants
// and the spectrum's relative strengths g_n (in ln g_n, so g_n > 0; the
// terms' number and times held) are refined together on every tension curve
// (the host loop's relaxed response, weighed as the staged fit weighs them)
// and on the master curve (relative residuals), starting from the staged
// result: the master curve's long-term modulus is then the hyperelastic
// part's (μ0 for shear data, E0 = 9Kμ0/(3K + μ0) for tensile, the relaxed
// nominal stress at the held stretch for a relaxation test's stress, and μ0
// for the creep compliance's measure). Both misfits before and after are
// kept; a refinement that loses the long-term material's stability over
// the data (where the staged one had it), or does not lower the total
// misfit, is not taken.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fit/fit_result.hpp"
#include "fit/sweep_fit.hpp"
#include "host/simulation.hpp"
#include "input/measurements.hpp"

namespace viscohyper::driver {

struct JointSpectrumMisfit {
  double tension = 0.0;  // RMS of the tension curves' weighted residuals
  double sweep = 0.0;    // RMS of the master curve's relative residuals
  double total = 0.0;    // RMS of both together
};

struct JointSpectrumRefinement {
  std::array<double, 4> staged_hyperelastic{}, joint_hyperelastic{};
  std::vector<double> staged_g, joint_g;  // relative to the long-term modulus, at the spectrum's times
  std::vector<double> hyperelastic_errors, g_errors;  // standard errors of the joint constants
  JointSpectrumMisfit staged, joint;
  bool taken = false;      // the joint constants are the material's
  std::string why_not;     // when not taken
  bool converged = false;
  std::string status;
};

// Refines `result` (from fit_sweep with the staged hyperelastic part of
// `tension`'s curves) in place when the refinement is taken: its material,
// constants and spectrum (long-term modulus, strengths, misfit). Throws
// DriverError when there is no tension curve or no branch to refine.
JointSpectrumRefinement refine_spectrum_jointly(const UmatLibrary& library, const std::vector<TestCurve>& tension,
                                                ResidualKind residual, const FitInput& input, SweepFitResult& result);

// The report's section: each constant staged and joint with its change and
// standard error, and the misfits before and after.
std::string joint_spectrum_report(const JointSpectrumRefinement& refinement, const std::string& stress_unit);
// {taken, why_not, converged, staged and joint: {hyperelastic, g, misfit: {tension, sweep, total}}}
nlohmann::ordered_json joint_spectrum_json(const JointSpectrumRefinement& refinement);

}  // namespace viscohyper::driver
