// `viscohyper fit` once its command line is parsed, in stages that each hand
// on their record: the input read (the fit case, the data files and the
// command line's bulk modulus and units, settled once), the path chosen (the
// three-branch staged fit, or the spectrum of a temperature sweep or of N
// terms) with the settings it runs with, the outputs staged, the fit, the
// judgement on constants unstable inside the data, and the outputs written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/calibration.hpp"
#include "fit/sweep_fit.hpp"
#include "input/measurements.hpp"

namespace viscohyper::driver {

// What the command line asks of a fit; an empty text is an option not given.
struct FitRequest {
  std::vector<std::string> inputs;  // a fit case (.toml) at most, and data files
  std::string residual;             // "absolute" or "relative"
  std::optional<double> bulk, poisson;
  bool joint = false;
  bool stable = false;
  bool allow_unstable = false;
  Units units;
  std::vector<std::string> columns;
  std::filesystem::path library;
  std::string toml, deck, plot, json, master_csv;
  // Temperature sweeps and N-term spectra (fit/sweep_fit).
  std::optional<double> tref;
  std::string shift;     // "wlf", "arrhenius"
  std::string branches;  // "auto" or N
  double tolerance = SpectrumSettings{}.tolerance;  // of --branches auto's reduction
};

// The fit case and the data files as one input: the command line's bulk
// modulus or Poisson's ratio over the case's, its units over the case's
// [units], settled once over every curve. Throws DriverError for a second
// fit case, and for curves at several temperatures where a sweep cannot take
// them.
FitInput read_fit_input(const FitRequest& request);

enum class FitPath {
  staged,    // the three-branch fit: hyperelastic, viscous, joint (fit/calibration)
  spectrum,  // a sweep at several temperatures, or N terms (fit/sweep_fit)
};

struct FitPlan {
  FitPath path = FitPath::staged;
  // The staged fit's, and on the spectrum's path that of its tension curves:
  // the command line's residual over the case's, --stable or the case's.
  FitSettings settings;
  SweepSettings sweep;
  // The outputs of the path, (option, name) in the order they are staged,
  // written and reported; a name is empty when not asked for.
  std::vector<std::pair<std::string, std::string>> outputs;
};

// A sweep at several temperatures takes the spectrum's path, and so do data
// at one temperature over more decades than three branches follow, or with
// N terms asked for; --branches 3 at one temperature is the three-branch
// fit. Throws
// DriverError for an output the path does not write.
FitPlan plan_fit(const FitRequest& request, const FitInput& input);

// The fit, its judgement and its outputs, as planned.
void run_fit(const FitRequest& request);

}  // namespace viscohyper::driver
