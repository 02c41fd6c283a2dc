// Addressing of the host's state arrays, laid out (nstate_, mi(1), *)
// column-major, and the copy of one point's 24 slots in and out.
#pragma once

#include "viscohyper/records.hpp"

#include <cstdint>

namespace viscohyper {

// 0-based position of slot 1 of point (iint, iel):
//   (iint-1)·s1 + (iel-1)·s2,  s1 = max(nstate_, 0),  s2 = max(s1·mi(1), 0),
// in 64-bit signed arithmetic after sign-widening, so a large model cannot
// wrap the 32-bit products.
std::int64_t state_column_start(std::int32_t nstate, std::int32_t mi1, std::int32_t iint, std::int32_t iel);

ViscousState load_state(const double* xstateini, std::int64_t column_start);
void store_state(double* xstate, std::int64_t column_start, const ViscousState& state);

}  // namespace viscohyper
