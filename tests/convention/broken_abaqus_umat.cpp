// An Abaqus-convention user material with exactly one fault: it forwards
// every call to the real libviscohyperabaqus (loaded at run time, as a host
// loads it) and injects the fault chosen at build time by INJECTED_FAULT.
#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "viscohyper/abaqus_umat.h"

namespace {

enum class Fault {
  pnewdt_above_strain,  // asks for half the increment where a large step goes beyond 20 % log strain
  no_jaumann_terms,     // DDSDDE without the ½(δσ + σδ) terms of the Jaumann rate
  kirchhoff_stress,     // STRESS = τ = Jσ instead of σ
  engineering_shear,    // the shear columns of DDSDDE doubled (tensor shear strain taken as engineering)
  missing_j,            // DDSDDE = J × the convention's: the tangent of τ, not of τ/J
  statev_beyond,        // one state slot written just past STATEV(NSTATV)
};

constexpr Fault FAULT = INJECTED_FAULT;
// The log strain above which a step larger than MAX_STEP asks for a cut-back.
constexpr double CUTBACK_STRAIN = 0.2;
constexpr double MAX_STEP = 0.012;

abaqus_umat_function real_umat() {
  static const abaqus_umat_function real = [] {
    void* library = dlopen(VISCOHYPER_REAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* symbol = library ? dlsym(library, "umat_") : nullptr;
    if (!symbol) {
      std::fprintf(stderr, "broken_abaqus_umat: cannot load umat_ from %s\n", VISCOHYPER_REAL_LIBRARY);
      std::abort();
    }
    return reinterpret_cast<abaqus_umat_function>(symbol);
  }();
  return real;
}

double det3(const double* f) {  // column-major
  return f[0] * (f[4] * f[8] - f[7] * f[5]) - f[3] * (f[1] * f[8] - f[7] * f[2]) + f[6] * (f[1] * f[5] - f[4] * f[2]);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void umat_(
    double* stress, double* statev, double* ddsdde, double* sse, double* spd, double* scd, double* rpl,
    double* ddsddt, double* drplde, double* drpldt, const double* stran, const double* dstran, const double* time,
    const double* dtime, const double* temp, const double* dtemp, const double* predef, const double* dpred,
    const char* cmname, const int* ndi, const int* nshr, const int* ntens, const int* nstatv, const double* props,
    const int* nprops, const double* coords, const double* drot, double* pnewdt, const double* celent,
    const double* dfgrd0, const double* dfgrd1, const int* noel, const int* npt, const int* layer, const int* kspt,
    const int* jstep, const int* kinc, size_t cmname_length) {
  real_umat()(stress, statev, ddsdde, sse, spd, scd, rpl, ddsddt, drplde, drpldt, stran, dstran, time, dtime, temp,
              dtemp, predef, dpred, cmname, ndi, nshr, ntens, nstatv, props, nprops, coords, drot, pnewdt, celent,
              dfgrd0, dfgrd1, noel, npt, layer, kspt, jstep, kinc, cmname_length);
  const int n = *ntens, ndirect = *ndi;
  const double j = det3(dfgrd1);
  switch (FAULT) {
    case Fault::pnewdt_above_strain:
      if (stran[0] + dstran[0] > CUTBACK_STRAIN && std::abs(dstran[0]) > MAX_STEP) *pnewdt = 0.5;
      break;
    case Fault::no_jaumann_terms: {
      // Subtract ½(δ_ik σ_jl + δ_il σ_jk + δ_jk σ_il + δ_jl σ_ik) for 3-D.
      if (n != 6) break;
      const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
      const int index[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
      const auto s = [&](int i, int k) { return stress[index[i][k]]; };
      const auto d = [](int i, int k) { return i == k ? 1.0 : 0.0; };
      for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
          const int i = pairs[a][0], jj = pairs[a][1], k = pairs[b][0], l = pairs[b][1];
          ddsdde[a + 6 * b] -=
              0.5 * (d(i, k) * s(jj, l) + d(i, l) * s(jj, k) + d(jj, k) * s(i, l) + d(jj, l) * s(i, k));
        }
      break;
    }
    case Fault::kirchhoff_stress:
      for (int a = 0; a < n; ++a) stress[a] *= j;
      break;
    case Fault::engineering_shear:
      for (int b = ndirect; b < n; ++b)
        for (int a = 0; a < n; ++a) ddsdde[a + n * b] *= 2.0;
      break;
    case Fault::missing_j:
      for (int a = 0; a < n * n; ++a) ddsdde[a] *= j;
      break;
    case Fault::statev_beyond:
      statev[*nstatv] = 1.0;
      break;
  }
}
