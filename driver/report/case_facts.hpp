// What every report of a case states about it and its material, gathered in
// one place: `run` and `info` (and their JSON) start from these.
#pragma once

#include <string>
#include <vector>

#include "cases/case.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {

struct CaseFacts {
  std::string title, source, material_origin;
  std::string load_path_origin;  // empty: the case's own steps
  Units units;
  Constants constants;
  MaterialRecord material;  // the constants decoded: branches and shift
  double initial_shear_modulus = 0.0;  // μ0 = 2(w1_0 + w2_0)
  double bulk_modulus = 0.0;
  double instantaneous_factor = 1.0;  // 1 + Σg over the branches with τ > 0
  std::vector<bool> active_branches;  // τ_n > 0
  std::vector<std::string> notes;     // what looks wrong, e.g. a stress unit that does not fit μ0
  // The constants policy's warnings ("file:line: what"), and for a run a loss
  // of stability inside the stretches it reaches.
  std::vector<std::string> warnings;
};

CaseFacts case_facts(const Case& c);

}  // namespace viscohyper::driver
