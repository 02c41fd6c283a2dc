/*
 * Picks which stress is set against which deformation for a case. Shear is tried first, then an
 * all-volumetric case, and nominal stress against stretch is the fallback. Labels and sampling
 * functions are chosen together, so a caller can print and evaluate them without looking at the
 * mode.
 */
#include "report/response.hpp"

#include <algorithm>

namespace viscohyper::driver {
namespace {

// The one shear component (3, 4 or 5) a strain/mixed case loads, or -1.
int loaded_shear_component(const Case& c) {
  int component = -1;
  for (const Step& step : c.steps) {
    if (step.mode != Mode::strain && step.mode != Mode::mixed) return -1;
    for (int m = 0; m < 6; ++m) {
      const bool by_stress = step.mode == Mode::mixed && step.control[m] == Control::stress;
      if ((by_stress ? step.stress[m] : step.strain[m]) == 0.0) continue;
      // A normal component or a second shear one rules shear out: steps loading 3 and 3 again give
      // 3, but 3 and then 4 give -1.
      if (!is_shear(m) || (component >= 0 && component != m)) return -1;
      component = m;
    }
  }
  return component;
}

}  // namespace

bool holds_stress(const Step& step) {
  // Creep counts whatever its target, so a hold at zero stress is still told by its deformation.
  if (step.mode == Mode::creep) return true;
  if (step.mode != Mode::mixed) return false;
  for (int m = 0; m < 6; ++m)
    if (step.control[m] == Control::stress && step.stress[m] != 0.0) return true;
  return false;
}

ResponseAxes response_axes(const Case& c) {
  const auto all = [&](Mode mode) {
    return std::all_of(c.steps.begin(), c.steps.end(), [&](const Step& s) { return s.mode == mode; });
  };
  int shear = loaded_shear_component(c);
  // all_of is true over no steps, hence the check for an empty case.
  if (!c.steps.empty() && all(Mode::simple_shear)) shear = 3;
  if (shear >= 0) {
    const std::string ij = VOIGT_LABELS[shear];
    const std::string sub = "_{" + ij + "}";
    // The stored shear strain is half the amount of shear: 0.1 gives γ = 0.2.
    return {"Cauchy shear stress σ" + ij, "σ" + ij, "Cauchy shear stress σ" + sub, "amount of shear γ" + ij,
            "γ" + ij, "amount of shear γ" + sub + " = 2 E" + sub, "γ" + sub,
            [shear](const Sample& s) { return s.cauchy[shear]; },
            [shear](const Sample& s) { return 2.0 * s.strain[shear]; }};
  }
  if (!c.steps.empty() && all(Mode::volumetric))
    return {"pressure p = −tr σ/3", "p", "pressure p = −tr σ / 3", "volume ratio J", "J", "volume ratio J", "J",
            [](const Sample& s) { return -(s.cauchy[0] + s.cauchy[1] + s.cauchy[2]) / 3.0; },
            [](const Sample& s) { return s.jacobian; }};
  return {"nominal stress P11", "P11", "nominal stress P_{11}", "stretch λ1", "λ1", "stretch λ_1", "λ_1",
          [](const Sample& s) { return s.nominal_11; }, [](const Sample& s) { return s.stretch; }};
}

}  // namespace viscohyper::driver
