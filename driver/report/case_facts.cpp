#include "report/case_facts.hpp"

#include "report/units.hpp"

namespace viscohyper::driver {

double instantaneous_factor(const Constants& k) { return 1.0 + k[G1] + k[G2] + k[G3]; }

CaseFacts case_facts(const Case& c) {
  const auto& k = c.material.constants;
  CaseFacts facts;
  facts.title = c.title;
  facts.source = c.source;
  facts.material_origin = c.material_origin;
  facts.units = c.units;
  facts.constants = k;
  facts.initial_shear_modulus = initial_shear_modulus(k);
  facts.bulk_modulus = k[BULK];
  facts.instantaneous_factor = instantaneous_factor(k);
  if (auto hint = stress_unit_hint(facts.initial_shear_modulus, c.units)) facts.notes.push_back(*hint);
  return facts;
}

}  // namespace viscohyper::driver
