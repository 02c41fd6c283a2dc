// The readable account of a run that `viscohyper run` prints.
#pragma once

#include <string>

#include "run/run_report.hpp"

namespace viscohyper::driver {

std::string format_run_summary(const RunReport& report);

}  // namespace viscohyper::driver
