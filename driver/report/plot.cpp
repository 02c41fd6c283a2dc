/*
 * Turns a Plot into a PNG or SVG image by writing a gnuplot script and a data file and running
 * gnuplot on them. For each panel, axis_ranges settles the ranges, then place_key looks for a spot
 * where the key hides no data, raising the y ranges if there is none. plot_script builds both
 * texts from these results without touching the disk, and render_plot writes them to scratch
 * files, runs the program and copies the image out. Ranges, key search and data file share one
 * test of which points can be drawn, so they work from the same points.
 */
#include "report/plot.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/error.hpp"
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_file.hpp"

namespace viscohyper::driver {

// The first test also guards the division: a zero or negative start gives false. A ratio exactly
// at the limit is not enough.
bool spans_decades(double first_positive, double last) {
  return first_positive > 0.0 && last / first_positive > LOG_TIME_AXIS_SPAN;
}

// The index wraps round, so a series past the end of the palette reuses the colours from its
// start.
const char* plot_colour(std::size_t n) { return PLOT_COLOURS[n % PLOT_COLOURS.size()]; }

std::string line_style(const std::string& colour, double width, bool dashed) {
  return "with lines lw " + format_significant(width, 2) + (dashed ? " dt 2" : "") + " lc rgb '" + colour + "'";
}

// A stroke of exactly 1.0 is left out of the text, since gnuplot's line width is 1 by default.
std::string point_style(const std::string& colour, int point_type, double size, double stroke) {
  return "with points pt " + std::to_string(point_type) + " ps " + format_significant(size, 2) +
         (stroke == 1.0 ? "" : " lw " + format_significant(stroke, 2)) + " lc rgb '" + colour + "'";
}

std::string line_point_style(const std::string& colour, double mark_size, bool dashed) {
  return "with linespoints lw 2 pt 7 ps " + format_significant(mark_size, 2) + (dashed ? " dt 2" : "") + " lc rgb '" +
         colour + "'";
}

std::string blue_to_red(double fraction) {
  const auto channel = [](double f) { return static_cast<int>(255 * std::clamp(f, 0.0, 1.0)); };
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x30%02x", channel(fraction), channel(1.0 - fraction));
  return colour;
}

// The case of the extension doesn't matter: "out.PNG" is a PNG. The cast to unsigned char is
// needed because std::tolower is undefined for negative values, which bytes of a non-ASCII name
// can have.
PlotFormat plot_format_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return PlotFormat::png;
  if (extension == ".svg") return PlotFormat::svg;
  throw DriverError("--plot " + path.string() + ": the file name must end in .png or .svg");
}

std::filesystem::path find_gnuplot() {
  if (auto path = platform::find_program("gnuplot")) return *path;
  throw DriverError(
      "gnuplot is needed for --plot but was not found on PATH: install it (Debian/Ubuntu: sudo apt-get install "
      "gnuplot-nox; elsewhere the gnuplot package of your system) or leave out --plot");
}

namespace {

// A gnuplot single-quoted string: no escapes are interpreted, a quote is
// doubled. Line breaks would end the command, so they never get this far.
std::string gnuplot_string(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Drops control characters, line breaks and tabs among them. Without the cast, the bytes of
    // UTF-8 text would be negative where char is signed, and would be dropped too.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The lines every script begins with: UTF-8 text, and the terminal of the
// format at this size in pixels, writing to `image`.
std::string gnuplot_terminal(PlotFormat format, int width, int height, const std::filesystem::path& image) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  return "set encoding utf8\n" +
         (format == PlotFormat::png ? "set terminal pngcairo size " + size + " font 'Sans,11'\n"
                                    : "set terminal svg size " + size + " dynamic font 'Sans,11'\n") +
         "set output " + gnuplot_string(image.string()) + "\n";
}

// Temporary files of one plot, removed however the plot ends.
class PlotScratch {
 public:
  explicit PlotScratch(std::string prefix) : prefix_(std::move(prefix)) {}
  // Not copyable, because each copy would remove the same files when it is destroyed.
  PlotScratch(const PlotScratch&) = delete;
  PlotScratch& operator=(const PlotScratch&) = delete;
  ~PlotScratch();
  std::filesystem::path make(std::string_view suffix);

