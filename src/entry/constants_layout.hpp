// The two layouts of the constants a host passes (elconloc, or PROPS), told
// apart by their count, read into the constants record and checked to make
// a material. A count of CONSTANT_COUNT is the three-branch layout
//   w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk;
// any other count the general layout
//   w1_0, w1_1, w1_2, w2_0, bulk, N, shift, T_ref, c1, c2, g1, tau1, ..., gN, tauN
// of GENERAL_HEADER_COUNT + 2N constants, 1 <= N <= MAX_BRANCHES.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

// The constants make a material: all finite but tau_n, which may be +inf (a
// branch that never relaxes); K > 0, mu0 = 2 (w1_0 + w2_0) > 0, g_n >= 0,
// tau_n >= 0 and a valid shift law (viscous/shift.hpp).
template <int CAPACITY>
bool constants_make_a_material(const MaterialConstantsOf<CAPACITY>& constants);

// values[0..10], the three-branch layout; false when they make no material.
bool read_three_branch_constants(const double* values, ThreeBranchConstants& constants);

// values[0..count-1], the general layout; false for a count it has no room
// or no layout for (N not an integer from 1 to MAX_BRANCHES, or count !=
// GENERAL_HEADER_COUNT + 2N), an unknown shift kind, or constants that make
// no material. Reads values[5] before anything past values[9].
bool read_general_constants(const double* values, int count, MaterialConstants& constants);

// State variables a point of this material needs: 6 + 6N, and
// TEMPERATURE_SLOT_COUNT more when it is shifted.
template <int CAPACITY>
int state_variables_needed(const MaterialConstantsOf<CAPACITY>& constants) {
  const int viscous = SLOTS_PER_BRANCH * (1 + constants.branches.branch_count);
  return constants.shift.kind == SHIFT_NONE ? viscous : viscous + TEMPERATURE_SLOT_COUNT;
}

}  // namespace viscohyper
