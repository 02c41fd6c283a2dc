// The machine-readable report of `info --json` (README: "Machine-readable
// results" documents the fields).
#pragma once

#include <nlohmann/json.hpp>

#include "info/material_info.hpp"

namespace viscohyper::driver {

nlohmann::ordered_json info_json(const MaterialReport& report);

}  // namespace viscohyper::driver
