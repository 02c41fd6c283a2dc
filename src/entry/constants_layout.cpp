#include "entry/constants_layout.hpp"

#include "viscous/shift.hpp"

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
  const ElasticConstants& e = constants.elastic;
  // Ordered comparisons, so NaN fails each; infinities fail by isfinite.
  bool valid = std::isfinite(e.w1_0) && std::isfinite(e.w1_1) && std::isfinite(e.w1_2) && std::isfinite(e.w2_0) &&
               std::isfinite(e.bulk) && e.bulk > 0.0 && e.w1_0 + e.w2_0 > 0.0;
  const PronySeriesOf<CAPACITY>& b = constants.branches;
  for (int n = 0; n < b.branch_count; ++n)
    // tau_n = +inf stays a material: a branch that never relaxes.
    valid = valid && b.g[n] >= 0.0 && std::isfinite(b.g[n]) && b.tau[n] >= 0.0;
  return valid && (constants.shift.kind == SHIFT_NONE || shift_law_is_valid(constants.shift));
}

template bool constants_make_a_material(const ThreeBranchConstants&);
template bool constants_make_a_material(const MaterialConstants&);

bool read_three_branch_constants(const double* values, ThreeBranchConstants& constants) {
  constants.elastic = ElasticConstants{values[0], values[1], values[2], values[3], values[10]};
  constants.branches.branch_count = THREE_BRANCHES;
  for (int n = 0; n < THREE_BRANCHES; ++n) {
    constants.branches.g[n] = values[4 + n];
    constants.branches.tau[n] = values[7 + n];
  }
  constants.shift = ShiftLaw{SHIFT_NONE, 0.0, 0.0, 0.0};
  return constants_make_a_material(constants);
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
