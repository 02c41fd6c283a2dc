/*
 * Turns the facts of a run into one block of text, written top to bottom into a single stream. It
 * opens with the case and its material, then gives a table of steps, the peak, the holds and the
 * end point, and closes with cycles, Newton counts, energy, the predictor comparison and the run
 * time. Nothing is simulated here: the values come from the report, and only percentages, sums and
 * ratios are worked out on the way. Sections whose facts are absent are left out, so the length
 * follows the run.
 */
#include "run/run_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "common/error.hpp"
#include "common/text.hpp"
#include "host/stability.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

std::string num(double value, int digits = 4) { return format_significant(value, digits); }

// Newton meets a stress target to 10⁻¹⁰ of the stress scale: what is left
// of a zero target is rounding, and reads as 0.
constexpr double DISPLAYED_AS_ZERO = 1e-9;

// "time [s]", or "time" when the unit is not declared (a column head).
std::string head(const std::string& name, const std::string& unit) {
  return unit.empty() ? name : name + " [" + unit + "]";
}

// The mean shows the usual cost and the maximum the worst increment: 6 calls over 3 increments
// with at most 3 reads "2.0 (max 3)". A step without increments reads "0.0 (max 0)", as the mean
// guards against dividing by zero.
std::string calls_per_increment(const NewtonCounts& n) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (max %d)", n.mean(), n.most);
  return text;
}

}  // namespace

