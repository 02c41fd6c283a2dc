// The check's report as a person reads it (a table of checks, the tangent
// slot by slot, the findings) and as a program reads it (JSON).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "check/library_check.hpp"

namespace viscohyper::driver::check {

inline constexpr int CHECK_REPORT_SCHEMA_VERSION = 1;

std::string format_check_report(const CheckReport& report);

nlohmann::json check_report_json(const CheckReport& report);

}  // namespace viscohyper::driver::check
