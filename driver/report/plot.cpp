#include "report/plot.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/error.hpp"
#include "platform/text_file.hpp"
#include "platform/platform.hpp"
#include "common/text.hpp"
#include "report/pending_file.hpp"
#include "report/response.hpp"
#include "report/cycles.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {


void write_or_fail(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw DriverError("cannot write the temporary file " + path.string() + " for gnuplot");
}

}  // namespace

std::string gnuplot_string(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string gnuplot_terminal(PlotFormat format, int width, int height, const std::filesystem::path& image) {
  const std::string size = std::to_string(width) + "," + std::to_string(height);
  return "set encoding utf8\n" +
         (format == PlotFormat::png ? "set terminal pngcairo size " + size + " font 'Sans,11'\n"
                                    : "set terminal svg size " + size + " dynamic font 'Sans,11'\n") +
         "set output " + gnuplot_string(image.string()) + "\n";
}

PlotScratch::~PlotScratch() {
  for (const auto& p : paths_) {
    std::error_code ignored;
    std::filesystem::remove(p, ignored);
  }
}

std::filesystem::path PlotScratch::make(std::string_view suffix) {
  paths_.push_back(platform::create_unique_file(std::filesystem::temp_directory_path(), prefix_, suffix));
  return paths_.back();
}

void run_gnuplot(const std::filesystem::path& gnuplot, const std::filesystem::path& script_path,
                 const std::string& script, const std::filesystem::path& image_path,
                 const std::filesystem::path& log_path, const std::filesystem::path& output) {
  {
    std::ofstream file(script_path, std::ios::binary);
    file << script;
    file.close();
    if (!file) throw DriverError("cannot write the temporary file " + script_path.string() + " for gnuplot");
  }
  platform::ProcessOptions options;
  options.stdout_file = log_path;
  options.stderr_file = log_path;
  const int status = platform::run_process({gnuplot.string(), script_path.string()}, options);
  std::error_code error;
  if (status != 0 || std::filesystem::file_size(image_path, error) == 0 || error) {
    std::string last_line;
    std::istringstream log(read_text_file(log_path, "gnuplot log"));
    for (std::string line; std::getline(log, line);)
      if (!line.empty() && line.find_first_not_of(" \t^") != std::string::npos) last_line = line;
    throw DriverError("gnuplot failed (exit status " + std::to_string(status) + ")" +
                      (last_line.empty() ? std::string() : ": " + last_line));
  }
  std::filesystem::copy_file(image_path, output, std::filesystem::copy_options::overwrite_existing, error);
  if (error) throw DriverError("cannot write the plot " + output.string() + ": " + error.message());
}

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

// ------------------------------------------------------------------ layout

namespace {

// The terminal, and what of each panel's width and height the plot area
// takes (a margin for the tick labels and the axis labels). The key's size
// is estimated in these pixels, generously, so a box judged clear is clear.
constexpr int PLOT_WIDTH_PX = 1280, PLOT_HEIGHT_PX = 560;
constexpr double PANEL_AREA_WIDTH_PX = 520.0, PANEL_AREA_HEIGHT_PX = 360.0;
constexpr double KEY_CHARACTER_PX = 8.0, KEY_SAMPLE_PX = 44.0, KEY_LINE_PX = 17.0, KEY_PADDING_PX = 16.0;
// The key keeps this far (graph coordinates) from the border, and is tried
// at places this far apart.
constexpr double KEY_INSET = 0.015, KEY_GRID = 0.025;
// Stress axes get this margin above and below the data.
constexpr double Y_MARGIN = 0.05;

std::size_t key_entries(const PlotPanel& panel) {
  std::size_t n = panel.key_title.empty() ? 0 : 1;
  for (const auto& s : panel.series) n += s.title.empty() ? 0 : 1;
  return n;
}

double key_width(const PlotPanel& panel) {
  std::size_t longest = display_width(panel.key_title);
  for (const auto& s : panel.series) longest = std::max(longest, display_width(s.title));
  return (KEY_SAMPLE_PX + KEY_PADDING_PX + KEY_CHARACTER_PX * double(longest)) / PANEL_AREA_WIDTH_PX;
}

double key_height(const PlotPanel& panel) {
  return (KEY_PADDING_PX + KEY_LINE_PX * double(key_entries(panel))) / PANEL_AREA_HEIGHT_PX;
}

bool drawable(const PlotPanel& panel, double x, double y) {
  return std::isfinite(x) && std::isfinite(y) && (!panel.log_x || x > 0.0);
}

double to_axis(const PlotPanel& panel, double x) { return panel.log_x ? std::log10(x) : x; }

// Whether the segment from a to b meets the rectangle [u0, u1] × [v0, v1]
// (Liang–Barsky clipping); a = b tests a point.
bool segment_meets(std::pair<double, double> a, std::pair<double, double> b, double u0, double u1, double v0,
                   double v1) {
  double enter = 0.0, leave = 1.0;
  const double du = b.first - a.first, dv = b.second - a.second;
  const std::array<std::pair<double, double>, 4> sides{
      {{-du, a.first - u0}, {du, u1 - a.first}, {-dv, a.second - v0}, {dv, v1 - a.second}}};
  for (const auto& [p, q] : sides) {
    if (p == 0.0) {
      if (q < 0.0) return false;  // parallel to this side and outside it
      continue;
    }
    const double r = q / p;
    if (p < 0.0)
      enter = std::max(enter, r);
    else
      leave = std::min(leave, r);
    if (enter > leave) return false;
  }
  return true;
}

// The key's box with its top left corner at (left, top) of the graph: no
// point of the panel inside, and no line through it.
bool box_is_clear(const PlotPanel& panel, const AxisRange& x, const AxisRange& y, double left, double top) {
  const double u0 = left, u1 = left + key_width(panel), v0 = top - key_height(panel), v1 = top;
  const double x0 = to_axis(panel, x.low), dx = to_axis(panel, x.high) - x0;
  const double dy = y.high - y.low;
  for (const auto& series : panel.series) {
    bool joined = false;  // to the previous point, by a line
    std::pair<double, double> previous{0.0, 0.0};
    for (const auto& [px, py] : series.points) {
      if (!drawable(panel, px, py)) {
        joined = false;
        continue;
      }
      const std::pair<double, double> here{dx > 0.0 ? (to_axis(panel, px) - x0) / dx : 0.5,
                                           dy > 0.0 ? (py - y.low) / dy : 0.5};
      if (segment_meets(series.lines && joined ? previous : here, here, u0, u1, v0, v1)) return false;
      previous = here;
      joined = true;
    }
  }
  return true;
}

// The ranges gnuplot is told: x exactly over the data, y with a margin.
std::pair<AxisRange, AxisRange> data_ranges(const PlotPanel& panel) {
  double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  for (const auto& series : panel.series)
    for (const auto& [x, y] : series.points)
      if (drawable(panel, x, y)) {
        x_low = std::min(x_low, x);
        x_high = std::max(x_high, x);
        y_low = std::min(y_low, y);
        y_high = std::max(y_high, y);
      }
  if (!(x_low <= x_high)) return {{0.0, 1.0}, {-1.0, 1.0}};
  if (x_low == x_high) {
    const double pad = panel.log_x ? x_low * 0.5 : std::max(1.0, std::abs(x_low)) * 0.05;
    x_low -= pad;
    x_high += pad;
  }
  double span = y_high - y_low;
  if (span <= 0.0) span = std::max(std::abs(y_high), 1e-30) * 0.2;
  return {{x_low, x_high}, {y_low - Y_MARGIN * span, y_high + Y_MARGIN * span}};
}

}  // namespace

KeyPlacement place_key(const PlotPanel& panel) {
  auto [x, y] = data_ranges(panel);
  KeyPlacement placement{1.0 - KEY_INSET - key_width(panel), 1.0 - KEY_INSET, x, y};
  if (key_entries(panel) == 0) return placement;
  const double w = key_width(panel), h = key_height(panel);
  const double right = 1.0 - KEY_INSET - w, bottom = KEY_INSET + h;
  std::vector<std::pair<double, double>> candidates{
      {right, 1.0 - KEY_INSET}, {KEY_INSET, 1.0 - KEY_INSET}, {right, bottom}, {KEY_INSET, bottom}};
  for (double top = 1.0 - KEY_INSET; top >= bottom; top -= KEY_GRID)
    for (double left = right; left >= KEY_INSET; left -= KEY_GRID) candidates.emplace_back(left, top);
  for (const auto& [left, top] : candidates)
    if (left >= 0.0 && box_is_clear(panel, x, y, left, top)) {
      placement.left = left;
      placement.top = top;
      return placement;
    }
  // Nowhere free: the data move down until the top band holds the key.
  const double band = std::min(0.6, h + 2.0 * KEY_INSET);
  placement.y.high = y.low + (y.high - y.low) / (1.0 - band);
  placement.left = std::max(KEY_INSET, right);
  return placement;
}

bool key_is_clear(const PlotPanel& panel, const KeyPlacement& placement) {
  return key_entries(panel) == 0 || box_is_clear(panel, placement.x, placement.y, placement.left, placement.top);
}

// ------------------------------------------------------------ run's plots

namespace {

// Colours that stay apart on screen and in print; steps and cycles take
// them in turn.
constexpr std::array<const char*, 8> COLOURS{"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e",
                                              "#9467bd", "#8c564b", "#e377c2", "#17becf"};
constexpr const char* OTHER_COLOUR = "#a0a0a0";
constexpr const char* MEASURED_COLOUR = "#000000";
std::string line_style(const std::string& colour, double width = 2.0) {
  return "with lines lw " + format_significant(width, 2) + " lc rgb '" + colour + "'";
}

// "P11 = 0.6 MPa"; stretches, shears and J have no unit, and a mixed target
// lists strains and stresses together.
std::string target_text(const Step& step, const Units& units) {
  return with_unit(describe_target(step), step.mode == Mode::creep ? units.stress : "");
}

// The stress a hold keeps: "P11 = 0.6 MPa", "S12 = 0.3 MPa".
std::string held_stress_text(const Step& step, const Units& units) {
  if (step.mode != Mode::mixed) return target_text(step, units);
  std::string text;
  for (int m = 0; m < 6; ++m)
    if (step.control[m] == Control::stress && step.stress[m] != 0.0)
      text += (text.empty() ? "S" : ", S") + std::string(VOIGT_LABELS[m]) + " = " +
              with_unit(format_significant(step.stress[m], 4), units.stress);
  return text;
}

// "step 2: uniaxial λ = 1.5 (hold)", without the mode when every step has the same.
std::string step_title(const History& history, const StepRecord& record, const Units& units) {
  const Mode mode = record.path.step.mode;
  const bool one_mode = std::all_of(history.steps.begin(), history.steps.end(),
                                    [&](const StepRecord& r) { return r.path.step.mode == mode; });
  return "step " + std::to_string(record.path.number) + ": " +
         (one_mode ? std::string() : std::string(mode_name(mode)) + " ") + target_text(record.path.step, units) +
         (record.hold ? " (hold)" : "");
}

std::vector<std::pair<double, double>> step_points(const History& history, const StepRecord& record,
                                                   const std::function<double(const Sample&)>& x,
                                                   const std::function<double(const Sample&)>& y) {
  std::vector<std::pair<double, double>> points;
  for (std::size_t i = record.first_sample; i <= record.last_sample; ++i)
    points.emplace_back(x(history.samples[i]), y(history.samples[i]));
  return points;
}

PlotSeries measured_series(const MeasuredData& data) {
  return {data.points, "with points pt 7 ps 0.8 lc rgb '" + std::string(MEASURED_COLOUR) + "'",
          "measured: " + std::filesystem::path(data.source).filename().string(), false};
}

// A hold's own time axis: from its first increment, since its start.
bool hold_spans_decades(const History& history, const StepRecord& record) {
  if (record.last_sample <= record.first_sample) return false;
  const double start = history.samples[record.first_sample].time;
  const double first = history.samples[record.first_sample + 1].time - start;
  const double last = history.samples[record.last_sample].time - start;
  return first > 0.0 && last / first > LOG_TIME_AXIS_SPAN;
}

// A hold that covers more than two decades of the run's own time axis.
bool hold_spans_decades_of_run_time(const History& history, const StepRecord& record) {
  const double start = history.samples[record.first_sample].time;
  const double end = history.samples[record.last_sample].time;
  return start > 0.0 && end / start > LOG_TIME_AXIS_SPAN;
}

// ---------------------------------------------- a time axis step by step

// A step shorter than this share of a time axis is drawn as a vertical line
// (a 1 s unloading after a 100 s hold; fast cycles after slow ones). Then
// each step gets its own span of the axis instead, at least STEP_SPAN_FLOOR
// of it (less with many steps), the rest shared as the time was; a hold
// spanning decades is logarithmic in its own time.
constexpr double MIN_STEP_SHARE = 0.04;
constexpr double STEP_SPAN_FLOOR = 0.12;
constexpr double MIN_TIC_GAP = 0.08;  // between labelled tics, in axis widths

struct TimeSegment {
  double t0 = 0.0, t1 = 0.0;  // the step's times
  double u0 = 0.0, u1 = 0.0;  // where it is drawn
  double log_scale = 0.0;     // > 0: u ∝ ln(1 + (t − t0)/log_scale)
};

double segment_position(const TimeSegment& s, double t) {
  const double span = s.t1 - s.t0;
  if (!(span > 0.0)) return s.u0;
  const double f = s.log_scale > 0.0 ? std::log1p((t - s.t0) / s.log_scale) / std::log1p(span / s.log_scale)
                                     : (t - s.t0) / span;
  return s.u0 + (s.u1 - s.u0) * std::clamp(f, 0.0, 1.0);
}

double axis_position(const std::vector<TimeSegment>& segments, double t) {
  for (const TimeSegment& s : segments)
    if (t <= s.t1) return segment_position(s, t);
  return segments.back().u1;
}

// Each step's share of the time axis as it would be drawn (linear, or
// logarithmic from the first positive time).
std::vector<double> time_axis_shares(const History& history, bool log_axis) {
  const double start = history.samples.front().time, end = history.samples.back().time;
  double first_positive = end;
  for (const Sample& sample : history.samples)
    if (sample.time > 0.0) {
      first_positive = sample.time;
      break;
    }
  const auto axis = [&](double t) { return log_axis ? std::log(std::max(t, first_positive)) : t; };
  const double length = axis(end) - axis(log_axis ? first_positive : start);
  std::vector<double> shares;
  for (const StepRecord& record : history.steps) {
    const double a = history.samples[record.first_sample].time, b = history.samples[record.last_sample].time;
    shares.push_back(length > 0.0 ? (axis(b) - axis(a)) / length : 1.0);
  }
  return shares;
}

// 1, 2 or 5 times a power of ten, at least `value`.
double round_step(double value) {
  const double decade = std::pow(10.0, std::floor(std::log10(value)));
  for (const double m : {1.0, 2.0, 5.0})
    if (m * decade >= value) return m * decade;
  return 10.0 * decade;
}

// Redraws a time panel step by step when a step would otherwise be a
// vertical line; the panel is left as it is otherwise.
void give_each_step_its_span(PlotPanel& panel, const History& history) {
  const std::size_t n = history.steps.size();
  if (n < 2) return;
  const std::vector<double> shares = time_axis_shares(history, panel.log_x);
  if (*std::min_element(shares.begin(), shares.end()) >= MIN_STEP_SHARE) return;
  const double floor = std::min(STEP_SPAN_FLOOR, 0.5 / static_cast<double>(n));
  std::vector<double> widths;
  for (const double share : shares) widths.push_back(std::max(share, floor));
  double total = 0.0;
  for (const double w : widths) total += w;
  std::vector<TimeSegment> segments;
  double u = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const StepRecord& record = history.steps[k];
    TimeSegment segment;
    segment.t0 = history.samples[record.first_sample].time;
    segment.t1 = history.samples[record.last_sample].time;
    segment.u0 = u;
    u = k + 1 == n ? 1.0 : u + widths[k] / total;
    segment.u1 = u;
    if (record.hold && hold_spans_decades(history, record))
      segment.log_scale = history.samples[record.first_sample + 1].time - segment.t0;
    segments.push_back(segment);
  }
  for (PlotSeries& series : panel.series)
    for (auto& point : series.points) point.first = axis_position(segments, point.first);
  panel.log_x = false;
  panel.x_label += ", each step on a scale of its own";

  // Labelled tics: where the steps meet first, then round times inside
  // the steps, each kept when it leaves room for its label.
  const auto add_tic = [&](double position, double t) {
    for (const auto& [kept, label] : panel.x_tics)
      if (std::abs(kept - position) < MIN_TIC_GAP) return;
    panel.x_tics.emplace_back(position, format_significant(t, 4));
  };
  add_tic(0.0, segments.front().t0);
  for (const TimeSegment& s : segments) add_tic(s.u1, s.t1);
  for (const TimeSegment& s : segments) {
    const double span = s.t1 - s.t0;
    if (!(span > 0.0)) continue;
    if (s.log_scale > 0.0) {
      for (double tau = std::pow(10.0, std::ceil(std::log10(s.log_scale))); tau < span; tau *= 10.0)
        add_tic(segment_position(s, s.t0 + tau), s.t0 + tau);
    } else {
      const double room = (s.u1 - s.u0) / (1.5 * MIN_TIC_GAP);
      if (room < 2.0) continue;
      const double step = round_step(span / room);
      for (double t = std::ceil(s.t0 / step) * step; t < s.t1; t += step) add_tic(segment_position(s, t), t);
    }
  }
  std::sort(panel.x_tics.begin(), panel.x_tics.end());
  for (std::size_t k = 0; k + 1 < n; ++k) panel.x_dividers.push_back(segments[k].u1);
}

std::vector<PlotPanel> creep_panels(const Case& c, const History& history, const ResponseAxes& axes,
                                    const MeasuredData* measured, std::string& title_note) {
  const std::string x_unit = "[-]";  // stretch, shear and volume ratio are all dimensionless
  PlotPanel run;
  run.x_label = "time t " + time_unit_bracket(c.units);
  run.y_label = axes.x_gnuplot + " " + x_unit;
  PlotPanel creep;
  creep.title = "creep in each hold, from where the hold began";
  creep.x_label = "time since the hold began " + time_unit_bracket(c.units);
  creep.y_label = "creep Δ" + axes.x_gnuplot_symbol + " " + x_unit;
  std::string held;
  for (std::size_t k = 0; k < history.steps.size(); ++k) {
    const StepRecord& record = history.steps[k];
    const std::string colour = COLOURS[k % COLOURS.size()];
    run.series.push_back({step_points(history, record, [](const Sample& s) { return s.time; }, axes.x), line_style(colour),
                          step_title(history, record, c.units)});
    if (!record.hold || !holds_stress(record.path.step)) continue;
    const Sample& start = history.samples[record.first_sample];
    const double t0 = start.time, x0 = axes.x(start);
    creep.series.push_back({step_points(history, record, [t0](const Sample& s) { return s.time - t0; },
                                        [&, x0](const Sample& s) { return axes.x(s) - x0; }),
                            line_style(colour),
                            "step " + std::to_string(record.path.number) + ": " +
                                held_stress_text(record.path.step, c.units)});
    creep.log_x = creep.log_x || hold_spans_decades(history, record);
    held += std::string(held.empty() ? "" : ", ") + held_stress_text(record.path.step, c.units) + " (step " +
            std::to_string(record.path.number) + ")";
  }
  if (measured) run.series.push_back(measured_series(*measured));
  give_each_step_its_span(run, history);
  title_note = "held " + held;
  return {run, creep};
}

std::vector<PlotPanel> cycle_panels(const Case& c, const History& history, const ResponseAxes& axes,
                                    const std::vector<CycleFacts>& cycles, const MeasuredData* measured) {
  const std::string stress_label = axes.stress_gnuplot + " " + stress_unit_bracket(c.units);
  PlotPanel time_panel{"", "time t " + time_unit_bracket(c.units), stress_label, false, "", {}};
  PlotPanel loops{"", axes.x_gnuplot + " [-]", stress_label, false, "", {}};
  loops.title = "each cycle: its period and the energy it dissipates, " + cycle_work_expression(cycles.front().mode) +
                " " + stress_unit_bracket(c.units);
  // Cycles of one period in a row share a colour and one entry in the key
  // when there are too many to name one by one.
  struct Group {
    std::size_t first, last;  // cycle indices
  };
  std::vector<Group> groups;
  for (std::size_t n = 0; n < cycles.size(); ++n) {
    const bool same_period = !groups.empty() && cycles.size() > COLOURS.size() &&
                             std::abs(cycles[n].period() - cycles[groups.back().last].period()) <=
                                 1e-9 * cycles[n].period();
    if (same_period)
      groups.back().last = n;
    else
      groups.push_back({n, n});
  }
  std::vector<int> colour_of_step(history.steps.size() + 1, -1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string colour = COLOURS[g % COLOURS.size()];
    const CycleFacts& a = cycles[groups[g].first];
    const CycleFacts& b = cycles[groups[g].last];
    std::string title = "steps " + std::to_string(a.first_step) + "–" + std::to_string(b.last_step) +
                        (a.number == b.number ? "" : " (" + std::to_string(b.number - a.number + 1) + " cycles)");
    title += ", " + with_unit(format_significant(a.period(), 4), c.units.time) + ": " +
             format_significant(a.dissipated, 3) + (a.number == b.number ? "" : " … " + format_significant(b.dissipated, 3));
    for (std::size_t n = groups[g].first; n <= groups[g].last; ++n) {
      const CycleFacts& cycle = cycles[n];
      std::vector<std::pair<double, double>> points;
      for (const StepRecord& record : history.steps)
        if (record.path.number >= cycle.first_step && record.path.number <= cycle.last_step) {
          colour_of_step[static_cast<std::size_t>(record.path.number)] = static_cast<int>(g);
          for (std::size_t i = record.first_sample + (points.empty() ? 0 : 1); i <= record.last_sample; ++i)
            points.emplace_back(axes.x(history.samples[i]), axes.stress(history.samples[i]));
        }
      loops.series.push_back({points, line_style(colour), n == groups[g].first ? title : ""});
    }
  }
  bool others = false;
  for (const StepRecord& record : history.steps) {
    const int g = colour_of_step[static_cast<std::size_t>(record.path.number)];
    const std::string colour = g >= 0 ? COLOURS[static_cast<std::size_t>(g) % COLOURS.size()] : OTHER_COLOUR;
    time_panel.series.push_back(
        {step_points(history, record, [](const Sample& s) { return s.time; }, axes.stress), line_style(colour), ""});
    if (g < 0) {
      loops.series.push_back({step_points(history, record, axes.x, axes.stress), line_style(OTHER_COLOUR, 1.2),
                              others ? "" : "other steps"});
      others = true;
    }
  }
  if (measured) (measured->x == MeasuredAxis::time ? time_panel : loops).series.push_back(measured_series(*measured));
  give_each_step_its_span(time_panel, history);
  return {time_panel, loops};
}

std::vector<PlotPanel> standard_panels(const Case& c, const History& history, const ResponseAxes& axes,
                                       const MeasuredData* measured) {
  const std::string stress_label = axes.stress_gnuplot + " " + stress_unit_bracket(c.units);
  PlotPanel time_panel{"", "time t " + time_unit_bracket(c.units), stress_label, false, "", {}};
  PlotPanel response{"", axes.x_gnuplot + " [-]", stress_label, false, "", {}};
  for (std::size_t k = 0; k < history.steps.size(); ++k) {
    const StepRecord& record = history.steps[k];
    const std::string colour = COLOURS[k % COLOURS.size()];
    // Beyond the colours, steps are told apart by order alone: no key.
    const std::string title = history.steps.size() <= COLOURS.size() ? step_title(history, record, c.units) : "";
    time_panel.series.push_back(
        {step_points(history, record, [](const Sample& s) { return s.time; }, axes.stress), line_style(colour), title});
    response.series.push_back({step_points(history, record, axes.x, axes.stress), line_style(colour), ""});
    time_panel.log_x = time_panel.log_x || (record.hold && hold_spans_decades_of_run_time(history, record));
  }
  if (measured) (measured->x == MeasuredAxis::time ? time_panel : response).series.push_back(measured_series(*measured));
  give_each_step_its_span(time_panel, history);
  return {time_panel, response};
}

// The temperature the material was given, on the time axis of the run's
// time panel (log_x as it has it); none when the case gives no temperatures
// or holds one.
std::optional<PlotPanel> temperature_panel(const Case& c, const History& history, bool log_x) {
  if (history.samples.empty() || !history.samples.front().temperature) return std::nullopt;
  const double t0 = *history.samples.front().temperature;
  const bool changes = std::any_of(history.samples.begin(), history.samples.end(),
                                   [t0](const Sample& s) { return s.temperature.value_or(t0) != t0; });
  if (!changes) return std::nullopt;
  PlotPanel panel{"temperature passed to the material", "time t " + time_unit_bracket(c.units), "temperature T",
                  log_x, "", {}};
  for (std::size_t k = 0; k < history.steps.size(); ++k)
    panel.series.push_back({step_points(history, history.steps[k], [](const Sample& s) { return s.time; },
                                        [t0](const Sample& s) { return s.temperature.value_or(t0); }),
                            line_style(COLOURS[k % COLOURS.size()]), ""});
  give_each_step_its_span(panel, history);
  return panel;
}

}  // namespace

