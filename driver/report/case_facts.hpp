// What every report of a case states about it and its material, gathered in
// one place: `run` and `info` (and their JSON) start from these.
#pragma once

#include <optional>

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
  // The temperatures the load path passes (none: ithermal = 0): the one at
  // time 0 and each step's at its end.
  std::optional<double> initial_temperature;
  std::vector<double> step_end_temperatures;
};

// "20 at t = 0, 60 at the end of step 2 (linear in time within a step);
// passed as ...", or empty without temperatures.
std::string describe_temperatures(const CaseFacts& facts);

CaseFacts case_facts(const Case& c);

}  // namespace viscohyper::driver
