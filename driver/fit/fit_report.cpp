/*
 * Turns a finished fit into text: the analyst's report, a TOML material block, a solver-deck
 * fragment and the message that refuses an unstable fit. Everything is read from the FitInput and
 * FitResult passed in, and no state is kept between calls. fit_report writes to one string stream,
 * which it hands to the print_ helpers section by section, each ending its section with a blank
 * line. The stage sections show the staged fit, while the constants written at the end, in the
 * block and in the deck come from result.constants, the joint set when there is one. Both
 * exporters first decode those constants into a MaterialRecord.
 */
#include "fit/fit_report.hpp"

#include "fit/stable_fit.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "input/case_file.hpp"
#include "common/error.hpp"
#include "common/text.hpp"
#include "input/toml_input.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// `digits` counts significant digits, not decimals, so small and large values keep the same
// relative precision.
std::string num(double value, int digits = 3) { return format_significant(value, digits); }

// The origin decides what follows the value: a held constant gets the word "held", an unused one
// nothing, and a fitted one its standard error. The text before the error is padded to `width` so
// that the ± signs line up down a table.
std::string value_with_error(const Estimate& e, const std::string& unit, std::size_t width = 22) {
  std::string text = format_significant(e.value, 6) + (unit.empty() ? "" : " " + unit);
  if (e.origin == Origin::held) return pad_to_width(text, width) + std::string(origin_name(Origin::held));
  if (e.origin == Origin::unused) return text;
  // An infinite standard error marks a constant the data do not determine; it is put in words
  // here, before the percentage below would print it as a number.
  if (std::isinf(e.standard_error)) return pad_to_width(text, width) + "± not determined by the data";
  text = pad_to_width(text, width) + "± " + num(e.standard_error, 2);
  // The relative error divides by the value, so it is left out for a constant of exactly 0. A
  // value of 2 with an error of 0.05 gives 100 · 0.05 / 2 = 2.5 %.
  if (e.value != 0.0) text += " (" + num(100.0 * e.standard_error / std::abs(e.value), 2) + " %)";
  return text;
}

// Padded to `width`, and at least two blanks after it.
std::string column(const std::string& text, std::size_t width) {
  // With a width of 32, a text 30 wide is padded to 32, while one 31 wide gets two blanks and runs
  // to 33. An overlong cell thus pushes the rest of its line right instead of touching the next
  // cell.
  return display_width(text) + 2 > width ? text + "  " : pad_to_width(text, width);
}

// The result as a host takes it: the eleven-constant layout for three
// branches without a shift, the general one otherwise.
Constants written_constants(const FitResult& result) {
  return encode_constants(decode_constants(result.constants), LayoutChoice::classic_when_possible);
}

// The slot is a position in FIT_LAYOUT, the layout of the stage estimates. A constant that is
// neither a stress nor a time gives an empty string, which value_with_error prints without a unit.
std::string unit_of(std::size_t slot, const Units& units) {
  const UnitKind unit = constant_entry(FIT_LAYOUT, static_cast<int>(slot)).unit;
  return unit == UnitKind::stress ? units.stress : unit == UnitKind::time ? units.time : std::string();
}

// One name per curve in input order, so a kind measured twice is listed twice; print_viscous
// builds its own list without repeats.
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

// K is quoted with its source and its ratio to μ0, which is taken from the staged constants even
// when a joint refinement followed.
std::string bulk_text(const FitResult& result, const Units& units) {
  const BulkModulus& b = result.bulk;
  const double mu0 = initial_shear_modulus(result.staged.constants);
  std::string text = "bulk modulus K = " + with_unit(format_significant(b.value, 6), units.stress);
  // The ratio is left out unless μ0 is positive, which also avoids a division by zero.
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
  // Reached only if the source is none of the cases above; the text then ends without naming where
  // K came from.
  return text;
}

// The RMS errors of a curve as report cells, one per line.
std::vector<std::string> error_cells(const CurveFit& c, const std::string& unit) {
  // `relative` is a fraction and is printed as a percentage: 0.025 becomes 2.5 %.
  auto cell = [](double rms, const std::string& u, double relative) {
    return num(rms) + (u.empty() ? "" : " " + u) + " (" + num(100.0 * relative) + " %)";
  };
  // The number of cells depends on the test kind alone: three for dma, one for the others.
  // print_curves relies on this to pair the staged and joint cells of a curve by index.
  switch (c.kind) {
    case TestKind::dma:
      return {"storage " + cell(c.rms, unit, c.rms_relative), "loss " + cell(c.loss_rms, unit, c.loss_rms_relative),
              "tan δ " + num(c.tan_delta_rms)};
    // The creep error is one of stretch, which has no dimension, so the stress unit is not passed
    // on.
    case TestKind::creep:
      return {"stretch " + cell(c.rms, "", c.rms_relative)};
    default:
      return {cell(c.rms, unit, c.rms_relative)};
  }
}

