/*
 * Turns viscous test data (relaxation, creep or dynamic) into material constants and presents the
 * outcome. Points are grouped into segments, shifted onto a master curve and fitted with a Prony
 * spectrum; its relative strengths become the branches, and its long-term modulus supplies a
 * neo-Hookean part where no hyperelastic constants are given. A single viscous curve is fitted in
 * its own measure, while several are tied through shared temperatures, scaled to shear and fitted
 * together. The report, CSV, JSON and plot functions only read the finished result, and a
 * non-empty pooled list sends them down the several-file path.
 */
#include "fit/sweep_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>

#include "common/error.hpp"
#include "fit/fit_report.hpp"
#include "material/law.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// Each scan that gathers viscous data asks this one question, so the single-file and several-file
// paths agree on which curves count.
bool is_viscous_sweep_curve(const TestCurve& c) {
  return c.kind == TestKind::relaxation || c.kind == TestKind::creep || c.kind == TestKind::dma;
}

// A creep test's stretch as the shear creep compliance it shows: the
// neo-Hookean uniaxial measure of the stretch, λ − λ⁻², over the held
// nominal stress, J(t) = (λ − λ⁻²)/P. A Prony solid's relaxation function
// acting on that measure gives exactly this J; at small strains it is the
// linear compliance, 3ε/P = 1/μ for an elastic solid.
double creep_compliance_of(double stretch, double held_stress) {
  // At λ = 1.1 and P = 0.1 the measure is 1.1 − 0.8264 = 0.2736, so J = 2.736, the compliance of a
  // shear modulus of about 0.366. In compression the measure is negative, and over a negative
  // stress J is still positive. The held stress must not be zero.
  return (stretch - 1.0 / (stretch * stretch)) / held_stress;
}

std::string num(double value, int digits = 4) { return format_significant(value, digits); }

const char* sweep_kind_name(SweepKind kind) {
  return kind == SweepKind::dynamic ? "dynamic" : kind == SweepKind::creep ? "creep" : "relaxation";
}

}  // namespace

// Decides from the first two characters of the column's header: E or G followed by an underscore,
// a bracket or a space means that the values are a modulus, so "G(t)" matches and "Gauge" does
// not. For a relaxation test nullopt means that the values are read as held nominal stress, which
// is also what a bare one-letter header gives.
std::optional<DynamicModulus> relaxation_modulus_column(const TestCurve& curve) {
  if (curve.kind != TestKind::relaxation || curve.stress_column.size() < 2) return std::nullopt;
  const char first = curve.stress_column[0];
  const char second = curve.stress_column[1];
  if (second != '_' && second != '(' && second != ' ') return std::nullopt;
  if (first == 'E') return DynamicModulus::tensile;
  if (first == 'G') return DynamicModulus::shear;
  return std::nullopt;
}

namespace {

// The long-term shear modulus μ∞ from the master curve's long-term value:
// a relaxation test's held nominal stress (neo-Hookean in its loading), a
// modulus in shear, or in tension (E = 3G, incompressible).
double long_term_shear(const TestCurve& curve, double long_term) {
  // Each case is linear in long_term, so a call with 1.0 gives the plain factor that turns a whole
  // curve into shear. The pooled fit relies on this.
  if (curve.kind == TestKind::dma) return curve.modulus == DynamicModulus::shear ? long_term : long_term / 3.0;
  if (curve.kind == TestKind::creep) return long_term;  // the compliance is in shear already
  if (const auto modulus = relaxation_modulus_column(curve))
    return *modulus == DynamicModulus::shear ? long_term : long_term / 3.0;
  // A neo-Hookean solid's nominal stress is μ(λ − λ⁻²) in uniaxial loading, with λ⁻⁵ in
  // equibiaxial and λ⁻³ in planar loading. A uniaxial test held at λ = 1.5 with a long-term stress
  // of 0.5 gives μ = 0.5/(1.5 − 0.4444) ≈ 0.474. The divisor vanishes at λ = 1, so the held
  // stretch has to differ from 1.
  const double l = curve.relaxation.stretch;
  switch (curve.relaxation.loading) {
    case TestKind::equibiaxial:
      return long_term / (l - std::pow(l, -5.0));
    case TestKind::planar:
      return long_term / (l - std::pow(l, -3.0));
    default:
      return long_term / (l - std::pow(l, -2.0));
  }
}

// The result refers into input.curves, so the input has to outlive it. A second viscous curve is
// an error here and is not skipped, so a caller that may hold several has to branch to the pooled
// path first.
const TestCurve& viscous_curve(const FitInput& input) {
  const TestCurve* found = nullptr;
  for (const auto& c : input.curves) {
    if (!is_viscous_sweep_curve(c)) continue;
    if (found)
      throw DriverError(c.source + ": a sweep is fitted from one viscous file (its segments at each temperature); " +
                        found->source + " is a second one");
    found = &c;
  }
  if (!found) throw DriverError("no relaxation, creep or dynamic data to fit a spectrum to");
  return *found;
}

}  // namespace

// Gives the ramp time the fit has to model, or 0 where the loading can be read as a step. A ramp
// matters only when it is longer than RAMP_AS_STEP times the first positive time measured. Points
// at or before zero are passed over, since a recorded start would otherwise set that first time to
// zero and make any ramp count.
double modelled_ramp(const TestCurve& curve) {
  // The negated comparison turns away a ramp time that is not a number as well as one that is zero
  // or negative.
  if (!curve.ramp_and_hold() || !(curve.ramp_time() > 0.0)) return 0.0;
  double first = INFINITY;
  for (const auto& p : curve.points)
    if (p.x > 0.0) first = std::min(first, p.x);
  // Shifted segments keep the step: their ramps are an analyser's, far
  // shorter than the first time measured.
  for (const double t : curve.temperatures)
    if (std::abs(t - curve.temperatures.front()) > SEGMENT_TEMPERATURE_TOLERANCE) return 0.0;
  return curve.ramp_time() > RAMP_AS_STEP * first ? curve.ramp_time() : 0.0;
}

// True as soon as the data hold more than one segment to join: viscous files that start at
// different temperatures, a file whose own temperatures spread beyond the tolerance, or several
// sets beside a temperature column. The last case counts even when the sets' temperatures agree,
// because sweep_of_curve then keeps each set as a segment of its own.
bool holds_several_temperatures(const FitInput& input) {
  const double* first = nullptr;  // the first viscous file's first temperature
  for (const auto& c : input.curves) {
    if (!is_viscous_sweep_curve(c)) continue;
    if (!c.temperatures.empty()) {
      // Comparing only the first temperatures is enough between files, because the loop below
      // catches any spread inside one file. The pointer stays null until a file states a
      // temperature, so files without any are not compared.
      if (first && std::abs(c.temperatures.front() - *first) > SEGMENT_TEMPERATURE_TOLERANCE) return true;
      if (!first) first = &c.temperatures.front();
    }
    for (const double t : c.temperatures)
      if (std::abs(t - c.temperatures.front()) > SEGMENT_TEMPERATURE_TOLERANCE) return true;
    for (const double s : c.segments)
      if (s != c.segments.front() && !c.temperatures.empty()) return true;
  }
  return false;
}

