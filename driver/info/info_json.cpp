#include "info/info_json.hpp"

#include "material/law.hpp"
#include "report/json_report.hpp"

namespace viscohyper::driver {

using Json = nlohmann::ordered_json;
using namespace json_values;

Json info_json(const MaterialReport& r) {
  Json spectrum = Json::array();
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
              {"stability",
               {{"criterion", "drucker"},
                {"scan", {number(STABILITY_SCAN_MIN), number(STABILITY_SCAN_MAX)}},
                {"modes", modes}}},
              {"notes", r.notes},
              {"warnings", r.warnings}};
}

}  // namespace viscohyper::driver
