/*
 * Builds the text that explains a case's material constants: a table of them, small-strain
 * elasticity, the relaxation spectrum, stability ranges and closing notes. The sections are
 * appended in order to one stream, and the moduli computed at the top serve several of them.
 * Stability results are passed in ready-made and only formatted here. The constants are read by
 * fixed slot, so the list must have the layout that the table names.
 */
#include "report/material_info.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/error.hpp"

namespace viscohyper::driver {
namespace {

// The host has no mixed-pressure elements; above this K/μ0 a model is badly
// conditioned.
constexpr double STIFF_BULK_RATIO = 1e4;

std::string num(double value, int digits = 4) { return format_significant(value, digits); }


// An end set by the scan gets an asterisk and ≤, since the range may go on beyond it; other ends
// get a plain <. A lower end of 0.5 inside the scan and an upper end of 3 at its limit read "0.5 <
// λ ≤ 3*". One † covers a lost path at either end.
std::string range_text(const StretchRange& r) {
  if (!r.stable_at_reference) return "unstable at λ = 1";
  const std::string lower = r.lower_is_scan_end ? num(r.lower) + "*" : num(r.lower);
  const std::string upper = r.upper_is_scan_end ? num(r.upper) + "*" : num(r.upper);
  std::string text = lower + (r.lower_is_scan_end ? " ≤ λ " : " < λ ") + (r.upper_is_scan_end ? "≤ " : "< ") + upper;
  if (r.lower_lost || r.upper_lost) text += " †";
  return text;
}

}  // namespace

std::string material_info(const Case& c, const std::vector<ModeStability>& stability) {
  const auto& k = c.material.constants;
  const std::string& su = c.units.stress;
  const std::string& tu = c.units.time;
  const double mu0 = initial_shear_modulus(k);
  const double bulk = k[BULK];
  // Sums the three branches whatever their relaxation times, which agrees with the value of
  // G(t)/G∞ printed for t = 0.
  const double g_sum = k[G1] + k[G2] + k[G3];
  std::ostringstream out;

  out << c.title << "\n  constants: " << c.material_origin << "\n\n";
  struct Row {
    const char* name;
    std::string unit;
    const char* meaning;
  };
  // The rows must stay in slot order: the loop below pairs rows[n] with k[n], so a moved row would
  // label another constant's value.
  const Row rows[CONSTANT_COUNT] = {
      {"w1_0", su, "W1 = w1_0 + w1_1 (Ī1 − 3) + w1_2 (Ī1 − 3)²: constant term"},
      {"w1_1", su, "coefficient of (Ī1 − 3) in W1"},
      {"w1_2", su, "coefficient of (Ī1 − 3)² in W1"},
      {"w2_0", su, "W2 = ∂W/∂Ī2, a constant"},
      {"g1", "", "relative modulus of viscous branch 1"},
      {"g2", "", "relative modulus of viscous branch 2"},
      {"g3", "", "relative modulus of viscous branch 3"},
      {"tau1", tu, "relaxation time of branch 1"},
      {"tau2", tu, "relaxation time of branch 2"},
      {"tau3", tu, "relaxation time of branch 3"},
      {"bulk", su, "bulk modulus K: p = (K/2)(J − 1/J)"},
  };
  out << "  slot  name  value           meaning\n";
  for (int n = 0; n < CONSTANT_COUNT; ++n) {
    char slot[8];
    std::snprintf(slot, sizeof slot, "%4d", n + 1);
    out << "  " << slot << "  " << pad_to_width(rows[n].name, 6) << pad_to_width(num(k[n], 6) + " " + rows[n].unit, 16)
        << rows[n].meaning << "\n";
  }

  // With K = 1000 and μ0 = 1 this gives 2998/6002 ≈ 0.4995, and Young's modulus is 9000/3001 ≈
  // 2.999. Near incompressibility the ratio crowds towards 0.5, where the six digits printed below
  // still show the difference.
  const double poisson = (3.0 * bulk - 2.0 * mu0) / (2.0 * (3.0 * bulk + mu0));
  const double young = 9.0 * bulk * mu0 / (3.0 * bulk + mu0);
  out << "\nSmall-strain elasticity\n";
  out << "  initial shear modulus      μ0 = 2(w1_0 + w2_0) = " << num(mu0) << " " << su << "\n";
  out << "  bulk modulus               K = " << num(bulk) << " " << su << "   (K/μ0 = " << num(bulk / mu0) << ")\n";
  out << "  initial Poisson's ratio    ν0 = (3K − 2μ0)/(2(3K + μ0)) = " << num(poisson, 6) << "\n";
  out << "  initial Young's modulus    E0 = 9Kμ0/(3K + μ0) = " << num(young) << " " << su << "\n";

  out << "\nViscoelasticity: G(t) = G∞ (1 + Σ g_n exp(−t/τ_n)), g_n relative to the long-term modulus\n";
  out << "  long-term shear modulus    G∞ = μ0 = " << num(mu0) << " " << su << "\n";
  out << "  instantaneous modulus      G0 = μ0 (1 + Σg) = " << num(mu0 * (1.0 + g_sum)) << " " << su
      << "   (1 + Σg = " << num(1.0 + g_sum) << ")\n";
  out << "  relaxation spectrum\n    branch  g_n       τ_n [" << tu << "]     ḡ_n = g_n/(1 + Σg)\n";
  // Dividing by 1 + Σg changes the reference modulus: g of 0.5, 0.3 and 0.2 become 0.25, 0.15 and
  // 0.1.
  for (int n = 0; n < 3; ++n)
    out << "    " << n + 1 << "       " << pad_to_width(num(k[G1 + n]), 10) << pad_to_width(num(k[TAU1 + n]), 13)
        << num(k[G1 + n] / (1.0 + g_sum)) << "\n";
  out << "    (ḡ_n: the same series relative to the instantaneous modulus, as other codes write it)\n";
  // The sample times are 0, each positive relaxation time and ten times the longest, by which even
  // the slowest branch has decayed to exp(−10) ≈ 5e-5. Relaxation times 0.1, 10 and 10 give 0,
  // 0.1, 10 and 100. With none positive, t = 0 alone remains.
  std::vector<double> times{0.0};
  for (int n = 0; n < 3; ++n)
    if (k[TAU1 + n] > 0.0) times.push_back(k[TAU1 + n]);
  double longest = *std::max_element(times.begin(), times.end());
  if (longest > 0.0) times.push_back(10.0 * longest);
  std::sort(times.begin(), times.end());
  // unique drops only neighbouring duplicates, so the sort has to come first.
  times.erase(std::unique(times.begin(), times.end()), times.end());
  out << "  G(t)/G∞:";
  for (const double t : times) {
    // The 1 is the long-term part. A branch without a positive relaxation time counts in full at t
    // = 0 and not at all later, which also avoids dividing by zero. A single branch with g = 0.5
    // and τ = 10 gives 1 + 0.5/e ≈ 1.184 at t = 10.
    double ratio = 1.0;
    for (int n = 0; n < 3; ++n)
      ratio += k[TAU1 + n] > 0.0 ? k[G1 + n] * std::exp(-t / k[TAU1 + n]) : (t == 0.0 ? k[G1 + n] : 0.0);
    out << "  t = " << num(t) << " " << tu << ": " << num(ratio);
  }
  out << "\n";

  out << "\nStability: stretch ranges around λ = 1 in which the material is Drucker-stable, dτ:dε > 0 for every\n"
         "increment of the logarithmic principal strains (τ the Kirchhoff stress), checked along the relaxed load\n"
         "path of each mode; instantaneous = with the viscous branches at full stiffness (1 + Σg).\n";
  out << "  " << pad_to_width("mode", 14) << pad_to_width("long-term", 26) << "instantaneous\n";
  // Collected over both columns of every mode, so each footnote is printed at most once, below the
  // whole table.
  bool scan_end = false, lost = false;
  for (const auto& s : stability) {
    out << "  " << pad_to_width(std::string(mode_name(s.mode)), 14) << pad_to_width(range_text(s.long_term), 26)
        << range_text(s.instantaneous) << "\n";
    for (const auto* r : {&s.long_term, &s.instantaneous}) {
      scan_end = scan_end || r->lower_is_scan_end || r->upper_is_scan_end;
      lost = lost || r->lower_lost || r->upper_lost;
    }
  }
  if (scan_end)
    out << "  * end of the scan (" << num(STABILITY_SCAN_MIN) << " ≤ λ ≤ " << num(STABILITY_SCAN_MAX)
        << "): stable at least that far\n";
  if (lost) out << "  † the load path could not be followed beyond this stretch\n";

  std::vector<std::string> notes;
  // The negated comparison also catches a modulus that is not a number, which μ0 ≤ 0 would let
  // through. The next test asks for μ0 > 0 again, because the stiffness ratio has no meaning
  // otherwise.
  if (!(mu0 > 0.0)) notes.push_back("μ0 ≤ 0: the material has no shear stiffness at small strain");
  if (mu0 > 0.0 && bulk / mu0 > STIFF_BULK_RATIO)
    notes.push_back("K/μ0 = " + num(bulk / mu0) + " exceeds " + num(STIFF_BULK_RATIO) +
                    ": without mixed-pressure elements a model this incompressible is stiff and badly conditioned");
  for (int n = 0; n < 3; ++n)
    if (k[G1 + n] < 0.0) notes.push_back("g" + std::to_string(n + 1) + " < 0: branch softens instead of stiffens");
  if (!notes.empty()) {
    out << "\nNotes\n";
    for (const auto& note : notes) out << "  - " << note << "\n";
  }
  return out.str();
}

}  // namespace viscohyper::driver
