/*
 * Finds the closed load cycles in a run's history and integrates the stress work over each. The
 * search compares the controlled values at the start of a ramp with those at the end of the ramps
 * after it; a match fixes the sample range from which the deformation extremes and the work are
 * taken. Start and end values must list the same quantities in the same order, so ramps are
 * compared only under the same control.
 */
#include "report/cycles.hpp"

#include <algorithm>
#include <cmath>

namespace viscohyper::driver {
namespace {

// A cycle closes when the controlled quantities are back where it started,
// to the rounding of the targets read from the case.
constexpr double CYCLE_CLOSURE = 1e-9;

// What a step controls, where it starts and where it ends.
std::vector<double> controlled_start(const StepPath& path) {
  // In mixed mode each component gives its strain or its stress, whichever the step prescribes
  // there; controlled_end must choose in the same way.
  const Step& step = path.step;
  if (step.mode == Mode::strain) return {path.strain_start.begin(), path.strain_start.end()};
  if (step.mode == Mode::mixed) {
    std::vector<double> values;
    for (int m = 0; m < 6; ++m)
      values.push_back(step.control[m] == Control::strain ? path.strain_start[m] : path.stress_start[m]);
    return values;
  }
  return {path.start};
}

std::vector<double> controlled_end(const Step& step) {
  if (step.mode == Mode::strain) return {step.strain.begin(), step.strain.end()};
  if (step.mode == Mode::mixed) {
    std::vector<double> values;
    for (int m = 0; m < 6; ++m) values.push_back(step.control[m] == Control::strain ? step.strain[m] : step.stress[m]);
    return values;
  }
  return {step.target};
}

// Creep steps must also share the measure, and mixed steps the control of each component;
// otherwise returns_to would compare unlike quantities.
bool same_control(const Step& a, const Step& b) {
  return a.mode == b.mode && (a.mode != Mode::creep || a.measure == b.measure) &&
         (a.mode != Mode::mixed || a.control == b.control);
}

bool returns_to(const std::vector<double>& end, const std::vector<double>& start) {
  // The tolerance is relative above a magnitude of 1 and absolute below it: a start of 200 allows
  // 2e-7, a start of 0 allows 1e-9.
  for (std::size_t m = 0; m < start.size(); ++m)
    if (std::abs(end[m] - start[m]) > CYCLE_CLOSURE * std::max(1.0, std::abs(start[m]))) return false;
  return true;
}

}  // namespace

double stress_work(const History& history, std::size_t first, std::size_t last) {
  double work = 0.0;
  // Each term spans two neighbouring samples, so equal bounds give 0. A shear stress going from 1
  // to 3 while its strain grows by 0.1 adds 2 · 0.5 · 4 · 0.1 = 0.4.
  for (std::size_t i = first + 1; i <= last; ++i) {
    const Sample& a = history.samples[i - 1];
    const Sample& b = history.samples[i];
    for (int m = 0; m < 6; ++m)
      work += (is_shear(m) ? 2.0 : 1.0) * 0.5 * (a.stress[m] + b.stress[m]) * (b.strain[m] - a.strain[m]);
  }
  return work;
}


std::vector<CycleFacts> find_cycles(const History& history, const ResponseAxes& axes) {
  std::vector<CycleFacts> cycles;
  const auto& steps = history.steps;
  std::size_t k = 0;
  while (k < steps.size()) {
    if (steps[k].hold) {
      ++k;
      continue;
    }
    const std::vector<double> start = controlled_start(steps[k].path);
    // The search begins one step later, so a cycle has at least two ramps; a hold or a change of
    // control ends it.
    std::size_t j = k + 1;
    bool closed = false;
    for (; j < steps.size() && !steps[j].hold && same_control(steps[j].path.step, steps[k].path.step); ++j)
      if (returns_to(controlled_end(steps[j].path.step), start)) {
        closed = true;
        break;
      }
    // Without a return the next step is tried as the start. With ramps 0 to 1, 1 to 2 and 2 to 1,
    // the first is passed over and the other two form the cycle.
    if (!closed) {
      ++k;
      continue;
    }
    CycleFacts cycle;
    cycle.number = static_cast<int>(cycles.size()) + 1;
    cycle.mode = steps[k].path.step.mode;
    cycle.first_step = steps[k].path.number;
    cycle.last_step = steps[j].path.number;
    const std::size_t first = steps[k].first_sample, last = steps[j].last_sample;
    cycle.start_time = history.samples[first].time;
    cycle.end_time = history.samples[last].time;
    cycle.deformation_low = cycle.deformation_high = axes.x(history.samples[first]);
    for (std::size_t i = first; i <= last; ++i) {
      cycle.deformation_low = std::min(cycle.deformation_low, axes.x(history.samples[i]));
      cycle.deformation_high = std::max(cycle.deformation_high, axes.x(history.samples[i]));
    }
    cycle.dissipated = stress_work(history, first, last);
    cycles.push_back(cycle);
    // Resuming behind the closing step keeps two cycles from sharing a step.
    k = j + 1;
  }
  return cycles;
}

std::string cycle_work_expression(Mode mode) {
  switch (mode) {
    case Mode::uniaxial:
    case Mode::planar:
    case Mode::creep:
      return "∮ P11 dλ1";
    case Mode::simple_shear:
      return "∮ σ12 dγ12";
    default:
      return "∮ S:dE";
  }
}

}  // namespace viscohyper::driver
