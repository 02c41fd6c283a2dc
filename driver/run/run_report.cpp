/*
 * Reduces a simulation's history to the figures that describe the run. The case's stress and
 * deformation measures are chosen once and samples are read through them, so steps, cycles and the
 * whole run share the same axes. A step record marks a range of samples, from which the step's
 * peak, end point, call counts and hold behaviour are taken; the same helpers then go over the
 * whole history. Sample 0 is the starting state, so increments are counted from sample 1. The
 * energy balance, the hardest increment and the predictor comparison are filled in only where they
 * apply.
 */
#include "run/run_report.hpp"

#include <algorithm>
#include <cmath>


namespace viscohyper::driver {
namespace {

// Stresses Newton holds at a target agree with it to its tolerance, 10⁻¹⁰ of
// the stress scale: within 100 times that, later samples of a held stress
// are the same value, and the peak is the first sample to reach it.
constexpr double PEAK_TIE = 1e-8;

ResponsePoint point_of(const Sample& s, const ResponseAxes& axes) { return {s.time, axes.stress(s), axes.x(s)}; }

// The first sample of [first, last] whose stress magnitude reaches the
// largest one there, to the tie tolerance.
std::size_t peak_sample(const History& history, const ResponseAxes& axes, std::size_t first, std::size_t last,
                        double stress_scale) {
  // Two passes: the largest magnitude must be known before the first sample within the tie of it
  // can be found.
  double largest = 0.0;
  for (std::size_t i = first; i <= last; ++i) largest = std::max(largest, std::abs(axes.stress(history.samples[i])));
  // With a largest stress of 2.0 and a scale of 0.5 the tie is 2e-8. The scale keeps it above zero
  // where the stresses are only rounding, so the first sample is then the peak.
  const double tie = PEAK_TIE * std::max(largest, stress_scale);
  for (std::size_t i = first; i <= last; ++i)
    if (std::abs(axes.stress(history.samples[i])) >= largest - tie) return i;
  // Reached when no sample passes the comparison, as for an empty range or stresses that are NaN.
  return first;
}

// Both ends are included, and the range is cut at the end of the history. Iterations 2, 3 and 1
// give fewest 1, most 3, 6 calls and 3 increments.
NewtonCounts count_calls(const History& history, std::size_t first, std::size_t last) {
  NewtonCounts counts;
  for (std::size_t i = first; i <= last && i < history.samples.size(); ++i) {
    const int n = history.samples[i].iterations;
    // The first increment sets the minimum; the initial 0 would otherwise win each comparison.
    counts.fewest = counts.increments ? std::min(counts.fewest, n) : n;
    counts.most = std::max(counts.most, n);
    counts.calls += n;
    ++counts.increments;
  }
  return counts;
}

}  // namespace

// The history needs at least one sample, because the last index is taken as size() - 1.
RunReport run_report(const Case& c, const History& history, const RunFacts& facts) {
  const ResponseAxes axes = response_axes(c);
  const auto& k = c.material.constants;
  const double scale = stress_scale(k);
  RunReport report;
  static_cast<CaseFacts&>(report) = case_facts(c);
  report.stress_scale = scale;
  report.library = facts.library;
  report.seconds = facts.seconds;
  report.stress_name = axes.stress_name;
  report.stress_symbol = axes.stress_symbol;
  report.deformation_name = axes.x_name;
  report.deformation_symbol = axes.x_symbol;

  for (const StepRecord& record : history.steps) {
    StepFacts step;
    step.step = record.path.step;
    step.number = record.path.number;
    step.target = describe_target(record.path.step);
    step.hold = record.hold;
    const Sample& a = history.samples[record.first_sample];
    const Sample& b = history.samples[record.last_sample];
    step.start_time = a.time;
    step.end_time = b.time;
    // The first sample is the state the step starts from, so the difference of the indices is the
    // number of converged increments.
    step.increments = static_cast<int>(record.last_sample - record.first_sample);
    // A step declared with 20 increments that took 23 had 3 halvings. The floor of 0 covers a step
    // that ended with fewer than declared.
    step.cutbacks = std::max(0, step.increments - record.path.step.increments);
    // Starts one past the first sample, whose calls do not belong to this step.
    step.newton = count_calls(history, record.first_sample + 1, record.last_sample);
    // The starting state takes part here, unlike in the call count: a step that unloads has its
    // peak at its start.
    step.peak = point_of(history.samples[peak_sample(history, axes, record.first_sample, record.last_sample, scale)],
                         axes);
    step.end = point_of(b, axes);
    if (record.hold) {
      HoldFacts hold;
      hold.holds_stress = holds_stress(record.path.step);
      hold.start = point_of(a, axes);
      hold.end = step.end;
      if (hold.holds_stress) {
        hold.creep = hold.end.deformation - hold.start.deformation;
        hold.recovery = record.path.step.mode == Mode::creep && record.path.step.target == 0.0;
      } else if (hold.start.stress != 0.0) {
        // A stress falling from 2.0 to 1.5 gives 0.25. A hold that starts at zero stress has no
        // fraction, and the field stays empty.
        hold.relaxed_fraction = (hold.start.stress - hold.end.stress) / hold.start.stress;
      }
      step.hold_facts = hold;
    }
    report.steps.push_back(step);
  }
  report.cycles = find_cycles(history, axes);

  const std::size_t last = history.samples.size() - 1;
  report.peak = point_of(history.samples[peak_sample(history, axes, 0, last, scale)], axes);
  report.end = point_of(history.samples[last], axes);
  report.newton = count_calls(history, 1, last);
  report.cutbacks = history.cutbacks;
  report.pnewdt_cutbacks = history.pnewdt_cutbacks;
  if (history.convention == Convention::abaqus) {
    EnergyBalance energy;
    for (std::size_t i = 1; i <= last; ++i) {
      energy.work += stress_work(history, i - 1, i);
      // Unloading gives work back, so the final work can be small. Contributions of +3 and -2 end
      // at 1 but leave a peak of 3, a steadier scale for the imbalance.
      energy.peak_work = std::max(energy.peak_work, std::abs(energy.work));
    }
    energy.stored = history.samples[last].stored_energy;
    energy.dissipated = history.samples[last].dissipated_energy;
    report.energy = energy;
  }
  // No component stress-controlled in any step: one call per increment (two
  // where a predictor call opens it), and no iterations.
  report.every_component_prescribed =
      report.newton.increments > 0 && std::none_of(history.steps.begin(), history.steps.end(), [](const StepRecord& s) {
        const auto controlled = control_at(s.path, 1.0).stress_controlled;
        return std::find(controlled.begin(), controlled.end(), true) != controlled.end();
      });
  // Having an increment means sample 1 exists, so the search can start there. The strict
  // comparison keeps the earliest of equals.
  if (report.newton.increments > 0 && !report.every_component_prescribed) {
    // The first increment with the most calls.
    std::size_t hardest = 1;
    for (std::size_t i = 1; i <= last; ++i)
      if (history.samples[i].iterations > history.samples[hardest].iterations) hardest = i;
    const Sample& h = history.samples[hardest];
    report.hardest = HardestIncrement{h.step, h.time, {h.residual_history.begin(), h.residual_history.end()}};
  }
  if (facts.linear_predictor != LinearPredictor::off) {
    PredictorFacts predictor;
    predictor.when = facts.linear_predictor;
    predictor.increments = history.predictor_calls;
    // Null when the comparison run did not finish; the reason copied below then stands in for the
    // counts.
    if (facts.without_predictor) {
      const History& without = *facts.without_predictor;
      predictor.without = count_calls(without, 1, without.samples.size() - 1);
      predictor.without_cutbacks = without.cutbacks;
    }
    predictor.without_stopped = facts.without_predictor_stopped;
    report.linear_predictor = predictor;
  }
  return report;
}

}  // namespace viscohyper::driver
