/*
 * Solves one nonlinear least-squares problem for the hyperelastic constants and the spectrum's
 * relative strengths, then decides whether the answer replaces the staged fit. JointModel turns a
 * parameter vector into one residual vector, with the sweep's block first and the tension block
 * after it; the misfits, the variance groups and the per-file misfits rely on that layout. The
 * refinement evaluates the staged point, runs the solver from there, and changes the caller's
 * result only when its two acceptance tests pass. The report and JSON functions format the
 * returned record, which keeps the joint values even when they are not taken.
 */
#include "fit/joint_spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "common/error.hpp"
#include "fit/calibration.hpp"
#include "fit/least_squares.hpp"
#include "fit/model.hpp"
#include "fit/residuals.hpp"
#include "report/units.hpp"

namespace viscohyper::driver {
namespace {

// Splits the parameter vector: entries below this index are hyperelastic constants, those from it
// on are ln g. The table of names in the report has four entries and has to match it.
constexpr int HYPERELASTIC_PARAMETERS = HYPERELASTIC_CONSTANT_COUNT;
// A constant's finite-difference step does not shrink below this share of
// μ0 (w1_1, w1_2 and w2_0 may pass through zero).
constexpr double TYPICAL_SHARE_OF_MU0 = 1e-3;

// The one viscous curve of the master curve (sweep_of has checked there is one).
const TestCurve& viscous_curve_of(const FitInput& input) {
  // The first matching curve wins. It is returned by reference into `input`, so `input` must
  // outlive the JointModel that stores it.
  for (const auto& c : input.curves)
    if (c.kind == TestKind::relaxation || c.kind == TestKind::creep || c.kind == TestKind::dma) return c;
  throw DriverError("no relaxation, creep or dynamic data to refine a spectrum on");
}

// Maps a trial point to residuals for the solver. It refers to the caller's SweepFitResult instead
// of copying it, and reads its points, ramp, times and pooled files on each evaluation, so the
// result must stay unchanged until the solve is over.
struct JointModel {
  const UmatLibrary& library;
  const TestCurve& viscous;
  const SweepFitResult& result;
  double bulk;
  CurveSet tension;
  std::vector<double> reduced;
  std::size_t sweep_residuals;

  // M∞ of the master curve that the hyperelastic part gives; 0 when it cannot.
  double long_term(const HyperelasticConstants& w) const {
    // μ0 is twice the sum of the first and last constants. The negated comparison also turns away
    // a NaN, and the 0 returned here makes sweep() report the trial point as one that cannot be
    // evaluated.
    const double mu0 = 2.0 * (w[0] + w[3]);
    if (!(mu0 > 0.0)) return 0.0;
    if (!result.pooled.empty()) return mu0;  // the files' master curves are in the shear modulus
    // Only a relaxation test without a modulus column falls through to the simulation below; creep
    // and dynamic data are always compared with a modulus.
    const bool modulus = viscous.kind != TestKind::relaxation || relaxation_modulus_column(viscous).has_value();
    if (modulus) {
      const bool tensile = viscous.kind == TestKind::dma ? viscous.modulus == DynamicModulus::tensile
                                                         : relaxation_modulus_column(viscous) == DynamicModulus::tensile;
      // E0 from μ0 and the bulk modulus K: with K = 1000 and μ0 = 1 it is 9000/3001 ≈ 2.999, just
      // under the incompressible 3μ0.
      return tensile ? 9.0 * bulk * mu0 / (3.0 * bulk + mu0) : mu0;
    }
    // The relaxation curve holds a stress here, so the long-term value is the simulated stress at
    // the one held stretch. A failed simulation counts as a bad trial point and must not end the
    // whole fit, hence the catch.
    try {
      return simulate_stretches(library, hyperelastic_material(w, bulk), loading_mode(viscous.relaxation.loading),
                                {viscous.relaxation.stretch})
          .front();
    } catch (const DriverError&) {
      return 0.0;
    }
  }

