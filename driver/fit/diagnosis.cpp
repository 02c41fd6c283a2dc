/*
 * Turns the outcome of a fit into findings for the user: a sentence that names the evidence and a
 * remedy, plus the numbers behind it as named values. Each function looks at one kind of trouble
 * and returns an empty result when its thresholds are not exceeded. long_term_mismatches runs new
 * simulations through the library, of the relaxed material; the others judge curves, estimates and
 * verdicts computed before. No state is kept between calls. Curve results refer to tests by their
 * index in input.curves, so a stage must be passed together with the input it was fitted from.
 */
#include "fit/diagnosis.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/text.hpp"
#include "fit/calibration.hpp"
#include "fit/residuals.hpp"

namespace viscohyper::driver {
namespace {

// The last points of a hold average out the noise of one.
constexpr std::size_t LONG_TERM_POINTS = 3;
// A fall of the stress between points inside the ramp larger than this
// fraction of the largest stress is relaxation, not noise.
constexpr double RAMP_FALL = 0.02;
// Three Prony branches follow a spectrum over about this many decades of
// frequency (each loss peak is about 1.1 decades wide at half height, and
// peaks further apart than about 1.5 decades leave a dip between them);
// beyond it a misfit of the loss modulus of more than DYNAMIC_MISFIT is the
// breadth of the data.
constexpr double DYNAMIC_DECADES_PER_FIT = 4.0;
// A fraction, compared with the RMS relative miss of the loss modulus: 0.05 is 5 %.
constexpr double DYNAMIC_MISFIT = 0.05;
// The volume change a larger bulk modulus is suggested for.
constexpr double VOLUME_CHANGE_TARGET = 0.005;

// Rounds for message text only; the values stored with a finding are the doubles themselves.
std::string num(double value, int digits = 3) { return format_significant(value, digits); }

// Takes a fraction, not a percentage: 0.023 reads "2.3 %".
std::string percent(double fraction) { return num(100.0 * fraction, 2) + " %"; }

// Rounded up to two significant digits, for a suggested value.
double round_up(double value) {
  // The unit is the place of the second significant digit: for 2460, log10 is 3.39, its floor 3,
  // so the unit is 10^2 and 24.6 units round up to 25, giving 2500. The value must be positive,
  // since the logarithm has no finite result otherwise.
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
  return std::ceil(value / unit) * unit;
}

// A noun phrase that fits after "changes volume by ... in". The two time tests and simple shear
// need wording of their own; the default puts "tension" after the kind's name.
std::string mode_phrase(const TestCurve& curve) {
  switch (curve.kind) {
    case TestKind::relaxation:
      return "the " + std::string(test_kind_name(curve.relaxation.loading)) + " relaxation test";
    case TestKind::creep:
      return "the creep test";
    case TestKind::simple_shear:
      return "simple shear";
    default:
      return std::string(test_kind_name(curve.kind)) + " tension";
  }
}

// Possessive, because the callers continue the sentence with "long-term modulus", "relaxed stress"
// or "relaxed stretch".
std::string hyperelastic_phrase(HyperelasticSource source) {
  return source == HyperelasticSource::held ? "the given hyperelastic part's" : "the tension curves'";
}

// The stretch the relaxed material reaches under the held creep stress.
double relaxed_creep_stretch(const UmatLibrary& library, const Material& relaxed, const TestCurve& curve) {
  // A single creep step to the test's stress, taken as nominal. The step time of 1 does not come
  // from the test: the result stands for the long-term state only because the caller passes a
  // material that is already relaxed.
  Case c;
  c.source = curve.source;
  c.material = relaxed;
  Step step;
  step.mode = Mode::creep;
  step.target = curve.creep.stress;
  step.measure = StressMeasure::nominal;
  step.time = 1.0;
  step.increments = 40;
  c.steps.push_back(step);
  const History history = simulate(library, c);
  // Only the end state counts; the samples before it are the way to the full stress. A DriverError
  // thrown by the simulation passes through here and is caught in long_term_mismatches, which then
  // leaves the curve out.
  return history.samples.back().stretch;
}

}  // namespace

// Looks for ramp-and-hold tests whose times seem to be counted from the start of the hold instead
// of the ramp. Three independent signs are collected per curve: a value away from rest at t = 0, a
// stress that falls inside the ramp, and ramp points far from the model. One curve gives at most
// one finding, which lists all its signs. skip holds indices into input.curves of curves to leave
// out.
std::vector<FitFinding> ramp_time_findings(const FitInput& input, const StageResult& stage,
                                        const std::vector<std::size_t>& skip) {
  std::vector<FitFinding> findings;
  const std::string& time_unit = input.units.time;
  for (const auto& fit : stage.curves) {
    const TestCurve& curve = input.curves[fit.curve];
    if (!curve.ramp_and_hold() || std::find(skip.begin(), skip.end(), fit.curve) != skip.end()) continue;
    const double ramp = curve.ramp_time();
    // The scale of the curve: the tolerances below are fractions of this largest departure from
    // rest, so they do not depend on the stress unit.
    double largest = 0.0;
    for (const auto& p : curve.points) largest = std::max(largest, departure_from_rest(curve, p.measured));
    std::vector<std::string> reasons;
    // Started before any evidence is known; the checks append their numbers to its values, and it
    // is dropped unless at least one reason turns up.
    FitFinding finding{FindingKind::ramp_time_base, curve.source, "", {{"ramp_time", ramp}}};

    const DataPoint& first = curve.points.front();
    // The exact comparison is meant: only a point recorded at t = 0 itself must be at rest, while
    // one shortly after may already carry load. Only the first point is looked at, so the points
    // must be in order of time.
    if (first.x == 0.0 && departure_from_rest(curve, first.measured) > RAMP_MISFIT * largest) {
      reasons.push_back("the " + std::string(curve.kind == TestKind::creep ? "stretch" : "stress") + " at t = 0 is " +
                        with_unit(num(first.measured), curve.kind == TestKind::creep ? "" : input.units.stress) +
                        ", though the ramp starts from rest");
      finding.values.emplace_back("value_at_zero", first.measured);
    }

    // Inside the ramp the stress of a relaxation test rises with the stretch;
    // a fall is relaxation already under way: the hold has begun.
    int falling = 0, unreachable = 0;
    double worst = 0.0;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
      const DataPoint& p = curve.points[i];
      // Strictly inside the ramp: the point at t = 0 has its own check above, and from the end of
      // the ramp on a falling stress is ordinary relaxation.
      if (!(p.x > 0.0 && p.x < ramp)) continue;
      // The next point must still lie within the ramp, its end included, or the first fall of the
      // hold would count as evidence. With a largest stress of 2.0 the allowance is 0.04: a fall
      // from 1.50 to 1.45 counts, one to 1.47 passes as noise. Creep curves are exempt, since what
      // they measure is a stretch.
      if (curve.kind == TestKind::relaxation && i + 1 < curve.points.size() && curve.points[i + 1].x <= ramp &&
          departure_from_rest(curve, curve.points[i + 1].measured) < departure_from_rest(curve, p.measured) - RAMP_FALL * largest)
        ++falling;
      // The model values run parallel to the curve's points, so index i must mean the same point
      // in both. Misses above and below the data count alike.
      const double miss = std::abs(fit.model[i] - p.measured);
      if (miss > RAMP_MISFIT * largest) {
        ++unreachable;
        worst = std::max(worst, miss / largest);
      }
    }
    const std::string inside = "inside the " + with_unit(num(ramp), time_unit) + " ramp";
    if (falling > 0) {
      reasons.push_back("the stress already falls " + inside + ", while the stretch still rises");
      finding.values.emplace_back("falling_points", falling);
    }
    if (unreachable > 0) {
      reasons.push_back(std::to_string(unreachable) + " point" + (unreachable == 1 ? "" : "s") + " " + inside +
                        " lie where the model cannot reach (off by up to " + percent(worst) +
                        " of the curve's largest " + (curve.kind == TestKind::creep ? "strain" : "stress") + ")");
      finding.values.emplace_back("unreachable_points", unreachable);
    }
    // A τ_n shorter than the ramp is no evidence by itself: a material may
    // relax within its ramp, and the ramp's points then show it. With other
    // evidence it tells how the misplaced time base bent the spectrum.
    if (reasons.empty()) continue;
    std::string short_times;
    int short_count = 0;
    // Starting from the ramp time is harmless: only times below it get past the test in the loop,
    // so any branch that counts replaces it.
    double shortest = ramp;
    for (int n = 0; n < FIT_LAYOUT.branches; ++n) {
      const Estimate& g = stage.estimates[static_cast<std::size_t>(relative_modulus_slot(FIT_LAYOUT, n))];
      const Estimate& tau = stage.estimates[static_cast<std::size_t>(relaxation_time_slot(FIT_LAYOUT, n))];
      // Whether the branch counts depends on the origin of its g, not of its τ: without a fitted g
      // the branch tells nothing about how this fit used the ramp.
      if (g.origin != Origin::fitted || tau.value >= ramp) continue;
      short_times += (short_times.empty() ? "" : ", ") + tau.name + " = " + with_unit(num(tau.value), time_unit);
      shortest = std::min(shortest, tau.value);
      ++short_count;
    }
    if (short_count > 0) {
      reasons.push_back(short_times + (short_count == 1 ? " is" : " are") + " shorter than the " +
                        with_unit(num(ramp), time_unit) + " ramp");
      finding.values.emplace_back("shortest_tau", shortest);
    }

    std::string text = curve.source + ": ";
    for (std::size_t k = 0; k < reasons.size(); ++k) text += (k ? "; " : "") + reasons[k];
    // The correction shifts every time by the ramp: with a ramp of 2 s, a point logged 0.5 s into
    // the hold belongs at t = 2.5 s.
    text += ". Are times measured from the start of the ramp? Times counted from the start of the hold need the "
            "ramp time added (t + " +
            with_unit(num(ramp), time_unit) + ")";
    finding.message = text;
    findings.push_back(std::move(finding));
  }
  return findings;
}

