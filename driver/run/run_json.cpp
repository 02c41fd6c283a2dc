/*
 * Turns the facts of a finished run into one ordered JSON object. Small helpers convert a point, a
 * set of Newton counts and a step's target; run_json uses them to build the steps, cycles, Newton
 * and predictor parts first and then places these in the top-level object. Nothing is simulated
 * here. Some absent facts are written as null and others leave their key out, a difference that
 * readers of the report depend on.
 */
#include "run/run_json.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;
using namespace json_values;

// Keeps the order of Voigt6, so entry i of a strain or stress array belongs to entry i of
// "control" in a mixed target.
Json numbers(const Voigt6& v) {
  Json out = Json::array();
  for (const double x : v) out.push_back(number(x));
  return out;
}

Json point(const ResponsePoint& p) {
  return Json{{"time", number(p.time)}, {"stress", number(p.stress)}, {"deformation", number(p.deformation)}};
}

// Shared by the single steps, the whole run and the run without predictor; callers add their own
// keys, such as "cutbacks", to the object returned.
Json calls(const NewtonCounts& n) {
  return Json{{"increments", n.increments},
              {"umat_calls", n.calls},
              {"calls_per_increment", {{"min", n.fewest}, {"max", n.most}, {"mean", number(n.mean())}}}};
}

// The step's target in the quantities of its mode.
Json target(const Step& step) {
  // The key names the quantity, so a uniaxial target of 1.5 becomes {"stretch": 1.5} while the
  // same number in simple shear becomes {"shear": 1.5}. A new mode needs a case here, or its
  // target is written as an empty object.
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
    // All six strains and all six stresses are written whatever the control; "control" tells which
    // of the two applies to each component.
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
    // "planned" is what the case asks for and "converged" what the run made; they are kept apart
    // because they need not agree.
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
    // A step that is not a hold gets neither key, and a hold gets exactly one of "creep" and
    // "relaxation", so readers must test for presence, not for null.
    if (s.hold_facts) {
      const HoldFacts& h = *s.hold_facts;
      // With the stress held the deformation moves, so its change is reported; otherwise the
      // stress relaxes, and its fraction is null when it has no value.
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
  // The library reads a braced list as an object only if every element is a pair that starts with
  // a string. The two step numbers therefore become an array, such as [3, 4], as do the two
  // deformation limits.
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
  // The key is present either way, with null when no hardest increment was recorded.
  if (r.hardest) {
    Json residuals = Json::array();
    for (const double x : r.hardest->residuals) residuals.push_back(number(x));
    newton["hardest_increment"] = Json{{"step", r.hardest->step}, {"time", number(r.hardest->time)}, {"residuals", residuals}};
  } else {
    newton["hardest_increment"] = nullptr;
  }
  // Stays null for a run without predictor facts. Inside the object, "without" is null when there
  // are no counts to compare with, and "without_stopped" is null when its message is empty.
  Json predictor = nullptr;
  if (r.linear_predictor) {
    const PredictorFacts& p = *r.linear_predictor;
    Json without = nullptr;
    if (p.without) {
      without = calls(*p.without);
      without["cutbacks"] = p.without_cutbacks;
    }
    // Whatever is not step_start is written as "every-increment", so a further kind of predictor
    // needs its own branch here.
    predictor = Json{{"when", p.when == LinearPredictor::step_start ? "step-start" : "every-increment"},
                     {"increments", p.increments},
                     {"without", without},
                     {"without_stopped", p.without_stopped.empty() ? Json(nullptr) : Json(p.without_stopped)}};
  }
  // An ordered_json keeps insertion order, so the fields appear in the report as listed here. The
  // parts built above are copied in, and later changes to those locals would not reach the report.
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
    // The presence of energy facts is what selects these fields. They are added to the finished
    // object, so "convention" and "energy" follow the common fields.
    run["convention"] = "abaqus";
    // Goes through run because the local newton object has already been copied into it.
    run["newton"]["pnewdt_cutbacks"] = r.pnewdt_cutbacks;
    run["energy"] = Json{{"work", number(r.energy->work)},
                         {"stored", number(r.energy->stored)},
                         {"dissipated", number(r.energy->dissipated)},
                         {"imbalance", number(r.energy->imbalance())},
                         {"largest_work", number(r.energy->peak_work)}};
  }
  return run;
}

}  // namespace viscohyper::driver
