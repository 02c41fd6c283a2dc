// The machine-readable report of `run --json`, written from the facts the
// summary prints (README: "Machine-readable results" documents the fields),
// laid out by the JSON layer every report shares.
#pragma once

#include <nlohmann/json.hpp>

#include "report/json_report.hpp"
#include "run/run_report.hpp"

namespace viscohyper::driver {

nlohmann::ordered_json run_json(const RunReport& report);

}  // namespace viscohyper::driver
