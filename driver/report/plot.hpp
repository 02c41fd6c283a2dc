// Plots through gnuplot, run as a separate program (no shell) on a script and
// a data file of our own: a stress–time and a stress–deformation panel.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cases/case.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

enum class PlotFormat { png, svg };

// From the file extension (.png or .svg); throws DriverError otherwise.
PlotFormat plot_format_of(const std::filesystem::path& path);

// gnuplot on PATH; throws DriverError saying how to install it.
std::filesystem::path find_gnuplot();

// A gnuplot single-quoted string: no escapes are interpreted, a quote is
// doubled. Line breaks would end the command, so they never get this far.
std::string gnuplot_string(std::string_view text);

// Temporary files of one plot, removed however the plot ends.
class PlotScratch {
 public:
  explicit PlotScratch(std::string prefix) : prefix_(std::move(prefix)) {}
  PlotScratch(const PlotScratch&) = delete;
  PlotScratch& operator=(const PlotScratch&) = delete;
  ~PlotScratch();
  std::filesystem::path make(std::string_view suffix);

 private:
  std::string prefix_;
  std::vector<std::filesystem::path> paths_;
};

// Writes `script` to script_path, runs gnuplot on it as a child process (no
// shell; its output to log_path) and copies the image it wrote to `output`;
// throws DriverError with gnuplot's last message when it fails.
void run_gnuplot(const std::filesystem::path& gnuplot, const std::filesystem::path& script_path,
                 const std::string& script, const std::filesystem::path& image_path,
                 const std::filesystem::path& log_path, const std::filesystem::path& output);

// Renders the plot into `output` (normally a PendingFile's temporary name).
void render_plot(const Case& c, const History& history, const std::filesystem::path& gnuplot,
                 const std::filesystem::path& output, PlotFormat format);

}  // namespace viscohyper::driver
