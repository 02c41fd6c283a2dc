// The readable account of a run that `viscohyper run` prints.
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

std::string format_run_summary(const RunReport& report);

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