 private:
  std::string prefix_;
  std::vector<std::filesystem::path> paths_;
};

PlotScratch::~PlotScratch() {
  for (const auto& p : paths_) {
    // Removal must not throw here: the destructor may be running while another exception unwinds,
    // and a second one would end the program.
    std::error_code ignored;
    std::filesystem::remove(p, ignored);
  }
}

std::filesystem::path PlotScratch::make(std::string_view suffix) {
  paths_.push_back(platform::create_unique_file(std::filesystem::temp_directory_path(), prefix_, suffix));
  return paths_.back();
}

// The stream is closed before it is tested, so a failure to flush the last buffered bytes is
// caught as well as a failed open or write.
void write_or_fail(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw DriverError("cannot write the temporary file " + path.string() + " for gnuplot");
}

// Writes `script` to script_path, runs gnuplot on it as a child process (its
// output to log_path) and copies the image it wrote to `output`.
void run_gnuplot(const std::filesystem::path& gnuplot, const std::filesystem::path& script_path,
                 const std::string& script, const std::filesystem::path& image_path,
                 const std::filesystem::path& log_path, const std::filesystem::path& output) {
  write_or_fail(script_path, script);
  platform::ProcessOptions options;
  options.stdout_file = log_path;
  options.stderr_file = log_path;
  const int status = platform::run_process({gnuplot.string(), script_path.string()}, options);
  std::error_code error;
  // An exit status of 0 is not enough: an empty or unreadable image is a failure too. On an error
  // file_size returns a huge value rather than 0, so the error code is tested separately, after
  // the call has set it.
  if (status != 0 || std::filesystem::file_size(image_path, error) == 0 || error) {
    std::string last_line;
    std::istringstream log(read_text_file(log_path, "gnuplot log"));
    // Keeps the last line of the log that says something. Blank lines and lines holding just the
    // caret that points at a script error are passed over.
    for (std::string line; std::getline(log, line);)
      if (!line.empty() && line.find_first_not_of(" \t^") != std::string::npos) last_line = line;
    throw DriverError("gnuplot failed (exit status " + std::to_string(status) + ")" +
                      (last_line.empty() ? std::string() : ": " + last_line));
  }
  // Without overwrite_existing the copy would fail whenever the output is already there.
  std::filesystem::copy_file(image_path, output, std::filesystem::copy_options::overwrite_existing, error);
  if (error) throw DriverError("cannot write the plot " + output.string() + ": " + error.message());
}

// ------------------------------------------------------------------ layout

// The terminal: each panel's cell, and the margins of a cell that are not
// its plot area (tick labels and axis labels; the right-hand labels of a
// second y axis). The key's size is estimated in these pixels, generously,
// so that a box judged clear is clear.
constexpr int CELL_WIDTH_PX = 640, ONE_ROW_HEIGHT_PX = 560, ROW_HEIGHT_PX = 500, SINGLE_PANEL_WIDTH_PX = 760;
constexpr double CELL_MARGIN_WIDTH_PX = 120.0, CELL_MARGIN_HEIGHT_PX = 200.0, SECOND_AXIS_MARGIN_PX = 60.0;
constexpr double KEY_CHARACTER_PX = 8.0, KEY_SAMPLE_PX = 44.0, KEY_LINE_PX = 17.0, KEY_PADDING_PX = 16.0;
// The key keeps this far (graph coordinates) from the border, and is tried
// at places this far apart.
constexpr double KEY_INSET = 0.015, KEY_GRID = 0.025;
// y axes get this margin (of their span) above and below the data.
constexpr double Y_MARGIN = 0.05;

// Counts the lines of the key: its title, if any, and each titled series. Zero means that the
// panel gets no key at all, which place_key, key_is_clear and plot_script all test for.
std::size_t key_entries(const PlotPanel& panel) {
  std::size_t n = panel.key_title.empty() ? 0 : 1;
  for (const auto& s : panel.series) n += s.title.empty() ? 0 : 1;
  return n;
}

// Width as a fraction of the plot area, set by the longest text. With 20 characters in an area 520
// pixels wide it is (44 + 16 + 160) / 520, about 0.42. A long title can take it past 1, which
// place_key has to allow for.
double key_width(const PlotPanel& panel, const PanelArea& area) {
  std::size_t longest = display_width(panel.key_title);
  for (const auto& s : panel.series) longest = std::max(longest, display_width(s.title));
  return (KEY_SAMPLE_PX + KEY_PADDING_PX + KEY_CHARACTER_PX * double(longest)) / area.width_px;
}

// Height as a fraction of the plot area: three lines in 360 pixels take (16 + 51) / 360, about
// 0.19.
double key_height(const PlotPanel& panel, const PanelArea& area) {
  return (KEY_PADDING_PX + KEY_LINE_PX * double(key_entries(panel))) / area.height_px;
}

bool log_y_of(const PlotPanel& panel, const PlotSeries& series) {
  return series.second_axis ? panel.log_y2 : panel.log_y;
}

// The logarithm is taken only of values that pass here, so zero and negative values on a
// logarithmic axis are left out along with NaN and infinities. The y test follows the axis that
// the series belongs to.
bool drawable(const PlotPanel& panel, const PlotSeries& series, double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && (!panel.log_x || x > 0.0) && (!log_y_of(panel, series) || y > 0.0);
}

bool uses_second_axis(const PlotPanel& panel) {
  return std::any_of(panel.series.begin(), panel.series.end(), [](const PlotSeries& s) { return s.second_axis; });
}

// Axis coordinates: what is linear across the graph.
double to_axis(bool log, double v) { return log ? std::log10(v) : v; }
double from_axis(bool log, double u) { return log ? std::pow(10.0, u) : u; }

// Whether the segment from a to b meets the rectangle [u0, u1] × [v0, v1]
// (Liang–Barsky clipping); a = b tests a point.
bool segment_meets(std::pair<double, double> a, std::pair<double, double> b, double u0, double u1, double v0,
                   double v1) {
  // The part of the segment inside the rectangle runs from `enter` to `leave`, as fractions of the
  // way from a to b. It starts as the whole segment, and each side can only shorten it.
  double enter = 0.0, leave = 1.0;
  const double du = b.first - a.first, dv = b.second - a.second;
  // Each pair (p, q) stands for one side and the condition p * t <= q at fraction t.
  const std::array<std::pair<double, double>, 4> sides{
      {{-du, a.first - u0}, {du, u1 - a.first}, {-dv, a.second - v0}, {dv, v1 - a.second}}};
  for (const auto& [p, q] : sides) {
    if (p == 0.0) {
      if (q < 0.0) return false;  // parallel to this side and outside it
      continue;
    }
    // A negative p means the segment crosses this side going inwards, a positive p going outwards.
    // From (0, 0.5) to (1, 0.5) against [0.6, 0.9] × [0.4, 0.8], enter becomes 0.6 and leave 0.9,
    // so they meet.
    const double r = q / p;
    if (p < 0.0)
      enter = std::max(enter, r);
    else
      leave = std::min(leave, r);
    if (enter > leave) return false;
  }
  // Touching an edge counts as meeting. For a point every p is zero, so it gets here only if it
  // lies within all four sides.
  return true;
}

// The key's box with its top left corner at (left, top) of the graph: no
// point of the panel inside, and no line through it.
bool box_is_clear(const PlotPanel& panel, const KeyPlacement& at, double left, double top) {
  // Graph coordinates run from 0 to 1, upwards in v, so the box reaches down from `top`.
  const double u0 = left, u1 = left + key_width(panel, at.area), v0 = top - key_height(panel, at.area), v1 = top;
  const double x0 = to_axis(panel.log_x, at.x.low), dx = to_axis(panel.log_x, at.x.high) - x0;
  for (const auto& series : panel.series) {
    const bool log_y = log_y_of(panel, series);
    // Each series is scaled by its own y axis, since the same value sits at different heights on
    // the two.
    const AxisRange& range = series.second_axis ? at.y2 : at.y;
    const double y0 = to_axis(log_y, range.low), dy = to_axis(log_y, range.high) - y0;
    bool joined = false;  // to the previous point, by a line
    std::pair<double, double> previous{0.0, 0.0};
    for (const auto& [px, py] : series.points) {
      if (!drawable(panel, series, px, py)) {
        joined = false;
        continue;
      }
      // A range with no extent puts the point in the middle instead of dividing by zero. Points
      // outside the ranges fall below 0 or above 1, and a line from one of them can still cross
      // the box.
      const std::pair<double, double> here{dx > 0.0 ? (to_axis(panel.log_x, px) - x0) / dx : 0.5,
                                           dy > 0.0 ? (to_axis(log_y, py) - y0) / dy : 0.5};
      // With no line to a previous point, both ends are `here` and the point alone is tested.
      if (segment_meets(series.lines && joined ? previous : here, here, u0, u1, v0, v1)) return false;
      previous = here;
      joined = true;
    }
  }
  return true;
}

// Starts inverted, with low above high, so that it reads as empty until the first value is added
// and that value sets both ends.
struct Extent {
  double low = INFINITY, high = -INFINITY;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool empty() const { return !(low <= high); }
};

// A y range with its margin; a logarithmic one out to the decades just
// beyond the data, so that it has labelled tics however little of a decade
// the data span, and no point lies on its border.
AxisRange with_margin(const Extent& extent, bool log) {
  // No data still needs a range gnuplot accepts, and on a logarithmic axis that means positive
  // limits.
  if (extent.empty()) return log ? AxisRange{0.1, 10.0} : AxisRange{-1.0, 1.0};
  const double low = to_axis(log, extent.low), high = to_axis(log, extent.high);
  // Data from 2 to 30 give 1 to 100. A value exactly on a decade gets a whole decade more: 10
  // alone also gives 1 to 100.
  if (log) return {std::pow(10.0, std::ceil(low) - 1.0), std::pow(10.0, std::floor(high) + 1.0)};
  double span = high - low;
  // Flat data have no span to take a margin from, so one is made from their size: all at 5 gives a
  // span of 1 and a range of 4.95 to 5.05. The tiny floor keeps the range open when they are all
  // zero.
  if (span <= 0.0) span = std::max(std::abs(high), 1e-30) * 0.2;
  return {low - Y_MARGIN * span, high + Y_MARGIN * span};
}

// Raises a range's top so that the data keep below the top `band` of it.
void leave_band(AxisRange& range, bool log, double band) {
  // Works in axis coordinates, so the band is a share of the height on a logarithmic axis too. For
  // 0 to 10 and a band of 0.2 the top becomes 12.5, leaving the old top at 80%. The band must stay
  // below 1.
  const double low = to_axis(log, range.low), high = to_axis(log, range.high);
  range.high = from_axis(log, low + (high - low) / (1.0 - band));
}

}  // namespace