// Two separate checks on one stage: fitted relaxation times that lie too close together, and
// fitted constants whose standard error exceeds the limit relative to their value. A branch can
// appear in both. stage_name is put in brackets into the messages to tell stages apart; when it is
// empty, the brackets go too.
std::vector<FitFinding> spectrum_findings(const StageResult& stage, const std::string& stage_name,
                                          const std::string& time_unit) {
  std::vector<FitFinding> out;
  const std::string in = stage_name.empty() ? "" : " (" + stage_name + ")";
  // Pointers into stage.estimates, so that sorting by value keeps each time together with its name
  // and leaves the slot order of the estimates untouched.
  std::vector<const Estimate*> times;
  for (int n = 0; n < FIT_LAYOUT.branches; ++n) {
    const Estimate& tau = stage.estimates[static_cast<std::size_t>(relaxation_time_slot(FIT_LAYOUT, n))];
    if (tau.origin == Origin::fitted) times.push_back(&tau);
  }
  // Once sorted, only neighbours need comparing, and the factor is at least 1 for positive times.
  // Three times collapsed onto one give two findings, one per pair. The loop bound is written k +
  // 1 < size because size - 1 would wrap around when no time was fitted.
  std::sort(times.begin(), times.end(), [](const Estimate* a, const Estimate* b) { return a->value < b->value; });
  for (std::size_t k = 0; k + 1 < times.size(); ++k) {
    const Estimate& shorter = *times[k];
    const Estimate& longer = *times[k + 1];
    const double factor = longer.value / shorter.value;
    // The negated form also passes over a factor that is not a number.
    if (!(factor < SAME_TIME_FACTOR)) continue;
    out.push_back({FindingKind::coincident_branches, "",
                   shorter.name + " = " + with_unit(num(shorter.value, 6), time_unit) + " and " + longer.name + " = " +
                       with_unit(num(longer.value, 6), time_unit) + in + " lie within a factor " +
                       num(SAME_TIME_FACTOR, 2) +
                       ": two branches collapsed onto one time, so the data resolve one branch there, not two; fit "
                       "data over more decades of time, or take these constants as one branch of their summed g",
                   {{"tau_shorter", shorter.value}, {"tau_longer", longer.value}, {"factor", factor}}});
  }
  std::string names;
  double largest = 0.0;
  for (const Estimate& e : stage.estimates) {
    // A constant of exactly zero has no relative error, and held constants have no uncertainty
    // from this fit.
    if (e.origin != Origin::fitted || e.value == 0.0) continue;
    const double ratio = e.standard_error / std::abs(e.value);
    // An infinite standard error passes this test and is reported as "infinite"; one that is not a
    // number is skipped.
    if (!(ratio > UNDETERMINED_ERROR)) continue;
    names += (names.empty() ? "" : ", ") + e.name + " ± " +
             (std::isfinite(ratio) ? percent(ratio) : std::string("infinite"));
    largest = std::max(largest, ratio);
  }
  // All undetermined constants share one finding; its values carry only the largest ratio, while
  // the message names each constant with its own.
  if (!names.empty())
    out.push_back({FindingKind::undetermined_constant, "",
                   "the data do not determine " + names + in +
                       ": a standard error larger than the constant itself, so the data leave its value open; add "
                       "data where it acts, or hold it",
                   {{"largest_relative_error", largest}}});
  return out;
}

