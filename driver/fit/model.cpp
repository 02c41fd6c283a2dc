/*
 * Predicts the numbers a test would give for a material, at the curve's own data points.
 * simulate_curve is the way in: a dynamic curve goes straight to the small-strain moduli, the
 * other kinds become a load case that simulate runs, and the sample closing a point's step
 * supplies its value. Data points, steps and response vectors therefore share one order, on which
 * the residuals depend. No state is kept between calls.
 */
#include "fit/model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "material/law.hpp"
#include "fit/biaxial.hpp"

namespace viscohyper::driver {
namespace {

// Largest change of ln λ in one increment of a quasi-static path: Newton on
// the exact tangent converges from there in a few iterations.
constexpr double MAX_LOG_STRETCH_INCREMENT = 0.1;
// Increment time of quasi-static paths: long enough that any branch of a
// material with g ≠ 0 relaxes completely within it (x = dtime/τ ≫ 745).
constexpr double QUASI_STATIC_DTIME = 1e100;

// Only a strictly larger |J − 1| replaces the record, so the earliest of equal extremes is kept. A
// path that keeps its volume leaves the defaults J = 1, λ = 1, t = 0.
void track_volume(const History& history, VolumeChange& volume) {
  for (const auto& sample : history.samples) {
    const VolumeChange here{sample.jacobian, sample.stretch, sample.time};
    if (here.size() > volume.size()) volume = here;
  }
}

// Each step starts where the one before ended, so the order of the stretches is part of the load
// path. They must be positive, for the logarithm of their ratio.
Case stretch_case(const Material& material, Mode mode, const std::vector<double>& stretches) {
  Case c;
  c.source = "<fit>";
  c.material = material;
  double previous = 1.0;
  for (const double stretch : stretches) {
    Step step;
    step.mode = mode;
    step.target = stretch;
    // From λ = 1 to 1.5, ln 1.5 = 0.405 spans 4.05 limits and takes 5 increments. A stretch equal
    // to the previous one still gets a step of one increment, which keeps steps and data points in
    // line.
    step.increments = std::max(1, static_cast<int>(std::ceil(std::abs(std::log(stretch / previous)) /
                                                              MAX_LOG_STRETCH_INCREMENT)));
    // Scaled by the count, so that an equal share of the step is QUASI_STATIC_DTIME however finely
    // it is divided.
    step.time = QUASI_STATIC_DTIME * step.increments;
    c.steps.push_back(step);
    previous = stretch;
  }
  return c;
}

}  // namespace

// Grows without bound as ν approaches 0.5, where the denominator vanishes: μ = 1 and ν = 0.49 give
// 2.98/0.06 ≈ 49.7.
double bulk_from_poisson(double poisson, double shear_modulus) {
  return 2.0 * shear_modulus * (1.0 + poisson) / (3.0 * (1.0 - 2.0 * poisson));
}

Material hyperelastic_material(const HyperelasticConstants& w, double bulk) {
  Material material;
  MaterialRecord record;
  record.hyperelastic = w;
  record.bulk = bulk;
  // g = 0 takes the branches out of the response; τ still has to be non-zero, since increment
  // times are divided by it.
  record.branches.assign(CLASSIC_BRANCHES, Branch{0.0, 1.0});
  material.constants = encode_constants(record, LayoutChoice::classic);
  return material;
}

std::vector<double> simulate_stretches(const UmatLibrary& library, const Material& material, Mode mode,
                                       const std::vector<double>& stretches) {
  const History history = simulate(library, stretch_case(material, mode, stretches));
  std::vector<double> stress;
  stress.reserve(stretches.size());
  for (const auto& record : history.steps) stress.push_back(history.samples[record.last_sample].nominal_11);
  return stress;
}

// Walks the points once, t being the time covered so far. Times must ascend: a point not later
// than t adds no step and is mapped to the last one.
Case ramp_hold_case(const TestCurve& curve, const Material& material, std::vector<int>* step_of_point) {
  const bool creep = curve.kind == TestKind::creep;
  const double ramp_time = curve.ramp_time();
  Case c;
  c.source = curve.source;
  c.material = material;
  const Mode mode = creep ? Mode::creep : loading_mode(curve.relaxation.loading);
  // The held value, and the value reached at time t of the ramp.
  const double held = creep ? curve.creep.stress : curve.relaxation.stretch;
  const double rest = creep ? 0.0 : 1.0;
  auto add = [&](double target, double time, int increments) {
    Step step;
    step.mode = mode;
    step.target = target;
    step.measure = StressMeasure::nominal;
    step.time = time;
    step.increments = increments;
    c.steps.push_back(step);
  };
  if (step_of_point) step_of_point->clear();
  double t = 0.0;
  for (const auto& point : curve.points) {
    // A point beyond an unfinished ramp first gets a step to the ramp's end, then a hold step.
    // With a ramp time of 2 and points at 1 and 5 the steps end at 1, 2 and 5, and the second
    // point maps to step index 2.
    if (point.x > t && t < ramp_time) {
      const double end = std::min(point.x, ramp_time);
      const int increments = std::max(1, static_cast<int>(std::ceil((end - t) / ramp_time * RAMP_INCREMENTS)));
      // At the ramp's end the held value itself is the target, so that rounding in the
      // interpolation cannot leave a small jump at the start of the hold.
      add(end == ramp_time ? held : rest + (held - rest) * end / ramp_time, end - t, increments);
      t = end;
    }
    if (point.x > t) {
      // Counted in decades from t: a hold from t = 2 to 20 takes 20 increments, and so does one
      // from 20 to 200.
      const int increments =
          std::max(1, static_cast<int>(std::ceil(HOLD_INCREMENTS_PER_DECADE * std::log10(point.x / t))));
      add(held, point.x - t, increments);
      t = point.x;
    }
    // t = 0 is the initial state (-1); every later time ends the last step added.
    if (step_of_point) step_of_point->push_back(point.x > 0.0 ? static_cast<int>(c.steps.size()) - 1 : -1);
  }
  return c;
}

std::complex<double> dynamic_modulus(const Constants& constants, DynamicModulus modulus, double frequency) {
  const double omega = 2.0 * std::numbers::pi * frequency;
  const MaterialRecord material = decode_constants(constants);
  return modulus == DynamicModulus::shear ? complex_shear_modulus(material, omega)
                                          : complex_tensile_modulus(material, omega);
}

CurveResponse simulate_curve(const UmatLibrary& library, const Material& material, const TestCurve& curve) {
  CurveResponse response;
  if (curve.kind == TestKind::dma) {
    for (const auto& point : curve.points) {
      const auto modulus = dynamic_modulus(material.constants, curve.modulus, point.x);
      response.values.push_back(modulus.real());
      response.loss.push_back(modulus.imag());
    }
    return response;
  }
  if (curve.kind == TestKind::biaxial || curve.kind == TestKind::simple_shear) {
    std::vector<int> step_of_point;
    const bool biaxial = curve.kind == TestKind::biaxial;
    const History history = simulate(library, biaxial ? biaxial_case(curve, material, step_of_point)
                                                      : simple_shear_case(curve, material, step_of_point));
    // The entries are used as indices as they stand; the −1 of ramp_hold_case is dealt with in the
    // ramp-and-hold branch alone.
    for (const int step : step_of_point) {
      const Sample& sample = history.samples[history.steps[static_cast<std::size_t>(step)].last_sample];
      if (biaxial) {
        const BiaxialStress stress = biaxial_stress(sample);
        response.values.push_back(stress.p1);
        response.values_2.push_back(stress.p2);
      } else {
        response.values.push_back(simple_shear_stress(sample));
      }
    }
    track_volume(history, response.volume);
    return response;
  }
  if (curve.quasi_static()) {
    std::vector<double> stretches;
    stretches.reserve(curve.points.size());
    for (const auto& point : curve.points) stretches.push_back(point.x);
    // Runs the case here instead of calling simulate_stretches, because the whole history is
    // needed for the volume change.
    const History history = simulate(library, stretch_case(material, loading_mode(curve.kind), stretches));
    for (const auto& record : history.steps) response.values.push_back(history.samples[record.last_sample].nominal_11);
    track_volume(history, response.volume);
    return response;
  }
  std::vector<int> step_of_point;
  const History history = simulate(library, ramp_hold_case(curve, material, &step_of_point));
  const bool creep = curve.kind == TestKind::creep;
  for (const int step : step_of_point) {
    // A step of −1 marks a point at t = 0, which reads the history's first sample.
    const Sample& sample = history.samples[step < 0 ? 0 : history.steps[static_cast<std::size_t>(step)].last_sample];
    response.values.push_back(creep ? sample.stretch : sample.nominal_11);
  }
  track_volume(history, response.volume);
  return response;
}

}  // namespace viscohyper::driver
