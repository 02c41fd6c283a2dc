// The readable account of a run that `viscohyper run` prints.
#pragma once

#include <string>

#include "cases/case.hpp"
#include "host/simulation.hpp"
#include "report/run_report.hpp"

namespace viscohyper::driver {

std::string format_run_summary(const RunReport& report);

// run_report and format_run_summary in one.
std::string run_summary(const Case& c, const History& history, const RunFacts& facts);

// How the dissipated energy of a cycle reads in the case's own measures:
// "∮ P11 dλ1" in uniaxial and planar tension, "∮ σ12 dγ12" in simple shear,
// otherwise "∮ S:dE".
std::string cycle_work_expression(Mode mode);

}  // namespace viscohyper::driver
