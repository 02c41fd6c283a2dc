/*
 * Finds a point's column in the state array and carries its temperature from one increment to the
 * next.
 */
#include "entry/state.hpp"

#include <algorithm>

namespace viscohyper {

std::int64_t state_column_start(std::int32_t nstate, std::int32_t mi1, std::int32_t iint, std::int32_t iel) {
  const std::int64_t s1 = std::max<std::int64_t>(nstate, 0);
  const std::int64_t s2 = std::max<std::int64_t>(s1 * std::int64_t{mi1}, 0);
  // With nstate 24, mi1 8, iint 2 and iel 3: 24 + 2·192 = 408.
  return (std::int64_t{iint} - 1) * s1 + (std::int64_t{iel} - 1) * s2;
}

double start_temperature(const double* xstateini, std::int64_t column_start, int branch_count, double t_end) {
  const double* slots = xstateini + column_start + temperature_slot(branch_count);
  // Without the flag, start equals end: no temperature change.
  return slots[0] == TEMPERATURE_STORED ? slots[1] : t_end;
}

void store_temperature(double* xstate, std::int64_t column_start, int branch_count, double t_end) {
  double* slots = xstate + column_start + temperature_slot(branch_count);
  slots[0] = TEMPERATURE_STORED;
  slots[1] = t_end;
}

}  // namespace viscohyper
