/*
 * Assembles the JSON report of a fit from two records, the input as read and the result. Small
 * helpers each turn one record into an object, and fit_json runs them over the curves, findings
 * and stability verdicts before placing the pieces in one document. Keys keep the order of
 * insertion, because the ordered variant of the JSON type is used. A quantity that does not apply
 * is usually written as null, while blocks that belong to one kind of test appear only on curves
 * of that kind. No state is kept and no file is touched; the caller turns the returned value into
 * text.
 */
#include "fit/fit_json.hpp"

#include "fit/calibration.hpp"
#include "material/law.hpp"
#include "report/json_report.hpp"

namespace viscohyper::driver {
namespace {

using Json = nlohmann::ordered_json;
using namespace json_values;

// One test curve as the fit read it, with what its test holds.
Json data_curve(const TestCurve& c) {
  // These keys are present whatever the test, so a script can read them before it looks at the
  // kind; the blocks added below depend on it.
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
  // Paths are numbered from 0 in the points, so the last point's index plus one is the count,
  // provided the points are ordered by path: a last index of 2 gives 3. The empty case is tested
  // first because back() needs a point.
  if (c.kind == TestKind::biaxial) curve["biaxial"] = Json{{"paths", c.points.empty() ? 0 : c.points.back().path + 1}};
  return curve;
}

// A stage's constants with their standard errors and how each got its
// value, the spectrum and the error on every curve.
Json stage_json(const StageResult& stage) {
  // Both objects are keyed by the constant's name, so an error and an origin can be matched
  // without relying on position.
  Json errors = Json::object(), origins = Json::object();
  for (const Estimate& e : stage.estimates) {
    // Not determined by the data: infinite, written null; none unless fitted.
    errors[e.name] = e.origin == Origin::fitted ? number(e.standard_error) : Json(nullptr);
    origins[e.name] = std::string(origin_name(e.origin));
  }
  const MaterialRecord material = decode_constants(stage.constants);
  std::vector<double> g;
  for (const Branch& branch : material.branches) g.push_back(branch.g);
  // The conversion takes the strengths of the whole spectrum at once and returns them in branch
  // order, which is what lets bar[n] be paired with branch n below.
  const std::vector<double> bar = instantaneous_from_long_term(g);
  Json spectrum = Json::array();
  for (std::size_t n = 0; n < material.branches.size(); ++n)
    spectrum.push_back(Json{{"branch", n + 1},
                            {"g", number(material.branches[n].g)},
                            {"tau", number(material.branches[n].tau)},
                            {"g_instantaneous", number(bar[n])}});
  Json curves = Json::array();
  for (const CurveFit& c : stage.curves) {
    Json curve{{"curve", c.curve},
               {"test", std::string(test_kind_name(c.kind))},
               {"file", c.source},
               {"points", c.points},
               {"rms", number(c.rms)},
               {"rms_relative", number(c.rms_relative)}};
    // A dynamic curve has a loss modulus and tan δ to misfit but gets no volume entry; the other
    // kinds get the volume entry instead, so the two sets of keys never meet on one curve.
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
  // The stretch in "lost_at" is null only when the mode is stable and its path was followed to the
  // end: a stable mode with a lost path still reports where it was lost. "unstable_beyond_data"
  // holds a stretch rather than a flag, and null means no such instability.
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
  // Values are named by their position in FIT_LAYOUT, so the vector must follow that layout and be
  // no longer than it. An empty vector leaves an empty object.
  Json unconstrained = Json::object();
  const auto names = constant_names(FIT_LAYOUT);
  for (std::size_t k = 0; k < s.unconstrained.size(); ++k) unconstrained[names[k]] = number(s.unconstrained[k]);
  // The JSON library reads a brace list as an object only if each element is a pair starting with
  // a string; two plain numbers, as in "stretches", therefore become an array of lower and upper
  // bound.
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
    // Values are keyed by name within a finding, so a name used twice would keep only its last
    // value.
    Json values = Json::object();
    for (const auto& [name, value] : f.values) values[name] = number(value);
    findings.push_back(
        Json{{"kind", finding_kind_name(f.kind)}, {"subject", text_or_null(f.subject)}, {"message", f.message}, {"values", values}});
  }
  Json modes = Json::array();
  for (const ModeVerdict& v : r.stability) modes.push_back(verdict_json(v));
  // The checked range is taken from the first verdict and stands for the whole stability block;
  // with no verdicts it becomes null.
  const ModeVerdict* first = r.stability.empty() ? nullptr : &r.stability.front();
  // These two tables are indexed by the enumerators' integer values, so their order must match
  // BulkSource and HyperelasticSource. A new enumerator needs an entry here, or the lookup reads
  // past the end.
  const char* const bulk_sources[] = {"given", "poisson", "default_poisson"};
  const char* const hyperelastic_sources[] = {"tension", "held", "dynamic"};
  // The top-level constants are the result's own, while "staged" and "joint" each carry the set of
  // their stage, with "joint" null when no joint refinement ran. "given_as" is filled only for
  // held viscous constants, as the convention of the input matters only then, and "poisson" is
  // null when the bulk modulus was given directly.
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
              {"instantaneous_factor", number(instantaneous_factor(decode_constants(r.constants)))},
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

}  // namespace viscohyper::driver
