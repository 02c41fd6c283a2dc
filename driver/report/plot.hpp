// Plots through gnuplot, run as a separate program (no shell) on a script and
// a data file of our own: two panels that show the test the case runs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cases/case.hpp"
#include "host/simulation.hpp"
#include "report/measured_data.hpp"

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

// A panel of a plot: series of (x, y) points, drawn as lines or points.
struct PlotSeries {
  std::vector<std::pair<double, double>> points;
  std::string style;  // gnuplot's "with lines lw 2 lc rgb '#1f77b4'"
  std::string title;  // its entry in the key; empty: none
  bool lines = true;  // false: points only (what lies between them is empty)
};

struct PlotPanel {
  std::string title;  // above the panel; may be empty
  std::string x_label, y_label;
  bool log_x = false;
  std::string key_title;  // heads the key, when it has entries
  std::vector<PlotSeries> series;
  // A time axis drawn step by step (the x of the series are then positions
  // 0..1 along it, not times): its labelled tics, at positions, and the
  // positions where one step ends and the next begins. Empty otherwise.
  std::vector<std::pair<double, std::string>> x_tics = {};
  std::vector<double> x_dividers = {};
};

struct AxisRange {
  double low = 0.0, high = 1.0;
};

// Where a panel's key goes so that it covers no data: a corner if one is
// free for a box of the key's estimated size, else the first free place of
// a grid over the panel (rows from the top, right to left), else the top
// right with the y range raised until a band across the top is empty. The
// ranges are the panel's, as the script sets them; left and top are the
// graph coordinates (0–1) of the key's top left corner.
struct KeyPlacement {
  double left = 0.0, top = 1.0;
  AxisRange x, y;
};
KeyPlacement place_key(const PlotPanel& panel);

// True when the estimated box of the key at `placement` contains none of
// the panel's points or lines: what place_key promises, for the tests.
bool key_is_clear(const PlotPanel& panel, const KeyPlacement& placement);

// Extras of a run's plot.
struct PlotExtras {
  const MeasuredData* measured = nullptr;  // drawn over the panel its axes match
  std::string note;                               // added to the title ("stopped at t = 0.04 s")
};

// The panels that show the test a case runs: stress against time and
// against the deformation; for a creep test the deformation against time
// and the creep in each hold; for cycles each loop with its dissipated
// energy. Measured points go on the panel their axes match.
struct RunPlot {
  std::string title;
  std::vector<PlotPanel> panels;
};
RunPlot run_plot(const Case& c, const History& history, const PlotExtras& extras = {});

// Renders the plot of a run into `output` (normally a PendingFile's
// temporary name): stress against time and against the deformation; for a
// creep test the deformation against time and the creep in each hold; for
// cycles each loop with its dissipated energy.
void render_plot(const Case& c, const History& history, const std::filesystem::path& gnuplot,
                 const std::filesystem::path& output, PlotFormat format, const PlotExtras& extras = {});

// Renders panels side by side under one title into `output`, each with its
// key placed by place_key: what render_plot does for a run, for any panels.
void render_panels(const std::string& title, const std::vector<PlotPanel>& panels,
                   const std::filesystem::path& gnuplot, const std::filesystem::path& output, PlotFormat format);

}  // namespace viscohyper::driver
