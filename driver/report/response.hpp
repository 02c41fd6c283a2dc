// The stress and the deformation measure that describe a case best: nominal
// stress against stretch for stretching and creep, Cauchy shear stress
// against the amount of shear, pressure against the volume ratio.
#pragma once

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
  double (*stress)(const Sample&) = nullptr;
  double (*x)(const Sample&) = nullptr;
};

ResponseAxes response_axes(const Case& c);

}  // namespace viscohyper::driver