// Compares the long-term end of each time or frequency test with the relaxed material. The check
// is one-sided: a test stiffer than the relaxed material is no contradiction, since viscous
// branches can supply the difference, but no g ≥ 0 can make up for a softer one. Each mismatch
// carries the curve's index and a stiffness ratio below 1, test over relaxed material.
std::vector<LongTermMismatch> long_term_mismatches(const UmatLibrary& library, const FitInput& input,
                                                   const Material& relaxed, HyperelasticSource source,
                                                   bool joint_follows) {
  std::vector<LongTermMismatch> out;
  const std::string& unit = input.units.stress;
  // A held hyperelastic part takes precedence: then the advice is to check the given constants,
  // even when a joint refinement follows.
  const std::string remedy =
      source == HyperelasticSource::held
          ? "check the given hyperelastic constants against this test"
      : joint_follows ? "the joint refinement below fits every constant to every curve together"
                      : "check that the tests are of one material and report the same stress measure, or refine every "
                        "constant on every curve together with --joint";
  for (std::size_t i = 0; i < input.curves.size(); ++i) {
    const TestCurve& curve = input.curves[i];
    if (curve.hyperelastic_test()) continue;
    LongTermMismatch mismatch;
    mismatch.curve = i;
    std::string text;
    try {
      if (curve.kind == TestKind::dma) {
        // Searched for, because the points need not be sorted by frequency. The lowest frequency
        // leaves the branches the most time to relax, so it comes closest to the long-term
        // modulus.
        const DataPoint* lowest = &curve.points.front();
        for (const auto& p : curve.points)
          if (p.x < lowest->x) lowest = &p;
        // The real part of the complex modulus is the storage modulus, the quantity measured here.
        const double relaxed_modulus = dynamic_modulus(relaxed.constants, curve.modulus, lowest->x).real();
        const double ratio = lowest->measured / relaxed_modulus;
        if (!(ratio < 1.0 - LONG_TERM_TOLERANCE)) continue;
        mismatch.stiffness_ratio = ratio;
        text = curve.source + ": the dma test's storage modulus at its lowest frequency (" + num(lowest->x) +
               " Hz) is " + with_unit(num(lowest->measured), unit) + ", below " + hyperelastic_phrase(source) +
               " long-term " + (curve.modulus == DynamicModulus::shear ? "shear" : "tensile") + " modulus " +
               with_unit(num(relaxed_modulus), unit) + " (" + percent(1.0 - ratio) +
               " lower): the storage modulus of a relaxing material never falls below its long-term modulus, so no "
               "spectrum describes both";
        mismatch.finding.values = {{"storage_modulus", lowest->measured}, {"long_term_modulus", relaxed_modulus}};
      } else {
        // Points up to the end of the ramp are still loading and say nothing about the long-term
        // level. A test without any point in the hold is passed over.
        std::vector<const DataPoint*> hold;
        for (const auto& p : curve.points)
          if (p.x > curve.ramp_time()) hold.push_back(&p);
        if (hold.empty()) continue;
        // A hold of ten points averages its last three; a hold of one or two averages what there
        // is. The points must be in order of time for the last to be the latest.
        const std::size_t count = std::min(LONG_TERM_POINTS, hold.size());
        double level = 0.0;
        for (std::size_t k = hold.size() - count; k < hold.size(); ++k) level += hold[k]->measured;
        level /= static_cast<double>(count);
        const std::string points = count == 1 ? "its last point" : "the mean of its last " + std::to_string(count) + " points";
        const std::string since = "t ≥ " + with_unit(num(hold[hold.size() - count]->x), input.units.time);
        if (curve.kind == TestKind::relaxation) {
          // One stretch goes in, so the front of the result is its stress, in the loading mode of
          // the test.
          const double model = simulate_stretches(library, relaxed, loading_mode(curve.relaxation.loading),
                                                  {curve.relaxation.stretch})
                                   .front();
          const double ratio = level / model;
          if (!(ratio < 1.0 - LONG_TERM_TOLERANCE)) continue;
          mismatch.stiffness_ratio = ratio;
          text = curve.source + ": the relaxation test's long-term stress is " + with_unit(num(level), unit) + " (" +
                 points + ", " + since + "), " + percent(1.0 - ratio) + " below " + hyperelastic_phrase(source) +
                 " relaxed stress of " + with_unit(num(model), unit) + " at λ = " + num(curve.relaxation.stretch) +
                 ": the viscous branches only add stress to the long-term response (g ≥ 0), so no g describes both";
          mismatch.finding.values = {{"test_long_term", level}, {"tension_long_term", model},
                                     {"stretch", curve.relaxation.stretch}};
        } else {
          const double model = relaxed_creep_stretch(library, relaxed, curve);
          // Turned round compared with the relaxation case: under the same stress a softer
          // material stretches more, so the model's strain is divided by the test's. A relaxed
          // stretch of 1.20 against a measured 1.25 gives 0.20 / 0.25 = 0.8, a test 20 % softer.
          // In compression both differences are negative and the ratio stays positive.
          const double ratio = (model - 1.0) / (level - 1.0);
          // The lower bound drops cases where test and model lie on opposite sides of λ = 1, where
          // the ratio has no meaning as a stiffness. A test that ends at exactly λ = 1 divides by
          // zero and fails one of the two bounds.
          if (!(ratio > 0.0 && ratio < 1.0 - LONG_TERM_TOLERANCE)) continue;
          mismatch.stiffness_ratio = ratio;
          text = curve.source + ": the creep test's long-term stretch is " + num(level, 4) + " (" + points + ", " +
                 since + "), beyond " + hyperelastic_phrase(source) + " relaxed stretch " + num(model, 4) +
                 " under the held " + with_unit(num(curve.creep.stress), unit) +
                 ": the viscous branches only stiffen the long-term response (g ≥ 0), so no g describes both";
          mismatch.finding.values = {{"test_long_term", level}, {"tension_long_term", model},
                                     {"stress", curve.creep.stress}};
        }
      }
    } catch (const DriverError&) {
      continue;  // the relaxed material cannot follow the test: the fit says so itself
    }
    // Reached only by curves that showed a mismatch; the others left the loop through a continue
    // above.
    mismatch.finding.kind = FindingKind::inconsistent_long_term;
    mismatch.finding.subject = curve.source;
    mismatch.finding.message = text + "; " + remedy;
    out.push_back(std::move(mismatch));
  }
  return out;
}

