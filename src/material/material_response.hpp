// One evaluation of the material, whatever host calls it: from the constants,
// the state at the start of the increment, the strain with its J and the
// reduced-time increment, the stress, the state at the end and, if asked
// for, the packed consistent tangent. Knows nothing of any host's argument
// list, array layout or temperature bookkeeping: an entry point reads its
// host's arguments into these records and writes the result back.
#pragma once

#include "viscohyper/records.hpp"

#include <array>

namespace viscohyper {

template <int CAPACITY>
struct MaterialResponseOf {
  Voigt6 stress;                                // S, 2nd Piola-Kirchhoff
  ViscousStateOf<CAPACITY> state;               // at the end of the call
  std::array<double, STIFFNESS_COUNT> tangent;  // dS/dE, packed; written only when asked for
  double j;                                     // the J used: 1 for a collapsed element (J <= DEGENERATE_J)
};

// strain: E, tensor shears. j: J of the deformation, taken as given (the
// collapsed-element guard aside). dxi: the reduced-time increment
// (viscous/shift.hpp; dtime when unshifted). The tangent holds the history of
// the increment and dxi fixed, so it is exact for any shift.
template <int CAPACITY>
MaterialResponseOf<CAPACITY> material_response(const MaterialConstantsOf<CAPACITY>& constants,
                                               const ViscousStateOf<CAPACITY>& old_state, const Voigt6& strain,
                                               double j, double dxi, bool tangent_wanted);

extern template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&,
                                                                     const ThreeBranchState&, const Voigt6&, double,
                                                                     double, bool);
extern template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                                   const Voigt6&, double, double, bool);

}  // namespace viscohyper
