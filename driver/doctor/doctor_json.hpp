// The machine-readable report of `doctor --json` (README: "Machine-readable
// results" documents the fields).
#pragma once

#include <nlohmann/json.hpp>

#include "doctor/setup_check.hpp"

namespace viscohyper::driver {

nlohmann::ordered_json doctor_json(const SetupReport& report);

}  // namespace viscohyper::driver
