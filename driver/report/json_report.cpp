#include "report/json_report.hpp"

#include <cmath>

#include "common/error.hpp"
#include "fit/calibration.hpp"
#include "material/facts.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;

// Objects and arrays that fit in this many characters are written on one line.
constexpr std::size_t JSON_LINE_WIDTH = 100;

// nlohmann writes a non-finite double as null already; said here so the
// schema does not depend on it.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json unit(const std::string& declared) { return declared.empty() ? Json(nullptr) : Json(declared); }

Json units(const Units& u) { return Json{{"stress", unit(u.stress)}, {"time", unit(u.time)}}; }

// What a case without steps runs instead, or null when it runs its own.
Json load_path(const CaseFacts& r) {
  return r.load_path_origin.empty() ? Json(nullptr) : Json(r.load_path_origin);
}

Json constants(const Constants& k) {
  Json out = Json::object();
  for (int n = 0; n < CONSTANT_COUNT; ++n) out[std::string(CONSTANT_NAMES[n])] = number(k[n]);
  return out;
}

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

// Each end of a stable range: the stretch, whether it is the end of the
// scan (stable at least that far) and whether the load path was lost there
// (rather than the stability).
Json range(const StretchRange& r) {
  return Json{{"stable_at_reference", r.stable_at_reference},
              {"lower", {{"stretch", number(r.lower)}, {"scan_end", r.lower_is_scan_end}, {"path_lost", r.lower_lost}}},
              {"upper", {{"stretch", number(r.upper)}, {"scan_end", r.upper_is_scan_end}, {"path_lost", r.upper_lost}}}};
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
  return Json{{"schema_version", REPORT_SCHEMA_VERSION},
              {"command", "run"},
              {"title", r.title},
              {"case", r.source},
              {"load_path", load_path(r)},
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
}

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

namespace {

std::string_view origin_name(Origin origin) {
  switch (origin) {
    case Origin::fitted:
      return "fitted";
    case Origin::held:
      return "held";
    case Origin::unused:
      return "unused";
  }
  return {};
}

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

// One test curve as the fit read it, with what its test holds.
Json data_curve(const TestCurve& c) {
  Json curve{{"test", std::string(test_kind_name(c.kind))},
             {"file", c.source},
             {"points", c.points.size()},
             {"reading", text_or_null(c.reading)},
             {"notes", c.notes},
             {"conversion", text_or_null(c.conversion)},
             {"file_units", units(c.units)},
             {"temperature_unit", text_or_null(c.temperature_unit)}};
  if (c.kind == TestKind::relaxation)
    curve["relaxation"] = Json{{"loading", std::string(test_kind_name(c.relaxation.loading))},
                               {"stretch", number(c.relaxation.stretch)},
                               {"ramp_time", number(c.relaxation.ramp_time)}};
  if (c.kind == TestKind::creep)
    curve["creep"] = Json{{"stress", number(c.creep.stress)}, {"ramp_time", number(c.creep.ramp_time)}};
  if (c.kind == TestKind::dma) curve["dma"] = Json{{"modulus", c.modulus == DynamicModulus::shear ? "shear" : "tensile"}};
  if (c.kind == TestKind::biaxial) curve["biaxial"] = Json{{"paths", c.points.empty() ? 0 : c.points.back().path + 1}};
  return curve;
}

// A stage's constants with their standard errors and how each got its
// value, the spectrum and the error on every curve.
Json stage_json(const StageResult& stage) {
  Json errors = Json::object(), origins = Json::object();
  for (const Estimate& e : stage.estimates) {
    // Not determined by the data: infinite, written null; none unless fitted.
    errors[e.name] = e.origin == Origin::fitted ? number(e.standard_error) : Json(nullptr);
    origins[e.name] = std::string(origin_name(e.origin));
  }
  const Constants& k = stage.constants;
  const std::array<double, 3> bar = instantaneous_moduli({k[G1], k[G2], k[G3]});
  Json spectrum = Json::array();
  for (int n = 0; n < 3; ++n)
    spectrum.push_back(Json{{"branch", n + 1},
                            {"g", number(k[G1 + n])},
                            {"tau", number(k[TAU1 + n])},
                            {"g_instantaneous", number(bar[static_cast<std::size_t>(n)])}});
  Json curves = Json::array();
  for (const CurveFit& c : stage.curves) {
    Json curve{{"curve", c.curve},
               {"test", std::string(test_kind_name(c.kind))},
               {"file", c.source},
               {"points", c.points},
               {"rms", number(c.rms)},
               {"rms_relative", number(c.rms_relative)}};
    if (c.kind == TestKind::dma) {
      curve["loss_rms"] = number(c.loss_rms);
      curve["loss_rms_relative"] = number(c.loss_rms_relative);
      curve["tan_delta_rms"] = number(c.tan_delta_rms);
    } else {
      // The time only of a test that has one: tension is followed at relaxed, not real, times.
      Json volume{{"jacobian", number(c.volume.jacobian)}, {"stretch", number(c.volume.stretch)}};
      if (c.kind == TestKind::relaxation || c.kind == TestKind::creep) volume["time"] = number(c.volume.time);
      curve["largest_volume_change"] = volume;
    }
    curves.push_back(curve);
  }
  return Json{{"constants", constants(stage.constants)},
              {"standard_errors", errors},
              {"origins", origins},
              {"spectrum", spectrum},
              {"curves", curves},
              {"evaluations", stage.evaluations}};
}

Json verdict_json(const ModeVerdict& v) {
  return Json{{"mode", std::string(test_kind_name(v.mode))},
              {"data", v.fitted},
              {"stable", v.stable},
              {"lost_at", v.stable && !v.path_lost ? Json(nullptr) : number(v.lost_at)},
              {"path_lost", v.path_lost},
              {"unstable_beyond_data", v.unstable_outside ? number(v.outside_lost_at) : Json(nullptr)},
              {"range", range(v.range)}};
}

// fit --stable: the constraint, the unconstrained optimum and both misfits.
Json stable_json(const StableFit& s) {
  Json unconstrained = Json::object();
  for (int k = 0; k < 4; ++k) unconstrained[CONSTANT_NAMES[k]] = number(s.unconstrained[k]);
  return Json{{"constrained", s.constrained},
              {"achieved", s.achieved},
              {"stretches", {number(s.lower), number(s.upper)}},
              {"unconstrained", unconstrained},
              {"rms_unconstrained", number(s.rms_unconstrained)},
              {"rms_stable", number(s.rms_stable)},
              {"misfit_ratio", number(s.misfit_ratio())},
              {"smallest_margin", number(s.margin)},
              {"penalty_weight", s.constrained ? number(s.weight) : Json(nullptr)}};
}

}  // namespace

Json fit_json(const FitInput& input, const FitResult& r) {
  Json data = Json::array();
  for (const TestCurve& c : input.curves) data.push_back(data_curve(c));
  Json findings = Json::array();
  for (const FitFinding& f : r.findings) {
    Json values = Json::object();
    for (const auto& [name, value] : f.values) values[name] = number(value);
    findings.push_back(
        Json{{"kind", finding_kind_name(f.kind)}, {"subject", text_or_null(f.subject)}, {"message", f.message}, {"values", values}});
  }
  Json modes = Json::array();
  for (const ModeVerdict& v : r.stability) modes.push_back(verdict_json(v));
  const ModeVerdict* first = r.stability.empty() ? nullptr : &r.stability.front();
  const char* const bulk_sources[] = {"given", "poisson", "default_poisson"};
  const char* const hyperelastic_sources[] = {"tension", "held", "dynamic"};
  return Json{{"schema_version", REPORT_SCHEMA_VERSION},
              {"command", "fit"},
              {"title", input.title},
              {"case", input.source == COMMAND_LINE_SOURCE ? Json(nullptr) : Json(input.source)},
              {"units", units(input.units)},
              {"unit_origins",
               {{"stress", text_or_null(input.stress_unit_origin)}, {"time", text_or_null(input.time_unit_origin)}}},
              {"residual",
               {{"kind", r.residual == ResidualKind::relative ? "relative" : "absolute"},
                {"relative_floor",
                 r.residual == ResidualKind::relative ? Json(RELATIVE_RESIDUAL_FLOOR) : Json(nullptr)}}},
              {"data", data},
              {"hyperelastic_source", hyperelastic_sources[static_cast<int>(r.hyperelastic_source)]},
              {"viscous",
               {{"fitted", r.viscous_fitted},
                {"held", r.viscous_held},
                {"given_as", !r.viscous_held ? Json(nullptr)
                             : input.prony == PronyConvention::instantaneous ? Json("instantaneous")
                                                                              : Json("long-term")}}},
              {"bulk",
               {{"value", number(r.bulk.value)},
                {"source", bulk_sources[static_cast<int>(r.bulk.source)]},
                {"poisson", r.bulk.source == BulkSource::given ? Json(nullptr) : number(r.bulk.poisson)}}},
              {"constants", constants(r.constants)},
              {"long_term_shear_modulus", number(r.long_term_shear_modulus())},
              {"instantaneous_shear_modulus", number(r.instantaneous_shear_modulus())},
              {"instantaneous_factor", number(instantaneous_factor(r.constants))},
              {"staged", stage_json(r.staged)},
              {"joint", r.joint ? stage_json(*r.joint) : Json(nullptr)},
              {"stability",
               {{"criterion", "drucker"},
                {"scan", {number(STABILITY_SCAN_MIN), number(STABILITY_SCAN_MAX)}},
                {"checked", first ? Json{number(first->checked_lower), number(first->checked_upper)} : Json(nullptr)},
                {"unstable_inside_data", r.unstable_inside_data},
                {"modes", modes}}},
              {"stable_fit", r.stable ? stable_json(*r.stable) : Json(nullptr)},
              {"findings", findings}};
}

namespace {

std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::ok:
      return "ok";
    case Severity::note:
      return "note";
    case Severity::warning:
      return "warning";
    case Severity::problem:
      return "problem";
  }
  return {};
}

Json place_json(Json object, const DeckPlace& place) {
  object["file"] = text_or_null(place.file);
  object["line"] = place.line > 0 ? Json(place.line) : Json(nullptr);
  return object;
}

Json findings_json(const std::vector<Finding>& findings) {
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
