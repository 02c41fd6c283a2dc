// The load cases of the two tests whose paths are not one of the three
// standard tension modes: general biaxial tension (λ1, λ2 prescribed, the
// thickness free, S33 = 0, through the host's mixed control) and simple
// shear (F = I + γ e1⊗e2, through the host's simple-shear path), both
// quasi-static (the viscous branches relaxed), as a fit runs them.
#pragma once

#include <vector>

#include "cases/case.hpp"
#include "input/measurements.hpp"

namespace viscohyper::driver {

// Largest change of ln λ1 or ln λ2 in one increment of a biaxial path, and
// of γ in one increment of simple shear (prescribed F: no Newton at all).
inline constexpr double MAX_BIAXIAL_LOG_INCREMENT = 0.1;
inline constexpr double MAX_SHEAR_INCREMENT = 0.25;

// Each path of the curve from rest through its points in order (a path
// after the first starts with a step back to rest); step_of_point receives
// the step ending at each point.
Case biaxial_case(const TestCurve& curve, const Material& material, std::vector<int>& step_of_point);
Case simple_shear_case(const TestCurve& curve, const Material& material, std::vector<int>& step_of_point);

// The quantities a biaxial test measures from a sample of its path: the
// nominal stresses P1 = λ1 S11 and P2 = λ2 S22 (F diagonal).
struct BiaxialStress {
  double lambda_1 = 1.0, lambda_2 = 1.0, p1 = 0.0, p2 = 0.0;
};
BiaxialStress biaxial_stress(const Sample& sample);

// The shear stress of simple shear: for F = I + γ e1⊗e2 (J = 1) the sheared
// face keeps its normal e2 and its area, so the force on it over its area is
// σ12 = P12 (= S12 + γ S22) at once, the Cauchy and the nominal stress alike.
double simple_shear_stress(const Sample& sample);

}  // namespace viscohyper::driver
