// Addressing of the host's state arrays, laid out (nstate_, mi(1), *)
// column-major, and the copy of one point's slots in and out: S_iso_old in
// slots 1-6, then six per branch, then (a shifted material) the temperature
// slots.
#pragma once

#include "viscohyper/records.hpp"
#include "viscous/prony.hpp"

#include <cstdint>

namespace viscohyper {

// 0-based position of slot 1 of point (iint, iel):
//   (iint-1)·s1 + (iel-1)·s2,  s1 = max(nstate_, 0),  s2 = max(s1·mi(1), 0),
// in 64-bit signed arithmetic after sign-widening, so a large model cannot
// wrap the 32-bit products.
std::int64_t state_column_start(std::int32_t nstate, std::int32_t mi1, std::int32_t iint, std::int32_t iel);

// Slots 1 .. 6 + 6·branch_count of the point whose column starts at column.
template <int CAPACITY>
ViscousStateOf<CAPACITY> load_state(const double* xstateini, std::int64_t column_start, int branch_count) {
  return state_from_slots<CAPACITY>(xstateini + column_start, branch_count);
}

template <int CAPACITY>
void store_state(double* xstate, std::int64_t column_start, const ViscousStateOf<CAPACITY>& state,
                 int branch_count) {
  state_to_slots(state, branch_count, xstate + column_start);
}

// The temperature slots of a shifted material of branch_count branches:
// slot 7 + 6N is 1 once a call has stored a temperature (a host starts
// state variables at 0, which tells "not yet" apart from a stored 0 degC),
// slot 8 + 6N the temperature of the last call.
inline constexpr double TEMPERATURE_STORED = 1.0;
inline std::int64_t temperature_slot(int branch_count) { return SLOTS_PER_BRANCH * (1 + branch_count); }

// The temperature at the start of the increment: the stored one, or t_end
// on the first increment, when none is stored yet.
double start_temperature(const double* xstateini, std::int64_t column_start, int branch_count, double t_end);
void store_temperature(double* xstate, std::int64_t column_start, int branch_count, double t_end);

}  // namespace viscohyper
