// The Abaqus-convention umat_ allocates no memory, on every path a call can
// take: 3-D, NTENS 4, the plane-stress iteration, a collapsed element and
// inputs that make no material (counting_allocator.hpp).
#include "viscohyper/abaqus_umat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "perf/counting_allocator.hpp"

namespace {

constexpr int CALLS = 5000;

struct Layout {
  int ndi, nshr, ntens;
};

// One point's arrays, all allocated before the counters open.
struct Point {
  std::array<double, 11> props{0.5, 0.1, 0.01, 0.05, 0.3, 0.2, 0.1, 0.1, 1.0, 10.0, 100.0};
  std::array<double, 24> statev{};
  std::array<double, 6> stress{}, stran{}, dstran{0.01, 0, 0, 0, 0, 0}, ddsddt{}, drplde{};
  std::array<double, 36> ddsdde{};
  std::array<double, 9> dfgrd0{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 9> dfgrd1{1.2, 0.1, 0, -0.05, 0.9, 0, 0, 0, 0.95};
  double sse = 0, spd = 0, scd = 0, rpl = 0, drpldt = 0, temp = 293, dtemp = 0, predef = 0, dpred = 0;
  double dtime = 0.1, pnewdt = 1.0, celent = 1.0;
  std::array<double, 2> time{};
  std::array<double, 3> coords{};
  std::array<double, 9> drot{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<int, 4> jstep{1, 1, 1, 0};
  int nstatv = 24, nprops = 11, noel = 1, npt = 1, layer = 1, kspt = 1, kinc = 1;

  void call(const Layout& l) {
    umat_(stress.data(), statev.data(), ddsdde.data(), &sse, &spd, &scd, &rpl, ddsddt.data(), drplde.data(), &drpldt,
          stran.data(), dstran.data(), time.data(), &dtime, &temp, &dtemp, &predef, &dpred, "VISCOHYPER", &l.ndi,
          &l.nshr, &l.ntens, &nstatv, props.data(), &nprops, coords.data(), drot.data(), &pnewdt, &celent,
          dfgrd0.data(), dfgrd1.data(), &noel, &npt, &layer, &kspt, jstep.data(), &kinc, 10);
  }
};

void call_every_path(std::array<Point, 5>& points, int calls) {
  constexpr std::array<Layout, 5> layouts{{{3, 3, 6}, {3, 1, 4}, {2, 1, 3}, {3, 3, 6}, {3, 3, 6}}};
  for (int n = 0; n < calls; ++n) {
    const int k = n % 5;
    points[k].pnewdt = 1.0;
    points[k].call(layouts[k]);
  }
}

TEST(AbaqusZeroAllocation, CallsOnEveryPathAllocateNothing) {
  std::array<Point, 5> points;
  points[3].dfgrd1 = {1, 0, 0, 0, 1, 0, 0, 0, 0};  // collapsed
  points[4].props[10] = -1.0;                      // no material
  call_every_path(points, 5);  // anything lazy in the loader or libm happens here, outside the window
  const Counts counts = count_during([&] { call_every_path(points, CALLS); });
  EXPECT_EQ(counts.heap, 0) << "malloc-family calls during " << CALLS << " calls of umat_";
  EXPECT_EQ(counts.cxx, 0) << "operator new/delete calls during " << CALLS << " calls of umat_";
  EXPECT_TRUE(std::isfinite(points[2].stress[0]));
  EXPECT_EQ(points[3].pnewdt, VISCOHYPER_ABAQUS_PNEWDT_CUTBACK);
  EXPECT_TRUE(std::isnan(points[4].stress[0]));
}

}  // namespace
