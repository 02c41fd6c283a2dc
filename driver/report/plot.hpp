// Plots through gnuplot, run as a separate program (no shell) on a script and
// a data file of our own: a stress–time and a stress–deformation panel.
#pragma once

#include <filesystem>

#include "cases/case.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

enum class PlotFormat { png, svg };

// From the file extension (.png or .svg); throws DriverError otherwise.
PlotFormat plot_format_of(const std::filesystem::path& path);

// gnuplot on PATH; throws DriverError saying how to install it.
std::filesystem::path find_gnuplot();

// Renders the plot into `output` (normally a PendingFile's temporary name).
void render_plot(const Case& c, const History& history, const std::filesystem::path& gnuplot,
                 const std::filesystem::path& output, PlotFormat format);

}  // namespace viscohyper::driver
