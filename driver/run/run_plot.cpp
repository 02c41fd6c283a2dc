#include "run/run_plot.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "common/text.hpp"
#include "report/response.hpp"
#include "report/cycles.hpp"
#include "run/run_report.hpp"
#include "run/run_summary.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {

namespace {

constexpr const char* MEASURED_COLOUR = "#000000";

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
  return {data.points, point_style(MEASURED_COLOUR),
          "measured: " + std::filesystem::path(data.source).filename().string(), false};
}

// A hold's own time axis: from its first increment, since its start.
bool hold_spans_decades(const History& history, const StepRecord& record) {
  if (record.last_sample <= record.first_sample) return false;
  const double start = history.samples[record.first_sample].time;
  return spans_decades(history.samples[record.first_sample + 1].time - start,
                       history.samples[record.last_sample].time - start);
}

// A hold that covers more than two decades of the run's own time axis.
bool hold_spans_decades_of_run_time(const History& history, const StepRecord& record) {
  return spans_decades(history.samples[record.first_sample].time, history.samples[record.last_sample].time);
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
    const std::string colour = plot_colour(k);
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
    const bool same_period = !groups.empty() && cycles.size() > PLOT_COLOURS.size() &&
                             std::abs(cycles[n].period() - cycles[groups.back().last].period()) <=
                                 1e-9 * cycles[n].period();
    if (same_period)
      groups.back().last = n;
    else
      groups.push_back({n, n});
  }
  std::vector<int> colour_of_step(history.steps.size() + 1, -1);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string colour = plot_colour(g);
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
    const std::string colour = g >= 0 ? plot_colour(static_cast<std::size_t>(g)) : OTHER_COLOUR;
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
    const std::string colour = plot_colour(k);
    // Beyond the colours, steps are told apart by order alone: no key.
    const std::string title = history.steps.size() <= PLOT_COLOURS.size() ? step_title(history, record, c.units) : "";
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
                            line_style(plot_colour(k)), ""});
  give_each_step_its_span(panel, history);
  return panel;
}

}  // namespace

Plot run_plot(const Case& c, const History& history, const PlotExtras& extras) {
  const ResponseAxes axes = response_axes(c);
  const std::vector<CycleFacts> cycles = find_cycles(history, axes);
  Plot plot;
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


}  // namespace viscohyper::driver
