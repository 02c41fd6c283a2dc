#include "entry/state.hpp"

#include <algorithm>

namespace viscohyper {

std::int64_t state_column_start(std::int32_t nstate, std::int32_t mi1, std::int32_t iint, std::int32_t iel) {
  const std::int64_t s1 = std::max<std::int64_t>(nstate, 0);
  const std::int64_t s2 = std::max<std::int64_t>(s1 * std::int64_t{mi1}, 0);
  return (std::int64_t{iint} - 1) * s1 + (std::int64_t{iel} - 1) * s2;
}

ViscousState load_state(const double* xstateini, std::int64_t column_start) {
  const double* column = xstateini + column_start;
  ViscousState state;
  for (int m = 0; m < 6; ++m) {
    state.s_iso_old[m] = column[m];
    state.h1[m] = column[6 + m];
    state.h2[m] = column[12 + m];
    state.h3[m] = column[18 + m];
  }
  return state;
}

void store_state(double* xstate, std::int64_t column_start, const ViscousState& state) {
  double* column = xstate + column_start;
  for (int m = 0; m < 6; ++m) {
    column[m] = state.s_iso_old[m];
    column[6 + m] = state.h1[m];
    column[12 + m] = state.h2[m];
    column[18 + m] = state.h3[m];
  }
}

}  // namespace viscohyper
