// The machine-readable report of `fit --json` (README: "Machine-readable
// results" documents the fields).
#pragma once

#include <nlohmann/json.hpp>

#include "fit/fit_result.hpp"

namespace viscohyper::driver {

nlohmann::ordered_json fit_json(const FitInput& input, const FitResult& result);

}  // namespace viscohyper::driver
