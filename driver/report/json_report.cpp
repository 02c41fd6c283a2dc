#include "report/json_report.hpp"

#include <cmath>

#include "common/error.hpp"
#include "material/law.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;

// Objects and arrays that fit in this many characters are written on one line.
constexpr std::size_t JSON_LINE_WIDTH = 100;

}  // namespace

namespace json_values {

// nlohmann writes a non-finite double as null already; said here so the
// schema does not depend on it.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json unit(const std::string& declared) { return declared.empty() ? Json(nullptr) : Json(declared); }

Json units(const Units& u) { return Json{{"stress", unit(u.stress)}, {"time", unit(u.time)}}; }

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json constants(const Constants& k) {
  Json out = Json::object();
  const auto names = constant_names(layout_for_count(static_cast<int>(k.size())));
  for (std::size_t n = 0; n < k.size(); ++n) out[names[n]] = number(k[n]);
  return out;
}

// Each end of a stable range: the stretch, whether it is the end of the
// scan (stable at least that far) and whether the load path was lost there
// (rather than the stability).
Json range(const StretchRange& r) {
  return Json{{"stable_at_reference", r.stable_at_reference},
              {"lower", {{"stretch", number(r.lower)}, {"scan_end", r.lower_is_scan_end}, {"path_lost", r.lower_lost}}},
              {"upper", {{"stretch", number(r.upper)}, {"scan_end", r.upper_is_scan_end}, {"path_lost", r.upper_lost}}}};
}

// What a case without steps runs instead, or null when it runs its own.
Json load_path(const CaseFacts& r) {
  return r.load_path_origin.empty() ? Json(nullptr) : Json(r.load_path_origin);
}

// The load path's temperatures, or null when it passes none.
Json temperatures(const CaseFacts& r) {
  if (!r.initial_temperature) return nullptr;
  Json ends = Json::array();
  for (const double t : r.step_end_temperatures) ends.push_back(number(t));
  return Json{{"initial", number(*r.initial_temperature)}, {"step_ends", ends}};
}

}  // namespace json_values

namespace {

using namespace json_values;

Json numbers(const Voigt6& v) {
  Json out = Json::array();
  for (const double x : v) out.push_back(number(x));
  return out;
}

Json point(const ResponsePoint& p) {
  return Json{{"time", number(p.time)}, {"stress", number(p.stress)}, {"deformation", number(p.deformation)}};
}

Json calls(const NewtonCounts& n) {
  return Json{{"increments", n.increments},
              {"umat_calls", n.calls},
              {"calls_per_increment", {{"min", n.fewest}, {"max", n.most}, {"mean", number(n.mean())}}}};
}

// The step's target in the quantities of its mode.
Json target(const Step& step) {
  switch (step.mode) {
    case Mode::uniaxial:
    case Mode::equibiaxial:
    case Mode::planar:
      return Json{{"stretch", number(step.target)}};
    case Mode::simple_shear:
      return Json{{"shear", number(step.target)}};
    case Mode::volumetric:
      return Json{{"jacobian", number(step.target)}};
    case Mode::creep:
      return Json{{"stress", number(step.target)}, {"measure", step.measure == StressMeasure::nominal ? "nominal" : "pk2"}};
    case Mode::strain:
      return Json{{"strain", numbers(step.strain)}};
    case Mode::mixed: {
      Json control = Json::array();
      for (const Control c : step.control) control.push_back(c == Control::strain ? "strain" : "stress");
      return Json{{"control", control}, {"strain", numbers(step.strain)}, {"stress", numbers(step.stress)}};
    }
  }
  return Json::object();
}

}  // namespace

