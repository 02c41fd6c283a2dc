#include "material/material_response.hpp"

#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "tangent/tangent.hpp"
#include "viscous/prony.hpp"

namespace viscohyper {

namespace {

// On x86-64 with AVX the tangent runs in the three-operand VEX encoding,
// which its long straight-line arithmetic needs about a quarter fewer
// instructions in (no register copies); the SSE2 clone serves every other
// x86-64. The loader picks one when the library is loaded (an ifunc), and
// both give the same bits: no FMA, no reassociation. Clang does not combine
// target_clones with noinline, so its builds keep the single SSE2 body; nor
// do sanitizer builds: the loader runs the resolver while it relocates the
// library, before the sanitizer's runtime is up, and an instrumented
// resolver crashes there.
#if defined(__x86_64__) && defined(__gnu_linux__) && defined(__has_attribute) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#if __has_attribute(target_clones)
#define VISCOHYPER_TANGENT_CLONES __attribute__((target_clones("avx", "default")))
#endif
#endif
#ifndef VISCOHYPER_TANGENT_CLONES
#define VISCOHYPER_TANGENT_CLONES
#endif

// Out of line, so that the stress path, which every call runs, is register-
// allocated on its own and does not pay for the tangent's working set.
[[gnu::noinline, gnu::flatten]] VISCOHYPER_TANGENT_CLONES void write_tangent(const Kinematics& kin,
                                                                             const EnergyDerivatives& w, double f,
                                                                             double* stiff) {
  const TangentKinematics t = tangent_kinematics(kin);
  const TangentScalars s = tangent_scalars(kin, w);
  packed_total_tangent(tangent_operands(kin.c_inv, t.a1, t.a2, s), s, f, stiff);
}

}  // namespace

template <int CAPACITY>
MaterialResponseOf<CAPACITY> material_response(const MaterialConstantsOf<CAPACITY>& constants,
                                               const ViscousStateOf<CAPACITY>& old_state, const Voigt6& strain,
                                               double j, double dxi, bool tangent_wanted) {
  MaterialResponseOf<CAPACITY> r;
  r.j = j;
  // Measured order: the exp/expm1 calls of the branch factors between the
  // kinematics (whose pow calls come last) and the stress, so that the work
  // on either side overlaps with the calls.
  const Kinematics kin = compute_kinematics(strain.v.data(), r.j);
  const BranchFactorsOf<CAPACITY> factors = branch_factors(constants.branches, dxi);
  const EnergyDerivatives w = energy_derivatives(kin, constants.elastic);
  const ElasticStress elastic = elastic_stress(kin, w);

  r.state = prony_update(elastic.s_iso, old_state, factors);
  r.stress = total_stress(elastic.s_el, r.state, factors.branch_count);
  if (tangent_wanted) write_tangent(kin, w, viscous_factor(factors), r.tangent.data());
  return r;
}

template MaterialResponseOf<THREE_BRANCHES> material_response(const ThreeBranchConstants&, const ThreeBranchState&,
                                                              const Voigt6&, double, double, bool);
template MaterialResponseOf<MAX_BRANCHES> material_response(const MaterialConstants&, const ViscousState&,
                                                            const Voigt6&, double, double, bool);

}  // namespace viscohyper
