/*
 * Copies tensor components unscaled into the packed tangent, each slot taking its indices from
 * PACKED_QUADRUPLES.
 */
#include "entry/packing.hpp"

namespace viscohyper {

PackedStiffness pack_stiffness(const Tensor4& t_tot) {
  PackedStiffness out;
  for (int slot = 0; slot < STIFFNESS_COUNT; ++slot) {
    const auto [i, j, k, l] = PACKED_QUADRUPLES[slot];
    out.s[slot] = t_tot(i, j, k, l);
  }
  return out;
}

}  // namespace viscohyper
