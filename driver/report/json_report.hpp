// The machine-readable reports of `run --json`, `info --json`, `fit --json`
// and `doctor --json`, written from the same facts as the text reports
// (README: "Machine-readable results" documents the fields). Numbers are
// JSON numbers that read back as the same doubles; a value that is not
// finite is null.
#pragma once

#include <nlohmann/json.hpp>

#include "fit/fit_result.hpp"
#include "report/material_info.hpp"
#include "report/run_report.hpp"
#include "setup/setup_check.hpp"

namespace viscohyper::driver {

// Raised when a field is added; a field is never renamed or removed under
// the same version.
inline constexpr int REPORT_SCHEMA_VERSION = 1;

nlohmann::ordered_json run_json(const RunReport& report);
nlohmann::ordered_json info_json(const MaterialReport& report);
nlohmann::ordered_json fit_json(const FitInput& input, const FitResult& result);
nlohmann::ordered_json doctor_json(const SetupReport& report);

// Two-space indents, with what fits in a line of 100 characters on one line,
// and a final line break.
std::string json_text(const nlohmann::ordered_json& json);

}  // namespace viscohyper::driver
