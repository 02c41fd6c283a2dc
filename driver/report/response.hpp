// The stress and the deformation measure that describe a case best: nominal
// stress against stretch for stretching and creep, Cauchy shear stress
// against the amount of shear (simple shear, or a mixed-control case that
// loads one shear component only), pressure against the volume ratio.
#pragma once

#include <functional>
#include <string>

#include "cases/case.hpp"
#include "host/simulation.hpp"

namespace viscohyper::driver {

struct ResponseAxes {
  std::string stress_name;     // "nominal stress P11"
  std::string stress_symbol;   // "P11"
  std::string stress_gnuplot;  // "nominal stress P_{11}"
  std::string x_name;          // "stretch λ1"
  std::string x_symbol;        // "λ1"
  std::string x_gnuplot;       // "stretch λ_1"
  std::string x_gnuplot_symbol;  // "λ_1"
  std::function<double(const Sample&)> stress;
  std::function<double(const Sample&)> x;
};

ResponseAxes response_axes(const Case& c);

// True when the step holds a non-zero stress (creep) rather than a deformation.
bool holds_stress(const Step& step);

}  // namespace viscohyper::driver
