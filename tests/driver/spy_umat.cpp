// A stand-in user material that records every call a host makes, so the
// tests can check the host side of the contract. Its material is St.
// Venant–Kirchhoff (S = λ tr E I + 2μ E, exact constant tangent). When one
// increment changes E11 by more than SPY_LARGE_INCREMENT it returns the
// tangent 100 times too stiff: Newton then crawls, fails, and the host has to
// cut the increment back.
#include <cmath>
#include <vector>

#include "spy_umat.hpp"
#include "viscohyper/umat.h"

namespace {

constexpr double SPY_LAME_LAMBDA = 10.0;
constexpr double SPY_SHEAR_MODULUS = 1.0;
constexpr double SPY_STIFF_FACTOR = 100.0;


std::vector<viscohyper::spy::SpyCall> calls;

}  // namespace

extern "C" {

#if defined(_WIN32)
#define SPY_EXPORT __declspec(dllexport)
#else
#define SPY_EXPORT __attribute__((visibility("default")))
#endif

SPY_EXPORT void spy_reset() { calls.clear(); }
SPY_EXPORT int spy_call_count() { return static_cast<int>(calls.size()); }
SPY_EXPORT const void* spy_call(int n) { return &calls[static_cast<std::size_t>(n)]; }

SPY_EXPORT void umat_(const char*, const int*, const int*, const int*, const double*, const double* emec,
                      const double* emec0, const double*, const double*, const double*, const double* xkl, double* vj,
                      const int* ithermal, const double* t1l, const double* dtime, const double* time, const double* ttime,
                      const int* icmd, const int* ielas, const int*, const int* nstate_, const double* xstateini,
                      double* xstate, double* stre, double* stiff) {
  viscohyper::spy::SpyCall call{};
  for (int m = 0; m < 6; ++m) {
    call.emec[m] = emec[m];
    call.emec0[m] = emec0[m];
  }
  call.vj = *vj;
  call.dtime = *dtime;
  call.time = *time;
  call.ttime = *ttime;
  call.icmd = *icmd;
  call.nstate = *nstate_;
  call.xstateini_first = xstateini[0];
  call.xstateini_last = xstateini[*nstate_ - 1];
  call.call_id = static_cast<double>(calls.size() + 1);
  call.ielas = *ielas;
  call.ithermal = *ithermal;
  call.t1l = *t1l;
  for (int m = 0; m < 9; ++m) call.xkl[m] = xkl[m];
  calls.push_back(call);

  const double trace = emec[0] + emec[1] + emec[2];
  for (int m = 0; m < 6; ++m) stre[m] = 2.0 * SPY_SHEAR_MODULUS * emec[m] + (m < 3 ? SPY_LAME_LAMBDA * trace : 0.0);
  const double factor = std::abs(emec[0] - emec0[0]) > viscohyper::spy::SPY_LARGE_INCREMENT ? SPY_STIFF_FACTOR : 1.0;
  for (int s = 0; s < 21; ++s) stiff[s] = 0.0;
  const double diagonal = (SPY_LAME_LAMBDA + 2.0 * SPY_SHEAR_MODULUS) * factor;
  const double off = SPY_LAME_LAMBDA * factor;
  stiff[0] = stiff[2] = stiff[5] = diagonal;  // 1111, 2222, 3333
  stiff[1] = stiff[3] = stiff[4] = off;       // 1122, 1133, 2233
  stiff[9] = stiff[14] = stiff[20] = SPY_SHEAR_MODULUS * factor;  // 1212, 1313, 2323
  // Each call leaves its number in slot 1, so the next increment shows which
  // call's state the host carried over.
  for (int n = 0; n < 24; ++n) xstate[n] = 0.0;
  xstate[0] = call.call_id;
}

}  // extern "C"
