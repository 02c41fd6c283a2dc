#include "fit/fit_report.hpp"

#include "fit/stable_fit.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "input/toml_input.hpp"
#include "platform/platform.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

constexpr int VALUES_PER_DECK_LINE = 8;
constexpr int PLOT_POINTS = 120;  // per model curve

std::string num(double value, int digits = 3) { return format_significant(value, digits); }

std::string value_with_error(const Estimate& e, const std::string& unit, std::size_t width = 22) {
  std::string text = format_significant(e.value, 6) + (unit.empty() ? "" : " " + unit);
  if (e.origin == Origin::held) return pad_to_width(text, width) + "held";
  if (e.origin == Origin::unused) return text;
  if (std::isinf(e.standard_error)) return pad_to_width(text, width) + "± not determined by the data";
  text = pad_to_width(text, width) + "± " + num(e.standard_error, 2);
  if (e.value != 0.0) text += " (" + num(100.0 * e.standard_error / std::abs(e.value), 2) + " %)";
  return text;
}

// Padded to `width`, and at least two blanks after it.
std::string column(const std::string& text, std::size_t width) {
  return display_width(text) + 2 > width ? text + "  " : pad_to_width(text, width);
}

// The result as a host takes it: the eleven-constant layout for three
// branches without a shift, the general one otherwise.
Constants written_constants(const FitResult& result) {
  return encode_constants(decode_constants(result.constants), LayoutChoice::classic_when_possible);
}

