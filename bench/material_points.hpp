// A table of deformed integration points at a realistic viscous state, and the
// loader that resolves umat_ from the shared library as a host does.
#pragma once

#include "viscohyper/umat.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace vh_bench {

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk: a filled rubber
// with relaxation times spread over three decades.
inline constexpr std::array<double, 11> RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};

// Points in the table: enough that the strains, Jacobians and time steps vary
// from call to call (nothing the compiler or the branch predictor can fold),
// few enough that the table stays in L1/L2 like a solver's element loop.
inline constexpr int POINT_COUNT = 384;
inline constexpr int NSTATE = 24;
// Increments of loading that build up the stored S_iso and overstresses.
inline constexpr int HISTORY_INCREMENTS = 6;

// Cache-line size of the machines we run on; per-thread buffers start and end
// on a line of their own so two threads never write the same line.
inline constexpr std::size_t CACHE_LINE = 64;

template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  CacheLineAllocator() = default;
  template <typename U>
  constexpr CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}
  static std::size_t padded(std::size_t n) { return (n * sizeof(T) + CACHE_LINE - 1) / CACHE_LINE * CACHE_LINE; }
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(padded(n), std::align_val_t{CACHE_LINE})); }
  void deallocate(T* ptr, std::size_t) noexcept { ::operator delete(ptr, std::align_val_t{CACHE_LINE}); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
};

using AlignedDoubles = std::vector<double, CacheLineAllocator<double>>;

inline umat_function load_umat_from(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "bench: cannot load %s: %s\n", path, dlerror());
    std::exit(2);
  }
  auto* umat = reinterpret_cast<umat_function>(dlsym(handle, "umat_"));
  if (umat == nullptr) {
    std::fprintf(stderr, "bench: %s has no symbol umat_\n", path);
    std::exit(2);
  }
  return umat;
}

inline umat_function load_umat() {
  const char* path = std::getenv("VISCOHYPER_LIBRARY");
  if (path == nullptr || *path == '\0') path = VISCOHYPER_LIBRARY_PATH;
  const umat_function umat = load_umat_from(path);
  return umat;
}

// Host-side arguments that are the same for every call.
struct HostConstants {
  const int kode = -100 - static_cast<int>(RUBBER.size());  // -100 - the count of constants
  const int ithermal = 0;
  const int ielas = 0;
  const int mi1 = 1;
  const int nstate = NSTATE;
  const int iint = 1;
};

// Lagrange strain E = (FᵀF − I)/2 of F = I + a random matrix with entries in
// [−amplitude, amplitude], and the J = det F that follows it.
inline void random_deformation(std::mt19937_64& rng, double amplitude, double* emec, double& vj) {
  std::uniform_real_distribution<double> u(-amplitude, amplitude);
  double f[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i][j] = (i == j ? 1.0 : 0.0) + u(rng);
  auto c = [&](int i, int j) { return f[0][i] * f[0][j] + f[1][i] * f[1][j] + f[2][i] * f[2][j]; };
  emec[0] = (c(0, 0) - 1) / 2;
  emec[1] = (c(1, 1) - 1) / 2;
  emec[2] = (c(2, 2) - 1) / 2;
  emec[3] = c(0, 1) / 2;
  emec[4] = c(0, 2) / 2;
  emec[5] = c(1, 2) / 2;
  vj = f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
       f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
}

// `count` points of one element block laid out as a host lays them out: state
// arrays (nstate_, mi(1) = 1, count) addressed by iel, one strain, J and time
// step per point. Each point's start-of-increment state comes from a loading
// history ramped to 95 % of its strain, so S_iso,old and all three overstresses
// are non-zero and the benchmarked increment changes S_iso.
struct MaterialPoints {
  AlignedDoubles elconloc;
  AlignedDoubles emec;       // 6 per point
  AlignedDoubles vj;         // J per point
  AlignedDoubles dtime;      // time step per point
  AlignedDoubles xstateini;  // nstate per point
  AlignedDoubles xstate;
  AlignedDoubles stre;       // 6 per point
  AlignedDoubles stiff;      // 21 per point
  int count = 0;
  int kode = -100 - static_cast<int>(RUBBER.size());  // -100 - the count of constants
  int nstate = NSTATE;
  int ithermal = 0;
  double t1l = 0.0;  // the temperature of the history; a benchmark may change it

  MaterialPoints(umat_function umat, int count_, std::uint64_t seed)
      : MaterialPoints(umat, count_, seed, std::vector<double>(RUBBER.begin(), RUBBER.end()), NSTATE, 0, 0.0) {}

  // Any layout of constants: nstate_ slots per point, temperatures as given.
  MaterialPoints(umat_function umat, int count_, std::uint64_t seed, const std::vector<double>& constants,
                 int nstate_, int ithermal_, double t1l_)
      : elconloc(constants.begin(), constants.end()),
        emec(6 * count_),
        vj(count_),
        dtime(count_),
        xstateini(static_cast<std::size_t>(nstate_) * count_, 0.0),
        xstate(static_cast<std::size_t>(nstate_) * count_, 0.0),
        stre(6 * count_),
        stiff(21 * count_),
        count(count_),
        kode(-100 - static_cast<int>(constants.size())),
        nstate(nstate_),
        ithermal(ithermal_),
        t1l(t1l_) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> log_dt(std::log(0.01), std::log(1.0));
    const HostConstants h;
    const int icmd = 3;
    for (int p = 0; p < count; ++p) {
      random_deformation(rng, 0.25, &emec[6 * p], vj[p]);
      dtime[p] = std::exp(log_dt(rng));
      const int iel = p + 1;
      for (int n = 1; n <= HISTORY_INCREMENTS; ++n) {
        // E scaled linearly toward the point's strain, J from det C of it.
        const double s = 0.95 * n / HISTORY_INCREMENTS;
        double e[6];
        double j;
        scaled_state(&emec[6 * p], s, e, j);
        umat(nullptr, &iel, &h.iint, &kode, elconloc.data(), e, nullptr, nullptr, nullptr, nullptr, nullptr, &j,
             &ithermal, &t1l, &dtime[p], nullptr, nullptr, &icmd, &h.ielas, &h.mi1, &nstate, xstateini.data(),
             xstate.data(), stre.data() + 6 * p, stiff.data() + 21 * p);
        std::copy(xstate.begin() + nstate * p, xstate.begin() + nstate * (p + 1), xstateini.begin() + nstate * p);
      }
    }
  }

  // E(s) along the straight path of C from I: C(s) = I + 2 s E with J(s) from
  // det C(s), consistent at every s.
  static void scaled_state(const double* e_full, double s, double* e, double& j) {
    for (int m = 0; m < 6; ++m) e[m] = s * e_full[m];
    const double c11 = 1 + 2 * e[0], c22 = 1 + 2 * e[1], c33 = 1 + 2 * e[2];
    const double c12 = 2 * e[3], c13 = 2 * e[4], c23 = 2 * e[5];
    j = std::sqrt(c11 * (c22 * c33 - c23 * c23) - c12 * (c12 * c33 - c23 * c13) + c13 * (c12 * c23 - c22 * c13));
  }
};

}  // namespace vh_bench
