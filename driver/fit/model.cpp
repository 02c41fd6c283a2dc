#include "fit/model.hpp"

#include <algorithm>
#include <cmath>

namespace viscohyper::driver {
namespace {

// Largest change of ln λ in one increment of a quasi-static path: Newton on
// the exact tangent converges from there in a few iterations.
constexpr double MAX_LOG_STRETCH_INCREMENT = 0.1;
// Increment time of quasi-static paths: long enough that any branch of a
// material with g ≠ 0 relaxes completely within it (x = dtime/τ ≫ 745).
constexpr double QUASI_STATIC_DTIME = 1e100;

}  // namespace

double bulk_from_poisson(double poisson, double shear_modulus) {
  return 2.0 * shear_modulus * (1.0 + poisson) / (3.0 * (1.0 - 2.0 * poisson));
}

Material hyperelastic_material(const HyperelasticConstants& w, double bulk) {
  Material material;
  material.constants = {w[0], w[1], w[2], w[3], 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, bulk};
  return material;
}

std::vector<double> simulate_stretches(const UmatLibrary& library, const Material& material, Mode mode,
                                       const std::vector<double>& stretches) {
  Case c;
  c.source = "<fit>";
  c.material = material;
  double previous = 1.0;
  for (const double stretch : stretches) {
    Step step;
    step.mode = mode;
    step.target = stretch;
    step.increments = std::max(1, static_cast<int>(std::ceil(std::abs(std::log(stretch / previous)) /
                                                              MAX_LOG_STRETCH_INCREMENT)));
    step.time = QUASI_STATIC_DTIME * step.increments;
    c.steps.push_back(step);
    previous = stretch;
  }
  const History history = simulate(library, c);
  std::vector<double> stress;
  stress.reserve(stretches.size());
  for (const auto& record : history.steps) stress.push_back(history.samples[record.last_sample].nominal_11);
  return stress;
}

Case relaxation_case(const TestCurve& curve, const Material& material, std::vector<int>* step_of_point) {
  const Relaxation& test = curve.relaxation;
  Case c;
  c.source = curve.source;
  c.material = material;
  const Mode mode = loading_mode(test.loading);
  auto add = [&](double target, double time, int increments) {
    Step step;
    step.mode = mode;
    step.target = target;
    step.time = time;
    step.increments = increments;
    c.steps.push_back(step);
  };
  if (step_of_point) step_of_point->clear();
  double t = 0.0;
  for (const auto& point : curve.points) {
    if (point.x > t && t < test.ramp_time) {
      const double end = std::min(point.x, test.ramp_time);
      const int increments =
          std::max(1, static_cast<int>(std::ceil((end - t) / test.ramp_time * RELAXATION_RAMP_INCREMENTS)));
      add(1.0 + (test.stretch - 1.0) * end / test.ramp_time, end - t, increments);
      t = end;
    }
    if (point.x > t) {
      add(test.stretch, point.x - t, 1);
      t = point.x;
    }
    // t = 0 is the initial state (-1); every later time ends the last step added.
    if (step_of_point) step_of_point->push_back(point.x > 0.0 ? static_cast<int>(c.steps.size()) - 1 : -1);
  }
  return c;
}

std::vector<double> simulate_relaxation(const UmatLibrary& library, const Material& material, const TestCurve& curve) {
  std::vector<int> step_of_point;
  const Case c = relaxation_case(curve, material, &step_of_point);
  const History history = simulate(library, c);
  std::vector<double> stress;
  stress.reserve(curve.points.size());
  for (const int step : step_of_point)
    stress.push_back(history.samples[step < 0 ? 0 : history.steps[static_cast<std::size_t>(step)].last_sample].nominal_11);
  return stress;
}

std::vector<double> simulate_curve(const UmatLibrary& library, const Material& material, const TestCurve& curve) {
  if (!curve.quasi_static()) return simulate_relaxation(library, material, curve);
  std::vector<double> stretches;
  stretches.reserve(curve.points.size());
  for (const auto& point : curve.points) stretches.push_back(point.x);
  return simulate_stretches(library, material, loading_mode(curve.kind), stretches);
}

}  // namespace viscohyper::driver