// Series that set the axes are gathered first, and the others count only if those gave no drawable
// point. The y ranges get a margin, while x runs exactly from the first to the last value.
PanelRanges axis_ranges(const PlotPanel& panel) {
  Extent x, y, y2;
  const auto gather = [&](bool setting_only) {
    for (const auto& series : panel.series) {
      if (setting_only && !series.sets_axes) continue;
      for (const auto& [px, py] : series.points)
        if (drawable(panel, series, px, py)) {
          x.add(px);
          (series.second_axis ? y2 : y).add(py);
        }
    }
  };
  gather(true);
  if (x.empty()) gather(false);  // nothing sets the axes: what is drawn does
  PanelRanges ranges;
  if (x.empty()) {
    ranges.x = panel.log_x ? AxisRange{0.1, 10.0} : AxisRange{0.0, 1.0};
  } else {
    // A single x value would give an empty range. The padding is half the value on a logarithmic
    // axis, which keeps the lower end positive (2 gives 1 to 3), and otherwise 5% of the value or
    // of 1 (100 gives 95 to 105).
    if (x.low == x.high) {
      const double pad = panel.log_x ? x.low * 0.5 : std::max(1.0, std::abs(x.low)) * 0.05;
      x.low -= pad;
      x.high += pad;
    }
    ranges.x = {x.low, x.high};
  }
  ranges.y = with_margin(y, panel.log_y);
  ranges.y2 = with_margin(y2, panel.log_y2);
  return ranges;
}

