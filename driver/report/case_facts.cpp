#include "report/case_facts.hpp"

#include <algorithm>

#include "report/units.hpp"

namespace viscohyper::driver {

CaseFacts case_facts(const Case& c) {
  const auto& k = c.material.constants;
  CaseFacts facts;
  facts.title = c.title;
  facts.source = c.source;
  facts.material_origin = c.material_origin;
  facts.load_path_origin = c.load_path_origin;
  facts.units = c.units;
  facts.constants = k;
  facts.material = decode_constants(k);
  const SmallStrainModuli material = small_strain_moduli(facts.material);
  facts.initial_shear_modulus = material.mu0;
  facts.bulk_modulus = material.bulk;
  facts.instantaneous_factor = material.instantaneous_factor;
  facts.active_branches = material.active;
  facts.warnings = c.material_warnings;
  if (const auto factor = megapascals_per_unit(c.units.stress))
    if (auto hint = mu0_unit_hint(facts.initial_shear_modulus, c.units.stress, *factor)) facts.notes.push_back(*hint);
  return facts;
}

}  // namespace viscohyper::driver