// A table with one block of rows per curve, then the remarks on how each data file was read. The
// joint column appears only when there was a joint refinement.
void print_curves(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const std::string& unit = input.units.stress;
  const bool joint = result.joint.has_value();
  constexpr std::size_t CELL = 32;
  out << "Curves (RMS error of model − data; relative to the data in parentheses):\n  " << pad_to_width("test", 13)
      << pad_to_width("points", 8) << pad_to_width(joint ? "staged fit" : "RMS error", CELL)
      << (joint ? pad_to_width("joint refinement", CELL) : "") << "file\n";
  // The staged and joint curves both follow the input's order, so index i means the same curve in
  // both.
  for (std::size_t i = 0; i < result.staged.curves.size(); ++i) {
    const CurveFit& staged = result.staged.curves[i];
    const auto cells = error_cells(staged, unit);
    const auto joint_cells = joint ? error_cells(result.joint->curves[i], unit) : std::vector<std::string>{};
    for (std::size_t k = 0; k < cells.size(); ++k) {
      // Kind and point count stand only on the first row of a curve; the further rows of a dma
      // curve leave these columns blank.
      std::string line = "  " + pad_to_width(k ? "" : std::string(test_kind_name(staged.kind)), 13) +
                         pad_to_width(k ? "" : std::to_string(staged.points), 8) + column(cells[k], CELL);
      if (joint) line += column(joint_cells[k], CELL);
      // The file name comes last and unpadded, so a long path cannot shift a column. Rows without
      // it would end in padding, which is stripped next.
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

// Describes the viscous constants of the staged fit, whether fitted or held; changes made by a
// joint refinement appear in print_joint.
void print_viscous(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const Constants& k = result.staged.constants;
  const auto& estimates = result.staged.estimates;
  out << "Viscous part, ";
  if (result.viscous_held) {
    out << "held as given"
        << (input.prony == PronyConvention::instantaneous ? " (converted from ḡ_n relative to the instantaneous modulus)" : "");
  } else {
    // The kinds of the time and frequency tests, each once and in order of first appearance, so
    // that two relaxation curves are named once in the sentence.
    std::vector<std::string> kinds;
    for (const auto& c : input.curves) {
      const std::string name(test_kind_name(c.kind));
      if (!c.hyperelastic_test() && std::find(kinds.begin(), kinds.end(), name) == kinds.end()) kinds.push_back(name);
    }
    std::string list;
    // Joins with commas and a final "and": three kinds a, b, c read "a, b and c", two read "a and
    // b".
    for (std::size_t k = 0; k < kinds.size(); ++k)
      list += (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
    // With a dynamic source the long-term modulus was found in the same step as the branches;
    // otherwise the hyperelastic part was fixed beforehand, and the sentence says so.
    out << (result.hyperelastic_source == HyperelasticSource::dynamic ? "fitted with μ∞ to the " : "fitted to the ")
        << list << " curves" << (result.hyperelastic_source == HyperelasticSource::dynamic ? "" : " with the hyperelastic part held");
  }
  out << ":\n";
  const MaterialRecord material = decode_constants(k);
  std::vector<double> relative;
  for (const Branch& branch : material.branches) relative.push_back(branch.g);
  // The conversion needs every branch at once, since each ḡ_n depends on the whole sum. With g =
  // 0.3, 0.2 and 0 the sum is 1.5, so ḡ = 0.2, 0.133 and 0.
  const std::vector<double> bar = instantaneous_from_long_term(relative);
  out << "  branch  " << pad_to_width("g_n (to the long-term modulus)", 44) << pad_to_width("ḡ_n", 10) << "τ_n\n";
  for (int n = 0; n < FIT_LAYOUT.branches; ++n) {
    const Estimate& g = estimates[static_cast<std::size_t>(relative_modulus_slot(FIT_LAYOUT, n))];
    const Estimate& tau = estimates[static_cast<std::size_t>(relaxation_time_slot(FIT_LAYOUT, n))];
    out << "  " << pad_to_width(std::to_string(n + 1), 8);
    // An unused branch has no meaningful relaxation time, so its row stops here. Its number is
    // still printed, which keeps the numbering equal to the constants' names.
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
  // The instantaneous modulus is the long-term one times 1 + Σg: with Σg = 0.5 and μ∞ = 2 it is 3,
  // and the printed ratio is 1.5.
  const double long_term = initial_shear_modulus(k), instant = long_term * factor;
  out << "  shear modulus: long-term μ∞ = " << with_unit(num(long_term, 5), input.units.stress)
      << ", instantaneous μ∞(1 + Σg) = " << with_unit(num(instant, 5), input.units.stress) << " (ratio "
      << num(instant / long_term, 4) << ")\n\n";
}

// Dereferences result.joint, so the caller must check that it is present, as fit_report does.
void print_joint(std::ostringstream& out, const FitInput& input, const FitResult& result) {
  const StageResult& joint = *result.joint;
  out << "Joint refinement of every constant on every curve (K held), started from the staged fit:\n  "
      << pad_to_width("constant", 10) << pad_to_width("staged", 16) << pad_to_width("joint", 44) << "change\n";
  // Both stages keep their estimates in the same slot order, so k picks the same constant in each
  // and also its unit.
  for (std::size_t k = 0; k < joint.estimates.size(); ++k) {
    const Estimate& before = result.staged.estimates[k];
    const Estimate& after = joint.estimates[k];
    // A constant unused in both stages is skipped. One used in only one stage keeps its row, with
    // "unused" in the other column.
    if (before.origin == Origin::unused && after.origin == Origin::unused) continue;
    const std::string unit = unit_of(k, input.units);
    out << "  " << pad_to_width(after.name, 10)
        << pad_to_width(before.origin == Origin::unused ? std::string(origin_name(Origin::unused)) : num(before.value, 6), 16)
        << pad_to_width(after.origin == Origin::unused ? std::string(origin_name(Origin::unused))
                                                       : value_with_error(after, unit, 22),
                        44);
    // The change is relative to the staged value, so it needs a nonzero start and a constant used
    // in both stages. Going from 0.40 to 0.42 gives 0.42/0.40 − 1 = 0.05, printed as a rise of 5
    // %.
    if (before.value != 0.0 && before.origin != Origin::unused && after.origin != Origin::unused) {
      const double change = after.value / before.value - 1.0;
      // Only the plus sign is added by hand; a negative number brings its own minus.
      out << (change >= 0.0 ? "+" : "") << num(100.0 * change, 2) << " %";
    }
    out << "\n";
  }
  // The reason the solver stopped is shown only when it did not converge, and the test is on the
  // status text itself, not on the `converged` flag.
  if (joint.status != "converged") out << "  (" << joint.status << ")\n";
  out << "\n";
}

// One row per load mode. The heading and the footnote take the data span and the scan from the
// first verdict, so these must be the same for all modes.
void print_stability(std::ostringstream& out, const FitResult& result) {
  if (result.stability.empty()) return;
  const auto& first = result.stability.front();
  out << "Stability of the long-term material (" << STABILITY_CRITERION << "), every mode checked over ";
  // Both limits equal to 1 mean that the tests span no range of stretch, so a single point is
  // named instead of a range.
  if (first.checked_lower == 1.0 && first.checked_upper == 1.0)
    out << "λ = 1 (the data stay at small strain):\n";
  else
    out << "the data's span λ = " << num(first.checked_lower, 4) << "–" << num(first.checked_upper, 4) << ":\n";
  out << "  " << pad_to_width("mode", 13) << pad_to_width("data", 6) << pad_to_width("stable range found", 22) << "verdict\n";
  for (const auto& v : result.stability) {
    std::string range;
    // Without stability at λ = 1 there is no range around the reference state to quote. Otherwise
    // an asterisk marks a limit where the scan ended rather than the material.
    if (!v.range.stable_at_reference)
      range = "none";
    else
      range = num(v.range.lower, 4) + (v.range.lower_is_scan_end ? "*" : "") + "–" + num(v.range.upper, 4) +
              (v.range.upper_is_scan_end ? "*" : "");
    // Instability is approached outwards from λ = 1, so a limit of 1.4 reads "beyond λ = 1.4" and
    // one of 0.8 "below λ = 0.8".
    auto at = [](double stretch) { return (stretch >= 1.0 ? "beyond λ = " : "below λ = ") + num(stretch, 4); };
    // The tests run from the gravest case down and the first match wins: unstable inside the data,
    // path lost, unstable only outside the data. The first two report lost_at, the last
    // outside_lost_at.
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

}  // namespace

// "stress in MPa, time in s ([units] of fit.toml)", each unit with where it
// came from; one nobody declared is the data's own.
std::string units_text(const FitInput& input) {
  const Units& u = input.units;
  struct Part {
    std::string text, origin;
  };
  // An empty origin marks a unit that nobody declared; the loop below uses it to decide on the
  // closing advice.
  std::vector<Part> parts{u.stress.empty() ? Part{"stresses in the stress unit of the data", ""}
                                           : Part{"stress in " + u.stress, input.stress_unit_origin}};
  // Time is mentioned when a curve depends on it or when its unit was declared anyway, so purely
  // hyperelastic data without a time unit do not prompt for one.
  if (has_times(input) || !u.time.empty())
    parts.push_back(u.time.empty() ? Part{"times in the time unit of the data", ""}
                                   : Part{"time in " + u.time, input.time_unit_origin});
  std::string text;
  bool undeclared = false;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    text += (k ? ", " : "") + parts[k].text;
    // One undeclared part is enough for the advice, which is added once after all the parts.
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
  // With nothing held there is only one optimum, so the comparison of the two fits below is
  // skipped.
  if (!stable.constrained) {
    out << "  the unconstrained optimum is stable there already: nothing held (RMS residual "
        << num(stable.rms_unconstrained, 4) << ")\n\n";
    return;
  }
  out << "  unconstrained optimum:";
  // The names cover the whole layout, but the loop stops at the hyperelastic constants, which fill
  // its first slots.
  const auto names = constant_names(FIT_LAYOUT);
  for (std::size_t k = 0; k < stable.unconstrained.size(); ++k)
    out << " " << names[k] << " = " << num(stable.unconstrained[k], 6);
  // One unit closes the whole list, because all the constants in it are stresses.
  out << (unit.empty() ? "" : " " + unit) << "\n";
  // The misfit ratio is the stable RMS over the unconstrained one: 0.03 against 0.02 gives 1.5, so
  // holding the constants stable made the misfit half as large again.
  out << "  RMS residual " << num(stable.rms_unconstrained, 4) << " unconstrained, " << num(stable.rms_stable, 4)
      << " held stable: misfit ratio " << num(stable.misfit_ratio(), 4) << "\n";
  // The verdict and the margin come from different checks: `achieved` from the stability scan, the
  // margin from the penalty's grid.
  out << "  " << (stable.achieved ? "stable" : "NOT stable even so") << ": smallest Drucker margin over μ0 "
      << num(stable.margin, 3) << " on the grid (held above " << num(STABLE_MARGIN, 3) << ", penalty weight "
      << num(stable.weight, 3) << ")\n\n";
}

// The sections follow the stages of the fit, and optional ones appear only when their part of the
// result is present. The hyperelastic and viscous sections quote staged values, so they can differ
// from the constants at the end.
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
  // The first four slots are the hyperelastic constants, all stresses, so they share one unit.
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
  // The layout is chosen first and the heading names the constants from the number actually
  // written, so names and values stay in step.
  const Constants written = written_constants(result);
  out << "Constants" << (result.joint ? " of the joint refinement" : "") << " ("
      << constant_list(layout_for_count(static_cast<int>(written.size()))) << "):\n  ";
  for (std::size_t k = 0; k < written.size(); ++k) out << (k ? ", " : "") << format_number(written[k]);
  out << "\n";
  return out.str();
}

// The constants must directly follow the [material] line, because a TOML key belongs to the last
// table header above it; [units] therefore comes after them.
std::string material_toml_block(const FitInput& input, const MaterialRecord& material) {
  std::ostringstream out;
  out << "# Fitted by viscohyper fit to " << data_sources(input) << "\n"
      << "# " << units_comment(input) << "\n"
      << "[material]\n"
      << constants_toml(material);
  // The units as the case reader takes them, so that run and info state them.
  toml::table units;
  // An undeclared unit is left out rather than written as an empty string, and with neither
  // declared there is no [units] table.
  if (!input.units.stress.empty()) units.insert("stress", input.units.stress);
  if (!input.units.time.empty()) units.insert("time", input.units.time);
  if (!units.empty()) out << "[units]\n" << toml::toml_formatter(units, toml::format_flags::none) << "\n";
  return out.str();
}

// Decodes result.constants, so a joint refinement, when there is one, is what gets written.
std::string material_toml_block(const FitInput& input, const FitResult& result) {
  return material_toml_block(input, decode_constants(result.constants));
}

// Lines beginning with ** are comments in the deck, so the data sources and units travel with the
// card without affecting it.
std::string deck_fragment(const FitInput& input, const MaterialRecord& material) {
  return "** Fitted by viscohyper fit to " + data_sources(input) + "\n** " + units_comment(input) + "\n" +
         user_material_card(material, "@VISCOHYPER");
}

std::string deck_fragment(const FitInput& input, const FitResult& result) {
  return deck_fragment(input, decode_constants(result.constants));
}

// Only findings of kind `unstable` are named. An instability beyond the data has its own kind and
// does not appear here.
std::string unstable_fit_refusal(const FitInput& input, const FitResult& result) {
  std::string modes;
  for (const auto& finding : result.findings)
    if (finding.kind == FindingKind::unstable) modes += (modes.empty() ? "" : ", ") + finding.subject;
  // The message is prefixed with the fit case's name, except when the input came from the command
  // line and there is no file to point to.
  const std::string where = input.source == COMMAND_LINE_SOURCE ? "" : input.source + ": ";
  return where + "the fitted constants are unstable in " + modes +
         " loading inside the data's stretch span (see the report); no constants written: add data of that "
         "mode, or give --allow-unstable to write them anyway";
}

}  // namespace viscohyper::driver
