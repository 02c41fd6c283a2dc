// Runs a fixed number of umat_ calls (or of the transcendental floor) on the
// benchmark's table and nothing else, for instruction counts that do not
// depend on timing: valgrind --tool=callgrind, or perf stat where the machine
// exposes counters. The difference of two runs with different counts is the
// cost of the extra calls alone.
//
//   count_calls full|stress|floor CALLS
#include "material_points.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t TABLE_SEED = 20240605;

// Every floor result is stored here, so none is dropped.
volatile double sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s full|stress|floor CALLS\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  const long calls = std::strtol(argv[2], nullptr, 10);
  const umat_function umat = vh_bench::load_umat();
  vh_bench::MaterialPoints pts(umat, vh_bench::POINT_COUNT, TABLE_SEED);
  const vh_bench::HostConstants h;
  const bool floor = std::strcmp(mode, "floor") == 0;
  const int icmd = std::strcmp(mode, "stress") == 0 ? 3 : 0;
  if (!floor && icmd == 0 && std::strcmp(mode, "full") != 0) {
    std::fprintf(stderr, "%s: unknown mode '%s' (full, stress or floor)\n", argv[0], mode);
    return 2;
  }
  // The floor's inputs as bench_umat forms them: -x_n = -(dtime/tau_n) ahead
  // of the loop, each result stored on its own.
  std::vector<double> neg_x(3 * static_cast<std::size_t>(pts.count));
  for (int p = 0; p < pts.count; ++p)
    for (int n = 0; n < 3; ++n) neg_x[3 * p + n] = -(pts.dtime[p] / pts.elconloc[7 + n]);
  int p = 0;
  for (long c = 0; c < calls; ++c) {
    if (floor) {
      const double j = pts.vj[p];
      const double* x = &neg_x[3 * p];
      sink = std::pow(j, -2.0 / 3.0);
      sink = std::pow(j, -4.0 / 3.0);
      for (int n = 0; n < 3; ++n) {
        sink = std::exp(x[n]);
        sink = std::expm1(x[n]);
      }
    } else {
      const int iel = p + 1;
      umat(nullptr, &iel, &h.iint, &h.kode, pts.elconloc.data(), &pts.emec[6 * p], nullptr, nullptr, nullptr,
           nullptr, nullptr, &pts.vj[p], &h.ithermal, nullptr, &pts.dtime[p], nullptr, nullptr, &icmd, &h.ielas,
           &h.mi1, &h.nstate, pts.xstateini.data(), pts.xstate.data(), &pts.stre[6 * p], &pts.stiff[21 * p]);
    }
    if (++p == pts.count) p = 0;
  }
  return 0;
}
