// The host's linear predictor call: the first call of an increment whose
// load changes passes the start-of-increment strain with ielas = 1, while vj
// (and xkl) already belong to the trial deformation. The host builds the
// first stiffness matrix of the increment from the tangent it returns, which
// must be the start state's tangent: that pair of strain and vj is no state
// of the material.
#pragma once

#include <string>
#include <vector>

#include "check/findings.hpp"
#include "check/states.hpp"

namespace viscohyper::driver::check {

inline constexpr double PREDICTOR_TOLERANCE = 1e-6;  // of the start tangent's largest entry

struct PredictorCase {
  std::string label;
  double trial_jacobian = 1.0;
  bool finite = true;
  double tangent_error = 0.0;  // against the start state's tangent, relative to its largest entry
  double stress_error = 0.0;   // against the start state's stress, relative to the same
  int worst_slot = 0;
  double returned = 0.0, expected = 0.0;  // at the worst slot
  bool start_definite = true;      // the start state's tangent is positive definite
  bool predictor_definite = true;  // so is the predictor call's
  bool ignores_ielas = false;      // bit for bit the call with ielas = 0
  // The diagonal slot the predictor call weakens most (its value against the
  // start state's), to name a stiffness that turned negative.
  int weakest_diagonal = 0;
  double weakest_returned = 0.0, weakest_expected = 0.0;
};

struct PredictorResult {
  double tolerance = PREDICTOR_TOLERANCE;
  std::vector<PredictorCase> cases;
  bool passed() const;
  const PredictorCase& worst() const;
};

PredictorResult check_predictor(const Subject& subject);

// One line: what the predictor call's tangent does to the host's first iteration.
std::vector<Finding> predictor_findings(const PredictorResult& result, const std::string& key);

}  // namespace viscohyper::driver::check
