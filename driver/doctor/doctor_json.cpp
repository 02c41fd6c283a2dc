/*
 * Builds the JSON tree of one setup report. doctor_json converts the materials first and then
 * fills the top object; at both levels findings_json makes the lists and place_json adds file and
 * line to each entry. The objects are ordered_json, so keys come out in the order they are
 * inserted.
 */
#include "doctor/doctor_json.hpp"

#include "report/json_report.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;
using namespace json_values;

Json place_json(Json object, const DeckPlace& place) {
  object["file"] = text_or_null(place.file);
  object["line"] = place.line > 0 ? Json(place.line) : Json(nullptr);
  return object;
}

Json findings_json(const std::vector<Finding>& findings) {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json out = Json::array();
  for (const Finding& f : findings)
    out.push_back(place_json(Json{{"severity", std::string(severity_name(f.severity))}, {"text", f.text}}, f.place));
  return out;
}

}  // namespace

Json doctor_json(const SetupReport& report) {
  Json materials = Json::array();
  for (const MaterialCheck& m : report.materials) {
    Json material = place_json(Json{{"name", m.name}}, m.place);
    material["findings"] = findings_json(m.findings);
    materials.push_back(material);
  }
  return Json{{"schema_version", REPORT_SCHEMA_VERSION},
              {"command", "doctor"},
              {"input", report.input},
              {"passed", report.passed()},
              {"problems", report.count(Severity::problem)},
              {"warnings", report.count(Severity::warning)},
              {"findings", findings_json(report.findings)},
              {"materials", materials},
              {"notes", findings_json(report.notes)}};
}

}  // namespace viscohyper::driver