// Takes the first clear position from a fixed list of candidates. The ranges in the result must be
// the ones drawn, since the fallback at the end changes them.
KeyPlacement place_key(const PlotPanel& panel, const PanelArea& area) {
  const PanelRanges ranges = axis_ranges(panel);
  KeyPlacement placement{0.0, 1.0 - KEY_INSET, ranges.x, ranges.y, ranges.y2, area};
  const double w = key_width(panel, area), h = key_height(panel, area);
  // Both name the top left corner of the box: `right` is its left edge when it sits against the
  // right border, `bottom` its top edge when it sits at the bottom.
  const double right = 1.0 - KEY_INSET - w, bottom = KEY_INSET + h;
  placement.left = right;
  if (key_entries(panel) == 0) return placement;
  // The four corners come first, top right before the rest, so a clear corner wins over a place
  // inside the graph. The grid then goes row by row from the top, each row from right to left.
  std::vector<std::pair<double, double>> candidates{
      {right, 1.0 - KEY_INSET}, {KEY_INSET, 1.0 - KEY_INSET}, {right, bottom}, {KEY_INSET, bottom}};
  for (double top = 1.0 - KEY_INSET; top >= bottom; top -= KEY_GRID)
    for (double left = right; left >= KEY_INSET; left -= KEY_GRID) candidates.emplace_back(left, top);
  // A key wider than the graph makes `right` negative, and such positions are skipped.
  for (const auto& [left, top] : candidates)
    if (left >= 0.0 && box_is_clear(panel, placement, left, top)) {
      placement.left = left;
      placement.top = top;
      // Exact comparison works because the candidates carry these same values unchanged.
      placement.at_right = left == right;
      placement.at_bottom = top == bottom;
      return placement;
    }
  // Nowhere free: the data move down until the top band holds the key.
  const double band = std::min(0.6, h + 2.0 * KEY_INSET);
  // Both y axes are raised, as series on either could run under the key. A key 0.19 high needs a
  // band of 0.22; the cap of 0.6 keeps the data from being squeezed flat, so a very tall key may
  // still cover some.
  leave_band(placement.y, panel.log_y, band);
  leave_band(placement.y2, panel.log_y2, band);
  placement.left = std::max(KEY_INSET, right);
  placement.at_right = placement.left == right;
  return placement;
}

