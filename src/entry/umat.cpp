// The exported host entry: the adapter between the host's argument list and
// the material (material/material_response.hpp). The only code that touches
// host memory.
#include "viscohyper/umat.h"

#include "entry/constants_layout.hpp"
#include "entry/state.hpp"
#include "hyperelastic/kinematics.hpp"
#include "material/material_response.hpp"
#include "material/vex_clones.hpp"
#include "viscous/shift.hpp"

#include <cstdint>
#include <limits>

using namespace viscohyper;

// GNU spelling: clang takes no attribute list between the export macro and
// the declaration.
#if defined(__GNUC__)
#define VISCOHYPER_FLATTEN __attribute__((flatten))
#else
#define VISCOHYPER_FLATTEN
#endif

static_assert(CONSTANT_COUNT == VISCOHYPER_CONSTANT_COUNT && STATE_VARIABLE_COUNT == VISCOHYPER_STATE_VARIABLE_COUNT &&
              MAX_BRANCHES == VISCOHYPER_MAX_BRANCHES && GENERAL_HEADER_COUNT == VISCOHYPER_GENERAL_HEADER_COUNT);

namespace {

// The visible failure of a call the material cannot serve (constants that
// make no material, a count with no layout, too few state variables): NaN in
// the stress and, when asked for, the tangent, so the host's iteration fails
// instead of going on with a wrong material; no state is touched.
void fail_visibly(int icmd, double* stre, double* stiff) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (int m = 0; m < 6; ++m) stre[m] = nan;
  if (icmd != ICMD_STRESS_ONLY)
    for (int s = 0; s < STIFFNESS_COUNT; ++s) stiff[s] = nan;
}

// One point of constants that make a material: the callers check them
// first and leave at once when they make none, so that the results go
// straight to the host's arrays (stress and tangent from the kernel, no copy
// through a record) and none is held back for the check's verdict.
// Measured 22 instructions a call fewer than checking beside the
// computation and discarding its result.
template <int CAPACITY>
void evaluate_point(const MaterialConstantsOf<CAPACITY>& constants, const int* iel, const int* iint,
                    const double* emec, double* vj, const int* ithermal, const double* t1l, const double* dtime,
                    const int* icmd, const int* ielas, const int* mi, const int* nstate_, const double* xstateini,
                    double* xstate, double* stre, double* stiff) {
  const std::int32_t nstate = *nstate_;
  // Fewer slots than the layout needs would reach into the next point's
  // column or past the host's array.
  if (nstate < state_variables_needed(constants)) return fail_visibly(*icmd, stre, stiff);
  const int branch_count = constants.branches.branch_count;
  const std::int64_t column = state_column_start(nstate, mi[0], *iint, *iel);
  // Every read of xstateini (the temperature below, the viscous slots in the
  // kernel) happens before any write of xstate, so a host may pass one array
  // for both.
  const double* old_slots = xstateini + column;

  // The host passes the end temperature alone; the start is the stored end
  // of the last increment. Without temperatures in the model (ithermal(1) =
  // 0) a shifted material is evaluated at T_ref. The three-branch layout
  // has no shift: known when compiling, so its calls never read ithermal or
  // t1l.
  const bool shifted = CAPACITY != THREE_BRANCHES && constants.shift.kind != SHIFT_NONE;
  double dxi = *dtime;
  double t_end = constants.shift.t_ref;
  if (shifted) {
    if (ithermal[0] >= 1) t_end = *t1l;
    const double t_start = ithermal[0] >= 1 ? start_temperature(xstateini, column, branch_count, t_end) : t_end;
    dxi = reduced_time_increment(constants.shift, t_start, t_end, *dtime);
  }

  // A linear predictor call passes the start-of-increment strain with the
  // trial deformation's vj: that pair is no state of the material (E = 0 with
  // J = 1.025 would give a large pressure and a negative shear tangent), so
  // its J is taken from the strain, and the host's vj is neither used nor
  // written. On every other call J is the host's vj itself, which only the
  // degenerate-J guard writes.
  double predictor_j = 0.0;
  const bool predictor = *ielas == IELAS_LINEAR_PREDICTOR;
  if (predictor) predictor_j = strain_jacobian(emec);
  double& j = predictor ? predictor_j : *vj;

  // The old state read from, stress and tangent written straight to the
  // host's arrays, the stress first, so it is kept across no call.
  ViscousStateOf<CAPACITY> new_state;
  material_response(constants, old_slots, emec, j, dxi, stre, new_state, *icmd != ICMD_STRESS_ONLY ? stiff : nullptr);
  store_state(xstate, column, new_state, branch_count);
  if (shifted) store_temperature(xstate, column, branch_count, t_end);
}