// Expects a dynamic curve with at least one point and positive frequencies; the kind is not
// checked here.
std::optional<FitFinding> dynamic_span_finding(const TestCurve& curve, const CurveFit& fit) {
  double low = curve.points.front().x, high = low;
  for (const auto& p : curve.points) {
    low = std::min(low, p.x);
    high = std::max(high, p.x);
  }
  // From 0.01 Hz to 1000 Hz the ratio is 10^5, so five decades; a single frequency gives zero.
  const double decades = std::log10(high / low);
  // Both conditions are needed: a wide span that is fitted well needs no advice, and a misfit over
  // a narrow span cannot be blamed on its breadth.
  if (!(decades > DYNAMIC_DECADES_PER_FIT && fit.loss_rms_relative > DYNAMIC_MISFIT)) return std::nullopt;
  return FitFinding{FindingKind::dynamic_span, curve.source,
                 curve.source + ": the data span " + num(decades, 2) +
                     " decades of frequency, more than three branches can follow (each adds a loss peak about one "
                     "decade wide): the fit misses the loss modulus by " +
                     percent(fit.loss_rms_relative) + " and the storage modulus by " + percent(fit.rms_relative) +
                     " (RMS). Fit a narrower band of frequencies, fit as many branches as the data take (--branches auto), "
                     "or use the constants as a compromise over it",
                 {{"decades", decades}, {"loss_rms_relative", fit.loss_rms_relative},
                  {"storage_rms_relative", fit.rms_relative}}};
}

