// What `viscohyper run` does once its options are read: the case run at one
// material point as a solver runs it, its outputs staged together and its
// account printed; a stopped run writes its converged increments and fails
// with where and, when the steps ask for unstable stretches, why.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cases/case.hpp"
#include "host/simulation.hpp"
#include "host/stability.hpp"
#include "host/umat_library.hpp"
#include "run/run_report.hpp"

namespace viscohyper::driver {

// The run as the command line asks for it.
struct RunRequest {
  std::string case_file;  // empty: the embedded default
  std::string csv, plot, json;  // outputs; empty: none, "-": standard output
  std::string data;       // measured points drawn over the plot
  bool state = false;     // the state variables in the CSV
  std::string library;    // --library
  std::string material;   // --material NAME (input/material_option.hpp)
  LinearPredictor linear_predictor = LinearPredictor::off;
  Convention convention = Convention::calculix;
};

// Throws DriverError for a run that cannot start or does not finish; its
// outputs are then left as they were, or hold the converged increments of a
// stopped run.
void run_case(const RunRequest& request);

// The warning of a run whose stretches reach where the hyperelastic part
// loses stability (host/stability.hpp), "case.toml: what".
std::optional<std::string> run_stability_warning(const Case& c, const History& history,
                                                 const std::vector<ModeStability>& stability);

// The report of a finished run: its facts; with a linear predictor, the same
// case run again as the driver runs it by default, for the report to set the
// predictor's calls against; and the warning of run_stability_warning.
RunReport finished_run_report(const UmatLibrary& library, const Case& c, const History& history,
                              const RunFacts& facts);

}  // namespace viscohyper::driver
