// The returned tangent against central differences of the returned stress.
//
// stiff holds T = ∂S/∂E as tensor components; a Voigt shear strain E12 moves
// E12 and E21 at once, so the difference quotient of a shear column is 2·T.
// Each perturbed strain is passed with its own vj = √det C (and xkl = U) and
// the start-of-increment state held, as the host's iterations pass them. The
// step is chosen per state: of 10⁻³ … 10⁻⁷, the pair of neighbouring steps
// whose quotients agree best, which also measures how finely the differences
// resolve the derivative there.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "check/findings.hpp"
#include "check/states.hpp"

namespace viscohyper::driver::check {

// Of the largest entry of the state's tangent: far below what slows Newton
// down, far above what the differences resolve for a smooth stress.
inline constexpr double TANGENT_TOLERANCE = 1e-6;

struct SlotWorst {
  double error = 0.0;  // relative to the state's largest entry
  std::string state;   // where it occurred
  double returned = 0.0, expected = 0.0;
};

struct StateTangent {
  std::string label;
  bool finite = true;
  double step = 0.0;        // of the chosen central difference
  double resolution = 0.0;  // agreement of the two neighbouring steps, relative
  double scale = 0.0;       // the largest entry
  double worst_error = 0.0;
  int worst_slot = 0;
  double asymmetry = 0.0;
  // Where it fails: the derivative with vj held (J taken as independent of
  // the strain) fits the returned tangent within the tolerance.
  bool matches_held_jacobian = false;
  std::array<double, 21> returned{};  // stiff
  std::array<double, 21> expected{};    // the difference quotient at each slot's (row, column)
  std::array<double, 21> transposed{};  // and at (column, row)
};

struct TangentResult {
  double tolerance = TANGENT_TOLERANCE;
  std::vector<StateTangent> states;
  std::array<SlotWorst, 21> slots{};      // returned tangent against the difference quotient
  std::array<SlotWorst, 21> asymmetry{};  // ∂S_ij/∂E_kl against ∂S_kl/∂E_ij
  double worst_resolution = 0.0;
  int failed_states = 0;
  int non_finite_states = 0;
  bool passed() const { return failed_states == 0 && non_finite_states == 0; }
  int worst_slot() const;
  int worst_asymmetry_slot() const;
  bool asymmetric() const { return asymmetry[static_cast<std::size_t>(worst_asymmetry_slot())].error > tolerance; }
};

TangentResult check_tangent(const Subject& subject, const std::vector<CheckState>& states);

// One line per fault, under the check `key`: non-finite outputs, a tangent
// formed with J held, a shear column off by a factor 2, each other slot that
// differs.
std::vector<Finding> tangent_findings(const TangentResult& result, const std::string& key);

// A note when ∂S/∂E itself is not symmetric (which the 21 slots cannot hold).
std::vector<Finding> asymmetry_findings(const TangentResult& result, const std::string& key);

}  // namespace viscohyper::driver::check
