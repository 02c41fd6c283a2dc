/*
 * Tests whether a call with ielas = 1, given a start strain together with a trial deformation,
 * returns the tangent of the start state. For each predictor state the library is called three
 * times through fresh HostCall objects: as the predictor, at the plain start state, and with the
 * predictor's arguments but ielas = 0. The verdict rests on finite values and the scaled tangent
 * error; the other quantities recorded do not change it. The findings describe the worst case
 * alone.
 */
#include "check/predictor_check.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "host/linear_algebra.hpp"
#include "host/material_point.hpp"

namespace viscohyper::driver::check {
namespace {

bool finite(const auto& values) {
  return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

// dE : T : dE > 0 for every strain increment (the shear weights of the
// Voigt form are a congruence, so T's 6×6 form decides).
bool positive_definite(const std::array<double, 21>& stiff) {
  const Mat6 t = unpack_stiffness(stiff);
  SquareMatrix m(6, 6);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) m(i, j) = t[i][j];
  return is_positive_definite(m);
}

struct Returned {
  Voigt6 stress{};
  std::array<double, 21> stiff{};
};

// Makes one call from the predictor state's start strain and start state. Without a jacobian and
// deformation, HostCall derives both from the strain, which gives the consistent start state. No
// temperature is set, so these calls run with ithermal = 0.
Returned call(const Subject& subject, const PredictorState& p, std::optional<double> jacobian,
              std::optional<Mat3> deformation, int ielas) {
  CallInput input;
  input.strain = p.start.strain;
  input.jacobian = jacobian;
  input.deformation = deformation;
  input.start = &p.start;
  input.dtime = p.dtime;
  input.ielas = ielas;
  HostCall c(subject, input);
  c.call();
  return {c.stress(), c.stiff()};
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, while two NaNs with the same
// payload count as equal.
bool same(const Returned& a, const Returned& b) {
  for (int m = 0; m < 6; ++m)
    if (!same_bits(a.stress[m], b.stress[m])) return false;
  for (int s = 0; s < 21; ++s)
    if (!same_bits(a.stiff[s], b.stiff[s])) return false;
  return true;
}

}  // namespace

// Finiteness is asked for separately because the tangent error of a non-finite case is never
// computed and stays 0. A result without cases passes.
bool PredictorResult::passed() const {
  return std::all_of(cases.begin(), cases.end(), [&](const PredictorCase& c) {
    return c.finite && c.tangent_error <= tolerance;
  });
}

// A non-finite case ranks as an infinite error, above any finite one; among equals the first is
// returned. There must be at least one case, since the iterator is dereferenced unchecked.
const PredictorCase& PredictorResult::worst() const {
  return *std::max_element(cases.begin(), cases.end(), [](const PredictorCase& a, const PredictorCase& b) {
    const double ea = a.finite ? a.tangent_error : INFINITY, eb = b.finite ? b.tangent_error : INFINITY;
    return ea < eb;
  });
}

PredictorResult check_predictor(const Subject& subject) {
  PredictorResult result;
  for (const PredictorState& p : predictor_states(subject)) {
    PredictorCase c;
    c.label = p.label;
    c.trial_jacobian = determinant(p.trial_deformation);
    const Returned predictor = call(subject, p, c.trial_jacobian, p.trial_deformation, 1);
    const Returned start = call(subject, p, std::nullopt, std::nullopt, 0);
    // Differs from the predictor call in ielas alone, so bitwise equality means the flag had no
    // effect on stress and tangent. It is left out of the finite test below, as it serves the
    // explanation and not the verdict.
    const Returned held = call(subject, p, c.trial_jacobian, p.trial_deformation, 0);
    c.finite = finite(predictor.stress) && finite(predictor.stiff) && finite(start.stress) && finite(start.stiff);
    c.ignores_ielas = same(predictor, held);
    if (c.finite) {
      double scale = 0.0;
      for (const double t : start.stiff) scale = std::max(scale, std::abs(t));
      // With an all-zero start tangent the division would give NaN or infinity; a scale of 1 makes
      // the errors absolute instead.
      if (scale == 0.0) scale = 1.0;
      for (int s = 0; s < 21; ++s) {
        // With a largest start entry of 4.0, a slot that returns 2.0 where the start state has 3.0
        // has an error of 0.25.
        const double error = std::abs(predictor.stiff[s] - start.stiff[s]) / scale;
        if (error > c.tangent_error) {
          c.tangent_error = error;
          c.worst_slot = s;
        }
      }
      c.returned = predictor.stiff[c.worst_slot];
      c.expected = start.stiff[c.worst_slot];
      for (int m = 0; m < 6; ++m)
        c.stress_error = std::max(c.stress_error, std::abs(predictor.stress[m] - start.stress[m]) / scale);
      double weakest = INFINITY;
      for (const int s : {0, 2, 5, 9, 14, 20})  // 1111, 2222, 3333, 1212, 1313, 2323
        if (start.stiff[s] > 0.0 && predictor.stiff[s] / start.stiff[s] < weakest) {
          weakest = predictor.stiff[s] / start.stiff[s];
          c.weakest_diagonal = s;
          c.weakest_returned = predictor.stiff[s];
          c.weakest_expected = start.stiff[s];
        }
      c.start_definite = positive_definite(start.stiff);
      c.predictor_definite = positive_definite(predictor.stiff);
    }
    result.cases.push_back(c);
  }
  return result;
}

std::vector<Finding> predictor_findings(const PredictorResult& result, const std::string& key) {
  // An empty result passes, so beyond this line there is at least one case for worst() to return.
  if (result.passed()) return {};
  const PredictorCase& w = result.worst();
  const std::string call = "the linear predictor call (ielas = 1: the start strain with the trial deformation's vj, " +
                           w.label + ")";
  if (!w.finite)
    return {{key, call + " returns a non-finite stress or tangent: the host's first iteration of every increment whose "
                         "load changes fails"}};
  const std::string differs = "its tangent differs from the start state's by " + format_significant(w.tangent_error, 2) +
                              " of the largest entry (" + slot_name(w.worst_slot) + " = " +
                              format_significant(w.returned, 4) + ", the start state's " +
                              format_significant(w.expected, 4) + ")";
  const std::string negative = w.weakest_returned < 0.0 ? " (" + slot_name(w.weakest_diagonal) + " = " +
                                                             format_significant(w.weakest_returned, 4) +
                                                             " where the start state has " +
                                                             format_significant(w.weakest_expected, 4) + ")"
                                                       : std::string();
  const std::string effect =
      w.start_definite && !w.predictor_definite
          ? "and is not positive definite" + negative +
                ": the host builds the first stiffness matrix of every increment whose load changes from it, so "
                "that iteration may diverge"
          : "the host builds the first stiffness matrix of every increment whose load changes from it, so that "
            "iteration starts off course and the increment needs more iterations (or diverges)";
  const std::string cause = w.ignores_ielas ? "the library ignores ielas and evaluates the start strain with the "
                                              "trial J, a state that does not exist; "
                                            : "";
  // The separator depends on the effect: the text about lost definiteness begins with "and" and
  // continues the sentence, while the other begins a new clause. The stronger text needs a
  // definite start tangent, so an indefiniteness already present at the start is not put down to
  // this call.
  return {{key, call + ": " + cause + differs + (w.start_definite && !w.predictor_definite ? " " : "; ") + effect +
                    "; on that call take J = √det(I + 2 emec)"}};
}

}  // namespace viscohyper::driver::check