// The widest span of any one curve, not of the curves together, and before any shifting: files
// that cover 1 to 100 and 10 to 10000 give 3. Times and frequencies are treated alike, since only
// their ratio matters. The result is 0 when no viscous curve has two different positive abscissae.
double viscous_span_decades(const FitInput& input) {
  double span = 0.0;
  for (const auto& c : input.curves) {
    if (!is_viscous_sweep_curve(c) || c.points.empty()) continue;
    double lo = INFINITY, hi = 0.0;
    for (const auto& p : c.points)
      if (p.x > 0.0) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
      }
    if (hi > lo) span = std::max(span, std::log10(hi / lo));
  }
  return span;
}

namespace {

// A viscous curve as segments, by the set column where there is one, else by temperature.
Sweep sweep_of_curve(const TestCurve& curve) {
  // One pass gathers the points into groups, in the order in which the groups first appear; a
  // second pass averages each group's temperature and sorts its points. No shifting happens here.
  Sweep sweep;
  sweep.kind = curve.kind == TestKind::dma     ? SweepKind::dynamic
               : curve.kind == TestKind::creep ? SweepKind::creep
                                               : SweepKind::relaxation;
  // With a ramp of 0.5 to be modelled, a point at 0.4 is dropped below and one at exactly 0.5 is
  // kept as the first of the hold. With 0 only the non-positive abscissae go.
  const double ramp = modelled_ramp(curve);
  // Segments by the set column where there is one, else by temperature.
  std::vector<std::pair<double, SweepSegment>> groups;  // key, segment (temperature summed)
  std::vector<int> counts;
  for (std::size_t i = 0; i < curve.points.size(); ++i) {
    const DataPoint& p = curve.points[i];
    if (p.x <= 0.0) continue;  // a point at t = 0 is the ramp's start, no point of a master curve
    if (p.x < ramp) continue;  // the loading, not the response to it
    // Without a temperature column each point gets 0, so all of them fall into one group at
    // temperature 0.
    const double t = curve.temperatures.empty() ? 0.0 : curve.temperatures[i];
    // Without temperatures a set column's segments are shifted already: one master curve.
    const bool by_set = !curve.segments.empty() && !curve.temperatures.empty();
    const double key = by_set ? curve.segments[i] : t;
    // A set has to match exactly, a temperature only within the tolerance. The key stays the
    // temperature of the group's first point and does not follow the mean, so a slow drift cannot
    // widen a group step by step.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
      return by_set ? g.first == key : std::abs(g.first - key) <= SEGMENT_TEMPERATURE_TOLERANCE;
    });
    if (it == groups.end()) {
      groups.push_back({key, SweepSegment{}});
      counts.push_back(0);
      // push_back can move the groups in memory, which makes the old iterator invalid, so it is
      // taken again from the end.
      it = groups.end() - 1;
    }
    SweepSegment& s = it->second;
    // Holds a running sum until the loop below divides it by the count: points of one set at 20,
    // 20.2 and 20.4 end with 20.2.
    s.temperature += t;
    s.abscissa.push_back(p.x);
    // Creep data change from stretch to compliance at this point, so the shift factors and the
    // master curve of a creep test are found on J(t) and not on the stretch.
    s.storage.push_back(sweep.kind == SweepKind::creep ? creep_compliance_of(p.measured, curve.creep.stress) : p.measured);
    if (sweep.kind == SweepKind::dynamic) s.loss.push_back(p.loss);
    // counts runs parallel to groups, so the position of the group is also the position of its
    // count.
    ++counts[static_cast<std::size_t>(it - groups.begin())];
  }
  for (std::size_t k = 0; k < groups.size(); ++k) {
    SweepSegment& s = groups[k].second;
    s.temperature /= counts[k];
    // Each segment's points in ascending abscissa, as the master curve is read.
    std::vector<std::size_t> order(s.abscissa.size());
    // An index list is sorted in place of the points, so that abscissa, storage and loss all
    // follow the same permutation and a point's values stay together.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return s.abscissa[a] < s.abscissa[b]; });
    SweepSegment sorted{s.temperature, {}, {}, {}};
    for (const std::size_t i : order) {
      sorted.abscissa.push_back(s.abscissa[i]);
      sorted.storage.push_back(s.storage[i]);
      if (!s.loss.empty()) sorted.loss.push_back(s.loss[i]);
    }
    sweep.segments.push_back(std::move(sorted));
  }
  return sweep;
}

// The pointers refer into input.curves and keep its order. That order matters in the pooled fit,
// where the first file lends its kind and master curve to the result.
std::vector<const TestCurve*> viscous_curves(const FitInput& input) {
  std::vector<const TestCurve*> curves;
  for (const auto& c : input.curves)
    if (is_viscous_sweep_curve(c)) curves.push_back(&c);
  return curves;
}

// What to add to a temperature to count it from absolute zero in degrees of its own size.
// Fahrenheit therefore stays in Fahrenheit degrees, 68 becoming 527.67, and is not turned into
// kelvin. Any other unit, an empty one included, is taken as Celsius.
double kelvin_offset(const std::string& unit) {
  return unit == "K" ? 0.0 : unit == "F" ? 459.67 : CELSIUS_OFFSET;
}

// The shift factors of one file of several: its segments joined as a sweep's
// are, or its one temperature at a_T = 1 (to be tied to the others'). Files
// that all state no temperature are taken as measured at one.
ShiftFactors own_shift_factors(const TestCurve& curve, const Sweep& sweep, bool any_temperatures) {
  // Files are tied by coinciding temperatures, so a file without any can take part only if none of
  // the others has any. Each then stands at 0, and they coincide.
  if (curve.temperatures.empty() && any_temperatures)
    throw DriverError(curve.source + ": fitted together with other files, its data need a temperature column "
                      "(the files are tied where their temperatures coincide)");
  // The reference temperature asked for is not passed on here; it is applied once, when the files
  // are tied.
  if (sweep.segments.size() > 1) return shift_factors_from_data(sweep);
  ShiftFactors factors;
  factors.kind = sweep.kind;
  factors.reference = factors.chain_start = sweep.segments.front().temperature;
  factors.factors.push_back({sweep.segments.front().temperature, 0.0, 0.0, 0.0, 0});
  return factors;
}

