// One increment of the material at one point, from the constants, the start-
// of-increment state, the Lagrange strain, J and the reduced-time increment:
// the one door through which the Abaqus-convention entry reaches the kernel.
#pragma once

#include "viscohyper/records.hpp"

#include <array>

namespace viscohyper::abaqus {

template <int CAPACITY>
struct MaterialStepOf {
  Voigt6 s;                                     // 2nd Piola–Kirchhoff stress, tensor shears
  ViscousStateOf<CAPACITY> new_state;           // the 6 + 6N slots at the end of the increment
  std::array<double, STIFFNESS_COUNT> dS_dE{};  // packed as the CalculiX convention packs stiff
};
using MaterialStep = MaterialStepOf<THREE_BRANCHES>;

// e with tensor shears and j = sqrt(det(I + 2e)) > DEGENERATE_J (the caller
// screens collapsed elements); dxi is the time increment the branches see,
// the reduced one of a shifted material (viscous/shift.hpp).
template <int CAPACITY>
MaterialStepOf<CAPACITY> material_step(const MaterialConstantsOf<CAPACITY>& constants,
                                       const ViscousStateOf<CAPACITY>& old_state, const Voigt6& e, double j,
                                       double dxi);

extern template MaterialStepOf<THREE_BRANCHES> material_step(const ThreeBranchConstants&, const ThreeBranchState&,
                                                             const Voigt6&, double, double);
extern template MaterialStepOf<MAX_BRANCHES> material_step(const MaterialConstants&, const ViscousState&,
                                                           const Voigt6&, double, double);

}  // namespace viscohyper::abaqus
