/*
 * Turns a measured curve into a chain of quasi-static steps, each starting where the last one
 * ended, and reads the measured stresses back from the samples. Steps back to rest belong to no
 * point, so callers find a point's result through step_of_point.
 */
#include "fit/biaxial.hpp"

#include <algorithm>
#include <cmath>

namespace viscohyper::driver {
namespace {

// Increment time of the quasi-static paths: every branch relaxes within it.
constexpr double QUASI_STATIC_DTIME = 1e100;

// The time grows with the increments so that each one still lasts QUASI_STATIC_DTIME. A repeated
// point asks for 0 increments and gets one.
Step quasi_static_step(Mode mode, int increments) {
  Step step;
  step.mode = mode;
  step.increments = std::max(1, increments);
  step.time = QUASI_STATIC_DTIME * step.increments;
  return step;
}

// Rounds up to stay within the limit: a shear change of 0.6 at 0.25 gives 3 increments of 0.2.
int increments_for(double change, double largest) { return static_cast<int>(std::ceil(std::abs(change) / largest)); }

}  // namespace

Case biaxial_case(const TestCurve& curve, const Material& material, std::vector<int>& step_of_point) {
  Case c;
  c.source = curve.source;
  c.material = material;
  step_of_point.clear();
  double lambda_1 = 1.0, lambda_2 = 1.0;
  int path = 0;
  auto go_to = [&](double l1, double l2) {
    // The larger logarithmic change sets the increments for both directions; stretches must be
    // positive.
    const double change = std::max(std::abs(std::log(l1 / lambda_1)), std::abs(std::log(l2 / lambda_2)));
    Step step = quasi_static_step(Mode::mixed, increments_for(change, MAX_BIAXIAL_LOG_INCREMENT));
    step.control = {Control::strain, Control::strain, Control::stress, Control::strain, Control::strain, Control::strain};
    // Green–Lagrange strain: λ = 1.5 gives 0.625, which biaxial_stress turns back into 1.5.
    step.strain[0] = 0.5 * (l1 * l1 - 1.0);
    step.strain[1] = 0.5 * (l2 * l2 - 1.0);
    c.steps.push_back(step);
    lambda_1 = l1;
    lambda_2 = l2;
  };
  for (const DataPoint& p : curve.points) {
    if (p.path != path) {
      go_to(1.0, 1.0);
      path = p.path;
    }
    go_to(p.x, p.x2);
    // Two paths of two points each give steps 0, 1, 3 and 4; step 2 is the return to rest.
    step_of_point.push_back(static_cast<int>(c.steps.size()) - 1);
  }
  return c;
}

Case simple_shear_case(const TestCurve& curve, const Material& material, std::vector<int>& step_of_point) {
  Case c;
  c.source = curve.source;
  c.material = material;
  step_of_point.clear();
  double gamma = 0.0;
  for (const DataPoint& p : curve.points) {
    Step step = quasi_static_step(Mode::simple_shear, increments_for(p.x - gamma, MAX_SHEAR_INCREMENT));
    // The target is the total γ, not the change from the previous point.
    step.target = p.x;
    c.steps.push_back(step);
    gamma = p.x;
    step_of_point.push_back(static_cast<int>(c.steps.size()) - 1);
  }
  return c;
}

BiaxialStress biaxial_stress(const Sample& sample) {
  BiaxialStress out;
  out.lambda_1 = std::sqrt(1.0 + 2.0 * sample.strain[0]);
  out.lambda_2 = std::sqrt(1.0 + 2.0 * sample.strain[1]);
  out.p1 = out.lambda_1 * sample.stress[0];
  out.p2 = out.lambda_2 * sample.stress[1];
  return out;
}

double simple_shear_stress(const Sample& sample) { return sample.cauchy[3]; }

}  // namespace viscohyper::driver
