// What a fit found, as a plain record of facts: the constants with their
// standard errors, the error on every curve, the stability verdicts and the
// findings about the data. The report prints it as it stands, and any other
// writer of the result takes the same record, so nothing is computed twice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fit/model.hpp"
#include "input/measurements.hpp"
#include "host/stability.hpp"

namespace viscohyper::driver {

// The fit works in the eleven-constant layout: at most its three branches,
// no temperature shift. Stage constants and estimates are in its slots; the
// writers of the result choose the layout of what they write.
inline constexpr ConstantLayout FIT_LAYOUT = CLASSIC_LAYOUT;

enum class ResidualKind { absolute, relative };

// How a constant got its value in one stage of the fit.
enum class Origin { fitted, held, unused };
// "fitted", "held", "unused": the JSON's names and the report's words.
std::string_view origin_name(Origin origin);

struct Estimate {
  std::string name;  // "w1_0", "g1", "tau1", ...
  double value = 0.0;
  double standard_error = 0.0;  // infinite when the data do not determine it; 0 unless fitted
  Origin origin = Origin::fitted;
};

// The error of the model on one curve.
struct CurveFit {
  std::size_t curve = 0;  // index in FitInput::curves
  TestKind kind = TestKind::uniaxial;
  std::string source;
  std::size_t points = 0;
  // Of model − data: nominal stress (tension, relaxation), stretch (creep),
  // storage modulus (dma); relative: over the measured value, with the floor
  // of the relative residuals.
  double rms = 0.0;
  double rms_relative = 0.0;
  // dma only: the loss modulus likewise, and tan δ = E''/E' (absolute).
  double loss_rms = 0.0;
  double loss_rms_relative = 0.0;
  double tan_delta_rms = 0.0;
  // Biaxial: rms and rms_relative over P1 and P2 together.
  std::vector<double> model, model_loss;  // at the data points
  std::vector<double> model_2;            // biaxial: P2 at the data points
  VolumeChange volume;                    // the largest along the simulated path
};

// One set of constants and how well it describes the data.
struct StageResult {
  Constants constants;
  // The constants w1_0 .. tau3 in slot order (K, the last, is reported apart).
  std::vector<Estimate> estimates;
  std::vector<CurveFit> curves;  // in the input's order
  std::string status;            // "converged", or why the solver stopped
  bool converged = true;
  int evaluations = 0;           // simulations of the curve set
};

enum class BulkSource { given, poisson, default_poisson };

struct BulkModulus {
  double value = 0.0;
  BulkSource source = BulkSource::default_poisson;
  double poisson = 0.0;  // the ratio K came from (not for given)
};

// Where the hyperelastic part came from.
enum class HyperelasticSource {
  tension,  // fitted to the tension curves
  held,     // given in the fit case
  dynamic,  // μ∞ from the dma data alone, as a neo-Hookean w1_0 = μ∞/2
};

// A verdict on the long-term (relaxed) material along one load path.
struct ModeVerdict {
  TestKind mode = TestKind::uniaxial;
  bool fitted = false;         // the data include this mode
  double checked_lower = 1.0;  // the stretch span of the data (every mode is checked over it)
  double checked_upper = 1.0;
  StretchSpan scan;            // the stretches scanned: 0.1–10 widened to the data
  StretchRange range;          // stable range found by the scan
  StabilityVerdict verdict;    // over the data's span, as run and info judge it
  bool stable = true;          // over the data's span (as far as the path was followed)
  bool path_lost = false;      // the scan could not follow the load path over all of it
  double lost_at = 1.0;        // where stability (or the path) is lost inside the span
  // Stable over the span, but not over the whole scan: where it ends beyond the data.
  bool unstable_outside = false;
  double outside_lost_at = 1.0;
};

// What a finding is about; finding_kind_name() gives its name in the JSON.
enum class FindingKind {
  not_converged,
  undetermined,           // data that cannot separate constants (planar alone)
  unused_branches,
  ramp_time_base,         // ramp-and-hold data timed from the start of the hold
  inconsistent_long_term, // a long-term response the tension curves contradict
  joint_not_needed,
  dynamic_span,           // dma data broader than three branches follow
  volume_change,
  stress_unit,
  unstable,               // inside the data's stretch span: no constants to use
  unstable_beyond_data,
  coincident_branches,    // two relaxation times within SAME_TIME_FACTOR of each other
  undetermined_constant,  // a standard error larger than the constant
};
const char* finding_kind_name(FindingKind kind);

// Something the analyst must know: a warning, or a diagnosis of the data,
// with the numbers it rests on (name, value) for machine-readable output.
struct FitFinding {
  FindingKind kind = FindingKind::not_converged;
  std::string subject;  // the data file or the mode it is about; empty for the fit as a whole
  std::string message;
  std::vector<std::pair<std::string, double>> values;
};

// fit --stable: the hyperelastic fit held to constants stable over the
// data's stretches and the stability scan's (fit/stable_fit.hpp).
struct StableFit {
  bool constrained = false;  // the unconstrained optimum was unstable there
  bool achieved = false;     // the scan finds the constants held stable
  HyperelasticConstants unconstrained{};
  // RMS of the minimised (weighted) residuals of the hyperelastic curves:
  // at the unconstrained optimum and at the stable constants.
  double rms_unconstrained = 0.0, rms_stable = 0.0;
  double lower = 1.0, upper = 1.0;  // the stretches held stable, every mode
  double weight = 0.0;              // of the penalty that made them stable
  double margin = 0.0;              // the smallest margin over μ_ref on the grid
  int evaluations = 0;
  double misfit_ratio() const { return rms_unconstrained > 0.0 ? rms_stable / rms_unconstrained : 1.0; }
};

struct FitResult {
  ResidualKind residual = ResidualKind::relative;  // what was minimised
  Constants constants;  // the result: joint when refined, else staged
  BulkModulus bulk;
  HyperelasticSource hyperelastic_source = HyperelasticSource::tension;
  bool viscous_fitted = false;  // a viscous stage ran
  bool viscous_held = false;    // given in the fit case
  StageResult staged;
  std::optional<StageResult> joint;
  std::vector<ModeVerdict> stability;
  bool unstable_inside_data = false;  // some verdict is unstable over the data's span
  std::optional<StableFit> stable;    // fit --stable
  std::vector<FitFinding> findings;      // in the order found
  double long_term_shear_modulus() const;     // μ∞ = 2(w1_0 + w2_0) of the result
  double instantaneous_shear_modulus() const; // μ∞(1 + Σg)
};

}  // namespace viscohyper::driver
