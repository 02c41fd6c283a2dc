// A correct user material of a different kind: St. Venant–Kirchhoff,
// S = λ tr E I + 2μ E with λ = elconloc(1), μ = elconloc(2), one state
// variable (the strain energy), vj never read. It keeps the host contract,
// so the check must pass it with its own number of state variables.
#include <cstdint>

#include "viscohyper/umat.h"

extern "C" VISCOHYPER_EXPORT void umat_(const char*, const int* iel, const int* iint, const int*,
                                        const double* elconloc, const double* emec, const double*, const double*,
                                        const double*, const double*, const double*, double*, const int*,
                                        const double*, const double*, const double*, const double*, const int* icmd,
                                        const int*, const int* mi, const int* nstate_, const double*, double* xstate,
                                        double* stre, double* stiff) {
  const double lambda = elconloc[0], mu = elconloc[1];
  const double trace = emec[0] + emec[1] + emec[2];
  double energy = 0.5 * lambda * trace * trace;
  for (int m = 0; m < 6; ++m) {
    stre[m] = 2.0 * mu * emec[m] + (m < 3 ? lambda * trace : 0.0);
    energy += mu * emec[m] * emec[m] * (m < 3 ? 1.0 : 2.0);
  }
  if (*icmd != 3) {
    for (int s = 0; s < 21; ++s) stiff[s] = 0.0;
    stiff[0] = stiff[2] = stiff[5] = lambda + 2.0 * mu;  // 1111, 2222, 3333
    stiff[1] = stiff[3] = stiff[4] = lambda;             // 1122, 1133, 2233
    stiff[9] = stiff[14] = stiff[20] = mu;               // 1212, 1313, 2323
  }
  const std::int64_t column = (std::int64_t{*iint} - 1) * *nstate_ + (std::int64_t{*iel} - 1) * *nstate_ * mi[0];
  if (*nstate_ >= 1) xstate[column] = energy;
}