// Checks a finished placement against its own ranges, so it also tells whether the raised ranges
// of the fallback were enough.
bool key_is_clear(const PlotPanel& panel, const KeyPlacement& placement) {
  return key_entries(panel) == 0 || box_is_clear(panel, placement, placement.left, placement.top);
}

// ------------------------------------------------------------------ script

namespace {

// The image: panels in rows of `columns` cells.
struct Layout {
  int columns = 1, rows = 1, width = 0, row_height = 0;
};

// A column count of zero or less puts all panels in one row, and more columns than panels are cut
// back. Rows are rounded up: five panels in three columns give (5 + 2) / 3 = 2. At least one
// column is kept so that the division holds for a plot with no panels.
Layout layout_of(const Plot& plot) {
  const int count = static_cast<int>(plot.panels.size());
  Layout layout;
  layout.columns = std::max(1, plot.columns > 0 ? std::min(plot.columns, count) : count);
  layout.rows = (count + layout.columns - 1) / layout.columns;
  layout.width = count == 1 ? SINGLE_PANEL_WIDTH_PX : CELL_WIDTH_PX * layout.columns;
  layout.row_height = layout.rows == 1 ? ONE_ROW_HEIGHT_PX : ROW_HEIGHT_PX;
  return layout;
}

// Two panels side by side get 640 - 120 = 520 by 560 - 200 = 360 pixels each; a second y axis
// takes 60 more off the width.
PanelArea area_of(const Layout& layout, const PlotPanel& panel) {
  return {layout.width / double(layout.columns) - CELL_MARGIN_WIDTH_PX -
              (uses_second_axis(panel) ? SECOND_AXIS_MARGIN_PX : 0.0),
          layout.row_height - CELL_MARGIN_HEIGHT_PX};
}

}  // namespace

std::vector<KeyPlacement> key_placements(const Plot& plot) {
  const Layout layout = layout_of(plot);
  std::vector<KeyPlacement> keys;
  for (const PlotPanel& panel : plot.panels) keys.push_back(place_key(panel, area_of(layout, panel)));
  return keys;
}

