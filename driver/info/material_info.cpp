/*
 * Works out what a case's constants mean and prints it. material_report gathers the facts in one
 * pass: elastic moduli, relaxation spectrum, relaxation function, shifted spectra and a stability
 * warning. format_material_info then only lays out that report as text, section by section, so a
 * new figure belongs in the report first, where the JSON writer can use it too. The stability
 * ranges are computed by the caller and passed in.
 */
#include "info/material_info.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/error.hpp"
#include "common/text.hpp"
#include "material/law.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

std::string num(double value, int digits = 4) { return format_significant(value, digits); }


// A limit found inside the scan is strict, while a scan end is inclusive and starred, since
// stability was not lost there. A lower limit of 0.5 with a scan end at 3 reads 0.5 < λ ≤ 3*.
// Without stability at λ = 1 there is no range to print, so that case returns first.
std::string range_text(const StretchRange& r) {
  if (!r.stable_at_reference) return "unstable at λ = 1";
  const std::string lower = r.lower_is_scan_end ? num(r.lower) + "*" : num(r.lower);
  const std::string upper = r.upper_is_scan_end ? num(r.upper) + "*" : num(r.upper);
  std::string text = lower + (r.lower_is_scan_end ? " ≤ λ " : " < λ ") + (r.upper_is_scan_end ? "≤ " : "< ") + upper;
  if (r.lower_lost || r.upper_lost) text += " †";
  return text;
}

}  // namespace

MaterialReport material_report(const Case& c, const std::vector<ModeStability>& stability,
                               const std::vector<double>& temperatures) {
  const auto& k = c.material.constants;
  MaterialReport r;
  // Assigns only the CaseFacts part of r. It has to come first, because the lines below read
  // r.material and append to r.warnings.
  static_cast<CaseFacts&>(r) = case_facts(c);
  const SmallStrainModuli facts = small_strain_moduli(r.material);
  r.poisson_ratio = facts.poisson;
  r.young_modulus = facts.young;
  for (std::size_t n = 0; n < r.material.branches.size(); ++n) {
    const Branch& b = r.material.branches[n];
    // Branches are numbered from 1. With an instantaneous factor of 2, an active branch with g =
    // 0.5 gets 0.25; an inactive one gets 0, so it adds nothing to the instantaneous series.
    r.spectrum.push_back(
        {static_cast<int>(n) + 1, b.g, b.tau, facts.active[n] ? b.g / facts.instantaneous_factor : 0.0, facts.active[n]});
  }
  // Sample times are 0, each positive relaxation time and ten times the longest: 0.1, 1 and an off
  // branch give 0, 0.1, 1, 10. Starting with 0 also keeps the list non-empty for max_element when
  // every branch is off.
  std::vector<double> times{0.0};
  for (const Branch& b : r.material.branches)
    if (b.tau > 0.0) times.push_back(b.tau);
  const double longest = *std::max_element(times.begin(), times.end());
  if (longest > 0.0) times.push_back(10.0 * longest);
  std::sort(times.begin(), times.end());
  // unique drops only neighbouring equals, so the sort must come before it. Two branches with the
  // same relaxation time then share one sample.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (const double t : times) r.relaxation.push_back({t, relaxation_modulus_ratio(r.material, t)});
  r.stability = stability;
  const MaterialRecord record = decode_constants(k);
  r.shift = record.shift;
  for (const double temperature : temperatures) {
    const MaterialRecord shifted = at_temperature(record, temperature);
    // Positional initialisation: the order must match the fields of TemperatureFacts. The two
    // empty lists are filled just below.
    TemperatureFacts t{temperature, log10_shift_factor(record.shift, temperature), is_glassy(record.shift, temperature),
                       {}, {}};
    for (const Branch& b : shifted.branches) t.tau.push_back(b.tau);
    // Evaluated at the unshifted sample times, so that one column compares the same instant across
    // all temperatures.
    for (const RelaxationPoint& p : r.relaxation) t.relaxation_ratio.push_back(relaxation_modulus_ratio(shifted, p.time));
    r.temperatures.push_back(std::move(t));
  }
  // Looks only at the long-term ranges, cut to the stretches the steps reach. The message is
  // appended, so it follows warnings already in the report.
  const ReachedStretches reached = reached_by_steps(c.steps);
  if (const auto unstable =
          stability_messages(long_term_stability_within(stability, reached),
                             "inside the stretches the case's steps ask for (" + describe(reached) + ")")
              .unstable)
    r.warnings.push_back(*unstable);
  return r;
}