std::string format_run_summary(const RunReport& r) {
  const std::string& su = r.units.stress;
  const std::string& tu = r.units.time;
  // The threshold follows the stress scale, so it works in whatever unit the case uses: at a scale
  // of 2, magnitudes below 2e-9 print as 0. It is ten times the Newton tolerance, which leaves
  // room for the residue of a converged target.
  const auto clean = [&](double value) { return std::abs(value) < DISPLAYED_AS_ZERO * r.stress_scale ? 0.0 : value; };
  const auto stress = [&](double value) { return with_unit(num(clean(value)), su); };
  const auto time = [&](double value) { return with_unit(num(value), tu); };
  std::ostringstream out;

  out << r.title << "\n";
  out << "  material  " << r.material_origin << "\n";
  // The remark on branches appears only when at least one is inactive, to tell the reader that the
  // sum does not run over all of them.
  out << "            μ0 = " << stress(r.initial_shear_modulus) << ", K = " << stress(r.bulk_modulus)
      << ", instantaneous/long-term modulus 1 + Σg = " << num(r.instantaneous_factor)
      << (std::ranges::all_of(r.active_branches, [](bool active) { return active; }) ? "" : " (branches with τ > 0)") << "\n";
  if (!r.load_path_origin.empty()) out << "  steps     " << r.load_path_origin << "\n";
  if (const std::string t = describe_temperatures(r); !t.empty()) out << "  T         " << t << "\n";
  // One missing unit is enough for the reminder, since the numbers below then print without it.
  if (su.empty() || tu.empty())
    out << "  units     " << units_statement(r.units) << " (declare them in [units])\n";
  for (const std::string& note : r.notes) out << "  note      " << note << "\n";
  for (const std::string& warning : r.warnings) out << "  warning   " << warning << "\n";
  out << "  library   " << r.library.string() << "\n\n";

  // The column fits its widest entry: " (hold)" takes 7 columns and the gap 2, hence 9, or 2 for
  // the gap alone. "λ = 1.5" is 7 columns wide and needs 16 as a hold. Width is measured as
  // displayed because λ takes more than one byte.
  std::size_t target_width = 8;
  for (const StepFacts& step : r.steps)
    target_width = std::max(target_width, display_width(step.target) + (step.hold ? 9 : 2));
  // Built ahead of the table because the rows below pad their peak column to the width of this
  // heading; the two must use the same formula to stay aligned.
  const std::string peak_head = head("peak " + r.stress_symbol, su), end_head = head("end " + r.stress_symbol, su);
  out << "  step  " << pad_to_width("mode", 14) << pad_to_width("target", target_width)
      << pad_to_width(head("time", tu), 12) << pad_to_width("increments", 12)
      << pad_to_width("iterations/increment", 22) << pad_to_width(peak_head, std::max<std::size_t>(12, display_width(peak_head) + 2))
      << end_head << "\n";
  for (const StepFacts& step : r.steps) {
    std::string increments = std::to_string(step.step.increments) + (step.step.spacing == Spacing::log ? " log" : "");
    // The second number appears only when cut-backs changed the count: 20 declared and 23
    // converged reads "20 → 23".
    if (step.increments != step.step.increments) increments += " → " + std::to_string(step.increments);
    char number[16];
    std::snprintf(number, sizeof number, "%4d  ", step.number);
    out << "  " << number << pad_to_width(std::string(mode_name(step.step.mode)), 14)
        << pad_to_width(step.target + (step.hold ? " (hold)" : ""), target_width) << pad_to_width(num(step.step.time), 12)
        << pad_to_width(increments, 12) << pad_to_width(calls_per_increment(step.newton), 22)
        << pad_to_width(num(clean(step.peak.stress)), std::max<std::size_t>(12, display_width(peak_head) + 2))
        << num(clean(step.end.stress)) << "\n";
  }
  out << "\n";

  out << "  peak " << r.stress_name << "   " << stress(r.peak.stress) << " at t = " << time(r.peak.time) << " ("
      << r.deformation_symbol << " = " << num(r.peak.deformation) << ")\n";
  for (const StepFacts& step : r.steps) {
    // Steps that hold nothing have no line here; the table already covers them.
    if (!step.hold_facts) continue;
    const HoldFacts& h = *step.hold_facts;
    out << "  step " << step.number << " hold: ";
    if (h.holds_stress) {
      char change[32];
      // The plus sign is forced so that the direction of the change is visible. The end values get
      // five digits, as a creep strain can be small beside the deformation itself.
      std::snprintf(change, sizeof change, "%+.4g", h.creep);
      out << r.deformation_symbol << (h.recovery ? " recovered " : " crept ") << num(h.start.deformation, 5) << " → "
          << num(h.end.deformation, 5) << " (" << change << ") over " << time(step.step.time) << " at "
          << with_unit(step.target, su) << "\n";
    } else {
      // The unit follows the second stress only, since both share it. The start is cleaned as
      // well, so a hold that begins at a rounded zero reads as 0.
      out << r.stress_symbol << " relaxed " << num(clean(h.start.stress)) << " → " << stress(h.end.stress) << " over "
          << time(step.step.time);
      // Stored as a fraction and shown in percent: 0.25 becomes 25. Absent when the hold started
      // at zero stress.
      if (h.relaxed_fraction) out << ", relaxed fraction " << num(100.0 * *h.relaxed_fraction, 3) << " %";
      out << "\n";
    }
  }
  out << "  end of run: " << r.stress_symbol << " = " << stress(r.end.stress) << " at " << r.deformation_symbol
      << " = " << num(r.end.deformation) << ", t = " << time(r.end.time) << "\n\n";

  if (!r.cycles.empty()) {
    // The heading can carry one expression only. It starts with that of the first cycle and falls
    // back to the general tensor form as soon as a cycle's mode calls for another.
    std::string expression = cycle_work_expression(r.cycles.front().mode);
    for (const CycleFacts& cycle : r.cycles)
      if (cycle_work_expression(cycle.mode) != expression) expression = "∮ S:dE";
    out << "  energy dissipated per cycle, " << expression << " per unit reference volume:\n";
    out << "    cycle  steps  " << pad_to_width(r.deformation_symbol + " range", 16) << pad_to_width(head("period", tu), 14)
        << head("dissipated", su) << "\n";
    for (const CycleFacts& cycle : r.cycles) {
      char number[16];
      std::snprintf(number, sizeof number, "%5d  ", cycle.number);
      out << "    " << number
          << pad_to_width(std::to_string(cycle.first_step) + "–" + std::to_string(cycle.last_step), 7)
          << pad_to_width(num(cycle.deformation_low) + " – " + num(cycle.deformation_high), 16)
          << pad_to_width(num(cycle.period()), 14) << num(cycle.dissipated) << "\n";
    }
    out << "\n";
  }

  // Without a converged increment there are no counts to tell, and the whole paragraph is dropped.
  if (r.newton.increments > 0) {
    char line[200];
    // Tested before the equal-counts case, which such a run can also satisfy: one call in each
    // increment makes fewest and most the same, and the reader would miss why.
    if (r.every_component_prescribed) {
      std::snprintf(line, sizeof line,
                    "  Newton: none needed, every component prescribed: one umat_ call per increment%s over %zu "
                    "increments\n",
                    r.linear_predictor ? " besides the predictor calls" : "", r.newton.increments);
    } else if (r.newton.fewest == r.newton.most) {
      // The buffer bounds the text: snprintf cuts whatever does not fit, so longer wording here
      // needs a larger array.
      std::snprintf(line, sizeof line, "  Newton: %d umat_ calls per increment over %zu increments, %d cut-back%s\n",
                    r.newton.most, r.newton.increments, r.cutbacks, r.cutbacks == 1 ? "" : "s");
    } else {
      std::snprintf(line, sizeof line,
                    "  Newton: %d–%d umat_ calls per increment (mean %.2f) over %zu increments, %d cut-back%s\n",
                    r.newton.fewest, r.newton.most, r.newton.mean(), r.newton.increments, r.cutbacks,
                    r.cutbacks == 1 ? "" : "s");
    }
    out << line;
    // A single residual shows no convergence, so the sequence is printed from two calls upwards.
    if (r.hardest && r.hardest->residuals.size() > 1) {
      out << "          residuals of the hardest increment (step " << r.hardest->step << ", t = " << time(r.hardest->time)
          << "):";
      for (std::size_t n = 0; n < r.hardest->residuals.size(); ++n) {
        char residual[32];
        std::snprintf(residual, sizeof residual, "%.1e", r.hardest->residuals[n]);
        out << (n ? " → " : " ") << residual;
      }
      out << (su.empty() ? "" : " " + su) << "\n";
    }
  }
  // These are part of the cut-backs in the total, not in addition to it.
  if (r.pnewdt_cutbacks > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "          %d of the cut-backs asked for by umat_ through PNEWDT < 1\n",
                  r.pnewdt_cutbacks);
    out << line;
  }
  if (r.energy) {
    const EnergyBalance& e = *r.energy;
    // Six digits instead of four, because the reader compares two sums that should nearly agree.
    const auto energy = [&](double x) { return with_unit(format_significant(x, 6), su); };
    out << "  energy per unit reference volume: work ∫S:dE " << energy(e.work) << ", SSE + SCD = "
        << format_significant(e.stored, 6) << " + " << format_significant(e.dissipated, 6) << " = "
        << energy(e.stored + e.dissipated) << "\n";
    char line[160];
    // The imbalance is set against the largest work along the run, not the final one, which can be
    // near zero after a closed cycle. An imbalance of 2e-6 with a peak of 4 reads as 5.0e-07; a
    // run that did no work reads as 0.
    std::snprintf(line, sizeof line, "          balance: SSE + SCD − work = %.1e, %.1e of the largest work\n",
                  e.imbalance(), e.peak_work > 0.0 ? std::abs(e.imbalance()) / e.peak_work : 0.0);
    out << line;
  }
  if (r.linear_predictor) {
    const PredictorFacts& p = *r.linear_predictor;
    out << "  linear predictor: " << p.increments << " of " << r.newton.increments
        << " increments began with an ielas = 1 call at their start strain,\n"
        << "          whose tangent set the first update ("
        << (p.when == LinearPredictor::step_start ? "the first increment of each step whose strains change"
                                                  : "every increment")
        << ")\n";
    // The comparison run left either its counts or the reason it stopped. With neither, this part
    // stays silent.
    if (p.without) {
      const NewtonCounts& n = *p.without;
      char calls[64];
      // Equal bounds collapse to one number, so a constant count reads "3 umat_ calls" and not
      // "3–3 umat_ calls".
      if (n.fewest == n.most)
        std::snprintf(calls, sizeof calls, "%d umat_ call%s", n.most, n.most == 1 ? "" : "s");
      else
        std::snprintf(calls, sizeof calls, "%d–%d umat_ calls", n.fewest, n.most);
      char line[200];
      std::snprintf(line, sizeof line, "          without it: %s per increment (mean %.2f) over %zu increments, %d cut-back%s\n",
                    calls, n.mean(), n.increments, p.without_cutbacks, p.without_cutbacks == 1 ? "" : "s");
      out << line;
    } else if (!p.without_stopped.empty()) {
      out << "          without it the run stops: " << p.without_stopped << "\n";
    }
  }
  char timing[64];
  std::snprintf(timing, sizeof timing, "  run time %.3f s\n", r.seconds);
  out << timing;
  return out.str();
}

}  // namespace viscohyper::driver
