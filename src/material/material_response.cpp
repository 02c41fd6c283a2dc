#include "material/material_response.hpp"

#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "material/vex_clones.hpp"
#include "tangent/tangent.hpp"
#include "viscous/prony.hpp"

namespace viscohyper {

namespace {

// The tangent in the VEX encoding where the machine has AVX (vex_clones.hpp).
// Out of line, so that the stress path, which every call runs, is register-
// allocated on its own and does not pay for the tangent's working set.
[[gnu::noinline, gnu::flatten]] VISCOHYPER_VEX_CLONES void write_tangent(const Kinematics& kin,
                                                                         const EnergyDerivatives& w, double f,
                                                                         double* stiff) {
  const TangentKinematics t = tangent_kinematics(kin);
  const TangentScalars s = tangent_scalars(kin, w);
  packed_total_tangent(tangent_operands(kin.c_inv, t.a1, t.a2, s), s, f, stiff);
}

// The old state as the evaluation reads it: the caller's record, or its
// slots read into one.
template <int CAPACITY>
const ViscousStateOf<CAPACITY>& old_state_of(const ViscousStateOf<CAPACITY>& old_state, int /*branch_count*/) {
  return old_state;
}
template <int CAPACITY>
ViscousStateOf<CAPACITY> old_state_of(const double* old_slots, int branch_count) {
  return state_from_slots<CAPACITY>(old_slots, branch_count);
}

// The one evaluation, whichever form the old state comes in.
template <int CAPACITY, class OldState>
void evaluate(const MaterialConstantsOf<CAPACITY>& constants, const OldState& old_state, const double* strain,
              double& j, double dxi, double* stress, ViscousStateOf<CAPACITY>& new_state, double* stiff) {
  // Measured order: the exp/expm1 calls of the branch factors between the
  // kinematics (whose pow calls come last) and the stress, so that the work
  // on either side overlaps with the calls.
  const Kinematics kin = compute_kinematics(strain, j);
  const BranchFactorsOf<CAPACITY> factors = branch_factors(constants.branches, dxi);
  const EnergyDerivatives w = energy_derivatives(kin, constants.elastic);
  const ElasticStress elastic = elastic_stress(kin, w);

  // Old slots are read only here, after the calls, so that they are not
  // kept across them (the compiler must assume a call may write them).
  new_state = prony_update(elastic.s_iso, old_state_of<CAPACITY>(old_state, factors.branch_count), factors);
  const Voigt6 s = total_stress(elastic.s_el, new_state, factors.branch_count);
  for (int m = 0; m < 6; ++m) stress[m] = s[m];
  if (stiff != nullptr) write_tangent(kin, w, viscous_factor(factors), stiff);
}

}  // namespace

template <int CAPACITY>
void material_response(const MaterialConstantsOf<CAPACITY>& constants, const double* old_slots,
                       const double* strain, double& j, double dxi, double* stress,
                       ViscousStateOf<CAPACITY>& new_state, double* stiff) {
  evaluate(constants, old_slots, strain, j, dxi, stress, new_state, stiff);
}

template <int CAPACITY>
MaterialResponseOf<CAPACITY> material_response(const MaterialConstantsOf<CAPACITY>& constants,
                                               const ViscousStateOf<CAPACITY>& old_state, const Voigt6& strain,
                                               double j, double dxi, double* stiff) {
  MaterialResponseOf<CAPACITY> r;
  r.j = j;
  evaluate(constants, old_state, strain.v.data(), r.j, dxi, r.stress.v.data(), r.state, stiff);
  return r;
}

template <int CAPACITY>
MaterialResponseOf<CAPACITY> material_response(const MaterialConstantsOf<CAPACITY>& constants,
                                               const ViscousStateOf<CAPACITY>& old_state, const Voigt6& strain,
                                               double j, double dxi, bool tangent_wanted) {
  std::array<double, STIFFNESS_COUNT> tangent;
  MaterialResponseOf<CAPACITY> r =
      material_response(constants, old_state, strain, j, dxi, tangent_wanted ? tangent.data() : nullptr);
  if (tangent_wanted) r.tangent = tangent;
  return r;
}

template void material_response(const ThreeBranchConstants&, const double*, const double*, double&, double, double*,
                                ThreeBranchState&, double*);
template void material_response(const MaterialConstants&, const double*, const double*, double&, double, double*,
                                ViscousState&, double*);
template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&, const ThreeBranchState&,
                                                              const Voigt6&, double, double, bool);
template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                            const Voigt6&, double, double, bool);
template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&, const ThreeBranchState&,
                                                              const Voigt6&, double, double, double*);
template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                            const Voigt6&, double, double, double*);

}  // namespace viscohyper
