// One increment of the material at one point, from the constants, the start-
// of-increment state, the Lagrange strain, J and the time increment: the one
// door through which the Abaqus-convention entry reaches the kernel.
#pragma once

#include "viscohyper/records.hpp"

#include <array>

namespace viscohyper::abaqus {

struct MaterialStep {
  Voigt6 s;                                       // 2nd Piola–Kirchhoff stress, tensor shears
  ThreeBranchState new_state;                         // the 24 slots at the end of the increment
  std::array<double, STIFFNESS_COUNT> dS_dE{};    // packed as the CalculiX convention packs stiff
};

// e with tensor shears and j = sqrt(det(I + 2e)) > DEGENERATE_J (the caller
// screens collapsed elements); dtime is the time increment the branches see.
MaterialStep material_step(const ThreeBranchConstants& constants, const ThreeBranchState& old_state, const Voigt6& e,
                           double j, double dtime);

}  // namespace viscohyper::abaqus
