// The check's report as a person reads it (a table of checks, the tangent
// slot by slot, the findings) and as a program reads it (JSON, with the
// schema version and conventions of the driver's other reports).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "check/library_check.hpp"

namespace viscohyper::driver::check {

std::string format_check_report(const CheckReport& report);

nlohmann::ordered_json check_report_json(const CheckReport& report);

}  // namespace viscohyper::driver::check