  // Starts from a copy of the fitted spectrum, so whatever is not refined, such as the times,
  // carries over. The strengths are absolute while g is relative: g = 0.5 with a long-term modulus
  // of 2 gives a strength of 1. Changing the hyperelastic part therefore rescales every branch. g
  // may not have more entries than the spectrum has strengths.
  SpectrumFit spectrum_of(const HyperelasticConstants& w, const std::vector<double>& g) const {
    SpectrumFit spectrum = result.spectrum;
    spectrum.long_term = long_term(w);
    for (std::size_t n = 0; n < g.size(); ++n) spectrum.strengths[n] = g[n] * spectrum.long_term;
    return spectrum;
  }

  // The master curve's relative residuals (storage, then loss for dynamic data).
  bool sweep(const HyperelasticConstants& w, const std::vector<double>& g, double* r) const {
    // Writes sweep_residuals values to r, which the caller must have sized. False means that the
    // long-term modulus is not positive, and r is then left untouched.
    const SpectrumFit spectrum = spectrum_of(w, g);
    if (!(spectrum.long_term > 0.0)) return false;
    if (!result.pooled.empty()) {
      pooled_sweep(spectrum, r);
      return true;
    }
    const SpectrumModuli moduli = spectrum_moduli(spectrum, reduced, result.ramp);
    const auto& points = result.master.points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      r[i] = moduli.storage[i] / points[i].storage - 1.0;
      // Dynamic data fill a second block behind all the storage residuals, which is why the count
      // doubles for them.
      if (result.kind == SweepKind::dynamic) r[points.size() + i] = moduli.loss[i] / points[i].loss - 1.0;
    }
    return true;
  }

  // Several files: each one's block of relative residuals, weighted as the
  // pooled spectrum weighs them so that each file counts alike.
  static std::size_t residuals_of(const PooledFile& file) {
    return file.master.points.size() * (file.kind == SweepKind::dynamic ? 2 : 1);
  }

  // The squared weight times a file's residual count is the same for every file that has points,
  // namely the total count divided by the number of files. With 10 and 30 residuals in two files
  // the squared weights are 40/20 = 2 and 40/60 = 2/3, so each file carries 20 of the 40. The
  // total weight equals the plain count, which keeps the balance against the tension residuals.
  void pooled_sweep(const SpectrumFit& fitted, double* r) const {
    const double files = static_cast<double>(result.pooled.size());
    for (const PooledFile& file : result.pooled) {
      const std::size_t own = residuals_of(file);
      const double weight = std::sqrt(static_cast<double>(sweep_residuals) / (files * static_cast<double>(own)));
      // Each file works on its own copy because the kind is set per file; the moduli and strengths
      // are common to all.
      SpectrumFit spectrum = fitted;
      spectrum.kind = file.kind;
      const auto& points = file.master.points;
      std::vector<double> at;
      for (const auto& p : points) at.push_back(p.reduced);
      const SpectrumModuli moduli = spectrum_moduli(spectrum, at, points.empty() ? 0.0 : points.front().ramp);
      for (std::size_t i = 0; i < points.size(); ++i) {
        r[i] = weight * (moduli.storage[i] / points[i].storage - 1.0);
        if (file.kind == SweepKind::dynamic) r[points.size() + i] = weight * (moduli.loss[i] / points[i].loss - 1.0);
      }
      // Moves on to the next file's block. The per-file misfits in refine_spectrum_jointly walk
      // the blocks in this same order.
      r += own;
    }
  }

