/*
 * Gathers a case's texts, constants, moduli, warnings and temperatures into one record, and words
 * the temperature history as a sentence. The constants are decoded first, the small-strain moduli
 * come from the decoded record, and the shear modulus then feeds the unit hint. The temperature
 * text works from the finished record, so its list of step-end temperatures must be filled
 * beforehand.
 */
#include "report/case_facts.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "material/description.hpp"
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
  facts.initial_temperature = c.initial_temperature;
  if (c.initial_temperature) {
    double t = *c.initial_temperature;
    // The assignment inside the call carries t forward, so a step that gives no temperature
    // repeats the last one: starting at 20, steps giving none, 60 and none yield 20, 60, 60.
    for (const Step& step : c.steps) facts.step_end_temperatures.push_back(t = step.temperature.value_or(t));
  }
  if (const auto factor = megapascals_per_unit(c.units.stress))
    if (auto hint = mu0_unit_hint(facts.initial_shear_modulus, c.units.stress, *factor)) facts.notes.push_back(*hint);
  return facts;
}

std::string describe_temperatures(const CaseFacts& facts) {
  if (!facts.initial_temperature) return {};
  std::string text = format_significant(*facts.initial_temperature, 6) + " at t = 0";
  double previous = *facts.initial_temperature;
  bool changes = false;
  for (std::size_t k = 0; k < facts.step_end_temperatures.size(); ++k) {
    const double t = facts.step_end_temperatures[k];
    // Steps that leave the temperature unchanged are passed over: ends of 20, 60, 60 after a start
    // of 20 name step 2 alone.
    if (t != previous) text += ", " + format_significant(t, 6) + " at the end of step " + std::to_string(k + 1);
    changes = changes || t != previous;
    previous = t;
  }
  text += std::string(changes ? " (linear in time within a step)" : ", held") + "; passed as t1l with ithermal = 1";
  if (decode_constants(facts.constants).shift.kind == ShiftKind::none)
    text += " (the material has no temperature shift: they change nothing)";
  return text;
}

}  // namespace viscohyper::driver