std::string format_material_info(const MaterialReport& r) {
  const auto& k = r.constants;
  const std::string& su = r.units.stress;
  const std::string& tu = r.units.time;
  const auto stress = [&](double value) { return with_unit(num(value), su); };
  const double mu0 = r.initial_shear_modulus;
  std::ostringstream out;

  out << r.title << "\n  constants: " << r.material_origin << "\n";
  if (!r.load_path_origin.empty()) out << "  steps: " << r.load_path_origin << "\n";
  // Printed when either unit is missing; with both declared, the units next to the values say
  // enough.
  if (su.empty() || tu.empty())
    out << "  units: " << units_statement(r.units) << " (declare them in [units])\n";
  out << "\n";
  // The eleven constants in words an analyst reads them in; the general
  // layout's from the description's table.
  const char* const classic_meanings[CLASSIC_CONSTANT_COUNT] = {
      "W1 = w1_0 + w1_1 (Ī1 − 3) + w1_2 (Ī1 − 3)²: constant term",
      "coefficient of (Ī1 − 3) in W1",
      "coefficient of (Ī1 − 3)² in W1",
      "W2 = ∂W/∂Ī2, a constant",
      "relative modulus of viscous branch 1",
      "relative modulus of viscous branch 2",
      "relative modulus of viscous branch 3",
      "relaxation time of branch 1",
      "relaxation time of branch 2",
      "relaxation time of branch 3",
      "bulk modulus K: p = (K/2)(J − 1/J)",
  };
  // The count alone decides the layout. In the classic one, classic_meanings is indexed by slot,
  // so its order must stay that of the constants.
  const ConstantLayout layout = layout_for_count(static_cast<int>(k.size()));
  out << "  slot  name  value           meaning\n";
  for (int n = 0; n < layout.count(); ++n) {
    const ConstantEntry entry = constant_entry(layout, n);
    const UnitKind unit = constant_unit(layout, n, r.material.shift.kind);
    // A case declares no temperature unit; E_a/R of an Arrhenius shift is in kelvin.
    const bool kelvin = unit == UnitKind::temperature && n == GENERAL_C1;
    const std::string unit_text = unit == UnitKind::stress ? su : unit == UnitKind::time ? tu : kelvin ? "K" : "";
    // Twelve characters hold the longest 32-bit int, 11 with its sign, plus the terminator.
    char slot[12];
    std::snprintf(slot, sizeof slot, "%4d", n + 1);
    out << "  " << slot << "  " << pad_to_width(entry.name, 6)
        << pad_to_width(with_unit(num(k[static_cast<std::size_t>(n)], 6), unit_text), 15) << " "
        << (layout.layout == Layout::classic ? std::string(classic_meanings[n]) : std::string(entry.meaning))
        << "\n";  // a blank even after a value that fills the column
  }
  if (layout.layout == Layout::general) {
    const TemperatureShift& shift = r.material.shift;
    out << "\n  layout: general, " << layout.branches << (layout.branches == 1 ? " branch" : " branches")
        << ", temperature shift " << shift_kind_name(shift.kind);
    if (shift.kind == ShiftKind::wlf)
      out << ": log10 a_T = −C1 (T − T_ref)/(C2 + T − T_ref), T_ref = " << num(shift.reference, 6)
          << ", C1 = " << num(shift.c1, 6) << ", C2 = " << num(shift.c2, 6);
    if (shift.kind == ShiftKind::arrhenius)
      out << ": ln a_T = (E_a/R)(1/(T + c2) − 1/(T_ref + c2)), T_ref = " << num(shift.reference, 6)
          << ", E_a/R = " << num(shift.c1, 6) << " K, c2 = " << num(shift.c2, 6);
    out << "\n";
  }

  out << "\nSmall-strain elasticity\n";
  out << "  initial shear modulus      μ0 = 2(w1_0 + w2_0) = " << stress(mu0) << "\n";
  out << "  bulk modulus               K = " << stress(r.bulk_modulus) << "   (K/μ0 = " << num(r.bulk_modulus / mu0)
      << ")\n";
  // Six digits, because nearly incompressible materials crowd towards 0.5: K = 1000 and μ0 = 1
  // give 2998/6002 = 0.499500, and at K/μ0 = 100000 four digits would already show 0.5. The
  // modulus below is then 9000/3001 = 2.999, close to 3μ0.
  out << "  initial Poisson's ratio    ν0 = (3K − 2μ0)/(2(3K + μ0)) = " << num(r.poisson_ratio, 6) << "\n";
  out << "  initial Young's modulus    E0 = 9Kμ0/(3K + μ0) = " << stress(r.young_modulus) << "\n";

  out << "\nViscoelasticity: G(t) = G∞ (1 + Σ g_n exp(−t/τ_n)), g_n relative to the long-term modulus\n";
  out << "  long-term shear modulus    G∞ = μ0 = " << stress(mu0) << "\n";
  // The remark about τ > 0 appears only when some branch is off, since the sum then leaves out a
  // g_n that the table below still lists.
  out << "  instantaneous modulus      G0 = μ0 (1 + Σg) = " << stress(mu0 * r.instantaneous_factor)
      << "   (1 + Σg = " << num(r.instantaneous_factor)
      << (std::ranges::all_of(r.active_branches, [](bool active) { return active; }) ? "" : ", over the branches with τ > 0") << ")\n";
  out << "  relaxation spectrum\n    branch  g_n       " << pad_to_width(tu.empty() ? "τ_n" : "τ_n [" + tu + "]", 13)
      << "ḡ_n = g_n/(1 + Σg)\n";
  for (const SpectrumBranch& b : r.spectrum)
    out << "    " << b.branch << "       " << pad_to_width(num(b.g), 10) << pad_to_width(num(b.tau), 13)
        << (b.active ? num(b.g_instantaneous) : std::string("off (τ = 0)")) << "\n";
  out << "    (ḡ_n: the same series relative to the instantaneous modulus, as other codes write it)\n";
  out << "  G(t)/G∞:";
  for (const RelaxationPoint& p : r.relaxation) out << "  t = " << with_unit(num(p.time), tu) << ": " << num(p.ratio);
  out << "\n";

  if (!r.temperatures.empty()) {
    out << "\nAt temperatures: ";
    if (r.shift.kind == ShiftKind::none)
      out << "no temperature shift, a_T = 1 at every temperature\n";
    else
      out << shift_kind_name(r.shift.kind) << " shift about T_ref = " << num(r.shift.reference, 6) << " (c1 = "
          << num(r.shift.c1, 6) << ", c2 = " << num(r.shift.c2, 6) << "): every τ_n is a_T τ_n at T\n";
    out << "  (G(t)/G∞ at each temperature in the columns t = ...)\n";
    // Columns 12 wide, the last unpadded.
    const auto row = [&out](std::vector<std::string> cells, std::size_t first_width) {
      std::string line = "  " + pad_to_width(cells.front(), first_width);
      for (std::size_t k = 1; k < cells.size(); ++k) line += k + 1 < cells.size() ? pad_to_width(cells[k], 12) : cells[k];
      out << line << "\n";
    };
    // Header and rows must have the same cells in the same order: temperature, shift, one per
    // branch, one per sample time. Both branch lists stem from the same constants, which keeps the
    // columns aligned.
    std::vector<std::string> head{"T", "a_T"};
    for (std::size_t n = 0; n < r.spectrum.size(); ++n)
      head.push_back("τ_" + std::to_string(n + 1) + (tu.empty() ? "" : " [" + tu + "]"));
    for (const RelaxationPoint& p : r.relaxation) head.push_back("t = " + with_unit(num(p.time), tu));
    row(head, 10);
    for (const TemperatureFacts& t : r.temperatures) {
      std::vector<std::string> cells{num(t.temperature, 6), t.glassy ? "∞ (glassy)" : num(std::pow(10.0, t.log10_shift))};
      // Zero means off and infinity means glassy; both are turned into words or a symbol before
      // number formatting.
      for (const double tau : t.tau) cells.push_back(tau == 0.0 ? "off" : std::isinf(tau) ? "∞" : num(tau));
      for (const double ratio : t.relaxation_ratio) cells.push_back(num(ratio));
      row(cells, 10);
    }
  }

  out << "\nStability (" << STABILITY_CRITERION << " for every increment of the logarithmic principal strains, τ the\n"
         "Kirchhoff stress): stretch ranges around λ = 1, checked along the relaxed load path of each mode;\n"
         "instantaneous = with the viscous branches at full stiffness (1 + Σg).\n";
  out << "  " << pad_to_width("mode", 14) << pad_to_width("long-term", 26) << "instantaneous\n";
  // Gathered while the table is printed, so that each footnote below appears only if some range
  // carries its flag.
  bool scan_end = false, lost = false;
  for (const auto& s : r.stability) {
    out << "  " << pad_to_width(std::string(mode_name(s.mode)), 14) << pad_to_width(range_text(s.long_term), 26)
        << range_text(s.instantaneous) << "\n";
    for (const auto* range : {&s.long_term, &s.instantaneous}) {
      scan_end = scan_end || range->lower_is_scan_end || range->upper_is_scan_end;
      lost = lost || range->lower_lost || range->upper_lost;
    }
  }
  if (scan_end)
    out << "  * end of the scan (" << num(STABILITY_SCAN_MIN) << " ≤ λ ≤ " << num(STABILITY_SCAN_MAX)
        << ", widened to the stretches the case's steps ask for): stable at least that far\n";
  if (lost) out << "  † the load path could not be followed beyond this stretch\n";

  // The heading is skipped when there is nothing to list under it.
  if (!r.notes.empty() || !r.warnings.empty()) {
    out << "\nNotes\n";
    for (const auto& note : r.notes) out << "  - " << note << "\n";
    for (const auto& warning : r.warnings) out << "  - warning: " << warning << "\n";
  }
  return out.str();
}

// Passes no temperatures, so the section on them stays out of this text.
std::string material_info(const Case& c, const std::vector<ModeStability>& stability) {
  return format_material_info(material_report(c, stability));
}

}  // namespace viscohyper::driver
