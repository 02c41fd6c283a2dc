// What a fit hands back to the analyst: the result record printed as a
// readable report, the constants as a [material] block of a case file and
// as a solver-deck fragment (the plot: fit/fit_plot).
#pragma once

#include <string>

#include "fit/calibration.hpp"

namespace viscohyper::driver {

std::string fit_report(const FitInput& input, const FitResult& result);
// "stress in MPa, time in s ([units] of fit.toml)": each unit with where it
// came from; one nobody declared is the data's own, with how to declare it.
std::string units_text(const FitInput& input);

// Why constants unstable inside the data's stretch span are not written: the
// modes, and what to do ("fit.toml: the fitted constants are unstable in ...").
std::string unstable_fit_refusal(const FitInput& input, const FitResult& result);

// The fitted material as a [material] block for viscohyper run, with a
// comment naming the data and their units and a [units] table; and as a
// solver-deck fragment (*MATERIAL, NAME=@VISCOHYPER, *USER MATERIAL, *DEPVAR).
// Both paths of the fit write their material through these, in the layout
// its record takes: the classic eleven constants for three branches and no
// shift, else the general layout.
std::string material_toml_block(const FitInput& input, const MaterialRecord& material);
std::string deck_fragment(const FitInput& input, const MaterialRecord& material);
// The same of the staged fit's result.
std::string material_toml_block(const FitInput& input, const FitResult& result);
std::string deck_fragment(const FitInput& input, const FitResult& result);

}  // namespace viscohyper::driver
