// One evaluation of the material, whatever host calls it: from the constants,
// the state at the start of the increment, the strain with its J and the
// reduced-time increment, the stress, the state at the end and, if asked
// for, the packed consistent tangent. Knows nothing of any host's argument
// list, array layout or temperature bookkeeping: an entry point reads its
// host's arguments into these records and writes the result back (or, in
// the form for entries, hands over where one point's state slots, strain,
// stress and tangent are).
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

// The same evaluation with the tangent written straight to stiff
// (STIFFNESS_COUNT doubles, when not null) rather than into the record: an
// entry that hands the tangent to its host saves the copy through the record
// (21 loads and stores of a call of some 1800 instructions). The record's
// tangent is left unwritten.
template <int CAPACITY>
MaterialResponseOf<CAPACITY> material_response(const MaterialConstantsOf<CAPACITY>& constants,
                                               const ViscousStateOf<CAPACITY>& old_state, const Voigt6& strain,
                                               double j, double dxi, double* stiff);

// The same evaluation with every input and result where the caller keeps
// it: the old state read from old_slots (S_iso_old in slots 1-6, then six per
// branch) after the transcendental calls, the stress written into stress (6
// doubles) before the tangent into stiff (when not null), the new state into
// new_state. strain (E(1..6), tensor shears) is read in place, and j is
// overwritten by the collapsed-element guard alone (with 1, when
// j <= DEGENERATE_J), so a host's own vj can be passed. An entry then copies
// neither the old state, the strain nor the stress through a record, keeps
// none of them across a call, and stores no unchanged vj.
template <int CAPACITY>
void material_response(const MaterialConstantsOf<CAPACITY>& constants, const double* old_slots,
                       const double* strain, double& j, double dxi, double* stress,
                       ViscousStateOf<CAPACITY>& new_state, double* stiff);

extern template void material_response(const ThreeBranchConstants&, const double*, const double*, double&, double,
                                       double*, ThreeBranchState&, double*);
extern template void material_response(const MaterialConstants&, const double*, const double*, double&, double,
                                       double*, ViscousState&, double*);
extern template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&,
                                                                     const ThreeBranchState&, const Voigt6&, double,
                                                                     double, bool);
extern template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                                   const Voigt6&, double, double, bool);
extern template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&,
                                                                     const ThreeBranchState&, const Voigt6&, double,
                                                                     double, double*);
extern template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                                   const Voigt6&, double, double, double*);

}  // namespace viscohyper
