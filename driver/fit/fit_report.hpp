// What a fit hands back to the analyst: a readable report, the constants as
// a [material] block of a case file and as a solver-deck fragment, and a plot
// of the data against the fitted material.
#pragma once

#include <filesystem>
#include <string>

#include "fit/calibration.hpp"

namespace viscohyper::driver {

std::string fit_report(const FitInput& input, const FitResult& result, ResidualKind residual);
std::string material_toml_block(const FitInput& input, const FitResult& result);
std::string deck_fragment(const FitInput& input, const FitResult& result);

}  // namespace viscohyper::driver