RunPlot run_plot(const Case& c, const History& history, const PlotExtras& extras) {
  const ResponseAxes axes = response_axes(c);
  const std::vector<CycleFacts> cycles = find_cycles(history, axes);
  RunPlot plot;
  plot.title = c.title;
  std::string held;
  if (is_creep_case(c))
    plot.panels = creep_panels(c, history, axes, extras.measured, held);
  else if (!cycles.empty())
    plot.panels = cycle_panels(c, history, axes, cycles, extras.measured);
  else
    plot.panels = standard_panels(c, history, axes, extras.measured);
  if (auto temperatures = temperature_panel(c, history, plot.panels.front().log_x))
    plot.panels.push_back(std::move(*temperatures));
  else if (!history.samples.empty() && history.samples.front().temperature)
    plot.title += " at T = " + format_significant(*history.samples.front().temperature, 6);
  if (!held.empty()) plot.title += " — " + held;
  if (!extras.note.empty()) plot.title += " (" + extras.note + ")";
  return plot;
}

void render_plot(const Case& c, const History& history, const std::filesystem::path& gnuplot,
                 const std::filesystem::path& output, PlotFormat format, const PlotExtras& extras) {
  const RunPlot plot = run_plot(c, history, extras);
  render_panels(plot.title, plot.panels, gnuplot, output, format);
}

