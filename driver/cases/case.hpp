// A load case: what the host runs (the material and the load steps at one
// material point) with the title and origin a user reads in reports.
#pragma once

#include <string>
#include <vector>

#include "host/simulation.hpp"

namespace viscohyper::driver {

struct Case : LoadPath {
  std::string title;
  std::string material_origin;  // "constants in <file>" or the deck it came from
  // The warnings of the constants policy, each "file:line: what".
  std::vector<std::string> material_warnings;
  // Where the steps come from when the case gives none (a material alone, as
  // fit --toml writes it, or a solver deck): "the embedded default ...".
  // Empty when the case's own [[step]] tables are run.
  std::string load_path_origin;
};

}  // namespace viscohyper::driver
