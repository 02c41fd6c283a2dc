#include "entry/constants_layout.hpp"

#include "viscous/shift.hpp"

#include <algorithm>
#include <cmath>

namespace viscohyper {

namespace {

// An integer in [low, high] held as a double; NaN and infinities are none.
bool integral_in(double value, int low, int high) {
  return value >= low && value <= high && value == std::floor(value);
}

}  // namespace

template <int CAPACITY>
bool constants_make_a_material(const MaterialConstantsOf<CAPACITY>& constants) {
  // Every call checks its constants, so the check is cheap: 0·x is 0
  // for every finite x and NaN for ±inf and NaN, so the sum is 0 exactly when
  // all are finite; the ordered comparisons fail for NaN.
  const ElasticConstants& e = constants.elastic;
  double zero_if_finite = ((0.0 * e.w1_0 + 0.0 * e.w1_1) + (0.0 * e.w1_2 + 0.0 * e.w2_0)) + 0.0 * e.bulk;
  bool valid = e.bulk > 0.0 && e.w1_0 + e.w2_0 > 0.0;
  const PronySeriesOf<CAPACITY>& b = constants.branches;
  // tau_n = +inf stays a material: a branch that never relaxes.
  for (int n = 0; n < branches_in_use<CAPACITY>(b.branch_count); ++n) {
    zero_if_finite += 0.0 * b.g[n];
    valid = valid && b.g[n] >= 0.0 && b.tau[n] >= 0.0;
  }
  return valid && zero_if_finite == 0.0 && (constants.shift.kind == SHIFT_NONE || shift_law_is_valid(constants.shift));
}

template bool constants_make_a_material(const ThreeBranchConstants&);
template bool constants_make_a_material(const MaterialConstants&);

namespace {

// A sufficient test that three-branch constants make a material, in half the
// instructions of the full check, which every call of the layout runs: a sum
// of finite values is finite, one with an infinity or NaN in it is not, and
// so the minima, which drop NaN, see none. Constants it does not pass (a sum
// that overflows, K or mu0 not above 0, a negative or NaN g or tau) go to the
// full check, which alone decides: the verdict is the full check's for every
// input.
bool clearly_a_material(const ThreeBranchConstants& c) {
  const ElasticConstants& e = c.elastic;
  const PronySeriesOf<THREE_BRANCHES>& b = c.branches;
  const double finite_sum = ((e.w1_0 + e.w1_1) + (e.w1_2 + e.w2_0)) + ((b.g[0] + b.g[1]) + (b.g[2] + e.bulk));
  // +inf for a branch that never relaxes, NaN when a tau is NaN.
  const double tau_sum = (b.tau[0] + b.tau[1]) + b.tau[2];
  const double positive = std::min(e.bulk, e.w1_0 + e.w2_0);
  const double signed_min =
      std::min(std::min(std::min(b.g[0], b.g[1]), std::min(b.g[2], b.tau[0])), std::min(b.tau[1], b.tau[2]));
  return std::isfinite(finite_sum) && tau_sum >= 0.0 && positive > 0.0 && signed_min >= 0.0;
}

}  // namespace

bool read_three_branch_constants(const double* values, ThreeBranchConstants& constants) {
  constants.elastic = ElasticConstants{values[0], values[1], values[2], values[3], values[10]};
  constants.branches.branch_count = THREE_BRANCHES;
  for (int n = 0; n < THREE_BRANCHES; ++n) {
    constants.branches.g[n] = values[4 + n];
    constants.branches.tau[n] = values[7 + n];
  }
  constants.shift = ShiftLaw{SHIFT_NONE, 0.0, 0.0, 0.0};
  return clearly_a_material(constants) || constants_make_a_material(constants);
}

bool read_general_constants(const double* values, int count, MaterialConstants& constants) {
  if (count < GENERAL_HEADER_COUNT + 2 || count > MAX_CONSTANT_COUNT) return false;
  if (!integral_in(values[5], 1, MAX_BRANCHES) || !integral_in(values[6], SHIFT_NONE, SHIFT_ARRHENIUS)) return false;
  const int n_branches = static_cast<int>(values[5]);
  if (count != GENERAL_HEADER_COUNT + 2 * n_branches) return false;
  constants.elastic = ElasticConstants{values[0], values[1], values[2], values[3], values[4]};
  constants.shift = ShiftLaw{static_cast<int>(values[6]), values[7], values[8], values[9]};
  constants.branches.branch_count = n_branches;
  for (int n = 0; n < n_branches; ++n) {
    constants.branches.g[n] = values[GENERAL_HEADER_COUNT + 2 * n];
    constants.branches.tau[n] = values[GENERAL_HEADER_COUNT + 2 * n + 1];
  }
  // T_ref, c1 and c2 are read whatever the shift, and must be finite even
  // when unused: a deck with garbage there is a wrong deck.
  return constants_make_a_material(constants) && std::isfinite(constants.shift.t_ref) &&
         std::isfinite(constants.shift.c1) && std::isfinite(constants.shift.c2);
}

}  // namespace viscohyper
