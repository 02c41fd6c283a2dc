// What a fit hands back to the analyst: the result record printed as a
// readable report, the constants as a [material] block of a case file and
// as a solver-deck fragment (the plot: fit/fit_plot).
#pragma once

#include <string>

#include "fit/calibration.hpp"

namespace viscohyper::driver {

std::string fit_report(const FitInput& input, const FitResult& result);

// Why constants unstable inside the data's stretch span are not written: the
// modes, and what to do ("fit.toml: the fitted constants are unstable in ...").
std::string unstable_fit_refusal(const FitInput& input, const FitResult& result);

// "[material]\nconstants = [11 numbers]" with a comment naming the data and units.
std::string material_toml_block(const FitInput& input, const FitResult& result);

// *MATERIAL, NAME=@VISCOHYPER / *USER MATERIAL, CONSTANTS=11 (8 values a
// line) / *DEPVAR 24.
std::string deck_fragment(const FitInput& input, const FitResult& result);

}  // namespace viscohyper::driver
