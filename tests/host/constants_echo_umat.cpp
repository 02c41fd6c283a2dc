// A user material that reports what the solver passed it: elconloc(1..n),
// n = −kode − 100 the count of constants, into state variables 1..n, then n
// and t1l, so the solver's printed state variables show how it read a
// *USER MATERIAL card and interpolated between its temperatures. Its
// stress is linear elastic (λ = μ = 1) whatever the constants, so every
// increment converges.
#include <cstdint>

#include "viscohyper/umat.h"

extern "C" VISCOHYPER_EXPORT void umat_(const char*, const int* iel, const int* iint, const int* kode,
                                        const double* elconloc, const double* emec, const double*, const double*,
                                        const double*, const double*, const double*, double*, const int*,
                                        const double* t1l, const double*, const double*, const double*,
                                        const int* icmd, const int*, const int* mi, const int* nstate_, const double*,
                                        double* xstate, double* stre, double* stiff) {
  constexpr double LAMBDA = 1.0, MU = 1.0;
  const double trace = emec[0] + emec[1] + emec[2];
  for (int m = 0; m < 6; ++m) stre[m] = 2.0 * MU * emec[m] + (m < 3 ? LAMBDA * trace : 0.0);
  if (*icmd != 3) {
    for (int s = 0; s < 21; ++s) stiff[s] = 0.0;
    stiff[0] = stiff[2] = stiff[5] = LAMBDA + 2.0 * MU;
    stiff[1] = stiff[3] = stiff[4] = LAMBDA;
    stiff[9] = stiff[14] = stiff[20] = MU;
  }
  const int count = -*kode - 100;
  const std::int64_t column = (std::int64_t{*iint} - 1) * *nstate_ + (std::int64_t{*iel} - 1) * *nstate_ * mi[0];
  for (int k = 0; k < count && k < *nstate_; ++k) xstate[column + k] = elconloc[k];
  if (count < *nstate_) xstate[column + count] = count;
  if (count + 1 < *nstate_) xstate[column + count + 1] = *t1l;
}
