#include "fit/fit_report.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "cases/case_file.hpp"
#include "common/error.hpp"
#include "platform/platform.hpp"

namespace viscohyper::driver {
namespace {

constexpr int VALUES_PER_DECK_LINE = 8;
constexpr int PLOT_POINTS = 120;  // per model curve
// Relaxation curves whose positive times span more than this ratio get a
// logarithmic time axis.
constexpr double LOG_TIME_AXIS_SPAN = 100.0;

const char* const CONSTANT_NAMES = "w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk";

std::string with_error(const Estimate& e, const std::string& unit) {
  std::string text = format_significant(e.value, 6) + (unit.empty() ? "" : " " + unit);
  if (std::isinf(e.standard_error)) return pad_to_width(text, 22) + "± not determined by the data";
  text = pad_to_width(text, 22) + "± " + format_significant(e.standard_error, 2);
  if (e.value != 0.0) text += " (" + format_significant(100.0 * e.standard_error / std::abs(e.value), 2) + " %)";
  return text;
}

std::string curve_list(const FitInput& input) {
  std::string list;
  for (const auto& c : input.curves) list += (list.empty() ? "" : ", ") + std::string(test_kind_name(c.kind));
  return list;
}

std::string data_sources(const FitInput& input) {
  std::string list;
  for (const auto& c : input.curves) list += (list.empty() ? "" : ", ") + c.source;
  return list;
}

// Model along a stretch list from λ = 1, as far as the path can be followed
// (an unstable prediction may lose the path part way).
std::vector<std::pair<double, double>> followable(const UmatLibrary& library, const Material& material, Mode mode,
                                                  const std::vector<double>& stretches) {
  auto attempt = [&](std::size_t count, std::vector<double>& out) {
    try {
      out = simulate_stretches(library, material, mode, {stretches.begin(), stretches.begin() + static_cast<long>(count)});
      return true;
    } catch (const DriverError&) {
      return false;
    }
  };
  std::vector<double> best, trial;
  std::size_t good = 0, bad = stretches.size();
  if (attempt(bad, best)) {
    good = bad;
  } else {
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
  for (std::size_t i = 0; i < good; ++i) out.emplace_back(stretches[i], best[i]);
  return out;
}

}  // namespace

std::string fit_report(const FitInput& input, const FitResult& result, ResidualKind residual) {
  std::ostringstream out;
  const std::string& unit = input.units.stress;
  std::size_t points = 0;
  for (const auto& c : input.curves) points += c.points.size();
  out << "viscohyper fit: " << input.title << "\n";
  out << "  " << input.curves.size() << " curve" << (input.curves.size() == 1 ? "" : "s") << " (" << curve_list(input)
      << "), " << points << " points; residuals "
      << (residual == ResidualKind::relative ? "relative (floor 1 % of each curve's largest stress)"
                                             : "absolute (nominal stress)")
      << "\n\n";

  out << "Hyperelastic part (long-term), " << (result.hyperelastic_fitted ? "fitted jointly to every quasi-static curve" : "held as given")
      << ":\n";
  for (const auto& e : result.hyperelastic) out << "  " << pad_to_width(e.name, 8) << with_error(e, unit) << "\n";
  out << "  " << result.bulk_origin << "\n";
  out << "  initial shear modulus μ0 = 2(w1_0 + w2_0) = " << format_significant(result.long_term_shear_modulus(), 6)
      << " " << unit << "\n\n";

  if (result.viscous_fitted) {
    out << "Viscous part, fitted to the relaxation curves with the hyperelastic part held:\n";
    for (int n = 0; n < 3; ++n) {
      const Estimate& g = result.viscous[static_cast<std::size_t>(n)];
      const Estimate& tau = result.viscous[static_cast<std::size_t>(3 + n)];
      out << "  branch " << n + 1 << "  ";
      if (g.value == 0.0) {
        out << "unused (g" << n + 1 << " = 0)\n";
        continue;
      }
      out << pad_to_width(g.name, 5) << pad_to_width(with_error(g, ""), 44) << pad_to_width(tau.name, 5) << with_error(tau, input.units.time) << "\n";
    }
    const double long_term = result.long_term_shear_modulus(), instant = result.instantaneous_shear_modulus();
    out << "  shear modulus: long-term μ∞ = " << format_significant(long_term, 5) << " " << unit
        << ", instantaneous μ∞(1 + Σg) = " << format_significant(instant, 5) << " " << unit << " (ratio "
        << format_significant(instant / long_term, 4) << ")\n\n";
  }

  out << "Curves:\n  " << pad_to_width("test", 13) << pad_to_width("points", 8) << "RMS error\n";
  for (const auto& c : result.curves) {
    out << "  " << pad_to_width(std::string(test_kind_name(c.curve->kind)), 13) << pad_to_width(std::to_string(c.curve->points.size()), 8)
        << pad_to_width(format_significant(c.rms, 3) + " " + unit, 16) << "(" << format_significant(100.0 * c.rms_relative, 3)
        << " % relative)  " << c.curve->source << "\n";
  }
  out << "\n";

  if (!result.stability.empty()) {
    const auto& first = result.stability.front();
    out << "Stability of the long-term material (tangent positive definite), checked in every mode over λ = "
        << format_significant(first.checked_lower, 4) << "–" << format_significant(first.checked_upper, 4) << ":\n";
    out << "  " << pad_to_width("mode", 13) << pad_to_width("data", 6) << pad_to_width("stable range found", 22) << "verdict\n";
    for (const auto& v : result.stability) {
      std::string range;
      if (!v.range.stable_at_reference)
        range = "none";
      else
        range = format_significant(v.range.lower, 4) + (v.range.lower_is_scan_end ? "*" : "") + "–" +
                format_significant(v.range.upper, 4) + (v.range.upper_is_scan_end ? "*" : "");
      std::string verdict = "stable";
      const std::string at = v.lost_at >= 1.0 ? "beyond λ = " + format_significant(v.lost_at, 4)
                                              : "below λ = " + format_significant(v.lost_at, 4);
      if (!v.stable)
        verdict = !v.range.stable_at_reference ? "UNSTABLE at λ = 1" : "UNSTABLE " + at;
      else if (v.path_lost)
        verdict = "stable as far as followed (path lost " + at + ")";
      out << "  " << pad_to_width(std::string(test_kind_name(v.mode)), 13) << pad_to_width(v.fitted ? "yes" : "no", 6) << pad_to_width(range, 22)
          << verdict << "\n";
    }
    out << "  * end of the scan (" << format_number(STABILITY_SCAN_MIN) << "–" << format_number(STABILITY_SCAN_MAX)
        << "): stable at least that far\n\n";
  }
  if (!result.warnings.empty()) {
    out << "Warnings:\n";
    for (const auto& w : result.warnings) out << "  - " << w << "\n";
    out << "\n";
  }
  out << "Constants (" << CONSTANT_NAMES << "):\n  ";
  for (int k = 0; k < CONSTANT_COUNT; ++k) out << (k ? ", " : "") << format_number(result.constants[k]);
  out << "\n";
  return out.str();
}

std::string material_toml_block(const FitInput& input, const FitResult& result) {
  std::ostringstream out;
  out << "# Fitted by viscohyper fit to " << data_sources(input) << "\n"
      << "# stress in " << input.units.stress << ", time in " << input.units.time << "\n"
      << "[material]\n"
      << "#            " << CONSTANT_NAMES << "\n"
      << "constants = [";
  for (int k = 0; k < CONSTANT_COUNT; ++k) out << (k ? ", " : "") << format_number(result.constants[k]);
  out << "]\n";
  return out.str();
}

std::string deck_fragment(const FitInput& input, const FitResult& result) {
  std::ostringstream out;
  out << "** Fitted by viscohyper fit to " << data_sources(input) << "\n"
      << "** stress in " << input.units.stress << ", time in " << input.units.time << "\n"
      << "** " << CONSTANT_NAMES << "\n"
      << "*MATERIAL, NAME=@VISCOHYPER\n"
      << "*USER MATERIAL, CONSTANTS=" << CONSTANT_COUNT << "\n";
  for (int k = 0; k < CONSTANT_COUNT; ++k) {
    out << (k % VALUES_PER_DECK_LINE == 0 ? " " : ", ") << format_number(result.constants[k]);
    if (k % VALUES_PER_DECK_LINE == VALUES_PER_DECK_LINE - 1 || k == CONSTANT_COUNT - 1) out << (k == CONSTANT_COUNT - 1 ? "\n" : ",\n");
  }
  out << "*DEPVAR\n " << STATE_VARIABLE_COUNT << "\n";
  return out.str();
}

void render_fit_plot(const UmatLibrary& library, const FitInput& input, const FitResult& result,
                     const std::filesystem::path& gnuplot, const std::filesystem::path& output, PlotFormat format) {
  PlotScratch scratch("viscohyper-fit-");
  const auto data_path = scratch.make(".dat");
  const auto script_path = scratch.make(".gp");
  const auto image_path = scratch.make(format == PlotFormat::png ? ".png" : ".svg");
  const auto log_path = scratch.make(".log");

  Material relaxed = hyperelastic_material({result.constants[W1_0], result.constants[W1_1], result.constants[W1_2],
                                            result.constants[W2_0]},
                                           result.constants[BULK]);
  Material full;
  full.constants = result.constants;

  std::ostringstream data;
  int block = 0;
  auto begin_block = [&] {
    if (block++) data << "\n\n";
    return block - 1;
  };
  struct Series {
    int index;
    std::string style, title;
  };
  std::vector<Series> stretch_series, time_series;

  // Stretch span of every quasi-static curve, shared by the three modes.
  double low = 1.0, high = 1.0;
  bool any_quasi_static = false;
  for (const auto& c : input.curves)
    if (c.quasi_static()) {
      any_quasi_static = true;
      for (const auto& p : c.points) {
        low = std::min(low, p.x);
        high = std::max(high, p.x);
      }
    }
  const std::array<TestKind, 3> modes{TestKind::uniaxial, TestKind::equibiaxial, TestKind::planar};
  if (any_quasi_static) {
    for (int m = 0; m < 3; ++m) {
      const TestKind kind = modes[m];
      bool has_data = false;
      double mode_low = 1.0, mode_high = 1.0;
      for (const auto& c : input.curves) {
        if (c.kind != kind) continue;
        has_data = true;
        for (const auto& p : c.points) {
          mode_low = std::min(mode_low, p.x);
          mode_high = std::max(mode_high, p.x);
        }
        const int index = begin_block();
        for (const auto& p : c.points) data << format_number(p.x) << ' ' << format_number(p.stress) << '\n';
        stretch_series.push_back({index, "with points pt 7 ps 0.9 lc " + std::to_string(m + 1),
                                  std::string(test_kind_name(kind)) + " data"});
      }
      // A mode with data is drawn over its data; a predicted one over the span of all data.
      const double draw_low = has_data ? mode_low : low, draw_high = has_data ? mode_high : high;
      std::vector<std::pair<double, double>> curve;
      if (draw_low < 1.0) {
        std::vector<double> down;
        for (int k = 1; k <= PLOT_POINTS / 2; ++k) down.push_back(std::exp(std::log(draw_low) * k / (PLOT_POINTS / 2)));
        auto part = followable(library, relaxed, loading_mode(kind), down);
        std::reverse(part.begin(), part.end());
        curve = part;
      }
      curve.emplace_back(1.0, 0.0);
      if (draw_high > 1.0) {
        std::vector<double> up;
        for (int k = 1; k <= PLOT_POINTS; ++k) up.push_back(std::exp(std::log(draw_high) * k / PLOT_POINTS));
        const auto part = followable(library, relaxed, loading_mode(kind), up);
        curve.insert(curve.end(), part.begin(), part.end());
      }
      const int index = begin_block();
      for (const auto& [x, y] : curve) data << format_number(x) << ' ' << format_number(y) << '\n';
      stretch_series.push_back({index, "with lines lw 2 lc " + std::to_string(m + 1) + (has_data ? "" : " dt 2"),
                                std::string(test_kind_name(kind)) + (has_data ? " fit" : " predicted (no data)")});
    }
  }
  bool log_time = false;
  int relaxation_number = 0;
  for (const auto& c : input.curves) {
    if (c.quasi_static()) continue;
    ++relaxation_number;
    const int colour = 3 + relaxation_number;
    const std::string name = "relaxation " + std::string(test_kind_name(c.relaxation.loading)) + " λ = " +
                             format_significant(c.relaxation.stretch, 4);
    int index = begin_block();
    double first_positive = 0.0, last = 0.0;
    for (const auto& p : c.points) {
      data << format_number(p.x) << ' ' << format_number(p.stress) << '\n';
      if (p.x > 0.0 && first_positive == 0.0) first_positive = p.x;
      last = p.x;
    }
    time_series.push_back({index, "with points pt 7 ps 0.9 lc " + std::to_string(colour), name + " data"});
    if (first_positive > 0.0 && last / first_positive > LOG_TIME_AXIS_SPAN) log_time = true;
    TestCurve dense = c;
    dense.points.clear();
    const double start = log_time ? std::min(first_positive, c.relaxation.ramp_time) : 0.0;
    for (int k = 0; k <= PLOT_POINTS; ++k) {
      const double s = static_cast<double>(k) / PLOT_POINTS;
      const double t = log_time ? start * std::pow(last / start, s) : s * last;
      if (!dense.points.empty() && t <= dense.points.back().x) continue;
      dense.points.push_back({t, 0.0, 0});
    }
    index = begin_block();
    try {
      const auto model = simulate_relaxation(library, full, dense);
      for (std::size_t k = 0; k < model.size(); ++k)
        data << format_number(dense.points[k].x) << ' ' << format_number(model[k]) << '\n';
    } catch (const DriverError&) {
      data << "\n";
    }
    time_series.push_back({index, "with lines lw 2 lc " + std::to_string(colour), name + " fit"});
  }
  {
    std::ofstream file(data_path, std::ios::binary);
    file << data.str();
    if (!file) throw DriverError("cannot write the temporary data file for gnuplot");
  }

  const int panels = (stretch_series.empty() ? 0 : 1) + (time_series.empty() ? 0 : 1);
  std::ostringstream script;
  script << "set encoding utf8\n";
  if (format == PlotFormat::png)
    script << "set terminal pngcairo size " << (panels == 2 ? 1280 : 760) << ",560 font 'Sans,11'\n";
  else
    script << "set terminal svg size " << (panels == 2 ? 1280 : 760) << ",560 dynamic font 'Sans,11'\n";
  script << "set output " << gnuplot_string(image_path.string()) << "\n"
         << "set multiplot layout 1," << panels << " title " << gnuplot_string(input.title)
         << " noenhanced font 'Sans,13'\n"
         << "set grid\nset border lw 1.2\nset tics nomirror\nset key top left noenhanced\n"
         << "set ylabel " << gnuplot_string("nominal stress P_{11} [" + input.units.stress + "]") << "\n";
  auto plot = [&](const std::vector<Series>& series) {
    script << "plot ";
    for (std::size_t k = 0; k < series.size(); ++k)
      script << (k ? ", \\\n     " : "") << gnuplot_string(data_path.string()) << " index " << series[k].index
             << " using 1:2 " << series[k].style << " title " << gnuplot_string(series[k].title);
    script << "\n";
  };
  if (!stretch_series.empty()) {
    script << "set xlabel 'stretch λ_1 [-]'\n";
    plot(stretch_series);
  }
  if (!time_series.empty()) {
    script << "set key top right\nset xlabel " << gnuplot_string("time t [" + input.units.time + "]") << "\n";
    if (log_time) script << "set logscale x\n";
    plot(time_series);
  }
  script << "unset multiplot\nset output\n";
  run_gnuplot(gnuplot, script_path, script.str(), image_path, log_path, output);
}

}  // namespace viscohyper::driver
