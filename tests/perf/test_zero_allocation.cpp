// umat_ allocates no memory: every allocator of this binary counts while a
// window is open (counting_allocator.hpp).
#include "viscohyper/umat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "perf/counting_allocator.hpp"

namespace {

constexpr int CALLS = 10000;
constexpr int POINTS = 64;
constexpr int NSTATE = 24;

// w1_0, w1_1, w1_2, w2_0, g1, g2, g3, tau1, tau2, tau3, bulk
constexpr std::array<double, 11> RUBBER{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};

// The constants a block is called with, and the state slots they need.
struct Material {
  std::vector<double> constants;
  int nstate;
  int ithermal;
};
const Material ELEVEN{{RUBBER.begin(), RUBBER.end()}, NSTATE, 0};
// The general layout at its largest, N = 20, WLF-shifted.
Material twenty_branches_shifted() {
  Material m{{0.5, 0.1, 0.01, 0.05, 100.0, 20, 1, 20.0, 17.44, 51.6}, 6 + 6 * 20 + 2, 1};
  for (int n = 0; n < 20; ++n) {
    m.constants.push_back(0.03);
    m.constants.push_back(0.01 * std::pow(2.0, n));
  }
  return m;
}

// One element block of POINTS integration points as a host holds it, every
// array allocated before the counters open.
struct Block {
  Material material = ELEVEN;
  std::vector<double> emec = std::vector<double>(6 * POINTS);
  std::vector<double> vj = std::vector<double>(POINTS);
  std::vector<double> dtime = std::vector<double>(POINTS);
  std::vector<double> t1l = std::vector<double>(POINTS);
  std::vector<double> xstateini = std::vector<double>(NSTATE * POINTS);
  std::vector<double> xstate = std::vector<double>(NSTATE * POINTS);
  std::vector<double> stre = std::vector<double>(6 * POINTS);
  std::vector<double> stiff = std::vector<double>(21 * POINTS);
};

// Finite strains with their J, a viscous history in the state, and the
// special paths a call can take: a collapsed element (vj <= 1e-30), an
// instantaneous step (dtime = 0) and an inconsistent J.
Block deformed_block(const Material& material = ELEVEN) {
  Block b;
  b.material = material;
  b.xstateini.assign(static_cast<std::size_t>(material.nstate) * POINTS, 0.0);
  b.xstate = b.xstateini;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-0.25, 0.25);
  for (int p = 0; p < POINTS; ++p) {
    double f[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) f[i][j] = (i == j ? 1.0 : 0.0) + u(rng);
    auto c = [&](int i, int j) { return f[0][i] * f[0][j] + f[1][i] * f[1][j] + f[2][i] * f[2][j]; };
    const double e[6] = {(c(0, 0) - 1) / 2, (c(1, 1) - 1) / 2, (c(2, 2) - 1) / 2, c(0, 1) / 2, c(0, 2) / 2, c(1, 2) / 2};
    std::memcpy(&b.emec[6 * p], e, sizeof e);
    b.vj[p] = f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
              f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
    b.dtime[p] = 0.05 + 0.01 * p;
    b.t1l[p] = 20.0 + 0.5 * p;
    for (int s = 0; s < material.nstate; ++s) b.xstateini[material.nstate * p + s] = u(rng);
    if (material.ithermal) {
      // A stored start temperature 3 K below the call's: the reduced time of a changing temperature.
      b.xstateini[material.nstate * p + material.nstate - 2] = 1.0;
      b.xstateini[material.nstate * p + material.nstate - 1] = b.t1l[p] - 3.0;
    }
  }
  b.vj[1] = 0.0;
  b.vj[2] *= 1.1;
  b.dtime[3] = 0.0;
  return b;
}

void call_block(Block& b, int calls) {
  const int kode = -100 - static_cast<int>(b.material.constants.size()), ithermal = b.material.ithermal, ielas = 0,
            mi1 = 1, nstate = b.material.nstate, iint = 1;
  for (int n = 0; n < calls; ++n) {
    const int p = n % POINTS;
    const int iel = p + 1;
    const int icmd = n % 3 == 0 ? 3 : 0;
    umat_(nullptr, &iel, &iint, &kode, b.material.constants.data(), &b.emec[6 * p], nullptr, nullptr, nullptr,
          nullptr, nullptr, &b.vj[p], &ithermal, &b.t1l[p], &b.dtime[p], nullptr, nullptr, &icmd, &ielas, &mi1, &nstate,
          b.xstateini.data(), b.xstate.data(), &b.stre[6 * p], &b.stiff[21 * p]);
  }
}

// Called through volatile pointers: a compiler may drop an allocation whose
// memory is never used, and this check must see each one happen.
void* (*volatile opaque_malloc)(std::size_t) = std::malloc;
void (*volatile opaque_free)(void*) = std::free;
char* (*volatile opaque_strdup)(const char*) = strdup;
void* (*volatile opaque_new)(std::size_t) = [](std::size_t size) { return ::operator new(size); };
void (*volatile opaque_delete)(void*) = [](void* ptr) { ::operator delete(ptr); };

// The counters see allocations of this binary and of the shared libraries it
// loads (strdup allocates inside libc), so a zero below is not vacuous.
TEST(ZeroAllocation, CountersSeeEveryAllocator) {
  const Counts counts = count_during([] {
    opaque_free(opaque_malloc(16));
    opaque_free(opaque_strdup("host"));
    opaque_delete(opaque_new(sizeof(int)));
  });
  EXPECT_EQ(counts.heap, 4);
  EXPECT_EQ(counts.cxx, 2);
}

TEST(ZeroAllocation, TenThousandCallsAllocateNothing) {
  // The eleven constants, and the general layout's largest records (20
  // branches, shifted, the temperature changing between calls).
  for (const Material& material : {ELEVEN, twenty_branches_shifted()}) {
    Block b = deformed_block(material);
    call_block(b, POINTS);  // anything lazy in the loader or libm happens here, outside the window
    const Counts counts = count_during([&] { call_block(b, CALLS); });
    EXPECT_EQ(counts.heap, 0) << "malloc-family calls during " << CALLS << " calls of umat_, nstate " << material.nstate;
    EXPECT_EQ(counts.cxx, 0) << "operator new/delete calls during " << CALLS << " calls of umat_, nstate "
                             << material.nstate;
    for (double s : b.stre) ASSERT_TRUE(std::isfinite(s)) << "nstate " << material.nstate;
  }
}

}  // namespace
