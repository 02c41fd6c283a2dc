// The host's 21-component tangent: T_tot at PACKED_QUADRUPLES (the upper
// triangle of the 6×6 Voigt matrix, column by column), tensor components
// with no factor on shear entries.
#pragma once

#include "viscohyper/records.hpp"

namespace viscohyper {

PackedStiffness pack_stiffness(const Tensor4& t_tot);

}  // namespace viscohyper