// Fits one spectrum to several viscous files. The order of steps matters: each file first gets
// shift factors of its own, the tie then brings them to one reference, and only after that are the
// master curves built and scaled to shear. Without the scaling, stresses, tensile moduli and shear
// moduli would enter the shared spectrum as if they were one quantity. Throws DriverError for a
// repeated file, mixed temperature units, or a file with no point left after its loading.
SweepFitResult fit_pooled_sweep(const FitInput& input, const std::vector<const TestCurve*>& curves,
                                const SweepSettings& settings, const std::optional<std::array<double, 4>>& hyperelastic,
                                std::optional<double> bulk, double poisson) {
  SweepFitResult r;
  std::vector<Sweep> sweeps;
  std::vector<ShiftFactors> own;
  std::vector<std::string> names;
  const bool any_temperatures =
      std::any_of(curves.begin(), curves.end(), [](const TestCurve* c) { return !c->temperatures.empty(); });
  for (const TestCurve* curve : curves) {
    // Files are compared by source before any fitting. A repeated file would count double, because
    // the pooled spectrum gives each entry the same weight.
    for (const TestCurve* other : curves)
      if (other != curve && other->source == curve->source)
        throw DriverError(curve->source + " is given twice (the fit case may name it already): give each data file once");
    // Units are compared with the first file's only, and only where both state temperatures. A
    // mixture of files with and without temperatures passes this test and is stopped by
    // own_shift_factors.
    if (!curve->temperatures.empty() && !curves.front()->temperatures.empty() &&
        curve->temperature_unit != curves.front()->temperature_unit)
      throw DriverError(curve->source + ": its temperatures are in " + curve->temperature_unit + ", " +
                        curves.front()->source + "'s in " + curves.front()->temperature_unit +
                        ": files fitted together need one temperature unit");
    sweeps.push_back(sweep_of_curve(*curve));
    // This has to come before own_shift_factors, which reads the first segment of a sweep without
    // looking whether there is one.
    if (sweeps.back().segments.empty()) throw DriverError(curve->source + ": no point after the loading to fit");
    own.push_back(own_shift_factors(*curve, sweeps.back(), any_temperatures));
    names.push_back(curve->source);
  }
  // sweeps, own and names are filled in the order of curves, and the loop below pairs tied.files
  // with them by index, so these lists have to stay in step.
  const TiedShiftFactors tied = tie_shift_factors(own, names, SEGMENT_TEMPERATURE_TOLERANCE, settings.reference);
  for (const TestCurve* curve : curves)
    if (!curve->temperatures.empty()) r.temperature_unit = curve->temperature_unit;
  r.factors = tied.pooled;
  r.shifted = r.factors.factors.size() > 1;
  // The laws are fitted to the pooled factors of all the files, not file by file. With one
  // temperature there is nothing to describe, and the material keeps its default shift.
  if (r.shifted) r.laws = fit_shift_laws(r.factors, settings.law, kelvin_offset(r.temperature_unit));
  std::vector<MasterCurve> masters;
  for (std::size_t f = 0; f < curves.size(); ++f) {
    const TestCurve& curve = *curves[f];
    PooledFile file;
    file.source = curve.source;
    file.kind = sweeps[f].kind;
    // The factor is 1 for shear moduli and creep and 1/3 for tensile moduli. For a stress held at
    // uniaxial λ = 2 it is 1/(2 − 0.25) ≈ 0.571.
    file.to_shear = long_term_shear(curve, 1.0);
    file.shift = tied.files[f];
    file.master = master_curve(sweeps[f], file.shift.factors);
    // A ramp-loaded test at one temperature keeps its ramp, on the reduced time.
    const double ramp = sweeps[f].segments.size() == 1 ? modelled_ramp(curve) : 0.0;
    // A non-zero ramp occurs only with a single segment, so the first shift factor is the one that
    // applies to it. The ramp has to shrink or grow with the times it precedes: at log10 a = 1 a
    // ramp of 5 becomes 0.5 in reduced time.
    const double a = std::pow(10.0, file.shift.factors.factors.front().log10_shift);
    for (MasterPoint& p : file.master.points) {
      // A compliance would need the inverse of this factor, but for creep the factor is 1, so the
      // same multiplication serves each kind.
      p.storage *= file.to_shear;
      p.loss *= file.to_shear;
      p.ramp = ramp / a;
    }
    // Copied and not moved, because the file's own entry still needs its master curve for the CSV
    // and the plot.
    masters.push_back(file.master);
    r.pooled.push_back(std::move(file));
  }
  SpectrumSettings spectrum;
  spectrum.terms = settings.branches;
  spectrum.tolerance = settings.tolerance;
  std::vector<double> misfits;
  r.spectrum = fit_pooled_spectrum(masters, spectrum, misfits);
  for (std::size_t f = 0; f < r.pooled.size(); ++f) r.pooled[f].misfit = misfits[f];
  // The fields of a single-curve result are filled from the first file. The report takes its
  // default time unit from this kind, while the pooled CSV and plot go by each file's own entry.
  r.kind = r.pooled.front().kind;
  r.modulus = DynamicModulus::shear;
  r.master = r.pooled.front().master;
  r.master.reference = r.factors.reference;

  // The strengths are relative to the long-term modulus, so the branches can be joined to
  // hyperelastic constants from another test without rescaling.
  r.material.branches = spectrum_branches(r.spectrum);
  if (hyperelastic) {
    r.material.hyperelastic = *hyperelastic;
    r.hyperelastic_origin = input.hyperelastic ? "held, as the fit case gives it" : "fitted to the tension curves";
  } else {
    const double mu = r.spectrum.long_term;
    // The shear modulus at small strain is twice the sum of the first and fourth constants, as
    // used for mu0 below, so half of it in the first and zeros elsewhere give back exactly μ.
    r.material.hyperelastic = {mu / 2.0, 0.0, 0.0, 0.0};
    r.hyperelastic_origin = "neo-Hookean from the files' long-term shear modulus G∞, w1_0 = μ∞/2 = " + num(mu / 2.0, 6);
  }
  const double mu0 = 2.0 * (r.material.hyperelastic[0] + r.material.hyperelastic[3]);
  // Follows from K = 2μ(1 + ν)/(3(1 − 2ν)): μ0 = 1 and ν = 0.475 give 2.95/0.15 ≈ 19.7. The result
  // grows without bound as ν nears 0.5, so ν has to stay below that. A bulk modulus that is given
  // takes precedence, and Poisson's ratio is then not used.
  r.material.bulk = bulk ? *bulk : 2.0 * mu0 * (1.0 + poisson) / (3.0 * (1.0 - 2.0 * poisson));
  if (r.shifted) r.material.shift = r.laws.chosen.shift;
  r.constants = encode_constants(r.material, LayoutChoice::classic_when_possible);
  return r;
}

}  // namespace

// Needs exactly one viscous curve in the input and throws for none or for several.
Sweep sweep_of(const FitInput& input) { return sweep_of_curve(viscous_curve(input)); }