Json run_json(const RunReport& r) {
  Json steps = Json::array();
  for (const StepFacts& s : r.steps) {
    Json step{{"number", s.number},
              {"mode", std::string(mode_name(s.step.mode))},
              {"target", target(s.step)},
              {"target_text", s.target},
              {"hold", s.hold},
              {"start_time", number(s.start_time)},
              {"end_time", number(s.end_time)},
              {"increments",
               {{"planned", s.step.increments},
                {"spacing", s.step.spacing == Spacing::log ? "log" : "linear"},
                {"converged", s.increments}}},
              {"cutbacks", s.cutbacks},
              {"newton", calls(s.newton)},
              {"peak", point(s.peak)},
              {"end", point(s.end)}};
    if (s.hold_facts) {
      const HoldFacts& h = *s.hold_facts;
      if (h.holds_stress)
        step["creep"] = Json{{"start", point(h.start)},
                             {"end", point(h.end)},
                             {"deformation_change", number(h.creep)},
                             {"recovery", h.recovery}};
      else
        step["relaxation"] = Json{{"start", point(h.start)},
                                  {"end", point(h.end)},
                                  {"relaxed_fraction", h.relaxed_fraction ? number(*h.relaxed_fraction) : Json(nullptr)}};
    }
    steps.push_back(step);
  }
  Json cycles = Json::array();
  for (const CycleFacts& c : r.cycles)
    cycles.push_back(Json{{"number", c.number},
                          {"steps", {c.first_step, c.last_step}},
                          {"start_time", number(c.start_time)},
                          {"end_time", number(c.end_time)},
                          {"period", number(c.period())},
                          {"deformation_range", {number(c.deformation_low), number(c.deformation_high)}},
                          {"dissipated_energy", number(c.dissipated)}});
  Json newton = calls(r.newton);
  newton["cutbacks"] = r.cutbacks;
  newton["every_component_prescribed"] = r.every_component_prescribed;
  if (r.hardest) {
    Json residuals = Json::array();
    for (const double x : r.hardest->residuals) residuals.push_back(number(x));
    newton["hardest_increment"] = Json{{"step", r.hardest->step}, {"time", number(r.hardest->time)}, {"residuals", residuals}};
  } else {
    newton["hardest_increment"] = nullptr;
  }
  Json predictor = nullptr;
  if (r.linear_predictor) {
    const PredictorFacts& p = *r.linear_predictor;
    Json without = nullptr;
    if (p.without) {
      without = calls(*p.without);
      without["cutbacks"] = p.without_cutbacks;
    }
    predictor = Json{{"when", p.when == LinearPredictor::step_start ? "step-start" : "every-increment"},
                     {"increments", p.increments},
                     {"without", without},
                     {"without_stopped", p.without_stopped.empty() ? Json(nullptr) : Json(p.without_stopped)}};
  }
  Json run = Json{{"schema_version", REPORT_SCHEMA_VERSION},
              {"command", "run"},
              {"title", r.title},
              {"case", r.source},
              {"load_path", load_path(r)},
              {"temperatures", temperatures(r)},
              {"units", units(r.units)},
              {"library", r.library.string()},
              {"material",
               {{"origin", r.material_origin},
                {"constants", constants(r.constants)},
                {"initial_shear_modulus", number(r.initial_shear_modulus)},
                {"bulk_modulus", number(r.bulk_modulus)},
                {"instantaneous_factor", number(r.instantaneous_factor)},
                {"notes", r.notes},
                {"warnings", r.warnings}}},
              {"response",
               {{"stress", r.stress_symbol},
                {"stress_name", r.stress_name},
                {"deformation", r.deformation_symbol},
                {"deformation_name", r.deformation_name}}},
              {"steps", steps},
              {"cycles", cycles},
              {"peak", point(r.peak)},
              {"end", point(r.end)},
              {"newton", newton},
              {"linear_predictor", predictor},
              {"run_time_seconds", number(r.seconds)}};
  // Added for the Abaqus convention only: the other's report keeps its fields.
  if (r.energy) {
    run["convention"] = "abaqus";
    run["newton"]["pnewdt_cutbacks"] = r.pnewdt_cutbacks;
    run["energy"] = Json{{"work", number(r.energy->work)},
                         {"stored", number(r.energy->stored)},
                         {"dissipated", number(r.energy->dissipated)},
                         {"imbalance", number(r.energy->imbalance())},
                         {"largest_work", number(r.energy->peak_work)}};
  }
  return run;
}

namespace {

// A path or title that is not valid UTF-8 is written with replacement
// characters rather than failing the run.
std::string scalar_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// On one line: {"time": 0.05, "stress": 1.5}.
std::string one_line(const Json& value) {
  if (!value.is_structured()) return scalar_text(value);
  std::string text = value.is_object() ? "{" : "[";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    text += first ? "" : ", ";
    if (value.is_object()) text += scalar_text(Json(it.key())) + ": ";
    text += one_line(*it);
    first = false;
  }
  return text + (value.is_object() ? "}" : "]");
}

// `column`: where on its line the value starts.
void write_indented(std::string& out, const Json& value, std::size_t indent, std::size_t column) {
  const std::string single = one_line(value);
  if (!value.is_structured() || value.empty() || column + single.size() <= JSON_LINE_WIDTH) {
    out += single;
    return;
  }
  out += value.is_object() ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    out.append(indent + 2, ' ');
    const std::string key = value.is_object() ? scalar_text(Json(it.key())) + ": " : "";
    out += key;
    write_indented(out, *it, indent + 2, indent + 2 + display_width(key));
    first = false;
  }
  out += "\n";
  out.append(indent, ' ');
  out += value.is_object() ? "}" : "]";
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& json) {
  std::string out;
  write_indented(out, json, 0, 0);
  return out + "\n";
}

}  // namespace viscohyper::driver
