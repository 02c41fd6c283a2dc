// A load case: what the host runs (the material and the load steps at one
// material point) with the title and origin a user reads in reports.
#pragma once

#include <string>

#include "host/simulation.hpp"

namespace viscohyper::driver {

struct Case : LoadPath {
  std::string title;
  std::string material_origin;  // "constants in <file>" or the deck it came from
};

}  // namespace viscohyper::driver