std::string unit_of(std::size_t slot, const Units& units) {
  const UnitKind unit = constant_entry(FIT_LAYOUT, static_cast<int>(slot)).unit;
  return unit == UnitKind::stress ? units.stress : unit == UnitKind::time ? units.time : std::string();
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

// Whether any curve has times (relaxation, creep) or frequencies (dma):
// only then does the time unit matter.
bool has_times(const FitInput& input) {
  return std::any_of(input.curves.begin(), input.curves.end(), [](const TestCurve& c) { return !c.hyperelastic_test(); });
}

// The comment line of --toml and --deck: "stresses in MPa, times in s".
std::string units_comment(const FitInput& input) { return units_statement(input.units, UnitOwner::data); }

std::string bulk_text(const FitResult& result, const Units& units) {
  const BulkModulus& b = result.bulk;
  const double mu0 = initial_shear_modulus(result.staged.constants);
  std::string text = "bulk modulus K = " + with_unit(format_significant(b.value, 6), units.stress);
  if (mu0 > 0.0) text += " (K/μ0 = " + num(b.value / mu0, 4) + ")";
  switch (b.source) {
    case BulkSource::given:
      return text + " (given)";
    case BulkSource::poisson:
      return text + " from Poisson's ratio " + format_number(b.poisson) + " and the fitted μ0";
    case BulkSource::default_poisson:
      return text + " from Poisson's ratio " + format_number(b.poisson) +
             " and the fitted μ0: the default, nearly incompressible like rubber (--bulk or --poisson to change it)";
  }
  return text;
}

// The RMS errors of a curve as report cells, one per line.
std::vector<std::string> error_cells(const CurveFit& c, const std::string& unit) {
  auto cell = [](double rms, const std::string& u, double relative) {
    return num(rms) + (u.empty() ? "" : " " + u) + " (" + num(100.0 * relative) + " %)";
  };
  switch (c.kind) {
    case TestKind::dma:
      return {"storage " + cell(c.rms, unit, c.rms_relative), "loss " + cell(c.loss_rms, unit, c.loss_rms_relative),
              "tan δ " + num(c.tan_delta_rms)};
    case TestKind::creep:
      return {"stretch " + cell(c.rms, "", c.rms_relative)};
    default:
      return {cell(c.rms, unit, c.rms_relative)};
  }
}

void print_curves(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const std::string& unit = input.units.stress;
  const bool joint = result.joint.has_value();
  constexpr std::size_t CELL = 32;
  out << "Curves (RMS error of model − data; relative to the data in parentheses):\n  " << pad_to_width("test", 13)
      << pad_to_width("points", 8) << pad_to_width(joint ? "staged fit" : "RMS error", CELL)
      << (joint ? pad_to_width("joint refinement", CELL) : "") << "file\n";
  for (std::size_t i = 0; i < result.staged.curves.size(); ++i) {
    const CurveFit& staged = result.staged.curves[i];
    const auto cells = error_cells(staged, unit);
    const auto joint_cells = joint ? error_cells(result.joint->curves[i], unit) : std::vector<std::string>{};
    for (std::size_t k = 0; k < cells.size(); ++k) {
      std::string line = "  " + pad_to_width(k ? "" : std::string(test_kind_name(staged.kind)), 13) +
                         pad_to_width(k ? "" : std::to_string(staged.points), 8) + column(cells[k], CELL);
      if (joint) line += column(joint_cells[k], CELL);
      if (k == 0) line += staged.source;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << "\n";
    }
  }
  for (const auto& c : input.curves) {
    if (!c.reading.empty()) out << "  " << c.source << ": " << c.reading << "\n";
    for (const std::string& note : c.notes) out << "  " << c.source << ": " << note << "\n";
    if (!c.conversion.empty()) out << "  " << c.source << ": " << c.conversion << "\n";
  }
  out << "\n";
}

void print_viscous(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const Constants& k = result.staged.constants;
  const auto& estimates = result.staged.estimates;
  out << "Viscous part, ";
  if (result.viscous_held) {
    out << "held as given"
        << (input.prony == PronyConvention::instantaneous ? " (converted from ḡ_n relative to the instantaneous modulus)" : "");
  } else {
    std::vector<std::string> kinds;
    for (const auto& c : input.curves) {
      const std::string name(test_kind_name(c.kind));
      if (!c.hyperelastic_test() && std::find(kinds.begin(), kinds.end(), name) == kinds.end()) kinds.push_back(name);
    }
    std::string list;
    for (std::size_t k = 0; k < kinds.size(); ++k)
      list += (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
    out << (result.hyperelastic_source == HyperelasticSource::dynamic ? "fitted with μ∞ to the " : "fitted to the ")
        << list << " curves" << (result.hyperelastic_source == HyperelasticSource::dynamic ? "" : " with the hyperelastic part held");
  }
  out << ":\n";
  const MaterialRecord material = decode_constants(k);
  std::vector<double> relative;
  for (const Branch& branch : material.branches) relative.push_back(branch.g);
  const std::vector<double> bar = instantaneous_from_long_term(relative);
  out << "  branch  " << pad_to_width("g_n (to the long-term modulus)", 44) << pad_to_width("ḡ_n", 10) << "τ_n\n";
  for (int n = 0; n < FIT_LAYOUT.branches; ++n) {
    const Estimate& g = estimates[static_cast<std::size_t>(relative_modulus_slot(FIT_LAYOUT, n))];
    const Estimate& tau = estimates[static_cast<std::size_t>(relaxation_time_slot(FIT_LAYOUT, n))];
    out << "  " << pad_to_width(std::to_string(n + 1), 8);
    if (g.origin == Origin::unused) {
      out << "unused (" << g.name << " = 0)\n";
      continue;
    }
    out << pad_to_width(g.name + " " + value_with_error(g, "", 12), 44) << pad_to_width(num(bar[static_cast<std::size_t>(n)], 4), 10)
        << tau.name << " " << value_with_error(tau, input.units.time, 14) << "\n";
  }
  out << "  (ḡ_n = g_n/(1 + Σg): the same series relative to the instantaneous modulus, as other tools quote it)\n";
  double factor = 1.0;  // 1 + Σg over every branch, used or not (an unused one has g = 0)
  for (const Branch& branch : material.branches) factor += branch.g;
  const double long_term = initial_shear_modulus(k), instant = long_term * factor;
  out << "  shear modulus: long-term μ∞ = " << with_unit(num(long_term, 5), input.units.stress)
      << ", instantaneous μ∞(1 + Σg) = " << with_unit(num(instant, 5), input.units.stress) << " (ratio "
      << num(instant / long_term, 4) << ")\n\n";
}

void print_joint(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const StageResult& joint = *result.joint;
  out << "Joint refinement of every constant on every curve (K held), started from the staged fit:\n  "
      << pad_to_width("constant", 10) << pad_to_width("staged", 16) << pad_to_width("joint", 44) << "change\n";
  for (std::size_t k = 0; k < joint.estimates.size(); ++k) {
    const Estimate& before = result.staged.estimates[k];
    const Estimate& after = joint.estimates[k];
    if (before.origin == Origin::unused && after.origin == Origin::unused) continue;
    const std::string unit = unit_of(k, input.units);
    out << "  " << pad_to_width(after.name, 10)
        << pad_to_width(before.origin == Origin::unused ? "unused" : num(before.value, 6), 16)
        << pad_to_width(after.origin == Origin::unused ? "unused" : value_with_error(after, unit, 22), 44);
    if (before.value != 0.0 && before.origin != Origin::unused && after.origin != Origin::unused) {
      const double change = after.value / before.value - 1.0;
      out << (change >= 0.0 ? "+" : "") << num(100.0 * change, 2) << " %";
    }
    out << "\n";
  }
  if (joint.status != "converged") out << "  (" << joint.status << ")\n";
  out << "\n";
}

void print_stability(std::ostringstream& out, const FitResult& result) {
  if (result.stability.empty()) return;
  const auto& first = result.stability.front();
  out << "Stability of the long-term material (" << STABILITY_CRITERION << "), every mode checked over ";
  if (first.checked_lower == 1.0 && first.checked_upper == 1.0)
    out << "λ = 1 (the data stay at small strain):\n";
  else
    out << "the data's span λ = " << num(first.checked_lower, 4) << "–" << num(first.checked_upper, 4) << ":\n";
  out << "  " << pad_to_width("mode", 13) << pad_to_width("data", 6) << pad_to_width("stable range found", 22) << "verdict\n";
  for (const auto& v : result.stability) {
    std::string range;
    if (!v.range.stable_at_reference)
      range = "none";
    else
      range = num(v.range.lower, 4) + (v.range.lower_is_scan_end ? "*" : "") + "–" + num(v.range.upper, 4) +
              (v.range.upper_is_scan_end ? "*" : "");
    auto at = [](double stretch) { return (stretch >= 1.0 ? "beyond λ = " : "below λ = ") + num(stretch, 4); };
    std::string verdict = "stable";
    if (!v.stable)
      verdict = !v.range.stable_at_reference ? "UNSTABLE at λ = 1" : "UNSTABLE " + at(v.lost_at) + ", inside the data";
    else if (v.path_lost)
      verdict = "stable as far as followed (path lost " + at(v.lost_at) + ")";
    else if (v.unstable_outside)
      verdict = "stable over the data; unstable " + at(v.outside_lost_at);
    out << "  " << pad_to_width(std::string(test_kind_name(v.mode)), 13) << pad_to_width(v.fitted ? "yes" : "no", 6)
        << pad_to_width(range, 22) << verdict << "\n";
  }
  out << "  * end of the scan (" << num(first.scan.lower, 4) << "–" << num(first.scan.upper, 4)
      << "): stable at least that far\n\n";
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

// "stress in MPa, time in s ([units] of fit.toml)", each unit with where it
// came from; one nobody declared is the data's own.
std::string units_text(const FitInput& input) {
  const Units& u = input.units;
  struct Part {
    std::string text, origin;
  };
  std::vector<Part> parts{u.stress.empty() ? Part{"stresses in the stress unit of the data", ""}
                                           : Part{"stress in " + u.stress, input.stress_unit_origin}};
  if (has_times(input) || !u.time.empty())
    parts.push_back(u.time.empty() ? Part{"times in the time unit of the data", ""}
                                   : Part{"time in " + u.time, input.time_unit_origin});
  std::string text;
  bool undeclared = false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    text += (k ? ", " : "") + parts[k].text;
    undeclared = undeclared || parts[k].origin.empty();
    // An origin the next part shares is said once, after it.
    if (!parts[k].origin.empty() && !(k + 1 < parts.size() && parts[k + 1].origin == parts[k].origin))
      text += " (" + parts[k].origin + ")";
  }
  if (undeclared)
    text += "; declare units in the fit case's [units], with --stress-unit and --time-unit, or in column headers "
            "such as nominal_stress_kPa and time_s";
  return text;
}

// fit --stable: what holding the constants stable cost.
void print_stable_fit(std::ostringstream& out, const StableFit& stable, const std::string& unit) {
  const std::string span = "λ = " + num(stable.lower, 4) + "–" + num(stable.upper, 4);
  out << "Held stable (--stable: " << STABILITY_CRITERION << " in uniaxial, equibiaxial and planar loading over "
      << span << "):\n";
  if (!stable.constrained) {
    out << "  the unconstrained optimum is stable there already: nothing held (RMS residual "
        << num(stable.rms_unconstrained, 4) << ")\n\n";
    return;
  }
  out << "  unconstrained optimum:";
  const auto names = constant_names(FIT_LAYOUT);
  for (std::size_t k = 0; k < stable.unconstrained.size(); ++k)
    out << " " << names[k] << " = " << num(stable.unconstrained[k], 6);
  out << (unit.empty() ? "" : " " + unit) << "\n";
  out << "  RMS residual " << num(stable.rms_unconstrained, 4) << " unconstrained, " << num(stable.rms_stable, 4)
      << " held stable: misfit ratio " << num(stable.misfit_ratio(), 4) << "\n";
  out << "  " << (stable.achieved ? "stable" : "NOT stable even so") << ": smallest Drucker margin over μ0 "
      << num(stable.margin, 3) << " on the grid (held above " << num(STABLE_MARGIN, 3) << ", penalty weight "
      << num(stable.weight, 3) << ")\n\n";
}

std::string fit_report(const FitInput& input, const FitResult& result) {
  std::ostringstream out;
  const std::string& unit = input.units.stress;
  std::size_t points = 0;
  for (const auto& c : input.curves) points += c.points.size();
  out << "viscohyper fit: " << input.title << "\n";
  out << "  " << input.curves.size() << " curve" << (input.curves.size() == 1 ? "" : "s") << " (" << curve_list(input)
      << "), " << points << " points; residuals "
      << (result.residual == ResidualKind::relative ? "relative (floor 1 % of each curve's largest value)"
                                                      : "absolute (nominal stress)")
      << "\n";
  out << "  units: " << units_text(input) << "\n\n";

  const auto& estimates = result.staged.estimates;
  out << "Hyperelastic part (long-term), "
      << (result.hyperelastic_source == HyperelasticSource::tension ? "fitted jointly to every tension curve"
          : result.hyperelastic_source == HyperelasticSource::held  ? "held as given"
                                                                    : "μ∞ = 2 w1_0 from the dynamic data (no tension "
                                                                      "curves: a neo-Hookean long-term response)")
      << ":\n";
  for (int k = 0; k < 4; ++k) out << "  " << pad_to_width(estimates[k].name, 8) << value_with_error(estimates[k], unit) << "\n";
  out << "  " << bulk_text(result, input.units) << "\n";
  out << "  initial shear modulus μ0 = 2(w1_0 + w2_0) = "
      << with_unit(num(initial_shear_modulus(result.staged.constants), 6), unit) << "\n\n";
  if (result.stable) print_stable_fit(out, *result.stable, unit);

  if (result.viscous_fitted || result.viscous_held) print_viscous(out, input, result);
  if (result.joint) print_joint(out, input, result);
  print_curves(out, input, result);
  print_stability(out, result);
  if (!result.findings.empty()) {
    out << "Warnings:\n";
    for (const auto& f : result.findings) out << "  - " << f.message << "\n";
    out << "\n";
  }
  const Constants written = written_constants(result);
  out << "Constants" << (result.joint ? " of the joint refinement" : "") << " ("
      << constant_list(layout_for_count(static_cast<int>(written.size()))) << "):\n  ";
  for (std::size_t k = 0; k < written.size(); ++k) out << (k ? ", " : "") << format_number(written[k]);
  out << "\n";
  return out.str();
}

std::string material_toml_block(const FitInput& input, const FitResult& result) {
  const Constants written = written_constants(result);
  std::ostringstream out;
  out << "# Fitted by viscohyper fit to " << data_sources(input) << "\n"
      << "# " << units_comment(input) << "\n"
      << "[material]\n"
      << "#            " << constant_list(layout_for_count(static_cast<int>(written.size()))) << "\n"
      << "constants = [";
  for (std::size_t k = 0; k < written.size(); ++k) out << (k ? ", " : "") << format_number(written[k]);
  out << "]\n";
  // The units as the case reader takes them, so that run and info state them.
  toml::table units;
  if (!input.units.stress.empty()) units.insert("stress", input.units.stress);
  if (!input.units.time.empty()) units.insert("time", input.units.time);
  if (!units.empty()) out << "[units]\n" << toml::toml_formatter(units, toml::format_flags::none) << "\n";
  return out.str();
}

std::string deck_fragment(const FitInput& input, const FitResult& result) {
  const Constants written = written_constants(result);
  std::ostringstream out;
  out << "** Fitted by viscohyper fit to " << data_sources(input) << "\n"
      << "** " << units_comment(input) << "\n"
      << "** " << constant_list(layout_for_count(static_cast<int>(written.size()))) << "\n"
      << "*MATERIAL, NAME=@VISCOHYPER\n"
      << "*USER MATERIAL, CONSTANTS=" << written.size() << "\n";
  // The solver's lines of one set, each but the last ended by a comma.
  const std::vector<std::string> lines = deck_lines(written, std::nullopt);
  for (std::size_t k = 0; k < lines.size(); ++k) out << " " << lines[k] << (k + 1 == lines.size() ? "\n" : ",\n");
  out << "*DEPVAR\n " << state_variable_count(decode_constants(written), LayoutChoice::classic_when_possible) << "\n";
  return out.str();
}

FitPlotScript fit_plot_script(const UmatLibrary& library, const FitInput& input, const FitResult& result,
                              const std::filesystem::path& data_path, const std::filesystem::path& image_path,
                              PlotFormat format) {
  // The curves are of result.constants: the joint refinement's when there is one.
  const std::string fit_name = result.joint ? "joint fit" : "staged fit";
  const MaterialRecord fitted = decode_constants(result.constants);
  const Material relaxed = hyperelastic_material(fitted.hyperelastic, fitted.bulk);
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
    std::string columns, style, title;
    bool second_axis = false;
    // A prediction where there are no data is drawn but does not set the
    // axes: the data and what was fitted to them do.
    bool sets_axes = true;
  };
  struct Panel {
    std::string xlabel, ylabel, y2label;
    std::string key = "top left";
    bool log_x = false, log_y = false;
    std::vector<Series> series;
  };
  auto panel_of = [](std::string xlabel, std::string ylabel) {
    Panel panel;
    panel.xlabel = std::move(xlabel);
    panel.ylabel = std::move(ylabel);
    return panel;
  };
  const std::string stress_unit = stress_unit_bracket(input.units, UnitOwner::data);
  const std::string time_unit = time_unit_bracket(input.units, UnitOwner::data);
  Panel tension = panel_of("stretch λ_1 [-]", "nominal stress P_{11} " + stress_unit);
  Panel relaxation = panel_of("time t " + time_unit, "nominal stress P_{11} " + stress_unit);
  Panel creep = panel_of("time t " + time_unit, "stretch λ_1 [-]");
  Panel dynamic = panel_of("frequency f [Hz]", "modulus " + stress_unit);
  relaxation.key = "top right";
  creep.key = "bottom right";
  dynamic.key = "bottom right";
  dynamic.y2label = "tan δ [-]";
  dynamic.log_x = dynamic.log_y = true;

  // Stretch span of every tension curve, shared by the three modes.
  double low = 1.0, high = 1.0;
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
        for (const auto& p : c.points) data << format_number(p.x) << ' ' << format_number(p.measured) << '\n';
        tension.series.push_back({index, "1:2", "with points pt 7 ps 0.9 lc " + std::to_string(m + 1),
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
      tension.series.push_back({index, "1:2", "with lines lw 2 lc " + std::to_string(m + 1) + (has_data ? "" : " dt 2"),
                                std::string(test_kind_name(kind)) +
                                    (has_data ? ", " + fit_name : " predicted by the " + fit_name + " (no data)"),
                                false, has_data});
    }
  }

  int colour = 3;
  for (const auto& c : input.curves) {
    if (!c.ramp_and_hold()) continue;
    ++colour;
    const bool is_creep = c.kind == TestKind::creep;
    Panel& panel = is_creep ? creep : relaxation;
    const std::string name = is_creep ? "creep P11 = " + with_unit(num(c.creep.stress, 4), input.units.stress)
                                      : "relaxation " + std::string(test_kind_name(c.relaxation.loading)) +
                                            " λ = " + num(c.relaxation.stretch, 4);
    int index = begin_block();
    double first_positive = 0.0, last = 0.0;
    for (const auto& p : c.points) {
      data << format_number(p.x) << ' ' << format_number(p.measured) << '\n';
      if (p.x > 0.0 && first_positive == 0.0) first_positive = p.x;
      last = p.x;
    }
    panel.series.push_back({index, "1:2", "with points pt 7 ps 0.9 lc " + std::to_string(colour), name + " data"});
    const bool log_time = first_positive > 0.0 && last / first_positive > LOG_TIME_AXIS_SPAN;
    panel.log_x = panel.log_x || log_time;
    TestCurve dense = c;
    dense.points.clear();
    const double start = log_time ? std::min(first_positive, c.ramp_time()) : 0.0;
    for (int k = 0; k <= PLOT_POINTS; ++k) {
      const double s = static_cast<double>(k) / PLOT_POINTS;
      const double t = log_time ? start * std::pow(last / start, s) : s * last;
      if (!dense.points.empty() && t <= dense.points.back().x) continue;
      dense.points.push_back({t, 0.0, 0.0, 0});
    }
    index = begin_block();
    try {
      const auto model = simulate_curve(library, full, dense).values;
      for (std::size_t k = 0; k < model.size(); ++k)
        data << format_number(dense.points[k].x) << ' ' << format_number(model[k]) << '\n';
    } catch (const DriverError&) {
      data << "\n";
    }
    panel.series.push_back({index, "1:2", "with lines lw 2 lc " + std::to_string(colour), name + ", " + fit_name});
  }

  for (const auto& c : input.curves) {
    if (c.kind != TestKind::dma) continue;
    const std::string prime = c.modulus == DynamicModulus::shear ? "G" : "E";
    int index = begin_block();
    double f_low = c.points.front().x, f_high = f_low;
    for (const auto& p : c.points) {
      data << format_number(p.x) << ' ' << format_number(p.measured) << ' ' << format_number(p.loss) << ' '
           << format_number(p.loss / p.measured) << '\n';
      f_low = std::min(f_low, p.x);
      f_high = std::max(f_high, p.x);
    }
    dynamic.series.push_back({index, "1:2", "with points pt 7 ps 0.9 lc 1", "storage " + prime + "′ data"});
    dynamic.series.push_back({index, "1:3", "with points pt 5 ps 0.9 lc 2", "loss " + prime + "″ data"});
    dynamic.series.push_back({index, "1:4", "with points pt 9 ps 0.9 lc 3", "tan δ data", true});
    index = begin_block();
    for (int k = 0; k <= PLOT_POINTS; ++k) {
      const double f = f_low * std::pow(f_high / f_low, static_cast<double>(k) / PLOT_POINTS);
      const auto modulus = dynamic_modulus(result.constants, c.modulus, f);
      data << format_number(f) << ' ' << format_number(modulus.real()) << ' ' << format_number(modulus.imag()) << ' '
           << format_number(modulus.imag() / modulus.real()) << '\n';
    }
    dynamic.series.push_back({index, "1:2", "with lines lw 2 lc 1", "storage " + prime + "′, " + fit_name});
    dynamic.series.push_back({index, "1:3", "with lines lw 2 lc 2", "loss " + prime + "″, " + fit_name});
    dynamic.series.push_back({index, "1:4", "with lines lw 2 dt 2 lc 3", "tan δ, " + fit_name, true});
  }
  // Biaxial paths against the stretch each moves (λ2 where λ1 is held),
  // P1 and P2 alike; the model through points between the data's.
  Panel biaxial = panel_of("stretch moved along the path (λ_2 where λ_1 is held, else λ_1) [-]",
                           "nominal stress " + stress_unit);
  Panel shear = panel_of("shear γ [-]", "shear stress σ_{12} = P_{12} " + stress_unit);
  biaxial.key = "bottom right";
  colour = 0;
  int shear_colour = 0;
  for (const auto& c : input.curves) {
    if (c.kind == TestKind::biaxial) {
      constexpr int BETWEEN = 8;  // model points from one data point to the next
      for (std::size_t first = 0; first < c.points.size();) {
        std::size_t last = first;
        while (last + 1 < c.points.size() && c.points[last + 1].path == c.points[first].path) ++last;
        const bool held = last > first && c.points[first].x == c.points[last].x;
        const auto moved = [held](const DataPoint& p) { return held ? p.x2 : p.x; };
        const std::string name = held ? "λ1 = " + num(c.points[first].x, 4) : "path " + std::to_string(c.points[first].path + 1);
        ++colour;
        int index = begin_block();
        for (std::size_t i = first; i <= last; ++i)
          data << format_number(moved(c.points[i])) << ' ' << format_number(c.points[i].measured) << ' '
               << format_number(c.points[i].measured2) << '\n';
        biaxial.series.push_back({index, "1:2", "with points pt 7 ps 0.9 lc " + std::to_string(colour), name});
        biaxial.series.push_back({index, "1:3", "with points pt 6 ps 0.9 lc " + std::to_string(colour), ""});
        TestCurve dense = c;
        dense.points.clear();
        for (std::size_t i = first; i <= last; ++i)
          for (int k = (i == first ? BETWEEN : 1); k <= BETWEEN; ++k) {
            const DataPoint& to = c.points[i];
            const DataPoint& from = i == first ? to : c.points[i - 1];
            DataPoint p = to;
            const double s = static_cast<double>(k) / BETWEEN;
            p.x = from.x + s * (to.x - from.x);
            p.x2 = from.x2 + s * (to.x2 - from.x2);
            dense.points.push_back(p);
          }
        index = begin_block();
        try {
          const auto model = simulate_curve(library, relaxed, dense);
          for (std::size_t k = 0; k < dense.points.size(); ++k)
            data << format_number(moved(dense.points[k])) << ' ' << format_number(model.values[k]) << ' '
                 << format_number(model.values_2[k]) << '\n';
        } catch (const DriverError&) {
          data << "\n";
        }
        // The key says once which marks and lines are P1 and which P2.
        const bool first_path = biaxial.series.size() == 2;
        biaxial.series.push_back({index, "1:2", "with lines lw 2 lc " + std::to_string(colour),
                                  first_path ? "P1: filled marks, solid lines (" + fit_name + ")" : ""});
        biaxial.series.push_back({index, "1:3", "with lines lw 2 dt 2 lc " + std::to_string(colour),
                                  first_path ? "P2: open marks, dashed lines" : ""});
        first = last + 1;
      }
    }
    if (c.kind == TestKind::simple_shear) {
      ++shear_colour;
      int index = begin_block();
      for (const auto& p : c.points) data << format_number(p.x) << ' ' << format_number(p.measured) << '\n';
      shear.series.push_back({index, "1:2", "with points pt 7 ps 0.9 lc " + std::to_string(shear_colour), c.source + " data"});
      double end = 0.0;
      for (const auto& p : c.points) end = std::abs(p.x) > std::abs(end) ? p.x : end;
      TestCurve dense = c;
      dense.points.clear();
      for (int k = 1; k <= PLOT_POINTS; ++k) dense.points.push_back({end * k / PLOT_POINTS, 0.0, 0.0, 0});
      index = begin_block();
      data << "0 0\n";
      try {
        const auto model = simulate_curve(library, relaxed, dense).values;
        for (std::size_t k = 0; k < model.size(); ++k)
          data << format_number(dense.points[k].x) << ' ' << format_number(model[k]) << '\n';
      } catch (const DriverError&) {
        data << "\n";
      }
      shear.series.push_back({index, "1:2", "with lines lw 2 lc " + std::to_string(shear_colour), fit_name});
    }
  }
  std::vector<const Panel*> panels;
  for (const Panel* p : {&tension, &biaxial, &shear, &relaxation, &creep, &dynamic})
    if (!p->series.empty()) panels.push_back(p);
  const int columns = panels.size() == 1 ? 1 : 2;
  const int rows = static_cast<int>((panels.size() + 1) / 2);
  std::ostringstream script;
  const int width = columns == 1 ? 760 : 1280, height = rows == 1 ? 560 : 500 * rows;
  script << gnuplot_terminal(format, width, height, image_path)
         << "set multiplot layout " << rows << "," << columns << " title " << gnuplot_string(input.title)
         << " noenhanced font 'Sans,13'\n"
         << "set grid\nset border lw 1.2\nset tics nomirror\nset key noenhanced\n";
  for (const Panel* panel : panels) {
    const bool second_axis = std::any_of(panel->series.begin(), panel->series.end(), [](const Series& s) { return s.second_axis; });
    script << "unset logscale\nunset y2label\nunset y2tics\n"
           << "set key " << panel->key << " opaque box\n"
           << "set xlabel " << gnuplot_string(panel->xlabel) << "\n"
           << "set ylabel " << gnuplot_string(panel->ylabel) << "\n";
    if (panel->log_x) script << "set logscale x\n";
    if (panel->log_y) script << "set logscale y\n";
    if (second_axis)
      script << "set y2label " << gnuplot_string(panel->y2label) << "\nset y2tics nomirror\nset logscale y2\n";
    script << "plot ";
    for (std::size_t k = 0; k < panel->series.size(); ++k) {
      const Series& s = panel->series[k];
      script << (k ? ", \\\n     " : "") << gnuplot_string(data_path.string()) << " index " << s.index << " using "
             << s.columns << (s.second_axis ? " axes x1y2 " : " ") << s.style << (s.sets_axes ? "" : " noautoscale")
             << (s.title.empty() ? std::string(" notitle") : " title " + gnuplot_string(s.title));
    }
    script << "\n";
  }
  script << "unset multiplot\nset output\n";
  return {script.str(), data.str()};
}

void render_fit_plot(const UmatLibrary& library, const FitInput& input, const FitResult& result,
                     const std::filesystem::path& gnuplot, const std::filesystem::path& output, PlotFormat format) {
  PlotScratch scratch("viscohyper-fit-");
  const auto data_path = scratch.make(".dat");
  const auto script_path = scratch.make(".gp");
  const auto image_path = scratch.make(format == PlotFormat::png ? ".png" : ".svg");
  const auto log_path = scratch.make(".log");
  const FitPlotScript plot = fit_plot_script(library, input, result, data_path, image_path, format);
  {
    std::ofstream file(data_path, std::ios::binary);
    file << plot.data;
    if (!file) throw DriverError("cannot write the temporary data file for gnuplot");
  }
  run_gnuplot(gnuplot, script_path, plot.script, image_path, log_path, output);
}

std::string unstable_fit_refusal(const FitInput& input, const FitResult& result) {
  std::string modes;
  for (const auto& finding : result.findings)
    if (finding.kind == FindingKind::unstable) modes += (modes.empty() ? "" : ", ") + finding.subject;
  const std::string where = input.source == COMMAND_LINE_SOURCE ? "" : input.source + ": ";
  return where + "the fitted constants are unstable in " + modes +
         " loading inside the data's stretch span (see the report); no constants written: add data of that "
         "mode, or give --allow-unstable to write them anyway";
}

}  // namespace viscohyper::driver
