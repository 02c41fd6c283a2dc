// A user material with exactly one fault: it forwards every call to the real
// library (loaded at run time, as a solver loads it) and injects the fault
// chosen at build time by INJECTED_FAULT, so everything else it returns is
// the real material's.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "viscohyper/umat.h"

namespace {

enum class Fault {
  wrong_coefficient,     // one of the 21 slots 0.1 % off
  held_jacobian,         // the tangent differentiated with vj held
  shear_factor,          // column 12 of the tangent half what it should be
  slot_25,               // one state slot written beyond the 24 declared
  xstateini_write,       // the new state written back into xstateini
  stiff_at_stress_only,  // the tangent written although icmd = 3
  static_counter,        // a hidden call counter that moves S11 by rounding
  data_race,             // the stress computed into one buffer shared by all calls
  ignores_ielas,         // the linear predictor call taken as an ordinary one
};

constexpr Fault FAULT = INJECTED_FAULT;

umat_function real_umat() {
  static const umat_function real = [] {
    void* library = dlopen(VISCOHYPER_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library ? dlsym(library, "umat_") : nullptr;
    if (!symbol) {
      std::fprintf(stderr, "broken_umat: cannot load umat_ from %s\n", VISCOHYPER_REAL_LIBRARY);
      std::abort();
    }
    return reinterpret_cast<umat_function>(symbol);
  }();
  return real;
}

std::int64_t column_start(const int* iel, const int* iint, const int* mi, const int* nstate) {
  return (std::int64_t{*iint} - 1) * *nstate + (std::int64_t{*iel} - 1) * *nstate * mi[0];
}

// dS/dE by central differences of the real stress with vj held fixed: the
// classic numerical tangent that forgets J = √det C moves with the strain.
void held_jacobian_tangent(const char* amat, const int* iel, const int* iint, const int* kode, const double* elconloc,
                           const double* emec, const double* emec0, const double* beta, const double* xokl,
                           const double* voj, const double* xkl, const double* vj, const int* ithermal,
                           const double* t1l, const double* dtime, const double* time, const double* ttime,
                           const int* ielas, const int* mi, const int* nstate, const double* xstateini, double* stiff) {
  constexpr double STEP = 1e-6;
  // On the linear predictor call the J held is the one of its own strain.
  double j = *vj;
  if (*ielas == 1) {
    const double c[6] = {1 + 2 * emec[0], 1 + 2 * emec[1], 1 + 2 * emec[2], 2 * emec[3], 2 * emec[4], 2 * emec[5]};
    j = std::sqrt(c[0] * (c[1] * c[2] - c[5] * c[5]) - c[3] * (c[3] * c[2] - c[5] * c[4]) +
                  c[4] * (c[3] * c[5] - c[1] * c[4]));
  }
  const int ordinary = 0;
  const std::int64_t column = column_start(iel, iint, mi, nstate);
  double start[VISCOHYPER_STATE_VARIABLE_COUNT], scratch[VISCOHYPER_STATE_VARIABLE_COUNT];
  for (int k = 0; k < VISCOHYPER_STATE_VARIABLE_COUNT; ++k) start[k] = xstateini[column + k];
  const int one = 1, stress_only = 3, count = VISCOHYPER_STATE_VARIABLE_COUNT, single[3] = {1, 3, 1};
  double d[6][6];
  for (int b = 0; b < 6; ++b) {
    double plus[6], minus[6], s_plus[6], s_minus[6], unused[21];
    for (int m = 0; m < 6; ++m) plus[m] = minus[m] = emec[m];
    plus[b] += STEP;
    minus[b] -= STEP;
    double held = j;
    real_umat()(amat, &one, &one, kode, elconloc, plus, emec0, beta, xokl, voj, xkl, &held, ithermal, t1l, dtime, time,
                ttime, &stress_only, &ordinary, single, &count, start, scratch, s_plus, unused);
    held = j;
    real_umat()(amat, &one, &one, kode, elconloc, minus, emec0, beta, xokl, voj, xkl, &held, ithermal, t1l, dtime, time,
                ttime, &stress_only, &ordinary, single, &count, start, scratch, s_minus, unused);
    for (int a = 0; a < 6; ++a) d[a][b] = (s_plus[a] - s_minus[a]) / (2 * STEP) * (b >= 3 ? 0.5 : 1.0);
  }
  int slot = 0;
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r <= c; ++r) stiff[slot++] = d[r][c];
}

double shared_stress[6];  // data_race only: one buffer for every call

}  // namespace

extern "C" VISCOHYPER_EXPORT void umat_(const char* amat, const int* iel, const int* iint, const int* kode,
                                        const double* elconloc, const double* emec, const double* emec0,
                                        const double* beta, const double* xokl, const double* voj, const double* xkl,
                                        double* vj, const int* ithermal, const double* t1l, const double* dtime,
                                        const double* time, const double* ttime, const int* icmd, const int* ielas,
                                        const int* mi, const int* nstate_, const double* xstateini, double* xstate,
                                        double* stre, double* stiff) {
  int command = *icmd;
  int elastic = *ielas;
  if (FAULT == Fault::stiff_at_stress_only) command = 0;
  if (FAULT == Fault::ignores_ielas) elastic = 0;
  double* stress = FAULT == Fault::data_race ? shared_stress : stre;
  real_umat()(amat, iel, iint, kode, elconloc, emec, emec0, beta, xokl, voj, xkl, vj, ithermal, t1l, dtime, time,
              ttime, &command, &elastic, mi, nstate_, xstateini, xstate, stress, stiff);
  if (FAULT == Fault::data_race)
    for (int m = 0; m < 6; ++m) stre[m] = shared_stress[m];

  const bool tangent = *icmd != 3;
  const std::int64_t column = column_start(iel, iint, mi, nstate_);
  switch (FAULT) {
    case Fault::wrong_coefficient:
      if (tangent) stiff[1] *= 1.001;  // 1122
      break;
    case Fault::held_jacobian:
      if (tangent)
        held_jacobian_tangent(amat, iel, iint, kode, elconloc, emec, emec0, beta, xokl, voj, xkl, vj, ithermal, t1l,
                              dtime, time, ttime, ielas, mi, nstate_, xstateini, stiff);
      break;
    case Fault::shear_factor:
      if (tangent)
        for (int slot = 6; slot < 10; ++slot) stiff[slot] *= 0.5;  // 1112, 2212, 3312, 1212
      break;
    case Fault::slot_25:
      xstate[column + VISCOHYPER_STATE_VARIABLE_COUNT] = 0.0;
      break;
    case Fault::xstateini_write:
      const_cast<double*>(xstateini)[column] = xstate[column];
      break;
    case Fault::static_counter: {
      static long calls = 0;
      stre[0] *= 1.0 + 1e-15 * static_cast<double>(++calls % 4);
      break;
    }
    default:
      break;
  }
}