// The entry point of the fit; its result holds what the output functions below read. Several
// viscous files leave for the pooled fit at once, since viscous_curve would refuse them. A single
// curve keeps its own measure, stress, modulus or compliance, through shifting and spectrum, and
// is converted to shear only where the neo-Hookean part has to come from it.
SweepFitResult fit_sweep(const FitInput& input, const SweepSettings& settings,
                         const std::optional<std::array<double, 4>>& hyperelastic, std::optional<double> bulk,
                         double poisson) {
  if (const auto curves = viscous_curves(input); curves.size() > 1)
    return fit_pooled_sweep(input, curves, settings, hyperelastic, bulk, poisson);
  const TestCurve& curve = viscous_curve(input);
  SweepFitResult r;
  const Sweep sweep = sweep_of(input);
  r.kind = sweep.kind;
  r.modulus = curve.modulus;
  r.temperature_unit = curve.temperature_unit;
  r.shifted = sweep.segments.size() > 1;
  if (r.shifted) {
    if (curve.temperatures.empty())
      throw DriverError(curve.source + ": the segments of a set column need a temperature column to be shifted");
    r.factors = shift_factors_from_data(sweep, settings.reference);
    r.laws = fit_shift_laws(r.factors, settings.law, kelvin_offset(r.temperature_unit));
    r.master = master_curve(sweep, r.factors);
  } else {
    // With one segment there is nothing to shift: its points are taken as measured, the abscissa
    // serves as the reduced one, and the segment's mean temperature becomes the reference. The
    // ramp is stored both on the points, for the fit, and in the result, for the outputs.
    r.master = {sweep.kind, sweep.segments.front().temperature, {}};
    r.ramp = modelled_ramp(curve);
    for (const auto& s : sweep.segments)
      for (std::size_t i = 0; i < s.abscissa.size(); ++i)
        r.master.points.push_back(
            {s.abscissa[i], s.storage[i], s.loss.empty() ? 0.0 : s.loss[i], s.temperature, r.ramp});
  }
  SpectrumSettings spectrum;
  spectrum.terms = settings.branches;
  spectrum.tolerance = settings.tolerance;
  r.spectrum = fit_spectrum(r.master, spectrum);

  r.material.branches = spectrum_branches(r.spectrum);
  if (hyperelastic) {
    r.material.hyperelastic = *hyperelastic;
    r.hyperelastic_origin = input.hyperelastic ? "held, as the fit case gives it" : "fitted to the tension curves";
  } else {
    // The spectrum's long-term value is still in the data's measure, unlike in the pooled fit. For
    // tensile data E∞ = 3 gives μ = 1 and a first constant of 0.5.
    const double mu = long_term_shear(curve, r.spectrum.long_term);
    r.material.hyperelastic = {mu / 2.0, 0.0, 0.0, 0.0};
    const auto modulus = relaxation_modulus_column(curve);
    // The wording distinguishes the same cases as long_term_shear, so that the report names the
    // conversion actually made. A new case there needs its text here.
    r.hyperelastic_origin =
        std::string("neo-Hookean from the master curve's long-term modulus") +
        (curve.kind == TestKind::creep ? " (the creep compliance's, μ∞ = 1/J∞)"
         : curve.kind == TestKind::dma ? (curve.modulus == DynamicModulus::shear ? " G∞" : " E∞ = 3μ∞")
         : modulus ? " (the column " + curve.stress_column + " read as the " +
                         (*modulus == DynamicModulus::shear ? "shear relaxation modulus G(t))" : "tensile relaxation modulus E(t) = 3G(t))")
                   : " (the held nominal stress of a neo-Hookean " + std::string(test_kind_name(curve.relaxation.loading)) +
                         " test)") +
        ", w1_0 = μ∞/2 = " + num(mu / 2.0, 6);
  }
  const double mu0 = 2.0 * (r.material.hyperelastic[0] + r.material.hyperelastic[3]);
  r.material.bulk = bulk ? *bulk : 2.0 * mu0 * (1.0 + poisson) / (3.0 * (1.0 - 2.0 * poisson));
  if (r.shifted) r.material.shift = r.laws.chosen.shift;
  r.constants = encode_constants(r.material, LayoutChoice::classic_when_possible);
  return r;
}