// One finding for the whole stage: the curve with the largest volume change leads and supplies the
// subject and the values, and the other curves over the limit are listed after it.
std::optional<FitFinding> volume_change_finding(const FitInput& input, const StageResult& stage, const BulkModulus& bulk) {
  std::vector<const CurveFit*> over;
  for (const auto& c : stage.curves)
    if (c.volume.size() > VOLUME_CHANGE_LIMIT) over.push_back(&c);
  if (over.empty()) return std::nullopt;
  std::sort(over.begin(), over.end(), [](const CurveFit* a, const CurveFit* b) { return a->volume.size() > b->volume.size(); });
  const CurveFit& worst = *over.front();
  const TestCurve& curve = input.curves[worst.curve];
  // Assumes that the volume change falls in inverse proportion to K. With K = 1000 and a change of
  // 0.0123, the target of 0.005 asks for 2460, rounded up to 2500. Since only changes above
  // VOLUME_CHANGE_LIMIT get here, the suggestion is more than twice the present modulus.
  const double suggested = round_up(bulk.value * worst.volume.size() / VOLUME_CHANGE_TARGET);
  const double mu0 = initial_shear_modulus(stage.constants);
  std::string text = "the fitted material changes volume by " + percent(worst.volume.size()) + " in " +
                     mode_phrase(curve) + " (J = " + num(worst.volume.jacobian, 4) + " at λ = " +
                     num(worst.volume.stretch, 4) + ", " + curve.source + ")";
  // Starts at 1 because the worst curve already opens the text.
  for (std::size_t k = 1; k < over.size(); ++k)
    text += (k == 1 ? "; also " : ", ") + mode_phrase(input.curves[over[k]->curve]) + " J = " +
            num(over[k]->volume.jacobian, 4) + " at λ = " + num(over[k]->volume.stretch, 4);
  text += ". Rubber keeps its volume to well under 1 %, so the constants absorb a compressibility it does not have "
          "(K = " +
          with_unit(num(bulk.value, 4), input.units.stress) + ", K/μ0 = " + num(bulk.value / mu0, 4) +
          "): give a larger bulk modulus, --bulk " + format_number(suggested) + " keeps it near " +
          percent(VOLUME_CHANGE_TARGET) + ", or a Poisson's ratio closer to 0.5 with --poisson";
  return FitFinding{FindingKind::volume_change, curve.source, text,
                 {{"volume_change", worst.volume.size()}, {"jacobian", worst.volume.jacobian},
                  {"stretch", worst.volume.stretch}, {"suggested_bulk", suggested}}};
}