// The paths are only written into the script; neither file is opened here. Settings carry over
// from one panel of a multiplot to the next, so each panel sets or unsets everything that an
// earlier one may have changed.
PlotScript plot_script(const Plot& plot, const std::filesystem::path& data_path,
                       const std::filesystem::path& image_path, PlotFormat format) {
  const Layout layout = layout_of(plot);
  const std::vector<KeyPlacement> keys = key_placements(plot);
  std::ostringstream data, script;
  script << gnuplot_terminal(format, layout.width, layout.row_height * layout.rows, image_path)
         << "set multiplot layout " << layout.rows << "," << layout.columns << " title " << gnuplot_string(plot.title)
         << " noenhanced font 'Sans,13'\n"
         << "set grid\nset border lw 1.2\nset tics nomirror\n";
  const auto axis_format = [](bool log, const char* axis) {
    return std::string(log ? "set logscale " : "unset logscale ") + axis + "\nset format " + axis +
           (log ? " '%g'\n" : " '% h'\n");
  };
  const auto range = [](const char* axis, const AxisRange& r) {
    return std::string("set ") + axis + "range [" + format_number(r.low) + ":" + format_number(r.high) + "]\n";
  };
  // Counts the data blocks across all panels, not within one, because they share a single data
  // file.
  int block = 0;
  for (std::size_t n = 0; n < plot.panels.size(); ++n) {
    const PlotPanel& panel = plot.panels[n];
    const KeyPlacement& key = keys[n];
    const bool second_axis = uses_second_axis(panel);
    script << (panel.title.empty() ? "unset title\n" : "set title " + gnuplot_string(panel.title) + " noenhanced\n")
           << "set xlabel " << gnuplot_string(panel.x_label) << "\nset ylabel " << gnuplot_string(panel.y_label) << "\n"
           << axis_format(panel.log_x, "x") << axis_format(panel.log_y, "y") << range("x", key.x) << range("y", key.y);
    if (second_axis)
      script << "set y2label " << gnuplot_string(panel.y2_label) << "\nset y2tics nomirror\n"
             << axis_format(panel.log_y2, "y2") << range("y2", key.y2);
    else
      script << "unset y2label\nunset y2tics\n";
    // Clears the dividers of the previous panel, which would otherwise be drawn again here.
    script << "unset arrow\n";
    if (panel.x_tics.empty()) {
      script << "set xtics autofreq\n";
    } else {
      script << "set xtics (";
      for (std::size_t k = 0; k < panel.x_tics.size(); ++k)
        script << (k ? ", " : "") << gnuplot_string(panel.x_tics[k].second) << " "
               << format_number(panel.x_tics[k].first);
      script << ")\n";
    }
    // The x position is in axis units and the y position in graph units, so a divider spans the
    // full height whatever the y range.
    for (const double divider : panel.x_dividers)
      script << "set arrow from first " << format_number(divider) << ", graph 0 to first " << format_number(divider)
             << ", graph 1 nohead back dt 2 lw 1 lc rgb '" << OTHER_COLOUR << "'\n";
    // A key against the right or bottom border is anchored by that side. Its size is only
    // estimated, and anchoring it at the computed left or top edge would leave a gap at the border
    // when the real box is smaller.
    if (key_entries(panel) > 0)
      script << "set key at graph " << format_significant(key.at_right ? 1.0 - KEY_INSET : key.left, 4) << ", "
             << format_significant(key.at_bottom ? KEY_INSET : key.top, 4) << (key.at_right ? " right" : " left")
             << (key.at_bottom ? " bottom" : " top") << " vertical Left reverse noenhanced box opaque samplen 2 font ',10'"
             << (panel.key_title.empty() ? " title ''" : " title " + gnuplot_string(panel.key_title) + " left") << "\n";
    else
      script << "unset key\n";
    script << "plot ";
    bool first = true;
    for (const PlotSeries& series : panel.series) {
      // Two blank lines separate the blocks that gnuplot's `index` selects. None go before the
      // first block.
      if (block) data << "\n\n";
      std::size_t written = 0;
      for (const auto& [x, y] : series.points)
        if (drawable(panel, series, x, y)) {
          data << format_number(x) << ' ' << format_number(y) << '\n';
          ++written;
        }
      if (written == 0) data << "NaN NaN\n";  // an empty block would end the file's index
      // The index must match the order in which the blocks were written, so the data and the plot
      // command are built in the same loop.
      script << (first ? "" : ", \\\n     ") << gnuplot_string(data_path.string()) << " index " << block
             << " using 1:2 " << (series.second_axis ? "axes x1y2 " : "") << series.style << " "
             << (series.title.empty() ? std::string("notitle") : "title " + gnuplot_string(series.title));
      first = false;
      ++block;
    }
    script << "\n";
  }
  // The empty "set output" makes gnuplot finish and close the image file.
  script << "unset multiplot\nset output\n";
  return {script.str(), data.str()};
}

void render_plot(const Plot& plot, const std::filesystem::path& gnuplot, const std::filesystem::path& output,
                 PlotFormat format) {
  // Declared first, so that the scratch files are removed on return and also when a later step
  // throws.
  PlotScratch scratch("viscohyper-plot-");
  const auto data_path = scratch.make(".dat");
  const auto script_path = scratch.make(".gp");
  const auto image_path = scratch.make(format == PlotFormat::png ? ".png" : ".svg");
  const auto log_path = scratch.make(".log");
  const PlotScript written = plot_script(plot, data_path, image_path, format);
  // The data must be on disk before gnuplot runs, since the script refers to the file by name.
  write_or_fail(data_path, written.data);
  run_gnuplot(gnuplot, script_path, written.script, image_path, log_path, output);
}

}  // namespace viscohyper::driver
