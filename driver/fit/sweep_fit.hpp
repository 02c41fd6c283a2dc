// The calibration of viscous data at several temperatures, or over more
// decades than three branches follow: the curves' segments told apart by a
// set column or by temperature, their shift factors found from the data
// alone (fit/shift_factors), the WLF and Arrhenius laws fitted to them, the
// master curve at the reference temperature and an N-term Prony spectrum of
// it (fit/spectrum); the long-term hyperelastic part comes from the tension
// curves (fit/calibration, staged) or, without any, from the spectrum's
// long-term modulus as a neo-Hookean w1_0. Its material record is written by
// the staged fit's writers (fit/fit_report), in the classic layout when it
// has three branches and no shift, else the general.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fit/shift_factors.hpp"
#include "fit/spectrum.hpp"
#include "input/measurements.hpp"
#include "material/description.hpp"
#include "report/plot.hpp"

namespace viscohyper::driver {

// Viscous data spanning more decades than this (of time, or of frequency)
// are fitted with the number of terms they take, unless told otherwise.
inline constexpr double AUTO_BRANCHES_DECADES = 4.0;
// A shift law whose RMS against the data's factors exceeds this is reported.
inline constexpr double LAW_MISS_DECADES = 0.25;
// A spectrum whose RMS relative misfit exceeds this is reported as not describing the data.
inline constexpr double SPECTRUM_MISS = 0.05;
// A ramp shorter than this share of the first time measured is a step: the
// relaxation it leaves out is below any measurement's scatter (about half
// this share of the modulus).
inline constexpr double RAMP_AS_STEP = 1e-3;
// A relaxation ramp beyond this strain (|λ − 1|) is far from linear: the
// report says the ramp's reading is approximate.
inline constexpr double LINEAR_RAMP_STRETCH = 0.1;
// Temperatures within this of each other are one segment when no set column says.
inline constexpr double SEGMENT_TEMPERATURE_TOLERANCE = 0.5;

struct SweepSettings {
  std::optional<double> reference;               // --tref; default: the data's near the middle
  ShiftLawChoice law = ShiftLawChoice::best;     // --shift
  int branches = 0;                              // 0: the automatic reduction; N: exactly N
  double tolerance = SpectrumSettings{}.tolerance;  // of the automatic reduction (--tolerance)
};

// The ramp a relaxation or creep curve at one temperature is fitted with
// (its points before the ramp's end left out): its ramp time, unless that is
// far shorter than its first time (RAMP_AS_STEP), or the curve holds several
// temperatures; 0 (a step) otherwise.
double modelled_ramp(const TestCurve& curve);
// Whether the viscous curves hold several temperatures (or set segments).
bool holds_several_temperatures(const FitInput& input);
// The decades of time (relaxation) or frequency (dma) the viscous curves span.
double viscous_span_decades(const FitInput& input);

// A relaxation curve whose value column is named as a modulus (E_relax, E(t),
// G_relax) holds the tensile or shear relaxation modulus rather than a
// nominal stress; nothing for other curves.
std::optional<DynamicModulus> relaxation_modulus_column(const TestCurve& curve);

// The one viscous curve of the sweep as segments (a creep curve's as its
// compliance J(t) = (λ − λ⁻²)/P); throws DriverError for several viscous
// curves.
Sweep sweep_of(const FitInput& input);

// A file of several viscous files fitted together: its master curve in the
// shear modulus (a creep file's compliance stays as it is), on the shift
// factors tied across the files.
struct PooledFile {
  std::string source;
  SweepKind kind = SweepKind::relaxation;
  double to_shear = 1.0;  // the file's moduli times this are the shear modulus
  FileShiftTie shift;     // its factors on the tied reference
  MasterCurve master;     // shear; ramp-loaded points carry their reduced ramp
  double misfit = 0.0;    // the spectrum's RMS relative misfit on this file alone
};

struct SweepFitResult {
  SweepKind kind = SweepKind::dynamic;
  DynamicModulus modulus = DynamicModulus::shear;  // dynamic data
  std::string temperature_unit;
  bool shifted = false;                 // several temperatures: factors and laws below
  ShiftFactors factors;
  ShiftLawFits laws;
  MasterCurve master;
  double ramp = 0.0;                    // the linear ramp fitted before the hold (0: a step)
  SpectrumFit spectrum;
  std::string hyperelastic_origin;      // how the long-term hyperelastic part was found
  MaterialRecord material;
  std::vector<double> constants;        // encoded, classic when possible
  // Several viscous files fitted together: each one's own (the master curve
  // and kind above are then the first file's).
  std::vector<PooledFile> pooled;
};

// Several viscous files (relaxation, creep and dynamic) are fitted together: each
// file's segments joined as one file's are, the files' factors tied where
// their temperatures coincide (fit/shift_factors), one law to the tied
// factors, and one spectrum to all the files' master curves in the shear
// modulus, each file counting alike (fit/spectrum).
// `hyperelastic` and `bulk`: the staged fit's of the tension curves, when
// there are any; otherwise the long-term modulus of the spectrum gives a
// neo-Hookean part and `poisson` the bulk modulus.
SweepFitResult fit_sweep(const FitInput& input, const SweepSettings& settings,
                         const std::optional<std::array<double, 4>>& hyperelastic, std::optional<double> bulk,
                         double poisson);

std::string sweep_report(const FitInput& input, const SweepFitResult& result);
// reduced, storage (or relaxation modulus), loss, temperature, and the
// spectrum's moduli at each point.
std::string master_curve_csv(const SweepFitResult& result);
// The master curve with its segments coloured by temperature and the
// spectrum (and the loss modulus of dynamic data), and log10 a_T against T
// with both laws, as panels for the plot writer.
Plot sweep_plot(const FitInput& input, const SweepFitResult& result);
nlohmann::ordered_json sweep_json(const FitInput& input, const SweepFitResult& result);

}  // namespace viscohyper::driver