// Each verdict gives at most one finding. Instability inside the data's span comes first and hides
// any outside it, which is reported only for a mode that is stable within the span. The residual
// kind matters only for the advice given when the mode itself was fitted.
std::vector<FitFinding> stability_findings(const std::vector<ModeVerdict>& verdicts, const FitInput& input,
                                        ResidualKind residual) {
  std::vector<FitFinding> out;
  // The distinct kinds of quasi-static tests, so that several curves of one kind count as one
  // mode.
  std::vector<TestKind> modes;
  for (const auto& c : input.curves)
    if (c.quasi_static() && std::find(modes.begin(), modes.end(), c.kind) == modes.end()) modes.push_back(c.kind);
  // Read from the first verdict and used for all: the verdicts must share one span, as those of
  // stability_verdicts do.
  const std::string span = verdicts.empty()
                               ? std::string()
                               : "λ = " + num(verdicts.front().checked_lower, 4) + "–" + num(verdicts.front().checked_upper, 4);
  // λ = 1 is the undeformed state, so a limit of 1.8 lies on the tension side and reads "beyond",
  // one of 0.6 on the compression side and reads "below".
  auto where = [](double at) {
    return at >= 1.0 ? "beyond λ = " + num(at, 4) : "below λ = " + num(at, 4);
  };
  for (const auto& v : verdicts) {
    const std::string mode(test_kind_name(v.mode));
    if (!v.stable) {
      // The words of run, info and doctor, then what fitting can do about it.
      std::string text = stability_messages(v.verdict, "inside the data's stretch span " + span).unstable.value_or("");
      // The advice depends on what was fitted. If this mode was not, more data of it can help, and
      // with a single fitted mode the text names that mode as the reason. If it was fitted, the
      // constants fail on data they have seen, so the advice turns to the residual or the choice
      // of points.
      if (!v.fitted && modes.size() == 1)
        text += "; the constants were fitted to " + std::string(test_kind_name(modes.front())) + " data only; add " +
                mode + " data (or another mode) before using them where that loading occurs";
      else if (!v.fitted)
        text += "; no " + mode + " data were fitted; add some";
      else
        text += std::string("; the fitted constants cannot describe these data stably: ") +
                (residual == ResidualKind::relative ? "try --residual absolute, or add data of more modes"
                                                    : "add data of more modes, or fewer points at the largest stretches");
      out.push_back({FindingKind::unstable, mode, text, {{"lost_at", v.lost_at}}});
    } else if (v.unstable_outside) {
      // A milder case: the constants hold over the data's stretches, so the message only warns
      // against using them further out.
      out.push_back({FindingKind::unstable_beyond_data, mode,
                     "unstable in " + mode + " loading " + where(v.outside_lost_at) + ", outside the data's span " +
                         span + ": keep the constants to the stretches the data cover in that mode",
                     {{"lost_at", v.outside_lost_at}}});
    }
  }
  return out;
}

}  // namespace viscohyper::driver