  // x holds the hyperelastic constants followed by ln g, and the exponential keeps each g from
  // going negative whatever step the solver tries. False from either part tells the solver to
  // treat the point as failed.
  bool evaluate(const std::vector<double>& x, std::vector<double>& r) {
    HyperelasticConstants w;
    std::copy_n(x.begin(), HYPERELASTIC_PARAMETERS, w.begin());
    std::vector<double> g;
    for (std::size_t n = HYPERELASTIC_PARAMETERS; n < x.size(); ++n) g.push_back(std::exp(x[n]));
    std::vector<double> t(static_cast<std::size_t>(tension.residual_count()));
    // The resize comes before r.data() is taken, as sweep() writes straight into this storage.
    r.resize(sweep_residuals + static_cast<std::size_t>(tension.residual_count()));
    if (!sweep(w, g, r.data())) return false;
    if (!tension.residuals(hyperelastic_material(w, bulk), t)) return false;
    std::copy(t.begin(), t.end(), r.begin() + static_cast<std::ptrdiff_t>(sweep_residuals));
    return true;
  }
};

// Root mean square over the half-open range [begin, end); an empty range gives 0 instead of
// dividing by zero.
double rms(const std::vector<double>& r, std::size_t begin, std::size_t end) {
  double sum = 0.0;
  for (std::size_t i = begin; i < end; ++i) sum += r[i] * r[i];
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

// The braces fill tension, sweep and total in the order the struct declares them. The total pools
// the squares and is no average of the other two: 30 sweep residuals of RMS 0.01 and 10 tension
// residuals of RMS 0.03 give √(0.012/40) ≈ 0.017.
JointSpectrumMisfit misfit_of(const std::vector<double>& r, std::size_t sweep_residuals) {
  return {rms(r, sweep_residuals, r.size()), rms(r, 0, sweep_residuals), rms(r, 0, r.size())};
}

// One unstable loading mode is enough to fail the whole set of constants.
bool stable_over_data(const UmatLibrary& library, const HyperelasticConstants& w, double bulk,
                      const std::vector<TestCurve>& tension) {
  for (const ModeVerdict& v : stability_verdicts(library, hyperelastic_material(w, bulk), tension))
    if (!v.stable) return false;
  return true;
}

}  // namespace

JointSpectrumRefinement refine_spectrum_jointly(const UmatLibrary& library, const std::vector<TestCurve>& tension,
                                                ResidualKind residual, const FitInput& input, SweepFitResult& result) {
  if (tension.empty()) throw DriverError("--joint: no tension curve beside the viscous data to refine together with");
  if (result.material.branches.empty()) throw DriverError("--joint: the spectrum has no branch to refine");
  std::vector<const TestCurve*> curves;
  for (const auto& c : tension) curves.push_back(&c);
  // The residual count starts at 0 and is filled in below. It must be final before the first
  // evaluate(), which sizes its output by it and places the tension block behind it.
  JointModel model{library, viscous_curve_of(input), result, result.material.bulk,
                   CurveSet(library, curves, residual), {}, 0};
  for (const auto& p : result.master.points) model.reduced.push_back(p.reduced);
  model.sweep_residuals = result.master.points.size() * (result.kind == SweepKind::dynamic ? 2 : 1);
  if (!result.pooled.empty()) {
    model.sweep_residuals = 0;
    for (const PooledFile& file : result.pooled) model.sweep_residuals += JointModel::residuals_of(file);
  }

  JointSpectrumRefinement out;
  // The staged values are saved first, because an accepted refinement overwrites them in `result`.
  out.staged_hyperelastic = result.material.hyperelastic;
  for (const Branch& b : result.material.branches) out.staged_g.push_back(b.g);

  std::vector<double> x0(out.staged_hyperelastic.begin(), out.staged_hyperelastic.end());
  // The search runs in ln g, so each staged g has to be positive.
  for (const double g : out.staged_g) x0.push_back(std::log(g));
  LeastSquaresProblem problem;
  problem.parameters = static_cast<int>(x0.size());
  problem.residuals = static_cast<int>(model.sweep_residuals) + model.tension.residual_count();
  problem.evaluate = [&model](const std::vector<double>& x, std::vector<double>& r) { return model.evaluate(x, r); };
  const double mu0 = 2.0 * (out.staged_hyperelastic[0] + out.staged_hyperelastic[3]);
  // Typical sizes set the smallest difference step. For ln g it is 1, since ln g is 0 at g = 1 and
  // a step in proportion to it would vanish there.
  for (int k = 0; k < problem.parameters; ++k)
    problem.typical.push_back(k < HYPERELASTIC_PARAMETERS ? TYPICAL_SHARE_OF_MU0 * mu0 : 1.0);
  // Group 0 is the sweep and the tension groups move up by one, so the two kinds of data never
  // share a variance estimate. The order follows the residual vector.
  problem.groups.assign(model.sweep_residuals, 0);
  for (const int g : model.tension.groups()) problem.groups.push_back(g + 1);

  // Evaluating the start first gives the staged misfit in the same weighted residuals as the joint
  // one, so the two can be compared, and it stops early if the start is unusable.
  std::vector<double> staged_residuals(static_cast<std::size_t>(problem.residuals));
  if (!model.evaluate(x0, staged_residuals))
    throw DriverError("--joint: the staged constants cannot be evaluated on the tension curves and the master curve");
  out.staged = misfit_of(staged_residuals, model.sweep_residuals);

  const LeastSquaresResult solved = solve_least_squares(problem, x0);
  out.converged = solved.converged;
  out.status = solved.status;
  std::copy_n(solved.x.begin(), HYPERELASTIC_PARAMETERS, out.joint_hyperelastic.begin());
  for (std::size_t n = HYPERELASTIC_PARAMETERS; n < solved.x.size(); ++n) {
    out.joint_g.push_back(std::exp(solved.x[n]));
    // ln g's error, as g's: σ_g = g σ_ln g.
    out.g_errors.push_back(out.joint_g.back() * solved.standard_errors[n]);
  }
  out.hyperelastic_errors.assign(solved.standard_errors.begin(), solved.standard_errors.begin() + HYPERELASTIC_PARAMETERS);
  out.joint = misfit_of(solved.residuals, model.sweep_residuals);

  // Written as a negation so that an equal or NaN misfit is also refused.
  if (!(out.joint.total < out.staged.total)) {
    // Instability alone does not block the refinement: if the staged constants were already
    // unstable over the data, a lower misfit is enough.
    out.why_not = "it does not lower the misfit of the staged fit";
  } else if (stable_over_data(library, out.staged_hyperelastic, model.bulk, tension) &&
             !stable_over_data(library, out.joint_hyperelastic, model.bulk, tension)) {
    out.why_not = "its hyperelastic part is unstable inside the data's stretches, where the staged one is stable";
  } else {
    out.taken = true;
    result.material.hyperelastic = out.joint_hyperelastic;
    for (std::size_t n = 0; n < out.joint_g.size(); ++n) result.material.branches[n].g = out.joint_g[n];
    // spectrum_of copies the old spectrum and replaces its modulus and strengths, so the misfit
    // still has to be set afterwards.
    result.spectrum = model.spectrum_of(out.joint_hyperelastic, out.joint_g);
    result.spectrum.misfit = out.joint.sweep;
    // Each file's own misfit: its block of the joint residuals, unweighted.
    std::size_t begin = 0;
    for (PooledFile& file : result.pooled) {
      const std::size_t own = JointModel::residuals_of(file);
      // Must be the same formula as in pooled_sweep, since dividing by it undoes that weighting.
      const double weight = std::sqrt(static_cast<double>(model.sweep_residuals) /
                                      (static_cast<double>(result.pooled.size()) * static_cast<double>(own)));
      file.misfit = rms(solved.residuals, begin, begin + own) / weight;
      begin += own;
    }
    result.hyperelastic_origin += "; then refined jointly with the spectrum on the tension curves and the sweep";
    // Encoded last, from the material that already holds the new constants and strengths.
    result.constants = encode_constants(result.material, LayoutChoice::classic_when_possible);
  }
  return out;
}

std::string joint_spectrum_report(const JointSpectrumRefinement& j, const std::string& stress_unit) {
  std::ostringstream out;
  out << "\nJoint refinement of the hyperelastic part and the spectrum's strengths (times and K held) on the tension "
         "curves and the sweep, started from the staged fit:\n";
  out << "  constant  staged          joint           ± s.e.          change\n";
  // Each cell is padded to its column width but keeps at least one space after a longer value. An
  // infinite standard error, meaning the data do not fix the constant, prints as "undetermined".
  auto line = [&](const std::string& name, double staged, double joint, double error) {
    std::string n = name, s = format_significant(staged, 6), v = format_significant(joint, 6),
                e = std::isfinite(error) ? format_significant(error, 2) : "undetermined";
    n.resize(std::max<std::size_t>(n.size() + 1, 10), ' ');
    s.resize(std::max<std::size_t>(s.size() + 1, 16), ' ');
    v.resize(std::max<std::size_t>(v.size() + 1, 16), ' ');
    e.resize(std::max<std::size_t>(e.size() + 1, 16), ' ');
    // The change is relative to the staged value: 2.0 to 2.1 is a ratio of 0.05, shown as a
    // positive 5 percent. A staged value of zero has no relative change and gets a dash.
    const double ratio = staged != 0.0 ? joint / staged - 1.0 : 0.0;
    const std::string change = staged != 0.0 ? (ratio >= 0.0 ? "+" : "") + format_significant(100.0 * ratio, 2) + " %" : "-";
    out << "  " << n << s << v << e << change << "\n";
  };
  const char* names[] = {"w1_0", "w1_1", "w1_2", "w2_0"};
  for (int k = 0; k < HYPERELASTIC_PARAMETERS; ++k)
    line(names[k], j.staged_hyperelastic[static_cast<std::size_t>(k)], j.joint_hyperelastic[static_cast<std::size_t>(k)],
         j.hyperelastic_errors[static_cast<std::size_t>(k)]);
  for (std::size_t n = 0; n < j.joint_g.size(); ++n) line("g" + std::to_string(n + 1), j.staged_g[n], j.joint_g[n], j.g_errors[n]);
  auto misfit = [&](const char* name, double staged, double joint) {
    out << "  " << name << format_significant(staged, 3) << " → " << format_significant(joint, 3) << "\n";
  };
  out << "  misfit (RMS of the weighted residuals), staged → joint:\n";
  misfit("  tension curves   ", j.staged.tension, j.joint.tension);
  misfit("  sweep (relative) ", j.staged.sweep, j.joint.sweep);
  misfit("  both             ", j.staged.total, j.joint.total);
  const double mu_staged = 2.0 * (j.staged_hyperelastic[0] + j.staged_hyperelastic[3]);
  const double mu_joint = 2.0 * (j.joint_hyperelastic[0] + j.joint_hyperelastic[3]);
  out << "  μ0 = 2(w1_0 + w2_0): " << format_significant(mu_staged, 6) << " → " << format_significant(mu_joint, 6)
      << (stress_unit.empty() ? "" : " " + stress_unit) << "\n";
  // The status text is worded to complete this sentence, as why_not is for the last line of the
  // report.
  if (!j.converged) out << "  note: the refinement " << j.status << "\n";
  if (j.taken)
    out << "  the material takes the joint constants\n";
  else
    out << "  the material keeps the staged constants: the joint refinement is not taken, as " << j.why_not << "\n";
  return out.str();
}

// Both stages share one shape, so a reader can compare them key by key. why_not appears only for a
// refinement that was not taken; the standard errors and the status text are left to the report.
nlohmann::ordered_json joint_spectrum_json(const JointSpectrumRefinement& j) {
  auto stage = [](const std::array<double, 4>& w, const std::vector<double>& g, const JointSpectrumMisfit& m) {
    return nlohmann::ordered_json{{"hyperelastic", w},
                                  {"g", g},
                                  {"misfit", {{"tension", m.tension}, {"sweep", m.sweep}, {"total", m.total}}}};
  };
  nlohmann::ordered_json out{{"taken", j.taken}, {"converged", j.converged}};
  if (!j.taken) out["why_not"] = j.why_not;
  out["staged"] = stage(j.staged_hyperelastic, j.staged_g, j.staged);
  out["joint"] = stage(j.joint_hyperelastic, j.joint_g, j.joint);
  return out;
}

}  // namespace viscohyper::driver
