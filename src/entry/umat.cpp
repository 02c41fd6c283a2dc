// The exported host entry. The only code that touches host memory.
#include "viscohyper/umat.h"

#include "entry/state.hpp"
#include "hyperelastic/elastic_stress.hpp"
#include "hyperelastic/kinematics.hpp"
#include "tangent/tangent.hpp"
#include "viscous/prony.hpp"

#include <cstdint>
#include <limits>

using namespace viscohyper;

namespace {

MaterialConstants load_constants(const double* elconloc) {
  return MaterialConstants{elconloc[0], elconloc[1], elconloc[2], elconloc[3], elconloc[4], elconloc[5],
                           elconloc[6], elconloc[7], elconloc[8], elconloc[9], elconloc[10]};
}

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
[[gnu::noinline, gnu::flatten]] VISCOHYPER_TANGENT_CLONES void write_tangent(const Kinematics& kin, const EnergyDerivatives& w, double f, double* stiff) {
  const TangentKinematics t = tangent_kinematics(kin);
  const TangentScalars s = tangent_scalars(kin, w);
  packed_total_tangent(tangent_operands(kin.c_inv, t.a1, t.a2, s), s, f, stiff);
}

}  // namespace

// amat, kode, emec0, beta, xokl, voj, xkl, ithermal, t1l, time and ttime are
// never dereferenced, nor anything a host passes after the 25th argument (a
// Fortran host's hidden length of amat among them).
extern "C" VISCOHYPER_EXPORT void umat_(const char* /*amat*/, const int* iel, const int* iint, const int* /*kode*/,
                                        const double* elconloc, const double* emec, const double* /*emec0*/,
                                        const double* /*beta*/, const double* /*xokl*/, const double* /*voj*/,
                                        const double* /*xkl*/, double* vj, const int* /*ithermal*/,
                                        const double* /*t1l*/, const double* dtime, const double* /*time*/,
                                        const double* /*ttime*/, const int* icmd, const int* ielas,
                                        const int* mi, const int* nstate_, const double* xstateini, double* xstate,
                                        double* stre, double* stiff) {
  const std::int32_t nstate = *nstate_;
  if (nstate < STATE_VARIABLE_COUNT) {
    // 24 slots would reach into the next point's column or past the host's
    // array. Touch no state; a NaN stress makes the host's iteration fail
    // visibly instead.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (int m = 0; m < 6; ++m) stre[m] = nan;
    if (*icmd != ICMD_STRESS_ONLY)
      for (int s = 0; s < STIFFNESS_COUNT; ++s) stiff[s] = nan;
    return;
  }
  const std::int64_t column = state_column_start(nstate, mi[0], *iint, *iel);
  const MaterialConstants constants = load_constants(elconloc);
  // Every read of xstateini happens here, before any write of xstate, so a
  // host may pass one array for both.
  const ViscousState old_state = load_state(xstateini, column);

  // A linear predictor call passes the start-of-increment strain with the
  // trial deformation's vj: that pair is no state of the material (E = 0 with
  // J = 1.025 would give a large pressure and a negative shear tangent), so
  // its J is taken from the strain, and the host's vj is neither used nor
  // written. On every other call J is the host's vj, which only the
  // degenerate-J guard writes.
  double predictor_j = 0.0;
  const bool predictor = *ielas == IELAS_LINEAR_PREDICTOR;
  if (predictor) predictor_j = strain_jacobian(emec);
  double& j = predictor ? predictor_j : *vj;

  // Measured order: the exp/expm1 calls of the branch factors between the
  // kinematics (whose pow calls come last) and the stress, so that the work
  // on either side overlaps with the calls.
  const Kinematics kin = compute_kinematics(emec, j);
  const BranchFactors factors = branch_factors(constants, *dtime);
  const EnergyDerivatives w = energy_derivatives(kin, constants);
  const ElasticStress elastic = elastic_stress(kin, w);

  const ViscousState new_state = prony_update(elastic.s_iso, old_state, factors);
  const Voigt6 s = total_stress(elastic.s_el, new_state);
  for (int m = 0; m < 6; ++m) stre[m] = s[m];

  if (*icmd != ICMD_STRESS_ONLY) write_tangent(kin, w, viscous_factor(factors), stiff);
  store_state(xstate, column, new_state);
}
