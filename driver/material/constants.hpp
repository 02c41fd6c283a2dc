// The eleven material constants as the host passes them in elconloc.
#pragma once

#include <array>
#include <string_view>

#include "viscohyper/umat.h"

namespace viscohyper::driver {

inline constexpr int CONSTANT_COUNT = VISCOHYPER_CONSTANT_COUNT;

// elconloc 1..11: w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk.
using Constants = std::array<double, CONSTANT_COUNT>;

enum ConstantSlot { W1_0, W1_1, W1_2, W2_0, G1, G2, G3, TAU1, TAU2, TAU3, BULK };

inline constexpr std::array<std::string_view, CONSTANT_COUNT> CONSTANT_NAMES{
    "w1_0", "w1_1", "w1_2", "w2_0", "g1", "g2", "g3", "tau1", "tau2", "tau3", "bulk"};

// "w1_0, w1_1, ..., bulk", for messages that list them.
inline constexpr std::string_view CONSTANT_LIST = "w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk";

}  // namespace viscohyper::driver