void render_panels(const std::string& title, const std::vector<PlotPanel>& panels,
                   const std::filesystem::path& gnuplot, const std::filesystem::path& output, PlotFormat format) {
  PlotScratch scratch("viscohyper-plot-");
  const auto data_path = scratch.make(".dat");
  const auto script_path = scratch.make(".gp");
  const auto image_path = scratch.make(format == PlotFormat::png ? ".png" : ".svg");
  const auto log_path = scratch.make(".log");

  // Each panel as wide as in the two-panel plot, so a third (the
  // temperature) widens the image rather than narrowing the others.
  const int width = PLOT_WIDTH_PX * std::max<int>(2, static_cast<int>(panels.size())) / 2;
  std::ostringstream data, script;
  script << gnuplot_terminal(format, width, PLOT_HEIGHT_PX, image_path)
         << "set multiplot layout 1," << panels.size() << " title " << gnuplot_string(title)
         << " noenhanced font 'Sans,13'\n"
         << "set grid\nset border lw 1.2\nset tics nomirror\n";
  int block = 0;
  for (const PlotPanel& panel : panels) {
    const KeyPlacement key = place_key(panel);
    script << (panel.title.empty() ? "unset title\n" : "set title " + gnuplot_string(panel.title) + " noenhanced\n")
           << "set xlabel " << gnuplot_string(panel.x_label) << "\nset ylabel " << gnuplot_string(panel.y_label) << "\n"
           << (panel.log_x ? "set logscale x\nset format x '%g'\n" : "unset logscale x\nset format x '% h'\n")
           << "set xrange [" << format_number(key.x.low) << ":" << format_number(key.x.high) << "]\n"
           << "set yrange [" << format_number(key.y.low) << ":" << format_number(key.y.high) << "]\n";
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
    for (const double divider : panel.x_dividers)
      script << "set arrow from first " << format_number(divider) << ", graph 0 to first " << format_number(divider)
             << ", graph 1 nohead back dt 2 lw 1 lc rgb '" << OTHER_COLOUR << "'\n";
    if (key_entries(panel) > 0)
      script << "set key at graph " << format_significant(key.left, 4) << ", " << format_significant(key.top, 4)
             << " left top vertical Left reverse noenhanced box opaque samplen 2 font ',10'"
             << (panel.key_title.empty() ? " title ''" : " title " + gnuplot_string(panel.key_title) + " left") << "\n";
    else
      script << "unset key\n";
    script << "plot ";
    bool first = true;
    for (const PlotSeries& series : panel.series) {
      if (block) data << "\n\n";
      std::size_t written = 0;
      for (const auto& [x, y] : series.points)
        if (drawable(panel, x, y)) {
          data << format_number(x) << ' ' << format_number(y) << '\n';
          ++written;
        }
      if (written == 0) data << "NaN NaN\n";  // an empty block would end the file's index
      script << (first ? "" : ", \\\n     ") << gnuplot_string(data_path.string()) << " index " << block
             << " using 1:2 " << series.style << " "
             << (series.title.empty() ? std::string("notitle") : "title " + gnuplot_string(series.title));
      first = false;
      ++block;
    }
    script << "\n";
  }
  script << "unset multiplot\nset output\n";
  write_or_fail(data_path, data.str());
  run_gnuplot(gnuplot, script_path, script.str(), image_path, log_path, output);
}

}  // namespace viscohyper::driver
