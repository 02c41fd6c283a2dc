// What every report of a case states about it and its material, gathered in
// one place: `run` and `info` (and their JSON) start from these.
#pragma once

#include <string>
#include <vector>

#include "cases/case.hpp"

namespace viscohyper::driver {

struct CaseFacts {
  std::string title, source, material_origin;
  Units units;
  Constants constants{};
  double initial_shear_modulus = 0.0;  // μ0 = 2(w1_0 + w2_0)
  double bulk_modulus = 0.0;
  double instantaneous_factor = 1.0;  // 1 + Σg: the instantaneous over the long-term modulus
  std::vector<std::string> notes;     // what looks wrong, e.g. a stress unit that does not fit μ0
};

CaseFacts case_facts(const Case& c);

// 1 + Σg.
double instantaneous_factor(const Constants& constants);

}  // namespace viscohyper::driver
