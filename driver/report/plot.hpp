// The one plot writer of the driver: a plot is panels of series of (x, y)
// points, each panel with its axes, its key placed clear of the data and
// its time axis logarithmic by one rule; the writer turns it into a gnuplot
// script and a data file of our own and runs gnuplot on them (no shell).
// What a run, a fit or a solver job shows is composed elsewhere, as panels.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace viscohyper::driver {

enum class PlotFormat { png, svg };

// From the file extension (.png or .svg); throws DriverError otherwise.
PlotFormat plot_format_of(const std::filesystem::path& path);

// gnuplot on PATH; throws DriverError saying how to install it.
std::filesystem::path find_gnuplot();

// A time axis whose positive times span more than this ratio is drawn
// logarithmic: a run's hold, a fit's relaxation or creep curve.
inline constexpr double LOG_TIME_AXIS_SPAN = 100.0;
// Whether times from first_positive to last call for a logarithmic axis.
bool spans_decades(double first_positive, double last);

// Colours that stay apart on screen and in print, taken in turn by steps,
// cycles, modes and curves; a grey for what is drawn only for context.
inline constexpr std::array<const char*, 8> PLOT_COLOURS{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                                         "#9467bd", "#8c564b", "#e377c2", "#17becf"};
inline constexpr const char* OTHER_COLOUR = "#a0a0a0";
const char* plot_colour(std::size_t n);  // PLOT_COLOURS[n % 8]

// The styles of series, the only gnuplot a composer writes: "with lines lw 2
// lc rgb '#1f77b4'" (dashed: dt 2); "with points pt 7 ps 0.8 lc rgb ..."
// (7: a filled disc, 2: a cross; a mark's strokes `stroke` wide); and lines
// with a mark at every point.
std::string line_style(const std::string& colour, double width = 2.0, bool dashed = false);
std::string point_style(const std::string& colour, int point_type = 7, double size = 0.8, double stroke = 1.0);
std::string line_point_style(const std::string& colour, double mark_size, bool dashed = false);
// From blue (0) through purple to red (1): a quantity's value as a colour.
std::string blue_to_red(double fraction);

struct PlotSeries {
  std::vector<std::pair<double, double>> points;
  std::string style;  // line_style, point_style, or gnuplot's own "with ..."
  std::string title;  // its entry in the key; empty: none
  bool lines = true;  // false: points only (what lies between them is empty)
  // Against the panel's second y axis, on the right.
  bool second_axis = false;
  // false: drawn, but the axes are set by the other series (a prediction
  // where there are no data must not set the range the data are read in).
  bool sets_axes = true;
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
  bool log_y = false;
  std::string y2_label = {};  // of the second y axis, when a series uses it
  bool log_y2 = false;
};

// Panels under one title, `columns` to a row (0: all in one row).
struct Plot {
  std::string title;
  std::vector<PlotPanel> panels;
  int columns = 0;
};

struct AxisRange {
  double low = 0.0, high = 1.0;
};

// The ranges the script sets: x exactly over the data, y (and the second y)
// with a margin; only series that set the axes count.
struct PanelRanges {
  AxisRange x, y, y2;
};
PanelRanges axis_ranges(const PlotPanel& panel);

// The plot area of a panel in pixels, which the key's estimated size is
// measured against: the default is a panel of the two-panel plot.
struct PanelArea {
  double width_px = 520.0, height_px = 360.0;
};

// Where a panel's key goes so that it covers no data: a corner if one is
// free for a box of the key's estimated size, else the first free place of
// a grid over the panel (rows from the top, right to left), else the top
// right with the y ranges raised until a band across the top is empty. The
// ranges are the panel's, as the script sets them; left and top are the
// graph coordinates (0–1) of the key's top left corner. A key at the right
// or the bottom is drawn from that side, since its box is smaller than the
// estimate.
struct KeyPlacement {
  double left = 0.0, top = 1.0;
  AxisRange x, y, y2;
  PanelArea area;
  bool at_right = false, at_bottom = false;
};
KeyPlacement place_key(const PlotPanel& panel, const PanelArea& area = {});

// Each panel's key as the script places it: measured against the plot area
// the panel has in the plot's layout.
std::vector<KeyPlacement> key_placements(const Plot& plot);

// True when the estimated box of the key at `placement` contains none of
// the panel's points or lines: what place_key promises, for the tests.
bool key_is_clear(const PlotPanel& panel, const KeyPlacement& placement);

// The gnuplot script of a plot, drawing into image_path, and the data file
// it reads as data_path (one block a series).
struct PlotScript {
  std::string script, data;
};
PlotScript plot_script(const Plot& plot, const std::filesystem::path& data_path,
                       const std::filesystem::path& image_path, PlotFormat format);

// Renders the plot into `output` (normally a PendingFile's temporary name)
// through temporary files removed however it ends; throws DriverError with
// gnuplot's last message when gnuplot fails.
void render_plot(const Plot& plot, const std::filesystem::path& gnuplot, const std::filesystem::path& output,
                 PlotFormat format);

}  // namespace viscohyper::driver
