// What a fit hands back to the analyst: the result record printed as a
// readable report, the constants as a [material] block of a case file and
// as a solver-deck fragment, and a plot of the data against the fitted
// material in every mode.
#pragma once

#include <filesystem>
#include <string>

#include "fit/calibration.hpp"
#include "report/plot.hpp"

namespace viscohyper::driver {

std::string fit_report(const FitInput& input, const FitResult& result);
// "stress in MPa, time in s ([units] of fit.toml)": each unit with where it
// came from; one nobody declared is the data's own, with how to declare it.
std::string units_text(const FitInput& input);

// Why constants unstable inside the data's stretch span are not written: the
// modes, and what to do ("fit.toml: the fitted constants are unstable in ...").
std::string unstable_fit_refusal(const FitInput& input, const FitResult& result);

// "[material]\nconstants = [11 numbers]" with a comment naming the data and units.
std::string material_toml_block(const FitInput& input, const FitResult& result);

// *MATERIAL, NAME=@VISCOHYPER / *USER MATERIAL, CONSTANTS=11 (8 values a
// line) / *DEPVAR 24.
std::string deck_fragment(const FitInput& input, const FitResult& result);

// The gnuplot script of the fit's plot (drawing into image_path) and the
// data file it reads as data_path; each fitted curve's key names the fit it
// shows (staged or joint), and a mode predicted without data does not set
// the stress axis.
struct FitPlotScript {
  std::string script, data;
};
FitPlotScript fit_plot_script(const UmatLibrary& library, const FitInput& input, const FitResult& result,
                              const std::filesystem::path& data_path, const std::filesystem::path& image_path,
                              PlotFormat format);

// Data as points and the fitted material as lines: nominal stress against
// stretch for the three modes (a mode without data shows the prediction,
// dashed), against time for each relaxation curve, stretch against time for
// each creep curve, and storage and loss moduli and tan δ against frequency
// on logarithmic axes for each dynamic curve.
void render_fit_plot(const UmatLibrary& library, const FitInput& input, const FitResult& result,
                     const std::filesystem::path& gnuplot, const std::filesystem::path& output, PlotFormat format);

}  // namespace viscohyper::driver