// Writes the finished fit as text, without fitting anything. Sections depend on the result: the
// ramp note needs a modelled ramp, the shift tables need more than one temperature, and the
// warnings appear when a misfit passes its limit.
std::string sweep_report(const FitInput& input, const SweepFitResult& r) {
  std::ostringstream out;
  const bool dynamic = r.kind == SweepKind::dynamic;
  const std::string tu = r.temperature_unit.empty() ? "" : " " + r.temperature_unit;
  const std::string& stress = input.units.stress;
  // An unnamed time unit is written as seconds for dynamic data, whose relaxation times follow
  // from frequencies in Hz, and is left blank for the rest.
  const std::string time = input.units.time.empty() ? (dynamic ? "s" : "") : input.units.time;
  out << "viscohyper fit: " << input.title << "\n";
  if (r.pooled.empty()) {
    out << "  " << sweep_kind_name(r.kind) << " data: " << r.master.points.size() << " points";
    if (r.shifted) out << " at " << r.factors.factors.size() << " temperatures";
  } else {
    out << "  " << r.pooled.size() << " viscous files fitted together";
    if (r.shifted) out << ", at " << r.factors.factors.size() << " temperatures in all";
    out << ", in the shear modulus:";
    for (const PooledFile& f : r.pooled) {
      out << "\n    " << f.source << ": " << sweep_kind_name(f.kind) << ", " << f.master.points.size() << " points";
      std::string list;
      for (const ShiftFactor& factor : f.shift.factors.factors) list += (list.empty() ? "" : ", ") + num(factor.temperature);
      if (!r.temperature_unit.empty()) out << " at " << list << tu;
      // The factor is shown only where it changed the numbers; dividing by it leads back to the
      // measured values.
      if (f.to_shear != 1.0) out << " (its moduli × " << num(f.to_shear, 6) << ")";
    }
  }
  out << "\n  units: " << units_text(input) << "\n";
  for (const auto& c : input.curves) {
    if (!c.reading.empty()) out << "  " << c.source << ": " << c.reading << "\n";
    for (const std::string& note : c.notes) out << "  " << c.source << ": " << note << "\n";
  }
  if (r.ramp > 0.0) {
    out << "  the hold fitted as the response to the linear ramp of " << num(r.ramp) << (time.empty() ? "" : " " + time)
        << " before it (the points of the ramp left out)\n";
    // The pooled fit does not set r.ramp, so there is exactly one viscous curve to find at this
    // point.
    const TestCurve& curve = viscous_curve(input);
    // Only a relaxation test has a held stretch. The 0 for the other kinds keeps the note out, and
    // the distance from λ = 1 is taken in both directions, so it covers compression too.
    const double held = curve.kind == TestKind::relaxation ? curve.relaxation.stretch : 0.0;
    if (held > 0.0 && std::abs(held - 1.0) > LINEAR_RAMP_STRETCH)
      out << "  note: the ramp to λ = " << num(held) << " is read as a linear solid's; the branches near the ramp time "
          << "are approximate there. --branches 3 fits three branches through the material's own ramp\n";
  }
  if (r.shifted) {
    out << "\nShift factors from the data alone (neighbours joined where their moduli overlap"
        << (r.pooled.empty() ? "" : "; the files tied where their temperatures coincide") << "), to T_ref = "
        << num(r.factors.reference) << tu << ":\n";
    out << "  T" << std::string(12, ' ') << "log10 a_T    ± s.e.     join RMS (decades)\n";
    for (const auto& f : r.factors.factors) {
      std::string t = num(f.temperature) + tu;
      std::string a = num(f.log10_shift);
      // Pads to 13 characters, or to one past the text where that is longer, so that a long value
      // pushes its row out but never runs into the next column.
      t.resize(std::max<std::size_t>(t.size() + 1, 13), ' ');
      a.resize(std::max<std::size_t>(a.size() + 1, 13), ' ');
      std::string e = num(f.standard_error, 2);
      e.resize(std::max<std::size_t>(e.size() + 1, 11), ' ');
      out << "  " << t << a << e << (f.join_rms > 0.0 ? num(f.join_rms, 2) : "-") << "\n";
    }
    for (const PooledFile& f : r.pooled) {
      // A negative index marks a file that is tied to no other. The check has to stand before the
      // cast below, which would turn it into a huge index.
      if (f.shift.tied_to < 0) continue;
      std::string list;
      for (const double t : f.shift.shared) list += (list.empty() ? "" : ", ") + num(t);
      out << "  " << f.source << " tied to " << r.pooled[static_cast<std::size_t>(f.shift.tied_to)].source << " at "
          << list << tu;
      // A single shared temperature can be matched exactly by one offset and says nothing of
      // scatter, so the RMS is given only from two on.
      if (f.shift.shared.size() > 1) out << " (their shifts there differ by " << num(f.shift.tie_rms, 2) << " decades RMS)";
      out << "\n";
    }
    // Writes one law on one line, or the reason why it cannot be used. The callers pad the names
    // so that the two lines align.
    auto law_line = [&](const char* name, const ShiftLawFit& law) {
      out << "  " << name;
      if (!law.usable()) {
        out << "not usable: " << law.problem << "\n";
        return;
      }
      out << "c1 = " << num(law.shift.c1, 6) << " ± " << num(law.c1_standard_error, 2) << ", c2 = "
          << num(law.shift.c2, 6);
      if (law.c2_standard_error > 0.0) out << " ± " << num(law.c2_standard_error, 2);
      out << ", RMS " << num(law.rms_decades, 3) << " decades\n";
    };
    out << "\nShift laws fitted to the factors:\n";
    law_line("WLF        ", r.laws.wlf);
    law_line("Arrhenius  ", r.laws.arrhenius);
    out << "  used: " << shift_kind_name(r.laws.chosen.shift.kind) << "\n";
    // A law that misses the data's own factors by more than their scatter
    // shifts the material's times by that much at the temperatures between.
    if (r.laws.chosen.rms_decades > LAW_MISS_DECADES)
      out << "  warning: " << shift_kind_name(r.laws.chosen.shift.kind) << " misses the data's shift factors by "
          << num(r.laws.chosen.rms_decades, 2) << " decades (RMS): the relaxation times at other temperatures are off "
          << "by a factor of about " << num(std::pow(10.0, r.laws.chosen.rms_decades), 2)
          << "; fit the temperatures where the law holds, or use the factors themselves\n";
  }
  const SpectrumFit& s = r.spectrum;
  if (r.pooled.empty()) {
    out << "\nProny spectrum of the master curve: " << s.strengths.size() << " terms, RMS misfit "
        << num(100.0 * s.misfit, 3) << " % (" << s.points << " values)\n";
    out << "  " << floor_summary(r.kind, s.floor) << "\n";
  } else {
    out << "\nProny spectrum of the files' master curves together: " << s.strengths.size() << " terms, RMS misfit "
        << num(100.0 * s.misfit, 3) << " % overall (" << s.points << " values, each file weighted to count alike)\n";
    for (const PooledFile& f : r.pooled) out << "  " << f.source << ": RMS misfit " << num(100.0 * f.misfit, 3) << " %\n";
    // floor_summary speaks of storage and loss apart, which means nothing for a mixture of kinds,
    // so the one pooled floor is written out directly.
    out << "  the best a Prony series reaches on all the files together: " << num(100.0 * s.floor.storage, 2)
        << " % (RMS, relative)\n";
  }
  // For pooled files the overall misfit is the RMS of the files' own: 1 %, 1 % and 5 % give
  // √(27/3) = 3 %. One poorly met file can thus stay under the limit, and shows in its own line
  // above.
  if (s.misfit > SPECTRUM_MISS)
    out << "  warning: the spectrum misses the data by " << num(100.0 * s.misfit, 3)
        << " % (RMS): these data are not one material's curve"
        << (r.shifted ? " shifted in time with temperature (a modulus that also changes in height with temperature, "
                        "or segments of different specimens)"
                      : "")
        << "; the constants below describe them only that well\n";
  out << "  branch  g_n (to the long-term modulus)  τ_n\n";
  for (std::size_t n = 0; n < r.material.branches.size(); ++n) {
    std::string idx = std::to_string(n + 1);
    idx.resize(8, ' ');
    std::string g = num(r.material.branches[n].g, 6);
    g.resize(std::max<std::size_t>(g.size() + 1, 32), ' ');
    out << "  " << idx << g << num(r.material.branches[n].tau, 6) << (time.empty() ? "" : " " + time) << "\n";
  }
  out << "  long-term " << (r.pooled.empty() ? "modulus of the data " : "shear modulus ") << num(s.long_term, 6) << (stress.empty() ? "" : " " + stress) << "\n";
  out << "\nHyperelastic part: " << r.hyperelastic_origin << "\n";
  // The result carries the constants but not their layout, so the layout and the names of its
  // constants are found again from the count.
  const ConstantLayout layout = layout_for_count(static_cast<int>(r.constants.size()));
  out << "\nConstants (" << r.constants.size() << ", " << (layout.layout == Layout::classic ? "classic" : "general")
      << " layout: " << constant_list(layout) << "):\n  ";
  for (std::size_t k = 0; k < r.constants.size(); ++k) out << (k ? ", " : "") << format_number(r.constants[k]);
  out << "\n";
  return out.str();
}

