/*
 * Builds the plot of a fit: measured points as marks, with the fitted model drawn as lines through
 * or beyond them. Each kind of test fills its own panel, and panels that stay empty are dropped at
 * the end. Slow tests are simulated with the hyperelastic part alone and ramp-and-hold tests with
 * the full material, both through the material library, whereas dynamic moduli come straight from
 * the constants. A simulation that fails shortens or empties its model line but leaves the data in
 * place. The result is only a description; rendering it is left to the caller.
 */
#include "fit/fit_plot.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/error.hpp"
#include "common/text.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// Tension above rest takes this many points and compression half as many; the relaxation, creep
// and dynamic loops also include k = 0, so they have up to one more.
constexpr int PLOT_POINTS = 120;  // per model curve
// The data's marks: filled disc, filled square, filled triangle, open disc.
constexpr int DISC = 7, SQUARE = 5, TRIANGLE = 9, OPEN_DISC = 6;

std::string num(double value, int digits = 3) { return format_significant(value, digits); }

PlotSeries data_series(std::string title, const std::string& colour, int mark = DISC) {
  return {{}, point_style(colour, mark), std::move(title), false};
}

// Model along a stretch list from λ = 1, as far as the path can be followed
// (an unstable prediction may lose the path part way).
std::vector<std::pair<double, double>> followable(const UmatLibrary& library, const Material& material, Mode mode,
                                                  const std::vector<double>& stretches) {
  // Simulates the first `count` stretches from the start. The assignment to `out` happens only if
  // the simulation returns, so a failed attempt leaves the previous contents alone.
  auto attempt = [&](std::size_t count, std::vector<double>& out) {
    try {
      out = simulate_stretches(library, material, mode, {stretches.begin(), stretches.begin() + static_cast<long>(count)});
      return true;
    } catch (const DriverError&) {
      return false;
    }
  };
  // `good` is a count known to succeed, zero trivially, and `best` holds its stresses; `bad` is a
  // count known to fail once the full list has been tried. A separate `trial` keeps the best run
  // from being replaced before its count is accepted.
  std::vector<double> best, trial;
  std::size_t good = 0, bad = stretches.size();
  if (attempt(bad, best)) {
    good = bad;
  } else {
    // Bisects for the longest prefix that can be followed, assuming that once a prefix fails,
    // longer ones fail too. With 120 stretches of which 47 can be followed, the trials are 60, 30,
    // 45, 52, 48, 46 and 47, and the loop ends with good = 47 and bad = 48.
    while (bad - good > 1) {
      const std::size_t middle = good + (bad - good) / 2;
      if (attempt(middle, trial)) {
        good = middle;
        best = trial;
      } else {
        bad = middle;
      }
    }
  }
  std::vector<std::pair<double, double>> out;
  // Only the followed stretches are paired with stresses; if not even the first could be reached,
  // the list is empty and the caller draws just the rest point on that side.
  for (std::size_t i = 0; i < good; ++i) out.emplace_back(stretches[i], best[i]);
  return out;
}

}  // namespace

