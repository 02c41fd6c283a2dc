/*
 * Turns a finished MaterialReport into the JSON object of the info command. Nothing is read from
 * the case again: numbers are copied from the report or are simple products, quotients and powers
 * of its values. The arrays are built first and then placed in one ordered object, whose keys come
 * out in the order written here.
 */
#include "info/info_json.hpp"

#include <cmath>

#include "material/law.hpp"
#include "report/json_report.hpp"

namespace viscohyper::driver {

using Json = nlohmann::ordered_json;
using namespace json_values;

// a_T and the shifted spectrum at each temperature asked for; glassy: a_T
// and the relaxation times null (infinite).
Json temperatures_json(const MaterialReport& r) {
  // An explicit array, so a report without temperatures gives [] and not null; the text report
  // leaves its section out instead.
  Json out = Json::array();
  for (const TemperatureFacts& t : r.temperatures) {
    Json tau = Json::array(), ratios = Json::array();
    // JSON has no infinity, so an infinite relaxation time becomes null. A branch that is off
    // keeps its 0, which leaves the two cases distinct.
    for (const double x : t.tau) tau.push_back(std::isinf(x) ? Json(nullptr) : number(x));
    // relaxation_ratio has no times of its own: entry k belongs to r.relaxation[k], because
    // material_report fills it by walking that list. Reordering either list alone would pair
    // ratios with wrong times.
    for (std::size_t k = 0; k < t.relaxation_ratio.size(); ++k)
      ratios.push_back(Json{{"time", number(r.relaxation[k].time)}, {"ratio", number(t.relaxation_ratio[k])}});
    // The report holds the shift as a logarithm, so log10_shift = -2 is written as a_T = 0.01.
    // When glassy the logarithm is infinite, hence null for both.
    out.push_back(Json{{"temperature", number(t.temperature)},
                       {"shift", std::string(shift_kind_name(r.shift.kind))},
                       {"a_T", t.glassy ? Json(nullptr) : number(std::pow(10.0, t.log10_shift))},
                       {"log10_a_T", t.glassy ? Json(nullptr) : number(t.log10_shift)},
                       {"glassy", t.glassy},
                       {"tau", tau},
                       {"relaxation_function", ratios}});
  }
  return out;
}

Json info_json(const MaterialReport& r) {
  Json spectrum = Json::array();
  // The active flag is not written; an inactive branch shows as g_instantaneous = 0.
  for (const SpectrumBranch& b : r.spectrum)
    spectrum.push_back(Json{{"branch", b.branch},
                            {"g", number(b.g)},
                            {"tau", number(b.tau)},
                            {"g_instantaneous", number(b.g_instantaneous)}});
  Json relaxation = Json::array();
  for (const RelaxationPoint& p : r.relaxation)
    relaxation.push_back(Json{{"time", number(p.time)}, {"ratio", number(p.ratio)}});
  Json modes = Json::array();
  for (const ModeStability& s : r.stability)
    modes.push_back(Json{{"mode", std::string(mode_name(s.mode))},
                         {"scan", {number(s.scan.lower), number(s.scan.upper)}},
                         {"long_term", range(s.long_term)},
                         {"instantaneous", range(s.instantaneous)}});
  // The initial and the long-term shear modulus are the same number under two keys, and the
  // instantaneous one is that number times the factor: 2 with a factor of 1.5 gives 3.
  return Json{{"schema_version", REPORT_SCHEMA_VERSION},
              {"command", "info"},
              {"title", r.title},
              {"case", r.source},
              {"load_path", load_path(r)},
              {"units", units(r.units)},
              {"material_origin", r.material_origin},
              {"constants", constants(r.constants)},
              {"elasticity",
               {{"initial_shear_modulus", number(r.initial_shear_modulus)},
                {"bulk_modulus", number(r.bulk_modulus)},
                {"bulk_to_shear_ratio", number(r.bulk_modulus / r.initial_shear_modulus)},
                {"poisson_ratio", number(r.poisson_ratio)},
                {"young_modulus", number(r.young_modulus)}}},
              {"viscoelasticity",
               {{"long_term_shear_modulus", number(r.initial_shear_modulus)},
                {"instantaneous_shear_modulus", number(r.initial_shear_modulus * r.instantaneous_factor)},
                {"instantaneous_factor", number(r.instantaneous_factor)},
                {"spectrum", spectrum},
                {"relaxation_function", relaxation}}},
              {"temperatures", temperatures_json(r)},
              {"stability",
               {{"criterion", "drucker"},
                {"scan", {number(STABILITY_SCAN_MIN), number(STABILITY_SCAN_MAX)}},
                {"modes", modes}}},
              {"notes", r.notes},
              {"warnings", r.warnings}};
}

}  // namespace viscohyper::driver