namespace {

// Point marks that tell the files apart beside their colours: disc, square, triangle, diamond.
constexpr std::array<int, 4> FILE_MARKS{7, 5, 9, 13};

// One row for each master point, file after file, with the shared spectrum evaluated at the same
// abscissa. Values are in shear, and a creep file's are compliances. The loss fields stay empty
// for files that are not dynamic, so that each row has the header's eight fields.
std::string pooled_master_csv(const SweepFitResult& r) {
  std::ostringstream out;
  out << "file,kind,reduced,value,loss,temperature,spectrum_value,spectrum_loss\n";
  for (const PooledFile& f : r.pooled) {
    const bool dynamic = f.kind == SweepKind::dynamic;
    std::vector<double> reduced;
    for (const auto& p : f.master.points) reduced.push_back(p.reduced);
    SpectrumFit spectrum = r.spectrum;
    // The kind tells spectrum_moduli which quantity to return, so a copy of the shared spectrum
    // takes on the file's kind; its strengths and times are unchanged.
    spectrum.kind = f.kind;
    for (std::size_t i = 0; i < f.master.points.size(); ++i) {
      const auto& p = f.master.points[i];
      // One call takes one ramp, and the reduced ramp is stored on the point, so the model is
      // evaluated point by point.
      const SpectrumModuli model = spectrum_moduli(spectrum, {p.reduced}, p.ramp);
      out << f.source << "," << sweep_kind_name(f.kind) << "," << format_number(p.reduced) << ","
          << format_number(p.storage) << "," << (dynamic ? format_number(p.loss) : "") << ","
          << format_number(p.temperature) << "," << format_number(model.storage.front()) << ","
          << (dynamic ? format_number(model.loss.front()) : "") << "\n";
    }
  }
  return out.str();
}

// The files' master curves against the reduced time (a dynamic file's points
// at t = 1/(2π f a_T)), each file its own mark and colour; the spectrum's G(t)
// and G'(1/(2πt)); the loss moduli of dynamic files; each file's shift
// factors with the laws.
// Both fitted laws over the temperatures of the shift factors, each with its
// RMS in decades; a law that could not be fitted is left out.
void add_shift_law_lines(PlotPanel& shift, const SweepFitResult& r) {
  // The lines run from the first factor's temperature to the last one's, which spans the data only
  // if the factors are in order of temperature. There has to be at least one factor; both callers
  // ask only for shifted data.
  const double t0 = r.factors.factors.front().temperature, t1 = r.factors.factors.back().temperature;
  auto law_line = [&](const ShiftLawFit& law, const char* colour, const char* name) {
    if (!law.usable()) return;
    PlotSeries s{{}, line_style(colour), std::string(name) + " (RMS " + num(law.rms_decades, 2) + " decades)"};
    for (int k = 0; k <= 100; ++k) {
      const double t = t0 + (t1 - t0) * k / 100.0;
      const double a = log10_shift_factor(law.shift, t);
      // WLF has a pole where T − T_ref = −c2, at −30 for a reference of 20 and c2 = 50. Values
      // that are not finite are left out, and the rest of the line is still drawn.
      if (std::isfinite(a)) s.points.emplace_back(t, a);
    }
    shift.series.push_back(std::move(s));
  };
  law_line(r.laws.wlf, "#2ca02c", "WLF");
  law_line(r.laws.arrhenius, "#ff7f0e", "Arrhenius");
}

// Draws the files on one time axis with the shared spectrum. The first panel is always there; the
// loss panel needs a dynamic file, and the last one needs shifted data.
Plot pooled_plot(const FitInput& input, const SweepFitResult& r) {
  const std::string tu = r.temperature_unit.empty() ? "" : " " + r.temperature_unit;
  const std::string stress = input.units.stress.empty() ? "" : " [" + input.units.stress + "]";
  std::vector<PlotPanel> panels;
  PlotPanel master;
  master.title = r.shifted ? "master curves at T_ref = " + num(r.factors.reference) + tu : "the files together";
  master.x_label = "reduced time t / a_T, or 1/(2π f a_T) [s]";
  master.y_label = "shear modulus G(t), G′, or 1/J(t) of creep" + stress;
  master.log_x = true;
  master.log_y = true;
  double lo = INFINITY, hi = 0.0;
  bool any_dynamic = false, any_relaxation = false;
  // Puts a frequency on the time axis as 1/(2πf), so that 1 Hz stands at 0.159 s and high
  // frequencies fall at short times, on the stiff side of the curve.
  auto time_of = [](const PooledFile& f, double reduced) {
    return f.kind == SweepKind::dynamic ? 1.0 / (2.0 * std::numbers::pi * reduced) : reduced;
  };
  for (std::size_t n = 0; n < r.pooled.size(); ++n) {
    const PooledFile& f = r.pooled[n];
    any_dynamic = any_dynamic || f.kind == SweepKind::dynamic;
    any_relaxation = any_relaxation || f.kind != SweepKind::dynamic;
    // There are four marks, so the fifth file starts over with the first one.
    PlotSeries series{{}, point_style(plot_colour(n), FILE_MARKS[n % FILE_MARKS.size()], 0.6),
                      f.source + (f.kind == SweepKind::dynamic ? " (G′)"
                                  : f.kind == SweepKind::creep ? " (1/J(t))"
                                                               : " (G(t))"),
                      false};
    for (const auto& p : f.master.points) {
      const double t = time_of(f, p.reduced);
      // A compliance is inverted to stand on the modulus axis, J = 2 at 0.5. In linear
      // viscoelasticity G(t)·J(t) is at most 1, so creep points can lie somewhat above the G(t)
      // line even where the spectrum meets them exactly.
      series.points.emplace_back(t, f.kind == SweepKind::creep ? 1.0 / p.storage : p.storage);
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
    master.series.push_back(std::move(series));
  }
  std::vector<double> grid;
  // Gives 201 points evenly spaced in the logarithm: from 0.01 to 100, k = 100 lands on 1. Both
  // ends have to be positive, which holds because sweep_of_curve drops non-positive abscissae.
  for (int k = 0; k <= 200; ++k) grid.push_back(lo * std::pow(hi / lo, k / 200.0));
  // A copy, because its kind is switched below, first for G(t) and then for G′ and G″, while the
  // result itself stays unchanged.
  SpectrumFit spectrum = r.spectrum;
  if (any_relaxation) {
    spectrum.kind = SweepKind::relaxation;
    // No ramp is passed, so this line is the response to a step. The first points of a ramp-loaded
    // file can lie off it although the fit took their ramp into account; the CSV does include the
    // ramp.
    const SpectrumModuli model = spectrum_moduli(spectrum, grid);
    PlotSeries line{{}, line_style("#000000"), std::to_string(spectrum.strengths.size()) + "-term Prony series, G(t)"};
    for (std::size_t k = 0; k < grid.size(); ++k) line.points.emplace_back(grid[k], model.storage[k]);
    master.series.push_back(std::move(line));
  }
  std::vector<double> frequencies;
  // The inverse of time_of: the modulus at frequencies[k] belongs at grid[k], which is why the
  // series below pair the two by index.
  for (const double t : grid) frequencies.push_back(1.0 / (2.0 * std::numbers::pi * t));
  spectrum.kind = SweepKind::dynamic;
  const SpectrumModuli dynamic = spectrum_moduli(spectrum, frequencies);
  if (any_dynamic) {
    PlotSeries line{{}, line_style("#000000", 2.0, true), "Prony series, G′"};
    for (std::size_t k = 0; k < grid.size(); ++k) line.points.emplace_back(grid[k], dynamic.storage[k]);
    master.series.push_back(std::move(line));
  }
  panels.push_back(std::move(master));
  if (any_dynamic) {
    PlotPanel loss;
    loss.title = "loss modulus";
    loss.x_label = "reduced time 1/(2π f a_T) [s]";
    loss.y_label = "shear loss modulus G″" + stress;
    loss.log_x = true;
    loss.log_y = true;
    // n counts all the files and not just the dynamic ones, so that a file keeps the colour and
    // mark it has in the first panel.
    for (std::size_t n = 0; n < r.pooled.size(); ++n) {
      const PooledFile& f = r.pooled[n];
      if (f.kind != SweepKind::dynamic) continue;
      PlotSeries points{{}, point_style(plot_colour(n), FILE_MARKS[n % FILE_MARKS.size()], 0.6), f.source, false};
      for (const auto& p : f.master.points) points.points.emplace_back(time_of(f, p.reduced), p.loss);
      loss.series.push_back(std::move(points));
    }
    PlotSeries fit{{}, line_style("#000000"), "Prony series"};
    for (std::size_t k = 0; k < grid.size(); ++k) fit.points.emplace_back(grid[k], dynamic.loss[k]);
    loss.series.push_back(std::move(fit));
    panels.push_back(std::move(loss));
  }
  if (r.shifted) {
    PlotPanel shift;
    shift.title = "shift factors, tied where the files' temperatures coincide";
    shift.x_label = "temperature [" + r.temperature_unit + "]";
    shift.y_label = "log10 a_T";
    for (std::size_t n = 0; n < r.pooled.size(); ++n) {
      const PooledFile& f = r.pooled[n];
      PlotSeries factors{{}, point_style(plot_colour(n), FILE_MARKS[n % FILE_MARKS.size()], 1.0), f.source, false};
      for (const auto& factor : f.shift.factors.factors) factors.points.emplace_back(factor.temperature, factor.log10_shift);
      shift.series.push_back(std::move(factors));
    }
    add_shift_law_lines(shift, r);
    panels.push_back(std::move(shift));
  }
  return {"viscohyper fit: " + input.title, panels};
}

}  // namespace

// The header and the rows choose their fields by the same kind, six for dynamic data and four
// otherwise, so a change to one needs the same change to the other. A single curve has one ramp,
// so one call gives the model at all its points.
std::string master_curve_csv(const SweepFitResult& r) {
  if (!r.pooled.empty()) return pooled_master_csv(r);
  const bool dynamic = r.kind == SweepKind::dynamic;
  std::vector<double> reduced;
  for (const auto& p : r.master.points) reduced.push_back(p.reduced);
  const SpectrumModuli model = spectrum_moduli(r.spectrum, reduced, r.ramp);
  std::ostringstream out;
  out << (dynamic                        ? "reduced_frequency,storage,loss,temperature,spectrum_storage,spectrum_loss\n"
          : r.kind == SweepKind::creep ? "reduced_time,compliance,temperature,spectrum_compliance\n"
                                         : "reduced_time,modulus,temperature,spectrum_modulus\n");
  for (std::size_t i = 0; i < r.master.points.size(); ++i) {
    const auto& p = r.master.points[i];
    out << format_number(p.reduced) << "," << format_number(p.storage) << ",";
    if (dynamic) out << format_number(p.loss) << ",";
    out << format_number(p.temperature) << "," << format_number(model.storage[i]);
    if (dynamic) out << "," << format_number(model.loss[i]);
    out << "\n";
  }
  return out.str();
}

// Keys keep the order in which they are added. The keys shift, ramp_time and files are written
// only where they apply, so a reader has to test for them.
nlohmann::ordered_json sweep_json(const FitInput& input, const SweepFitResult& r) {
  nlohmann::ordered_json j;
  j["title"] = input.title;
  j["kind"] = !r.pooled.empty()              ? "pooled"
              : r.kind == SweepKind::dynamic ? "dma"
              : r.kind == SweepKind::creep   ? "creep"
                                             : "relaxation";
  j["units"] = {{"stress", input.units.stress}, {"time", input.units.time}, {"temperature", r.temperature_unit}};
  if (r.shifted) {
    nlohmann::ordered_json shift;
    shift["reference_temperature"] = r.factors.reference;
    shift["law"] = shift_kind_name(r.laws.chosen.shift.kind);
    shift["factors"] = nlohmann::ordered_json::array();
    for (const auto& f : r.factors.factors)
      shift["factors"].push_back({{"temperature", f.temperature},
                                  {"log10_aT", f.log10_shift},
                                  {"standard_error", f.standard_error},
                                  {"join_rms_decades", f.join_rms}});
    // Both laws are written even if one could not be fitted; the problem key marks constants that
    // are not to be used.
    auto law = [](const ShiftLawFit& fit) {
      nlohmann::ordered_json l = {{"c1", fit.shift.c1}, {"c2", fit.shift.c2}, {"rms_decades", fit.rms_decades}};
      if (!fit.usable()) l["problem"] = fit.problem;
      return l;
    };
    shift["wlf"] = law(r.laws.wlf);
    shift["arrhenius"] = law(r.laws.arrhenius);
    j["shift"] = shift;
  }
  j["spectrum"] = nlohmann::ordered_json::array();
  // The strengths are relative: g = 0.5 beside a long-term modulus of 2 stands for a branch of 1
  // in the data's unit.
  for (const auto& b : r.material.branches) j["spectrum"].push_back({{"g", b.g}, {"tau", b.tau}});
  // Misfit and floors are fractions here, 0.02 where the report prints 2 %.
  j["spectrum_fit"] = {{"terms", r.spectrum.strengths.size()},
                       {"long_term_modulus", r.spectrum.long_term},
                       {"misfit", r.spectrum.misfit},
                       {"floor", {{"storage", r.spectrum.floor.storage},
                                  {"loss", r.spectrum.floor.loss},
                                  {"both", r.spectrum.floor.both},
                                  {"consistent", r.spectrum.floor.consistent}}}};
  j["hyperelastic_origin"] = r.hyperelastic_origin;
  j["constants"] = r.constants;
  j["curves"] = nlohmann::ordered_json::array();
  // Lists the whole input, tension curves included, whereas files below holds only the viscous
  // curves of a pooled fit. A curve without a reading gets null and not an empty string.
  for (const auto& c : input.curves)
    j["curves"].push_back({{"file", c.source},
                           {"test", test_kind_name(c.kind)},
                           {"points", c.points.size()},
                           {"reading", c.reading.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(c.reading)},
                           {"notes", c.notes}});
  if (r.ramp > 0.0) j["ramp_time"] = r.ramp;
  if (!r.pooled.empty()) {
    j["files"] = nlohmann::ordered_json::array();
    for (const PooledFile& f : r.pooled) {
      // A dynamic file is called dma here, as in the top-level kind, while the report and the CSV
      // call it dynamic.
      nlohmann::ordered_json file = {{"file", f.source},
                                     {"kind", f.kind == SweepKind::dynamic ? "dma" : sweep_kind_name(f.kind)},
                                     {"points", f.master.points.size()},
                                     {"to_shear_modulus", f.to_shear},
                                     {"misfit", f.misfit}};
      // The index is replaced by the other file's name, so that a reader need not know the order
      // of the files; null means tied to none.
      file["tied_to"] = f.shift.tied_to < 0 ? nlohmann::ordered_json()
                                            : nlohmann::ordered_json(r.pooled[static_cast<std::size_t>(f.shift.tied_to)].source);
      file["shared_temperatures"] = f.shift.shared;
      file["tie_rms_decades"] = f.shift.tie_rms;
      file["factors"] = nlohmann::ordered_json::array();
      for (const auto& factor : f.shift.factors.factors)
        file["factors"].push_back({{"temperature", factor.temperature},
                                   {"log10_aT", factor.log10_shift},
                                   {"standard_error", factor.standard_error}});
      j["files"].push_back(std::move(file));
    }
  }
  return j;
}

// Pooled results have to leave first, because the rest reads the single master curve and calls
// viscous_curve, which throws when there are several.
Plot sweep_plot(const FitInput& input, const SweepFitResult& r) {
  if (!r.pooled.empty()) return pooled_plot(input, r);
  const bool dynamic = r.kind == SweepKind::dynamic;
  const std::string tu = r.temperature_unit.empty() ? "" : " " + r.temperature_unit;
  const std::string stress = input.units.stress.empty() ? "" : " [" + input.units.stress + "]";
  std::vector<PlotPanel> panels;
  PlotPanel master;
  // One temperature (or none stated) is a curve of its own, not a master curve.
  const bool stated = !r.temperature_unit.empty();
  master.title = r.shifted ? "master curve at T_ref = " + num(r.master.reference) + tu
                           : std::string(dynamic ? "dynamic moduli" : r.kind == SweepKind::creep ? "creep" : "relaxation") +
                                 (stated ? " at " + num(r.master.reference) + tu : "");
  const std::string time_unit = input.units.time.empty() ? "" : " [" + input.units.time + "]";
  master.x_label = dynamic ? (r.shifted ? "reduced frequency f a_T [Hz]" : "frequency [Hz]")
                           : (r.shifted ? "reduced time t / a_T" : "time") + time_unit;
  // Relaxation data can be stresses or moduli. The label asks the same question of the column
  // header as the conversion to shear does, so the two cannot disagree.
  master.y_label = r.kind == SweepKind::creep
                       ? "shear creep compliance (λ − λ⁻²)/P" + (input.units.stress.empty() ? "" : " [1/" + input.units.stress + "]")
                       : std::string(dynamic                                     ? "storage modulus"
                                     : relaxation_modulus_column(viscous_curve(input)) ? "relaxation modulus"
                                                                                        : "nominal stress") +
                             stress;
  master.log_x = true;
  // Segments coloured from blue (coldest) to red (hottest).
  double cold = INFINITY, hot = -INFINITY;
  for (const auto& p : r.master.points) {
    cold = std::min(cold, p.temperature);
    hot = std::max(hot, p.temperature);
  }
  // A map keeps its keys sorted, so the series are drawn from the coldest to the hottest whatever
  // the order of the points.
  std::map<double, PlotSeries> by_temperature;
  for (const auto& p : r.master.points) {
    PlotSeries& series = by_temperature[p.temperature];
    if (series.points.empty()) {
      // Runs from 0 at the coldest to 1 at the hottest: between 20 and 80, a temperature of 35
      // gets 0.25. With a single temperature the quotient would be 0/0, so the middle colour is
      // used.
      const double w = hot > cold ? (p.temperature - cold) / (hot - cold) : 0.5;
      series.style = point_style(blue_to_red(w), 7, 0.6);
      series.lines = false;
      // Of shifted data only the coldest and the hottest series are named; these two ends explain
      // the colours without filling the legend. Exact comparison works because cold and hot are
      // copies of the points' own values.
      if (!r.shifted)
        series.title = "data";
      else if (p.temperature == cold || p.temperature == hot)
        series.title = num(p.temperature) + tu;
    }
    series.points.emplace_back(p.reduced, p.storage);
  }
  for (auto& [t, series] : by_temperature) master.series.push_back(std::move(series));
  double lo = INFINITY, hi = 0.0;
  for (const auto& p : r.master.points) {
    lo = std::min(lo, p.reduced);
    hi = std::max(hi, p.reduced);
  }
  std::vector<double> grid;
  // The exponent runs from 0 to 1, so the line begins and ends at the outermost data points and
  // does not extend the spectrum beyond them.
  for (int k = 0; k <= 200; ++k) grid.push_back(lo * std::pow(hi / lo, k / 200.0));
  // The ramp is passed here, unlike in the pooled plot, since the line belongs to one test and
  // shows the response that was fitted.
  const SpectrumModuli model = spectrum_moduli(r.spectrum, grid, r.ramp);
  PlotSeries line{{}, line_style("#000000"),
                  std::to_string(r.spectrum.strengths.size()) + "-term Prony series"};
  for (std::size_t k = 0; k < grid.size(); ++k) line.points.emplace_back(grid[k], model.storage[k]);
  master.series.push_back(std::move(line));
  // The loss panel shares the storage panel's axis: reduced only when shifted.
  const std::string frequency_label = master.x_label;
  // After this move master no longer holds its label, so the copy above has to come first.
  panels.push_back(std::move(master));
  if (dynamic) {
    PlotPanel loss;
    loss.title = "loss modulus";
    loss.x_label = frequency_label;
    loss.y_label = "loss modulus" + stress;
    loss.log_x = true;
    PlotSeries points{{}, point_style(PLOT_COLOURS[1], 7, 0.5), "data", false};
    for (const auto& p : r.master.points) points.points.emplace_back(p.reduced, p.loss);
    PlotSeries fit{{}, line_style("#000000"), "Prony series"};
    for (std::size_t k = 0; k < grid.size(); ++k) fit.points.emplace_back(grid[k], model.loss[k]);
    loss.series = {points, fit};
    panels.push_back(std::move(loss));
  }
  if (r.shifted) {
    PlotPanel shift;
    shift.title = "shift factors";
    shift.x_label = "temperature [" + r.temperature_unit + "]";
    shift.y_label = "log10 a_T";
    PlotSeries factors{{}, point_style(PLOT_COLOURS[0], 7, 1.0), "from the data", false};
    for (const auto& f : r.factors.factors) factors.points.emplace_back(f.temperature, f.log10_shift);
    shift.series.push_back(factors);
    // The points come from the data and the lines from the laws, so the gap between them shows how
    // far each law misses.
    add_shift_law_lines(shift, r);
    panels.push_back(std::move(shift));
  }
  return {"viscohyper fit: " + input.title, panels};
}

}  // namespace viscohyper::driver