// The general layout, out of line: its records of MAX_BRANCHES stay off the
// stack frame and out of the register allocation of the three-branch call.
// In the VEX encoding where the machine has AVX, as umat_.
[[gnu::noinline, gnu::flatten]] VISCOHYPER_VEX_CLONES void general_point(
    int count, const int* iel, const int* iint, const double* elconloc, const double* emec, double* vj,
    const int* ithermal, const double* t1l, const double* dtime, const int* icmd, const int* ielas, const int* mi,
    const int* nstate_, const double* xstateini, double* xstate, double* stre, double* stiff) {
  MaterialConstants constants;
  if (!read_general_constants(elconloc, count, constants)) return fail_visibly(*icmd, stre, stiff);
  evaluate_point(constants, iel, iint, emec, vj, ithermal, t1l, dtime, icmd, ielas, mi, nstate_, xstateini,
                 xstate, stre, stiff);
}

}  // namespace

// kode = -100 - the number of constants chooses the layout. amat, emec0,
// beta, xokl, voj, xkl, time and ttime are never dereferenced, nor anything a
// host passes after the 25th argument (a Fortran host's hidden length of
// amat among them); ithermal and t1l only for a shifted material.
// Flattened: the stages of the material inline into one body (with two
// callers each, the compiler would keep the kinematics and the stress out of
// line); the tangent stays out of line. In the VEX encoding where the
// machine has AVX (material/vex_clones.hpp): some 90 instructions fewer a
// call, the register copies of the two-operand SSE2 encoding.
extern "C" VISCOHYPER_EXPORT VISCOHYPER_FLATTEN VISCOHYPER_VEX_CLONES void umat_(
    const char* /*amat*/, const int* iel, const int* iint, const int* kode, const double* elconloc,
    const double* emec, const double* /*emec0*/, const double* /*beta*/, const double* /*xokl*/,
    const double* /*voj*/, const double* /*xkl*/, double* vj, const int* ithermal, const double* t1l,
    const double* dtime, const double* /*time*/, const double* /*ttime*/, const int* icmd, const int* ielas,
    const int* mi, const int* nstate_, const double* xstateini, double* xstate, double* stre, double* stiff) {
  // In 64 bits: no kode a host can pass overflows the subtraction.
  const std::int64_t count = std::int64_t{KODE_BASE} - *kode;
  if (count == CONSTANT_COUNT) [[likely]] {
    ThreeBranchConstants constants;
    if (!read_three_branch_constants(elconloc, constants)) [[unlikely]]
      return fail_visibly(*icmd, stre, stiff);
    return evaluate_point(constants, iel, iint, emec, vj, ithermal, t1l, dtime, icmd, ielas, mi, nstate_, xstateini,
                          xstate, stre, stiff);
  }
  if (count > MAX_CONSTANT_COUNT || count < GENERAL_HEADER_COUNT + 2) return fail_visibly(*icmd, stre, stiff);
  general_point(static_cast<int>(count), iel, iint, elconloc, emec, vj, ithermal, t1l, dtime, icmd, ielas, mi,
                nstate_, xstateini, xstate, stre, stiff);
}
