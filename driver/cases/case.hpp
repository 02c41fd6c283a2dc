// A load case: the material and the sequence of load steps at one material point.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/load_path.hpp"
#include "host/material_point.hpp"

namespace viscohyper::driver {

// As declared in [units]; empty when the case does not say.
struct Units {
  std::string stress;  // of the constants and every stress
  std::string time;    // of the relaxation times and the step times
};

struct Case {
  std::string source;  // file name for messages, or "<default case>"
  std::string title;
  Material material;
  std::string material_origin;  // "constants in <file>" or the deck it came from
  Units units;
  std::vector<Step> steps;
};

// Total time of all steps.
double total_time(const Case& c);

}  // namespace viscohyper::driver