Plot fit_plot(const UmatLibrary& library, const FitInput& input, const FitResult& result) {
  const std::string fit_name = result.joint ? "joint fit" : "staged fit";
  const MaterialRecord fitted = decode_constants(result.constants);
  // The hyperelastic part without viscous branches, used where the test is followed at relaxed
  // response: tension, biaxial and shear. The full material below serves the tests in which time
  // matters.
  const Material relaxed = hyperelastic_material(fitted.hyperelastic, fitted.bulk);
  Material full;
  full.constants = result.constants;

  const auto panel_of = [](std::string x_label, std::string y_label) {
    PlotPanel panel;
    panel.x_label = std::move(x_label);
    panel.y_label = std::move(y_label);
    return panel;
  };
  const std::string stress_unit = stress_unit_bracket(input.units, UnitOwner::data);
  const std::string time_unit = time_unit_bracket(input.units, UnitOwner::data);
  PlotPanel tension = panel_of("stretch λ_1 [-]", "nominal stress P_{11} " + stress_unit);
  PlotPanel relaxation = panel_of("time t " + time_unit, "nominal stress P_{11} " + stress_unit);
  PlotPanel creep = panel_of("time t " + time_unit, "stretch λ_1 [-]");
  PlotPanel dynamic = panel_of("frequency f [Hz]", "modulus " + stress_unit);
  dynamic.y2_label = "tan δ [-]";
  // Log scales on all three axes need positive frequencies, moduli and tan δ.
  dynamic.log_x = dynamic.log_y = dynamic.log_y2 = true;

  // Stretch span of every tension curve, shared by the three modes.
  double low = 1.0, high = 1.0;
  // The span starts at 1 on both ends so that it contains the rest state even when the data lie
  // wholly on one side of it.
  bool any_tension = false;
  for (const auto& c : input.curves)
    if (c.quasi_static()) {
      any_tension = true;
      for (const auto& p : c.points) {
        low = std::min(low, p.x);
        high = std::max(high, p.x);
      }
    }
  const std::array<TestKind, 3> modes{TestKind::uniaxial, TestKind::equibiaxial, TestKind::planar};
  if (any_tension) {
    // With at least one tension curve present, all three modes are drawn, including those without
    // data, so the analyst sees what the fit implies for them. The index m also picks the colour,
    // which ties a mode's marks to its line.
    for (std::size_t m = 0; m < modes.size(); ++m) {
      const TestKind kind = modes[m];
      bool has_data = false;
      double mode_low = 1.0, mode_high = 1.0;
      // Several curves of one mode each get their own marks in the mode's colour, but their
      // extents merge, so a single model line covers them all.
      for (const auto& c : input.curves) {
        if (c.kind != kind) continue;
        has_data = true;
        PlotSeries points = data_series(std::string(test_kind_name(kind)) + " data", plot_colour(m));
        for (const auto& p : c.points) {
          mode_low = std::min(mode_low, p.x);
          mode_high = std::max(mode_high, p.x);
          points.points.emplace_back(p.x, p.measured);
        }
        tension.series.push_back(std::move(points));
      }
      // A mode with data is drawn over its data; a predicted one over the span of all data.
      const double draw_low = has_data ? mode_low : low, draw_high = has_data ? mode_high : high;
      std::vector<std::pair<double, double>> curve;
      // Stretches are spaced evenly in log λ and run away from rest, since the path has to be
      // followed from there: for draw_low = 0.25, k = 30 of 60 gives 0.5. The result is then
      // reversed so that the whole line runs from low to high stretch.
      if (draw_low < 1.0) {
        std::vector<double> down;
        for (int k = 1; k <= PLOT_POINTS / 2; ++k) down.push_back(std::exp(std::log(draw_low) * k / (PLOT_POINTS / 2)));
        auto part = followable(library, relaxed, loading_mode(kind), down);
        std::reverse(part.begin(), part.end());
        curve = part;
      }
      // The rest point, at zero stress, is added by hand because both lists start at k = 1; it
      // joins the compression and tension parts into one line.
      curve.emplace_back(1.0, 0.0);
      if (draw_high > 1.0) {
        std::vector<double> up;
        for (int k = 1; k <= PLOT_POINTS; ++k) up.push_back(std::exp(std::log(draw_high) * k / PLOT_POINTS));
        const auto part = followable(library, relaxed, loading_mode(kind), up);
        curve.insert(curve.end(), part.begin(), part.end());
      }
      PlotSeries model{std::move(curve), line_style(plot_colour(m), 2.0, !has_data),
                       std::string(test_kind_name(kind)) +
                           (has_data ? ", " + fit_name : " predicted by the " + fit_name + " (no data)")};
      model.sets_axes = has_data;
      tension.series.push_back(std::move(model));
    }
  }

  std::size_t colour = modes.size();  // after the modes'
  for (const auto& c : input.curves) {
    if (!c.ramp_and_hold()) continue;
    // The counter is shared by relaxation and creep curves, so a hue is not tied to the position
    // within a panel.
    const std::string hue = plot_colour(colour++);
    const bool is_creep = c.kind == TestKind::creep;
    PlotPanel& panel = is_creep ? creep : relaxation;
    const std::string name = is_creep ? "creep P11 = " + with_unit(num(c.creep.stress, 4), input.units.stress)
                                      : "relaxation " + std::string(test_kind_name(c.relaxation.loading)) +
                                            " λ = " + num(c.relaxation.stretch, 4);
    PlotSeries points = data_series(name + " data", hue);
    // Zero marks that no positive time has been met yet; a point at t = 0 cannot serve as the
    // start of a log axis. `last` is simply the final point's time, so the times must ascend.
    double first_positive = 0.0, last = 0.0;
    for (const auto& p : c.points) {
      points.points.emplace_back(p.x, p.measured);
      if (p.x > 0.0 && first_positive == 0.0) first_positive = p.x;
      last = p.x;
    }
    panel.series.push_back(std::move(points));
    const bool log_time = spans_decades(first_positive, last);
    // Once one curve spans decades the whole panel goes logarithmic, and later curves cannot
    // switch it back.
    panel.log_x = panel.log_x || log_time;
    // The copy keeps the test's loading, held level and ramp; only the sampling times are
    // replaced.
    TestCurve dense = c;
    dense.points.clear();
    // A geometric sequence cannot start at 0, so the log case starts at the first positive time or
    // at the end of the ramp, whichever is earlier.
    const double start = log_time ? std::min(first_positive, c.ramp_time()) : 0.0;
    for (int k = 0; k <= PLOT_POINTS; ++k) {
      const double s = static_cast<double>(k) / PLOT_POINTS;
      // From 0.1 to 1000 on a log axis, the midpoint k = 60 falls at 10; on a linear axis ending
      // at 240 it falls at 120.
      const double t = log_time ? start * std::pow(last / start, s) : s * last;
      // Keeps the times strictly increasing when steps coincide, as they do if the curve has no
      // extent in time.
      if (!dense.points.empty() && t <= dense.points.back().x) continue;
      dense.points.push_back({t, 0.0, 0.0, 0});
    }
    PlotSeries model{{}, line_style(hue), name + ", " + fit_name};
    try {
      const auto values = simulate_curve(library, full, dense).values;
      for (std::size_t k = 0; k < values.size(); ++k) model.points.emplace_back(dense.points[k].x, values[k]);
    } catch (const DriverError&) {
      // A model that cannot follow the test is left out; the data still show.
    }
    panel.series.push_back(std::move(model));
  }

  for (const auto& c : input.curves) {
    if (c.kind != TestKind::dma) continue;
    // The data's own modulus names the curves, G for shear and E otherwise, and the same choice is
    // passed to the model below so that like is compared with like.
    const std::string prime = c.modulus == DynamicModulus::shear ? "G" : "E";
    PlotSeries storage = data_series("storage " + prime + "′ data", plot_colour(0));
    PlotSeries loss = data_series("loss " + prime + "″ data", plot_colour(1), SQUARE);
    PlotSeries tan_delta = data_series("tan δ data", plot_colour(2), TRIANGLE);
    tan_delta.second_axis = true;
    // Reading the first point requires a dynamic curve to hold at least one.
    double f_low = c.points.front().x, f_high = f_low;
    for (const auto& p : c.points) {
      storage.points.emplace_back(p.x, p.measured);
      loss.points.emplace_back(p.x, p.loss);
      // The ratio of loss to storage modulus, so a loss of 0.2 over a storage of 2 plots as 0.1;
      // the storage modulus must not be zero.
      tan_delta.points.emplace_back(p.x, p.loss / p.measured);
      f_low = std::min(f_low, p.x);
      f_high = std::max(f_high, p.x);
    }
    PlotSeries storage_model{{}, line_style(plot_colour(0)), "storage " + prime + "′, " + fit_name};
    PlotSeries loss_model{{}, line_style(plot_colour(1)), "loss " + prime + "″, " + fit_name};
    PlotSeries tan_delta_model{{}, line_style(plot_colour(2), 2.0, true), "tan δ, " + fit_name};
    tan_delta_model.second_axis = true;
    for (int k = 0; k <= PLOT_POINTS; ++k) {
      // Frequencies are evenly spaced on the log axis: between 0.1 and 10 Hz, k = 60 gives 1 Hz.
      // With a single measured frequency the ratio is 1 and the points coincide.
      const double f = f_low * std::pow(f_high / f_low, static_cast<double>(k) / PLOT_POINTS);
      // The complex modulus gives storage as its real part and loss as its imaginary part. No path
      // is simulated, so there is no lost path to catch here.
      const auto modulus = dynamic_modulus(result.constants, c.modulus, f);
      storage_model.points.emplace_back(f, modulus.real());
      loss_model.points.emplace_back(f, modulus.imag());
      tan_delta_model.points.emplace_back(f, modulus.imag() / modulus.real());
    }
    for (PlotSeries* s : {&storage, &loss, &tan_delta, &storage_model, &loss_model, &tan_delta_model})
      dynamic.series.push_back(std::move(*s));
  }
  // Biaxial paths against the stretch each moves (λ2 where λ1 is held),
  // P1 and P2 alike; the model through points between the data's.
  PlotPanel biaxial = panel_of("stretch moved along the path (λ_2 where λ_1 is held, else λ_1) [-]",
                               "nominal stress " + stress_unit);
  PlotPanel shear = panel_of("shear γ [-]", "shear stress σ_{12} = P_{12} " + stress_unit);
  std::size_t path_colour = 0, shear_colour = 0;
  for (const auto& c : input.curves) {
    if (c.kind == TestKind::biaxial) {
      constexpr int BETWEEN = 8;  // model points from one data point to the next
      // Each pass handles one path and then jumps to the point after it, so the points of a path
      // must lie next to each other.
      for (std::size_t first = 0; first < c.points.size();) {
        std::size_t last = first;
        while (last + 1 < c.points.size() && c.points[last + 1].path == c.points[first].path) ++last;
        // λ1 counts as held when the first and last points of the path have exactly the same
        // value; points between are not examined. A path at λ1 = 1.5 with λ2 from 1 to 2 is drawn
        // against λ2, and a path of one point falls back to λ1.
        const bool held = last > first && c.points[first].x == c.points[last].x;
        const auto moved = [held](const DataPoint& p) { return held ? p.x2 : p.x; };
        const std::string name = held ? "λ1 = " + num(c.points[first].x, 4) : "path " + std::to_string(c.points[first].path + 1);
        const std::string hue = plot_colour(path_colour++);
        // The P2 marks carry no title, so the key lists each path once, under its P1 marks.
        PlotSeries p1 = data_series(name, hue), p2 = data_series("", hue, OPEN_DISC);
        for (std::size_t i = first; i <= last; ++i) {
          p1.points.emplace_back(moved(c.points[i]), c.points[i].measured);
          p2.points.emplace_back(moved(c.points[i]), c.points[i].measured2);
        }
        TestCurve dense = c;
        dense.points.clear();
        // The first data point is taken as it is, since k starts at BETWEEN and s is 1. Each later
        // gap adds eight points, the last of them on the data point itself, so a path of 4 points
        // gives 1 + 3 × 8 = 25.
        for (std::size_t i = first; i <= last; ++i)
          for (int k = (i == first ? BETWEEN : 1); k <= BETWEEN; ++k) {
            const DataPoint& to = c.points[i];
            const DataPoint& from = i == first ? to : c.points[i - 1];
            // Starting from a copy of the end point carries its path index along, so the dense
            // points still form the same path.
            DataPoint p = to;
            const double s = static_cast<double>(k) / BETWEEN;
            p.x = from.x + s * (to.x - from.x);
            p.x2 = from.x2 + s * (to.x2 - from.x2);
            dense.points.push_back(p);
          }
        // The key says once which marks and lines are P1 and which P2.
        const bool first_path = biaxial.series.empty();
        PlotSeries m1{{}, line_style(hue), first_path ? "P1: filled marks, solid lines (" + fit_name + ")" : ""};
        PlotSeries m2{{}, line_style(hue, 2.0, true), first_path ? "P2: open marks, dashed lines" : ""};
        try {
          const auto model = simulate_curve(library, relaxed, dense);
          for (std::size_t k = 0; k < dense.points.size(); ++k) {
            m1.points.emplace_back(moved(dense.points[k]), model.values[k]);
            m2.points.emplace_back(moved(dense.points[k]), model.values_2[k]);
          }
        } catch (const DriverError&) {
          // As for a ramp and hold: the data without the model.
        }
        // The four series go in together, after the test for an empty panel has decided which path
        // explains the marks and lines.
        for (PlotSeries* s : {&p1, &p2, &m1, &m2}) biaxial.series.push_back(std::move(*s));
        first = last + 1;
      }
    }
    if (c.kind == TestKind::simple_shear) {
      const std::string hue = plot_colour(shear_colour++);
      PlotSeries points = data_series(c.source + " data", hue);
      // The shear furthest from zero, with its sign kept: data from -0.5 to 0.3 give -0.5, and the
      // model line runs from 0 to that side.
      double end = 0.0;
      for (const auto& p : c.points) {
        points.points.emplace_back(p.x, p.measured);
        end = std::abs(p.x) > std::abs(end) ? p.x : end;
      }
      TestCurve dense = c;
      dense.points.clear();
      // Even steps from k = 1, because the model series below already begins with the unstrained
      // point at zero stress.
      for (int k = 1; k <= PLOT_POINTS; ++k) dense.points.push_back({end * k / PLOT_POINTS, 0.0, 0.0, 0});
      PlotSeries model{{{0.0, 0.0}}, line_style(hue), fit_name};
      try {
        const auto values = simulate_curve(library, relaxed, dense).values;
        for (std::size_t k = 0; k < values.size(); ++k) model.points.emplace_back(dense.points[k].x, values[k]);
      } catch (const DriverError&) {
        // Removes the starting point as well, which would otherwise stay behind as a model line of
        // one point.
        model.points.clear();
      }
      shear.series.push_back(std::move(points));
      shear.series.push_back(std::move(model));
    }
  }
  Plot plot;
  plot.title = input.title;
  plot.columns = 2;
  // This order is the order of the panels in the plot. The panels are moved out here, so they must
  // not be used afterwards.
  for (PlotPanel* p : {&tension, &biaxial, &shear, &relaxation, &creep, &dynamic})
    if (!p->series.empty()) plot.panels.push_back(std::move(*p));
  return plot;
}

}  // namespace viscohyper::driver
