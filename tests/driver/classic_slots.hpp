// The slots of the eleven-constant layout by name, from the material
// description, for tests that build or read such sets slot by slot.
#pragma once

#include <string>
#include <vector>

#include "material/description.hpp"

namespace viscohyper::driver {

inline constexpr int W1_0 = W1_0_SLOT;
inline constexpr int W1_1 = W1_0_SLOT + 1;
inline constexpr int W1_2 = W1_0_SLOT + 2;
inline constexpr int W2_0 = W2_0_SLOT;
inline constexpr int G1 = relative_modulus_slot(CLASSIC_LAYOUT, 0);
inline constexpr int G2 = relative_modulus_slot(CLASSIC_LAYOUT, 1);
inline constexpr int G3 = relative_modulus_slot(CLASSIC_LAYOUT, 2);
inline constexpr int TAU1 = relaxation_time_slot(CLASSIC_LAYOUT, 0);
inline constexpr int TAU2 = relaxation_time_slot(CLASSIC_LAYOUT, 1);
inline constexpr int TAU3 = relaxation_time_slot(CLASSIC_LAYOUT, 2);
inline constexpr int BULK = bulk_slot(CLASSIC_LAYOUT);
inline const std::vector<std::string> CLASSIC_NAMES = constant_names(CLASSIC_LAYOUT);

}  // namespace viscohyper::driver
